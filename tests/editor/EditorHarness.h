#pragma once

// A window on the (virtual) display with a person's mouse and keyboard: events go in through
// the window's peer, exactly where the windowing system would deliver them.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "PluginEditor.h"
#include "PluginProcessor.h"

// The framework's own message dispatcher (the build has no modal loops, so there is no
// runDispatchLoopUntil); it delivers one pending message or window event.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace orlenza::editortest
{
void prepareBareXServer();

/** Runs the message loop for a while on this (the message) thread. */
inline void pump (int milliseconds = 20)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** Counts the writes each parameter receives, in the order they come. */
struct WriteLog : juce::AudioProcessorParameter::Listener
{
    explicit WriteLog (juce::AudioProcessorValueTreeState& s) : state (s)
    {
        for (auto* p : state.processor.getParameters())
            p->addListener (this);
    }

    ~WriteLog() override
    {
        for (auto* p : state.processor.getParameters())
            p->removeListener (this);
    }

    void parameterValueChanged (int index, float newValue) override
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (state.processor.getParameters()[index]);
        writes.push_back ({ p->getParameterID(), p->convertFrom0to1 (newValue) });
    }

    void parameterGestureChanged (int, bool) override {}

    std::vector<float> valuesOf (const juce::String& id) const
    {
        std::vector<float> result;
        for (auto& [writtenId, value] : writes)
            if (writtenId == id)
                result.push_back (value);
        return result;
    }

    juce::AudioProcessorValueTreeState& state;
    std::vector<std::pair<juce::String, float>> writes;
};

class EditorOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prepareBareXServer();

        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display; run under xvfb-run";

        openEditor();
    }

    void TearDown() override
    {
        editor.reset();
        pump();
    }

    void openEditor()
    {
        editor = std::make_unique<TzOrlenzaAudioProcessorEditor> (processor, processor.parameters);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar
                              | juce::ComponentPeer::windowHasDropShadow);
        editor->setVisible (true);
        editor->toFront (true);

        for (int i = 0; i < 20 && ! editor->isShowing(); ++i)
            pump (10);

        pump (50);
        peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
    }

    template <typename ComponentType = juce::Component>
    ComponentType& control (const juce::String& name)
    {
        auto* c = dynamic_cast<ComponentType*> (editor->findChildWithID (name));
        if (c == nullptr)
            throw std::runtime_error (("no control " + name).toStdString());
        return *c;
    }

    juce::Slider& slider (const juce::String& id) { return control<juce::Slider> (id + "Slider"); }
    juce::Label& label (const juce::String& id) { return control<juce::Label> (id + "Label"); }
    juce::Button& button (const juce::String& name) { return control<juce::Button> (name); }

    float plain (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }

    /** A write from outside the editor, as host automation on the message thread. */
    void automate (const juce::String& id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** A write from the host's own thread (automation usually comes from the audio thread):
        the attachments follow asynchronously, on the message thread. */
    void automateFromHost (const juce::String& id, float value)
    {
        std::thread host ([&] { automate (id, value); });
        host.join();
        pump (30);
    }

    //==============================================================================
    juce::Point<float> centreOf (juce::Component& c)
    {
        return editor->getLocalPoint (&c, c.getLocalBounds().toFloat().getCentre());
    }

    void mouse (juce::Point<float> position, bool buttonDown, int advanceMs)
    {
        time += advanceMs;
        const auto mods = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    /** Where a person grabs a slider: its thumb for linear ones, anywhere for knobs. */
    juce::Point<float> grabPointOf (juce::Slider& s)
    {
        if (s.isHorizontal())
            return editor->getLocalPoint (&s, juce::Point<float> ((float) s.getPositionOfValue (s.getValue()), (float) s.getHeight() * 0.5f));

        return centreOf (s);
    }

    void press (juce::Point<float> p)
    {
        mouse (p, false, 1000); // far from the last click, so never a double click
        mouse (p, true, 20);
    }

    void release (juce::Point<float> p) { mouse (p, false, 20); }

    void click (juce::Component& c)
    {
        const auto p = centreOf (c);
        press (p);
        release (p);
        pump (5);
    }

    /** Drags vertically from the centre of c: positive pixels go up. Calls onStep after each move. */
    template <typename OnStep>
    void dragUp (juce::Component& c, std::vector<float> pixelsUp, OnStep onStep)
    {
        const auto start = centreOf (c);
        press (start);

        for (auto pixels : pixelsUp)
        {
            mouse (start.translated (0.0f, -pixels), true, 20);
            onStep();
        }

        release (start.translated (0.0f, -pixelsUp.back()));
    }

    void dragUp (juce::Component& c, float pixels) { dragUp (c, { pixels * 0.5f, pixels }, [] {}); }

    void key (const juce::KeyPress& k)
    {
        peer->handleKeyPress (k);
        pump (5);
    }

    void type (const juce::String& text)
    {
        for (auto ch : text)
            key (juce::KeyPress ((int) ch, {}, ch));
    }

    TzOrlenzaAudioProcessor processor;
    std::unique_ptr<TzOrlenzaAudioProcessorEditor> editor;
    juce::ComponentPeer* peer = nullptr;
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace orlenza::editortest
