#include "InputFile.h"
#include "ToolError.h"

#include <FLAC/stream_decoder.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

namespace orlenza::render
{
namespace
{
enum class Kind
{
    unknown,
    wav,
    aiff,
    flac,
    ogg
};

int chunkName (const char* name) noexcept
{
    return (int) juce::ByteOrder::littleEndianInt (name);
}

bool isChunk (int type, std::initializer_list<const char*> names)
{
    return std::any_of (names.begin(), names.end(), [type] (const char* n) { return type == chunkName (n); });
}

Kind kindFromMagic (const char (&magic)[4])
{
    const auto is = [&] (const char* text, size_t n) { return std::equal (text, text + n, magic); };

    if (is ("RIFF", 4) || is ("RF64", 4)) return Kind::wav;
    if (is ("FORM", 4)) return Kind::aiff;
    if (is ("fLaC", 4) || is ("ID3", 3)) return Kind::flac; // a FLAC stream may start with an ID3v2 tag
    if (is ("OggS", 4)) return Kind::ogg;
    return Kind::unknown;
}

std::unique_ptr<juce::AudioFormat> makeFormat (Kind kind)
{
    switch (kind)
    {
        case Kind::wav:  return std::make_unique<juce::WavAudioFormat>();
        case Kind::aiff: return std::make_unique<juce::AiffAudioFormat>();
        case Kind::flac: return std::make_unique<juce::FlacAudioFormat>();
        case Kind::ogg:  return std::make_unique<juce::OggVorbisAudioFormat>();
        case Kind::unknown: break;
    }
    return nullptr;
}

Kind kindFromExtension (const juce::String& extension)
{
    for (auto kind : { Kind::wav, Kind::aiff, Kind::flac, Kind::ogg })
        if (makeFormat (kind)->getFileExtensions().contains (extension, true))
            return kind;
    return Kind::unknown;
}

ToolError damagedHeader (const juce::String& name)
{
    return ToolError ("cannot read " + name + ": the file's header is damaged");
}

/** What walking a WAV or AIFF file's chunks found. */
struct ChunkWalk
{
    juce::int64 dataStart = -1;        // where the samples begin; -1: no sample data
    std::vector<juce::int64> metadata; // where the metadata chunks begin, in order
    int encoding = -1;                 // WAV: the format tag (an extensible file's subformat)
    int bits = 0;                      // WAV: bits per sample
    juce::String compression;          // AIFF-C: the compression type
};

// WAV format tags.
constexpr int wavPcm = 0x0001, wavFloat = 0x0003, wavALaw = 0x0006, wavMuLaw = 0x0007, wavExtensible = 0xfffe;

/** WAV and AIFF-C encodings the framework's readers lack and libsndfile reads. */
bool readThroughSoundFile (const ChunkWalk& walk)
{
    return (walk.encoding == wavFloat && walk.bits == 64) || walk.encoding == wavALaw || walk.encoding == wavMuLaw
           || juce::StringArray { "fl64", "FL64", "ulaw", "ULAW", "alaw", "ALAW", "in24", "in32", "23ni", "42ni", "raw " }
                  .contains (walk.compression);
}

/** How a message names a WAV encoding no reader here takes. */
juce::String wavEncodingName (int tag)
{
    switch (tag)
    {
        case 0x0002: return "Microsoft ADPCM";
        case 0x0011: return "IMA ADPCM";
        case 0x0031: return "GSM 6.10";
        case 0x0050: return "MPEG audio";
        case 0x0055: return "MP3";
        case 0x0092: return "AC-3";
        case 0x00ff: return "AAC";
        default: return "format tag 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4);
    }
}

/** The renderer has no use for metadata, and the framework's parsers of it trip over damage
    (XML with broken UTF-8 read past the end of its buffer, marker counts that loop for
    seconds, sizes allocated before reading). Its reader is shown these chunks as JUNK, which
    it skips the way it skips any chunk it does not know. */
class MetadataHidingStream : public juce::InputStream
{
public:
    MetadataHidingStream (std::unique_ptr<juce::InputStream> s, std::vector<juce::int64> chunkStarts)
        : source (std::move (s)), hidden (std::move (chunkStarts)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int maxBytes) override
    {
        const auto start = source->getPosition();
        const auto got = source->read (destination, maxBytes);
        auto* bytes = static_cast<char*> (destination);

        for (auto id = std::lower_bound (hidden.begin(), hidden.end(), start - 3); id != hidden.end() && *id < start + got; ++id)
            for (juce::int64 i = 0; i < 4; ++i)
                if (*id + i >= start && *id + i < start + got)
                    bytes[*id + i - start] = "JUNK"[i];

        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<juce::int64> hidden;
};

/** Walks a WAV file's chunks the way the framework's reader walks them (with its metadata
    hidden): its samples begin at the last `data` chunk. */
ChunkWalk walkWav (juce::InputStream& in, const juce::String& name)
{
    ChunkWalk walk;
    juce::uint64 end = 0;
    bool rf64 = false;
    juce::int64 rf64DataLength = 0;

    const auto first = in.readInt();
    if (first == chunkName ("RF64"))
    {
        in.skipNextBytes (4); // the RIFF size is in the ds64 chunk
        rf64 = true;
    }
    else if (first == chunkName ("RIFF"))
    {
        const auto length = (juce::uint64) (juce::uint32) in.readInt();
        end = length + (juce::uint64) in.getPosition();
    }
    else
    {
        return walk;
    }

    const auto riffStart = in.getPosition();
    if (in.readInt() != chunkName ("WAVE"))
        return walk;

    if (rf64 && in.readInt() == chunkName ("ds64"))
    {
        const auto length = (juce::uint32) in.readInt();
        if (length < 28)
            return walk;

        const auto chunkEnd = in.getPosition() + length + (length & 1);
        end = (juce::uint64) in.readInt64() + (juce::uint64) riffStart;
        rf64DataLength = in.readInt64();

        // The framework adds this to a file position; anything near the int64 limit overflows.
        if (rf64DataLength > ((juce::int64) 1 << 60))
            throw damagedHeader (name);

        in.setPosition (chunkEnd);
    }

    while ((juce::uint64) in.getPosition() < end && ! in.isExhausted())
    {
        const auto type = in.readInt();
        const auto length = (juce::uint32) in.readInt();
        const auto bodyStart = in.getPosition();
        auto chunkEnd = bodyStart + length + (length & 1);

        if (type == chunkName ("data"))
        {
            if (rf64 && rf64DataLength > 0)
                chunkEnd = bodyStart + rf64DataLength + (rf64DataLength & 1);
            walk.dataStart = bodyStart;
        }
        else if (type == chunkName ("fmt "))
        {
            // The reader names a speaker for each channel past those a mask gives, and runs out
            // of names after a hundred or so; only mono and stereo are rendered anyway.
            walk.encoding = (juce::uint16) in.readShort();
            if (const auto channels = (juce::uint16) in.readShort(); channels > 2)
                throw ToolError (name + " has " + juce::String (channels) + " channels; only mono and stereo files can be rendered");
            in.skipNextBytes (10); // rate, bytes per second, block size
            walk.bits = (juce::uint16) in.readShort();
            if (walk.encoding == wavExtensible && length >= 40)
            {
                in.skipNextBytes (8); // extension size, valid bits, channel mask
                walk.encoding = (juce::uint16) in.readShort(); // the subformat's first two bytes are the tag it stands for
            }
        }
        else if (isChunk (type, { "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" }))
        {
            // Empty ones stay: the reader parses them harmlessly, and stops at an empty chunk it does not know.
            if (length > 0)
                walk.metadata.push_back (bodyStart - 8);
        }
        else if (chunkEnd <= bodyStart)
        {
            break;
        }

        in.setPosition (chunkEnd);
    }

    return walk;
}

/** Walks an AIFF or AIFC file's chunks the way the framework's reader walks them (with its
    metadata hidden): its samples begin after the `SSND` chunk's offset field, plus the offset. */
ChunkWalk walkAiff (juce::InputStream& in, const juce::String& name)
{
    ChunkWalk walk;

    if (in.readInt() != chunkName ("FORM"))
        return walk;

    const auto formLength = in.readIntBigEndian();
    const auto end = in.getPosition() + formLength;
    const auto formType = in.readInt();
    if (formType != chunkName ("AIFF") && formType != chunkName ("AIFC"))
        return walk;

    bool hasVersion = false, hasData = false, hasFormat = false;

    while (in.getPosition() < end)
    {
        const auto type = in.readInt();
        const auto length = (juce::uint32) in.readIntBigEndian();
        const auto bodyStart = in.getPosition();
        const auto chunkEnd = bodyStart + length;

        if (type == chunkName ("FVER"))
        {
            hasVersion = true;
            const auto version = in.readIntBigEndian();
            if (version != 0 && version != (int) 0xa2805140)
                break;
        }
        else if (type == chunkName ("COMM"))
        {
            hasFormat = true;
            in.skipNextBytes (8); // channels, frames, bits
            unsigned char rate[10] {};
            in.read (rate, 10);
            // The reader stops at a rate outside what it can convert.
            if ((rate[0] & 0x80) != 0 || rate[0] <= 0x3f || rate[0] > 0x40 || (rate[0] == 0x40 && rate[1] > 0x1c))
                break;
            if (formType == chunkName ("AIFC") && length > 18)
            {
                char compression[4] {};
                in.read (compression, 4);
                walk.compression = juce::String (compression, 4);
            }
        }
        else if (type == chunkName ("SSND"))
        {
            hasData = true;
            const auto offset = in.readIntBigEndian();
            walk.dataStart = in.getPosition() + 4 + offset; // past the block size field and the offset
            if (walk.dataStart < 0)
                throw damagedHeader (name);
        }
        else
        {
            if (isChunk (type, { "MARK", "COMT", "INST", "basc", "cate" }))
                walk.metadata.push_back (bodyStart - 8);

            if ((hasVersion && hasData && hasFormat) || in.isExhausted())
                break;
        }

        in.setPosition (chunkEnd + (chunkEnd & 1));
    }

    return walk;
}

/** Frames a FLAC stream really delivers, up to `limit`. Its STREAMINFO may announce any
    length, and the framework's reader gives silence past the end of the frames; so the
    stream is decoded once ahead, through the same library and the same lenient error
    handling as the reader, only counting. */
juce::int64 countFlacFrames (juce::InputStream& in, juce::int64 limit)
{
    struct Count
    {
        juce::InputStream& in;
        juce::int64 limit;
        juce::int64 frames = 0;
    } count { in, limit };

    const auto read = [] (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        auto& c = *static_cast<Count*> (data);
        const auto got = c.in.read (buffer, (int) std::min<size_t> (*bytes, INT_MAX));
        *bytes = (size_t) std::max (0, got);
        return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    };
    const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data)
    {
        auto& c = *static_cast<Count*> (data);
        c.frames += frame->header.blocksize;
        return c.frames >= c.limit ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return 0;

    if (FLAC__stream_decoder_init_stream (decoder, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error, &count)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream (decoder);

    FLAC__stream_decoder_delete (decoder);
    return std::min (count.frames, limit);
}

/** Frames an Ogg Vorbis stream really delivers, up to `limit`, decoding it once ahead: the
    length the framework's reader reports comes from the last page's granule position, which
    may say anything, and that reader gives silence past the end. It also reads every link with
    the first link's channel count, so streams whose links differ in it are refused. */
juce::int64 countVorbisFrames (juce::InputStream& in, juce::int64 limit, const juce::String& name)
{
    // The same stream callbacks as the framework's reader, so both see the same pages.
    ov_callbacks callbacks {};
    callbacks.read_func = [] (void* buffer, size_t size, size_t count, void* source) -> size_t
    {
        return size == 0 ? 0 : (size_t) static_cast<juce::InputStream*> (source)->read (buffer, (int) (size * count)) / size;
    };
    callbacks.seek_func = [] (void* source, ogg_int64_t offset, int whence) -> int
    {
        auto* stream = static_cast<juce::InputStream*> (source);
        if (whence == SEEK_CUR)
            offset += stream->getPosition();
        else if (whence == SEEK_END)
            offset += stream->getTotalLength();
        stream->setPosition (offset);
        return 0;
    };
    callbacks.tell_func = [] (void* source) -> long { return (long) static_cast<juce::InputStream*> (source)->getPosition(); };

    OggVorbis_File file;
    if (ov_open_callbacks (&in, &file, nullptr, 0, callbacks) != 0)
        return 0;

    const auto* first = ov_info (&file, -1);
    const auto channels = first != nullptr ? first->channels : 0;

    for (int link = 0; link < ov_streams (&file); ++link)
        if (const auto* info = ov_info (&file, link); info == nullptr || info->channels != channels)
        {
            ov_clear (&file);
            throw ToolError ("cannot read " + name + ": its Ogg streams differ in channel count");
        }

    juce::int64 frames = 0;
    while (frames < limit)
    {
        float** pcm = nullptr;
        int link = 0;
        const auto got = ov_read_float (&file, &pcm, (int) std::min<juce::int64> (4096, limit - frames), &link);
        if (got <= 0)
            break; // the end, or a hole the framework's reader stops at as well
        frames += got;
    }

    ov_clear (&file);
    return std::min (frames, limit);
}

juce::String seconds (juce::int64 frames, double sampleRate)
{
    return juce::String ((double) frames / sampleRate, 2) + " s";
}
} // namespace

juce::String InputAudio::shortfallWarning() const
{
    if (length >= claimedLength)
        return {};

    return name + " is shorter than its header says (" + seconds (claimedLength, reader->sampleRate) + "); rendered the "
           + juce::String (length) + " samples (" + seconds (length, reader->sampleRate) + ") it holds";
}

InputAudio openInput (const juce::File& file)
{
    const auto name = file.getFullPathName();

    if (file.isDirectory())
        throw ToolError ("input " + name + " is a folder");
    if (! file.existsAsFile())
        throw ToolError ("input file " + name + " does not exist");
    if (! file.hasReadAccess())
        throw ToolError ("cannot read " + name + ": permission denied");

    return openInput (streamsOf (file), name, file.getFileExtension());
}

InputAudio openInput (const StreamSource& source, const juce::String& name, const juce::String& extension, juce::int64 frameLimit)
{
    const auto openStream = [&]
    {
        auto stream = source();
        if (stream == nullptr)
            throw ToolError ("cannot read " + name);
        return stream;
    };

    auto kind = Kind::unknown;
    bool kindFromBytes = false;
    juce::int64 size = 0;
    ChunkWalk walk;
    {
        auto stream = openStream();
        size = stream->getTotalLength();
        char magic[4] {};
        stream->read (magic, 4);
        stream->setPosition (0);

        kind = kindFromMagic (magic);
        kindFromBytes = kind != Kind::unknown;
        if (kind == Kind::unknown)
            kind = kindFromExtension (extension);

        // Before the framework's reader sees the file: the walk refuses what it cannot take.
        if (kind == Kind::wav)
            walk = walkWav (*stream, name);
        else if (kind == Kind::aiff)
            walk = walkAiff (*stream, name);
    }

    std::unique_ptr<juce::AudioFormatReader> reader;
    const auto throughSoundFile = readThroughSoundFile (walk);
    juce::String problem;
    if (throughSoundFile)
        reader = createSoundFileReader (openStream(), kind == Kind::wav ? "WAV" : "AIFF", problem);
    else if (auto format = makeFormat (kind))
        reader.reset (format->createReaderFor (new MetadataHidingStream (openStream(), std::move (walk.metadata)), true));

    if (reader == nullptr)
    {
        if (throughSoundFile)
            throw ToolError ("cannot read " + name + ": " + problem);
        if (kind == Kind::wav && walk.encoding >= 0 && walk.encoding != wavPcm && walk.encoding != wavFloat)
            throw ToolError ("cannot read " + name + ": a WAV file of " + wavEncodingName (walk.encoding)
                             + ", an encoding not supported (WAV files of integer, floating-point, mu-law or A-law samples are)");
        if (kind == Kind::aiff && walk.compression.isNotEmpty())
            throw ToolError ("cannot read " + name + ": an AIFF-C file compressed as \"" + walk.compression.trimEnd()
                             + "\", an encoding not supported (AIFF-C files of integer, floating-point, mu-law or A-law samples are)");
        if (kindFromBytes)
            throw ToolError ("cannot read " + name + ": its " + (kind == Kind::wav ? "WAV" : kind == Kind::aiff ? "AIFF" : kind == Kind::flac ? "FLAC" : "Ogg")
                             + " header is damaged or describes samples that cannot be read");
        throw ToolError ("cannot read " + name + ": not a WAV, AIFF, FLAC or Ogg Vorbis file");
    }

    // A WAV file may wrap an Ogg Vorbis stream; the framework then hands back its Ogg reader.
    if (reader->getFormatName() == juce::OggVorbisAudioFormat().getFormatName())
        kind = Kind::ogg;

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw ToolError (name + " has " + juce::String (reader->numChannels)
                         + " channels; only mono and stereo files can be rendered");

    if (! (reader->sampleRate > 0.0) || reader->lengthInSamples < 0)
        throw damagedHeader (name);

    InputAudio input;
    input.name = name;
    input.claimedLength = reader->lengthInSamples;
    const auto wanted = std::min (input.claimedLength, frameLimit);
    juce::int64 held = 0;

    if (throughSoundFile)
    {
        held = reader->lengthInSamples; // libsndfile counts what the file holds
    }
    else if (kind == Kind::wav || kind == Kind::aiff)
    {
        // The framework's converters know these sizes only; others would be read as garbage
        // (or, with frames wider than its buffer, not at all).
        const auto bits = reader->bitsPerSample;
        if (reader->usesFloatingPointData ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
            throw ToolError ("cannot read " + name + ": " + juce::String (bits) + "-bit "
                             + (reader->usesFloatingPointData ? "floating-point " : "") + "samples are not supported");

        const auto bytesPerFrame = (juce::int64) (reader->numChannels * bits / 8);
        held = walk.dataStart < 0 || walk.dataStart >= size ? 0 : (size - walk.dataStart) / bytesPerFrame;
    }
    else if (kind == Kind::flac)
    {
        held = countFlacFrames (*openStream(), wanted);
    }
    else
    {
        held = countVorbisFrames (*openStream(), wanted, name);
    }

    input.length = std::min (wanted, held);
    input.reader = std::move (reader);

    if (input.claimedLength > 0 && input.length == 0)
        throw ToolError ("cannot read " + name + ": the file holds no audio, though its header announces "
                         + seconds (input.claimedLength, input.reader->sampleRate));

    return input;
}

bool readInput (InputAudio& input, int chunkSize,
                const std::function<bool (juce::AudioBuffer<float>& chunk, juce::int64 position)>& use)
{
    const auto numChannels = (int) input.reader->numChannels;
    juce::AudioBuffer<float> buffer (numChannels, chunkSize);

    for (juce::int64 position = 0; position < input.length; position += chunkSize)
    {
        const auto count = (int) std::min<juce::int64> (chunkSize, input.length - position);
        buffer.setSize (numChannels, count, false, false, true);

        if (! input.reader->read (&buffer, 0, count, position, true, true))
            throw ToolError ("cannot decode " + input.name + " at sample " + juce::String (position));

        if (! use (buffer, position))
            return false;
    }

    return true;
}
} // namespace orlenza::render
