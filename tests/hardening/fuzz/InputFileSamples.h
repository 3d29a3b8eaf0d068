// Small audio files of every format the renderer reads, made in memory: the input file
// fuzzer's seeds and the starting points of its replay test's damage.

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace orlenza::hardening
{
// Each channel is a sine at 0.05 × (channel + 1) radians per sample, so channels differ from one
// another. The amplitude of 0.5 keeps every format clear of clipping.
inline juce::AudioBuffer<float> shortSignal (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, (float) (0.5 * std::sin (0.05 * (c + 1) * i)));
    return buffer;
}

inline juce::MemoryBlock encode (juce::AudioFormat&& format, int numChannels, int numSamples, double sampleRate, int bits, int quality = 0)
{
    juce::MemoryBlock block;
    {
        // On success the writer takes ownership of the stream. When no writer is made, the stream
        // must be deleted here instead.
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream, sampleRate, (unsigned int) numChannels, bits, {}, quality));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        // The inner scope ends here, so the writer is destroyed before the block is returned.
        // Destroying it finishes the file into the block, including header sizes for formats that
        // write them at the end.
        writer->writeFromAudioSampleBuffer (shortSignal (numChannels, numSamples), 0, numSamples);
    }
    return block;
}

/** An RF64 file, as a recorder writes it for long takes: sizes in the ds64 chunk. */
inline juce::MemoryBlock rf64 (int numChannels, int numSamples)
{
    juce::MemoryOutputStream out;
    const auto dataSize = (juce::int64) numSamples * numChannels * 2;
    out.write ("RF64", 4);
    out.writeInt (-1);
    out.write ("WAVEds64", 8);
    out.writeInt (28);
    // The RIFF size is "WAVE" (4) + ds64 chunk (8 + 28) + fmt chunk (8 + 16) + data header (8) +
    // samples. For example, 2 channels × 300 frames gives 1200 data bytes and 1272 in all.
    out.writeInt64 (4 + 36 + 24 + 8 + dataSize);
    out.writeInt64 (dataSize);
    out.writeInt64 (numSamples);
    out.writeInt (0);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) numChannels);
    out.writeInt (48000);
    out.writeInt (48000 * numChannels * 2);
    out.writeShort ((short) (numChannels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (-1);
    const auto signal = shortSignal (numChannels, numSamples);
    for (int i = 0; i < numSamples; ++i)
        for (int c = 0; c < numChannels; ++c)
            out.writeShort ((short) (signal.getSample (c, i) * 32767.0f));
    return out.getMemoryBlock();
}

/** A WAV of μ-law (tag 7), A-law (6) or 64-bit float (3) samples: encodings read through
    libsndfile. The law-coded bytes are not a faithful encoding; any byte is a valid sample. */
inline juce::MemoryBlock codedWav (int tag, int numChannels, int numSamples)
{
    // Tag 3 stores 8-byte doubles. Both law codes store one byte per sample.
    const auto bytesPerSample = tag == 3 ? 8 : 1;
    const auto dataSize = numSamples * numChannels * bytesPerSample;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // After "RIFF" and its size come "WAVE" (4), the fmt chunk (8 + 18 = 26) and the data header
    // (8), then the samples.
    out.writeInt (4 + 26 + 8 + dataSize);
    out.write ("WAVEfmt ", 8);
    out.writeInt (18);
    out.writeShort ((short) tag);
    out.writeShort ((short) numChannels);
    out.writeInt (8000);
    out.writeInt (8000 * numChannels * bytesPerSample);
    out.writeShort ((short) (numChannels * bytesPerSample));
    out.writeShort ((short) (bytesPerSample * 8));
    out.writeShort (0);
    out.write ("data", 4);
    out.writeInt (dataSize);
    const auto signal = shortSignal (numChannels, numSamples);
    for (int i = 0; i < numSamples; ++i)
        for (int c = 0; c < numChannels; ++c)
            if (tag == 3)
                out.writeDouble (signal.getSample (c, i));
            else
                out.writeByte ((char) (signal.getSample (c, i) * 127.0f));
    return out.getMemoryBlock();
}

/** Every seed, by file name. */
inline std::vector<std::pair<std::string, juce::MemoryBlock>> inputFileSeeds()
{
    std::vector<std::pair<std::string, juce::MemoryBlock>> seeds {
        { "pcm16-mono.wav", encode (juce::WavAudioFormat(), 1, 300, 44100.0, 16) },
        { "pcm24-stereo.wav", encode (juce::WavAudioFormat(), 2, 300, 48000.0, 24) },
        { "float-stereo.wav", encode (juce::WavAudioFormat(), 2, 200, 96000.0, 32) },
        { "pcm8-mono.wav", encode (juce::WavAudioFormat(), 1, 400, 22050.0, 8) },
        { "rf64-stereo.wav", rf64 (2, 300) },
        { "pcm16-stereo.aiff", encode (juce::AiffAudioFormat(), 2, 300, 44100.0, 16) },
        { "pcm24-mono.aiff", encode (juce::AiffAudioFormat(), 1, 300, 48000.0, 24) },
        { "pcm16-stereo.flac", encode (juce::FlacAudioFormat(), 2, 600, 44100.0, 16) },
        { "pcm24-mono.flac", encode (juce::FlacAudioFormat(), 1, 600, 48000.0, 24) },
        { "stereo.ogg", encode (juce::OggVorbisAudioFormat(), 2, 600, 44100.0, 16, 0) },
        { "mono.ogg", encode (juce::OggVorbisAudioFormat(), 1, 600, 48000.0, 16, 0) },
        { "mulaw-stereo.wav", codedWav (7, 2, 300) },
        { "alaw-mono.wav", codedWav (6, 1, 300) },
        { "double-stereo.wav", codedWav (3, 2, 200) },
    };

    // Damage the renderer meets in the wild: a file cut short, and a data chunk claiming 4 GB.
    auto cut = seeds[1].second;
    // Cuts 700 bytes from the end of the 24-bit stereo WAV, whose 300 frames take 1800 data bytes.
    // The data chunk then claims more than it holds, so length falls below claimedLength.
    cut.setSize (cut.getSize() - 700);
    seeds.emplace_back ("truncated.wav", cut);

    // Starts from the 16-bit mono WAV.
    auto huge = seeds[0].second;
    // Searches from offset 12, past the RIFF header and "WAVE", for the first data chunk id. The i
    // + 8 bound keeps the 4-byte size field after the id inside the block.
    for (int i = 12; i + 8 <= (int) huge.getSize(); ++i)
        if (std::memcmp (huge.begin() + i, "data", 4) == 0)
        {
            // WAV sizes are little-endian, so the claim is swapped on big-endian hosts before it
            // is copied in.
            const auto claim = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0xfffffff0);
            std::memcpy (huge.begin() + i + 4, &claim, 4);
            break;
        }
    seeds.emplace_back ("claims-4gb.wav", huge);
    return seeds;
}
} // namespace orlenza::hardening
