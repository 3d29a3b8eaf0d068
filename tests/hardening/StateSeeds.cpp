// Writes the seed corpus of the state fuzzer: states saved by the processor itself.
//   orlenza_state_seeds DIR

#include <cstdio>

#include "StateSamples.h"

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s DIR\n", argv[0]);
        // Exits with 2 when the argument count is wrong, keeping 1 for a folder or file that
        // cannot be written.
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    int index = 0;
    // Seeds are named saved-state-0, saved-state-1 and so on, in the order realSavedStates returns
    // them. replaceWithData overwrites any file with the same name, so a rerun replaces the
    // earlier seeds.
    for (const auto& state : orlenza::hardening::realSavedStates())
        if (! folder.getChildFile ("saved-state-" + juce::String (index++)).replaceWithData (state.getData(), state.getSize()))
            return 1;

    std::printf ("%d seeds in %s\n", index, folder.getFullPathName().toRawUTF8());
    return 0;
}
