#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

class TzOrlenzaAudioProcessor;

// The 18 knobs of one strip in member and configuration order, as X(strip, suffix, role, band).
// Role and band are read by the editor's tables; the member declarations below use only the names.
#define ORLENZA_EDITOR_STRIP_KNOBS(X, s)                                         \
    X(s, Vol, vol, 0)                                                            \
    X(s, Pan, pan, 0)                                                            \
    X(s, FilterFreq1, freq, 1) X(s, FilterQ1, q, 1) X(s, FilterGain1, gain, 1)   \
    X(s, FilterFreq2, freq, 2) X(s, FilterQ2, q, 2) X(s, FilterGain2, gain, 2)   \
    X(s, FilterFreq3, freq, 3) X(s, FilterQ3, q, 3) X(s, FilterGain3, gain, 3)   \
    X(s, FilterFreq4, freq, 4) X(s, FilterQ4, q, 4) X(s, FilterGain4, gain, 4)   \
    X(s, DistColor, distColor, 0)                                                \
    X(s, DistGain, distGain, 0)                                                  \
    X(s, CompressType, compressType, 0)                                          \
    X(s, CompressGain, compressGain, 0)

#define ORLENZA_EDITOR_SLIDER_MEMBER(s, suffix, role, band)     juce::Slider s##suffix##Slider;
#define ORLENZA_EDITOR_ATTACHMENT_MEMBER(s, suffix, role, band) std::unique_ptr<SliderAttachment> s##suffix##Attachment;
#define ORLENZA_EDITOR_LABEL_MEMBER(s, suffix, role, band)      juce::Label s##suffix##Label;

/** The plug-in window: a fixed 800 x 500 picture with 143 controls on it. Every control finds
    its parameter through the parameter tree; the editor keeps no parameter values of its own.
    Each control carries its name as component ID ("midVolSlider", "syncButton" ...), so
    findChildWithID reaches it. */
class TzOrlenzaAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    TzOrlenzaAudioProcessorEditor (TzOrlenzaAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~TzOrlenzaAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    // Drawing styles. One instance of each lives in the editor.

    /** The width knob: dark red disc, white ring, white dot. */
    class LargeRotarySliderLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        LargeRotarySliderLookAndFeel();
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    };

    /** The switches: a ring that fills when on, and a caption that turns white when on. */
    class SyncButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        SyncButtonLookAndFeel();
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                          bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    /** Vol, Pan and filter knobs: black disc with a dot; half opacity when disabled. */
    class SmallDotRotarySliderLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        SmallDotRotarySliderLookAndFeel();
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    };

    /** Distortion and compressor knobs: a white ring with a needle. */
    class SmallLineRotarySliderLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        SmallLineRotarySliderLookAndFeel();
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    };

    /** Input, mix and output: a thin track with a round thumb. */
    class HorizontalSliderLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        HorizontalSliderLookAndFeel();
        void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                               juce::Slider&) override;
        int getSliderThumbRadius (juce::Slider&) override;
    };

    /** Labels: white text, no background, and a centred editor without outline while typing. */
    class HorizontalSliderLabelLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        HorizontalSliderLabelLookAndFeel();
        void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
        void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    };

    /** Band selector buttons: white when selected, grey otherwise, black digits. */
    class TextButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        TextButtonLookAndFeel();
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    // The other label styles draw exactly like the horizontal sliders' labels; they are separate
    // types so that each group of labels has its own style object.
    class LargeLabelLookAndFeel : public HorizontalSliderLabelLookAndFeel {};
    class SmallLabelLookAndFeel : public HorizontalSliderLabelLookAndFeel {};
    class SmallerLabelLookAndFeel : public HorizontalSliderLabelLookAndFeel {};

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    friend struct EditorTables;

    void initializeControls();
    void _updateFilterDisplays();
    void _updateGainEnabled();
    void _syncValuesRightToBecomeLeft();
    void _syncValuesLeftToBecomeRight();
    juce::String formatFrequencyToString (float frequency);

    juce::AudioProcessorValueTreeState& valueTreeState;

    // Styles first, so that every control goes before the style it refers to.
    LargeRotarySliderLookAndFeel largeRotarySliderLookAndFeel;
    SyncButtonLookAndFeel syncButtonLookAndFeel;
    SmallDotRotarySliderLookAndFeel smallDotRotarySliderLookAndFeel;
    SmallLineRotarySliderLookAndFeel smallLineRotarySliderLookAndFeel;
    HorizontalSliderLookAndFeel horizontalSliderLookAndFeel;
    HorizontalSliderLabelLookAndFeel horizontalSliderLabelLookAndFeel;
    TextButtonLookAndFeel textButtonLookAndFeel;
    LargeLabelLookAndFeel largeLabelLookAndFeel;
    SmallLabelLookAndFeel smallLabelLookAndFeel;
    SmallerLabelLookAndFeel smallerLabelLookAndFeel;

    // Within each group the attachments follow their controls, so they go before them.
    // Mid group: the width knob and the Mid strip.
    juce::Slider widthSlider;
    ORLENZA_EDITOR_STRIP_KNOBS (ORLENZA_EDITOR_SLIDER_MEMBER, mid)
    std::unique_ptr<SliderAttachment> widthAttachment;
    ORLENZA_EDITOR_STRIP_KNOBS (ORLENZA_EDITOR_ATTACHMENT_MEMBER, mid)
    juce::Label widthLabel;
    ORLENZA_EDITOR_STRIP_KNOBS (ORLENZA_EDITOR_LABEL_MEMBER, mid)
    juce::TextButton midBand1Button { "1" }, midBand2Button { "2" }, midBand3Button { "3" }, midBand4Button { "4" };

    // Left group.
    ORLENZA_EDITOR_STRIP_KNOBS (ORLENZA_EDITOR_SLIDER_MEMBER, left)
    ORLENZA_EDITOR_STRIP_KNOBS (ORLENZA_EDITOR_ATTACHMENT_MEMBER, left)
    ORLENZA_EDITOR_STRIP_KNOBS (ORLENZA_EDITOR_LABEL_MEMBER, left)
    juce::TextButton leftBand1Button { "1" }, leftBand2Button { "2" }, leftBand3Button { "3" }, leftBand4Button { "4" };

    // Right group.
    ORLENZA_EDITOR_STRIP_KNOBS (ORLENZA_EDITOR_SLIDER_MEMBER, right)
    ORLENZA_EDITOR_STRIP_KNOBS (ORLENZA_EDITOR_ATTACHMENT_MEMBER, right)
    ORLENZA_EDITOR_STRIP_KNOBS (ORLENZA_EDITOR_LABEL_MEMBER, right)
    juce::TextButton rightBand1Button { "1" }, rightBand2Button { "2" }, rightBand3Button { "3" }, rightBand4Button { "4" };

    // Global group.
    juce::Slider inputSlider, mixSlider, outputSlider;
    std::unique_ptr<SliderAttachment> inputAttachment, mixAttachment, outputAttachment;
    juce::Label inputLabel, mixLabel, outputLabel;

    // Switches.
    juce::ToggleButton midPhaseButton, midMuteButton, midFilterShelf1Button, midFilterShelf4Button,
                       leftFlipButton, leftPhaseButton, leftMuteButton, leftFilterShelf1Button, leftFilterShelf4Button,
                       rightFlipButton, rightPhaseButton, rightMuteButton, rightFilterShelf1Button, rightFilterShelf4Button,
                       syncButton;
    std::unique_ptr<ButtonAttachment> midPhaseAttachment, midMuteAttachment, midFilterShelf1Attachment, midFilterShelf4Attachment,
                                      leftFlipAttachment, leftPhaseAttachment, leftMuteAttachment, leftFilterShelf1Attachment, leftFilterShelf4Attachment,
                                      rightFlipAttachment, rightPhaseAttachment, rightMuteAttachment, rightFilterShelf1Attachment, rightFilterShelf4Attachment,
                                      syncAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TzOrlenzaAudioProcessorEditor)
};

#undef ORLENZA_EDITOR_SLIDER_MEMBER
#undef ORLENZA_EDITOR_ATTACHMENT_MEMBER
#undef ORLENZA_EDITOR_LABEL_MEMBER
