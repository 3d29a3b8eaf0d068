// The fixed scenes of tests/scenes/Scenes.h through the engine's whole audio path, on every
// processor target this build and machine run, against the hashes committed in
// tests/golden/scenes.txt: the same bits from every build, compiler and platform. Standard library
// and GoogleTest only, so that any toolchain builds and runs it.
//
// After a deliberate change of the sound: ORLENZA_GOLDEN_OUT=file writes the new hashes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "engine/Kernels.h"
#include "engine/platform/Compiler.h"
#include "scenes/Scenes.h"

namespace
{
const char* const goldenText =
#include "GoldenScenesText.h"
    ;

std::map<std::string, std::string> goldenHashes()
{
    std::map<std::string, std::string> hashes;
    std::istringstream lines (goldenText);
    std::string line;

    while (std::getline (lines, line))
    {
        std::istringstream fields (line);
        std::string name, hash;

        if (fields >> name >> hash && name[0] != '#')
            hashes[name] = hash;
    }

    return hashes;
}

/** Switches every engine to a target for a scope. */
struct TargetForScope
{
    explicit TargetForScope (orlenza::kernels::Target t) { orlenza::kernels::useTarget (t); }
    ~TargetForScope() { orlenza::kernels::useTarget (orlenza::kernels::bestTarget()); }
};
} // namespace

TEST (GoldenScenes, EveryTargetReproducesTheCommittedHashes)
{
    namespace kernels = orlenza::kernels;
    const auto golden = goldenHashes();
    const auto scenes = orlenza::scenes::allScenes();
    std::ostringstream written;
    written << "# scene hash (FNV-1a of the output's bits; tests/GoldenScenesTests.cpp)\n";
    int targetsRun = 0;

    for (const auto target : kernels::allTargets)
    {
        if (! kernels::canRun (target))
            continue;

        ++targetsRun;
        const TargetForScope forced (target);

        for (const auto& scene : scenes)
        {
            const auto hash = orlenza::scenes::hashOf (orlenza::scenes::renderEngine (scene));
            const auto expected = golden.find (scene.name);
            std::cout << "[ golden   ] " << kernels::nameOf (target) << ", " << scene.name << ": " << hash << std::endl;

            if (target == kernels::Target::baseline)
                written << scene.name << ' ' << hash << '\n';

            if (expected == golden.end())
                ADD_FAILURE() << scene.name << " has no committed hash";
            else
                EXPECT_EQ (hash, expected->second) << kernels::nameOf (target) << ", " << scene.name;
        }
    }

    EXPECT_GE (targetsRun, 1);

    if (const auto* out = std::getenv ("ORLENZA_GOLDEN_OUT"))
        std::ofstream (out) << written.str();
}

// The kernels that run are the vector ones of the widest target the processor has (or the one a
// run is capped at with ORLENZA_MAX_TARGET), built with the compiler's vector types wherever the
// compiler has them: no build falls back to a plainer path unseen.
TEST (GoldenScenes, RunOnTheVectorKernels)
{
    namespace kernels = orlenza::kernels;
    const auto& active = kernels::active();
    EXPECT_EQ (active.target, kernels::bestTarget());
    std::cout << "[ kernels  ] " << kernels::nameOf (active.target) << ", "
              << (ORLENZA_NATIVE_LANES ? "vector-extension lanes" : "plain C++ lanes") << std::endl;

#if defined(ORLENZA_PLAIN_LANES) && ORLENZA_PLAIN_LANES
    EXPECT_EQ (ORLENZA_NATIVE_LANES, 0);
#elif defined(__GNUC__) || defined(__clang__)
    EXPECT_EQ (ORLENZA_NATIVE_LANES, 1) << "a GCC or Clang build runs the compiler's vector lanes";
#endif

    // A run that knows its processor names the target it must get (scripts/check-ports.sh).
    if (const auto* expected = std::getenv ("ORLENZA_EXPECT_TARGET"); expected != nullptr && *expected != 0)
        EXPECT_STREQ (kernels::nameOf (active.target), expected);
}
