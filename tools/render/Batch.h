#pragma once

#include "CommandLine.h"

#include <juce_core/juce_core.h>
#include <vector>

namespace orlenza::render
{
/** One file of a batch, named as the child process is given it. */
struct BatchFile
{
    juce::String input;   // as given on the command line
    juce::String output;  // DIR/NAME.EXT
    juce::String refusal; // not empty: the file is not rendered, for this reason
};

/** Where every input of a batch goes, decided before anything runs. Two inputs that would be
    written to one output are a UsageError naming both; an output that is its own input is
    refused for that file alone. Throws ToolError when DIR is not a folder and cannot be made
    (its parent is missing), or when --state or --save-state names an input or output. */
std::vector<BatchFile> planBatch (const Options& options);

/** Renders the files, each by a child process of this program, at most options.jobs at once,
    starting every child from `state` with the output options given. Makes DIR if missing.
    Prints each child's messages once it ends, a progress line while stderr is a terminal, and
    a summary. True when every file was rendered. Throws ToolError when the batch cannot start. */
bool renderBatch (const std::vector<BatchFile>& files, const Options& options, const juce::MemoryBlock& state);
} // namespace orlenza::render
