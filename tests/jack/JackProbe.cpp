// orlenza_jack_probe: the JACK side of the Standalone app's round-trip test (jack-roundtrip.sh).
//
//   orlenza_jack_probe settings FILE       writes the app's settings file: JACK as the audio device,
//                                          input not muted, and a saved state with the test's settings
//   orlenza_jack_probe wait-server SECONDS exits 0 once the JACK server (JACK_DEFAULT_SERVER) answers
//   orlenza_jack_probe run SECONDS         waits for the app's ports, plays a test signal into them,
//                                          records what comes back and compares it with the same
//                                          processor run offline
//
// Exit codes: 0 passed, 1 failed, 2 usage, 77 no server (the test is skipped).

#include "PluginProcessor.h"

#include <jack/jack.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int numChannels = 2;
constexpr const char* appClient = JucePlugin_Name; // the framework names the app's JACK client after the product
constexpr const char* probeClient = "orlenza-probe";

// Settings far enough from the defaults that their effect cannot be mistaken: the app must have
// read its saved state for the return to match.
struct Setting { const char* id; float value; };
constexpr Setting testSettings[] {
    { "width", 100.0f },
    { "leftPhase", 1.0f },
    { "midVol", -6.0f },
    { "midDistColor", 2.0f },
    { "midDistGain", 12.0f },
    { "output", -3.0f },
};

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter (double seconds)
{
    return Clock::now() + std::chrono::milliseconds ((long long) (seconds * 1000.0));
}

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

bool applyTestSettings (TzOrlenzaAudioProcessor& processor)
{
    for (const auto& s : testSettings)
    {
        auto* parameter = processor.parameters.getParameter (s.id);
        if (parameter == nullptr)
        {
            std::fprintf (stderr, "FAIL: the processor has no parameter %s\n", s.id);
            return false;
        }
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (s.value));
    }
    return true;
}

//==============================================================================
int writeSettings (const juce::File& file)
{
    TzOrlenzaAudioProcessor processor;
    if (! applyTestSettings (processor))
        return 1;
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    // The keys and the device element are the ones the framework's Standalone holder reads
    // (audioSetup through AudioDeviceManager::initialise, shouldMuteInput, filterState).
    juce::XmlElement device ("DEVICESETUP");
    device.setAttribute ("deviceType", "JACK");
    device.setAttribute ("audioOutputDeviceName", "system");
    device.setAttribute ("audioInputDeviceName", "system");
    device.setAttribute ("audioDeviceRate", sampleRate);
    device.setAttribute ("audioDeviceBufferSize", blockSize);

    file.getParentDirectory().createDirectory();
    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (file, options);
    settings.setValue ("audioSetup", &device);
    // Inputs and outputs both present: the app mutes its input unless told otherwise.
    settings.setValue ("shouldMuteInput", false);
    settings.setValue ("filterState", state.toBase64Encoding());

    if (! settings.save())
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}

//==============================================================================
jack_client_t* openClient (const char* name)
{
    jack_status_t status {};
    return jack_client_open (name, JackNoStartServer, &status);
}

int waitForServer (double seconds)
{
    // libjack prints its connection attempts to stderr; they are expected while the server starts.
    jack_set_error_function ([] (const char*) {});
    for (const auto deadline = deadlineAfter (seconds); Clock::now() < deadline; sleepMs (50))
        if (auto* client = openClient ("orlenza-probe-wait"))
        {
            jack_client_close (client);
            return 0;
        }

    std::fprintf (stderr, "no JACK server answered within %.1f s\n", seconds);
    return 77;
}

//==============================================================================
/** The test signal: a different tone on each side, faded in and out, so that a swapped or
    summed channel shows. */
std::vector<std::vector<float>> makeSignal (int length)
{
    std::vector<std::vector<float>> signal (numChannels, std::vector<float> ((size_t) length));
    const double frequencies[numChannels] { 440.0, 1250.0 };
    const double levels[numChannels] { 0.5, 0.3 };
    const int fade = 480;

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const auto ramp = std::min ({ 1.0, (double) i / fade, (double) (length - 1 - i) / fade });
            signal[(size_t) c][(size_t) i] = (float) (levels[c] * ramp * std::sin (2.0 * juce::MathConstants<double>::pi * frequencies[c] * i / sampleRate));
        }
    return signal;
}

/** The processor run offline on the same signal, after a lead of silence as the app has had. */
std::vector<std::vector<float>> renderOffline (const std::vector<std::vector<float>>& input, bool withTestSettings)
{
    TzOrlenzaAudioProcessor processor;
    if (withTestSettings)
        applyTestSettings (processor); // checked when the settings file was written

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const int lead = (int) sampleRate;
    const int length = (int) input[0].size();
    juce::AudioBuffer<float> buffer (numChannels, lead + length);
    buffer.clear();
    for (int c = 0; c < numChannels; ++c)
        buffer.copyFrom (c, lead, input[(size_t) c].data(), length);

    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto n = std::min (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, start, n);
        processor.processBlock (block, midi);
    }
    processor.releaseResources();

    std::vector<std::vector<float>> output (numChannels);
    for (int c = 0; c < numChannels; ++c)
        output[(size_t) c].assign (buffer.getReadPointer (c, lead), buffer.getReadPointer (c, lead) + length);
    return output;
}

//==============================================================================
/** Plays `play` on its outputs and records its inputs, from the cycle `start` is set on. */
struct RoundTrip
{
    std::vector<std::vector<float>> play, recorded;
    jack_port_t* outputs[numChannels] {};
    jack_port_t* inputs[numChannels] {};
    std::atomic<bool> start { false }, finished { false };
    std::atomic<int> xruns { 0 };
    size_t position = 0;

    static int xrun (void* arg)
    {
        ++static_cast<RoundTrip*> (arg)->xruns;
        return 0;
    }

    static int process (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<RoundTrip*> (arg);
        const auto running = self.start.load() && ! self.finished.load();
        const auto length = self.play[0].size();

        for (int c = 0; c < numChannels; ++c)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (self.outputs[c], frames));
            const auto* in = static_cast<const float*> (jack_port_get_buffer (self.inputs[c], frames));

            for (jack_nframes_t i = 0; i < frames; ++i)
            {
                const auto at = self.position + i;
                out[i] = running && at < length ? self.play[(size_t) c][at] : 0.0f;
                if (running && at < length)
                    self.recorded[(size_t) c][at] = in[i];
            }
        }

        if (running)
        {
            self.position += frames;
            if (self.position >= length)
                self.finished = true;
        }
        return 0;
    }
};

std::string portName (const char* client, const char* port, int index)
{
    return std::string (client) + ":" + port + std::to_string (index + 1);
}

bool appPortsReady (jack_client_t* client)
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto* in = jack_port_by_name (client, portName (appClient, "in_", c).c_str());
        auto* out = jack_port_by_name (client, portName (appClient, "out_", c).c_str());
        if (in == nullptr || out == nullptr)
            return false;

        // Connected to the server's own ports: the app has opened (activated) its device.
        const auto** connections = jack_port_get_all_connections (client, out);
        const auto connected = connections != nullptr;
        jack_free (connections);
        if (! connected)
            return false;
    }
    return true;
}

struct Comparison
{
    int lag = -1;
    double relativeError = 1.0;
};

/** The lag (in samples) at which the recording best matches `expected`, and the error there
    relative to the expected signal's energy. */
Comparison compare (const std::vector<std::vector<float>>& recorded, const std::vector<std::vector<float>>& expected, int maxLag)
{
    Comparison best;
    const int length = (int) expected[0].size();
    double bestError = -1.0;

    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double error = 0.0, energy = 0.0;
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i + lag < length; ++i)
            {
                const double e = expected[(size_t) c][(size_t) i];
                const double d = recorded[(size_t) c][(size_t) (i + lag)] - e;
                error += d * d;
                energy += e * e;
            }

        if (energy > 0.0 && (bestError < 0.0 || error / energy < bestError))
        {
            bestError = error / energy;
            best = { lag, std::sqrt (bestError) };
        }
    }
    return best;
}

double rms (const std::vector<float>& x)
{
    double sum = 0.0;
    for (auto v : x)
        sum += (double) v * v;
    return std::sqrt (sum / (double) std::max<size_t> (1, x.size()));
}

int runRoundTrip (double seconds)
{
    const auto deadline = deadlineAfter (seconds);
    const int signalLength = (int) (sampleRate / 2);
    const int maxLag = 16 * blockSize; // room for the graph's cycle delay and any latency

    RoundTrip trip;
    const auto signal = makeSignal (signalLength);
    trip.play = signal;
    for (auto& channel : trip.play)
        channel.resize ((size_t) (signalLength + maxLag), 0.0f);
    trip.recorded.assign (numChannels, std::vector<float> (trip.play[0].size(), 0.0f));

    auto* client = openClient (probeClient);
    if (client == nullptr)
    {
        std::fprintf (stderr, "FAIL: cannot open a JACK client\n");
        return 1;
    }

    const auto closeAndReturn = [client] (int code) { jack_client_close (client); return code; };

    if (jack_get_sample_rate (client) != (jack_nframes_t) sampleRate)
    {
        std::fprintf (stderr, "FAIL: the server runs at %u Hz, the test needs %.0f Hz\n", jack_get_sample_rate (client), sampleRate);
        return closeAndReturn (1);
    }

    for (int c = 0; c < numChannels; ++c)
    {
        trip.outputs[c] = jack_port_register (client, ("out_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        trip.inputs[c] = jack_port_register (client, ("in_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (trip.outputs[c] == nullptr || trip.inputs[c] == nullptr)
        {
            std::fprintf (stderr, "FAIL: cannot register the probe's ports\n");
            return closeAndReturn (1);
        }
    }

    jack_set_process_callback (client, RoundTrip::process, &trip);
    jack_set_xrun_callback (client, RoundTrip::xrun, &trip);
    if (jack_activate (client) != 0)
    {
        std::fprintf (stderr, "FAIL: cannot activate the probe\n");
        return closeAndReturn (1);
    }

    const auto waitStart = Clock::now();
    while (! appPortsReady (client))
    {
        if (Clock::now() > deadline)
        {
            std::fprintf (stderr, "FAIL: the app registered no connected JACK ports %s:in_1/2, out_1/2 within %.1f s\n", appClient, seconds);
            return closeAndReturn (1);
        }
        sleepMs (50);
    }
    std::printf ("app's JACK ports ready after %.2f s\n", std::chrono::duration<double> (Clock::now() - waitStart).count());

    for (int c = 0; c < numChannels; ++c)
    {
        const auto probeOut = std::string (jack_port_name (trip.outputs[c]));
        const auto probeIn = std::string (jack_port_name (trip.inputs[c]));
        if (jack_connect (client, probeOut.c_str(), portName (appClient, "in_", c).c_str()) != 0
            || jack_connect (client, portName (appClient, "out_", c).c_str(), probeIn.c_str()) != 0)
        {
            std::fprintf (stderr, "FAIL: cannot connect the probe to the app's channel %d\n", c + 1);
            return closeAndReturn (1);
        }
        // The app connected the server's capture ports to its inputs; only the probe feeds it now.
        jack_disconnect (client, portName ("system", "capture_", c).c_str(), portName (appClient, "in_", c).c_str());
    }

    // The app's state and settings settle before the signal starts.
    sleepMs (500);
    const auto xrunsBefore = trip.xruns.load();
    trip.start = true;

    while (! trip.finished)
    {
        if (Clock::now() > deadline)
        {
            std::fprintf (stderr, "FAIL: the round trip did not finish in time (the server stopped?)\n");
            return closeAndReturn (1);
        }
        sleepMs (20);
    }
    const auto xrunsDuring = trip.xruns.load() - xrunsBefore;
    jack_deactivate (client);
    jack_client_close (client);

    // --- Analysis ------------------------------------------------------------------------------
    // Reported, not failed on: the comparison below decides whether any block was lost.
    std::printf ("      server xruns while the signal played: %d\n", xrunsDuring);

    int failures = 0;
    const auto check = [&failures] (bool ok, const char* what) { std::printf ("%s: %s\n", ok ? "ok  " : "FAIL", what); failures += ok ? 0 : 1; };

    bool finite = true;
    for (auto& channel : trip.recorded)
        finite = finite && std::all_of (channel.begin(), channel.end(), [] (float v) { return std::isfinite (v); });
    check (finite, "every returned sample is finite");

    const double levels[numChannels] { rms (trip.recorded[0]), rms (trip.recorded[1]) };
    std::printf ("      returned RMS: %.4f, %.4f\n", levels[0], levels[1]);
    check (levels[0] > 1.0e-3 && levels[1] > 1.0e-3, "both returned channels carry signal");

    auto padded = [&] (std::vector<std::vector<float>> x) { for (auto& ch : x) ch.resize (trip.play[0].size(), 0.0f); return x; };
    const auto expected = padded (renderOffline (trip.play, true));
    const auto expectedDefault = padded (renderOffline (trip.play, false));

    const auto processed = compare (trip.recorded, expected, maxLag);
    std::printf ("      against the processor offline with the saved settings: lag %d samples, relative error %.2e\n", processed.lag, processed.relativeError);
    check (processed.relativeError < 1.0e-3, "the return is the processor's output with the saved settings");

    const auto dry = compare (trip.recorded, trip.play, maxLag);
    std::printf ("      against the dry signal: relative difference %.2f\n", dry.relativeError);
    check (dry.relativeError > 0.1, "the return is not the dry signal");

    const auto defaults = compare (trip.recorded, expectedDefault, maxLag);
    std::printf ("      against the processor offline with default settings: relative difference %.2f\n", defaults.relativeError);
    check (defaults.relativeError > 0.1, "the saved settings were applied (not the defaults)");

    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::String mode (argc > 1 ? argv[1] : "");

    if (mode == "settings" && argc == 3)
        return writeSettings (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (mode == "wait-server" && argc == 3)
        return waitForServer (std::atof (argv[2]));
    if (mode == "run" && argc == 3)
        return runRoundTrip (std::atof (argv[2]));

    std::fprintf (stderr, "usage: %s settings FILE | wait-server SECONDS | run SECONDS\n", argv[0]);
    return 2;
}
