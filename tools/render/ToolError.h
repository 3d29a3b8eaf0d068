#pragma once

#include <stdexcept>
#include <juce_core/juce_core.h>

namespace orlenza::render
{
/** A failure the user can act on. The message is one line, shown after the tool's name. */
class ToolError : public std::runtime_error
{
public:
    explicit ToolError (const juce::String& message) : std::runtime_error (message.toStdString()) {}
};

/** Wrong use of the command line; reported with a hint to --help. */
class UsageError : public ToolError
{
public:
    using ToolError::ToolError;
};
} // namespace orlenza::render
