/*
 * Tests the plugin processor as a host sees it: its fixed answers, the bus layouts it accepts, its
 * per-layout plugin ids and build identity, and how the engine's settings record tracks the
 * parameter tree. The local helper field() reads the record through a table of member pointers
 * kept in catalogue order, so record index i matches parameterCatalogue[i]. The helpers plain,
 * setPlain and parameter read and write parameters by id. The settings tests follow the order the
 * processor needs: construct, call prepareToPlay, then change parameters, including from another
 * thread and across many short-lived instances, and compare the record against the tree.
 */
#include <gtest/gtest.h>

#include <thread>

#include "PluginProcessor.h"
#include "TestHelpers.h"

using namespace orlenza::test;

namespace
{
using Set = juce::AudioChannelSet;

// Builds a layout with exactly one input bus and one output bus, the shape of the processor's
// buses.
juce::AudioProcessor::BusesLayout layoutOf (const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

// fieldsInCatalogueOrder yields pointers to atomic members of Settings; .* applies the one at
// index to this processor's record and load() reads it, so index must be below the catalogue size.
float field (TzOrlenzaAudioProcessor& processor, size_t index)
{
    return (processor.engine.settings.*Orlenza<float>::Settings::fieldsInCatalogueOrder()[index]).load();
}

// Each record field must equal the tree's plain value for the same catalogue entry; the id is
// streamed so a failure names the parameter.
void expectSettingsEqualTree (TzOrlenzaAudioProcessor& processor)
{
    for (size_t i = 0; i < orlenza::parameterCatalogue.size(); ++i)
        EXPECT_EQ (field (processor, i), plain (processor, orlenza::parameterCatalogue[i].id)) << orlenza::parameterCatalogue[i].id;
}
} // namespace

TEST (Processor, AnswersTheHostsQuestions)
{
    TzOrlenzaAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Orlenza");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);

    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // With a single program, the out-of-range indices -1 and 7 behave like 0 and 1: the current
    // program stays 0, every name reads "Default", and renaming changes nothing.
    for (int index : { -1, 0, 1, 7 })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_EQ (processor.getProgramName (index), "Default");
        processor.changeProgramName (index, "renamed");
        EXPECT_EQ (processor.getProgramName (index), "Default");
    }
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    TzOrlenzaAudioProcessor processor;
    struct Case { Set in, out; bool accepted; };
    // Only the matched pairs mono/mono and stereo/stereo pass; mismatched widths, 5.1, quad and
    // any disabled bus are refused.
    const Case cases[] {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::disabled(), Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        const auto layout = layoutOf (c.in, c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    // setBusesLayout applies an accepted layout, so the output drops to one channel, and returns
    // false for a refused one.
    EXPECT_TRUE (processor.setBusesLayout (layoutOf (Set::mono(), Set::mono())));
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);
    EXPECT_FALSE (processor.setBusesLayout (layoutOf (Set::mono(), Set::stereo())));
}

TEST (Processor, AaxPluginIdsOfTheTwoConfigurations)
{
    TzOrlenzaAudioProcessor processor;
    auto& extensions = processor.getAAXClientExtensions();
    // Packs a four-character code into an int32 with the first character in the high byte.
    const auto id = [] (const char* code) { return (juce::int32) juce::ByteOrder::bigEndianInt (code); };

    // Each accepted layout gets its own id, and the third argument switches to a second set of
    // ids.
    EXPECT_EQ (extensions.getPluginIDForMainBusConfig (Set::mono(), Set::mono(), false), id ("jcbb"));
    EXPECT_EQ (extensions.getPluginIDForMainBusConfig (Set::stereo(), Set::stereo(), false), id ("jccc"));
    EXPECT_EQ (extensions.getPluginIDForMainBusConfig (Set::mono(), Set::mono(), true), id ("jybb"));
    EXPECT_EQ (extensions.getPluginIDForMainBusConfig (Set::stereo(), Set::stereo(), true), id ("jycc"));
}

TEST (Processor, IdentityOfThePluginBuild)
{
    EXPECT_STREQ (JucePlugin_Name, "Orlenza");
    EXPECT_STREQ (JucePlugin_Desc, "Orlenza");
    EXPECT_STREQ (JucePlugin_Manufacturer, "Brindlecap");
    EXPECT_STREQ (JucePlugin_VersionString, "1.3.0");
    EXPECT_EQ (JucePlugin_VersionCode, 0x10300);
    EXPECT_EQ (JucePlugin_ManufacturerCode, 0x42726370); // 'Brcp'
    EXPECT_EQ (JucePlugin_PluginCode, 0x4f726c7a);       // 'Orlz'
    EXPECT_STREQ (JUCE_STRINGIFY (JucePlugin_AAXIdentifier), "com.Brindlecap.Orlenza");
    EXPECT_STREQ (JUCE_STRINGIFY (JucePlugin_CFBundleIdentifier), "com.Brindlecap.Orlenza");
    EXPECT_EQ (JucePlugin_AAXCategory, 0x2000);
    EXPECT_EQ (JucePlugin_WantsMidiInput, 0);
    EXPECT_EQ (JucePlugin_ProducesMidiOutput, 0);
    EXPECT_EQ (JucePlugin_IsMidiEffect, 0);
    EXPECT_EQ (JucePlugin_IsSynth, 0);
}

TEST (Processor, SettingsStartAtEngineValuesThenFollowTheTree)
{
    TzOrlenzaAudioProcessor processor;
    auto& s = processor.engine.settings;

    // Before the first prepare the record holds the engine's own starting values.
    EXPECT_EQ (s.midFilterFreq1.load(), 100.0f);
    EXPECT_EQ (s.leftFilterFreq2.load(), 500.0f);
    EXPECT_EQ (s.rightFilterFreq3.load(), 2000.0f);
    EXPECT_EQ (s.midFilterFreq4.load(), 12000.0f);
    EXPECT_EQ (s.leftPan.load(), -100.0f);
    EXPECT_EQ (s.rightPan.load(), 100.0f);
    EXPECT_EQ (s.midFilterQ3.load(), 0.7f);
    EXPECT_EQ (s.rightFilterShelf4.load(), 1.0f);
    EXPECT_EQ (s.sync.load(), 1.0f);
    EXPECT_EQ (s.mix.load(), 100.0f);
    EXPECT_EQ (s.width.load(), 0.0f);

    // The first prepare copies the tree into the record, so midFilterFreq1 moves from the engine's
    // starting 100 to the tree's 19.
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (s.midFilterFreq1.load(), 19.0f);
    expectSettingsEqualTree (processor);

    // One change refreshes the record: the changed field holds decibels, the rest stay equal to the tree.
    setPlain (processor, midVolID, -6.0f);
    EXPECT_EQ (s.midVol.load(), -6.0f);
    // A selector parameter's field holds the plain choice value, here 3.
    setPlain (processor, midDistColorID, 3.0f);
    EXPECT_EQ (s.midDistColor.load(), 3.0f);
    expectSettingsEqualTree (processor);

    // A second prepare resets to the starting values and copies the tree again.
    processor.prepareToPlay (44100.0, 256);
    // midVol survives the reset at the second prepare because the tree still holds -6 and is
    // copied back.
    EXPECT_EQ (s.midVol.load(), -6.0f);
    expectSettingsEqualTree (processor);
}

TEST (Processor, EveryParameterIsListenedTo)
{
    TzOrlenzaAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);

    // A change to any one parameter reaches its own field.
    for (size_t i = 0; i < orlenza::parameterCatalogue.size(); ++i)
    {
        const auto& info = orlenza::parameterCatalogue[i];
        auto* p = parameter (processor, info.id);
        // Moves each parameter to the opposite end of its normalised range, so its value always
        // changes and its listener fires; convertFrom0to1 gives the plain value the field must
        // then hold.
        const auto target = p->getValue() < 0.5f ? 1.0f : 0.0f;
        p->setValueNotifyingHost (target);
        EXPECT_EQ (field (processor, i), p->convertFrom0to1 (target)) << info.id;
    }
    expectSettingsEqualTree (processor);

    // A notice naming the parameter by another copy of its ID finds the field by its text, and
    // a notice with an unknown ID refreshes every field.
    auto& widthValue = *processor.parameters.getRawParameterValue (widthID);
    auto& mixValue = *processor.parameters.getRawParameterValue (mixID);
    // Writing the raw atomic changes the tree's value without notifying anyone, so only the
    // explicit parameterChanged calls below update the record.
    widthValue = 12.0f;
    processor.parameterChanged (juce::String (widthID.toStdString()), 12.0f);
    EXPECT_EQ (processor.engine.settings.width.load(), 12.0f);

    widthValue = 34.0f;
    mixValue = 56.0f;
    // The value passed is 0, yet the fields read 34 and 56: a refresh reads the tree, not the
    // notice's argument.
    processor.parameterChanged ("notAParameter", 0.0f);
    EXPECT_EQ (processor.engine.settings.width.load(), 34.0f);
    EXPECT_EQ (processor.engine.settings.mix.load(), 56.0f);
    expectSettingsEqualTree (processor);
}

TEST (Processor, ChangeFromAnotherThreadRefreshesTheRecord)
{
    TzOrlenzaAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);

    // Parameters are changed on a second thread; join waits for it to finish, so the record is
    // checked only after both setters have returned.
    std::thread automation ([&] {
        setPlain (processor, widthID, 42.0f);
        setPlain (processor, rightFilterFreq2ID, 1234.0f);
    });
    automation.join();

    EXPECT_EQ (processor.engine.settings.width.load(), 42.0f);
    EXPECT_EQ (processor.engine.settings.rightFilterFreq2.load(), 1234.0f);
    expectSettingsEqualTree (processor);
}

TEST (Processor, ManyInstancesComeAndGo)
{
    // Listeners are removed before the tree goes; a leak or dangling listener shows under the sanitizers.
    for (int i = 0; i < 20; ++i)
    {
        // No prepareToPlay here, so the record following midVol shows the listener is active right
        // after construction; each instance is destroyed at the end of its iteration.
        auto processor = std::make_unique<TzOrlenzaAudioProcessor>();
        setPlain (*processor, midVolID, (float) i);
        EXPECT_EQ (processor->engine.settings.midVol.load(), (float) i);
    }
}
