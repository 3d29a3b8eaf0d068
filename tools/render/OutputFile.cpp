#include "OutputFile.h"
#include "ToolError.h"

#include <filesystem>

namespace orlenza::render
{
void checkWritableTarget (const juce::File& target)
{
    const auto name = target.getFullPathName();

    if (target.isDirectory())
        throw ToolError ("cannot write " + name + ": it is a folder");
    if (! target.getParentDirectory().isDirectory())
        throw ToolError ("cannot write " + name + ": folder " + target.getParentDirectory().getFullPathName()
                         + " does not exist");
    if (! target.getParentDirectory().hasWriteAccess())
        throw ToolError ("cannot write " + name + ": folder is not writable");
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path pa (a.getFullPathName().toStdString()), pb (b.getFullPathName().toStdString());

    if (fs::exists (pa, error) && fs::exists (pb, error))
        return fs::equivalent (pa, pb, error);

    return fs::weakly_canonical (pa, error) == fs::weakly_canonical (pb, error);
}

void writeFileSafely (const juce::File& target, const std::function<bool (std::unique_ptr<juce::FileOutputStream>)>& write)
{
    checkWritableTarget (target);

    // The temporary file lives in the target's folder so the final rename cannot cross file
    // systems; its destructor removes it whenever we leave early.
    juce::TemporaryFile temporary (target);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

    if (stream->failedToOpen())
        throw ToolError ("cannot write " + target.getFullPathName() + ": " + stream->getStatus().getErrorMessage());

    if (! write (std::move (stream)))
        throw ToolError ("writing " + target.getFullPathName() + " failed (disk full?)");

    if (! temporary.overwriteTargetFileWithTemporary())
        throw ToolError ("cannot replace " + target.getFullPathName());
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
