// The factory presets: how their texts are read, and that each one is a usable starting point,
// gain-staged on the demo material.

#include <gtest/gtest.h>

#include "DemoMaterial.h"
#include "Loudness.h"
#include "PluginProcessor.h"
#include "Renderer.h"
#include "presets/FactoryPresets.h"

#include <set>

namespace
{
using orlenza::FactoryPreset;

// One row of the table-driven parser test: a label for the trace, the preset id and text to read,
// and a fragment the error message must contain.
struct TextCase
{
    const char* what;
    const char* id;
    const char* text;
    const char* expectedError; // nullptr: reads cleanly
};

TEST (FactoryPresetText, ReadsValuesAndRejectsWhatAParameterCannotHold)
{
    // Only the "plain" row reads cleanly, and the checks below are written for its text:
    // whole-line and trailing "#" notes are dropped, blank lines skipped, and the two values kept
    // in the order given. Each other row breaks one rule, e.g. midVol allows -24 to 24 in steps of
    // 0.01, so 25 fails, and midFilterFreq1 = 80.5 falls between its steps.
    const TextCase cases[] {
        { "plain", "a-b", "# note\nlabel = A B\nabout = x\nwidth = 60   # trailing note\n\nmidFilterFreq1 = 80\n", nullptr },
        { "no label", "a", "width = 60\n", "no label" },
        { "empty label", "a", "label =\n", "the label must be" },
        { "quote in label", "a", "label = A \"B\"\n", "the label must be" },
        { "unknown parameter", "a", "label = A\nwidht = 60\n", "no parameter \"widht\"" },
        { "not a number", "a", "label = A\nwidth = wide\n", "\"wide\" is not a number" },
        { "not finite", "a", "label = A\nwidth = 1e999\n", "is not a number" },
        { "above the range", "a", "label = A\nmidVol = 25\n", "midVol = 25 is not a value of the parameter (-24 to 24, step 0.01)" },
        { "between steps", "a", "label = A\nmidFilterFreq1 = 80.5\n", "is not a value of the parameter" },
        { "selector between steps", "a", "label = A\nmidDistColor = 2.5\n", "is not a value of the parameter" },
        { "given twice", "a", "label = A\nwidth = 1\nwidth = 2\n", "line 3: \"width\" given twice" },
        { "no equals sign", "a", "label = A\nwidth 60\n", "line 2: expected key = value" },
        { "id with a space", "a b", "label = A\n", "must be lower-case letters" },
        { "id in capitals", "Wide", "label = A\n", "must be lower-case letters" },
    };

    for (const auto& c : cases)
    {
        // Tags every failure inside this iteration with the row's label, so a failing row can be
        // told apart.
        SCOPED_TRACE (c.what);
        // A fresh preset for each row, so values read by an earlier row cannot reach a later
        // check.
        FactoryPreset preset;
        const auto result = orlenza::parseFactoryPreset (c.id, c.text, preset);
        if (c.expectedError == nullptr)
        {
            // ASSERT returns from the whole test, so if the clean row fails, the later rows are
            // not run.
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (preset.label, "A B");
            EXPECT_EQ (preset.about, "x");
            ASSERT_EQ (preset.values.size(), 2u);
            // Values are kept as (id, plain value) pairs; 60 and 80 are exact in float, so direct
            // equality is sound.
            EXPECT_EQ (preset.values[0], std::make_pair (juce::String ("width"), 60.0f));
            EXPECT_EQ (preset.values[1], std::make_pair (juce::String ("midFilterFreq1"), 80.0f));
        }
        else
        {
            EXPECT_TRUE (result.failed());
            EXPECT_TRUE (result.getErrorMessage().contains (c.expectedError)) << result.getErrorMessage();
        }
    }
}

TEST (FactoryPresets, EveryTextReadsAndNamesAreUnique)
{
    // At least twelve presets, and exactly one parsed preset per stored text.
    EXPECT_GE (orlenza::factoryPresets().size(), 12u);
    EXPECT_EQ (orlenza::factoryPresets().size(), orlenza::factoryPresetTexts.size());

    std::set<juce::String> ids, labels;
    for (const auto& text : orlenza::factoryPresetTexts)
    {
        FactoryPreset preset;
        // The stored texts are UTF-8 bytes and are decoded before parsing.
        const auto result = orlenza::parseFactoryPreset (text.id, juce::String::fromUTF8 (text.text), preset);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        // set::insert reports false in .second for a value already present, so each id must be
        // new; labels are lower-cased first, so two labels differing only in case count as
        // duplicates.
        EXPECT_TRUE (ids.insert (preset.id).second) << preset.id;
        EXPECT_TRUE (labels.insert (preset.label.toLowerCase()).second) << preset.label;
        EXPECT_TRUE (preset.about.isNotEmpty()) << preset.id;
    }
    // Lookup by id returns a pointer, nullptr for an id no preset has.
    EXPECT_NE (orlenza::findFactoryPreset ("vocal-presence"), nullptr);
    EXPECT_EQ (orlenza::findFactoryPreset ("no-such-preset"), nullptr);
}

TEST (FactoryPresets, ApplyingOneResetsWhatItDoesNotName)
{
    TzOrlenzaAudioProcessor processor;
    const auto* crush = orlenza::findFactoryPreset ("parallel-crush");
    const auto* air = orlenza::findFactoryPreset ("air-on-sides");
    ASSERT_NE (crush, nullptr);
    ASSERT_NE (air, nullptr);

    orlenza::applyFactoryPreset (processor, *crush);
    EXPECT_EQ (processor.parameters.getRawParameterValue ("mix")->load(), 30.0f);

    // Mix reads 30 after the first preset and must read 100 after the second, so nothing the first
    // preset set may remain in force.
    orlenza::applyFactoryPreset (processor, *air);
    EXPECT_EQ (processor.parameters.getRawParameterValue ("mix")->load(), 100.0f);
    EXPECT_EQ (processor.parameters.getRawParameterValue ("midDistColor")->load(), 0.0f);
    EXPECT_EQ (processor.parameters.getRawParameterValue ("leftFilterGain4")->load(), 4.0f);
}

// Value-parameterised fixture: each instance receives one preset id from presetIds().
class GainStaging : public ::testing::TestWithParam<juce::String> {};

// Each preset on each piece of demo material: integrated loudness within 1.5 dB of the input,
// and the output never pinned at full scale.
TEST_P (GainStaging, LoudnessFollowsTheInputAndNothingPins)
{
    constexpr double sampleRate = 48000.0;
    const auto* preset = orlenza::findFactoryPreset (GetParam());
    ASSERT_NE (preset, nullptr);

    // Generating the material takes longer than rendering it: once for all presets.
    static const std::pair<const char*, juce::AudioBuffer<float>> materials[] {
        { "drums", orlenza::render::makeDrumLoop (sampleRate) },
        { "chord", orlenza::render::makeChord (sampleRate) },
    };

    // Each material gets a fresh processor, so state from the previous render cannot colour the
    // next.
    for (const auto& [material, input] : materials)
    {
        SCOPED_TRACE (material);
        TzOrlenzaAudioProcessor processor;
        orlenza::applyFactoryPreset (processor, *preset);

        // The output is a copy, so the untouched input stays available for the loudness
        // comparison.
        auto output = input;
        {
            // The host exists only inside this block and is gone before the output is measured; it
            // renders in blocks of 512 samples.
            orlenza::render::OfflineHost host (processor, output.getNumChannels(), sampleRate, 512);
            host.process (output);
        }

        const auto loudnessIn = orlenza::render::integratedLoudness (input, sampleRate);
        const auto loudnessOut = orlenza::render::integratedLoudness (output, sampleRate);
        // For example, an input at -18 LUFS needs an output between -19.5 and -16.5 LUFS.
        EXPECT_NEAR (loudnessOut, loudnessIn, 1.5) << "LUFS in " << loudnessIn << ", out " << loudnessOut;
        EXPECT_LT (orlenza::render::samplePeak (output), 0.99f);
    }
}

// Built from the parsed preset list when the suite is instantiated, so every preset gets its own
// test case.
std::vector<juce::String> presetIds()
{
    std::vector<juce::String> ids;
    for (const auto& preset : orlenza::factoryPresets())
        ids.push_back (preset.id);
    return ids;
}

// Test names may hold only letters, digits and underscores, so "vocal-presence" becomes
// "vocal_presence".
INSTANTIATE_TEST_SUITE_P (FactoryPresets, GainStaging, ::testing::ValuesIn (presetIds()),
                          [] (const auto& testInfo) { return testInfo.param.replace ("-", "_").toStdString(); });
} // namespace
