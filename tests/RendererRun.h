#pragma once

// Running the built orlenza-render binary and writing its input files; shared by the tests that
// treat it as a user would. Needs ORLENZA_RENDER_PATH defined by the test target.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace orlenza::test
{
struct RunResult
{
    int exitCode = -1;
    juce::String text; // stdout or stderr, whichever was asked for
};

/** A new, empty folder in the temporary folder, named so that test processes running in
    parallel cannot pick the same one. */
inline juce::File makeTestFolder (const juce::String& prefix)
{
    const auto unique = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (prefix + unique, "");
    return folder.createDirectory().wasOk() ? folder : juce::File();
}

/** Runs the renderer in `folder`, collecting stderr (or stdout when `wantStdout`). */
inline RunResult runRenderer (const juce::File& folder, const juce::StringArray& arguments, bool wantStdout = false)
{
    // The tool resolves relative paths against its working folder; a shell sets it for us. The
    // shell stays in between (no exec) so that a crash comes back as exit code 128 + signal:
    // the framework reports a process killed by a signal as exit code 0.
    juce::StringArray command { "/bin/sh", "-c", "cd \"$0\" && \"$@\"", folder.getFullPathName(), ORLENZA_RENDER_PATH };
    command.addArray (arguments);

    juce::ChildProcess process;
    RunResult result;
    if (! process.start (command, wantStdout ? juce::ChildProcess::wantStdOut : juce::ChildProcess::wantStdErr))
        return result;

    result.text = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (120000))
        result.exitCode = (int) process.getExitCode();
    return result;
}

inline juce::AudioBuffer<float> testSignal (int numChannels, int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (42);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * (220.0 * (c + 1)) * i / sampleRate)
                                             + 0.05 * (random.nextDouble() * 2.0 - 1.0)));
    return buffer;
}

inline void writeAudio (juce::AudioFormat&& format, const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits = 32)
{
    writeAudio (juce::WavAudioFormat(), file, buffer, sampleRate, bits);
}
} // namespace orlenza::test
