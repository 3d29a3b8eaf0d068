#pragma once

#include <juce_core/juce_core.h>
#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orlenza::render
{
/** Where writing `target` lands: the file a symbolic link points to (so the link stays a
    link), with the folders on the way resolved. Throws ToolError for a loop of links. */
juce::File writeDestination (const juce::File& target);

/** Fails unless `target` can be written as a file: its folder exists and is writable, and it
    is not a folder, not a device or pipe, and not a read-only file. */
void checkWritableTarget (const juce::File& target);

/** True when both paths name the same file: the same device and inode where both exist,
    the same canonical path (links followed) otherwise. */
bool isSameFile (const juce::File& a, const juce::File& b);

/** Fails when any two of the files are the same file. Each comes with how the user named it
    ("input", "output", "--state"...), for the message. */
void checkDistinctFiles (const std::vector<std::pair<juce::String, juce::File>>& files);

/** While it lives, SIGINT and SIGTERM remove the file last given to set(), and those of every
    other live one, then end the program with the shell's code for the signal. A signal the
    caller ignores stays ignored. For the main thread; a few may live at once. */
class RemovedOnSignal
{
public:
    RemovedOnSignal();
    ~RemovedOnSignal();
    RemovedOnSignal (const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator= (const RemovedOnSignal&) = delete;

    /** False when the path is too long, or too many are alive. */
    bool set (const std::string& path);
    void clear();

private:
    int slot = -1;
    std::pair<int, struct sigaction> previousActions[2] { { SIGINT, {} }, { SIGTERM, {} } };
};

/** Writes a file through a temporary file next to its destination, renamed over it only when
    `write` returned true and the stream was flushed cleanly. On any failure, and on SIGINT or
    SIGTERM meanwhile, the target keeps what it had (or stays absent) and no temporary file
    is left. A replaced file keeps its permission bits; a link keeps pointing where it did.
    Throws ToolError. */
void writeFileSafely (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write);

/** The same for writers that need to own the stream (audio format writers). `write` receives
    the opened stream and must release or delete it. */
void writeFileSafely (const juce::File& target, const std::function<bool (std::unique_ptr<juce::FileOutputStream>)>& write);
} // namespace orlenza::render
