/*
 * Exercises saving and restoring the processor's parameter state through its binary block: the
 * exact layout a save produces, round trips into other instances, how restored values are clamped,
 * snapped, defaulted or kept, which root tags are accepted, and that damaged blocks leave state
 * alone. The helpers turn a processor into a block and back, and build hand-made blocks so tests
 * can feed XML and length fields a save would never produce. Each test gets a fixture processor
 * already prepared at 48 kHz with 64-sample blocks.
 */
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "TestHelpers.h"

using namespace orlenza::test;

namespace
{
juce::MemoryBlock save (TzOrlenzaAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (TzOrlenzaAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

/** A block in the framework's wrapping: magic, 32-bit length, text, zero byte. */
juce::MemoryBlock wrap (const juce::String& xmlText, std::optional<juce::int32> lengthField = {})
{
    juce::MemoryOutputStream out;
    // writeInt stores little-endian, so these bytes read "VC2!", as the layout test checks.
    out.writeInt (0x21324356);
    const auto utf8 = xmlText.toRawUTF8();
    // strlen counts UTF-8 bytes rather than characters, matching what the header must describe.
    const auto length = (juce::int32) std::strlen (utf8);
    // Only the header takes the override; the full text is still written, so tests can make the
    // field disagree with the payload.
    out.writeInt (lengthField.value_or (length));
    out.write (utf8, (size_t) length);
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String paramsXml (const juce::String& root, const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + ">" + children + "</" + root + ">";
}

struct StateTest : ::testing::Test
{
    StateTest() { processor.prepareToPlay (48000.0, 64); }

    void expectAllDefaults()
    {
        for (const auto& p : orlenza::parameterCatalogue)
            EXPECT_EQ (plain (processor, p.id), p.defaultValue) << p.id;
    }

    TzOrlenzaAudioProcessor processor;
};
} // namespace

TEST_F (StateTest, BlockLayoutIsTheWrappedSingleLineXml)
{
    const auto block = save (processor);
    const auto* bytes = static_cast<const char*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // 9 bytes of framing: 4 of magic, 4 of length and the trailing zero.
    EXPECT_EQ ((size_t) length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (bytes + 8), (size_t) length);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS>"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    EXPECT_EQ (xml->getNumChildElements(), 76);

    std::set<juce::String> ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        ids.insert (child->getStringAttribute ("id"));
        // The attribute parses as double while the parameter holds a float, so it is narrowed
        // before the exact comparison.
        EXPECT_EQ ((float) child->getDoubleAttribute ("value"), plain (processor, child->getStringAttribute ("id")));
    }
    EXPECT_EQ (ids.size(), 76u);
    EXPECT_TRUE (text.contains ("<PARAM id=\"mix\" value=\"100.0\"/>"));
    EXPECT_TRUE (text.contains ("<PARAM id=\"midFilterFreq1\" value=\"19.0\"/>"));

    // Saving replaces whatever the block held.
    juce::MemoryBlock reused (4096, true);
    // The reused block starts as 4096 zero bytes; equality with the fresh save shows it is
    // resized, not merely overwritten at the front.
    processor.getStateInformation (reused);
    EXPECT_EQ (reused, block);
}

TEST_F (StateTest, RoundTripIntoAFreshInstance)
{
    {
        // This instance is never prepared, so restoring must work before prepareToPlay.
        TzOrlenzaAudioProcessor fresh;
        restore (fresh, save (processor));
        for (const auto& p : orlenza::parameterCatalogue)
            EXPECT_EQ (plain (fresh, p.id), p.defaultValue) << p.id;
    }

    setPlain (processor, midVolID, -6.5f);
    setPlain (processor, leftPanID, -40.0f);
    setPlain (processor, rightFilterFreq3ID, 2500.0f);
    setPlain (processor, midDistColorID, 4.0f);
    setPlain (processor, syncID, 0.0f);
    setPlain (processor, mixID, 33.33f);
    const auto block = save (processor);

    TzOrlenzaAudioProcessor restored;
    restored.prepareToPlay (48000.0, 64);
    restore (restored, block);
    for (const auto& p : orlenza::parameterCatalogue)
    {
        EXPECT_EQ (plain (restored, p.id), plain (processor, p.id)) << p.id;
        // The restore reaches the engine's record before it returns.
        EXPECT_EQ ((restored.engine.settings.*Orlenza<float>::Settings::fieldsInCatalogueOrder()[(size_t) (&p - orlenza::parameterCatalogue.data())]).load(),
                   plain (processor, p.id)) << p.id;
    }
    // Re-saving must reproduce the original bytes exactly, so nothing drifts through a round trip.
    EXPECT_EQ (save (restored), block);
}

TEST_F (StateTest, RestoreRules)
{
    setPlain (processor, mixID, 40.0f);

    // Expected results: midVol 30 clamps to 24, midDistColor 2.4 snaps to 2, Q2 0.456 snaps to
    // 0.46, and rightPan without a value returns to its default of 100.
    restore (processor, wrap (paramsXml ("PARAMETERS",
        "<PARAM id=\"midVol\" value=\"30\"/>"              // clamped
        "<PARAM id=\"midDistColor\" value=\"2.4\"/>"       // snapped
        "<PARAM id=\"leftFilterQ2\" value=\"0.456\"/>"     // snapped to 0.01
        "<PARAM id=\"rightPan\"/>"                         // no value: the default
        "<PARAM id=\"bogusKnob\" value=\"5\"/>")));        // unknown: kept

    EXPECT_EQ (plain (processor, midVolID), 24.0f);
    EXPECT_EQ (plain (processor, midDistColorID), 2.0f);
    EXPECT_NEAR (plain (processor, leftFilterQ2ID), 0.46f, 1e-6f);
    EXPECT_EQ (plain (processor, rightPanID), 100.0f);
    EXPECT_EQ (plain (processor, mixID), 40.0f) << "a missing child keeps the value";
    EXPECT_EQ (processor.engine.settings.midVol.load(), 24.0f);

    // Reading the saved block back shows the unknown child survived the save.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (save (processor).getData(), (int) save (processor).getSize());
    ASSERT_NE (xml, nullptr);
    // The unknown child comes on top of the 76 catalogue parameters, so 77 in all.
    EXPECT_EQ (xml->getNumChildElements(), 77) << "76 parameters plus the unknown child";
    auto* unknown = xml->getChildByAttribute ("id", "bogusKnob");
    ASSERT_NE (unknown, nullptr);
    EXPECT_EQ (unknown->getStringAttribute ("value"), "5");
    auto* mix = xml->getChildByAttribute ("id", "mix");
    ASSERT_NE (mix, nullptr);
    EXPECT_EQ (mix->getDoubleAttribute ("value"), 40.0);
}

TEST_F (StateTest, RootTagIsComparedWithoutCase)
{
    restore (processor, wrap (paramsXml ("parameters", "<PARAM id=\"midVol\" value=\"-3\"/>")));
    EXPECT_EQ (plain (processor, midVolID), -3.0f);
    restore (processor, wrap (paramsXml ("Parameters", "<PARAM id=\"midVol\" value=\"-4\"/>")));
    EXPECT_EQ (plain (processor, midVolID), -4.0f);

    // Neither tag matches without regard to case, so both blocks are ignored and midVol keeps -4.
    restore (processor, wrap (paramsXml ("STATE", "<PARAM id=\"midVol\" value=\"-5\"/>")));
    restore (processor, wrap (paramsXml ("PARAMETERSX", "<PARAM id=\"midVol\" value=\"-5\"/>")));
    EXPECT_EQ (plain (processor, midVolID), -4.0f);
}

TEST_F (StateTest, LengthFieldLargerThanTheBlockReadsWhatIsThere)
{
    // A length field of 100000 runs far past the block's end, yet the text present is still
    // parsed.
    auto block = wrap (paramsXml ("PARAMETERS", "<PARAM id=\"width\" value=\"55\"/>"), 100000);
    restore (processor, block);
    EXPECT_EQ (plain (processor, widthID), 55.0f);
}

TEST_F (StateTest, DamagedBlocksChangeNothing)
{
    const auto before = save (processor);
    const auto valid = wrap (paramsXml ("PARAMETERS", "<PARAM id=\"midVol\" value=\"-9\"/>"));

    std::vector<juce::MemoryBlock> damaged;
    // Prefixes of 0 to 8 bytes end at or before the start of the XML text.
    for (size_t size = 0; size <= 8; ++size)
        damaged.emplace_back (valid.getData(), size);
    // Length fields of zero and of a negative number, with a valid payload after them.
    damaged.push_back (wrap (paramsXml ("PARAMETERS", "<PARAM id=\"midVol\" value=\"-9\"/>"), 0));
    damaged.push_back (wrap (paramsXml ("PARAMETERS", "<PARAM id=\"midVol\" value=\"-9\"/>"), -5));
    damaged.push_back (wrap ("this is not xml <<<"));
    damaged.push_back (wrap (""));
    auto wrongMagic = valid;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    damaged.push_back (wrongMagic);
    // A fixed seed keeps the 50 garbage blocks the same on every run.
    juce::Random random (1234);
    for (int i = 0; i < 50; ++i)
    {
        juce::MemoryBlock garbage ((size_t) random.nextInt (300));
        random.fillBitsRandomly (garbage.getData(), garbage.getSize());
        damaged.push_back (garbage);
    }

    for (const auto& block : damaged)
        restore (processor, block);
    // A null pointer with zero size must also be ignored.
    processor.setStateInformation (nullptr, 0);

    // The fixture processor was never changed, so matching the earlier save also means every
    // parameter is still at its default.
    EXPECT_EQ (save (processor), before);
    expectAllDefaults();

    restore (processor, valid);
    EXPECT_EQ (plain (processor, midVolID), -9.0f) << "a valid block still restores after garbage";
}
