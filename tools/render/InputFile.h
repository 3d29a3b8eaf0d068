#pragma once

#include "SoundFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <limits>
#include <memory>

namespace orlenza::render
{
/** An input file opened for rendering. The framework's readers report the length the header
    announces and fill with silence past the end of the data, so `length` is worked out from
    what the file really holds; it is never more than the header announces. */
struct InputAudio
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String name;             // as shown in messages
    juce::int64 length = 0;        // frames to render
    juce::int64 claimedLength = 0; // frames the header announces

    /** The warning line (without the tool's name) when the file holds less than its header
        announces; empty otherwise. */
    juce::String shortfallWarning() const;
};


/** Opens a WAV, AIFF, FLAC or Ogg Vorbis file; its first bytes tell the format, its extension
    when they name none. WAV and AIFF hold integer, floating-point, mu-law or A-law samples.
    Mono and stereo only. Throws ToolError. */
InputAudio openInput (const juce::File& file);

/** The same over any bytes. `extension` (like ".wav", or empty) stands in for the file name's;
    no more than `frameLimit` frames are decoded or rendered. Throws ToolError. */
InputAudio openInput (const StreamSource& source, const juce::String& name, const juce::String& extension,
                      juce::int64 frameLimit = std::numeric_limits<juce::int64>::max());

/** Reads the input's frames in order, in chunks of at most `chunkSize` frames, handing each to
    `use` with its position. Stops and returns false as soon as `use` does. Throws ToolError. */
bool readInput (InputAudio& input, int chunkSize,
                const std::function<bool (juce::AudioBuffer<float>& chunk, juce::int64 position)>& use);
} // namespace orlenza::render
