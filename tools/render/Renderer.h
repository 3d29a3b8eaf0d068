#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include "SoundFile.h"

#include <iostream>

class TzOrlenzaAudioProcessor;

namespace orlenza::render
{
/** Hosts the processor for one offline pass, as a plug-in host would: bus layout matching the
    material, rate and block size announced, prepareToPlay, blocks of at most `blockSize`
    samples, releaseResources at the end. */
class OfflineHost
{
public:
    /** Throws ToolError when the processor refuses the channel count. */
    OfflineHost (TzOrlenzaAudioProcessor& processor, int numChannels, double sampleRate, int blockSize);
    ~OfflineHost();

    /** Processes the channels of `buffer` in place, in host-sized blocks. */
    void process (juce::AudioBuffer<float>& buffer);

    int getBlockSize() const noexcept { return blockSize; }

private:
    TzOrlenzaAudioProcessor& processor;
    int blockSize;
    juce::MidiBuffer midi;
};

struct FileRenderOptions
{
    int blockSize = 512;
    int bits = 0; // 0: the output format's default
    juce::String format; // wav, aiff, flac or ogg; empty: by the output's extension
    bool dither16Only = true; // TPDF dither on 16-bit outputs only (the default)
    bool dither = true;       // with dither16Only false: TPDF on every integer output, or on none
    bool metadata = true;     // carry the input's tags, timestamp and markers
    bool progressAllowed = true; // shown only on a terminal and for longer inputs anyway
    std::ostream* warnings = &std::cerr; // an input shorter than its header says is rendered, with a warning
};

/** The format an output is written in: `formatName` (wav, aiff, flac, ogg) when given, else the
    output's extension (.wav, .aif, .aiff, .aifc, .flac, .ogg; "-", standard output, is WAV).
    `bits` 0 takes the format's default: 32-bit float for WAV, 24-bit for AIFF and FLAC, which
    hold no float. Throws UsageError for another extension or a sample size the format does not
    hold. */
SoundFileFormat outputFormatFor (const juce::String& output, int bits, const juce::String& formatName = {});

/** Renders one audio file, at the same rate and channel count, to the format its extension
    (or options.format) names, carrying the input's tags, BWF timestamp, iXML and markers where
    that format holds them. "-" as the input reads standard input, as the output writes standard
    output (nothing else goes there). A file output appears only once complete. Paths are taken
    from the working folder. Throws ToolError. */
void renderFile (TzOrlenzaAudioProcessor& processor, const juce::String& input, const juce::String& output,
                 const FileRenderOptions& options);

/** Writes a buffer as WAV (through a temporary file). Throws ToolError. */
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits);
} // namespace orlenza::render
