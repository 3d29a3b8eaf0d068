#include "OutputFile.h"
#include "ToolError.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>

#include <iostream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlenza::render
{
namespace
{
namespace fs = std::filesystem;

fs::path pathOf (const juce::File& file)
{
    return fs::path (file.getFullPathName().toStdString());
}

/** Follows links at the last component, then resolves the folders; nothing for a loop. */
std::optional<fs::path> followLinks (fs::path path)
{
    for (int hops = 0; hops < 40; ++hops)
    {
        std::error_code error;
        if (! fs::is_symlink (fs::symlink_status (path, error)))
        {
            auto canonical = fs::weakly_canonical (path, error);
            return error ? path : canonical;
        }

        const auto next = fs::read_symlink (path, error);
        if (error)
            return path;
        // Not normalised by hand: ".." after a linked folder means the folder's real parent.
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return std::nullopt;
}

juce::String systemError (int number)
{
    return juce::String (std::strerror (number)).toLowerCase();
}

// Read by the signal handler, which may only call unlink() and _exit(): a path is copied in
// before the handler can see it, never allocated then.
constexpr int removalSlots = 4;
char removalPaths[removalSlots][4096];
volatile std::sig_atomic_t removalPathIsSet[removalSlots] {};
bool removalSlotTaken[removalSlots] {};

extern "C" void removeTemporariesAndExit (int signalNumber)
{
    for (int i = 0; i < removalSlots; ++i)
        if (removalPathIsSet[i] != 0)
            ::unlink (removalPaths[i]);
    ::_exit (128 + signalNumber);
}

/** The suffix of the temporary files: hidden, and not taken for audio by a loop over *.wav. */
constexpr const char* partialSuffix = ".orlenza-partial";

/** A hidden, empty file of our own beside the destination (.NAME.XXXXXXXX.orlenza-partial),
    locked while this render lives and removed unless it was moved onto the destination. Files of
    that pattern that nobody holds locked were left by a render that was killed; they go first. */
class TemporaryOutput
{
public:
    TemporaryOutput (const juce::File& destinationFile, const juce::String& targetName)
        : destination (destinationFile), name (targetName)
    {
        removeLeftovers();

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            file = destination.getSiblingFile ("." + destination.getFileName() + "."
                                               + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8)
                                               + partialSuffix);
            const auto path = file.getFullPathName().toStdString();

            // Known to the handler before it exists, so no moment leaves it behind.
            if (! removal.set (path))
                throw ToolError ("cannot write " + name + ": the path is too long");

            // O_EXCL: never take over a file someone else just made. The lock, held until the
            // descriptor closes, tells a later render that this file is still being written.
            if (lockDescriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); lockDescriptor >= 0)
            {
                [[maybe_unused]] const auto locked = ::flock (lockDescriptor, LOCK_EX | LOCK_NB);
                return;
            }

            const auto error = errno;
            removal.clear();
            if (error != EEXIST)
                throw ToolError ("cannot write " + name + ": " + systemError (error));
        }
        throw ToolError ("cannot write " + name + ": no free temporary name in " + destination.getParentDirectory().getFullPathName());
    }

    ~TemporaryOutput()
    {
        if (! moved)
            ::unlink (file.getFullPathName().toRawUTF8());
        if (lockDescriptor >= 0)
            ::close (lockDescriptor);
    }

    const juce::File& getFile() const noexcept { return file; }

    /** Makes the content durable, gives it the replaced file's permissions and owner where
        allowed, and renames it onto the destination. */
    void moveOntoDestination()
    {
        const auto path = file.getFullPathName().toStdString();
        const auto finalPath = destination.getFullPathName().toStdString();

        // On disk before the name points at it, so a crash cannot leave an empty output.
        const auto descriptor = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0 || ::fsync (descriptor) != 0)
        {
            const auto error = errno;
            if (descriptor >= 0)
                ::close (descriptor);
            throw ToolError ("writing " + name + " failed: " + systemError (error));
        }
        ::close (descriptor);

        if (struct stat previous {}; ::stat (finalPath.c_str(), &previous) == 0)
        {
            // The permission bits only: set-id bits must not come to new content unasked.
            if (::chmod (path.c_str(), previous.st_mode & 0777) != 0)
                throw ToolError ("cannot write " + name + ": " + systemError (errno));

            // Only the superuser may give a file away; anyone else keeps it as their own, and
            // the group where they belong to it.
            if (previous.st_uid != ::geteuid() || previous.st_gid != ::getegid())
                if (::chown (path.c_str(), previous.st_uid, previous.st_gid) != 0)
                {
                    [[maybe_unused]] const auto groupKept = ::chown (path.c_str(), static_cast<uid_t> (-1), previous.st_gid);
                }
        }

        if (::rename (path.c_str(), finalPath.c_str()) != 0)
            throw ToolError ("cannot replace " + name + ": " + systemError (errno));
        moved = true;
        removal.clear();

        // The rename itself made durable; a folder that cannot be synced changes nothing.
        if (const auto folder = ::open (destination.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            folder >= 0)
        {
            [[maybe_unused]] const auto synced = ::fsync (folder);
            ::close (folder);
        }
    }

private:
    /** Removes this destination's temporary files that no live render holds, saying so. */
    void removeLeftovers() const
    {
        const auto prefix = "." + destination.getFileName() + ".";

        for (const auto& entry : juce::RangedDirectoryIterator (destination.getParentDirectory(), false, prefix + "*" + partialSuffix,
                                                                juce::File::findFiles, juce::File::FollowSymlinks::no))
        {
            const auto leftover = entry.getFile();
            const auto path = leftover.getFullPathName().toStdString();
            const auto descriptor = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);

            if (descriptor < 0)
                continue;

            if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0 && ::unlink (path.c_str()) == 0)
                std::cerr << ("orlenza-render: warning: removed " + leftover.getFileName() + ", left beside "
                              + destination.getFileName() + " by a render that did not finish\n").toStdString();
            ::close (descriptor);
        }
    }

    RemovedOnSignal removal; // outlives the file: destroyed after it is removed
    juce::File destination, file;
    juce::String name;
    int lockDescriptor = -1;
    bool moved = false;
};
} // namespace

RemovedOnSignal::RemovedOnSignal()
{
    for (int i = 0; i < removalSlots && slot < 0; ++i)
        if (! removalSlotTaken[i])
        {
            removalSlotTaken[i] = true;
            slot = i;
        }

    struct sigaction action {};
    action.sa_handler = removeTemporariesAndExit;
    sigemptyset (&action.sa_mask);

    for (auto& [signalNumber, previous] : previousActions)
    {
        sigaction (signalNumber, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN)
            sigaction (signalNumber, &action, nullptr);
    }
}

RemovedOnSignal::~RemovedOnSignal()
{
    clear();
    for (auto& [signalNumber, previous] : previousActions)
        sigaction (signalNumber, &previous, nullptr);
    if (slot >= 0)
        removalSlotTaken[slot] = false;
}

bool RemovedOnSignal::set (const std::string& path)
{
    if (slot < 0 || path.size() >= sizeof (removalPaths[0]))
        return false;
    clear();
    std::memcpy (removalPaths[slot], path.c_str(), path.size() + 1);
    std::atomic_signal_fence (std::memory_order_seq_cst);
    removalPathIsSet[slot] = 1;
    return true;
}

void RemovedOnSignal::clear()
{
    if (slot < 0)
        return;
    removalPathIsSet[slot] = 0;
    std::atomic_signal_fence (std::memory_order_seq_cst);
}

juce::File writeDestination (const juce::File& target)
{
    const auto path = followLinks (pathOf (target));
    if (! path)
        throw ToolError ("cannot write " + target.getFullPathName() + ": too many levels of symbolic links");
    return juce::File (juce::String (path->string()));
}

void checkWritableTarget (const juce::File& target)
{
    const auto name = target.getFullPathName();
    const auto destination = writeDestination (target);
    const auto folder = destination.getParentDirectory();

    if (destination.isDirectory())
        throw ToolError ("cannot write " + name + ": it is a folder");
    if (! folder.isDirectory())
        throw ToolError ("cannot write " + name + ": folder " + folder.getFullPathName() + " does not exist");

    if (struct stat info {}; ::stat (destination.getFullPathName().toRawUTF8(), &info) == 0)
    {
        // A device or pipe would be replaced by a plain file, not written to.
        if (! S_ISREG (info.st_mode))
            throw ToolError ("cannot write " + name + ": it is not a regular file");
        // The superuser passes access(); a file nobody may write is still meant to stay as it is.
        if (::access (destination.getFullPathName().toRawUTF8(), W_OK) != 0 || (info.st_mode & 0222) == 0)
            throw ToolError ("cannot write " + name + ": it is read-only (permission denied)");
    }

    if (! folder.hasWriteAccess())
        throw ToolError ("cannot write " + name + ": folder is not writable");
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    const auto pa = followLinks (pathOf (a)), pb = followLinks (pathOf (b));
    if (! pa || ! pb)
        return pathOf (a) == pathOf (b);

    // Device and inode also catch hard links.
    struct stat sa {}, sb {};
    if (::stat (pa->c_str(), &sa) == 0 && ::stat (pb->c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;

    return *pa == *pb;
}

void checkDistinctFiles (const std::vector<std::pair<juce::String, juce::File>>& files)
{
    for (size_t later = 1; later < files.size(); ++later)
        for (size_t earlier = 0; earlier < later; ++earlier)
            if (isSameFile (files[earlier].second, files[later].second))
                throw ToolError (files[later].first + " " + files[later].second.getFullPathName() + " is the "
                                 + files[earlier].first + " file; choose another name");
}

void writeFileSafely (const juce::File& target, const std::function<bool (std::unique_ptr<juce::FileOutputStream>)>& write)
{
    checkWritableTarget (target);

    const auto name = target.getFullPathName();
    TemporaryOutput temporary (writeDestination (target), name);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

    if (stream->failedToOpen())
        throw ToolError ("cannot write " + name + ": " + stream->getStatus().getErrorMessage());

    if (! write (std::move (stream)))
        throw ToolError ("writing " + name + " failed (disk full?)");

    temporary.moveOntoDestination();
}

void writeFileSafely (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write)
{
    writeFileSafely (target, [&] (std::unique_ptr<juce::FileOutputStream> stream)
                     {
                         if (! write (*stream))
                             return false;
                         stream->flush();
                         return stream->getStatus().wasOk();
                     });
}
} // namespace orlenza::render
