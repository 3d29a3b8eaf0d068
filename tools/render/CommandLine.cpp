#include "CommandLine.h"
#include "ToolError.h"

namespace orlenza::render
{
namespace
{
int parseInteger (const juce::String& option, const juce::String& text, int minimum, int maximum)
{
    if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 9)
        throw UsageError (option + " needs a whole number, got \"" + text + "\"");

    const auto value = text.getIntValue();
    if (value < minimum || value > maximum)
        throw UsageError (option + " must be between " + juce::String (minimum) + " and " + juce::String (maximum)
                          + ", got " + text);
    return value;
}

std::pair<juce::String, juce::String> parseSetting (const juce::String& text)
{
    const auto equals = text.indexOfChar ('=');
    if (equals <= 0)
        throw UsageError ("--set needs id=value, got \"" + text + "\"");
    return { text.substring (0, equals).trim(), text.substring (equals + 1).trim() };
}
} // namespace

Options parseCommandLine (const juce::StringArray& arguments)
{
    Options options;
    juce::StringArray positional;
    bool wantsHelp = false, wantsVersion = false, wantsList = false, wantsPresetList = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];

        if (! argument.startsWith ("--") || argument == "--")
        {
            positional.add (argument);
            continue;
        }

        // Both "--block 256" and "--block=256" are accepted.
        juce::String name = argument, inlineValue;
        bool hasInlineValue = false;
        if (const auto equals = argument.indexOfChar ('='); equals > 0)
        {
            name = argument.substring (0, equals);
            inlineValue = argument.substring (equals + 1);
            hasInlineValue = true;
        }

        auto value = [&]() -> juce::String
        {
            if (hasInlineValue)
                return inlineValue;
            if (i + 1 >= arguments.size())
                throw UsageError (name + " needs a value");
            return arguments[++i];
        };

        auto noValue = [&]
        {
            if (hasInlineValue)
                throw UsageError (name + " takes no value");
        };

        if (name == "--help" || name == "-h")            { noValue(); wantsHelp = true; }
        else if (name == "--version")                    { noValue(); wantsVersion = true; }
        else if (name == "--list-params")                { noValue(); wantsList = true; }
        else if (name == "--list-presets")               { noValue(); wantsPresetList = true; }
        else if (name == "--preset")                     options.preset = value();
        else if (name == "--set")                        options.settings.push_back (parseSetting (value()));
        else if (name == "--state")                      options.stateFile = value();
        else if (name == "--save-state")                 options.saveStateFile = value();
        else if (name == "--block")                      options.blockSize = parseInteger (name, value(), 1, 65536);
        else if (name == "--demo")                       options.demoFolder = value();
        else if (name == "--snapshot")                   options.snapshotFile = value();
        else if (name == "--bits")
        {
            options.bits = parseInteger (name, value(), 1, 64);
            if (options.bits != 16 && options.bits != 24 && options.bits != 32)
                throw UsageError ("--bits must be 16, 24 or 32, got " + juce::String (options.bits));
        }
        else if (name == "--scale")
        {
            const auto text = value();
            options.scale = text.getFloatValue();
            if (! text.containsOnly ("0123456789.") || ! (options.scale >= 0.25f && options.scale <= 8.0f))
                throw UsageError ("--scale must be a number from 0.25 to 8, got \"" + text + "\"");
        }
        else
            throw UsageError ("unknown option " + name);
    }

    if (wantsHelp)
    {
        options.mode = Options::Mode::help;
        return options;
    }

    if (wantsVersion)
    {
        options.mode = Options::Mode::version;
        return options;
    }

    const int exclusiveModes = (wantsList ? 1 : 0) + (wantsPresetList ? 1 : 0) + (options.demoFolder.isNotEmpty() ? 1 : 0)
                               + (options.snapshotFile.isNotEmpty() ? 1 : 0);
    if (exclusiveModes > 1)
        throw UsageError ("--list-params, --list-presets, --demo and --snapshot cannot be combined");

    // A preset is a whole setting, as a saved state is: one or the other.
    if (options.preset.isNotEmpty() && options.stateFile.isNotEmpty())
        throw UsageError ("--preset and --state cannot be combined");

    if (exclusiveModes == 1 && ! positional.isEmpty())
        throw UsageError ("unexpected argument \"" + positional[0] + "\"");

    if (wantsList)
        options.mode = Options::Mode::listParameters;
    else if (wantsPresetList)
        options.mode = Options::Mode::listPresets;
    else if (options.demoFolder.isNotEmpty())
        options.mode = Options::Mode::demo;
    else if (options.snapshotFile.isNotEmpty())
        options.mode = Options::Mode::snapshot;
    else if (positional.size() == 2)
    {
        options.mode = Options::Mode::render;
        options.input = positional[0];
        options.output = positional[1];
    }
    else if (positional.isEmpty() && options.saveStateFile.isNotEmpty())
        options.mode = Options::Mode::saveStateOnly;
    else if (positional.isEmpty())
        throw UsageError ("no input and output files given");
    else if (positional.size() == 1)
        throw UsageError ("no output file given");
    else
        throw UsageError ("too many arguments: \"" + positional[2] + "\"");

    return options;
}

juce::String usageText()
{
    return R"(Usage: orlenza-render IN OUT [--preset NAME | --state FILE] [--set id=value ...] [--block N] [--bits 16|24|32] [--save-state FILE]
  or:  orlenza-render [--preset NAME | --state FILE] [--set id=value ...] --save-state FILE
  or:  orlenza-render --list-params
  or:  orlenza-render --list-presets
  or:  orlenza-render --demo OUT_DIR
  or:  orlenza-render --snapshot FILE.png|FILE.jpg [--scale 2] [--preset NAME | --state FILE] [--set id=value ...]
  or:  orlenza-render --help | --version
Renders audio files through the Orlenza processor, offline, the way a host would.

  IN                 WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo. A file shorter than its header
                     says renders what it holds (with a warning). A mono file is taken as a left
                     channel beside a silent right one and comes out as that left channel: half
                     of it passes the side strips, and it comes out much louder than a stereo file
                     (+7.5 LU at the defaults); for the stereo level, give it two equal channels.
  OUT                Written at the input's sample rate, in the format its extension names: WAV
                     (.wav), AIFF (.aif, .aiff) or FLAC (.flac); only when the whole render
                     succeeded, all at once, keeping an existing file's permissions (a read-only
                     one is refused) and writing through a link to where it points.
  --set id=value     Sets a parameter in its own units (dB, Hz, percent, index); may be repeated.
                     Values are snapped and clamped as the parameter does (with a warning).
                     Applied after --preset or --state. See --list-params for ids and ranges.
                     Selectors count from 0: colours 0 Warm, 1 Tube, 2 Tape, 3 Amp, 4 Destroy;
                     compressor types 0 Soft, 1 Smooth, 2 Punch, 3 Hard, 4 Limit.
                     sync (on by default) only couples the editor's Left and Right controls:
                     leftMute=1 mutes the Left strip alone (add rightMute=1 to mute both).
  --preset NAME      Starts from a factory preset (see --list-presets), by its name or the
                     label hosts show, e.g. vocal-presence or "Vocal Presence".
  --state FILE       Starts from a saved state: the binary block a host stores, or its XML text.
  --save-state FILE  Writes the binary state block after --state and --set were applied.
                     With IN and OUT, only once the render succeeded. No two of the files
                     given may be one file (through links or not).
  --block N          Block size handed to the processor (default 512).
  --bits B           Output sample format: 16 or 24-bit integer, 32-bit float (WAV only).
                     Default: 32 for WAV, 24 for AIFF and FLAC.
  --list-params      Prints every parameter: id, name, range and default, in host order.
  --list-presets     Prints the name of every factory preset, one per line.
  --demo OUT_DIR     Writes generated material, its renders through every factory preset with
                     their loudness in and out, and a picture per preset comparing input and output.
  --snapshot FILE    Draws the editor to a PNG (.png) or JPEG (.jpg, .jpeg); works without a display.
  --scale S          Pixel scale of the snapshot (default 1).
  --help             Prints this text.
  --version          Prints the program's name and version.

The default settings are not transparent: every strip runs its colour (Warm, at 0 dB drive)
and input and output are soft-clipped, so a sine at -6 dBFS comes out 1.6 dB louder with a
third harmonic 35 dB below it (at -12 dBFS: +1.8 dB and 40 dB below). The factory presets
keep the loudness of the stereo demo material (see --demo) within 1.5 dB of the input; on
other material, at other levels and on mono files they can change it by more.
)";
}
} // namespace orlenza::render
