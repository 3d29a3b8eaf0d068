// Writes the seed corpus of the input file fuzzer (committed in corpus/input_file/).
//   orlenza_input_file_seeds DIR

#include <cstdio>

#include "InputFileSamples.h"

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }

    // argv[1] is taken relative to the working directory; creating the folder also succeeds when
    // it already exists, and replaceWithData then overwrites the seeds in place.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    const auto seeds = orlenza::hardening::inputFileSeeds();
    for (const auto& [name, block] : seeds)
        if (block.isEmpty() || ! folder.getChildFile (name).replaceWithData (block.getData(), block.getSize()))
        {
            std::fprintf (stderr, "cannot write %s\n", name.c_str());
            return 1;
        }

    std::printf ("%d seeds in %s\n", (int) seeds.size(), folder.getFullPathName().toRawUTF8());
    return 0;
}
