/*
 * Turns the program's argument list into an Options value and holds the text printed for --help.
 * One pass over the arguments sorts them into positional names and options, taking values as
 * "--name value" or "--name=value", and records which options were given. Once the pass ends,
 * --help and then --version win outright, combinations that clash or that would be ignored are
 * refused, and the mode is chosen from what remains. Positional names then become the batch's
 * inputs or a single input and output. Every refusal is a UsageError that names the argument at
 * fault.
 */
#include "CommandLine.h"
#include "ToolError.h"

namespace orlenza::render
{
namespace
{
// Strips one leading sign and requires the rest to be digits, so "12abc", "1.5" and a lone "-" are
// all refused as not whole numbers. More than nine digits could overflow getIntValue, so such text
// is mapped to just past the nearer bound instead: "--jobs 99999999999" reports that it must be
// between 1 and 256. The callers' bounds are small, so minimum - 1 and maximum + 1 stay within
// int.
int parseInteger (const juce::String& option, const juce::String& text, int minimum, int maximum)
{
    const auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;
    // The isEmpty check refuses an empty text and a bare sign.
    if (! digits.containsOnly ("0123456789") || digits.isEmpty())
        throw UsageError (option + " needs a whole number, got \"" + text + "\"");

    // Too many digits for an int is out of range too, whatever the sign.
    const auto value = digits.length() > 9 ? (text.startsWithChar ('-') ? minimum - 1 : maximum + 1) : text.getIntValue();
    if (value < minimum || value > maximum)
        throw UsageError (option + " must be between " + juce::String (minimum) + " and " + juce::String (maximum)
                          + ", got " + text);
    return value;
}

// Splits at the first '=', so the value may hold further '=' signs, and trims both sides: "gain =
// -3dB" gives ("gain", "-3dB"). An index of -1 means there is no '=', and an index of 0 means the
// id is empty; both are refused. An empty value ("gain=") passes here.
std::pair<juce::String, juce::String> parseSetting (const juce::String& text)
{
    const auto equals = text.indexOfChar ('=');
    if (equals <= 0)
        throw UsageError ("--set needs id=value, got \"" + text + "\"");
    return { text.substring (0, equals).trim(), text.substring (equals + 1).trim() };
}
} // namespace

// Throws UsageError for any argument or combination it cannot use. Otherwise the returned Options
// carries the mode and only those fields that mode reads.
Options parseCommandLine (const juce::StringArray& arguments)
{
    Options options;
    juce::StringArray positional;
    // These are only recorded during the pass and judged after it, so their order on the line does
    // not matter. An error raised inside the pass still comes first: in "--bogus --help", the
    // unknown option is reported rather than the help shown.
    bool wantsHelp = false, wantsVersion = false, wantsList = false, wantsPresetList = false, wantsLong = false;
    // These record that an option appeared, apart from its value. That lets a second --preset,
    // --state or --out-dir be caught, and lets --scale be refused without --snapshot even though
    // scale has a default.
    bool presetGiven = false, stateGiven = false, outDirGiven = false;
    bool scaleGiven = false, optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];

        // After "--" everything is a file name, so files whose names start with '-' can be given.
        if (optionsEnded || ! argument.startsWithChar ('-') || argument == "-")
        {
            positional.add (argument);
            continue;
        }
        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }
        // "-h" is the only short option; any other single-dash argument is refused just below.
        if (argument == "-h")
        {
            wantsHelp = true;
            continue;
        }
        if (! argument.startsWith ("--"))
            throw UsageError ("unknown option " + argument + " (a file whose name starts with '-' goes after --)");

        // Both "--block 256" and "--block=256" are accepted.
        juce::String name = argument, inlineValue;
        bool hasInlineValue = false;
        // The argument starts with "--", so any '=' found lies past the dashes. Only the first '='
        // splits: "--set=a=b" gives the name "--set" and the value "a=b", which parseSetting then
        // splits into ("a", "b").
        if (const auto equals = argument.indexOfChar ('='); equals > 0)
        {
            name = argument.substring (0, equals);
            inlineValue = argument.substring (equals + 1);
            hasInlineValue = true;
        }

        // Without an inline value, this consumes the next argument by advancing i, whatever it
        // looks like. So "--out-dir --jobs 4" takes "--jobs" as the folder and then "4" as a
        // positional.
        auto value = [&]() -> juce::String
        {
            if (hasInlineValue)
                return inlineValue;
            if (i + 1 >= arguments.size())
                throw UsageError (name + " needs a value");
            return arguments[++i];
        };

        // An empty name (an unset variable in a loop) or a second one would otherwise be taken
        // silently: plain defaults, or the last of the two.
        auto onceNonEmpty = [] (const juce::String& option, const juce::String& earlier, const juce::String& given, bool& seen) -> juce::String
        {
            // Being given twice is checked before emptiness, so the message names both values even
            // when the second is empty.
            if (seen)
                throw UsageError (option + " was given twice (\"" + earlier + "\" and \"" + given + "\"): give one");
            if (given.trim().isEmpty())
                throw UsageError (option + " needs a name; an empty one was given");
            seen = true;
            return given;
        };

        // Called by the options that take no value, so "--show=1" is refused rather than read as
        // --show.
        auto noValue = [&]
        {
            if (hasInlineValue)
                throw UsageError (name + " takes no value");
        };

        // Each --set adds to a list in command-line order. --save-state, --demo and --snapshot
        // have no twice-check, so the last one given wins. The numeric options are range-checked
        // as they are read.
        if (name == "--help")                            { noValue(); wantsHelp = true; }
        else if (name == "--version")                    { noValue(); wantsVersion = true; }
        else if (name == "--list-params")                { noValue(); wantsList = true; }
        else if (name == "--list-presets")               { noValue(); wantsPresetList = true; }
        else if (name == "--long")                       { noValue(); wantsLong = true; }
        else if (name == "--show")                       { noValue(); options.show = true; }
        else if (name == "--preset")                     options.preset = onceNonEmpty (name, options.preset, value(), presetGiven);
        else if (name == "--set")                        options.settings.push_back (parseSetting (value()));
        else if (name == "--state")                      options.stateFile = onceNonEmpty (name, options.stateFile, value(), stateGiven);
        else if (name == "--save-state")                 options.saveStateFile = value();
        else if (name == "--block")                      options.blockSize = parseInteger (name, value(), 1, 65536);
        else if (name == "--demo")                       options.demoFolder = value();
        else if (name == "--out-dir")                    options.outDir = onceNonEmpty (name, options.outDir, value(), outDirGiven);
        else if (name == "--jobs")                       options.jobs = parseInteger (name, value(), 1, 256);
        else if (name == "--snapshot")                   options.snapshotFile = value();
        else if (name == "--bits")
        {
            // The range check comes first, so text that is not a number gets the general message.
            // A number in range but not 16, 24 or 32, such as 20, gets the specific one.
            options.bits = parseInteger (name, value(), 1, 64);
            if (options.bits != 16 && options.bits != 24 && options.bits != 32)
                throw UsageError ("--bits must be 16, 24 or 32, got " + juce::String (options.bits));
        }
        else if (name == "--format")
        {
            // The value is normalized before it is checked: " AIF " becomes "aiff" and is
            // accepted.
            options.format = value().trim().toLowerCase();
            if (options.format == "aif")
                options.format = "aiff";
            if (! juce::StringArray { "wav", "aiff", "flac", "ogg" }.contains (options.format))
                throw UsageError ("--format must be wav, aiff, flac or ogg, got \"" + options.format + "\"");
        }
        else if (name == "--dither")
        {
            const auto text = value().trim().toLowerCase();
            if (text == "tpdf")
                options.dither = Options::Dither::tpdf;
            else if (text == "none")
                options.dither = Options::Dither::none;
            else
                throw UsageError ("--dither must be tpdf or none, got \"" + text + "\"");
        }
        else if (name == "--no-metadata")                { noValue(); options.metadata = false; }
        else if (name == "--scale")
        {
            const auto text = value();
            // Set before validation; a bad value throws anyway, so the order has no effect on the
            // result.
            scaleGiven = true;
            options.scale = text.getFloatValue();
            // The character check refuses signs and exponents ("-1", "1e0") that getFloatValue
            // would read. The range check then refuses "0.1" and "9": "2" gives 2.0 and passes.
            if (! text.containsOnly ("0123456789.") || ! (options.scale >= 0.25f && options.scale <= 8.0f))
                throw UsageError ("--scale must be a number from 0.25 to 8, got \"" + text + "\"");
        }
        else
            throw UsageError ("unknown option " + name);
    }

    // Help is checked before any of the combination rules below, so "--help --demo x --snapshot y"
    // prints the help.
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

    // Each of these four selects a whole mode of its own, so more than one of them cannot be
    // honoured.
    const int exclusiveModes = (wantsList ? 1 : 0) + (wantsPresetList ? 1 : 0) + (options.demoFolder.isNotEmpty() ? 1 : 0)
                               + (options.snapshotFile.isNotEmpty() ? 1 : 0);
    if (exclusiveModes > 1)
        throw UsageError ("--list-params, --list-presets, --demo and --snapshot cannot be combined");

    // A preset is a whole setting, as a saved state is: one or the other.
    if (options.preset.isNotEmpty() && options.stateFile.isNotEmpty())
        throw UsageError ("--preset and --state cannot be combined");

    // Those four modes read no files from the command line, so a positional name, or --out-dir,
    // has nowhere to go.
    if (exclusiveModes == 1 && ! positional.isEmpty())
        throw UsageError ("unexpected argument \"" + positional[0] + "\"");
    if (exclusiveModes == 1 && outDirGiven)
        throw UsageError ("--out-dir goes with input files only, not with --list-params, --list-presets, --demo or --snapshot");
    // A parsed --jobs is never 0, so a value of 0 here stands for not given.
    if (options.jobs != 0 && ! outDirGiven)
        throw UsageError ("--jobs goes with --out-dir (several inputs rendered at once)");

    // Options that would be ignored are refused rather than dropped without a word.
    const auto configures = options.preset.isNotEmpty() || options.stateFile.isNotEmpty() || ! options.settings.empty();
    // Listing and demo start from no configured setting, so any option that would change or print
    // a setting is refused for them. --snapshot is left out of this rule because it draws the
    // configured setting.
    if ((wantsList || wantsPresetList || options.demoFolder.isNotEmpty()) && (configures || options.show || options.saveStateFile.isNotEmpty()))
        throw UsageError (juce::String (wantsList ? "--list-params" : wantsPresetList ? "--list-presets" : "--demo")
                          + " takes no --preset, --state, --set, --show or --save-state (--show prints the values they give)");
    if (wantsLong && ! wantsPresetList)
        throw UsageError ("--long goes with --list-presets");
    if (scaleGiven && options.snapshotFile.isEmpty())
        throw UsageError ("--scale applies to --snapshot only");
    if (options.snapshotFile.isNotEmpty() && options.saveStateFile.isNotEmpty())
        throw UsageError ("--snapshot and --save-state cannot be combined");
    // Reached only once --long has been checked against --list-presets.
    options.longListing = wantsLong;

    // The order of these tests decides ties among the modes that can still be combined. With
    // --out-dir, any positionals are inputs. Exactly two positionals without --out-dir mean input
    // and output. With no positionals, --save-state is checked before --show, so "--save-state
    // s.bin --show" selects saveStateOnly.
    if (wantsList)
        options.mode = Options::Mode::listParameters;
    else if (wantsPresetList)
        options.mode = Options::Mode::listPresets;
    else if (options.demoFolder.isNotEmpty())
        options.mode = Options::Mode::demo;
    else if (options.snapshotFile.isNotEmpty())
        options.mode = Options::Mode::snapshot;
    else if (outDirGiven)
    {
        // Every positional is an input; each child reads its file by name, so there is no
        // standard input to share between them.
        if (positional.isEmpty())
            throw UsageError ("no input files given for --out-dir");
        for (const auto& input : positional)
        {
            // A "-" reaches the positionals either as itself or after "--"; an empty name comes
            // from an empty argument, which does not start with '-'.
            if (input == "-")
                throw UsageError ("- (standard input) cannot be an input of --out-dir; give file names");
            if (input.isEmpty())
                throw UsageError ("an input's name is empty");
        }
        options.mode = Options::Mode::batch;
        options.inputs = positional;
    }
    else if (positional.size() == 2)
    {
        // Either name may be "-" here, for standard input or standard output.
        options.mode = Options::Mode::render;
        options.input = positional[0];
        options.output = positional[1];
    }
    else if (positional.isEmpty() && options.saveStateFile.isNotEmpty())
        options.mode = Options::Mode::saveStateOnly;
    else if (positional.isEmpty() && options.show)
        options.mode = Options::Mode::showOnly;
    else if (positional.isEmpty())
        throw UsageError ("no input and output files given");
    else if (positional.size() == 1)
        throw UsageError ("no output file given");
    else
        throw UsageError ("too many arguments: \"" + positional[2] + "\" (to render several files, give --out-dir DIR)");

    return options;
}

// Returns the fixed usage and option reference; the raw string ends with a newline, so callers can
// print it as it is.
juce::String usageText()
{
    return R"(Usage: orlenza-render IN OUT [--preset NAME | --state FILE] [--set id=value ...] [--block N] [--bits 16|24|32]
                       [--format wav|aiff|flac|ogg] [--dither tpdf|none] [--no-metadata] [--save-state FILE]
  or:  orlenza-render IN... --out-dir DIR [--jobs N] [options]
  or:  orlenza-render [--preset NAME | --state FILE] [--set id=value ...] --save-state FILE
  or:  orlenza-render [--preset NAME | --state FILE] [--set id=value ...] --show
  or:  orlenza-render --list-params
  or:  orlenza-render --list-presets [--long]
  or:  orlenza-render --demo OUT_DIR
  or:  orlenza-render --snapshot FILE.png|FILE.jpg [--scale 2] [--preset NAME | --state FILE] [--set id=value ...]
  or:  orlenza-render --help | --version
Renders audio files through the Orlenza processor, offline, the way a host would.

  IN                 WAV (integer, float, mu-law or A-law samples; RIFF, RF64 or extensible),
                     AIFF or AIFF-C, FLAC or Ogg Vorbis, mono or stereo; - reads standard input.
                     A file shorter than its header says renders what it holds (with a warning). A mono file is taken as a left
                     channel beside a silent right one and comes out as that left channel: half
                     of it passes the side strips, and it comes out much louder than a stereo file
                     (+7.5 LU at the defaults); for the stereo level, give it two equal channels.
  OUT                Written at the input's sample rate, in the format its extension names: WAV
                     (.wav; RF64 past 4 GB), AIFF (.aif, .aiff), FLAC (.flac) or Ogg Vorbis (.ogg);
                     only when the whole render succeeded, all at once, keeping an existing file's
                     permissions (a read-only one is refused) and writing through a link to where
                     it points. - writes standard output (WAV unless --format says otherwise),
                     with nothing else on it. The input's tags (title, artist...), BWF timestamp
                     and description, iXML and markers are carried over where the output's
                     format holds them; a warning names what it cannot hold.
  --set id=value     Sets a parameter in its own units (dB, Hz, %, index); may be repeated.
                     The unit may follow the number (-3dB, 50%, 250Hz, 1.5k or 1.5kHz); colours
                     and compressor types take their names (midDistColor=Tape), switches on or
                     off, band frequencies off (19 Hz). Values are snapped and clamped as the
                     parameter does (with a warning). Applied after --preset or --state. See
                     --list-params for ids, units and ranges.
                     Selectors count from 0: colours 0 Warm, 1 Tube, 2 Tape, 3 Amp, 4 Destroy;
                     compressor types 0 Soft, 1 Smooth, 2 Punch, 3 Hard, 4 Limit.
                     sync (on by default) only couples the editor's Left and Right controls:
                     leftMute=1 mutes the Left strip alone (add rightMute=1 to mute both).
  --preset NAME      Starts from a factory preset (see --list-presets), by its name or the
                     label hosts show, e.g. vocal-presence or "Vocal Presence".
  --state FILE       Starts from a saved state: a state block written by --save-state, its XML
                     text, a VST3 preset (.vstpreset, as VST3 hosts save them) or an LV2 preset
                     (.ttl, as LV2 hosts save them); values are read as --set reads them.
  --save-state FILE  Writes the binary state block after --state and --set were applied.
                     With IN and OUT, only once the render succeeded. No two of the files
                     given may be one file (through links or not).
  --out-dir DIR      Renders every IN given to DIR (made if missing), each as DIR/NAME.EXT: the
                     input's name with the extension --format names, else with its own. Each file
                     is rendered by a process of its own, so a file that fails fails alone; the
                     rest are rendered, then a summary names the failures (exit status 1 if any).
                     --preset, --state and --set are applied, --show printed and --save-state
                     written once for the whole batch. A line on standard error counts the files
                     done when it is a terminal.
  --jobs N           Files rendered at once with --out-dir, 1 to 256 (default: one per core).
  --block N          Block size handed to the processor (default 512).
  --bits B           Output sample format: 16 or 24-bit integer, 32-bit float (WAV only).
                     Default: 32 for WAV, 24 for AIFF and FLAC.
  --format F         Output format, whatever OUT's extension: wav, aiff, flac or ogg.
  --dither D         tpdf adds triangular dither of one step before rounding to integers; none
                     rounds only. Default: tpdf for 16-bit outputs, none for 24-bit. The dither
                     is the same at every render, so renders can be compared bit for bit.
  --no-metadata      Writes no tags, timestamp or markers from the input.
  --list-params      Prints every parameter in host order: id, name, range and unit, default,
                     and what the values mean (colour and type names, the band's off).
  --list-presets     Prints the name of every factory preset, one per line; with --long, also
                     the label hosts show and what each preset does.
  --show             Prints every parameter's value after --preset, --state and --set, in its
                     own units; alone, it renders nothing.
  --demo OUT_DIR     Writes generated material, its renders through every factory preset with
                     their loudness in and out, and a picture per preset comparing input and output.
  --snapshot FILE    Draws the editor to a PNG (.png) or JPEG (.jpg, .jpeg); works without a display.
  --scale S          Pixel scale of the snapshot (default 1).
  --                 Ends the options: what follows are file names, even if they start with '-'.
  -h, --help         Prints this text.
  --version          Prints the program's name and version.

The default settings are not transparent: every strip runs its colour (Warm, at 0 dB drive)
and input and output are soft-clipped, so a sine at -6 dBFS comes out 1.6 dB louder with a
third harmonic 35 dB below it (at -12 dBFS: +1.8 dB and 40 dB below). The factory presets
keep the loudness of the stereo demo material (see --demo) within 1.5 dB of the input; on
other material, at other levels and on mono files they can change it by more.
)";
}
} // namespace orlenza::render
