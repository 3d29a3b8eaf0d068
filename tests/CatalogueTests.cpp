/*
 * Checks the processor's parameters against expectations written out by hand rather than taken
 * from the code's table: the order, identifiers and names hosts see, the flags each parameter
 * reports, ranges, skews and defaults, how normalised values map and snap to plain values, and the
 * text shown for values. Each test gets a fresh processor from the CatalogueTest fixture and looks
 * parameters up by identifier through the shared test helpers. expectedCatalogue supplies order
 * and names, and expectedRangeFor supplies the range each identifier implies.
 */
#include <gtest/gtest.h>

#include "Parameters.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

using namespace orlenza::test;

namespace
{
// The catalogue as hosts must list it, written out rather than derived from the code's table.
const std::vector<std::pair<const char*, const char*>> expectedCatalogue {
    { "width", "Width" },
    { "midPhase", "Mid Phase" }, { "midMute", "Mid Mute" }, { "midVol", "Mid Vol" }, { "midPan", "Mid Pan" },
    { "midFilter", "Mid Filter" },
    { "midFilterFreq1", "Mid Filter Freq 1" }, { "midFilterQ1", "Mid Filter Q 1" }, { "midFilterGain1", "Mid Filter Gain 1" },
    { "midFilterShelf1", "Mid Filter Shelf 1" },
    { "midFilterFreq2", "Mid Filter Freq 2" }, { "midFilterQ2", "Mid Filter Q 2" }, { "midFilterGain2", "Mid Filter Gain 2" },
    { "midFilterFreq3", "Mid Filter Freq 3" }, { "midFilterQ3", "Mid Filter Q 3" }, { "midFilterGain3", "Mid Filter Gain 3" },
    { "midFilterFreq4", "Mid Filter Freq 4" }, { "midFilterQ4", "Mid Filter Q 4" }, { "midFilterGain4", "Mid Filter Gain 4" },
    { "midFilterShelf4", "Mid Filter Shelf 4" },
    { "midDistColor", "Mid Distort Color" }, { "midDistGain", "Mid Distort Gain" },
    { "midCompressType", "Mid Compress Type" }, { "midCompressGain", "Mid Compress Gain" },
    { "leftFlip", "Left Flip" },
    { "leftPhase", "Left Phase" }, { "leftMute", "Left Mute" }, { "leftVol", "Left Vol" }, { "leftPan", "Left Pan" },
    { "leftFilter", "Left Filter" },
    { "leftFilterFreq1", "Left Filter Freq 1" }, { "leftFilterQ1", "Left Filter Q 1" }, { "leftFilterGain1", "Left Filter Gain 1" },
    { "leftFilterShelf1", "Left Filter Shelf 1" },
    { "leftFilterFreq2", "Left Filter Freq 2" }, { "leftFilterQ2", "Left Filter Q 2" }, { "leftFilterGain2", "Left Filter Gain 2" },
    { "leftFilterFreq3", "Left Filter Freq 3" }, { "leftFilterQ3", "Left Filter Q 3" }, { "leftFilterGain3", "Left Filter Gain 3" },
    { "leftFilterFreq4", "Left Filter Freq 4" }, { "leftFilterQ4", "Left Filter Q 4" }, { "leftFilterGain4", "Left Filter Gain 4" },
    { "leftFilterShelf4", "Left Filter Shelf 4" },
    { "leftDistColor", "Left Distort Color" }, { "leftDistGain", "Left Distort Gain" },
    { "leftCompressType", "Left Compress Type" }, { "leftCompressGain", "Left Compress Gain" },
    { "rightFlip", "Right Flip" },
    { "rightPhase", "Right Phase" }, { "rightMute", "Right Mute" }, { "rightVol", "Right Vol" }, { "rightPan", "Right Pan" },
    { "rightFilter", "Right Filter" },
    { "rightFilterFreq1", "Right Filter Freq 1" }, { "rightFilterQ1", "Right Filter Q 1" }, { "rightFilterGain1", "Right Filter Gain 1" },
    { "rightFilterShelf1", "Right Filter Shelf 1" },
    { "rightFilterFreq2", "Right Filter Freq 2" }, { "rightFilterQ2", "Right Filter Q 2" }, { "rightFilterGain2", "Right Filter Gain 2" },
    { "rightFilterFreq3", "Right Filter Freq 3" }, { "rightFilterQ3", "Right Filter Q 3" }, { "rightFilterGain3", "Right Filter Gain 3" },
    { "rightFilterFreq4", "Right Filter Freq 4" }, { "rightFilterQ4", "Right Filter Q 4" }, { "rightFilterGain4", "Right Filter Gain 4" },
    { "rightFilterShelf4", "Right Filter Shelf 4" },
    { "rightDistColor", "Right Distort Color" }, { "rightDistGain", "Right Distort Gain" },
    { "rightCompressType", "Right Compress Type" }, { "rightCompressGain", "Right Compress Gain" },
    { "sync", "Sync" }, { "input", "Input" }, { "mix", "Mix" }, { "output", "Output" },
};

// The plain-value range one parameter's NormalisableRange should report: its ends, interval and
// skew, plus its default plain value.
struct ExpectedRange
{
    float min, max, step, skew, defaultValue;
};

// Range of a parameter from the ending of its identifier; defaults that differ by strip are special-cased.
ExpectedRange expectedRangeFor (const juce::String& id)
{
    // Exact identifiers come first because their defaults differ by strip: left pan defaults to
    // -100, right pan to 100 and mid pan to 0.
    if (id == "leftPan")  return { -100, 100, 0.01f, 1, -100 };
    if (id == "rightPan") return { -100, 100, 0.01f, 1, 100 };
    if (id == "midPan")   return { -100, 100, 0.01f, 1, 0 };
    if (id == "width")    return { 0, 100, 0.01f, 1, 0 };
    if (id == "mix")      return { 0, 100, 0.01f, 1, 100 };
    if (id == "sync")     return { 0, 1, 1, 1, 1 };
    if (id == "input" || id == "output") return { -24, 24, 0.01f, 1, 0 };
    // Checked before the Shelf1 rule because band 4's shelf defaults on (1) while band 1's
    // defaults off.
    if (id.endsWith ("FilterShelf4")) return { 0, 1, 1, 1, 1 };
    if (id.endsWith ("Flip") || id.endsWith ("Phase") || id.endsWith ("Mute") || id.endsWith ("FilterShelf1"))
        return { 0, 1, 1, 1, 0 };
    // Only the filter selectors such as midFilter end in Filter; band identifiers end in a digit
    // and fall through to the contains checks below.
    if (id.endsWith ("Filter")) return { 0, 3, 1, 1, 0 };
    if (id.endsWith ("DistColor") || id.endsWith ("CompressType")) return { 0, 4, 1, 1, 0 };
    // Frequencies run from 19 to 20000 Hz in whole hertz with skew 0.4 and default to the bottom
    // of the range.
    if (id.contains ("FilterFreq")) return { 19, 20000, 1, 0.4f, 19 };
    if (id.contains ("FilterQ")) return { 0.1f, 18, 0.01f, 1, 0.7f };
    if (id.contains ("FilterGain") || id.endsWith ("Vol")) return { -24, 24, 0.01f, 1, 0 };
    if (id.endsWith ("DistGain") || id.endsWith ("CompressGain")) return { 0, 24, 0.01f, 1, 0 };
    // An identifier matching no rule fails the test here instead of being compared against a
    // default-constructed range.
    ADD_FAILURE() << "no expected range for " << id;
    return {};
}

// Fixture giving each test its own freshly constructed processor.
struct CatalogueTest : ::testing::Test
{
    TzOrlenzaAudioProcessor processor;
};
} // namespace

TEST_F (CatalogueTest, GlobalsAndHostListFollowTheCatalogueOrder)
{
    // The hand list holds 76 entries: width, 23 for mid, 24 each for left and right (which add
    // Flip), and the four trailing globals.
    ASSERT_EQ (orlenza::parameterCatalogue.size(), expectedCatalogue.size());
    const auto& hostParameters = processor.getParameters();
    ASSERT_EQ (hostParameters.size(), 76);

    for (size_t i = 0; i < expectedCatalogue.size(); ++i)
    {
        const auto& [id, name] = expectedCatalogue[i];
        EXPECT_EQ (orlenza::parameterCatalogue[i].id, id) << "at " << i;
        EXPECT_EQ (orlenza::parameterCatalogue[i].name, name) << "at " << i;

        // Every parameter, switches and selectors included, must be an AudioParameterFloat.
        auto* hosted = dynamic_cast<juce::AudioParameterFloat*> (hostParameters[(int) i]);
        ASSERT_NE (hosted, nullptr) << id << " must be a float parameter";
        EXPECT_EQ (hosted->getParameterID(), id);
        EXPECT_EQ (hosted->getName (100), name);
        EXPECT_EQ (hosted->getVersionHint(), 1);
        EXPECT_EQ (hosted->getLabel(), "");
        EXPECT_TRUE (hosted->isAutomatable());
        EXPECT_FALSE (hosted->isMetaParameter());
        EXPECT_EQ (hosted->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // Switches and selectors are steps (hosts show them so); everything else is continuous.
        const auto& range = hosted->getNormalisableRange();
        const auto stepped = orlenza::isStepped (orlenza::parameterCatalogue[i].kind);
        EXPECT_EQ (hosted->isDiscrete(), stepped) << id;
        EXPECT_EQ (hosted->isBoolean(), orlenza::parameterCatalogue[i].kind == orlenza::RangeKind::Switch) << id;
        // Stepped parameters must report one step per whole value: DistColor on 0 to 4 gives 5, a
        // filter selector on 0 to 3 gives 4, a switch gives 2; continuous ones keep JUCE's default
        // count.
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (hosted)->getNumSteps(),
                   stepped ? (int) (range.end - range.start) + 1 : juce::AudioProcessor::getDefaultNumParameterSteps()) << id;
    }

    // A few globals by name, to show the naming rule of the globals themselves.
    EXPECT_EQ (midFilterFreq1ID, "midFilterFreq1");
    // Spot checks that the identifier and name constants agree with the catalogue's spelling.
    EXPECT_EQ (midFilterFreq1Name, "Mid Filter Freq 1");
    EXPECT_EQ (leftFilterShelf4ID, "leftFilterShelf4");
    EXPECT_EQ (leftDistColorName, "Left Distort Color");
    EXPECT_EQ (syncName, "Sync");
    // The processor exposes no bypass parameter to hosts.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
}

TEST_F (CatalogueTest, IdentifiersAndNamesAreUniqueAndShapedByStrip)
{
    // Sets drop duplicates, so sizes of 76 show that all identifiers and all names are distinct.
    std::set<juce::String> ids, names;
    for (const auto& p : orlenza::parameterCatalogue)
    {
        ids.insert (p.id);
        names.insert (p.name);
        // The mid strip has no Flip, and only bands 1 and 4 carry shelf switches.
        EXPECT_FALSE (p.id.startsWith ("mid") && p.id.endsWith ("Flip")) << p.id;
        EXPECT_FALSE (p.id.endsWith ("Shelf2") || p.id.endsWith ("Shelf3")) << p.id;
    }
    EXPECT_EQ (ids.size(), 76u);
    EXPECT_EQ (names.size(), 76u);

    EXPECT_NE (parameter (processor, "midVol"), nullptr);
    // Lookup is case-sensitive: only the exact camel-case identifier is found.
    EXPECT_EQ (parameter (processor, "midvol"), nullptr);
    EXPECT_EQ (parameter (processor, "MidVol"), nullptr);
}

TEST_F (CatalogueTest, RangesStepsSkewsAndDefaults)
{
    for (const auto& p : orlenza::parameterCatalogue)
    {
        SCOPED_TRACE (p.id.toStdString());
        auto* hosted = dynamic_cast<juce::AudioParameterFloat*> (parameter (processor, p.id));
        ASSERT_NE (hosted, nullptr);
        const auto expected = expectedRangeFor (p.id);
        const auto& range = hosted->getNormalisableRange();
        // Compared exactly rather than within a tolerance, so a range built from a slightly
        // different constant fails.
        EXPECT_EQ (range.start, expected.min);
        EXPECT_EQ (range.end, expected.max);
        EXPECT_EQ (range.interval, expected.step);
        EXPECT_EQ (range.skew, expected.skew);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_EQ (hosted->get(), expected.defaultValue);
        // The default is checked twice: as the stored plain value and as the normalised default
        // converted back to plain.
        EXPECT_FLOAT_EQ (hosted->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (hosted)->getDefaultValue()), expected.defaultValue);
    }
}

TEST_F (CatalogueTest, NormalisedValuesSnapToTheGrid)
{
    struct Case { const char* id; float normalised; float expectedPlain; float tolerance; };
    // With skew 0.4 a normalised n maps to 19 + 19981 * n^2.5: at 0.25 that is 19 + 624.4 = 643.4,
    // expected as 643, and at 0.5 it is 3551.2, expected as 3551 within 1.
    const Case cases[] {
        { "midFilterFreq1", 0.0f, 19.0f, 0.0f },
        { "midFilterFreq1", 1.0f, 20000.0f, 0.0f },
        { "midFilterFreq2", 0.25f, 643.0f, 0.0f },
        { "midFilterFreq3", 0.5f, 3551.0f, 1.0f },
        { "midFilterFreq4", 0.75f, 9752.0f, 1.0f },
        { "midPhase", 0.5f, 1.0f, 0.0f },
        { "midPhase", 0.49f, 0.0f, 0.0f },
        { "sync", 0.2f, 0.0f, 0.0f },
        { "midDistColor", 0.5f, 2.0f, 0.0f },
        { "midCompressType", 0.9f, 4.0f, 0.0f },
        { "leftFilter", 0.4f, 1.0f, 0.0f },
        { "midFilterQ1", 0.0f, 0.1f, 0.0f },
        { "midVol", 0.5f, 0.0f, 0.0f },
        { "midVol", -1.0f, -24.0f, 0.0f },
        { "midVol", 2.0f, 24.0f, 0.0f },
        { "width", 0.33333f, 33.33f, 0.001f },
    };

    // Stepped cases are expected to round to the nearest whole value, so midCompressType at 0.9
    // gives 3.6 and so 4 and leftFilter at 0.4 gives 1.2 and so 1; midVol at -1 and 2 is expected
    // to clamp to -24 and 24.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " at " + std::to_string (c.normalised));
        auto* p = parameter (processor, c.id);
        p->setValueNotifyingHost (c.normalised);
        EXPECT_NEAR (plain (processor, c.id), c.expectedPlain, c.tolerance);
    }

    // Whole hertz in the frequency grid, and the skew puts 1 kHz and 10 kHz where expected.
    auto* freq = parameter (processor, "rightFilterFreq1");
    // (981 / 19981)^0.4 is about 0.2995, so 1 kHz is expected near 0.30 of the way along the
    // range.
    EXPECT_NEAR (freq->convertTo0to1 (1000.0f), 0.30f, 0.01f);
    EXPECT_NEAR (freq->convertTo0to1 (10000.0f), 0.76f, 0.01f);
    // Steps of 0.0137 sample about 73 points across the range, each of which must convert to whole
    // hertz.
    for (float n = 0.0f; n <= 1.0f; n += 0.0137f)
    {
        const auto v = freq->convertFrom0to1 (n);
        EXPECT_EQ (v, std::round (v)) << n;
    }
}

TEST_F (CatalogueTest, ValueTextFollowsTheStep)
{
    struct Case { const char* id; float plainValue; const char* text; };
    // A 0.01 step shows two decimals and a whole-number step none, as the frequency, colour and
    // mute cases show.
    const Case cases[] {
        { "leftFilterGain2", 0.0f, "0.00" },
        { "rightFilterFreq3", 1000.0f, "1000" },
        { "midFilterFreq1", 19.0f, "19" },
        { "midDistColor", 3.0f, "3" },
        { "midFilterQ1", 0.7f, "0.70" },
        { "mix", 100.0f, "100.00" },
        { "midMute", 1.0f, "1" },
        { "leftPan", -100.0f, "-100.00" },
    };
    for (const auto& c : cases)
    {
        auto* p = parameter (processor, c.id);
        EXPECT_EQ (p->getText (p->convertTo0to1 (c.plainValue), 1024), c.text) << c.id;
    }

    auto* mix = parameter (processor, "mix");
    // With a length limit of 3, "100.00" is expected to be cut to its first three characters.
    EXPECT_EQ (mix->getText (1.0f, 3), "100");
    // Text is parsed back to a normalised value, and converting that to plain must give the typed
    // number.
    EXPECT_FLOAT_EQ (mix->convertFrom0to1 (mix->getValueForText ("42.5")), 42.5f);
}
