// Saved states come back from disk, from other versions and from other hosts' preset folders,
// damaged or not. Whatever the bytes, restoring them must not crash or hang, must leave every
// parameter inside its range (and the engine's settings equal to the parameters), and must not
// stop a good state from restoring exactly afterwards.
//
// Built two ways: with ORLENZA_LIBFUZZER as a libFuzzer target, and otherwise as GoogleTest
// cases that replay real saved states, hand-made damage and seeded random mutations of them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "StateSamples.h"

namespace
{
using namespace orlenza::hardening;

/** One processor for the whole run, as a host keeps one plug-in while it loads presets. */
struct StateTarget
{
    TzOrlenzaAudioProcessor processor;
    juce::MemoryBlock goodState;
    std::vector<float> goodValues;

    StateTarget()
    {
        processor.prepareToPlay (44100.0, 512);
        const auto states = realSavedStates();
        goodState = states.back();
        processor.setStateInformation (goodState.getData(), (int) goodState.getSize());
        goodValues = currentValues (processor);
    }

    /** Restores `data`, then the good state; returns what went wrong, or an empty string. */
    std::string feed (const void* data, size_t size)
    {
        const auto treeBefore = processor.parameters.state;
        processor.setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));

        // Most damaged states are refused whole, leaving the same tree: nothing to check or undo.
        // Skipping that work is what makes thousands of runs a second possible.
        if (processor.parameters.state == treeBefore)
            return {};

        if (auto problem = parametersOutOfRange (processor); ! problem.empty())
            return "after garbage: " + problem;

        processor.setStateInformation (goodState.getData(), (int) goodState.getSize());

        const auto values = currentValues (processor);
        for (size_t i = 0; i < values.size(); ++i)
            if (! juce::exactlyEqual (values[i], goodValues[i]))
                return "good state no longer restores " + processor.getParameters()[(int) i]->getName (64).toStdString()
                       + ": " + std::to_string (values[i]) + " instead of " + std::to_string (goodValues[i]);

        return parametersOutOfRange (processor);
    }
};
} // namespace

#if ORLENZA_LIBFUZZER

// Both live until the process ends: libFuzzer leaves through exit(), and tearing the framework
// down from static destructors at that point frees its shutdown list twice.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static auto* target = new StateTarget();

    if (const auto problem = target->feed (data, size); ! problem.empty())
    {
        std::fprintf (stderr, "state fuzzer: %s\n", problem.c_str());
        std::abort();
    }

    return 0;
}

#else

#include <gtest/gtest.h>

namespace
{
/** A state block as the framework writes it, around any text. */
juce::MemoryBlock wrap (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto utf8 = xmlText.toStdString();
    const juce::uint32 magic = 0x21324356, length = (juce::uint32) utf8.size();
    block.append (&magic, 4);
    block.append (&length, 4);
    block.append (utf8.data(), utf8.size() + 1);
    return block;
}

juce::String oneParam (const juce::String& id, const juce::String& value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS><PARAM id=\"" + id + "\" value=\"" + value + "\"/></PARAMETERS>";
}

struct Damage
{
    const char* name;
    juce::MemoryBlock block;
};

std::vector<Damage> handMadeDamage()
{
    std::vector<Damage> cases;
    const auto add = [&] (const char* name, juce::MemoryBlock b) { cases.push_back ({ name, std::move (b) }); };

    for (const auto* value : { "nan", "NaN", "-nan", "inf", "-inf", "1e999", "-1e999", "1e-45", "", "abc", "0x10", "  7  " })
        for (const auto* id : { "midVol", "midFilterFreq2", "rightDistColor", "mix", "width", "leftPan" })
            add ("value", wrap (oneParam (id, value)));

    add ("empty", {});
    add ("magicOnly", juce::MemoryBlock ("VC2!", 4));
    add ("lengthBeyondEnd", [] { auto b = wrap (oneParam ("midVol", "3")); b[4] = (char) 0xff; b[5] = (char) 0xff; return b; }());
    add ("negativeLength", [] { auto b = wrap (oneParam ("midVol", "3")); b[7] = (char) 0x80; return b; }());
    add ("zeroLength", [] { auto b = wrap (oneParam ("midVol", "3")); b[4] = b[5] = b[6] = b[7] = 0; return b; }());
    add ("unterminated", [] { auto b = wrap (oneParam ("midVol", "3")); b.setSize (b.getSize() - 20); return b; }());
    add ("otherRoot", wrap ("<OTHER><PARAM id=\"midVol\" value=\"5\"/></OTHER>"));
    add ("lowerCaseRoot", wrap ("<parameters><PARAM id=\"midVol\" value=\"5\"/></parameters>"));
    add ("noId", wrap ("<PARAMETERS><PARAM value=\"5\"/></PARAMETERS>"));
    add ("unknownId", wrap ("<PARAMETERS><PARAM id=\"bogus\" value=\"5\"/></PARAMETERS>"));
    add ("duplicateIds", wrap ("<PARAMETERS><PARAM id=\"midVol\" value=\"5\"/><PARAM id=\"midVol\" value=\"nan\"/></PARAMETERS>"));
    add ("nested", wrap ("<PARAMETERS><PARAM id=\"midVol\" value=\"5\"><PARAM id=\"mix\" value=\"nan\"/></PARAM></PARAMETERS>"));
    add ("deepNesting", wrap ("<PARAMETERS>" + juce::String::repeatedString ("<a>", 2000) + juce::String::repeatedString ("</a>", 2000) + "</PARAMETERS>"));
    add ("notUtf8", [] { auto b = wrap (oneParam ("midVol", "3")); b[40] = (char) 0xc3; b[41] = (char) 0x28; return b; }());
    add ("bareXml", juce::MemoryBlock ("<PARAMETERS/>", 13));

    // A UTF-8 lead byte whose continuation bytes are the text's terminator: the decoder steps
    // over the end of the text. Found by mutating real states.
    const char swallowedEnd[] = "VC2!\x10\0\0\0<PARAMETERS>\xf6\r\0\0<?" "?>=";
    add ("leadByteSwallowsTerminator", juce::MemoryBlock (swallowedEnd, sizeof (swallowedEnd) - 1));
    const char overlongTail[] = "VC2!\x40\0\0\0<PARAMETERS><PARAM id=\"mix\" value=\"5\"/>\xf0\x9f";
    add ("truncatedSequenceAtEnd", juce::MemoryBlock (overlongTail, sizeof (overlongTail) - 1));
    return cases;
}

/** Seeded random damage: flipped bytes, cut-offs, inserted and repeated runs. */
juce::MemoryBlock mutate (const juce::MemoryBlock& original, std::mt19937& random)
{
    auto block = original;
    const auto pick = [&] (size_t n) { return n == 0 ? (size_t) 0 : std::uniform_int_distribution<size_t> (0, n - 1) (random); };
    const auto edits = 1 + pick (8);

    for (size_t e = 0; e < edits; ++e)
    {
        switch (pick (5))
        {
            case 0: if (block.getSize() > 0) block[(int) pick (block.getSize())] = (char) pick (256); break;
            case 1: block.setSize (pick (block.getSize() + 1)); break;
            case 2:
            {
                const char junk[] = "nan\"<>/=&;\0\xff";
                const auto start = pick (sizeof (junk));
                block.insert (junk + start, juce::jmin (1 + pick (3), sizeof (junk) - start), pick (block.getSize() + 1));
                break;
            }
            case 3: if (block.getSize() > 8) block.removeSection (8 + pick (block.getSize() - 8), 1 + pick (16)); break;
            default:
            {
                // A copy of one stretch of the text somewhere else: repeats attributes and elements.
                if (block.getSize() < 16) break;
                const auto from = pick (block.getSize() - 8), length = 1 + pick (juce::jmin ((size_t) 64, block.getSize() - from));
                juce::MemoryBlock piece (block.begin() + from, length);
                block.insert (piece.getData(), piece.getSize(), pick (block.getSize() + 1));
            }
        }
    }

    return block;
}
} // namespace

TEST (StateFuzzerReplay, RealSavedStatesRestoreExactly)
{
    for (const auto& state : realSavedStates())
    {
        TzOrlenzaAudioProcessor source, copy;
        source.prepareToPlay (44100.0, 512);
        copy.prepareToPlay (44100.0, 512);
        source.setStateInformation (state.getData(), (int) state.getSize());
        juce::MemoryBlock saved;
        source.getStateInformation (saved);
        copy.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (currentValues (copy), currentValues (source));
        EXPECT_EQ (parametersOutOfRange (copy), "");
    }
}

TEST (StateFuzzerReplay, HandMadeDamage)
{
    StateTarget target;
    for (const auto& damage : handMadeDamage())
        EXPECT_EQ (target.feed (damage.block.getData(), damage.block.getSize()), "") << damage.name << ": "
            << juce::String::fromUTF8 ((const char*) damage.block.getData() + juce::jmin ((size_t) 8, damage.block.getSize()),
                                       (int) damage.block.getSize() - (int) juce::jmin ((size_t) 8, damage.block.getSize()));
}

// Inputs the fuzzer once found a fault with, kept so that the fault stays fixed.
TEST (StateFuzzerReplay, EarlierFindingsStayFixed)
{
    StateTarget target;
    const auto folder = juce::File (ORLENZA_FUZZ_REGRESSIONS);
    const auto findings = folder.findChildFiles (juce::File::findFiles, false, "*.bin");
    ASSERT_FALSE (findings.isEmpty()) << folder.getFullPathName();

    for (const auto& file : findings)
    {
        juce::MemoryBlock block;
        ASSERT_TRUE (file.loadFileAsData (block));
        EXPECT_EQ (target.feed (block.getData(), block.getSize()), "") << file.getFileName();
    }
}

TEST (StateFuzzerReplay, RandomDamageToRealStates)
{
    StateTarget target;
    std::mt19937 random (2024);
    const auto states = realSavedStates();

    for (int i = 0; i < 3000; ++i)
    {
        const auto block = mutate (states[(size_t) i % states.size()], random);
        const auto problem = target.feed (block.getData(), block.getSize());
        ASSERT_EQ (problem, "") << "mutation " << i;
    }
}

#endif
