// Draws the editor's background picture: a 3200 x 2000 RGB PNG, four times the window size.
// Everything is drawn in window coordinates (800 x 500) under a 4x transform, so the frame the
// controls are placed into sits exactly on window pixels.
// Also draws the application icon from the same artwork: a square PNG of the given size.
//
//   orlenza_draw_background <output.png> <DM Sans TTF>
//   orlenza_draw_background --icon <size> <output.png>

#include <juce_graphics/juce_graphics.h>
#include <cmath>
#include <iostream>

namespace
{
constexpr int windowWidth = 800, windowHeight = 500, pictureScale = 4;

const juce::Colour captionGreen { 0xff3ad46a };
const juce::Colour lineGreen    { 0xff2aa653 };
const juce::Colour wireGreen    { 0xff1e8a42 };
const juce::Colour darkRed      { 0xff8c0000 };
const juce::Colour softWhite    { 0xffe8efe9 };

struct Text
{
    juce::Typeface::Ptr typeface;

    juce::Font fontWithCapHeight (float capHeight) const
    {
        juce::Font probe { juce::FontOptions { typeface } };
        probe.setHeight (100.0f);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (probe, "H", 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        auto font = probe;
        font.setHeight (100.0f * capHeight / path.getBounds().getHeight());
        return font;
    }

    /** Text whose ink starts at x (or is centred on x) with the given baseline and cap height. */
    juce::Path path (const juce::String& text, float x, float baseline, float capHeight,
                     bool centred, float tracking = 0.0f) const
    {
        auto font = fontWithCapHeight (capHeight);
        font.setExtraKerningFactor (tracking);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, baseline);
        juce::Path result;
        glyphs.createPath (result);
        const auto ink = result.getBounds();
        const auto shift = centred ? x - ink.getCentreX() : x - ink.getX();
        result.applyTransform (juce::AffineTransform::translation (shift, 0.0f));
        return result;
    }

    void draw (juce::Graphics& g, const juce::String& text, float x, float baseline, float capHeight,
               bool centred, juce::Colour colour, float boldStroke = 0.0f, float tracking = 0.0f) const
    {
        const auto p = path (text, x, baseline, capHeight, centred, tracking);
        g.setColour (colour);
        g.fillPath (p);

        if (boldStroke > 0.0f)
            g.strokePath (p, juce::PathStrokeType (boldStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
};

/** A wire-frame sphere: latitude and longitude circles, rotated in 3D and projected flat.
    The far side is drawn fainter than the near side. */
void drawWireSphere (juce::Graphics& g, juce::Point<float> centre, float radius, float tilt, float turn,
                     int latitudes, int longitudes, juce::Colour colour, float thickness)
{
    const auto project = [&] (float lat, float lon)
    {
        const auto x0 = std::cos (lat) * std::sin (lon);
        const auto y0 = std::sin (lat);
        const auto z0 = std::cos (lat) * std::cos (lon);
        // turn around the vertical axis, then tilt towards the viewer
        const auto x1 = x0 * std::cos (turn) + z0 * std::sin (turn);
        const auto z1 = -x0 * std::sin (turn) + z0 * std::cos (turn);
        const auto y2 = y0 * std::cos (tilt) - z1 * std::sin (tilt);
        const auto z2 = y0 * std::sin (tilt) + z1 * std::cos (tilt);
        return std::make_pair (juce::Point<float> (centre.x + radius * x1, centre.y - radius * y2), z2);
    };

    const auto drawCurve = [&] (auto pointAt, int steps)
    {
        juce::Path front, back;
        bool frontOpen = false, backOpen = false;

        for (int i = 0; i <= steps; ++i)
        {
            const auto [point, depth] = pointAt ((float) i / (float) steps);
            auto& path = depth >= 0.0f ? front : back;
            auto& open = depth >= 0.0f ? frontOpen : backOpen;
            auto& other = depth >= 0.0f ? backOpen : frontOpen;

            if (open) path.lineTo (point);
            else      path.startNewSubPath (point);

            open = true;
            other = false;
        }

        const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        g.setColour (colour.withMultipliedAlpha (0.35f));
        g.strokePath (back, stroke);
        g.setColour (colour);
        g.strokePath (front, stroke);
    };

    const auto pi = juce::MathConstants<float>::pi;

    for (int i = 1; i < latitudes; ++i)
    {
        const auto lat = -pi * 0.5f + pi * (float) i / (float) latitudes;
        drawCurve ([&] (float t) { return project (lat, 2.0f * pi * t); }, 180);
    }

    for (int i = 0; i < longitudes; ++i)
    {
        const auto lon = pi * (float) i / (float) longitudes;
        drawCurve ([&] (float t) { return project (-pi + 2.0f * pi * t, lon); }, 180);
    }

    g.setColour (colour);
    g.drawEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre), thickness);
}

/** A floor grid in perspective, receding towards vanishingX; drawn inside area. */
void drawPerspectiveGrid (juce::Graphics& g, juce::Rectangle<float> area, float vanishingX, juce::Colour colour)
{
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area.toNearestInt());

    const auto horizon = area.getY();
    const auto floor = area.getBottom();
    const auto towardsRight = vanishingX > area.getCentreX();
    const auto outerX = towardsRight ? area.getX() - 120.0f : area.getRight() + 120.0f;

    // rails converging on the vanishing point
    for (int i = 0; i <= 14; ++i)
    {
        const auto t = (float) i / 14.0f;
        const auto yAtOuter = horizon + (floor - horizon) * std::pow (t, 0.8f) * 1.6f;
        juce::Path rail;
        rail.startNewSubPath (outerX, yAtOuter);
        rail.lineTo (vanishingX, horizon + (floor - horizon) * 0.18f);
        g.setColour (colour.withMultipliedAlpha (0.55f + 0.45f * t));
        g.strokePath (rail, juce::PathStrokeType (0.5f));
    }

    // cross lines, closer together towards the vanishing point
    for (int i = 0; i < 18; ++i)
    {
        const auto d = std::pow (0.84f, (float) i);
        const auto x = vanishingX + (outerX - vanishingX) * d;
        g.setColour (colour.withMultipliedAlpha (0.25f + 0.75f * d));
        g.fillRect (juce::Rectangle<float> (x - 0.25f, horizon, 0.5f, floor - horizon));
    }
}

void drawFrame (juce::Graphics& g, const Text& text)
{
    const auto line = [&g] (float x, float y, float w, float h, juce::Colour c)
    {
        g.setColour (c);
        g.fillRect (juce::Rectangle<float> (x, y, w, h));
    };

    // Column captions and dividers.
    const float captionX[] { 25.0f, 294.0f, 564.0f };
    const char* captions[] { "Left", "Mid", "Right" };

    for (int i = 0; i < 3; ++i)
        text.draw (g, captions[i], captionX[i], 94.0f, 11.0f, false, captionGreen, 0.6f);

    line (265.0f, 81.0f, 1.0f, 318.0f, lineGreen);
    line (535.0f, 81.0f, 1.0f, 318.0f, lineGreen);

    // Filter boxes with their captions; distortion and compressor captions with separators.
    const float boxX[] { 24.0f, 294.0f, 564.0f };
    const float centreX[] { 130.0f, 400.0f, 670.0f };
    const float distortX[] { 76.0f, 346.0f, 615.0f };
    const float compressX[] { 184.0f, 453.0f, 723.0f };

    for (int i = 0; i < 3; ++i)
    {
        g.setColour (juce::Colour (0xff0b0404));
        g.fillRoundedRectangle (juce::Rectangle<float> (boxX[i] + 0.5f, 214.5f, 212.0f, 109.0f), 6.0f);
        g.setColour (darkRed);
        g.drawRoundedRectangle (juce::Rectangle<float> (boxX[i] + 0.5f, 214.5f, 212.0f, 109.0f), 6.0f, 1.0f);

        text.draw (g, "Filters", centreX[i], 232.0f, 9.0f, true, juce::Colours::white);
        text.draw (g, "Distort", distortX[i], 347.5f, 9.5f, true, juce::Colours::white);
        text.draw (g, "Compress", compressX[i], 347.5f, 9.5f, true, juce::Colours::white);
        line (centreX[i], 345.0f, 1.0f, 50.0f, juce::Colours::white);
    }

    // Bottom bracket, open in the middle for the sync switch.
    line (131.0f, 425.0f, 236.0f, 1.0f, lineGreen);
    line (432.0f, 425.0f, 237.0f, 1.0f, lineGreen);
    line (131.0f, 414.0f, 1.0f, 12.0f, lineGreen);
    line (668.0f, 414.0f, 1.0f, 12.0f, lineGreen);
}

void drawArtwork (juce::Graphics& g, const Text& text)
{
    g.fillAll (juce::Colours::black);

    // A faint green glow behind the middle of the window.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff06140b), 400.0f, 200.0f,
                                             juce::Colours::black, 400.0f, 560.0f, true));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (float) windowWidth, (float) windowHeight));

    drawPerspectiveGrid (g, { 0.0f, 118.0f, 262.0f, 92.0f }, 262.0f, wireGreen.withAlpha (0.30f));
    drawPerspectiveGrid (g, { 538.0f, 118.0f, 262.0f, 92.0f }, 538.0f, wireGreen.withAlpha (0.30f));

    drawWireSphere (g, { 400.0f, 127.0f }, 86.0f, 0.38f, 0.3f, 9, 12, wireGreen.withAlpha (0.55f), 0.55f);
    drawWireSphere (g, { -6.0f, 512.0f }, 118.0f, 0.5f, 0.7f, 10, 12, wireGreen.withAlpha (0.45f), 0.5f);
    drawWireSphere (g, { 806.0f, 512.0f }, 118.0f, 0.5f, -0.7f, 10, 12, wireGreen.withAlpha (0.45f), 0.5f);

    // Header: maker's wordmark top left, title and subtitle top centre, version top right.
    text.draw (g, "Brindlecap", 25.0f, 36.0f, 12.0f, false, juce::Colours::white, 0.35f, 0.04f);
    g.setColour (lineGreen);
    g.fillRect (juce::Rectangle<float> (25.0f, 42.0f, 22.0f, 1.0f));

    text.draw (g, "Orlenza", 400.0f, 40.0f, 24.0f, true, juce::Colours::white, 0.5f, 0.02f);
    text.draw (g, "MID / SIDE TRIPLE STRIP PROCESSOR", 400.0f, 56.0f, 6.0f, true, softWhite.withAlpha (0.8f), 0.0f, 0.18f);

    text.draw (g, "v1.3.0", 748.0f, 36.0f, 8.0f, false, juce::Colour (0xff8a8a8a));

    // Thin rule under the header, fading out to the sides.
    juce::ColourGradient rule (lineGreen.withAlpha (0.0f), 25.0f, 0.0f, lineGreen.withAlpha (0.0f), 775.0f, 0.0f, false);
    rule.addColour (0.5, lineGreen.withAlpha (0.6f));
    g.setGradientFill (rule);
    g.fillRect (juce::Rectangle<float> (25.0f, 68.0f, 750.0f, 0.5f));
}
/** The icon: the editor's central wire sphere on its glow, framed like the filter boxes.
    Drawn on a 256-unit square; lines get thicker as the icon gets smaller so they stay visible. */
void drawIcon (juce::Graphics& g, int size)
{
    constexpr float side = 256.0f;
    g.addTransform (juce::AffineTransform::scale ((float) size / side));
    const auto unitsPerPixel = side / (float) size;
    const auto small = size < 64;

    const auto tile = juce::Rectangle<float> (side, side).reduced (8.0f);
    juce::Path shape;
    shape.addRoundedRectangle (tile, 36.0f);

    g.setColour (juce::Colours::black);
    g.fillPath (shape);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0a2213), 128.0f, 112.0f,
                                             juce::Colours::black, 128.0f, 250.0f, true));
    g.fillPath (shape);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (shape);
        // Floor grids receding towards the middle, as on either side of the editor's sphere.
        if (! small)
        {
            drawPerspectiveGrid (g, { 8.0f, 192.0f, 120.0f, 56.0f }, 128.0f, wireGreen.withAlpha (0.6f));
            drawPerspectiveGrid (g, { 128.0f, 192.0f, 120.0f, 56.0f }, 128.0f, wireGreen.withAlpha (0.6f));
        }
        drawWireSphere (g, { 128.0f, 120.0f }, 84.0f, 0.38f, 0.3f, small ? 6 : 9, small ? 6 : 12,
                        captionGreen.withAlpha (0.9f), juce::jmax (1.6f, 1.1f * unitsPerPixel));
    }

    g.setColour (darkRed);
    g.strokePath (shape, juce::PathStrokeType (juce::jmax (4.0f, 1.2f * unitsPerPixel)));
}

juce::Image drawIconPicture (int size)
{
    juce::Image picture (juce::Image::ARGB, size, size, true);
    juce::Graphics g (picture);
    drawIcon (g, size);
    return picture;
}

juce::Image drawBackgroundPicture (const Text& text)
{
    juce::Image picture (juce::Image::RGB, windowWidth * pictureScale, windowHeight * pictureScale, true);
    juce::Graphics g (picture);
    g.addTransform (juce::AffineTransform::scale ((float) pictureScale));
    drawArtwork (g, text);
    drawFrame (g, text);
    return picture;
}
} // namespace

int main (int argc, char* argv[])
{
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    const bool icon = argc == 4 && juce::String (argv[1]) == "--icon";
    const auto iconSize = icon ? juce::String (argv[2]).getIntValue() : 0;

    if ((! icon && argc != 3) || (icon && (iconSize < 16 || iconSize > 1024)))
    {
        std::cerr << "usage: orlenza_draw_background <output.png> <DM Sans TTF>\n"
                     "       orlenza_draw_background --icon <size 16..1024> <output.png>\n";
        return 2;
    }

    const juce::File output (workingFolder.getChildFile (argv[icon ? 3 : 1]));
    juce::Image picture;

    if (icon)
    {
        picture = drawIconPicture (iconSize);
    }
    else
    {
        const juce::File fontFile (workingFolder.getChildFile (argv[2]));
        juce::MemoryBlock fontData;

        if (! fontFile.loadFileAsData (fontData))
        {
            std::cerr << "cannot read " << fontFile.getFullPathName() << "\n";
            return 1;
        }

        picture = drawBackgroundPicture (Text { juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize()) });
    }

    juce::MemoryOutputStream png;

    if (! juce::PNGImageFormat().writeImageToStream (picture, png))
    {
        std::cerr << "cannot encode the picture\n";
        return 1;
    }

    // Write to a temporary file first, so a failed run never leaves half a picture behind.
    juce::TemporaryFile temporary (output);

    if (! temporary.getFile().replaceWithData (png.getData(), png.getDataSize()) || ! temporary.overwriteTargetFileWithTemporary())
    {
        std::cerr << "cannot write " << output.getFullPathName() << "\n";
        return 1;
    }

    std::cout << output.getFullPathName() << ": " << picture.getWidth() << " x " << picture.getHeight()
              << ", " << png.getDataSize() << " bytes\n";
    return 0;
}
