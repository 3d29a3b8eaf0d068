#pragma once

#include <juce_core/juce_core.h>
#include <functional>

namespace orlenza::render
{
/** Fails unless `target` can be written as a file: its folder exists and it is not a folder. */
void checkWritableTarget (const juce::File& target);

/** True when both paths name the same file (after following links, or the same inode). */
bool isSameFile (const juce::File& a, const juce::File& b);

/** Writes a file through a temporary file next to it, renamed over the target only when
    `write` returned true and the stream was flushed cleanly. On any failure the target keeps
    what it had (or stays absent) and no temporary file is left. Throws ToolError. */
void writeFileSafely (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write);

/** The same for writers that need to own the stream (audio format writers). `write` receives
    the opened stream and must release or delete it. */
void writeFileSafely (const juce::File& target, const std::function<bool (std::unique_ptr<juce::FileOutputStream>)>& write);
} // namespace orlenza::render
