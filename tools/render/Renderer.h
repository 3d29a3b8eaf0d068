#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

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

/** The format an output is written in, chosen by its extension, and its sample size. */
struct OutputFormat
{
    std::unique_ptr<juce::AudioFormat> format;
    juce::String name; // as the user knows it: WAV, AIFF, FLAC
    int bits = 0;
    int quality = 0; // the writer's quality option (for FLAC, its compression level)
};

/** WAV (.wav), AIFF (.aif, .aiff) or FLAC (.flac) by the output's extension. `bits` 0 takes
    the format's default: 32-bit float for WAV, 24-bit for AIFF and FLAC, which hold no
    float. Throws UsageError for another extension or a sample size the format does not hold. */
OutputFormat outputFormatFor (const juce::File& output, int bits);

/** Renders one audio file, at the same rate and channel count, to the format its extension
    names. The output appears only once complete. Throws ToolError. */
void renderFile (TzOrlenzaAudioProcessor& processor, const juce::File& input, const juce::File& output,
                 const FileRenderOptions& options);

/** Writes a buffer as WAV (through a temporary file). Throws ToolError. */
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits);
} // namespace orlenza::render
