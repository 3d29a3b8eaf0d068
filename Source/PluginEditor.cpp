/*
 * Builds the plug-in's fixed 800 by 500 window. Custom look-and-feel classes draw the knobs,
 * switches, labels and band buttons, and EditorTables lists every control as data.
 * initializeControls walks those tables to style each control, attach it to its parameter and
 * install callbacks, and resized and the destructor walk the same tables. The callbacks write
 * parameters, show a value in a knob's label while it is dragged or edited, and copy Left onto
 * Right or back while Sync is on. _updateFilterDisplays and _updateGainEnabled work out, from the
 * current parameter values, which band knobs show and which shelf gains are enabled.
 */
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "Parameters.h"

#include <BinaryData.h>
#include <array>
#include <cmath>

namespace
{
// Used for the tick ring in every state, the caption of unticked switches, the background track of
// linear sliders and unselected band buttons.
const juce::Colour grey = juce::Colour::fromString ("FF8a8a8a");
// Fill of the large knob's disc.
const juce::Colour darkRed = juce::Colour::fromString ("FF8c0000");

// Angles run clockwise from twelve o'clock, as the rotary slider's angles do. Subtracting a
// quarter turn makes angle 0 give (centre.x, centre.y - distance), straight above, and a quarter
// turn give the point to the right.
juce::Point<float> pointOnCircle (juce::Point<float> centre, float distance, float angle)
{
    return { centre.x + distance * std::cos (angle - juce::MathConstants<float>::halfPi),
             centre.y + distance * std::sin (angle - juce::MathConstants<float>::halfPi) };
}

// Strokes only the arc between the two angles, with rounded ends, using the same
// clockwise-from-top convention as pointOnCircle.
void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float thickness)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
}

// Each call builds a new typeface from the embedded font data, so callers keep the result in
// function statics and build it once per process.
juce::Typeface::Ptr makeDmSansTypeface()
{
    return juce::Typeface::createSystemTypefaceFor (BinaryData::DMSans_400Regular_ttf,
                                                    (size_t) BinaryData::DMSans_400Regular_ttfSize);
}

// Leaves only the white thumb visible. The outline and fill arcs are painted in transparent white,
// so drawRotarySlider still strokes them but nothing shows unless these colours are changed.
void setRotaryColours (juce::LookAndFeel& lookAndFeel)
{
    lookAndFeel.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    lookAndFeel.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentWhite);
    lookAndFeel.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentWhite);
}
} // namespace

//==============================================================================
TzOrlenzaAudioProcessorEditor::LargeRotarySliderLookAndFeel::LargeRotarySliderLookAndFeel()
{
    // The colours go into this look-and-feel's own table, so every slider using it reads them
    // through findColour.
    setRotaryColours (*this);
}

void TzOrlenzaAudioProcessorEditor::LargeRotarySliderLookAndFeel::drawRotarySlider (
    juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
    float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The disc and the white ring drawn last use the component's own size from (1, 1), independent
    // of x and y.
    const juce::Rectangle<float> disc (1.0f, 1.0f, (float) width - 2.0f, (float) height - 2.0f);
    g.setColour (darkRed);
    g.fillEllipse (disc);

    // The value ring is inset 10 px from the drawn area. For the 100 x 100 Width knob that leaves
    // an 80 x 80 box, radius 40.
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (10.0f);
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    // sliderPos is the proportion 0 to 1 along the rotary travel, so 0.5 lands halfway between the
    // start and end angles.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    // The line width is capped at 8 px. With radius 40 it is 8, the arc sits at radius 36, and the
    // thumb below is a 16 px dot centred on that arc.
    const auto lineW = juce::jmin (8.0f, radius * 0.5f);
    const auto arcRadius = radius - lineW * 0.5f;
    const auto centre = bounds.getCentre();

    // The full-travel track is drawn first, and the value arc then covers it from the start angle
    // to the current angle.
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    strokeArc (g, centre, arcRadius, rotaryStartAngle, rotaryEndAngle, lineW);

    // A disabled knob skips the value arc, but its thumb and disc are still drawn.
    if (slider.isEnabled())
    {
        g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
        strokeArc (g, centre, arcRadius, rotaryStartAngle, angle, lineW);
    }

    // The thumb's diameter is twice the line width, so it always spans the track it sits on.
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (juce::Rectangle<float> (lineW * 2.0f, lineW * 2.0f).withCentre (pointOnCircle (centre, arcRadius, angle)));

    // Drawn last so the white ring sits over the red disc's edge.
    g.setColour (juce::Colours::white);
    g.drawEllipse (disc, 1.0f);
}

//==============================================================================
TzOrlenzaAudioProcessorEditor::SyncButtonLookAndFeel::SyncButtonLookAndFeel()
{
    // drawTickBox strokes the ring in tickDisabledColourId whether or not the button is enabled.
    // tickColourId only fills it when ticked.
    setColour (juce::ToggleButton::tickColourId, juce::Colours::white);
    setColour (juce::ToggleButton::tickDisabledColourId, grey);
    setColour (juce::ToggleButton::textColourId, juce::Colours::white);
}

void TzOrlenzaAudioProcessorEditor::SyncButtonLookAndFeel::drawToggleButton (
    juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The box size is at most 15 px and three quarters of the button's height. A 14 px switch
    // passes 10.5 with y = 1.75, and drawTickBox uses only that y for its fixed 10 px ring.
    const auto fontSize = juce::jmin (15.0f, (float) button.getHeight() * 0.75f);

    drawTickBox (g, button, 0.0f, ((float) button.getHeight() - fontSize) * 0.5f, fontSize, fontSize,
                 button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    // drawTickBox has just stored the caption colour for this state in our colour table.
    g.setColour (button.findColour (juce::ToggleButton::textColourId));

    // Built on the first draw and shared by every switch drawn with any instance of this
    // look-and-feel.
    static const auto typeface = makeDmSansTypeface();
    juce::Font font { juce::FontOptions { typeface } };
    // The caption height is fixed at 15, independent of fontSize above.
    font.setHeight (15.0f);
    font.setBold (false);
    font.setHorizontalScale (1.0f);
    g.setFont (font);

    // Only the caption is dimmed when disabled, because the tick ring was already drawn at full
    // opacity.
    if (! button.isEnabled())
        g.setOpacity (0.5f);

    // The text starts at x = 15, clear of the 10 px ring that spans x = 1 to 11.
    g.drawFittedText (button.getButtonText(), juce::Rectangle<int> (15, 0, button.getWidth(), button.getHeight()),
                      juce::Justification::centredLeft, 1);
}

// The size arguments and the enabled, highlight and down flags are ignored. Every state draws the
// same 10 px ring, filled when ticked.
void TzOrlenzaAudioProcessorEditor::SyncButtonLookAndFeel::drawTickBox (
    juce::Graphics& g, juce::Component& component, float x, float y, float, float, bool ticked, bool, bool, bool)
{
    const juce::Rectangle<float> ring (x + 1.0f, y, 10.0f, 10.0f);

    g.setColour (component.findColour (juce::ToggleButton::tickDisabledColourId));
    g.drawEllipse (ring, 1.0f);

    // Besides drawing, this stores the caption colour in the look-and-feel's table: white when
    // ticked, grey otherwise. Because all fifteen switches share one look-and-feel, each draw sets
    // it again before drawToggleButton reads it.
    if (ticked)
    {
        g.setColour (component.findColour (juce::ToggleButton::tickColourId));
        g.fillEllipse (ring);
        setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    }
    else
    {
        setColour (juce::ToggleButton::textColourId, grey);
    }
}

//==============================================================================
TzOrlenzaAudioProcessorEditor::SmallDotRotarySliderLookAndFeel::SmallDotRotarySliderLookAndFeel()
{
    // The same transparent arcs as the large knob, so only the thumb dot and the outline show.
    setRotaryColours (*this);
}

void TzOrlenzaAudioProcessorEditor::SmallDotRotarySliderLookAndFeel::drawRotarySlider (
    juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
    float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // A black disc over the component's own bounds, placed as in the large knob.
    const juce::Rectangle<float> disc (1.0f, 1.0f, (float) width - 2.0f, (float) height - 2.0f);
    g.setColour (juce::Colours::black);
    g.fillEllipse (disc);

    // For the 38 x 38 strip knobs the inset box is 18 x 18, giving radius 9, line width 4.5, arc
    // radius 7.65 and a 9 px thumb dot.
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (10.0f);
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto lineW = radius * 0.5f;
    const auto arcRadius = radius - lineW * 0.3f;
    const auto centre = bounds.getCentre();

    // Unlike the large knob, the value arc is drawn even when disabled. With the transparent
    // colours from setRotaryColours it shows nothing either way.
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    strokeArc (g, centre, arcRadius, rotaryStartAngle, rotaryEndAngle, lineW);
    g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
    strokeArc (g, centre, arcRadius, rotaryStartAngle, angle, lineW);

    g.setColour (slider.findColour (juce::Slider::thumbColourId));

    // The half opacity applies both to the thumb and to the outline drawn after it in the same
    // colour. This is what dims a shelf gain knob that _updateGainEnabled has disabled.
    if (! slider.isEnabled())
        g.setOpacity (0.5f);

    g.fillEllipse (juce::Rectangle<float> (lineW * 2.0f, lineW * 2.0f).withCentre (pointOnCircle (centre, arcRadius, angle)));
    g.drawEllipse (disc, 1.0f);
}

//==============================================================================
TzOrlenzaAudioProcessorEditor::SmallLineRotarySliderLookAndFeel::SmallLineRotarySliderLookAndFeel()
{
    setRotaryColours (*this);
}

// Draws only a white needle and ring. The slider's colours and enabled state are not read.
void TzOrlenzaAudioProcessorEditor::SmallLineRotarySliderLookAndFeel::drawRotarySlider (
    juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
    float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    // r uses integer halves of the size: a 35 x 35 knob gives 17, so r = 14.45.
    const auto r = 0.85f * (float) juce::jmin (width / 2, height / 2);
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    juce::Path needle;
    // The needle is built pointing straight up from the origin, from 2 + 0.2r out to 2 + r (4.89
    // to 16.45 px for r = 14.45). It is then rotated by the value angle and moved to the centre,
    // so it turns about the knob's middle.
    needle.addRoundedRectangle (-1.0f, -2.0f - r, 2.0f, 0.8f * r, 0.2f, 0.2f, true, true, true, true);
    needle.applyTransform (juce::AffineTransform::rotation (angle)
                               .translated ((float) x + (float) width * 0.5f, (float) y + (float) height * 0.5f));

    // Always white, so a disabled line knob looks the same as an enabled one.
    g.setColour (juce::Colours::white);
    g.fillPath (needle);
    g.drawEllipse (1.0f, 1.0f, (float) width - 2.0f, (float) height - 2.0f, 1.0f);
}

//==============================================================================
TzOrlenzaAudioProcessorEditor::HorizontalSliderLookAndFeel::HorizontalSliderLookAndFeel()
{
    // White thumb and value track on a grey background track.
    setColour (juce::Slider::thumbColourId, juce::Colours::white);
    setColour (juce::Slider::trackColourId, juce::Colours::white);
    setColour (juce::Slider::backgroundColourId, grey);
}

// Also used as the thumb's diameter in drawLinearSlider, so the thumb is a 15 px dot.
int TzOrlenzaAudioProcessorEditor::HorizontalSliderLookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    return 15;
}

// The framework's linear slider with a thin track.
void TzOrlenzaAudioProcessorEditor::HorizontalSliderLookAndFeel::drawLinearSlider (
    juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
    float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    using juce::Point;

    // Bar styles fill a rectangle up to the value position. configure never sets them, so the
    // editor's sliders take the path below.
    if (slider.isBar())
    {
        g.setColour (slider.findColour (juce::Slider::trackColourId));
        // Horizontal bars fill from x to sliderPos, and vertical bars fill from sliderPos down to
        // the bottom edge.
        g.fillRect (slider.isHorizontal() ? juce::Rectangle<float> ((float) x, (float) y + 0.5f, sliderPos - (float) x, (float) height - 1.0f)
                                          : juce::Rectangle<float> ((float) x + 0.5f, sliderPos, (float) width - 1.0f, (float) y + ((float) height - sliderPos)));
        drawLinearSliderOutline (g, x, y, width, height, style, slider);
        return;
    }

    // The two- and three-value styles are handled as well, though configure sets only
    // LinearHorizontal or RotaryVerticalDrag.
    const auto isTwoVal = (style == juce::Slider::TwoValueVertical || style == juce::Slider::TwoValueHorizontal);
    const auto isThreeVal = (style == juce::Slider::ThreeValueVertical || style == juce::Slider::ThreeValueHorizontal);
    const auto horizontal = slider.isHorizontal();
    const auto trackWidth = 2.0f;
    const juce::PathStrokeType stroke { trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };

    // The background track runs the full width along the vertical middle when horizontal, or
    // bottom to top along the horizontal middle when vertical. For the 178 x 15 global sliders it
    // sits at y + 7.5.
    const Point<float> startPoint (horizontal ? (float) x : (float) x + (float) width * 0.5f,
                                   horizontal ? (float) y + (float) height * 0.5f : (float) (height + y));
    const Point<float> endPoint (horizontal ? (float) (width + x) : startPoint.x,
                                 horizontal ? startPoint.y : (float) y);

    juce::Path backgroundTrack;
    backgroundTrack.startNewSubPath (startPoint);
    backgroundTrack.lineTo (endPoint);
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.strokePath (backgroundTrack, stroke);

    Point<float> minPoint, maxPoint, thumbPoint;

    if (isTwoVal || isThreeVal)
    {
        minPoint = { horizontal ? minSliderPos : (float) width * 0.5f, horizontal ? (float) height * 0.5f : minSliderPos };

        if (isThreeVal)
            thumbPoint = { horizontal ? sliderPos : (float) width * 0.5f, horizontal ? (float) height * 0.5f : sliderPos };

        maxPoint = { horizontal ? maxSliderPos : (float) width * 0.5f, horizontal ? (float) height * 0.5f : maxSliderPos };
    }
    else
    {
        // Single value: the value track runs from the start of the track to the thumb, so its
        // length shows how far into the range the value is.
        minPoint = startPoint;
        maxPoint = { horizontal ? sliderPos : ((float) x + (float) width * 0.5f),
                     horizontal ? ((float) y + (float) height * 0.5f) : sliderPos };
    }

    // The thumb radius value is used here as the thumb's full width.
    const auto thumbWidth = (float) getSliderThumbRadius (slider);

    juce::Path valueTrack;
    valueTrack.startNewSubPath (minPoint);
    valueTrack.lineTo (isThreeVal ? thumbPoint : maxPoint);
    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.strokePath (valueTrack, stroke);

    // Two-value sliders have no round thumb, only the pointers drawn below.
    if (! isTwoVal)
    {
        g.setColour (slider.findColour (juce::Slider::thumbColourId));
        g.fillEllipse (juce::Rectangle<float> (thumbWidth, thumbWidth).withCentre (isThreeVal ? thumbPoint : maxPoint));
    }

    // The pointers mark the minimum and maximum positions. Their directions 1 to 4 point them
    // towards the track from either side.
    if (isTwoVal || isThreeVal)
    {
        const auto sr = juce::jmin (trackWidth, (horizontal ? (float) height : (float) width) * 0.4f);
        const auto pointerColour = slider.findColour (juce::Slider::thumbColourId);

        if (horizontal)
        {
            drawPointer (g, minSliderPos - sr, juce::jmax (0.0f, (float) y + (float) height * 0.5f - trackWidth * 2.0f),
                         trackWidth * 2.0f, pointerColour, 2);
            drawPointer (g, maxSliderPos - trackWidth, juce::jmin ((float) (y + height) - trackWidth * 2.0f, (float) y + (float) height * 0.5f),
                         trackWidth * 2.0f, pointerColour, 4);
        }
        else
        {
            drawPointer (g, juce::jmax (0.0f, (float) x + (float) width * 0.5f - trackWidth * 2.0f), minSliderPos - trackWidth,
                         trackWidth * 2.0f, pointerColour, 1);
            drawPointer (g, juce::jmin ((float) (x + width) - trackWidth * 2.0f, (float) x + (float) width * 0.5f), maxSliderPos - sr,
                         trackWidth * 2.0f, pointerColour, 3);
        }
    }
}

//==============================================================================
TzOrlenzaAudioProcessorEditor::HorizontalSliderLabelLookAndFeel::HorizontalSliderLabelLookAndFeel()
{
    // These labels show only their white text: background, outline and editing outline are
    // transparent.
    setColour (juce::Label::textColourId, juce::Colours::white);
    setColour (juce::Label::outlineColourId, juce::Colours::transparentWhite);
    setColour (juce::Label::backgroundColourId, juce::Colours::transparentWhite);
    setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentWhite);
}

void TzOrlenzaAudioProcessorEditor::HorizontalSliderLabelLookAndFeel::fillTextEditorBackground (
    juce::Graphics& g, int width, int height, juce::TextEditor& textEditor)
{
    // Centres the typed text in every text editor this look-and-feel paints, including the ones
    // the global labels open.
    textEditor.setJustification (juce::Justification::centred);

    // A text editor inside an alert window fills an explicit rectangle of the given size.
    // Elsewhere the whole component is filled with the editor's background colour.
    if (dynamic_cast<juce::AlertWindow*> (textEditor.getParentComponent()) != nullptr)
    {
        g.setColour (textEditor.findColour (juce::TextEditor::backgroundColourId));
        g.fillRect (0, 0, width, height);
    }
    else
    {
        g.fillAll (textEditor.findColour (juce::TextEditor::backgroundColourId));
    }
}

// Empty, so an editing global label draws no outline.
void TzOrlenzaAudioProcessorEditor::HorizontalSliderLabelLookAndFeel::drawTextEditorOutline (
    juce::Graphics&, int, int, juce::TextEditor&)
{
}

//==============================================================================
TzOrlenzaAudioProcessorEditor::TextButtonLookAndFeel::TextButtonLookAndFeel()
{
    // Band buttons are white when selected and grey otherwise, with black text in both states.
    setColour (juce::TextButton::buttonOnColourId, juce::Colours::white);
    setColour (juce::TextButton::buttonColourId, grey);
    setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    setColour (juce::TextButton::textColourOffId, juce::Colours::black);
}

// The framework's button background with smaller corners.
void TzOrlenzaAudioProcessorEditor::TextButtonLookAndFeel::drawButtonBackground (
    juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
    bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto cornerSize = 3.0f;
    // Inset by half a pixel so the 1 px outline stroke stays inside the button.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f, 0.5f);

    // Keyboard focus raises the saturation and disabled halves the alpha. Pressing shifts the
    // colour 0.2 towards contrast and hovering shifts it 0.05.
    auto baseColour = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                                      .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

    if (shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted)
        baseColour = baseColour.contrasting (shouldDrawButtonAsDown ? 0.2f : 0.05f);

    g.setColour (baseColour);

    const auto flatOnLeft = button.isConnectedOnLeft();
    const auto flatOnRight = button.isConnectedOnRight();
    const auto flatOnTop = button.isConnectedOnTop();
    const auto flatOnBottom = button.isConnectedOnBottom();

    // Connected edges keep square corners. A button joined on its left gets square top-left and
    // bottom-left corners, and the remaining corners stay rounded at 3 px.
    if (flatOnLeft || flatOnRight || flatOnTop || flatOnBottom)
    {
        juce::Path path;
        path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                                  cornerSize, cornerSize,
                                  ! (flatOnLeft || flatOnTop), ! (flatOnRight || flatOnTop),
                                  ! (flatOnLeft || flatOnBottom), ! (flatOnRight || flatOnBottom));
        g.fillPath (path);
        g.setColour (button.findColour (juce::ComboBox::outlineColourId));
        g.strokePath (path, juce::PathStrokeType (1.0f));
    }
    else
    {
        g.fillRoundedRectangle (bounds, cornerSize);
        g.setColour (button.findColour (juce::ComboBox::outlineColourId));
        g.drawRoundedRectangle (bounds, cornerSize, 1.0f);
    }
}

//==============================================================================
// Bounds, captions and styles of the kinds of slider/label pair.
namespace
{
namespace layout
{
// global marks Input, Mix and Output. Place::in puts them in the middle column, and their places
// come from everywhere, so each column gives the same x.
enum class Strip { mid, left, right, global };
enum class Readout { number, frequency, colourName, typeName };
enum class KnobStyle { large, smallDot, smallLine, horizontal };
enum class LabelStyle { large, small, smaller, horizontal };

/** x per strip column (Left, Mid, Right), then y, width and height. */
struct Place
{
    // The x positions in column order Left, Mid, Right, which differs from the enum's order.
    int x[3];
    int y, width, height;

    juce::Rectangle<int> in (Strip strip) const
    {
        // Left is column 0, Right column 2, and Mid and global share column 1. For example,
        // Roles::vol placed for Right gives x = 625.
        const auto column = strip == Strip::left ? 0 : (strip == Strip::right ? 2 : 1);
        return { x[column], y, width, height };
    }
};

// One place repeated in all three columns, for controls that do not belong to a strip.
static constexpr Place everywhere (int x, int y, int w, int h) { return { { x, x, x }, y, w, h }; }

/** What a kind of knob is: caption, read-out, styles and places. */
struct Role
{
    const char* caption;
    // Chooses how readout formats the parameter's current value while the label shows it.
    Readout readout;
    // Appended only to number read-outs, for example " dB". Frequency and name read-outs ignore
    // it.
    const char* suffix;
    KnobStyle knobStyle;
    // Also picks the label's font in initializeControls.
    LabelStyle labelStyle;
    // Slider and label bounds, each chosen per strip through Place::in.
    Place slider, label;
};

struct Roles
{
    // Each Role is one static object shared by every strip's pair, so the same role always gives
    // the same styles and sizes.
    static constexpr Role width        { "Width",  Readout::number,     " %",  KnobStyle::large,      LabelStyle::large,      everywhere (350, 81, 100, 100), everywhere (367, 186, 65, 17) };
    static constexpr Role vol          { "Vol",    Readout::number,     " dB", KnobStyle::smallDot,   LabelStyle::small,      { { 86, 301, 625 }, 151, 38, 38 }, { { 78, 294, 617 }, 191, 53, 12 } };
    static constexpr Role pan          { "Pan",    Readout::number,     " %",  KnobStyle::smallDot,   LabelStyle::small,      { { 137, 461, 678 }, 151, 38, 38 }, { { 130, 453, 669 }, 191, 53, 12 } };
    static constexpr Role freq         { "Freq",   Readout::frequency,  "",    KnobStyle::smallDot,   LabelStyle::small,      { { 60, 330, 599 }, 268, 38, 38 }, { { 52, 322, 592 }, 308, 53, 12 } };
    static constexpr Role q            { "Q",      Readout::number,     "",    KnobStyle::smallDot,   LabelStyle::small,      { { 112, 381, 651 }, 268, 38, 38 }, { { 104, 374, 643 }, 308, 53, 12 } };
    // Only the band Gain knobs use this role. _updateGainEnabled finds them by this object's
    // address, so distGain and compressGain, also captioned "Gain", never follow the shelf
    // switches.
    static constexpr Role gain         { "Gain",   Readout::number,     " dB", KnobStyle::smallDot,   LabelStyle::small,      { { 163, 433, 702 }, 268, 38, 38 }, { { 155, 425, 695 }, 308, 53, 12 } };
    // The colour and type knobs show names, not numbers. A value of 2 reads as colourNames[2],
    // "Tape".
    static constexpr Role distColor    { "Color",  Readout::colourName, "",    KnobStyle::smallLine,  LabelStyle::smaller,    { { 36, 305, 575 }, 355, 35, 35 }, { { 29, 298, 568 }, 394, 49, 11 } };
    static constexpr Role distGain     { "Gain",   Readout::number,     " dB", KnobStyle::smallLine,  LabelStyle::smaller,    { { 83, 353, 623 }, 355, 35, 35 }, { { 76, 346, 615 }, 394, 49, 11 } };
    static constexpr Role compressType { "Type",   Readout::typeName,   "",    KnobStyle::smallLine,  LabelStyle::smaller,    { { 143, 413, 682 }, 355, 35, 35 }, { { 136, 405, 675 }, 394, 49, 11 } };
    static constexpr Role compressGain { "Gain",   Readout::number,     " dB", KnobStyle::smallLine,  LabelStyle::smaller,    { { 190, 460, 730 }, 355, 35, 35 }, { { 183, 453, 723 }, 394, 49, 11 } };
    // The global sliders are long and thin, with their labels centred beneath them.
    static constexpr Role input        { "Input",  Readout::number,     " dB", KnobStyle::horizontal, LabelStyle::horizontal, everywhere (17, 455, 178, 15), everywhere (73, 476, 65, 17) };
    static constexpr Role mix          { "Mix",    Readout::number,     " %",  KnobStyle::horizontal, LabelStyle::horizontal, everywhere (311, 455, 178, 15), everywhere (367, 476, 65, 17) };
    static constexpr Role output       { "Output", Readout::number,     " dB", KnobStyle::horizontal, LabelStyle::horizontal, everywhere (605, 455, 178, 15), everywhere (662, 476, 65, 17) };
};

} // namespace layout
} // namespace

//==============================================================================
// The editor's controls as data: every configuration, layout, callback and teardown step
// walks these tables.
struct EditorTables
{
    using Editor = TzOrlenzaAudioProcessorEditor;

    using Strip = layout::Strip;
    using Readout = layout::Readout;
    using KnobStyle = layout::KnobStyle;
    using LabelStyle = layout::LabelStyle;
    using Role = layout::Role;
    using Roles = layout::Roles;

    /** One slider with its attachment and its label. */
    struct Pair
    {
        const juce::String& id;
        // Pointers to members, so one static table serves any editor instance. Each use applies
        // them to a particular editor with .* or ->*.
        juce::Slider Editor::* slider;
        // The editor owns the attachment through this member. configure creates it once the slider
        // is styled.
        std::unique_ptr<Editor::SliderAttachment> Editor::* attachment;
        juce::Label Editor::* label;
        // Refers into layout::Roles, and several pairs share one Role.
        const Role& role;
        Strip strip;
        int band; // 1 to 4 for band knobs, 0 otherwise
    };

    // The table holds width, three strip expansions and three globals, so each
    // ORLENZA_EDITOR_STRIP_KNOBS expansion has to supply 18 pairs for this count to hold.
    static constexpr int numPairs = 58;

    // Mid group (width first), Left group, Right group, then the global sliders.
    static const std::array<Pair, numPairs>& pairs()
    {
// Builds one Pair from a strip prefix and a knob suffix. A call such as (left, Vol, vol, 0) gives
// leftVolID, the leftVol slider, attachment and label members, Roles::vol, Strip::left and band 0.
#define ORLENZA_EDITOR_PAIR(s, suffix, r, b) \
    Pair { s##suffix##ID, &Editor::s##suffix##Slider, &Editor::s##suffix##Attachment, &Editor::s##suffix##Label, Roles::r, Strip::s, b },
        // A function-local static, built on first use and kept until the program exits. The
        // callbacks that capture references to its rows therefore stay valid as long as any editor
        // does.
        static const std::array<Pair, numPairs> table { {
            Pair { widthID, &Editor::widthSlider, &Editor::widthAttachment, &Editor::widthLabel, Roles::width, Strip::mid, 0 },
            ORLENZA_EDITOR_STRIP_KNOBS (ORLENZA_EDITOR_PAIR, mid)
            ORLENZA_EDITOR_STRIP_KNOBS (ORLENZA_EDITOR_PAIR, left)
            ORLENZA_EDITOR_STRIP_KNOBS (ORLENZA_EDITOR_PAIR, right)
            Pair { inputID, &Editor::inputSlider, &Editor::inputAttachment, &Editor::inputLabel, Roles::input, Strip::global, 0 },
            Pair { mixID, &Editor::mixSlider, &Editor::mixAttachment, &Editor::mixLabel, Roles::mix, Strip::global, 0 },
            Pair { outputID, &Editor::outputSlider, &Editor::outputAttachment, &Editor::outputLabel, Roles::output, Strip::global, 0 },
        } };
#undef ORLENZA_EDITOR_PAIR
        return table;
    }

    enum class SwitchAction
    {
        none,           // acts only through its attachment
        gainEnabling,   // refreshes the gain enabling
        copy,           // copies its state to the other side when sync is on
        copyAndGain,    // both of the above
        sync            // the sync switch itself
    };

    struct Switch
    {
        // The parameter this switch's attachment binds to, and the id it uses to build its
        // component ID.
        const juce::String& id;
        juce::ToggleButton Editor::* button;
        // Owned by the editor through this member and created in configure.
        std::unique_ptr<Editor::ButtonAttachment> Editor::* attachment;
        const char* text;
        // Decides which click handler configure installs, if any.
        SwitchAction action;
        // Null for the Mid switches and Sync, which have no counterpart. Only the copy actions
        // read it, and all of their rows set it.
        const juce::String* partner; // the same switch of the other side
        // Fixed window coordinates. Each strip's two Shelf switches share one rectangle, and
        // _updateFilterDisplays shows at most one of them.
        juce::Rectangle<int> bounds;
    };

    static const std::array<Switch, 15>& switches()
    {
        // Each Left row and its Right row name each other as partners, so a click on either side
        // copies to the other while sync is on.
        static const std::array<Switch, 15> table { {
            { midPhaseID,         &Editor::midPhaseButton,         &Editor::midPhaseAttachment,         "Phase", SwitchAction::none,         nullptr,             { 459, 82, 48, 14 } },
            { midMuteID,          &Editor::midMuteButton,          &Editor::midMuteAttachment,          "Mute",  SwitchAction::none,         nullptr,             { 459, 101, 48, 14 } },
            { midFilterShelf1ID,  &Editor::midFilterShelf1Button,  &Editor::midFilterShelf1Attachment,  "Shelf", SwitchAction::gainEnabling, nullptr,             { 451, 221, 48, 14 } },
            { midFilterShelf4ID,  &Editor::midFilterShelf4Button,  &Editor::midFilterShelf4Attachment,  "Shelf", SwitchAction::gainEnabling, nullptr,             { 451, 221, 48, 14 } },
            { leftFlipID,         &Editor::leftFlipButton,         &Editor::leftFlipAttachment,         "Flip",  SwitchAction::copy,         &rightFlipID,         { 112, 129, 48, 14 } },
            { leftPhaseID,        &Editor::leftPhaseButton,        &Editor::leftPhaseAttachment,        "Phase", SwitchAction::copy,         &rightPhaseID,        { 189, 82, 48, 14 } },
            { leftMuteID,         &Editor::leftMuteButton,         &Editor::leftMuteAttachment,         "Mute",  SwitchAction::copy,         &rightMuteID,         { 189, 101, 48, 14 } },
            { leftFilterShelf1ID, &Editor::leftFilterShelf1Button, &Editor::leftFilterShelf1Attachment, "Shelf", SwitchAction::copyAndGain,  &rightFilterShelf1ID, { 182, 221, 48, 14 } },
            { leftFilterShelf4ID, &Editor::leftFilterShelf4Button, &Editor::leftFilterShelf4Attachment, "Shelf", SwitchAction::copyAndGain,  &rightFilterShelf4ID, { 182, 221, 48, 14 } },
            { rightFlipID,        &Editor::rightFlipButton,        &Editor::rightFlipAttachment,        "Flip",  SwitchAction::copy,         &leftFlipID,          { 651, 129, 48, 14 } },
            { rightPhaseID,       &Editor::rightPhaseButton,       &Editor::rightPhaseAttachment,       "Phase", SwitchAction::copy,         &leftPhaseID,         { 728, 82, 48, 14 } },
            { rightMuteID,        &Editor::rightMuteButton,        &Editor::rightMuteAttachment,        "Mute",  SwitchAction::copy,         &leftMuteID,          { 728, 101, 48, 14 } },
            { rightFilterShelf1ID, &Editor::rightFilterShelf1Button, &Editor::rightFilterShelf1Attachment, "Shelf", SwitchAction::copyAndGain, &leftFilterShelf1ID, { 721, 221, 48, 14 } },
            { rightFilterShelf4ID, &Editor::rightFilterShelf4Button, &Editor::rightFilterShelf4Attachment, "Shelf", SwitchAction::copyAndGain, &leftFilterShelf4ID, { 721, 221, 48, 14 } },
            { syncID,             &Editor::syncButton,             &Editor::syncAttachment,             "Sync",  SwitchAction::sync,         nullptr,             { 379, 418, 48, 14 } },
        } };
        return table;
    }

    /** Per strip: its band selector, band buttons and shelf switches. */
    struct StripBands
    {
        Strip strip;
        // The band selector that the band buttons write and _updateFilterDisplays reads.
        const juce::String& filterId;
        const juce::String& shelf1Id;
        const juce::String& shelf4Id;
        juce::ToggleButton Editor::* shelf1;
        juce::ToggleButton Editor::* shelf4;
        std::array<juce::TextButton Editor::*, 4> bandButtons;
        // The x of band buttons 1 to 4. All of them share bandButtonY and the fixed width and
        // height.
        std::array<int, 4> bandButtonX;
        // A separate radio group per strip, so selecting a band in one strip leaves the other
        // strips' buttons alone.
        int radioGroup;
    };

    // One shared row for the band buttons of all three strips.
    static constexpr int bandButtonY = 244, bandButtonWidth = 35, bandButtonHeight = 16;

    static const std::array<StripBands, 3>& strips()
    {
        // The order Mid, Left, Right sets the order of initializeControls' strip groups and the
        // index order in _updateFilterDisplays.
        static const std::array<StripBands, 3> table { {
            { Strip::mid, midFilterID, midFilterShelf1ID, midFilterShelf4ID, &Editor::midFilterShelf1Button, &Editor::midFilterShelf4Button,
              { &Editor::midBand1Button, &Editor::midBand2Button, &Editor::midBand3Button, &Editor::midBand4Button }, { 326, 364, 401, 439 }, 1 },
            { Strip::left, leftFilterID, leftFilterShelf1ID, leftFilterShelf4ID, &Editor::leftFilterShelf1Button, &Editor::leftFilterShelf4Button,
              { &Editor::leftBand1Button, &Editor::leftBand2Button, &Editor::leftBand3Button, &Editor::leftBand4Button }, { 57, 94, 132, 169 }, 2 },
            { Strip::right, rightFilterID, rightFilterShelf1ID, rightFilterShelf4ID, &Editor::rightFilterShelf1Button, &Editor::rightFilterShelf4Button,
              { &Editor::rightBand1Button, &Editor::rightBand2Button, &Editor::rightBand3Button, &Editor::rightBand4Button }, { 596, 634, 671, 709 }, 3 },
        } };
        return table;
    }

    /** The strip values the sync step copies, Left parameter first, in copy order. */
    struct SyncPair
    {
        const juce::String& left;
        const juce::String& right;
        // True only for Pan, which is mirrored: a Left pan of -40 becomes a Right pan of 40, and
        // the reverse copy negates too.
        bool negated;
    };

    static const std::array<SyncPair, 19>& syncPairs()
    {
        // Switches are not listed here. Their own click handlers copy them one at a time, and the
        // Sync handler copies them through switchesCopiedBySync.
        static const std::array<SyncPair, 19> table { {
            { leftVolID, rightVolID, false },
            { leftPanID, rightPanID, true },
            { leftFilterID, rightFilterID, false },
            { leftFilterFreq1ID, rightFilterFreq1ID, false },
            { leftFilterQ1ID, rightFilterQ1ID, false },
            { leftFilterGain1ID, rightFilterGain1ID, false },
            { leftFilterFreq2ID, rightFilterFreq2ID, false },
            { leftFilterQ2ID, rightFilterQ2ID, false },
            { leftFilterGain2ID, rightFilterGain2ID, false },
            { leftFilterFreq3ID, rightFilterFreq3ID, false },
            { leftFilterQ3ID, rightFilterQ3ID, false },
            { leftFilterGain3ID, rightFilterGain3ID, false },
            { leftFilterFreq4ID, rightFilterFreq4ID, false },
            { leftFilterQ4ID, rightFilterQ4ID, false },
            { leftFilterGain4ID, rightFilterGain4ID, false },
            { leftDistColorID, rightDistColorID, false },
            { leftDistGainID, rightDistGainID, false },
            { leftCompressTypeID, rightCompressTypeID, false },
            { leftCompressGainID, rightCompressGainID, false },
        } };
        return table;
    }

    // Switches that sync on copies from Left onto Right, in copy order.
    static const std::array<std::pair<juce::ToggleButton Editor::*, const juce::String*>, 5>& switchesCopiedBySync()
    {
        // The same five Left switches whose copy and copyAndGain rows name a Right partner.
        static const std::array<std::pair<juce::ToggleButton Editor::*, const juce::String*>, 5> table { {
            { &Editor::leftFlipButton, &rightFlipID },
            { &Editor::leftPhaseButton, &rightPhaseID },
            { &Editor::leftMuteButton, &rightMuteID },
            { &Editor::leftFilterShelf1Button, &rightFilterShelf1ID },
            { &Editor::leftFilterShelf4Button, &rightFilterShelf4ID },
        } };
        return table;
    }

    //==============================================================================
    static juce::LookAndFeel& knobStyle (Editor& e, KnobStyle style)
    {
        // Returns one of the editor's own look-and-feel members, so the pointer handed to
        // setLookAndFeel stays valid as long as the editor.
        switch (style)
        {
            case KnobStyle::large:      return e.largeRotarySliderLookAndFeel;
            case KnobStyle::smallDot:   return e.smallDotRotarySliderLookAndFeel;
            case KnobStyle::smallLine:  return e.smallLineRotarySliderLookAndFeel;
            case KnobStyle::horizontal: return e.horizontalSliderLookAndFeel;
        }
        // Reached only for a value outside the enum.
        return e.smallDotRotarySliderLookAndFeel;
    }

    static juce::LookAndFeel& labelStyle (Editor& e, LabelStyle style)
    {
        switch (style)
        {
            case LabelStyle::large:      return e.largeLabelLookAndFeel;
            case LabelStyle::small:      return e.smallLabelLookAndFeel;
            case LabelStyle::smaller:    return e.smallerLabelLookAndFeel;
            case LabelStyle::horizontal: return e.horizontalSliderLabelLookAndFeel;
        }
        return e.smallLabelLookAndFeel;
    }

    static float valueOf (Editor& e, const juce::String& id)
    {
        // Reads the atomic value the value-tree state keeps for the parameter, in the parameter's
        // own units (Hz, dB, percent, index), not 0 to 1.
        return e.valueTreeState.getRawParameterValue (id)->load();
    }

    static void write (Editor& e, const juce::String& id, float plainValue)
    {
        auto* parameter = e.valueTreeState.getParameter (id);
        // Callers pass plain values, which are converted to 0 to 1 before setting. The host is
        // notified, and so are the attachments, which move the matching slider or button.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    // Sync counts as on above 0.5, the midpoint of its 0/1 range.
    static bool syncIsOn (Editor& e) { return valueOf (e, syncID) > 0.5f; }

    static juce::String numberText (float value, const char* suffix)
    {
        const auto v = (double) value;
        // Values between -0.005 and 0.005 print as a bare "0". Others get two decimals, so -3.456
        // with " dB" reads "-3.46 dB".
        const auto number = (v > -0.005 && v < 0.005) ? juce::String ("0") : juce::String (v, 2);
        return number + suffix;
    }

    // Aliases so the functions below can use the names unqualified, as arrays of exactly five.
    static constexpr const auto& colourNames = orlenza::colourNames;
    static constexpr const auto& typeNames = orlenza::typeNames;

    static juce::String nameOf (const char* const (&names)[5], float value)
    {
        // The value is truncated, and anything outside 1 to 4 falls back to the first name: 2.7
        // gives index 2, and -1 or 7 give index 0.
        const auto n = (int) value;
        return names[n >= 1 && n <= 4 ? n : 0];
    }

    // The text a label shows while its knob is dragged or edited, built from the parameter's
    // current plain value.
    static juce::String readout (Editor& e, const Pair& pair)
    {
        const auto value = valueOf (e, pair.id);

        switch (pair.role.readout)
        {
            case Readout::number:     return numberText (value, pair.role.suffix);
            // Frequency read-outs go through formatFrequencyToString and ignore the role's suffix.
            case Readout::frequency:  return e.formatFrequencyToString (value);
            case Readout::colourName: return nameOf (colourNames, value);
            case Readout::typeName:   return nameOf (typeNames, value);
        }
        return {};
    }

    /** Reads typed text back in the parameter's unit. Numbers are read as getDoubleValue reads
        them; on top of that a frequency understands "OFF" and a "k"/"kHz" suffix, and colour and
        type labels understand their names, so a pre-filled read-out commits its own value. */
    static float parseEntry (const juce::String& text, Readout readout)
    {
        // The trimmed text is used only for the name and OFF comparisons.
        const auto trimmed = text.trim();

        if (readout == Readout::colourName || readout == Readout::typeName)
        {
            const auto& names = readout == Readout::colourName ? colourNames : typeNames;

            // A name match ignores case and surrounding blanks, so " tape " gives 2. Text that
            // matches no name falls through and is read as a number.
            for (int i = 0; i < 5; ++i)
                if (trimmed.equalsIgnoreCase (names[i]))
                    return (float) i;
        }

        // OFF maps to the bottom of the frequency range, 19 Hz, which is below the 19.5 Hz
        // threshold in formatFrequencyToString and so reads back as OFF.
        if (readout == Readout::frequency && trimmed.equalsIgnoreCase ("OFF"))
            return 19.0f;

        // readDoubleValue moves p past the number it reads, so afterwards p marks where any unit
        // text begins.
        auto p = text.getCharPointer();
        auto value = juce::CharacterFunctions::readDoubleValue (p);

        // A frequency followed by k is scaled up: "2.00 kHz" and "2k" both give 2000, while "500
        // Hz" stays 500. Requiring p to have moved means a bare "k" with no number is not scaled.
        if (readout == Readout::frequency && p != text.getCharPointer()
            && juce::String (p).trimStart().startsWithIgnoreCase ("k"))
            value *= 1000.0;

        return (float) value;
    }

    /** The sync step of a Left or Right control, when sync is on. */
    static void syncFrom (Editor& e, Strip strip)
    {
        // Mid and global controls never trigger a copy.
        if (strip != Strip::left && strip != Strip::right)
            return;

        if (! syncIsOn (e))
            return;

        // A Left control copies Left onto Right, and a Right control copies Right onto Left.
        if (strip == Strip::left)
            e._syncValuesRightToBecomeLeft();
        else
            e._syncValuesLeftToBecomeRight();
    }

    static void copyStrip (Editor& e, bool leftToRight)
    {
        for (const auto& pair : syncPairs())
        {
            // The values are copied in table order, and each write notifies the host and moves the
            // other side's knob.
            const auto value = valueOf (e, leftToRight ? pair.left : pair.right);
            write (e, leftToRight ? pair.right : pair.left, pair.negated ? -value : value);
        }

        // The band selection is one of the copied values, so the band displays are refreshed after
        // the copy.
        e._updateFilterDisplays();
    }

    //==============================================================================
    static void configure (Editor& e, const Pair& pair, const juce::Font& font)
    {
        auto& slider = e.*pair.slider;
        // Component IDs are the parameter id plus "Slider" or "Label", for example "midVolSlider".
        slider.setComponentID (pair.id + "Slider");
        // Global roles become linear horizontal sliders, and all others are rotary with vertical
        // drag.
        slider.setSliderStyle (pair.role.knobStyle == KnobStyle::horizontal ? juce::Slider::LinearHorizontal
                                                                             : juce::Slider::RotaryVerticalDrag);
        slider.setLookAndFeel (&knobStyle (e, pair.role.knobStyle));
        // There is no built-in text box. The paired label shows the value instead while dragging
        // or editing.
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        e.addAndMakeVisible (slider);
        // The attachment keeps slider and parameter in step in both directions.
        e.*pair.attachment = std::make_unique<Editor::SliderAttachment> (e.valueTreeState, pair.id, slider);

        auto& label = e.*pair.label;

        // The callbacks capture the editor and a row of the static pairs table, and that row
        // outlives the editor whose slider holds the callback.
        slider.onDragStart = [&e, &pair]
        {
            (e.*pair.label).setText (readout (e, pair), juce::dontSendNotification);
            // Syncing at drag start makes the other side match as soon as a drag begins, before
            // any value has changed.
            syncFrom (e, pair.strip);
        };
        slider.onValueChange = [&e, &pair]
        {
            // Only a drag on this very slider shows its value; changes arriving through the
            // attachment (automation, typed entry, sync) leave the label alone.
            if (! (e.*pair.slider).isMouseButtonDown())
                return;

            (e.*pair.label).setText (readout (e, pair), juce::dontSendNotification);
            syncFrom (e, pair.strip);
        };
        // On release the label goes back to its caption.
        slider.onDragEnd = [&e, &pair]
        {
            (e.*pair.label).setText (pair.role.caption, juce::dontSendNotification);
        };

        // The label shows its caption until a drag or an edit replaces it.
        label.setComponentID (pair.id + "Label");
        label.setText (pair.role.caption, juce::dontSendNotification);
        label.setFont (font);
        label.setJustificationType (juce::Justification::centred);
        // A single click opens the text editor, and losing focus commits the edit rather than
        // discarding it.
        label.setEditable (true, false, false);
        // The label look-and-feel comes from the role's label style, the same style that chose its
        // font.
        label.setLookAndFeel (&labelStyle (e, pair.role.labelStyle));
        e.addAndMakeVisible (label);

        // The text editor opens filled with the current read-out, fully selected, so typing
        // replaces it. Confirming the text unchanged writes back the same value.
        label.onEditorShow = [&e, &pair]
        {
            // Nothing is filled in unless a text editor is actually open.
            if (auto* textEditor = (e.*pair.label).getCurrentTextEditor())
            {
                const auto text = readout (e, pair);
                textEditor->setText (text, true);
                textEditor->setHighlightedRegion ({ 0, text.length() });
            }
        };
        label.onEditorHide = [&e, &pair]
        {
            auto& l = e.*pair.label;
            const auto text = l.getText();

            // Text that still equals the caption means nothing new was entered, so nothing is
            // written. Any other text, including an untouched read-out such as "2.00 kHz", is
            // parsed and written: parseEntry turns that one back into 2000.
            if (text == pair.role.caption)
                return;

            // The attachment then moves the knob. The label returns to its caption, and a Left or
            // Right strip copies across while sync is on.
            write (e, pair.id, parseEntry (text, pair.role.readout));
            l.setText (pair.role.caption, juce::dontSendNotification);
            syncFrom (e, pair.strip);
        };
    }

    static void configureBandButtons (Editor& e, const StripBands& strip)
    {
        for (int k = 0; k < 4; ++k)
        {
            // Band buttons have no attachment. Their state is set only by _updateFilterDisplays
            // and by clicks.
            auto& button = e.*strip.bandButtons[(size_t) k];
            // IDs such as "leftBand2Button", built from the strip name and a band number of 1 to
            // 4.
            button.setComponentID (juce::String (strip.strip == Strip::mid ? "mid" : (strip.strip == Strip::left ? "left" : "right"))
                                   + "Band" + juce::String (k + 1) + "Button");
            // Clicking toggles the button, and the radio group then turns off the strip's other
            // band buttons.
            button.setClickingTogglesState (true);
            button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
            button.setLookAndFeel (&e.textButtonLookAndFeel);
            button.setRadioGroupId (strip.radioGroup);
            e.addAndMakeVisible (button);

            // k is captured by value because the loop variable changes, and strip refers into the
            // static strips table.
            button.onClick = [&e, &strip, k]
            {
                // Writes the band's index, 0 to 3, to the strip's filter selector.
                write (e, strip.filterId, (float) k);

                // For Left or Right with sync on, syncFrom copies the strip and copyStrip
                // refreshes the displays itself. Otherwise the displays are refreshed here.
                if (strip.strip != Strip::mid && syncIsOn (e))
                    syncFrom (e, strip.strip);
                else
                    e._updateFilterDisplays();
            };
        }
    }

    static void configure (Editor& e, const Switch& row)
    {
        auto& button = e.*row.button;
        // Component IDs are the parameter id plus "Button", for example "syncButton".
        button.setComponentID (row.id + "Button");
        // All fifteen switches share this one look-and-feel, which drawTickBox relies on when it
        // stores the caption colour.
        button.setLookAndFeel (&e.syncButtonLookAndFeel);
        button.setButtonText (row.text);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        e.addAndMakeVisible (button);
        // The attachment alone keeps the switch and its parameter in step. The onClick handlers
        // below only add the extra actions.
        e.*row.attachment = std::make_unique<Editor::ButtonAttachment> (e.valueTreeState, row.id, button);

        switch (row.action)
        {
            case SwitchAction::none:
                // Mid Phase and Mute act only through their attachment.
                break;

            case SwitchAction::gainEnabling:
                // The Mid shelf switches only enable or disable the Mid shelf gains, and they are
                // never synced.
                button.onClick = [&e] { e._updateGainEnabled(); };
                break;

            case SwitchAction::copy:
            case SwitchAction::copyAndGain:
                button.onClick = [&e, &row]
                {
                    // Only this switch is copied to its partner, not the strip's knob values.
                    if (syncIsOn (e))
                        write (e, *row.partner, (e.*row.button).getToggleState() ? 1.0f : 0.0f);

                    // Shelf switches also refresh the gain enabling, which covers the partner's
                    // strip too when it was just copied.
                    if (row.action == SwitchAction::copyAndGain)
                        e._updateGainEnabled();
                };
                break;

            case SwitchAction::sync:
                button.onClick = [&e]
                {
                    // Turning sync on copies the whole Left strip onto Right, then the five Left
                    // switches onto their Right partners. Turning it off copies nothing.
                    if (syncIsOn (e))
                    {
                        e._syncValuesRightToBecomeLeft();

                        for (const auto& [leftButton, rightId] : switchesCopiedBySync())
                            write (e, *rightId, (e.*leftButton).getToggleState() ? 1.0f : 0.0f);
                    }

                    // Runs in both cases, since the copied shelf switches may have changed which
                    // gains are enabled.
                    e._updateGainEnabled();
                };
                break;
        }
    }
};

//==============================================================================
TzOrlenzaAudioProcessorEditor::TzOrlenzaAudioProcessorEditor (TzOrlenzaAudioProcessor& owner,
                                                              juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (owner), valueTreeState (state)
{
    // The controls are built before setSize, and the resize that setSize causes then places them
    // through resized.
    initializeControls();
    setSize (800, 500);
}

TzOrlenzaAudioProcessorEditor::~TzOrlenzaAudioProcessorEditor()
{
    // Clears the look-and-feel of every slider, label, switch and band button that
    // initializeControls gave one, so none still refers to one of the editor's look-and-feel
    // objects when its members are destroyed.
    const auto& pairs = EditorTables::pairs();

    // Each strip group: its sliders, then its labels. The global group goes pair by pair.
    for (auto strip : { EditorTables::Strip::mid, EditorTables::Strip::left, EditorTables::Strip::right })
    {
        for (const auto& pair : pairs)
            if (pair.strip == strip)
                (this->*pair.slider).setLookAndFeel (nullptr);

        for (const auto& pair : pairs)
            if (pair.strip == strip)
                (this->*pair.label).setLookAndFeel (nullptr);
    }

    for (const auto& pair : pairs)
    {
        if (pair.strip == EditorTables::Strip::global)
        {
            (this->*pair.slider).setLookAndFeel (nullptr);
            (this->*pair.label).setLookAndFeel (nullptr);
        }
    }

    // All fifteen switches share syncButtonLookAndFeel.
    for (const auto& row : EditorTables::switches())
        (this->*row.button).setLookAndFeel (nullptr);

    // The twelve band buttons share textButtonLookAndFeel.
    for (const auto& strip : EditorTables::strips())
        for (auto button : strip.bandButtons)
            (this->*button).setLookAndFeel (nullptr);
}

void TzOrlenzaAudioProcessorEditor::initializeControls()
{
    // Four typefaces are built from the same embedded data, one per label style. As function
    // statics they are shared by every editor instance.
    static const auto regularBigTypeface = makeDmSansTypeface();
    static const auto smallTypeface = makeDmSansTypeface();
    static const auto smallerTypeface = makeDmSansTypeface();
    static const auto horizontalSliderLabelTF = makeDmSansTypeface();

    const auto fontOf = [] (const juce::Typeface::Ptr& typeface, float height)
    {
        juce::Font font { juce::FontOptions { typeface } };
        font.setHeight (height);
        return font;
    };

    // Label heights by style: 17 large, 12 small, 11 smaller and 16 horizontal.
    const auto regularBigFont = fontOf (regularBigTypeface, 17.0f);
    const auto smallFont = fontOf (smallTypeface, 12.0f);
    const auto smallerFont = fontOf (smallerTypeface, 11.0f);
    const auto horizontalSliderLabelFont = fontOf (horizontalSliderLabelTF, 16.0f);

    // Returns references to the four local fonts, which stay valid only while this function runs.
    // That covers every configure call below.
    const auto labelFont = [&] (EditorTables::LabelStyle style) -> const juce::Font&
    {
        switch (style)
        {
            case EditorTables::LabelStyle::large:      return regularBigFont;
            case EditorTables::LabelStyle::small:      return smallFont;
            case EditorTables::LabelStyle::smaller:    return smallerFont;
            case EditorTables::LabelStyle::horizontal: return horizontalSliderLabelFont;
        }
        return smallFont;
    };

    // Strip groups: knob, label, knob, label ..., then the strip's band buttons.
    for (const auto& strip : EditorTables::strips())
    {
        for (const auto& pair : EditorTables::pairs())
            if (pair.strip == strip.strip)
                EditorTables::configure (*this, pair, labelFont (pair.role.labelStyle));

        EditorTables::configureBandButtons (*this, strip);
    }

    // The switches come after all three strip groups and before the global sliders, so that is
    // their place in the child order.
    for (const auto& row : EditorTables::switches())
        EditorTables::configure (*this, row);

    for (const auto& pair : EditorTables::pairs())
        if (pair.strip == EditorTables::Strip::global)
            EditorTables::configure (*this, pair, labelFont (pair.role.labelStyle));

    // Configuration leaves every control visible and enabled. These two calls then hide the
    // unselected band knobs and Shelf switches and disable gains whose shelf is off, based on the
    // current parameter values.
    _updateFilterDisplays();
    _updateGainEnabled();
}

void TzOrlenzaAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Always at the window's own 800 x 500, where resized() puts the controls: a host that forces
    // another size then shows the same window with a margin, not a picture stretched under them.
    const auto background = juce::ImageCache::getFromMemory (BinaryData::Background_png, BinaryData::Background_pngSize);
    // ImageCache keeps the decoded image, so later repaints normally reuse it instead of decoding
    // again.
    g.drawImage (background, juce::Rectangle<float> (0.0f, 0.0f, 800.0f, 500.0f));
}

void TzOrlenzaAudioProcessorEditor::resized()
{
    // All bounds are fixed window coordinates from the tables, and the editor's actual size is not
    // read.
    for (const auto& pair : EditorTables::pairs())
    {
        (this->*pair.slider).setBounds (pair.role.slider.in (pair.strip));
        (this->*pair.label).setBounds (pair.role.label.in (pair.strip));
    }

    for (const auto& row : EditorTables::switches())
        (this->*row.button).setBounds (row.bounds);

    // The band buttons sit in one row at y = 244, each 35 x 16, at each strip's four x positions.
    for (const auto& strip : EditorTables::strips())
        for (size_t k = 0; k < 4; ++k)
            (this->*strip.bandButtons[k]).setBounds (strip.bandButtonX[k], EditorTables::bandButtonY,
                                                     EditorTables::bandButtonWidth, EditorTables::bandButtonHeight);
}

void TzOrlenzaAudioProcessorEditor::_updateFilterDisplays()
{
    const auto& strips = EditorTables::strips();
    std::array<int, 3> selected {};

    // All three selections are read before any control changes.
    for (size_t i = 0; i < strips.size(); ++i)
        selected[i] = (int) EditorTables::valueOf (*this, strips[i].filterId);

    for (size_t i = 0; i < strips.size(); ++i)
    {
        const auto& strip = strips[i];

        // First resets the strip: no band button toggled, both Shelf switches hidden and all band
        // knobs hidden. Then the selected band is shown.
        for (auto button : strip.bandButtons)
            (this->*button).setToggleState (false, juce::dontSendNotification);

        (this->*strip.shelf1).setVisible (false);
        (this->*strip.shelf4).setVisible (false);

        for (const auto& pair : EditorTables::pairs())
        {
            if (pair.strip == strip.strip && pair.band != 0)
            {
                (this->*pair.slider).setVisible (false);
                (this->*pair.label).setVisible (false);
            }
        }

        const auto n = selected[i];
        // The selector holds 0 to 3 for bands 1 to 4, so 2 gives band 3. A value of 0, or anything
        // outside 1 to 3, gives band 1.
        const auto band = (n >= 1 && n <= 3) ? n + 1 : 1;

        (this->*strip.bandButtons[(size_t) band - 1]).setToggleState (true, juce::dontSendNotification);

        // Shelf 1 shows only with band 1 and Shelf 4 only with band 4. Since both occupy the same
        // rectangle, they are never shown together.
        if (band == 1)
            (this->*strip.shelf1).setVisible (true);

        if (band == 4)
            (this->*strip.shelf4).setVisible (true);

        // Only knobs whose band matches are shown. Non-band knobs (band 0) are never touched here.
        for (const auto& pair : EditorTables::pairs())
        {
            if (pair.strip == strip.strip && pair.band == band)
            {
                (this->*pair.slider).setVisible (true);
                (this->*pair.label).setVisible (true);
            }
        }
    }
}

void TzOrlenzaAudioProcessorEditor::_updateGainEnabled()
{
    for (const auto& strip : EditorTables::strips())
    {
        // A shelf counts as on at 0.5 and above.
        const auto shelf1On = EditorTables::valueOf (*this, strip.shelf1Id) >= 0.5f;
        const auto shelf4On = EditorTables::valueOf (*this, strip.shelf4Id) >= 0.5f;

        for (const auto& pair : EditorTables::pairs())
        {
            // Filters by the address of Roles::gain, so only the band gain knobs pass.
            if (pair.strip != strip.strip || &pair.role != &EditorTables::Roles::gain)
                continue;

            // Only the band 1 and band 4 gains follow their Shelf switch. The band 2 and 3 gains
            // and their labels are never changed here.
            if (pair.band == 1 || pair.band == 4)
            {
                // The label is enabled or disabled together with its knob.
                const auto enabled = pair.band == 1 ? shelf1On : shelf4On;
                (this->*pair.slider).setEnabled (enabled);
                (this->*pair.label).setEnabled (enabled);
            }
        }
    }
}

void TzOrlenzaAudioProcessorEditor::_syncValuesRightToBecomeLeft()
{
    // copyStrip with true writes each Right parameter from its Left counterpart, so afterwards
    // Right matches Left, with Pan mirrored.
    EditorTables::copyStrip (*this, true);
}

void TzOrlenzaAudioProcessorEditor::_syncValuesLeftToBecomeRight()
{
    // copyStrip with false writes each Left parameter from its Right counterpart, with Pan
    // mirrored.
    EditorTables::copyStrip (*this, false);
}

juce::String TzOrlenzaAudioProcessorEditor::formatFrequencyToString (float frequency)
{
    // Below 19.5 Hz, the switched-off bottom of the range, the read-out is OFF.
    if (frequency < 19.5f)
        return "OFF";

    // From 1000 Hz up the read-out uses kHz with two decimals, so 2000 gives "2.00 kHz".
    if (frequency >= 1000.0f)
        return juce::String ((double) (frequency / 1000.0f), 2) + " kHz";

    // Below 1000 Hz the read-out stays in Hz.
    return juce::String ((double) frequency, 0) + " Hz";
}
