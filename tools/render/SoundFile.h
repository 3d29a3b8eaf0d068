#pragma once

// The renderer's use of libsndfile: the encodings the framework's readers lack, the metadata of
// every format the renderer reads, and every output it writes (with the input's metadata and,
// for integer samples, TPDF dither).

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orlenza::render
{
/** Opens a fresh stream over the same bytes at every call. */
using StreamSource = std::function<std::unique_ptr<juce::InputStream>()>;

/** Streams over a file; nothing when it cannot be opened. */
StreamSource streamsOf (const juce::File& file);

/** A reader through libsndfile, delivering floating-point samples; nothing when libsndfile
    cannot read the bytes (`problem` then says why). `formatName` is how messages name it. */
std::unique_ptr<juce::AudioFormatReader> createSoundFileReader (std::unique_ptr<juce::InputStream> stream,
                                                                const juce::String& formatName, juce::String& problem);

/** What a file says about itself beyond its audio. */
struct FileMetadata
{
    std::map<int, std::string> texts; // by libsndfile's SF_STR_* id: title, artist, comment...

    // The BWF `bext` chunk.
    bool hasBroadcast = false;
    std::string description, originator, originatorReference, originationDate, originationTime, codingHistory;
    juce::uint64 timeReference = 0;
    int broadcastVersion = 0;
    std::vector<unsigned char> umid; // 64 bytes; empty when the file has none

    struct Cue
    {
        juce::int64 position = 0; // in frames
        std::string name;
    };
    std::vector<Cue> cues; // WAV `cue ` points, AIFF markers

    std::string ixml; // the WAV `iXML` chunk

    bool isEmpty() const { return texts.empty() && ! hasBroadcast && cues.empty() && ixml.empty(); }
};

/** The metadata of a WAV, AIFF, FLAC or Ogg Vorbis file; empty when there is none or libsndfile
    cannot read it (`problem` then says why). */
FileMetadata readMetadata (const StreamSource& source, juce::String& problem);

/** An output format as libsndfile writes it. */
struct SoundFileFormat
{
    juce::String name;  // as the user knows it: WAV, AIFF, FLAC, Ogg Vorbis
    int container = 0;  // SF_FORMAT_WAV, _AIFF, _FLAC or _OGG; WAV turns into RF64 past 4 GB
    int bits = 0;       // 16 or 24 (integer), 32 (float); 0 for Ogg Vorbis
};

/** How integer samples are rounded. */
enum class Dither
{
    none, // rounded to the nearest step
    tpdf  // triangular noise of two steps peak to peak added first; the same noise every render
};

/** Writes audio and metadata to a stream through libsndfile. The stream must be able to seek
    (a file): headers are completed at the end. */
class SoundFileWriter
{
public:
    /** `frames` is how many frames will be written, so that a WAV file too big for RIFF is
        RF64 from the start. Throws ToolError when libsndfile refuses the format. */
    SoundFileWriter (juce::OutputStream& stream, const SoundFileFormat& format, double sampleRate, int numChannels,
                     juce::int64 frames, Dither dither, bool forceRf64 = false);
    ~SoundFileWriter();

    /** Writes what the format can hold (before any audio); returns what it could not, in words
        ("the BWF time reference", "markers"...). */
    juce::StringArray writeMetadata (const FileMetadata& metadata);

    /** Appends samples, rounded (and dithered) for integer formats, clipped to full scale. */
    bool write (const juce::AudioBuffer<float>& buffer, int numSamples);

    /** Completes the headers; false when anything failed on the way. */
    bool close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace orlenza::render
