#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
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
    int bits = 32;
    bool progressAllowed = true; // shown only on a terminal and for longer inputs anyway
    std::ostream* warnings = &std::cerr; // an input shorter than its header says is rendered, with a warning
};

/** Renders one audio file to a WAV file at the same rate and channel count. The output
    appears only once complete. Throws ToolError. */
void renderFile (TzOrlenzaAudioProcessor& processor, const juce::File& input, const juce::File& output,
                 const FileRenderOptions& options);

/** Writes a buffer as WAV (through a temporary file). Throws ToolError. */
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits);
} // namespace orlenza::render
