#include "Batch.h"
#include "OutputFile.h"
#include "ToolError.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <numeric>
#include <mutex>
#include <queue>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orlenza::render
{
namespace
{
juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

double secondsNow()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** The binary to start the children from. The framework derives it from argv[0], which for a
    program found through PATH is a bare name taken as one in the working folder; Linux names
    the running binary itself. */
juce::File thisProgram()
{
    const juce::File link ("/proc/self/exe");
    if (const auto self = link.getLinkedTarget(); self != link && self.existsAsFile())
        return self;
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

//==============================================================================
constexpr const char* settingPrefix = ".orlenza-batch-";
constexpr const char* settingSuffix = ".state";

/** The configured setting as a hidden state file in the output folder, for every child to start
    from. Removed when the batch ends, also on SIGINT and SIGTERM; held locked meanwhile, so that
    a later batch can tell one left by a batch killed outright and remove it. */
class SettingFile
{
public:
    SettingFile (const juce::File& folder, const juce::MemoryBlock& state)
    {
        removeLeftovers (folder);
        do
            file = folder.getChildFile (settingPrefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8)
                                        + settingSuffix);
        while (file.exists());

        // Known to the handler before the file exists, so no moment leaves it behind.
        const auto path = file.getFullPathName().toStdString();
        if (! removal.set (path))
            throw ToolError ("cannot write the batch's setting into " + folder.getFullPathName() + ": the path is too long");

        try
        {
            writeFileSafely (file, [&] (juce::OutputStream& out) { return out.write (state.getData(), state.getSize()); });
        }
        catch (...)
        {
            release();
            throw;
        }

        // Not inherited by the children, who would otherwise keep it locked after we are gone.
        lock = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
        if (lock >= 0)
        {
            [[maybe_unused]] const auto locked = ::flock (lock, LOCK_SH | LOCK_NB);
        }
    }

    ~SettingFile() { release(); }

    const juce::File& getFile() const noexcept { return file; }

private:
    void release()
    {
        ::unlink (file.getFullPathName().toRawUTF8());
        removal.clear();
        if (lock >= 0)
            ::close (lock);
        lock = -1;
    }

    static void removeLeftovers (const juce::File& folder)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String (settingPrefix) + "*" + settingSuffix, juce::File::findFiles))
        {
            const auto path = entry.getFile().getFullPathName();
            const auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
            if (descriptor < 0)
                continue;
            if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0)
                ::unlink (path.toRawUTF8());
            ::close (descriptor);
        }
    }

    RemovedOnSignal removal; // outlives the file's removal
    juce::File file;
    int lock = -1;
};

//==============================================================================
struct Outcome
{
    size_t file = 0;
    int exitCode = -1; // -1: the child could not be started
    juce::String messages; // its stderr, whole
    double seconds = 0.0;
};

/** Runs a child per file, `jobs` at a time, each waited for by a thread of its own; the
    outcomes are collected by the caller's thread. */
class ChildProcesses
{
public:
    ChildProcesses (std::vector<size_t> filesInOrder, int jobs, std::function<juce::StringArray (size_t)> command)
        : order (std::move (filesInOrder)), commandFor (std::move (command)), startedAt ((size_t) jobs, -1.0)
    {
        for (int slot = 0; slot < jobs; ++slot)
            workers.emplace_back ([this, slot] { work ((size_t) slot); });
    }

    ~ChildProcesses()
    {
        for (auto& worker : workers)
            worker.join();
    }

    /** Waits up to `timeout` for children to end; returns those that did, with how long the
        running ones have run and how many files wait for a job. */
    std::vector<Outcome> collect (std::chrono::milliseconds timeout, std::vector<double>& runningFor, size_t& waiting)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait_for (lock, timeout, [this] { return ! finished.empty(); });
        std::vector<Outcome> outcomes (std::make_move_iterator (finished.begin()), std::make_move_iterator (finished.end()));
        finished.clear();

        runningFor.clear();
        const auto now = secondsNow();
        for (const auto since : startedAt)
            if (since >= 0.0)
                runningFor.push_back (now - since);
        waiting = order.size() - std::min (next, order.size());
        return outcomes;
    }

private:
    void work (size_t slot)
    {
        for (;;)
        {
            Outcome outcome;
            {
                std::lock_guard<std::mutex> lock (mutex);
                if (next >= order.size())
                    return;
                outcome.file = order[next++];
                startedAt[slot] = secondsNow();
            }

            juce::ChildProcess child;
            bool started = false;
            {
                // One start at a time: a child forked while another's pipe is still open at both
                // ends would hold that pipe's writing end, and its reader would wait for both.
                std::lock_guard<std::mutex> lock (startMutex);
                started = child.start (commandFor (outcome.file), juce::ChildProcess::wantStdErr);
            }
            if (started)
            {
                outcome.messages = child.readAllProcessOutput();
                child.waitForProcessToFinish (-1);
                outcome.exitCode = (int) child.getExitCode();
            }

            {
                std::lock_guard<std::mutex> lock (mutex);
                outcome.seconds = secondsNow() - startedAt[slot];
                startedAt[slot] = -1.0;
                finished.push_back (std::move (outcome));
            }
            changed.notify_one();
        }
    }

    const std::vector<size_t> order;
    const std::function<juce::StringArray (size_t)> commandFor;
    std::mutex mutex, startMutex;
    std::condition_variable changed;
    size_t next = 0;
    std::vector<double> startedAt; // per job; -1 when idle
    std::vector<Outcome> finished;
    std::vector<std::thread> workers;
};

//==============================================================================
/** How long until the last file is done, if each file still to come takes as long as the
    finished ones did on average: the running ones end when they have run that long, and each
    waiting file takes the first job to come free. */
double secondsLeft (double secondsPerFile, const std::vector<double>& runningFor, size_t waiting, int jobs)
{
    std::priority_queue<double, std::vector<double>, std::greater<>> freeAt;
    for (const auto seconds : runningFor)
        freeAt.push (std::max (0.0, secondsPerFile - seconds));
    while ((int) freeAt.size() < jobs)
        freeAt.push (0.0);

    double last = 0.0;
    for (size_t i = 0; i < waiting; ++i)
    {
        const auto end = freeAt.top() + secondsPerFile;
        freeAt.pop();
        freeAt.push (end);
    }
    while (! freeAt.empty())
    {
        last = freeAt.top();
        freeAt.pop();
    }
    return last;
}

juce::String minutesAndSeconds (double seconds)
{
    const auto whole = (int) std::ceil (seconds);
    const auto hours = whole / 3600, minutes = whole / 60 % 60, rest = whole % 60;
    return (hours > 0 ? juce::String (hours) + ":" + juce::String (minutes).paddedLeft ('0', 2) : juce::String (minutes)) + ":"
           + juce::String (rest).paddedLeft ('0', 2);
}

/** One line on stderr, redrawn in place; only where stderr is a terminal. */
class ProgressLine
{
public:
    explicit ProgressLine (bool shown) : enabled (shown) {}

    void show (const juce::String& text)
    {
        if (! enabled)
            return;
        std::cerr << "\r" << text << "\x1b[K" << std::flush;
        visible = true;
    }

    void clear()
    {
        if (enabled && visible)
            std::cerr << "\r\x1b[K" << std::flush;
        visible = false;
    }

private:
    bool enabled, visible = false;
};

const juce::String messagePrefix = "orlenza-render: ";
const juce::String errorPrefix = messagePrefix + "error: ";

/** A child's messages with the input they are about after the program's name, since many
    children speak through one stderr. */
juce::String attributed (const juce::String& messages, const juce::String& input)
{
    juce::StringArray lines;
    lines.addLines (messages.trimEnd());
    for (auto& line : lines)
        if (line.startsWith (messagePrefix))
            line = messagePrefix + input + ": " + line.substring (messagePrefix.length());
    lines.removeEmptyStrings (false);
    return lines.isEmpty() ? juce::String() : lines.joinIntoString ("\n") + "\n";
}

/** Why a child failed, in one line: its error message, else how it ended. */
juce::String failureOf (const Outcome& outcome, const juce::File& program)
{
    if (outcome.exitCode < 0)
        return "could not start " + program.getFullPathName();

    juce::StringArray lines;
    lines.addLines (outcome.messages);
    lines.removeEmptyStrings();
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].startsWith (errorPrefix))
            return lines[i].substring (errorPrefix.length()).upToLastOccurrenceOf (" (see --help)", false, false);

    if (outcome.exitCode > 128)
        return "ended by signal " + juce::String (outcome.exitCode - 128) + " (" + juce::String (strsignal (outcome.exitCode - 128)) + ")";
    return "ended with exit status " + juce::String (outcome.exitCode) + (lines.isEmpty() ? juce::String() : ": " + lines[lines.size() - 1]);
}

juce::StringArray childCommand (const juce::File& program, const juce::File& setting, const Options& options, const BatchFile& file)
{
    // Through a shell that waits for the child, so that one ended by a signal (a crash) exits
    // with 128 + the signal: the framework reports a child killed by a signal as exit code 0.
    juce::StringArray command { "/bin/sh", "-c", "\"$0\" \"$@\"; exit $?", program.getFullPathName(),
                                "--state", setting.getFullPathName(), "--block", juce::String (options.blockSize) };
    if (options.bits != 0)
        command.addArray ({ "--bits", juce::String (options.bits) });
    if (options.format.isNotEmpty())
        command.addArray ({ "--format", options.format });
    if (options.dither != Options::Dither::automatic)
        command.addArray ({ "--dither", options.dither == Options::Dither::tpdf ? "tpdf" : "none" });
    if (! options.metadata)
        command.add ("--no-metadata");
    command.addArray ({ "--", file.input, file.output });
    return command;
}

juce::String filesText (size_t count)
{
    return juce::String ((juce::int64) count) + (count == 1 ? " file" : " files");
}
} // namespace

//==============================================================================
std::vector<BatchFile> planBatch (const Options& options)
{
    const auto folder = fileFromArgument (options.outDir);
    if (folder.exists() && ! folder.isDirectory())
        throw ToolError ("--out-dir " + folder.getFullPathName() + " is not a folder");
    if (! folder.exists() && ! folder.getParentDirectory().isDirectory())
        throw ToolError ("cannot make --out-dir " + folder.getFullPathName() + ": folder "
                         + folder.getParentDirectory().getFullPathName() + " does not exist");

    // Outputs are named as the user named the folder, so that messages read as typed.
    auto prefix = options.outDir;
    while (prefix.length() > 1 && prefix.endsWithChar ('/'))
        prefix = prefix.dropLastCharacters (1);
    if (! prefix.endsWithChar ('/'))
        prefix += "/";

    std::vector<BatchFile> files;
    std::map<juce::String, size_t> inputByOutput;
    for (const auto& input : options.inputs)
    {
        const auto inputFile = fileFromArgument (input);
        const auto name = inputFile.getFileNameWithoutExtension()
                          + (options.format.isNotEmpty() ? "." + options.format : inputFile.getFileExtension());
        BatchFile file { input, prefix + name, {} };

        if (const auto [earlier, isNew] = inputByOutput.emplace (name, files.size()); ! isNew)
            throw UsageError ("\"" + files[earlier->second].input + "\" and \"" + input + "\" would both be written to " + file.output
                              + "; render them into different --out-dir folders");

        if (isSameFile (inputFile, folder.getChildFile (name)))
            file.refusal = "its output " + file.output + " is the input itself; choose another --out-dir"
                           + (options.format.isEmpty() ? " or a --format" : "");
        files.push_back (file);
    }

    for (const auto& [option, path] : { std::make_pair ("--state", options.stateFile), std::make_pair ("--save-state", options.saveStateFile) })
    {
        if (path.isEmpty())
            continue;
        for (const auto& file : files)
            for (const auto& [role, name] : { std::make_pair ("input", file.input), std::make_pair ("output", file.output) })
                if (isSameFile (fileFromArgument (path), fileFromArgument (name)))
                    throw ToolError (juce::String (option) + " " + fileFromArgument (path).getFullPathName() + " is the " + role + " "
                                     + name + "; choose another name");
    }
    return files;
}

bool renderBatch (const std::vector<BatchFile>& files, const Options& options, const juce::MemoryBlock& state)
{
    const auto began = secondsNow();
    const auto folder = fileFromArgument (options.outDir);
    if (! folder.isDirectory())
        if (const auto made = folder.createDirectory(); made.failed())
            throw ToolError ("cannot make --out-dir " + folder.getFullPathName() + ": " + made.getErrorMessage());

    const SettingFile setting (folder, state);
    const auto program = thisProgram();

    ProgressLine progress (isatty (STDERR_FILENO) != 0);
    std::vector<juce::String> failures (files.size());
    size_t done = 0, failed = 0;
    std::vector<size_t> toRender;
    for (size_t i = 0; i < files.size(); ++i)
    {
        if (files[i].refusal.isEmpty())
        {
            toRender.push_back (i);
            continue;
        }
        failures[i] = files[i].refusal;
        std::cerr << (messagePrefix + files[i].input + ": error: " + files[i].refusal + "\n");
        ++done;
        ++failed;
    }

    const auto wanted = options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus();
    const auto jobs = (int) std::min<size_t> ((size_t) std::max (1, wanted), std::max<size_t> (1, toRender.size()));

    std::vector<double> renderSeconds, failSeconds;
    {
        ChildProcesses children (toRender, toRender.empty() ? 0 : jobs,
                                 [&] (size_t file) { return childCommand (program, setting.getFile(), options, files[file]); });
        std::vector<double> runningFor;
        size_t waiting = toRender.size();

        while (done < files.size())
        {
            for (auto& outcome : children.collect (std::chrono::milliseconds (500), runningFor, waiting))
            {
                ++done;
                progress.clear();
                std::cerr << attributed (outcome.messages, files[outcome.file].input) << std::flush;
                if (outcome.exitCode == 0)
                {
                    renderSeconds.push_back (outcome.seconds);
                    continue;
                }
                failSeconds.push_back (outcome.seconds);
                failures[outcome.file] = failureOf (outcome, program);
                ++failed;
            }

            auto line = "rendering " + juce::String ((juce::int64) done) + "/" + filesText (files.size());
            if (failed > 0)
                line << ", " << juce::String ((juce::int64) failed) << " failed";
            // From the files rendered so far; failures end early, so they count only without any.
            const auto& finished = renderSeconds.empty() ? failSeconds : renderSeconds;
            if (! finished.empty() && done < files.size())
            {
                const auto mean = std::accumulate (finished.begin(), finished.end(), 0.0) / (double) finished.size();
                line << ", about " << minutesAndSeconds (secondsLeft (mean, runningFor, waiting, jobs)) << " left";
            }
            progress.show (line);
        }
    }
    progress.clear();

    const auto took = juce::String (secondsNow() - began, 1) + " s";
    if (failed == 0)
    {
        std::cerr << (messagePrefix + "rendered " + filesText (files.size()) + " in " + took + "\n");
        return true;
    }

    std::cerr << (messagePrefix + "rendered " + juce::String ((juce::int64) (files.size() - failed)) + " of " + filesText (files.size())
                  + " in " + took + "; " + juce::String ((juce::int64) failed) + " failed:\n");
    for (size_t i = 0; i < files.size(); ++i)
        if (failures[i].isNotEmpty())
            std::cerr << ("  " + files[i].input + ": " + failures[i] + "\n");
    return false;
}
} // namespace orlenza::render
