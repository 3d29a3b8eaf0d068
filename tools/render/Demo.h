#pragma once

#include <juce_core/juce_core.h>
#include <ostream>

namespace orlenza::render
{
/** Writes the demo into `folder` (created if needed): the generated inputs, their renders
    through each demo setting, a state file and a comparison picture per setting. Lists what it
    wrote on `log`. Throws ToolError. */
void writeDemo (const juce::File& folder, std::ostream& log);
} // namespace orlenza::render
