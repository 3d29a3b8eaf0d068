/*
 * Draws a fixed-size comparison image of an input buffer and its rendered output, and computes the
 * averaged dBFS spectra it plots. drawComparison lays out four Plot panels: min/max waveform bands
 * for two channels on the left, and mid and side spectra on the right. Each Plot maps values to
 * pixels and draws its own frame, grid and ticks before the curves go on top. waveformBand reduces
 * a channel to one min/max pair per pixel column, while drawSpectrum smooths the output of
 * averageSpectrumDb per column. Level summaries and a note when the output matches the input are
 * written along the bottom last.
 */
#include "ComparisonPicture.h"

#include <juce_dsp/juce_dsp.h>
#include <cmath>

namespace orlenza::render
{
namespace
{
namespace colours
{
// Input is always drawn in the blue and output in the orange, matching the legend.
const juce::Colour background { 0xff14171b }, panel { 0xff1c2026 }, grid { 0xff2e343d }, axis { 0xff5a6270 },
    text { 0xffd5dae1 }, dimText { 0xff8d96a3 }, input { 0xff4aa3ff }, output { 0xffff8a3d };
}

// The picture is always 1600 by 1000 pixels; level axes span -100 to 0 dB and frequency axes start
// at 20 Hz.
constexpr int pictureWidth = 1600, pictureHeight = 1000;
constexpr float minDb = -100.0f, maxDb = 0.0f, minHz = 20.0f;

juce::Font font (float height, bool bold = false)
{
    // FontOptions converts to juce::Font on return, so callers get a font of the given pixel
    // height.
    return juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain);
}

/** A plot area with its value ranges; maps values to pixels and draws the frame, grid and ticks. */
struct Plot
{
    juce::Rectangle<float> area;
    // When logX is set, the x axis is spaced logarithmically, which needs xMin and xMax both above
    // zero.
    double xMin, xMax, yMin, yMax;
    bool logX;

    float x (double value) const
    {
        // Normalises value to 0..1 across the range, by log ratio on a log axis. For example, with
        // 20 Hz to 20 kHz, 632 Hz gives t ≈ 0.5 because it is the geometric middle. Values outside
        // the range are not clamped and land outside the area.
        const auto t = logX ? std::log (value / xMin) / std::log (xMax / xMin) : (value - xMin) / (xMax - xMin);
        return area.getX() + (float) t * area.getWidth();
    }

    float y (double value) const
    {
        // Clamps to the range first, so levels below minDb sit on the bottom edge instead of
        // leaving the panel. The result is flipped because pixel rows grow downward.
        const auto t = (juce::jlimit (yMin, yMax, value) - yMin) / (yMax - yMin);
        return area.getBottom() - (float) t * area.getHeight();
    }

    void drawFrame (juce::Graphics& g, const juce::String& caption, const juce::String& xLabel, const juce::String& yLabel,
                    const std::vector<std::pair<double, juce::String>>& xTicks,
                    const std::vector<std::pair<double, juce::String>>& yTicks) const
    {
        // The panel fill goes first so that the grid, ticks and curves drawn later sit on top of
        // it.
        g.setColour (colours::panel);
        g.fillRect (area);

        g.setFont (font (13.0f));
        for (const auto& [value, label] : xTicks)
        {
            g.setColour (colours::grid);
            g.drawVerticalLine ((int) x (value), area.getY(), area.getBottom());
            g.setColour (colours::dimText);
            // Each x label is centred in a 60-pixel box just under its tick.
            g.drawText (label, juce::Rectangle<float> (x (value) - 30.0f, area.getBottom() + 4.0f, 60.0f, 16.0f),
                        juce::Justification::centredTop);
        }
        for (const auto& [value, label] : yTicks)
        {
            g.setColour (colours::grid);
            g.drawHorizontalLine ((int) y (value), area.getX(), area.getRight());
            g.setColour (colours::dimText);
            // Y labels sit in a 46-pixel box ending 6 pixels left of the frame, right-aligned to
            // hug the axis.
            g.drawText (label, juce::Rectangle<float> (area.getX() - 52.0f, y (value) - 8.0f, 46.0f, 16.0f),
                        juce::Justification::centredRight);
        }

        g.setColour (colours::axis);
        g.drawRect (area, 1.0f);

        g.setColour (colours::text);
        g.setFont (font (16.0f, true));
        // The caption sits in a 22-pixel strip just above the frame.
        g.drawText (caption, area.withHeight (22.0f).translated (0.0f, -26.0f), juce::Justification::centredLeft);

        g.setColour (colours::dimText);
        g.setFont (font (13.0f));
        g.drawText (xLabel, juce::Rectangle<float> (area.getX(), area.getBottom() + 20.0f, area.getWidth(), 16.0f),
                    juce::Justification::centred);

        // Vertical axis label, rotated to run up the left edge.
        juce::Graphics::ScopedSaveState state (g);
        const auto centre = juce::Point<float> (area.getX() - 64.0f, area.getCentreY());
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        // Rotating by minus a quarter turn about a point 64 pixels left of the panel makes the
        // label read bottom to top. The ScopedSaveState above undoes the transform when the method
        // returns, so later drawing is unrotated.
        g.drawText (yLabel, juce::Rectangle<float> (200.0f, 16.0f).withCentre (centre), juce::Justification::centred);
    }
};

/** Min/max envelope per pixel column; faithful for long signals where a polyline would alias. */
juce::Path waveformBand (const Plot& plot, const float* samples, int numSamples)
{
    // There is one column per whole pixel of plot width. With 192000 samples (4 s at 48 kHz) over
    // 650 columns, each column covers about 295 samples.
    const auto columns = (int) plot.area.getWidth();
    juce::Path band;
    std::vector<float> lows ((size_t) columns), highs ((size_t) columns);

    for (int column = 0; column < columns; ++column)
    {
        // Slice limits are computed in 64-bit so that numSamples * column cannot overflow.
        const auto begin = (int) ((juce::int64) numSamples * column / columns);
        // end is at least begin + 1, so with fewer samples than columns each column still reads
        // one sample, repeating its neighbours.
        const auto end = juce::jmax (begin + 1, (int) ((juce::int64) numSamples * (column + 1) / columns));
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples + begin, juce::jmin (end, numSamples) - begin);
        lows[(size_t) column] = plot.y (range.getStart());
        highs[(size_t) column] = plot.y (range.getEnd());
    }

    // The outline runs left to right along the maxima, then back along the minima, and closes into
    // one filled band.
    band.startNewSubPath (plot.area.getX(), highs[0]);
    for (int column = 1; column < columns; ++column)
        band.lineTo (plot.area.getX() + (float) column, highs[(size_t) column]);
    for (int column = columns; --column >= 0;)
        band.lineTo (plot.area.getX() + (float) column, lows[(size_t) column] + 0.5f);
    band.closeSubPath();
    return band;
}

/** One point per pixel column, each the mean power over a sixth of an octave around the
    column's frequency, so harmonics and noise read as a curve rather than a thicket of bins. */
void drawSpectrum (juce::Graphics& g, const Plot& plot, const std::vector<float>& spectrumDb, double binHz, juce::Colour colour)
{
    // This is half of a sixth of an octave, so the band runs from f / 2^(1/12) to f * 2^(1/12).
    const auto halfBand = std::pow (2.0, 1.0 / 12.0);
    juce::Path line;

    for (int column = 0; column <= (int) plot.area.getWidth(); ++column)
    {
        // Column frequencies are spaced logarithmically from xMin to xMax, matching Plot::x on a
        // log axis.
        const auto frequency = plot.xMin * std::pow (plot.xMax / plot.xMin, column / (double) plot.area.getWidth());
        // Band limits are kept clear of the DC bin and inside the spectrum. At 48 kHz with
        // 8192-point frames, bins are 5.86 Hz apart, so 1 kHz spans bins 161 to 181 and gets a
        // 21-bin average, while 20 Hz spans only bins 3 to 4 and takes the interpolation branch.
        const auto lowBin = juce::jlimit<size_t> (1, spectrumDb.size() - 1, (size_t) std::floor (frequency / halfBand / binHz));
        const auto highBin = juce::jlimit (lowBin, spectrumDb.size() - 1, (size_t) std::ceil (frequency * halfBand / binHz));

        // Averaging is done in power rather than in dB, so the mean is an energy mean in which
        // loud bins weigh fully.
        const auto powerOf = [&] (size_t bin) { return std::pow (10.0, spectrumDb[bin] / 10.0); };
        double power = 0.0;

        if (highBin - lowBin < 2)
        {
            // Fewer bins than the band holds (low frequencies): interpolate between neighbours.
            const auto position = juce::jlimit (1.0, (double) spectrumDb.size() - 1.0, frequency / binHz);
            // below is capped so that below + 1 is still a valid bin.
            const auto below = juce::jmin ((size_t) position, spectrumDb.size() - 2);
            const auto fraction = position - (double) below;
            power = powerOf (below) * (1.0 - fraction) + powerOf (below + 1) * fraction;
        }
        else
        {
            for (auto bin = lowBin; bin <= highBin; ++bin)
                power += powerOf (bin);
            power /= (double) (highBin - lowBin + 1);
        }
        // The tiny offset keeps log10 finite for silent bands; the very low level that results is
        // clamped by Plot::y to the bottom edge.
        const auto db = 10.0 * std::log10 (power + 1.0e-30);

        const juce::Point<float> point (plot.area.getX() + (float) column, plot.y (db));
        if (column == 0)
            line.startNewSubPath (point);
        else
            line.lineTo (point);
    }
    g.setColour (colour);
    g.strokePath (line, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved));
}

std::vector<float> mixOf (const juce::AudioBuffer<float>& buffer, float sideSign)
{
    std::vector<float> result ((size_t) buffer.getNumSamples());
    const auto* left = buffer.getReadPointer (0);
    // A mono buffer reads channel 0 as both sides, so its side mix (sideSign -1) is all zeros and
    // its mid equals the channel.
    const auto* right = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = 0.5f * (left[i] + sideSign * right[i]);
    return result;
}

juce::String decibels (double gain)
{
    // Zero gain prints silent instead of passing 0 to the decibel conversion.
    return gain > 0.0 ? juce::String (juce::Decibels::gainToDecibels (gain, -200.0), 1) + " dBFS" : juce::String ("silent");
}

juce::String levelSummary (const juce::String& what, const juce::AudioBuffer<float>& buffer)
{
    double peak = 0.0, sumSquares = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        peak = juce::jmax (peak, (double) buffer.getMagnitude (c, 0, buffer.getNumSamples()));
        const auto rms = (double) buffer.getRMSLevel (c, 0, buffer.getNumSamples());
        sumSquares += rms * rms;
    }
    // Peak is the largest over all channels. RMS is the square root of the mean of per-channel
    // mean squares: channels at RMS 0.5 and 0 give sqrt(0.125) ≈ 0.354, about -9.0 dBFS.
    return what + ": peak " + decibels (peak) + ", RMS " + decibels (std::sqrt (sumSquares / buffer.getNumChannels()));
}

std::vector<std::pair<double, juce::String>> timeTicks (double seconds)
{
    std::vector<std::pair<double, juce::String>> ticks;
    // Ticks are every half second, labelled with one decimal, up to 6 s, and whole seconds beyond
    // that.
    const auto step = seconds > 6.0 ? 1.0 : 0.5;
    // The small tolerance keeps the last tick at exactly seconds despite rounding accumulated in
    // t, so a 4 s clip gets nine ticks from 0.0 to 4.0.
    for (double t = 0.0; t <= seconds + 1.0e-9; t += step)
        ticks.emplace_back (t, juce::String (t, step < 1.0 ? 1 : 0));
    return ticks;
}
} // namespace

std::vector<float> averageSpectrumDb (const float* samples, int numSamples, int order)
{
    const auto size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    // The frame buffer holds 2 * size floats because the frequency-only transform works in place
    // on that much; only the first size/2 + 1 magnitudes are read back.
    std::vector<float> frame ((size_t) size * 2), power ((size_t) size / 2 + 1, 0.0f);
    int frames = 0;

    // Frames advance by half a frame. The extra condition forces one zero-padded frame when the
    // signal is shorter than size, so frames is never zero and the division below is defined.
    for (int start = 0; start + size <= numSamples || (frames == 0 && start == 0); start += size / 2)
    {
        // Clearing is needed because the previous transform leaves magnitudes across the whole
        // buffer, and a short signal copies fewer than size samples.
        std::fill (frame.begin(), frame.end(), 0.0f);
        std::copy (samples + start, samples + juce::jmin (numSamples, start + size), frame.begin());
        window.multiplyWithWindowingTable (frame.data(), (size_t) size);
        fft.performFrequencyOnlyForwardTransform (frame.data(), true);

        for (size_t bin = 0; bin < power.size(); ++bin)
            power[bin] += frame[bin] * frame[bin];
        ++frames;
    }

    // A full-scale sine gives a peak of size/4 through a Hann window (amplitude/2 of the
    // window's sum, size/2).
    const auto reference = (float) size / 4.0f;
    std::vector<float> db (power.size());
    for (size_t bin = 0; bin < power.size(); ++bin)
        db[bin] = juce::Decibels::gainToDecibels (std::sqrt (power[bin] / (float) frames) / reference, minDb - 20.0f);
    return db;
}

juce::Image drawComparison (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                            double sampleRate, const juce::String& title, const juce::String& description,
                            const juce::StringArray& parameterLines)
{
    juce::Image image (juce::Image::RGB, pictureWidth, pictureHeight, true);
    juce::Graphics g (image);
    g.fillAll (colours::background);

    // Heading: setting name, what it does, the parameter values it sets.
    g.setColour (colours::text);
    g.setFont (font (30.0f, true));
    g.drawText ("Orlenza: " + title, 40, 18, 900, 36, juce::Justification::centredLeft);
    g.setColour (colours::dimText);
    g.setFont (font (16.0f));
    g.drawText (description, 40, 56, 900, 22, juce::Justification::centredLeft);
    g.setFont (font (14.0f));
    g.drawFittedText (parameterLines.joinIntoString ("   "), 40, 82, 1150, 40, juce::Justification::topLeft, 2, 1.0f);

    // Legend.
    const auto legend = [&g] (int y, juce::Colour colour, const juce::String& label)
    {
        g.setColour (colour);
        g.fillRect (1240, y + 5, 28, 8);
        g.setColour (colours::text);
        g.setFont (font (15.0f));
        g.drawText (label, 1276, y, 300, 18, juce::Justification::centredLeft);
    };
    legend (28, colours::input, "input (generated material)");
    legend (52, colours::output, "output (rendered by Orlenza)");

    // The time axis comes from the input's length, while each waveform band is spread over the
    // full width by its own sample count.
    const auto seconds = input.getNumSamples() / sampleRate;
    // Frequency axes end at 20 kHz or Nyquist, whichever is lower. Ticks above that end are
    // dropped, so at a 32 kHz rate the 20k tick is lost.
    const auto nyquist = juce::jmin (20000.0, sampleRate / 2.0);
    const std::vector<std::pair<double, juce::String>> amplitudeTicks { { -1.0, "-1" }, { -0.5, "-0.5" }, { 0.0, "0" }, { 0.5, "0.5" }, { 1.0, "1" } };
    std::vector<std::pair<double, juce::String>> frequencyTicks, levelTicks;
    for (const auto& [hz, label] : { std::pair<double, const char*> { 20, "20" }, { 50, "50" }, { 100, "100" }, { 200, "200" }, { 500, "500" },
                                     { 1000, "1k" }, { 2000, "2k" }, { 5000, "5k" }, { 10000, "10k" }, { 20000, "20k" } })
        if (hz <= nyquist)
            frequencyTicks.emplace_back (hz, label);
    // This gives six level ticks, from -100 to 0 dB in 20 dB steps.
    for (auto db = minDb; db <= maxDb; db += 20.0f)
        levelTicks.emplace_back (db, juce::String ((int) db));

    // Waveform panels start at x 100 and spectra at x 900, each 650 wide; the two rows start at y
    // 170 and 560 and are 300 high.
    const float left = 100.0f, top = 170.0f, columnWidth = 650.0f, gap = 150.0f, rowHeight = 300.0f, rowGap = 90.0f;
    const auto spectrumLeft = left + columnWidth + gap;

    const char* channelNames[] { "Waveform, left channel", "Waveform, right channel" };
    for (int channel = 0; channel < 2; ++channel)
    {
        // Channel 1 of a mono input falls back to channel 0, so both waveform rows then show the
        // same signal.
        const auto source = juce::jmin (channel, input.getNumChannels() - 1);
        const Plot plot { { left, top + channel * (rowHeight + rowGap), columnWidth, rowHeight }, 0.0, seconds, -1.0, 1.0, false };
        plot.drawFrame (g, channelNames[channel], "time (s)", "amplitude", timeTicks (seconds), amplitudeTicks);
        // Output filled underneath, input filled over it, output outline on top: where either
        // one is larger it shows, and neither hides the other.
        const auto inputBand = waveformBand (plot, input.getReadPointer (source), input.getNumSamples());
        const auto outputBand = waveformBand (plot, output.getReadPointer (source), output.getNumSamples());
        g.setColour (colours::output.withAlpha (0.55f));
        g.fillPath (outputBand);
        g.setColour (colours::input.withAlpha (0.8f));
        g.fillPath (inputBand);
        g.setColour (colours::output);
        g.strokePath (outputBand, juce::PathStrokeType (1.0f));
    }

    constexpr int order = 13;
    // The spectra use 8192-point frames; at 48 kHz the bins are about 5.86 Hz apart.
    const auto binHz = sampleRate / (1 << order);
    const std::pair<const char*, float> mixes[] { { "Spectrum of mid (L+R)/2, 1/6-octave average", 1.0f }, { "Spectrum of side (L-R)/2, 1/6-octave average", -1.0f } };
    for (int row = 0; row < 2; ++row)
    {
        const Plot plot { { spectrumLeft, top + row * (rowHeight + rowGap), columnWidth, rowHeight }, minHz, nyquist, minDb, maxDb, true };
        plot.drawFrame (g, mixes[row].first, "frequency (Hz)", "level (dBFS)", frequencyTicks, levelTicks);

        const auto in = mixOf (input, mixes[row].second), out = mixOf (output, mixes[row].second);
        // Clipping to the panel keeps the 1.8-pixel curved strokes off the frame and labels;
        // restoreState drops the clip before the next panel.
        g.saveState();
        g.reduceClipRegion (plot.area.toNearestInt());
        drawSpectrum (g, plot, averageSpectrumDb (in.data(), (int) in.size(), order), binHz, colours::input);
        drawSpectrum (g, plot, averageSpectrumDb (out.data(), (int) out.size(), order), binHz, colours::output);
        g.restoreState();
    }

    // Level figures along the bottom, so the picture states the change in numbers too.
    bool identical = input.getNumSamples() == output.getNumSamples();
    // The output counts as identical only when lengths match and every input channel equals the
    // output's sample for sample; the loop stops at the first mismatch.
    for (int c = 0; identical && c < input.getNumChannels(); ++c)
        identical = std::equal (input.getReadPointer (c), input.getReadPointer (c) + input.getNumSamples(), output.getReadPointer (c));

    g.setFont (font (15.0f));
    g.setColour (colours::input);
    g.drawText (levelSummary ("input", input), (int) left, pictureHeight - 46, 520, 20, juce::Justification::centredLeft);
    g.setColour (colours::output);
    g.drawText (levelSummary ("output", output), (int) left + 540, pictureHeight - 46, 520, 20, juce::Justification::centredLeft);
    g.setColour (colours::dimText);
    // The line shows sample rate and input duration, plus the identical note. The three bottom
    // texts start at x 100, 640 and 1180.
    g.drawText (juce::String (sampleRate / 1000.0, 1) + " kHz, " + juce::String (seconds, 2) + " s"
                    + (identical ? "   (output identical to input)" : ""),
                (int) left + 1080, pictureHeight - 46, 400, 20, juce::Justification::centredLeft);
    return image;
}
} // namespace orlenza::render
