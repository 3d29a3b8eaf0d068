#pragma once

#include <juce_core/juce_core.h>
#include <utility>
#include <vector>

namespace orlenza::render
{
/** What the user asked for, as read from the command line; values not yet checked against
    the parameters (that needs a processor). */
struct Options
{
    enum class Mode
    {
        help,
        version,
        render,       // IN OUT
        batch,        // IN... --out-dir DIR: each input rendered by a child process of its own
        saveStateOnly, // no files, just --state/--set then --save-state
        showOnly,      // no files, just --preset/--state/--set then --show
        listParameters,
        listPresets,
        demo,
        snapshot
    };

    Mode mode = Mode::help;
    juce::String input, output;
    juce::StringArray inputs; // batch: every input, as given
    juce::String outDir;      // batch: where the outputs go
    int jobs = 0;             // batch: files rendered at once; 0: one per core
    std::vector<std::pair<juce::String, juce::String>> settings; // id, value text, in command-line order
    juce::String stateFile, saveStateFile;
    juce::String preset; // factory preset id, applied before --set
    int blockSize = 512;
    int bits = 0; // 0: the output format's default
    juce::String format; // wav, aiff, flac or ogg; empty: by the output's extension
    enum class Dither
    {
        automatic, // TPDF for 16-bit outputs, none otherwise
        tpdf,      // TPDF for every integer output
        none
    };
    Dither dither = Dither::automatic;
    bool metadata = true; // carry the input's tags, timestamp and markers to the output
    float scale = 1.0f;
    bool show = false;        // print every value once configured
    bool longListing = false; // --list-presets with labels and descriptions
    juce::String demoFolder, snapshotFile;
};

/** Reads the arguments (without the program name). Throws UsageError for anything malformed. */
Options parseCommandLine (const juce::StringArray& arguments);

/** The text printed by --help. */
juce::String usageText();
} // namespace orlenza::render
