/*
 * Connects libsndfile to juce streams for reading and writing audio files and their metadata.
 * InputIo and OutputIo turn a juce stream into libsndfile's virtual I/O callbacks. SoundFileReader
 * wraps a read-only libsndfile handle as an AudioFormatReader that always delivers float samples.
 * readMetadata opens its source separately to collect tags, BWF data, cue markers and iXML into a
 * FileMetadata. SoundFileWriter opens a write handle over an OutputIo, takes metadata through
 * writeMetadata, converts each buffer to interleaved floats or dithered integers in write, and
 * finishes the headers in close.
 */
#include "SoundFile.h"
#include "ToolError.h"

#include <sndfile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace orlenza::render
{
namespace
{
// libsndfile reads and writes through these, so that it sees the same streams the framework
// does: a file, memory, a temporary copy of a pipe.
struct InputIo
{
    juce::InputStream& in;

    // The void pointer that libsndfile passes back to each callback is the InputIo handed to
    // sf_open_virtual.
    static InputIo& of (void* data) { return *static_cast<InputIo*> (data); }

    static SF_VIRTUAL_IO callbacks()
    {
        SF_VIRTUAL_IO io {};
        io.get_filelen = [] (void* d) -> sf_count_t { return of (d).in.getTotalLength(); };
        io.seek = [] (sf_count_t offset, int whence, void* d) -> sf_count_t
        {
            auto& in = of (d).in;
            // Offsets from the current position or from the end are made absolute, a result before
            // the start is clamped to 0, and the position actually reached is returned.
            if (whence == SEEK_CUR)
                offset += in.getPosition();
            else if (whence == SEEK_END)
                offset += in.getTotalLength();
            in.setPosition (std::max<sf_count_t> (0, offset));
            return in.getPosition();
        };
        // A request larger than INT_MAX is cut to what juce's read accepts, and a negative result
        // is reported as 0 bytes.
        io.read = [] (void* buffer, sf_count_t count, void* d) -> sf_count_t
        { return std::max (0, of (d).in.read (buffer, (int) std::min<sf_count_t> (count, INT_MAX))); };
        io.write = [] (const void*, sf_count_t, void*) -> sf_count_t { return 0; };
        io.tell = [] (void* d) -> sf_count_t { return of (d).in.getPosition(); };
        return io;
    }
};

struct OutputIo
{
    juce::OutputStream& out;
    // length is the highest position written so far; it stands in for the file length when
    // libsndfile asks for it or seeks from the end.
    sf_count_t length = 0;

    static OutputIo& of (void* data) { return *static_cast<OutputIo*> (data); }

    static SF_VIRTUAL_IO callbacks()
    {
        SF_VIRTUAL_IO io {};
        io.get_filelen = [] (void* d) -> sf_count_t { return of (d).length; };
        io.seek = [] (sf_count_t offset, int whence, void* d) -> sf_count_t
        {
            auto& self = of (d);
            if (whence == SEEK_CUR)
                offset += self.out.getPosition();
            else if (whence == SEEK_END)
                offset += self.length;
            // A negative offset, or a stream that cannot move to the offset, is reported to
            // libsndfile as -1.
            if (offset < 0 || ! self.out.setPosition (offset))
                return -1;
            return self.out.getPosition();
        };
        io.read = [] (void*, sf_count_t, void*) -> sf_count_t { return 0; };
        io.write = [] (const void* data, sf_count_t count, void* d) -> sf_count_t
        {
            auto& self = of (d);
            if (! self.out.write (data, (size_t) count))
                return 0;
            // Writing after a seek back, as happens when headers are rewritten, never shrinks
            // length.
            self.length = std::max (self.length, (sf_count_t) self.out.getPosition());
            return count;
        };
        io.tell = [] (void* d) -> sf_count_t { return of (d).out.getPosition(); };
        return io;
    }
};

struct SndfileCloser
{
    void operator() (SNDFILE* file) const { sf_close (file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// Gives the sample size of a libsndfile subformat, or 0 for any subformat not listed;
// SoundFileReader treats 0 as unreadable.
int bitsOf (int subformat)
{
    switch (subformat)
    {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: return 8;
        case SF_FORMAT_PCM_16: return 16;
        case SF_FORMAT_PCM_24: return 24;
        case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 32;
        case SF_FORMAT_DOUBLE: return 64;
        default: return 0;
    }
}

class SoundFileReader : public juce::AudioFormatReader
{
public:
    SoundFileReader (std::unique_ptr<juce::InputStream> stream, const juce::String& name)
        : juce::AudioFormatReader (stream.release(), name), io { *input }
    {
        auto callbacks = InputIo::callbacks();
        file.reset (sf_open_virtual (&callbacks, SFM_READ, &info, &io));
        if (file == nullptr)
            return;

        sampleRate = info.samplerate;
        numChannels = (unsigned int) std::max (0, info.channels);
        lengthInSamples = info.frames;
        bitsPerSample = (unsigned int) bitsOf (info.format & SF_FORMAT_SUBMASK);
        // Because the reader reports float data, readSamples fills the int* channels with floats;
        // bitsPerSample only records the size stored in the file.
        usesFloatingPointData = true;
    }

    // Vorbis, and any other subformat that bitsOf does not list, leaves bitsPerSample 0 and so
    // counts as not opened.
    bool opened() const { return file != nullptr && bitsPerSample > 0; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // The JUCE helper zeroes samples requested past lengthInSamples and shortens numSamples to
        // match, so a read past the end returns silence.
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        if (sf_seek (file.get(), startSampleInFile, SEEK_SET) != startSampleInFile)
            return false;

        const auto channels = (int) numChannels;
        while (numSamples > 0)
        {
            // Reads go in pieces of at most 2048 frames, the capacity of the interleaved scratch
            // buffer for two channels.
            const auto count = std::min (numSamples, chunkFrames);
            const auto got = (int) sf_readf_float (file.get(), interleaved, count);
            for (int c = 0; c < numDestChannels; ++c)
                if (auto* dest = reinterpret_cast<float*> (destChannels[c]))
                {
                    for (int i = 0; i < got; ++i)
                        dest[startOffsetInDestBuffer + i] = c < channels ? interleaved[i * channels + c] : 0.0f;
                    // A short read leaves the rest of the piece zeroed before the read reports
                    // failure below.
                    std::fill (dest + startOffsetInDestBuffer + got, dest + startOffsetInDestBuffer + count, 0.0f);
                }
            if (got < count)
                return false;
            startOffsetInDestBuffer += count;
            numSamples -= count;
        }
        return true;
    }

private:
    static constexpr int chunkFrames = 2048;
    InputIo io;
    SF_INFO info {};
    SndfileHandle file;
    float interleaved[chunkFrames * 2] {}; // mono and stereo only are rendered
};

// Fixed-size fields need not end in a zero byte: the text stops at the first zero or at size,
// whichever comes first.
std::string fixedText (const char* text, size_t size)
{
    return std::string (text, strnlen (text, size));
}

template <size_t N>
void copyText (char (&destination)[N], const std::string& text)
{
    // The field is zeroed first, so a shorter text is padded with zeros; a text of N bytes or more
    // fills all N bytes with no terminating zero.
    std::memset (destination, 0, N);
    std::memcpy (destination, text.data(), std::min (N, text.size()));
}

/** AIFF's text chunks, read here rather than through libsndfile, which leaves out COMT (where
    sox writes a comment) and shows a chunk's terminating zero, which ffmpeg writes, as '.'. */
void readAiffTexts (juce::InputStream& in, std::map<int, std::string>& texts)
{
    const std::pair<const char*, int> names[] { { "NAME", SF_STR_TITLE }, { "AUTH", SF_STR_ARTIST },
                                                { "(c) ", SF_STR_COPYRIGHT }, { "ANNO", SF_STR_COMMENT } };
    in.setPosition (0);
    // Chunk ids are compared as four raw bytes: readInt reads little-endian, which matches
    // littleEndianInt of the same four characters.
    if (in.readInt() != (int) juce::ByteOrder::littleEndianInt ("FORM"))
        return;
    // The big-endian FORM size excludes the 8-byte FORM header; end is clamped to the stream's
    // length so that an oversized value cannot run the walk past the data.
    const auto end = std::min<juce::int64> (in.getTotalLength(), 8 + (juce::int64) (juce::uint32) in.readIntBigEndian());
    in.skipNextBytes (4); // AIFF or AIFC

    // Each chunk is an 8-byte header, the id and a big-endian length, followed by its body; the
    // walk stops at a header that would pass end.
    while (in.getPosition() + 8 <= end)
    {
        const auto type = in.readInt();
        const auto length = (juce::int64) (juce::uint32) in.readIntBigEndian();
        const auto bodyStart = in.getPosition();
        for (const auto& [name, id] : names)
            if (type == (int) juce::ByteOrder::littleEndianInt (name) && length > 0 && length < 65536)
            {
                std::string text ((size_t) length, '\0');
                text.resize ((size_t) std::max (0, in.read (text.data(), (int) length)));
                text.resize (strnlen (text.c_str(), text.size()));
                if (! text.empty())
                    texts[id] = text;
            }
        // COMT (comments with a time and a marker each, as sox writes them): the first one, when
        // there is no ANNO.
        if (type == (int) juce::ByteOrder::littleEndianInt ("COMT") && length >= 10 && texts.count (SF_STR_COMMENT) == 0)
        {
            in.skipNextBytes (2 + 4 + 2); // count, time, marker
            const auto size = (int) (juce::uint16) in.readShortBigEndian();
            // The text size follows the count, time and marker fields; the text is limited to the
            // chunk length minus 10, so a stated size larger than the chunk cannot read past it.
            std::string text ((size_t) std::min<juce::int64> (size, length - 10), '\0');
            text.resize ((size_t) std::max (0, in.read (text.data(), (int) text.size())));
            text.resize (strnlen (text.c_str(), text.size()));
            if (! text.empty())
                texts[SF_STR_COMMENT] = text;
        }
        // A body of odd length is followed by a pad byte, so 5 bytes of text move the position on
        // by 6; a failed seek ends the walk.
        if (! in.setPosition (bodyStart + length + (length & 1)))
            break;
    }
}

// Room for the longest coding history a BWF file is likely to carry.
typedef SF_BROADCAST_INFO_VAR (16384) BroadcastInfo;
} // namespace

StreamSource streamsOf (const juce::File& file)
{
    // The factory opens a fresh stream at the start of the file on every call and returns nullptr
    // when the file cannot be opened, so callers can read the same file twice.
    return [file]() -> std::unique_ptr<juce::InputStream>
    {
        auto stream = std::make_unique<juce::FileInputStream> (file);
        if (stream->failedToOpen())
            return nullptr;
        return stream;
    };
}

std::unique_ptr<juce::AudioFormatReader> createSoundFileReader (std::unique_ptr<juce::InputStream> stream,
                                                                const juce::String& formatName, juce::String& problem)
{
    if (stream == nullptr)
        return nullptr;

    auto reader = std::make_unique<SoundFileReader> (std::move (stream), formatName);
    if (! reader->opened())
    {
        // sf_strerror with no handle returns the last error libsndfile recorded while opening.
        problem = sf_strerror (nullptr);
        return nullptr;
    }
    return reader;
}

FileMetadata readMetadata (const StreamSource& source, juce::String& problem)
{
    FileMetadata metadata;
    auto stream = source();
    if (stream == nullptr)
        return metadata;

    InputIo io { *stream };
    auto callbacks = InputIo::callbacks();
    SF_INFO info {};
    SndfileHandle file (sf_open_virtual (&callbacks, SFM_READ, &info, &io));
    if (file == nullptr)
    {
        problem = sf_strerror (nullptr);
        return metadata;
    }

    for (int id = SF_STR_FIRST; id <= SF_STR_LAST; ++id)
        if (const auto* text = sf_get_string (file.get(), id); text != nullptr && *text != 0)
            metadata.texts[id] = text;
    // For AIFF, the texts libsndfile found are discarded and replaced by those readAiffTexts reads
    // from a second stream, so the open handle's stream position is left alone.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF)
        if (auto again = source())
        {
            metadata.texts.clear();
            readAiffTexts (*again, metadata.texts);
        }

    // The structure is heap-allocated because it has room for 16384 bytes of coding history.
    auto broadcast = std::make_unique<BroadcastInfo>();
    if (sf_command (file.get(), SFC_GET_BROADCAST_INFO, broadcast.get(), (int) sizeof (BroadcastInfo)) == SF_TRUE)
    {
        metadata.hasBroadcast = true;
        metadata.description = fixedText (broadcast->description, sizeof (broadcast->description));
        metadata.originator = fixedText (broadcast->originator, sizeof (broadcast->originator));
        metadata.originatorReference = fixedText (broadcast->originator_reference, sizeof (broadcast->originator_reference));
        metadata.originationDate = fixedText (broadcast->origination_date, sizeof (broadcast->origination_date));
        metadata.originationTime = fixedText (broadcast->origination_time, sizeof (broadcast->origination_time));
        metadata.timeReference = ((juce::uint64) broadcast->time_reference_high << 32) | broadcast->time_reference_low;
        metadata.broadcastVersion = broadcast->version;
        metadata.codingHistory = fixedText (broadcast->coding_history,
                                            std::min<size_t> (broadcast->coding_history_size, sizeof (broadcast->coding_history)));
        // A UMID that is all zeros is treated as absent and leaves umid empty.
        if (std::any_of (std::begin (broadcast->umid), std::end (broadcast->umid), [] (char c) { return c != 0; }))
            metadata.umid.assign (std::begin (broadcast->umid), std::end (broadcast->umid));
    }

    juce::uint32 cueCount = 0;
    if (sf_command (file.get(), SFC_GET_CUE_COUNT, &cueCount, (int) sizeof (cueCount)) == SF_TRUE && cueCount > 0)
    {
        // At most 10000 markers are read; the buffer is a 32-bit count followed by that many
        // SF_CUE_POINT records, which are copied out with memcpy.
        cueCount = std::min<juce::uint32> (cueCount, 10000);
        std::vector<char> cues (sizeof (juce::uint32) + cueCount * sizeof (SF_CUE_POINT));
        if (sf_command (file.get(), SFC_GET_CUE, cues.data(), (int) cues.size()) == SF_TRUE)
        {
            juce::uint32 count = 0;
            std::memcpy (&count, cues.data(), sizeof (count));
            for (juce::uint32 i = 0; i < std::min (count, cueCount); ++i)
            {
                SF_CUE_POINT point;
                std::memcpy (&point, cues.data() + sizeof (juce::uint32) + i * sizeof (SF_CUE_POINT), sizeof (point));
                metadata.cues.push_back ({ (juce::int64) point.sample_offset, fixedText (point.name, sizeof (point.name)) });
            }
        }
    }

    SF_CHUNK_INFO wanted {};
    std::memcpy (wanted.id, "iXML", 4);
    wanted.id_size = 4;
    if (auto* chunk = sf_get_chunk_iterator (file.get(), &wanted))
    {
        SF_CHUNK_INFO found {};
        // Empty iXML chunks and chunks of 16 MiB or more are skipped, and the text stops at the
        // first zero byte inside it.
        if (sf_get_chunk_size (chunk, &found) == SF_ERR_NO_ERROR && found.datalen > 0 && found.datalen < (1u << 24))
        {
            std::vector<char> data (found.datalen);
            found.data = data.data();
            if (sf_get_chunk_data (chunk, &found) == SF_ERR_NO_ERROR)
                metadata.ixml = fixedText (data.data(), found.datalen);
        }
    }

    return metadata;
}

struct SoundFileWriter::Impl
{
    // Impl keeps libsndfile and its buffers out of the header; the metadata copies are stored here
    // so they last as long as the write handle.
    explicit Impl (juce::OutputStream& stream) : io { stream } {}

    OutputIo io;
    SndfileHandle file;
    SoundFileFormat format;
    int numChannels = 0;
    Dither dither = Dither::none;
    std::vector<int> integers;
    std::vector<float> floats;
    juce::uint64 noiseState = 0x9e3779b97f4a7c15ull; // a fixed seed: the same render gives the same bytes
    std::unique_ptr<BroadcastInfo> broadcast;
    std::vector<char> cues;
    std::string ixml;
    bool failed = false;

    // xorshift64*, uniform in [0, 1)
    double nextUniform() noexcept
    {
        noiseState ^= noiseState >> 12;
        noiseState ^= noiseState << 25;
        noiseState ^= noiseState >> 27;
        // The top 53 bits left after the multiply are scaled into a double, so every result is a
        // multiple of 2^-53; subtracting two such draws gives TPDF's triangular noise.
        return (double) ((noiseState * 0x2545f4914f6cdd1dull) >> 11) * 0x1.0p-53;
    }
};

SoundFileWriter::SoundFileWriter (juce::OutputStream& stream, const SoundFileFormat& format, double sampleRate, int numChannels,
                                  juce::int64 frames, Dither dither, bool forceRf64)
    : impl (std::make_unique<Impl> (stream))
{
    impl->format = format;
    impl->numChannels = numChannels;
    // Dither applies only to 16- and 24-bit integer output; float and Vorbis output ignore it.
    impl->dither = format.bits == 16 || format.bits == 24 ? dither : Dither::none;

    int subformat = SF_FORMAT_VORBIS;
    // Ogg always uses Vorbis; other containers take 16- or 24-bit PCM, and any other bits value
    // gives 32-bit float.
    if (format.container != SF_FORMAT_OGG)
        subformat = format.bits == 16 ? SF_FORMAT_PCM_16 : format.bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;

    // Float in WAV as WAVE_FORMAT_EXTENSIBLE: a plain float fmt chunk from libsndfile lacks the
    // extension size that every format but PCM must carry.
    auto container = format.container == SF_FORMAT_WAV && subformat == SF_FORMAT_FLOAT ? SF_FORMAT_WAVEX : format.container;
    // RIFF sizes are 32-bit; past them (with room for the header and tags) the file is RF64.
    const auto dataBytes = (juce::uint64) std::max<juce::int64> (0, frames) * (juce::uint64) numChannels * (juce::uint64) (format.bits / 8);
    // Example: at 48 kHz, stereo 32-bit float uses 8 bytes a frame and passes the limit of
    // 0xFFFFFFFF - 2^24 bytes at about 534.8 million frames, a little over three hours.
    if ((container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX) && (forceRf64 || dataBytes > 0xFFFFFFFFull - (1u << 24)))
        container = SF_FORMAT_RF64;

    SF_INFO info {};
    // libsndfile takes an integer rate, so the rate is rounded: 44100.4 becomes 44100.
    info.samplerate = (int) std::lround (sampleRate);
    info.channels = numChannels;
    info.format = container | subformat;
    auto callbacks = OutputIo::callbacks();
    impl->file.reset (sf_open_virtual (&callbacks, SFM_WRITE, &info, &impl->io));
    if (impl->file == nullptr)
        throw ToolError ("cannot write a " + (format.bits > 0 ? juce::String (format.bits) + "-bit " : juce::String()) + format.name
                         + " file at " + juce::String (sampleRate) + " Hz: " + sf_strerror (nullptr));

    sf_command (impl->file.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (format.container == SF_FORMAT_FLAC)
    {
        double level = 5.0 / 8.0; // the FLAC tools' default compression level
        sf_command (impl->file.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof (level));
    }
}

SoundFileWriter::~SoundFileWriter() = default;

juce::StringArray SoundFileWriter::writeMetadata (const FileMetadata& metadata)
{
    juce::StringArray leftOut;
    auto* file = impl->file.get();
    // impl->format.container holds the container that was asked for, so wav is true for a WAV
    // request even when the constructor opened WAVEX or RF64.
    const auto wav = impl->format.container == SF_FORMAT_WAV; // WAV, WAVEX or RF64 as written

    bool textsLost = false;
    for (const auto& [id, text] : metadata.texts)
        textsLost = sf_set_string (file, id, text.c_str()) != SF_ERR_NO_ERROR || textsLost;
    if (textsLost)
        leftOut.add ("some tags");

    if (metadata.hasBroadcast)
    {
        // The structure is stored in impl and zeroed first, so unused bytes and the ends of fields
        // are zero.
        auto& b = *(impl->broadcast = std::make_unique<BroadcastInfo>());
        std::memset (&b, 0, sizeof (b));
        copyText (b.description, metadata.description);
        copyText (b.originator, metadata.originator);
        copyText (b.originator_reference, metadata.originatorReference);
        copyText (b.origination_date, metadata.originationDate);
        copyText (b.origination_time, metadata.originationTime);
        b.time_reference_low = (juce::uint32) metadata.timeReference;
        b.time_reference_high = (juce::uint32) (metadata.timeReference >> 32);
        b.version = (short) metadata.broadcastVersion;
        if (metadata.umid.size() == sizeof (b.umid))
            std::memcpy (b.umid, metadata.umid.data(), sizeof (b.umid));
        copyText (b.coding_history, metadata.codingHistory);
        b.coding_history_size = (juce::uint32) std::min (metadata.codingHistory.size(), sizeof (b.coding_history));

        // libsndfile takes the structure only as long as the history it holds.
        const auto size = std::max (sizeof (SF_BROADCAST_INFO), offsetof (BroadcastInfo, coding_history) + b.coding_history_size);
        if (! wav || sf_command (file, SFC_SET_BROADCAST_INFO, &b, (int) size) != SF_TRUE)
            leftOut.add ("the BWF description and time reference");
    }

    if (! metadata.cues.empty())
    {
        const auto count = (juce::uint32) metadata.cues.size();
        impl->cues.assign (sizeof (juce::uint32) + count * sizeof (SF_CUE_POINT), 0);
        std::memcpy (impl->cues.data(), &count, sizeof (count));
        for (juce::uint32 i = 0; i < count; ++i)
        {
            SF_CUE_POINT point {};
            // Markers are numbered from 1; position and sample_offset both hold the frame, cut to
            // 32 bits, and fcc_chunk names the data chunk.
            point.indx = (int32_t) i + 1;
            point.position = (uint32_t) metadata.cues[i].position;
            point.fcc_chunk = (int32_t) juce::ByteOrder::littleEndianInt ("data");
            point.sample_offset = (uint32_t) metadata.cues[i].position;
            copyText (point.name, metadata.cues[i].name);
            std::memcpy (impl->cues.data() + sizeof (juce::uint32) + i * sizeof (SF_CUE_POINT), &point, sizeof (point));
        }
        // Only WAV-family and AIFF files take markers; other formats report them as left out
        // without asking libsndfile.
        const auto holdsCues = wav || impl->format.container == SF_FORMAT_AIFF;
        if (! holdsCues || sf_command (file, SFC_SET_CUE, impl->cues.data(), (int) impl->cues.size()) != SF_TRUE)
            leftOut.add ("the markers");
    }

    if (! metadata.ixml.empty())
    {
        impl->ixml = metadata.ixml;
        SF_CHUNK_INFO chunk {};
        std::memcpy (chunk.id, "iXML", 4);
        chunk.id_size = 4;
        chunk.data = impl->ixml.data();
        chunk.datalen = (unsigned int) impl->ixml.size();
        // The iXML chunk goes only into WAV-family files.
        if (! wav || sf_set_chunk (file, &chunk) != SF_ERR_NO_ERROR)
            leftOut.add ("the iXML chunk");
    }

    return leftOut;
}

bool SoundFileWriter::write (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    auto& s = *impl;
    const auto channels = s.numChannels;
    const auto total = (size_t) numSamples * (size_t) channels;

    // 32-bit and Vorbis output is written as floats, interleaved frame by frame: channel c of
    // sample i lands at index i * channels + c.
    if (s.format.bits == 32 || s.format.container == SF_FORMAT_OGG)
    {
        s.floats.resize (total);
        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < channels; ++c)
                s.floats[(size_t) (i * channels + c)] = buffer.getSample (c, i);
        // failed is sticky: after one failed write, later calls skip libsndfile and return false,
        // and close reports the failure as well.
        s.failed = s.failed || sf_writef_float (s.file.get(), s.floats.data(), numSamples) != numSamples;
        return ! s.failed;
    }

    // Integers as libsndfile takes them: the sample's bits at the top of an int.
    const auto steps = (double) (1 << (s.format.bits - 1));
    const auto shift = 32 - s.format.bits;
    s.integers.resize (total);
    for (int i = 0; i < numSamples; ++i)
        for (int c = 0; c < channels; ++c)
        {
            // Example at 16 bits without dither: 0.5 gives 16384, -1.0 gives -32768, and 1.0 gives
            // 32768, which is clamped to 32767; the step is then shifted left 16 bits.
            auto value = (double) buffer.getSample (c, i) * steps;
            if (s.dither == Dither::tpdf)
                value += s.nextUniform() - s.nextUniform();
            value = std::floor (value + 0.5);
            // NaN becomes 0, and infinities are clamped to full scale like any other out-of-range
            // value.
            const auto step = std::isnan (value) ? 0.0 : std::clamp (value, -steps, steps - 1.0);
            // The shift is done on the unsigned value, so negative steps keep their bit pattern; a
            // signed left shift of a negative value would not be defined.
            s.integers[(size_t) (i * channels + c)] = (int) ((juce::uint32) (juce::int32) step << shift);
        }
    s.failed = s.failed || sf_writef_int (s.file.get(), s.integers.data(), numSamples) != numSamples;
    return ! s.failed;
}

bool SoundFileWriter::close()
{
    // A second close returns false, because the first one already released the handle.
    if (impl->file == nullptr)
        return false;
    // Closing completes the headers, so its result counts.
    const auto closed = sf_close (impl->file.release()) == SF_ERR_NO_ERROR;
    return closed && ! impl->failed;
}
} // namespace orlenza::render
