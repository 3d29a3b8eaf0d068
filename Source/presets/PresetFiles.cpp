/*
 * Writes and reads the preset files of two plug-in formats. vst3PresetFile lays out a .vstpreset
 * as a 48-byte header, the component state as one chunk, then a chunk list naming that chunk
 * "Comp". readVst3PresetFile walks the same layout back, checking every offset with holds before
 * it reads, and accepts the class id in either byte order. readLv2PresetState scans Turtle text
 * for the state property, reads its string literal and decodes it from base64, failing unless
 * exactly one value is found.
 */
#include "PresetFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orlenza
{
namespace
{
constexpr juce::int64 vst3HeaderSize = 4 + 4 + 32 + 8; // "VST3", version, class id, chunk list offset

// Reads little-endian whatever the machine's order; callers must have checked the bytes with holds
// first.
juce::int64 readInt64At (const juce::MemoryBlock& block, juce::int64 offset)
{
    return (juce::int64) juce::ByteOrder::littleEndianInt64 (block.begin() + offset);
}

juce::int32 readInt32At (const juce::MemoryBlock& block, juce::int64 offset)
{
    return (juce::int32) juce::ByteOrder::littleEndianInt (block.begin() + offset);
}

bool holds (const juce::MemoryBlock& block, juce::int64 offset, juce::int64 size)
{
    // Compares size with the room left after offset rather than adding them, so huge values cannot
    // overflow: on a 48-byte file, offset 40 with size 8 passes, offset 41 fails.
    return offset >= 0 && size >= 0 && offset <= (juce::int64) block.getSize() && size <= (juce::int64) block.getSize() - offset;
}

/** The Turtle string literal starting at `start` ("..." or """..."""), unescaped. */
bool readStringLiteral (const juce::String& text, int start, juce::String& value)
{
    // The long form is tested first because """ also begins with the one-quote form.
    const auto isLong = text.substring (start, start + 3) == "\"\"\"";
    const auto quote = isLong ? juce::String ("\"\"\"") : juce::String ("\"");
    if (! text.substring (start).startsWith (quote))
        return false;

    juce::String result;
    for (auto i = start + quote.length(); i < text.length(); ++i)
    {
        const auto c = text[i];
        // \n, \t and \r become control characters; any other escaped character, such as \" or \\,
        // is kept as itself. A backslash as the last character is copied as is.
        if (c == '\\' && i + 1 < text.length())
        {
            const auto escaped = text[++i];
            result << juce::String::charToString (escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped == 'r' ? '\r' : escaped);
        }
        else if (text.substring (i).startsWith (quote))
        {
            value = result;
            return true;
        }
        else
            result << juce::String::charToString (c);
    }
    // Reached only when no closing quote follows.
    return false;
}
} // namespace

juce::String vst3ComponentClassId (bool windowsOrder)
{
    const auto id = juce::VST3ClientExtensions::convertJucePluginId (JucePlugin_ManufacturerCode, JucePlugin_PluginCode,
                                                                     juce::VST3ClientExtensions::InterfaceType::component);
    constexpr int textOrder[] { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
    constexpr int windowsTextOrder[] { 3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };

    juce::String text;
    // Windows order reverses bytes 0 to 3 and swaps 4-5 and 6-7: bytes 00 11 22 33 start the text
    // as "33221100".
    for (const auto index : windowsOrder ? windowsTextOrder : textOrder)
        text << juce::String::toHexString ((int) id[(size_t) index]).paddedLeft ('0', 2).toUpperCase();
    return text;
}

juce::MemoryBlock vst3PresetFile (const juce::MemoryBlock& componentState)
{
   #if JUCE_WINDOWS
    const auto classId = vst3ComponentClassId (true);
   #else
    const auto classId = vst3ComponentClassId (false);
   #endif
    jassert (classId.length() == 32);

    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1); // format version
    out.write (classId.toRawUTF8(), 32);
    // With a 100-byte state the list starts at 48 + 100 = 148.
    out.writeInt64 (vst3HeaderSize + (juce::int64) componentState.getSize()); // where the chunk list starts

    out.write (componentState.getData(), componentState.getSize());

    // One entry: id "Comp", offset 48, size of the state.
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (vst3HeaderSize);
    out.writeInt64 ((juce::int64) componentState.getSize());
    return out.getMemoryBlock();
}

juce::Result readVst3PresetFile (const juce::MemoryBlock& file, juce::MemoryBlock& componentState)
{
    // At least 48 bytes, so the class id at 8 and the list offset at 40 lie inside the file.
    if (file.getSize() < (size_t) vst3HeaderSize || std::memcmp (file.begin(), "VST3", 4) != 0)
        return juce::Result::fail ("is not a VST3 preset");

    const auto classId = juce::String::fromUTF8 (file.begin() + 8, 32);
    // Either spelling is accepted, so a file written on one system loads on the other.
    if (! classId.equalsIgnoreCase (vst3ComponentClassId (false)) && ! classId.equalsIgnoreCase (vst3ComponentClassId (true)))
        return juce::Result::fail ("is a VST3 preset for another plug-in (class " + classId + ")");

    const auto listOffset = readInt64At (file, 40);
    if (! holds (file, listOffset, 8) || std::memcmp (file.begin() + listOffset, "List", 4) != 0)
        return juce::Result::fail ("is a damaged VST3 preset (no chunk list)");

    const auto count = readInt32At (file, listOffset + 4);
    constexpr juce::int64 entrySize = 4 + 8 + 8;
    // entrySize is 64-bit, so count * 20 cannot overflow here.
    if (count < 0 || ! holds (file, listOffset + 8, count * entrySize))
        return juce::Result::fail ("is a damaged VST3 preset (chunk list cut off)");

    for (juce::int32 i = 0; i < count; ++i)
    {
        const auto entry = listOffset + 8 + i * entrySize;
        // The first "Comp" entry wins; any later one is ignored.
        if (std::memcmp (file.begin() + entry, "Comp", 4) != 0)
            continue;

        const auto offset = readInt64At (file, entry + 4), size = readInt64At (file, entry + 12);
        if (! holds (file, offset, size))
            return juce::Result::fail ("is a damaged VST3 preset (its state lies outside the file)");
        componentState.replaceAll (file.begin() + offset, (size_t) size);
        return juce::Result::ok();
    }
    return juce::Result::fail ("is a VST3 preset without the plug-in's state (a controller-only preset)");
}

juce::String lv2StateProperty()
{
    return juce::String (JucePlugin_LV2URI) + ":StateString";
}

juce::Result readLv2PresetState (const juce::String& turtle, juce::MemoryBlock& state)
{
    // Hosts write the property in full (<urn:...:StateString>) or through a prefix (x:StateString).
    const juce::String localName (":StateString");
    int found = 0;
    juce::String literal;

    // Resumes one past each match, so every occurrence is tried, including ones that are not
    // stored values.
    for (auto at = turtle.indexOf (localName); at >= 0; at = turtle.indexOf (at + 1, localName))
    {
        auto start = at + localName.length();
        // Skips the closing '>' of the full IRI form.
        if (turtle[start] == '>')
            ++start;
        while (juce::CharacterFunctions::isWhitespace (turtle[start]))
            ++start;

        juce::String value;
        if (! readStringLiteral (turtle, start, value))
            continue; // the name in a description, not a stored value

        ++found;
        literal = value;
    }

    if (found == 0)
        return juce::Result::fail ("holds no Orlenza state (no " + lv2StateProperty() + " value)");
    if (found > 1)
        return juce::Result::fail ("holds " + juce::String (found) + " Orlenza states; give a file with one preset");

    state.reset();
    // Trimmed because a long literal may carry newlines or indentation around the base64 text.
    if (! state.fromBase64Encoding (literal.trim()))
        return juce::Result::fail ("holds a damaged Orlenza state");
    return juce::Result::ok();
}
} // namespace orlenza
