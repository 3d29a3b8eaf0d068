// Input files come from anywhere: cut short by a full disk, damaged on the way, or made to
// hurt. Whatever the bytes, the renderer's reading (tools/render/InputFile) must not crash or
// hang, and must never hand on more frames than the file can hold: the framework's readers
// make up silence for as long as a header claims.
//
// Built two ways: with ORLENZA_LIBFUZZER as a libFuzzer target, and otherwise as GoogleTest
// cases that replay the seed corpus, the inputs the fuzzer once tripped over, and seeded
// random damage to the seeds.

#include "InputFile.h"
#include "ToolError.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
using namespace orlenza::render;

// Caps the work one input can cause: a few bytes of FLAC or Vorbis can decode to millions of frames.
constexpr juce::int64 frameLimit = 1 << 15;

/** The most frames `size` bytes of the reader's format can stand for. */
juce::int64 mostFramesIn (size_t size, const juce::AudioFormatReader& reader)
{
    const auto bytes = (juce::int64) size;
    const auto name = reader.getFormatName();

    if (name == juce::FlacAudioFormat().getFormatName())
        return bytes / 10 * 65535 + 65535; // a frame of up to 65535 samples takes at least 10 bytes
    if (name == juce::OggVorbisAudioFormat().getFormatName())
        return bytes * 4096; // a packet of at least a byte gives at most half a long block

    return bytes / (juce::int64) (reader.numChannels * reader.bitsPerSample / 8);
}

/** Reads `data` the way the renderer reads an input file; returns what went wrong, or an
    empty string. A refusal with a message is not a fault. */
std::string readAsTheRendererDoes (const void* data, size_t size)
{
    try
    {
        auto input = openInput ([=] { return std::make_unique<juce::MemoryInputStream> (data, size, false); },
                                "input", {}, frameLimit);

        juce::int64 frames = 0;
        std::string problem;
        readInput (input, 4096, [&] (juce::AudioBuffer<float>& chunk, juce::int64 position)
                   {
                       if (position != frames)
                           problem = "chunk at " + std::to_string (position) + " after " + std::to_string (frames) + " frames";
                       frames += chunk.getNumSamples();
                       return problem.empty();
                   });

        if (! problem.empty())
            return problem;
        if (frames != input.length)
            return "read " + std::to_string (frames) + " frames of " + std::to_string (input.length);
        if (input.length > input.claimedLength || input.length > frameLimit)
            return std::to_string (input.length) + " frames, though the header claims " + std::to_string (input.claimedLength);
        if (const auto most = mostFramesIn (size, *input.reader); input.length > most)
            return std::to_string (input.length) + " frames from " + std::to_string (size) + " bytes (at most "
                   + std::to_string (most) + ")";
    }
    catch (const ToolError&)
    {
    }

    return {};
}
} // namespace

#if ORLENZA_LIBFUZZER

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (const auto problem = readAsTheRendererDoes (data, size); ! problem.empty())
    {
        std::fprintf (stderr, "input file fuzzer: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

#else

#include <gtest/gtest.h>
#include <iterator>
#include <random>

#include "InputFileSamples.h"

namespace
{
juce::Array<juce::File> filesIn (const char* folder)
{
    auto files = juce::File (folder).findChildFiles (juce::File::findFiles, false);
    files.sort();
    return files;
}

void expectReadsWithinTheFiles (const juce::Array<juce::File>& files)
{
    for (const auto& file : files)
    {
        juce::MemoryBlock block;
        ASSERT_TRUE (file.loadFileAsData (block));
        EXPECT_EQ (readAsTheRendererDoes (block.getData(), block.getSize()), "") << file.getFileName();
    }
}

/** Seeded random damage: cut-offs, flipped bytes, and length fields set to huge or tiny values. */
juce::MemoryBlock damage (const juce::MemoryBlock& original, std::mt19937& random)
{
    auto block = original;
    const auto pick = [&] (size_t n) { return n == 0 ? (size_t) 0 : std::uniform_int_distribution<size_t> (0, n - 1) (random); };

    for (auto edits = 1 + pick (4); edits > 0 && block.getSize() > 4; --edits)
    {
        switch (pick (3))
        {
            case 0: block.setSize (pick (block.getSize() + 1)); break;
            case 1: block[(int) pick (block.getSize())] = (char) pick (256); break;
            default:
            {
                const juce::uint32 values[] { 0, 1, 0x7fffffff, 0xfffffff0, 0xffffffff };
                const auto value = values[pick (std::size (values))];
                const auto at = pick (block.getSize() - 3);
                std::memcpy (block.begin() + at, &value, 4);
            }
        }
    }
    return block;
}
} // namespace

// Every seed reads completely: the fuzzer starts from files the renderer takes.
TEST (InputFileFuzzerReplay, SeedsReadInFull)
{
    for (const auto& seed : orlenza::hardening::inputFileSeeds())
    {
        const auto name = juce::String (seed.first);
        const auto& block = seed.second;
        SCOPED_TRACE (name);
        ASSERT_GT (block.getSize(), 0u);
        auto input = openInput ([&] { return std::make_unique<juce::MemoryInputStream> (block, false); }, name, {});
        const auto damaged = name.startsWith ("truncated") || name.startsWith ("claims");
        EXPECT_EQ (input.length < input.claimedLength, damaged);
        EXPECT_EQ (input.shortfallWarning().isEmpty(), ! damaged);
        EXPECT_EQ (readAsTheRendererDoes (block.getData(), block.getSize()), "");
    }
}

TEST (InputFileFuzzerReplay, CommittedCorpus)
{
    const auto corpus = filesIn (ORLENZA_INPUT_FILE_CORPUS);
    EXPECT_GE (corpus.size(), (int) orlenza::hardening::inputFileSeeds().size());
    expectReadsWithinTheFiles (corpus);
}

// Inputs the fuzzer once found a fault with, kept so that the fault stays fixed.
TEST (InputFileFuzzerReplay, EarlierFindingsStayFixed)
{
    expectReadsWithinTheFiles (filesIn (ORLENZA_INPUT_FILE_REGRESSIONS));
}

TEST (InputFileFuzzerReplay, RandomDamageToTheSeeds)
{
    std::mt19937 random (7);
    const auto seeds = orlenza::hardening::inputFileSeeds();

    for (int i = 0; i < 1500; ++i)
    {
        const auto block = damage (seeds[(size_t) i % seeds.size()].second, random);
        ASSERT_EQ (readAsTheRendererDoes (block.getData(), block.getSize()), "") << "damage " << i << " to " << seeds[(size_t) i % seeds.size()].first;
    }
}

#endif
