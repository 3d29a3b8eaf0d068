/*
 * Checks the plugin editor on screen and in rendered pictures, the Sync behaviour between the left
 * and right strips, and the Standalone app's window and command line. expectedControls builds the
 * full list of named controls with their bounds and look-and-feel types from the knobPlaces table
 * and fixed positions, and captionOf gives the caption each label shows at rest; the layout,
 * readout and entry tests all read these two. The EditorOnScreen tests drive the editor through
 * clicks, drags, typing and automation, read parameters back with plain, and use WriteLog to see
 * which parameter writes an action produced. The Sync fixture adds helpers that make the two side
 * strips differ and compare them with Pan mirrored. The picture tests render the editor at several
 * scales, and the Standalone tests start the app as a child process, some of them on a private
 * virtual display with a window manager.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <typeinfo>

#include <BinaryData.h>

#include "EditorSnapshot.h"
#include "editor/EditorHarness.h"
#include "editor/XWindows.h"

using namespace orlenza::editortest;
using Editor = TzOrlenzaAudioProcessorEditor;

namespace
{
// The index here is the column index for every three-element position array below, so strips[1]
// goes with x[1] and labelX[1].
const char* const strips[] { "left", "mid", "right" }; // column order of the window

// One knob role and its label, repeated in every strip: x and labelX hold one left edge per
// column, while y, size and the label's y and size are shared by all three columns, so the strips
// differ only horizontally.
struct KnobPlace
{
    const char* suffix;
    const char* caption;
    // Knobs are square, so size is both the width and the height of the slider's bounds.
    int x[3], y, size;
    int labelX[3], labelY, labelWidth, labelHeight;
    // Picks both styles together: true gives the small-dot knob with the small label style, false
    // the small-line knob with the smaller label style.
    bool smallDot;
};

// Knobs of one strip (band knobs once per band) with their labels, Left / Mid / Right x.
const KnobPlace knobPlaces[] {
    { "Vol", "Vol", { 86, 301, 625 }, 151, 38, { 78, 294, 617 }, 191, 53, 12, true },
    { "Pan", "Pan", { 137, 461, 678 }, 151, 38, { 130, 453, 669 }, 191, 53, 12, true },
    { "FilterFreq", "Freq", { 60, 330, 599 }, 268, 38, { 52, 322, 592 }, 308, 53, 12, true },
    { "FilterQ", "Q", { 112, 381, 651 }, 268, 38, { 104, 374, 643 }, 308, 53, 12, true },
    { "FilterGain", "Gain", { 163, 433, 702 }, 268, 38, { 155, 425, 695 }, 308, 53, 12, true },
    { "DistColor", "Color", { 36, 305, 575 }, 355, 35, { 29, 298, 568 }, 394, 49, 11, false },
    { "DistGain", "Gain", { 83, 353, 623 }, 355, 35, { 76, 346, 615 }, 394, 49, 11, false },
    { "CompressType", "Type", { 143, 413, 682 }, 355, 35, { 136, 405, 675 }, 394, 49, 11, false },
    { "CompressGain", "Gain", { 190, 460, 730 }, 355, 35, { 183, 453, 723 }, 394, 49, 11, false },
};

// Roles starting with "Filter" exist once per band, so their ids carry a band number from 1 to 4;
// every other role appears once per strip.
bool isBandRole (const juce::String& suffix) { return suffix.startsWith ("Filter"); }

// One control the editor must hold: its component name, its exact bounds in editor coordinates and
// the look-and-feel type it must use.
struct Expected
{
    juce::String name;
    juce::Rectangle<int> bounds;
    // Refers to an object returned by typeid; such objects last until the program ends, so keeping
    // the reference inside the vector is valid.
    const std::type_info& style;
};

// Per strip there are 36 knob controls (6 single roles plus 3 band roles times 4 bands, each a
// slider and a label), 4 band buttons and 4 switches, plus a flip switch on left and right only:
// 45 + 44 + 45 = 134, then 3 centre controls and 6 global ones make 143.
std::vector<Expected> expectedControls()
{
    std::vector<Expected> all;

    for (int column = 0; column < 3; ++column)
    {
        const juce::String s = strips[column];

        for (auto& k : knobPlaces)
        {
            // Chosen once per role, as the style depends on neither band nor column.
            const auto& knobStyle = k.smallDot ? typeid (Editor::SmallDotRotarySliderLookAndFeel) : typeid (Editor::SmallLineRotarySliderLookAndFeel);
            const auto& labelStyle = k.smallDot ? typeid (Editor::SmallLabelLookAndFeel) : typeid (Editor::SmallerLabelLookAndFeel);

            // Runs 4 times for band roles and once otherwise, so "leftFilterQ" yields leftFilterQ1
            // to leftFilterQ4 while "leftVol" yields only leftVol.
            for (int band = 1; band <= (isBandRole (k.suffix) ? 4 : 1); ++band)
            {
                // Band roles get the band number appended, e.g. "mid" + "FilterGain" + "3" =
                // "midFilterGain3"; other roles get nothing.
                const auto id = s + k.suffix + (isBandRole (k.suffix) ? juce::String (band) : juce::String());
                all.push_back ({ id + "Slider", { k.x[column], k.y, k.size, k.size }, knobStyle });
                all.push_back ({ id + "Label", { k.labelX[column], k.labelY, k.labelWidth, k.labelHeight }, labelStyle });
            }
        }

        // Band button left edges, one row per column; all band buttons share y 244 and a 35 by 16
        // size.
        const int bandX[3][4] { { 57, 94, 132, 169 }, { 326, 364, 401, 439 }, { 596, 634, 671, 709 } };
        for (int band = 1; band <= 4; ++band)
            all.push_back ({ s + "Band" + juce::String (band) + "Button", { bandX[column][band - 1], 244, 35, 16 }, typeid (Editor::TextButtonLookAndFeel) });

        // flipX[1] is never read, because the mid strip gets no flip switch below.
        const int phaseX[] { 189, 459, 728 }, shelfX[] { 182, 451, 721 }, flipX[] { 112, 0, 651 };
        const auto& sw = typeid (Editor::SyncButtonLookAndFeel);
        all.push_back ({ s + "PhaseButton", { phaseX[column], 82, 48, 14 }, sw });
        all.push_back ({ s + "MuteButton", { phaseX[column], 101, 48, 14 }, sw });
        // Both shelf switches take the same place; the opening and band tests expect only the one
        // matching the shown band to be visible.
        all.push_back ({ s + "FilterShelf1Button", { shelfX[column], 221, 48, 14 }, sw });
        all.push_back ({ s + "FilterShelf4Button", { shelfX[column], 221, 48, 14 }, sw });
        if (column != 1)
            all.push_back ({ s + "FlipButton", { flipX[column], 129, 48, 14 }, sw });
    }

    // The only knob with the large styles and 100 by 100 bounds.
    all.push_back ({ "widthSlider", { 350, 81, 100, 100 }, typeid (Editor::LargeRotarySliderLookAndFeel) });
    all.push_back ({ "widthLabel", { 367, 186, 65, 17 }, typeid (Editor::LargeLabelLookAndFeel) });
    all.push_back ({ "syncButton", { 379, 418, 48, 14 }, typeid (Editor::SyncButtonLookAndFeel) });

    // Left edge of each global slider; all three are 178 by 15 at y 455, with their labels 65 by
    // 17 at y 476.
    const std::pair<const char*, int> globals[] { { "input", 17 }, { "mix", 311 }, { "output", 605 } };
    const int globalLabelX[] { 73, 367, 662 };
    for (int i = 0; i < 3; ++i)
    {
        all.push_back ({ juce::String (globals[i].first) + "Slider", { globals[i].second, 455, 178, 15 }, typeid (Editor::HorizontalSliderLookAndFeel) });
        all.push_back ({ juce::String (globals[i].first) + "Label", { globalLabelX[i], 476, 65, 17 }, typeid (Editor::HorizontalSliderLabelLookAndFeel) });
    }

    return all;
}

// Caption a label shows when idle: fixed words for the width and global ids, otherwise the caption
// of the first knob role whose strip-plus-suffix starts the id, so "rightFilterFreq2" yields
// "Freq"; an id that matches nothing yields an empty string.
juce::String captionOf (const juce::String& id)
{
    if (id == "width") return "Width";
    if (id == "input") return "Input";
    if (id == "mix") return "Mix";
    if (id == "output") return "Output";

    // Prefix matching lets one table entry serve every band, since the band digit follows the
    // suffix.
    for (auto& k : knobPlaces)
        for (auto* s : strips)
            if (id.startsWith (juce::String (s) + k.suffix))
                return k.caption;
    return {};
}
} // namespace

//==============================================================================
TEST_F (EditorOnScreen, EveryControlHasItsPlaceStyleAndSettings)
{
    const auto expected = expectedControls();
    // The table must hold 143 entries and the editor 143 children, so a control added to or
    // removed from the editor breaks one of the two counts.
    ASSERT_EQ (expected.size(), 143u);
    EXPECT_EQ (editor->getNumChildComponents(), 143);
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 500);
    EXPECT_FALSE (editor->isResizable());

    std::set<juce::String> names;

    for (auto& e : expected)
    {
        SCOPED_TRACE (e.name);
        auto& c = control (e.name);
        names.insert (e.name);
        EXPECT_EQ (c.getBounds(), e.bounds);
        EXPECT_TRUE (editor->getLocalBounds().contains (c.getBounds()));
        // typeid on the returned reference yields the dynamic look-and-feel type, whose name is
        // compared with the expected type's name.
        EXPECT_EQ (typeid (c.getLookAndFeel()).name(), std::string (e.style.name()));

        if (auto* s = dynamic_cast<juce::Slider*> (&c))
        {
            EXPECT_EQ (s->getTextBoxPosition(), juce::Slider::NoTextBox);
            // Only the three global sliders are horizontal; every other slider is rotary with
            // vertical dragging.
            EXPECT_EQ (s->getSliderStyle(), e.name.startsWith ("input") || e.name.startsWith ("mix") || e.name.startsWith ("output")
                                                ? juce::Slider::LinearHorizontal : juce::Slider::RotaryVerticalDrag);
            EXPECT_EQ (s->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
        }
        else if (auto* l = dynamic_cast<juce::Label*> (&c))
        {
            // Drops the five characters of "Label", e.g. "leftVolLabel" becomes "leftVol", the
            // form captionOf takes.
            const auto id = e.name.dropLastCharacters (5);
            EXPECT_EQ (l->getText(), captionOf (id));
            // Typing opens on a single click and not on a double click, and losing focus keeps the
            // typed text instead of discarding it.
            EXPECT_TRUE (l->isEditableOnSingleClick());
            EXPECT_FALSE (l->isEditableOnDoubleClick());
            EXPECT_FALSE (l->doesLossOfFocusDiscardChanges());
            EXPECT_EQ (l->getJustificationType(), juce::Justification (juce::Justification::centred));
            EXPECT_EQ (l->getFont().getTypefaceName(), "DM Sans");
            // Heights by group: 17 for width, 16 for the three globals, 11 for the distortion and
            // compressor labels (those with the smaller label style) and 12 for the rest.
            const auto height = id == "width" ? 17.0f : (id == "input" || id == "mix" || id == "output") ? 16.0f
                              : (id.contains ("Dist") || id.contains ("Compress")) ? 11.0f : 12.0f;
            EXPECT_FLOAT_EQ (l->getFont().getHeight(), height);
        }
        else if (auto* b = dynamic_cast<juce::Button*> (&c))
        {
            EXPECT_EQ (b->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
            if (e.name.contains ("Band"))
            {
                // The button's text is the single character after "Band", e.g. "midBand3Button"
                // gives "3".
                EXPECT_EQ (b->getButtonText(), e.name.fromFirstOccurrenceOf ("Band", false, false).substring (0, 1));
                EXPECT_TRUE (b->getClickingTogglesState());
                // Each strip's band buttons form their own radio group (mid 1, left 2, right 3),
                // so a selection in one strip leaves the others untouched.
                EXPECT_EQ (b->getRadioGroupId(), e.name.startsWith ("mid") ? 1 : e.name.startsWith ("left") ? 2 : 3);
            }
        }
    }

    // The set drops duplicates, so a size of 143 proves every expected name is distinct.
    EXPECT_EQ (names.size(), 143u);
}

// With default parameters every strip shows band 1: its button is on, only its knobs are visible
// and only the shelf 1 switch shows, while band 1's gain is disabled and gains 2 and 4 are
// enabled.
TEST_F (EditorOnScreen, OpensOnBandOneEverywhereWithShelfGainsEnabledBySwitch)
{
    for (auto* s : strips)
    {
        const juce::String strip = s;
        SCOPED_TRACE (strip);

        for (int band = 1; band <= 4; ++band)
        {
            const auto b = juce::String (band);
            EXPECT_EQ (button (strip + "Band" + b + "Button").getToggleState(), band == 1);

            for (auto* role : { "FilterFreq", "FilterQ", "FilterGain" })
            {
                EXPECT_EQ (slider (strip + role + b).isVisible(), band == 1);
                EXPECT_EQ (label (strip + role + b).isVisible(), band == 1);
            }
        }

        EXPECT_TRUE (button (strip + "FilterShelf1Button").isVisible());
        EXPECT_FALSE (button (strip + "FilterShelf4Button").isVisible());
        EXPECT_FALSE (slider (strip + "FilterGain1").isEnabled());
        EXPECT_FALSE (label (strip + "FilterGain1").isEnabled());
        EXPECT_TRUE (slider (strip + "FilterGain4").isEnabled());
        EXPECT_TRUE (slider (strip + "FilterGain2").isEnabled());
    }
}

TEST_F (EditorOnScreen, OpeningAnEditorWritesNothingAndShowsCurrentValues)
{
    // The fixture's editor is closed first so the automation below happens with no editor open and
    // the new one has to pick it all up.
    editor.reset();

    // Strips that differ, sync on, band 3 on Left: nothing of this may be copied on opening.
    automate ("leftVol", -6.0f);
    automate ("rightVol", 4.0f);
    // The selector is 0-based, so 2 is band 3, which is why leftFilterFreq3 must be visible after
    // opening.
    automate ("leftFilter", 2.0f);
    automate ("rightMute", 1.0f);
    automate ("leftFilterShelf1", 1.0f);

    // Created before openEditor so any write made while the editor is built, such as a sync copy,
    // would be recorded.
    WriteLog log (processor.parameters);
    openEditor();

    EXPECT_TRUE (log.writes.empty());
    EXPECT_FLOAT_EQ (plain ("rightVol"), 4.0f);
    EXPECT_DOUBLE_EQ (slider ("leftVol").getValue(), -6.0);
    EXPECT_TRUE (button ("rightMuteButton").getToggleState());
    EXPECT_TRUE (slider ("leftFilterFreq3").isVisible());
    EXPECT_TRUE (slider ("leftFilterGain1").isEnabled());
    // Mid keeps band 1, since only the left selector was moved.
    EXPECT_TRUE (button ("midBand1Button").getToggleState());

    // Every label must show its caption, not a value, right after opening.
    for (auto& e : expectedControls())
    {
        if (auto* l = dynamic_cast<juce::Label*> (&control (e.name)))
        {
            EXPECT_EQ (l->getText(), captionOf (e.name.dropLastCharacters (5)));
        }
    }
}

//==============================================================================
TEST_F (EditorOnScreen, BandButtonsSelectTheirPageWithTheRadioGroupsDoubleWrite)
{
    // Sync off, so each strip's clicks change only its own selector.
    automate ("sync", 0.0f);

    for (auto* s : strips)
    {
        const juce::String strip = s;
        SCOPED_TRACE (strip);
        const auto selector = strip + "Filter";

        // This order moves every time to a different band and ends on band 1, leaving each
        // selector back at 0.
        for (int band : { 4, 2, 3, 1 })
        {
            // The selector holds the band 0-based, so previous is the 1-based band shown; e.g.
            // selector 0 and a click on band 4 must log writes {0, 3}.
            const auto previous = (int) plain (selector) + 1;
            WriteLog log (processor.parameters);
            click (button (strip + "Band" + juce::String (band) + "Button"));

            // The previously selected button is switched off with a click first.
            const std::vector<float> expectedWrites { (float) previous - 1.0f, (float) band - 1.0f };
            EXPECT_EQ (log.valuesOf (selector), expectedWrites);
            EXPECT_FLOAT_EQ (plain (selector), (float) band - 1.0f);

            for (int other = 1; other <= 4; ++other)
            {
                const auto o = juce::String (other);
                // Only the clicked band's button stays on and only its page is visible; Q sliders
                // and gain labels stand for the page.
                EXPECT_EQ (button (strip + "Band" + o + "Button").getToggleState(), other == band);
                EXPECT_EQ (slider (strip + "FilterQ" + o).isVisible(), other == band);
                EXPECT_EQ (label (strip + "FilterGain" + o).isVisible(), other == band);
            }

            // Shelf switches exist only for bands 1 and 4 and show only with their band's page.
            EXPECT_EQ (button (strip + "FilterShelf1Button").isVisible(), band == 1);
            EXPECT_EQ (button (strip + "FilterShelf4Button").isVisible(), band == 4);
        }

        // The selected button again: one write of the same band, nothing changes.
        WriteLog log (processor.parameters);
        click (button (strip + "Band1Button"));
        // Re-clicking the on button logs one write of 0 and leaves it on.
        EXPECT_EQ (log.valuesOf (selector), std::vector<float> { 0.0f });
        EXPECT_TRUE (button (strip + "Band1Button").getToggleState());
    }

    // The loop ended every strip on band 1, so the last one's selector is 0.
    EXPECT_FLOAT_EQ (plain ("rightFilter"), 0.0f);
}

// Automating the mid selector to 2 (band 3) leaves band 1's page showing; a later click on band 2
// must then show band 2's page.
TEST_F (EditorOnScreen, BandSelectorFromTheHostWaitsForTheNextRefresh)
{
    automate ("midFilter", 2.0f);
    EXPECT_TRUE (slider ("midFilterFreq1").isVisible());
    click (button ("midBand2Button"));
    EXPECT_TRUE (slider ("midFilterFreq2").isVisible());
}

TEST_F (EditorOnScreen, ShelfSwitchesEnableTheirBandGains)
{
    // Sync off, so one strip's shelf clicks don't reach the other strips.
    automate ("sync", 0.0f);

    for (auto* s : strips)
    {
        const juce::String strip = s;
        SCOPED_TRACE (strip);

        // Shelf 1 starts off, so this click turns it on and enables band 1's gain slider and
        // label.
        click (button (strip + "FilterShelf1Button"));
        EXPECT_FLOAT_EQ (plain (strip + "FilterShelf1"), 1.0f);
        EXPECT_TRUE (slider (strip + "FilterGain1").isEnabled());
        EXPECT_TRUE (label (strip + "FilterGain1").isEnabled());

        // Band 4's page must be shown first because its shelf switch only shows with it; shelf 4
        // starts on, so the following click turns it off.
        click (button (strip + "Band4Button"));
        click (button (strip + "FilterShelf4Button"));
        EXPECT_FLOAT_EQ (plain (strip + "FilterShelf4"), 0.0f);
        EXPECT_FALSE (slider (strip + "FilterGain4").isEnabled());
        EXPECT_FALSE (label (strip + "FilterGain4").isEnabled());
        EXPECT_TRUE (slider (strip + "FilterGain1").isEnabled()); // whichever band is shown

        // From the host as well: the switch's attachment reports it as a click.
        automateFromHost (strip + "FilterShelf1", 0.0f);
        EXPECT_FALSE (slider (strip + "FilterGain1").isEnabled());
    }

    // Only the clicked strip's switches changed: sync was off.
    EXPECT_FLOAT_EQ (plain ("leftFilterShelf1"), 0.0f);
}

//==============================================================================
struct ReadoutCase
{
    // The automated value and the text the label must show while its knob is held.
    const char* id;
    float value;
    const char* text;
};

TEST_F (EditorOnScreen, DragShowsTheValueAndReleaseShowsTheCaption)
{
    automate ("sync", 0.0f);

    // The cases pin the formats: dB and % with two decimals, except Vol values that round to zero
    // (0.004 and -0.004, but not -0.01) show "0 dB"; frequencies below 20 show OFF, up to 999
    // whole Hz, and from 1000 kHz with two decimals; colour and type indices 0 to 4 show names.
    const ReadoutCase cases[] {
        { "midVol", 0.0f, "0 dB" },         { "midVol", -0.01f, "-0.01 dB" },     { "midVol", 0.004f, "0 dB" },
        { "midVol", -0.004f, "0 dB" },      { "leftVol", -3.2f, "-3.20 dB" },     { "midPan", -100.0f, "-100.00 %" },
        { "rightPan", 12.34f, "12.34 %" },  { "width", 50.0f, "50.00 %" },        { "midFilterQ1", 18.0f, "18.00" },
        { "midFilterQ1", 0.7f, "0.70" },    { "leftFilterFreq1", 19.0f, "OFF" },  { "leftFilterFreq1", 20.0f, "20 Hz" },
        { "leftFilterFreq1", 999.0f, "999 Hz" }, { "leftFilterFreq1", 1000.0f, "1.00 kHz" },
        { "leftFilterFreq1", 1234.0f, "1.23 kHz" }, { "leftFilterFreq1", 20000.0f, "20.00 kHz" },
        { "midDistColor", 0.0f, "Warm" },   { "midDistColor", 1.0f, "Tube" },     { "midDistColor", 2.0f, "Tape" },
        { "midDistColor", 3.0f, "Amp" },    { "midDistColor", 4.0f, "Destroy" },
        { "rightCompressType", 0.0f, "Soft" }, { "rightCompressType", 1.0f, "Smooth" }, { "rightCompressType", 2.0f, "Punch" },
        { "rightCompressType", 3.0f, "Hard" }, { "rightCompressType", 4.0f, "Limit" },
        { "midDistGain", 24.0f, "24.00 dB" }, { "midCompressGain", 0.5f, "0.50 dB" }, { "midFilterGain4", -24.0f, "-24.00 dB" },
        { "input", -3.2f, "-3.20 dB" },     { "mix", 100.0f, "100.00 %" },        { "output", 6.0f, "6.00 dB" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " = " + juce::String (c.value));
        // Band 4's gain knob sits on a hidden page until band 4 is selected, and a hidden slider
        // cannot be grabbed.
        if (juce::String (c.id).contains ("Gain4"))
            click (button ("midBand4Button"));

        automate (c.id, c.value);
        EXPECT_EQ (label (c.id).getText(), captionOf (c.id)); // automation leaves the label alone

        // Pressing the knob swaps the caption for the formatted value; releasing brings the
        // caption back.
        const auto at = grabPointOf (slider (c.id));
        press (at);
        EXPECT_EQ (label (c.id).getText(), c.text);
        release (at);
        EXPECT_EQ (label (c.id).getText(), captionOf (c.id));
    }
}

TEST_F (EditorOnScreen, ReadoutFollowsTheDragAndDoubleClickResets)
{
    auto& s = slider ("midPan");
    std::vector<juce::String> shown;
    // The distances are offsets from the press point, one callback per step: with 250 px for 200
    // %, 25 px gives 20 %, 50 px 40 % and 100 px 80 %, which also shows midPan started at 0.
    dragUp (s, { 25.0f, 50.0f, 100.0f }, [&] { shown.push_back (label ("midPan").getText()); });

    // 250 pixels span the whole range of 200 %.
    EXPECT_EQ (shown, (std::vector<juce::String> { "20.00 %", "40.00 %", "80.00 %" }));
    EXPECT_FLOAT_EQ (plain ("midPan"), 80.0f);
    // After the release the label shows its caption again.
    EXPECT_EQ (label ("midPan").getText(), "Pan");

    // A plain press and release followed by a second press and release at the same point make a
    // double click, which must return Pan to 0.
    const auto at = centreOf (s);
    press (at);
    release (at);
    mouse (at, true, 100);
    mouse (at, false, 20);
    EXPECT_FLOAT_EQ (plain ("midPan"), 0.0f);
}

//==============================================================================
struct EntryCase
{
    // before is set by automation, prefilled is what the text editor must open with, after is the
    // parameter value expected once committed.
    const char* id;
    float before;
    const char* prefilled;
    const char* typed; // nullptr: commit the pre-filled text unchanged
    float after;
};

TEST_F (EditorOnScreen, TypedEntriesCommitThroughTheParameter)
{
    automate ("sync", 0.0f);

    // The cases show the parsing: numbers are clamped (30 dB gives 24, 150 % gives 100),
    // unreadable text gives a fixed value per kind (0 dB, Q 0.1, frequency 19 which shows OFF), a
    // k or kHz suffix multiplies by 1000, names match in any case, a bare index also selects, and
    // 1.234 ends as 1.23.
    const EntryCase cases[] {
        { "midVol", -6.0f, "-6.00 dB", "3", 3.0f },
        { "midVol", 0.0f, "0 dB", "30", 24.0f },
        { "midVol", 0.0f, "0 dB", "-30", -24.0f },
        { "midVol", -6.0f, "-6.00 dB", "abc", 0.0f },
        { "midVol", -6.0f, "-6.00 dB", "  2.5 dB", 2.5f },
        { "midVol", -6.0f, "-6.00 dB", "1.234", 1.23f },
        { "midFilterQ1", 2.0f, "2.00", "abc", 0.1f },
        { "midFilterFreq1", 440.0f, "440 Hz", "1.50 kHz", 1500.0f },
        { "midFilterFreq1", 440.0f, "440 Hz", "2k", 2000.0f },
        { "midFilterFreq1", 440.0f, "440 Hz", "off", 19.0f },
        { "midFilterFreq1", 440.0f, "440 Hz", "abc", 19.0f },
        { "midFilterFreq1", 440.0f, "440 Hz", "880", 880.0f },
        { "midDistColor", 0.0f, "Warm", "tape", 2.0f },
        { "midDistColor", 0.0f, "Warm", "DESTROY", 4.0f },
        { "midDistColor", 1.0f, "Tube", "3", 3.0f },
        { "midCompressType", 0.0f, "Soft", "Limit", 4.0f },
        { "width", 10.0f, "10.00 %", "150", 100.0f },
        // committed unchanged, the pre-filled text gives back its own value
        { "midVol", -6.0f, "-6.00 dB", nullptr, -6.0f },
        { "midPan", -12.5f, "-12.50 %", nullptr, -12.5f },
        { "midFilterFreq1", 1500.0f, "1.50 kHz", nullptr, 1500.0f },
        { "midFilterFreq1", 19.0f, "OFF", nullptr, 19.0f },
        { "midFilterFreq1", 20000.0f, "20.00 kHz", nullptr, 20000.0f },
        { "midDistColor", 3.0f, "Amp", nullptr, 3.0f },
        { "midCompressType", 2.0f, "Punch", nullptr, 2.0f },
        { "output", -1.5f, "-1.50 dB", nullptr, -1.5f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " typed " + (c.typed != nullptr ? c.typed : "nothing"));
        automate (c.id, c.before);
        auto& l = label (c.id);

        // One click opens the text editor, as labels are editable on single click.
        click (l);
        pump (30);
        auto* textEditor = l.getCurrentTextEditor();
        ASSERT_NE (textEditor, nullptr);
        EXPECT_EQ (textEditor->getText(), c.prefilled);
        // The whole prefilled text is selected, so typing replaces it rather than inserting into
        // it.
        EXPECT_EQ (textEditor->getHighlightedRegion(), juce::Range<int> (0, juce::String (c.prefilled).length()));

        if (c.typed != nullptr)
            type (c.typed); // replaces the selected text

        key (juce::KeyPress (juce::KeyPress::returnKey));
        // Return closes the editor and commits; slider and parameter must then agree and the label
        // show its caption again.
        EXPECT_EQ (l.getCurrentTextEditor(), nullptr);
        EXPECT_NEAR (plain (c.id), c.after, 1.0e-4f);
        EXPECT_DOUBLE_EQ (slider (c.id).getValue(), (double) plain (c.id));
        EXPECT_EQ (l.getText(), captionOf (c.id));
    }
}

TEST_F (EditorOnScreen, CaptionOrEscapeChangesNothing)
{
    automate ("leftVol", -6.0f);
    automate ("rightVol", 5.0f);

    // false types the caption itself and commits with return; true types a number and escapes;
    // neither may write anything.
    for (const bool escape : { false, true })
    {
        WriteLog log (processor.parameters);
        auto& l = label ("leftVol");
        click (l);
        pump (30);
        ASSERT_NE (l.getCurrentTextEditor(), nullptr);

        if (escape)
        {
            type ("12");
            key (juce::KeyPress (juce::KeyPress::escapeKey));
        }
        else
        {
            type ("Vol");
            key (juce::KeyPress (juce::KeyPress::returnKey));
        }

        EXPECT_EQ (l.getCurrentTextEditor(), nullptr);
        EXPECT_TRUE (log.writes.empty()) << "escape " << escape;
        EXPECT_EQ (l.getText(), "Vol");
        EXPECT_FLOAT_EQ (plain ("leftVol"), -6.0f);
        EXPECT_FLOAT_EQ (plain ("rightVol"), 5.0f); // no sync step either
    }
}

// Band 1's gain is disabled while shelf 1 is off by default, so clicking its label must not open a
// text editor.
TEST_F (EditorOnScreen, DisabledGainLabelCannotBeTypedInto)
{
    click (label ("midFilterGain1"));
    pump (30);
    EXPECT_EQ (label ("midFilterGain1").getCurrentTextEditor(), nullptr);
}

//==============================================================================
namespace
{
// The 19 per-strip parameters compared between sides, in the order of makeStripsDiffer's value
// arrays; "Filter" is the band selector, and the switches are listed separately in snapshotOf.
const char* const stripSuffixes[] { "Vol", "Pan", "Filter", "FilterFreq1", "FilterQ1", "FilterGain1", "FilterFreq2", "FilterQ2",
                                    "FilterGain2", "FilterFreq3", "FilterQ3", "FilterGain3", "FilterFreq4", "FilterQ4",
                                    "FilterGain4", "DistColor", "DistGain", "CompressType", "CompressGain" };
}

// Sync tests start with sync on, as a new instance has it, which DragOnALeftKnob asserts.
class Sync : public EditorOnScreen
{
protected:
    // Gives the two strips different values everywhere, as a host or a saved state might.
    void makeStripsDiffer()
    {
        // Entry i goes with stripSuffixes[i]: e.g. Filter is 1 (band 2) on the left and 3 (band 4)
        // on the right, Pan -30 and 70, so a copy either way shows on every parameter.
        const float leftValues[] { -6.0f, -30.0f, 1.0f, 100.0f, 1.0f, -3.0f, 200.0f, 2.0f, 3.0f, 1000.0f, 4.0f, -5.0f, 5000.0f, 5.0f, 6.0f, 1.0f, 7.0f, 2.0f, 8.0f };
        const float rightValues[] { 3.0f, 70.0f, 3.0f, 19.0f, 0.7f, 0.0f, 19.0f, 0.7f, 0.0f, 19.0f, 0.7f, 0.0f, 19.0f, 0.7f, 0.0f, 4.0f, 0.0f, 4.0f, 0.0f };

        // 19 is the length of stripSuffixes and of both value arrays.
        for (size_t i = 0; i < 19; ++i)
        {
            automate (juce::String ("left") + stripSuffixes[i], leftValues[i]);
            automate (juce::String ("right") + stripSuffixes[i], rightValues[i]);
        }
    }

    void expectStripCopied (const juce::String& from, const juce::String& to)
    {
        for (auto* suffix : stripSuffixes)
        {
            // Pan is copied mirrored, so the target must hold the negated source value: a right
            // Pan of 70 copied left gives -70.
            const auto mirrored = juce::String (suffix) == "Pan" ? -plain (from + suffix) : plain (from + suffix);
            EXPECT_FLOAT_EQ (plain (to + suffix), mirrored) << suffix;
        }
    }

    // Holds the 19 copied parameters plus the five switches, keyed by suffix, so whole strips
    // compare with one map equality.
    std::map<juce::String, float> snapshotOf (const juce::String& strip)
    {
        std::map<juce::String, float> values;
        for (auto* suffix : stripSuffixes)
            values[suffix] = plain (strip + suffix);
        for (auto* sw : { "Flip", "Phase", "Mute", "FilterShelf1", "FilterShelf4" })
            values[sw] = plain (strip + sw);
        return values;
    }
};

TEST_F (Sync, DragOnALeftKnobCopiesTheWholeStripWithPanMirroredAtEveryStep)
{
    ASSERT_GT (plain ("sync"), 0.5f); // on in a new instance
    makeStripsDiffer();
    // -100 is where Pan starts, so each drag step must add 20: 25 px of the 250 px that cover 200
    // %.
    automate ("leftPan", -100.0f);
    const auto leftBefore = snapshotOf ("left");

    std::vector<float> rightPanSteps;
    // At every step the right Pan must already mirror the left one: -80, -60 and -40 give 80, 60
    // and 40.
    dragUp (slider ("leftPan"), { 25.0f, 50.0f, 75.0f }, [&] { rightPanSteps.push_back (plain ("rightPan")); });

    EXPECT_EQ (rightPanSteps, (std::vector<float> { 80.0f, 60.0f, 40.0f }));
    EXPECT_FLOAT_EQ (plain ("leftPan"), -40.0f);
    expectStripCopied ("left", "right");

    auto leftAfter = snapshotOf ("left");
    // Puts back the one dragged value, so the rest of the left strip must equal its earlier
    // snapshot exactly.
    leftAfter["Pan"] = -100.0f;
    EXPECT_EQ (leftAfter, leftBefore); // the source side only changed where it was dragged

    // Both strips now show the band the Left selector holds.
    EXPECT_TRUE (slider ("rightFilterFreq2").isVisible());
    EXPECT_TRUE (button ("rightBand2Button").getToggleState());
}

TEST_F (Sync, DragOnARightKnobCopiesRightToLeft)
{
    makeStripsDiffer();
    dragUp (slider ("rightVol"), -37.5f); // 3 dB down from 3 dB: 48 dB over 250 pixels... 37.5 px = 7.2 dB
    EXPECT_FLOAT_EQ (plain ("rightVol"), 3.0f - 7.2f);
    expectStripCopied ("right", "left");
    // The right Pan of 70 arrives on the left mirrored as -70.
    EXPECT_FLOAT_EQ (plain ("leftPan"), -70.0f);
}

// Every knob on a side, taken on band 1's page, must copy the whole strip on a bare press without
// movement.
TEST_F (Sync, EveryLeftAndRightKnobStartsTheSyncStep)
{
    for (auto* side : { "left", "right" })
    {
        for (auto& k : knobPlaces)
        {
            const auto id = juce::String (side) + k.suffix + (isBandRole (k.suffix) ? "1" : "");
            if (id.endsWith ("Gain1"))
                continue; // disabled while the band 1 shelf is off

            SCOPED_TRACE (id);
            makeStripsDiffer();
            click (button (juce::String (side) + "Band1Button"));
            // The band click itself copies under sync, so the strips are made to differ again; the
            // selector automation in this call leaves band 1's page on screen, as
            // BandSelectorFromTheHostWaitsForTheNextRefresh expects.
            makeStripsDiffer();
            const auto at = centreOf (slider (id));
            press (at); // drag start alone copies
            release (at);
            // The copy goes from the pressed side to the other one.
            const juce::String other = juce::String (side) == "left" ? "right" : "left";
            expectStripCopied (side, other);
        }
    }
}

TEST_F (Sync, TypedEntryAndBandClickCopyToo)
{
    // A band click on the left selects band 2 on both sides under sync, page and button included.
    click (button ("leftBand2Button"));
    EXPECT_FLOAT_EQ (plain ("leftFilter"), 1.0f);
    EXPECT_FLOAT_EQ (plain ("rightFilter"), 1.0f);
    EXPECT_TRUE (slider ("rightFilterGain2").isVisible());
    EXPECT_TRUE (button ("rightBand2Button").getToggleState());

    // Typed entry on the left band-2 gain must copy the value to the right.
    auto& l = label ("leftFilterGain2");
    click (l);
    pump (30);
    ASSERT_NE (l.getCurrentTextEditor(), nullptr);
    type ("5");
    key (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FLOAT_EQ (plain ("leftFilterGain2"), 5.0f);
    EXPECT_FLOAT_EQ (plain ("rightFilterGain2"), 5.0f);

    // A band click on the right copies right to left, selecting band 3 there.
    click (button ("rightBand3Button"));
    EXPECT_FLOAT_EQ (plain ("leftFilter"), 2.0f);
    EXPECT_TRUE (slider ("leftFilterQ3").isVisible());
}

TEST_F (Sync, OffCopiesNothing)
{
    makeStripsDiffer();
    // Sync starts on, so this click turns it off.
    click (button ("syncButton"));
    ASSERT_FLOAT_EQ (plain ("sync"), 0.0f);

    const auto rightBefore = snapshotOf ("right");
    const auto leftBefore = snapshotOf ("left");

    dragUp (slider ("leftVol"), 20.0f);
    click (button ("leftBand4Button"));
    click (button ("leftMuteButton"));
    click (button ("rightPhaseButton"));

    // With sync off the right strip's values and the left's phase switch stay as they were, while
    // the dragged left volume did change.
    EXPECT_EQ (snapshotOf ("right")["Vol"], rightBefore.at ("Vol"));
    EXPECT_EQ (snapshotOf ("right")["Filter"], rightBefore.at ("Filter"));
    EXPECT_EQ (snapshotOf ("right")["Mute"], rightBefore.at ("Mute"));
    EXPECT_EQ (snapshotOf ("left")["Phase"], leftBefore.at ("Phase"));
    EXPECT_NE (plain ("leftVol"), leftBefore.at ("Vol"));
}

TEST_F (Sync, HostAutomationOfKnobsIsNeverMirrored)
{
    for (auto* suffix : stripSuffixes)
    {
        const auto before = plain (juce::String ("right") + suffix);
        // The left side gets 3 (band 4) for the selector and 1 elsewhere; the right must never
        // follow host automation of a knob or the selector.
        automate (juce::String ("left") + suffix, juce::String (suffix) == "Filter" ? 3.0f : 1.0f);
        EXPECT_EQ (plain (juce::String ("right") + suffix), before) << suffix;
    }
}

TEST_F (Sync, HostAutomationFromItsOwnThreadIsNeverMirroredForKnobs)
{
    automateFromHost ("leftVol", -12.0f);
    automateFromHost ("rightPan", 0.0f);
    // The untouched sides must keep the values checked here, and the left label must not switch to
    // a readout.
    EXPECT_FLOAT_EQ (plain ("rightVol"), 0.0f);
    EXPECT_FLOAT_EQ (plain ("leftPan"), -100.0f);
    EXPECT_EQ (label ("leftVol").getText(), "Vol");
}

TEST_F (Sync, SwitchesAndSyncFromTheHostActLikeClicks)
{
    // Switch attachments report every change as a click, so switch copies follow the host.
    automateFromHost ("leftMute", 1.0f);
    EXPECT_FLOAT_EQ (plain ("rightMute"), 1.0f);

    // Sync off, the strips made to differ, then sync on from the host must copy left to right as a
    // click on the sync switch does.
    automateFromHost ("sync", 0.0f);
    makeStripsDiffer();
    automateFromHost ("sync", 1.0f);
    expectStripCopied ("left", "right");
}

TEST_F (Sync, SwitchClickCopiesWithASingleEcho)
{
    for (auto* sw : { "Flip", "Phase", "Mute", "FilterShelf1" })
    {
        for (auto* side : { "left", "right" })
        {
            // The target is the same switch on the opposite side.
            const juce::String source = juce::String (side) + sw, target = juce::String (juce::String (side) == "left" ? "right" : "left") + sw;
            SCOPED_TRACE (source);
            // Both sides reset to 0 so the click turns the source on.
            automate (source, 0.0f);
            automate (target, 0.0f);

            WriteLog log (processor.parameters);
            click (button (source + "Button"));

            EXPECT_FLOAT_EQ (plain (source), 1.0f);
            EXPECT_FLOAT_EQ (plain (target), 1.0f);
            EXPECT_TRUE (button (target + "Button").getToggleState());
            // The target is written once and the source twice, by the click and by its echo: 3
            // writes in all, so the copy does not bounce back and forth.
            EXPECT_EQ (log.valuesOf (target), std::vector<float> { 1.0f });
            EXPECT_EQ (log.valuesOf (source), (std::vector<float> { 1.0f, 1.0f })); // the click, then the echo
            EXPECT_EQ (log.writes.size(), 3u);
        }
    }

    // The shelf copy also refreshes the enabling on both sides.
    EXPECT_TRUE (slider ("leftFilterGain1").isEnabled());
    EXPECT_TRUE (slider ("rightFilterGain1").isEnabled());
}

TEST_F (Sync, SwitchingSyncOnMakesRightACopyOfLeft)
{
    // Sync off first, so the setup below isn't copied as it is made.
    click (button ("syncButton"));
    ASSERT_FLOAT_EQ (plain ("sync"), 0.0f);

    makeStripsDiffer();
    // Switches are set on both sides, so switching sync on must overwrite each right switch with
    // the left's value, including the right Phase set to 1.
    automate ("leftFlip", 1.0f);
    automate ("leftMute", 1.0f);
    automate ("leftFilterShelf1", 1.0f);
    automate ("rightPhase", 1.0f);
    automate ("leftFilterShelf4", 0.0f);
    const auto leftBefore = snapshotOf ("left");
    const auto rightBefore = snapshotOf ("right");

    // Switching it off changes nothing (it is off already; off again after on below).
    click (button ("syncButton"));
    ASSERT_FLOAT_EQ (plain ("sync"), 1.0f);

    // Switching on copies left to right only: the left strip is unchanged and the right takes
    // every value and switch.
    EXPECT_EQ (snapshotOf ("left"), leftBefore);
    expectStripCopied ("left", "right");

    for (auto* sw : { "Flip", "Phase", "Mute", "FilterShelf1", "FilterShelf4" })
        EXPECT_FLOAT_EQ (plain (juce::String ("right") + sw), leftBefore.at (sw)) << sw;

    // The copied shelf 1 of 1 enables gain 1, shelf 4 of 0 disables gain 4, and the left
    // selector's 1 shows band 2 on the right.
    EXPECT_TRUE (slider ("rightFilterGain1").isEnabled());
    EXPECT_FALSE (slider ("rightFilterGain4").isEnabled());
    EXPECT_TRUE (slider ("rightFilterFreq2").isVisible());

    const auto rightSynced = snapshotOf ("right");
    WriteLog log (processor.parameters);
    // Switching off again writes only the sync parameter and leaves the right strip as it was
    // synced.
    click (button ("syncButton"));
    EXPECT_EQ (log.valuesOf ("sync"), std::vector<float> { 0.0f });
    EXPECT_EQ (log.writes.size(), 1u);
    EXPECT_EQ (snapshotOf ("right"), rightSynced);
    (void) rightBefore;
}

// Mid and width are not among the paired strips, so every logged write must belong to them.
TEST_F (Sync, MidAndGlobalControlsCopyNothing)
{
    makeStripsDiffer();
    WriteLog log (processor.parameters);
    dragUp (slider ("midVol"), 10.0f);
    dragUp (slider ("width"), 10.0f);
    click (button ("midMuteButton"));
    click (button ("midBand3Button"));

    for (auto& [id, value] : log.writes)
        EXPECT_TRUE (id.startsWith ("mid") || id == "width") << id;
}

//==============================================================================
TEST_F (EditorOnScreen, ManyEditorsOpenAndCloseCleanly)
{
    // Twelve close-and-open cycles: each new editor must show the value automated while none was
    // open, then take a band click (band i % 4 + 1, so 1, 2, 3, 4, 1, ...) and draw a full-size
    // snapshot.
    for (int i = 0; i < 12; ++i)
    {
        editor.reset();
        automate ("midVol", (float) i);
        openEditor();
        EXPECT_DOUBLE_EQ (slider ("midVol").getValue(), (double) i);
        click (button ("midBand" + juce::String (i % 4 + 1) + "Button"));
        const auto picture = editor->createComponentSnapshot (editor->getLocalBounds());
        EXPECT_EQ (picture.getWidth(), 800);
    }

    // A processor-made editor, as a host opens it.
    editor.reset();
    // createEditorIfNeeded makes the editor as a host would; the processor reports it as active
    // until it is deleted.
    std::unique_ptr<juce::AudioProcessorEditor> hosted (processor.createEditorIfNeeded());
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (processor.getActiveEditor(), hosted.get());
    EXPECT_NE (dynamic_cast<TzOrlenzaAudioProcessorEditor*> (hosted.get()), nullptr);
    hosted.reset();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}

//==============================================================================
namespace
{
// Red, green and blue must each lie within the tolerance; alpha is not compared.
bool near (juce::Colour actual, juce::Colour expected, int tolerance = 6)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

// Colour as hex text without alpha, for failure messages.
std::string hex (juce::Colour c) { return c.toDisplayString (false).toStdString(); }
} // namespace

TEST (EditorPicture, StylesDrawWhatTheyMust)
{
    TzOrlenzaAudioProcessor processor;
    // Rendered at 4 times scale, so the 800 by 500 window becomes 3200 by 2000.
    const auto picture = renderEditorSnapshot (processor, 4.0f);
    ASSERT_EQ (picture.getWidth(), 3200);
    ASSERT_EQ (picture.getHeight(), 2000);

    // Maps window coordinates onto the 4x picture, truncating, e.g. (24.5, 270) reads pixel (98,
    // 1080).
    const auto at = [&] (float x, float y) { return picture.getPixelAt ((int) (x * 4.0f), (int) (y * 4.0f)); };

    struct Probe
    {
        const char* what;
        float x, y;
        juce::Colour colour;
    };

    // Window coordinates; the width knob's centre is (400, 131), the middle of its 350, 81, 100,
    // 100 bounds, and the start-angle probe lies 36 px from it at 1.2 pi measured clockwise from
    // straight up, near (378.8, 160.1); the small knob probe is 3 px below the top of leftVol on
    // its centre column 105.
    const Probe probes[] {
        { "width knob disc", 400.0f, 100.0f, juce::Colour (0xff8c0000) },
        { "width knob ring", 350.8f, 131.0f, juce::Colours::white },
        { "width knob dot at the start angle", 400.0f + 36.0f * std::cos (1.2f * juce::MathConstants<float>::pi - juce::MathConstants<float>::halfPi),
          131.0f + 36.0f * std::sin (1.2f * juce::MathConstants<float>::pi - juce::MathConstants<float>::halfPi), juce::Colours::white },
        { "selected band button", 328.0f, 246.0f, juce::Colours::white },
        { "unselected band button", 366.0f, 246.0f, juce::Colour (0xff8a8a8a).withMultipliedSaturation (0.9f) },
        { "unticked switch ring", 459.0f + 1.0f, 82.0f + 6.75f, juce::Colour (0xff8a8a8a) },
        { "unticked switch inside (background shows)", 459.0f + 6.0f, 82.0f + 6.75f, juce::Colour (0xff030c07) },
        { "ticked sync switch", 379.0f + 6.0f, 418.0f + 6.75f, juce::Colours::white },
        { "filter box outline", 24.5f, 270.0f, juce::Colour (0xff8c0000) },
        { "small knob disc", 86.0f + 19.0f, 151.0f + 3.0f, juce::Colours::black },
    };

    for (auto& p : probes)
        EXPECT_TRUE (near (at (p.x, p.y), p.colour)) << p.what << ": " << hex (at (p.x, p.y)) << " instead of " << hex (p.colour);

    // Kept for a person to look at, next to the test binary's working folder.
    juce::FileOutputStream out (juce::File::getCurrentWorkingDirectory().getChildFile ("orlenza-editor-snapshot.png"));
    // FileOutputStream opens an existing file at its end, so the position is reset and the rest
    // cut off to replace an older picture rather than append to it.
    if (out.openedOk())
    {
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }

    // Default scale gives the window size.
    EXPECT_EQ (renderEditorSnapshot (processor, 1.0f).getBounds(), juce::Rectangle<int> (0, 0, 800, 500));
}

TEST (EditorPicture, BackgroundIsTheFourfoldPicture)
{
    // The bundled background must be four times the window size and have no alpha channel.
    const auto picture = juce::ImageCache::getFromMemory (BinaryData::Background_png, BinaryData::Background_pngSize);
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 3200);
    EXPECT_EQ (picture.getHeight(), 2000);
    EXPECT_FALSE (picture.hasAlphaChannel());

    // The +1 samples inside each 4 by 4 block of the picture rather than on its edge.
    const auto windowPixel = [&] (float x, float y) { return picture.getPixelAt ((int) (x * 4.0f) + 1, (int) (y * 4.0f) + 1); };
    EXPECT_TRUE (near (windowPixel (24.0f, 270.0f), juce::Colour (0xff8c0000), 30)) << hex (windowPixel (24.0f, 270.0f));
    EXPECT_TRUE (near (windowPixel (130.0f, 370.0f), juce::Colours::white)) << "separator";
    // The green channel alone tells drawn line from gap at the places named in the messages.
    EXPECT_GT (windowPixel (265.0f, 300.0f).getGreen(), 120) << "divider";
    EXPECT_GT (windowPixel (200.0f, 425.0f).getGreen(), 120) << "bracket";
    EXPECT_LT (windowPixel (400.0f, 425.0f).getGreen(), 60) << "gap for the sync switch";
}

//==============================================================================
TEST (Standalone, OpensItsWindowOnTheDisplay)
{
    // Skipped without an X display or the window-tree listing tool.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";

    if (! juce::File ("/usr/bin/xwininfo").existsAsFile())
        GTEST_SKIP() << "xwininfo (x11-utils) is not installed";

    juce::ChildProcess app;
    // Started with no output capture, so the app's streams aren't read.
    ASSERT_TRUE (app.start (juce::StringArray { ORLENZA_STANDALONE_PATH }, 0));

    juce::String found;
    int width = 0, height = 0;

    // The window may first appear at a placeholder size before the editor is put into it.
    for (int attempt = 0; attempt < 200 && width < 800; ++attempt)
    {
        juce::Thread::sleep (100);
        juce::ChildProcess query;
        if (! query.start ("xwininfo -root -tree"))
            continue;

        for (auto& line : juce::StringArray::fromLines (query.readAllProcessOutput()))
            if (line.contains ("\"Orlenza\": (\"Orlenza\""))
            {
                found = line;
                // For a line ending in "...") 806x530+0+0  +10+10", the text after the last ")"
                // trimmed and cut at the first "+" is "806x530", giving width 806 and height 530.
                const auto size = found.fromLastOccurrenceOf (")", false, false).trim().upToFirstOccurrenceOf ("+", false, false);
                width = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
                height = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
            }
    }

    // Stopped before the assertions, since a failed ASSERT returns at once.
    app.kill();
    app.waitForProcessToFinish (2000);

    ASSERT_TRUE (found.isNotEmpty()) << "no Orlenza window";

    // The window holds the 800 x 500 editor plus its frame, title bar and the app's notice bar.
    EXPECT_GE (width, 800) << found;
    EXPECT_LE (width, 810) << found;
    EXPECT_GE (height, 500) << found;
    EXPECT_LE (height, 600) << found;
}

//==============================================================================
namespace
{
/** A virtual display of the test's own with a window manager on it that honours the size hints
    of its windows, as a desktop's does; stopped with the test. */
class PrivateDesktop
{
public:
    // The order matters: X connection first, then the window manager and the server, then the
    // server's leftover files, then the home folder.
    ~PrivateDesktop()
    {
        // Xlib ends the process when a connection's server goes away under it.
        connection.reset();

        // The window manager stops before the server it is a client of.
        for (auto* process : { &windowManager, &server })
            stopProcess (*process);

        // A killed server leaves its lock and socket behind (juce::File takes a socket for a folder).
        if (name.isNotEmpty())
            for (auto path : { "/tmp/.X" + name.substring (1) + "-lock", "/tmp/.X11-unix/X" + name.substring (1) })
                std::remove (path.toRawUTF8());

        // The temporary file's path is used as a folder, so the folder and all its contents are
        // deleted here.
        home.getFile().deleteRecursively();
    }

    // Kills a running process and waits up to 2 s for it; a finished one is left alone.
    static void stopProcess (juce::ChildProcess& process)
    {
        if (process.isRunning())
        {
            process.kill();
            process.waitForProcessToFinish (2000);
        }
    }

    /** Empty on success, else why the desktop could not be made. */
    juce::String start()
    {
        // Both programs must exist at these fixed paths; the message names the setup script that
        // installs them.
        for (auto* program : { "/usr/bin/Xvfb", "/usr/bin/openbox" })
            if (! juce::File (program).existsAsFile())
                return juce::String (program) + " is not installed (scripts/setup.sh test)";

        // The server picks a free display number and prints it when it accepts connections.
        if (! server.start (juce::StringArray { "Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp" },
                            juce::ChildProcess::wantStdOut))
            return "Xvfb did not start";

        // -displayfd 1 makes the server write its display number to stdout; it is read byte by
        // byte up to the newline, and the loop also ends if the stream closes, leaving number
        // empty.
        juce::String number;
        for (char c = 0; server.readProcessOutput (&c, 1) == 1 && c != '\n';)
            number += c;

        if (number.isEmpty())
            return "Xvfb gave no display number";

        // e.g. a number "99" gives the display name ":99".
        name = ":" + number;

        // The window manager's HOME points at this fresh folder, so its settings go to a throwaway
        // place.
        if (! home.getFile().createDirectory())
            return "no home folder for the desktop";

        if (! windowManager.start (juce::StringArray { "env", "DISPLAY=" + name, "HOME=" + home.getFile().getFullPathName(),
                                                       "openbox", "--sm-disable" }, 0))
            return "openbox did not start";

        connection = std::make_unique<orlenza::editortest::XDisplayConnection> (name.toStdString());

        // Up to 100 tries 50 ms apart, 5 s, for the connection to open and see a window manager on
        // the display.
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            if (connection->isOpen() && connection->hasWindowManager())
                return {};

            juce::Thread::sleep (50);
        }

        return "openbox did not take the display";
    }

    // Display name such as ":99", empty until start reads the number; the destructor then skips
    // the file removal.
    juce::String name;
    juce::TemporaryFile home { "orlenza-desktop" };
    std::unique_ptr<orlenza::editortest::XDisplayConnection> connection;

private:
    juce::ChildProcess server, windowManager;
};
} // namespace

TEST (Standalone, KeepsItsSizeWhenAskedForAnother)
{
    PrivateDesktop desktop;

    // Skipped, with the reason, when the private desktop can't be made.
    if (const auto problem = desktop.start(); problem.isNotEmpty())
        GTEST_SKIP() << problem.toStdString();

    // Stopped however the test ends, before the desktop goes.
    struct App : juce::ChildProcess
    {
        // Declared after desktop, so it is destroyed first and the app stops while its display
        // still exists.
        ~App() { PrivateDesktop::stopProcess (*this); }
    } app;

    // The app runs on the private display with the private HOME.
    ASSERT_TRUE (app.start (juce::StringArray { "env", "DISPLAY=" + desktop.name, "HOME=" + desktop.home.getFile().getFullPathName(),
                                                ORLENZA_STANDALONE_PATH }, 0));

    auto& x = *desktop.connection;
    unsigned long window = 0;
    int width = 0, height = 0;

    // The window may first appear at a placeholder size before the editor is put into it.
    for (int attempt = 0; attempt < 200 && width < 800; ++attempt)
    {
        juce::Thread::sleep (100);
        // A window not found, or one whose size can't be read, resets width so the polling goes
        // on.
        window = x.findMappedWindow ("Orlenza");
        if (window == 0 || ! x.size (window, width, height))
            width = 0;
    }

    ASSERT_NE (window, 0u) << "no Orlenza window";
    // The size is read again after a further 300 ms and that reading is the one checked.
    juce::Thread::sleep (300);
    ASSERT_TRUE (x.size (window, width, height));

    // The 800 x 500 editor in the app's frame, under its title bar (and the notice bar, while the
    // input is muted).
    EXPECT_GE (width, 800);
    EXPECT_LE (width, 810);
    EXPECT_GE (height, 500);
    EXPECT_LE (height, 600);

    // The hints the window manager reads: this size and no other.
    const auto limits = x.sizeLimits (window);
    // Minimum and maximum both equal the current size, so the window manager is offered no other
    // size.
    EXPECT_TRUE (limits.hasMinimum && limits.hasMaximum);
    EXPECT_EQ (limits.minWidth, width);
    EXPECT_EQ (limits.maxWidth, width);
    EXPECT_EQ (limits.minHeight, height);
    EXPECT_EQ (limits.maxHeight, height);

    // Enlarged as a user or a panel would: a larger size asked for, then maximised.
    x.requestSize (window, 1200, 780);
    x.requestMaximised (window);
    // One second for the window manager to act on both requests before the size is read again.
    juce::Thread::sleep (1000);

    int widthAfter = 0, heightAfter = 0;
    ASSERT_TRUE (x.size (window, widthAfter, heightAfter));
    EXPECT_EQ (widthAfter, width);
    EXPECT_EQ (heightAfter, height);
}

TEST_F (EditorOnScreen, WindowOffersTheWindowManagerOneSizeOnly)
{
    orlenza::editortest::XDisplayConnection x;
    ASSERT_TRUE (x.isOpen());

    // In the display's pixels, as the window manager counts them.
    const auto size = (juce::Point<double> (800.0, 500.0) * peer->getPlatformScaleFactor()).roundToInt();

    // The peer's native handle is the X window id the size limits are read from.
    const auto limits = x.sizeLimits ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
    // Scaled limits, e.g. at a platform scale factor of 1.25 they must be 1000 by 625.
    EXPECT_TRUE (limits.hasMinimum && limits.hasMaximum);
    EXPECT_EQ (limits.minWidth, size.x);
    EXPECT_EQ (limits.maxWidth, size.x);
    EXPECT_EQ (limits.minHeight, size.y);
    EXPECT_EQ (limits.maxHeight, size.y);
}

TEST (EditorPicture, AnotherSizeForcedOnTheEditorLeavesThePictureUnderTheControls)
{
    TzOrlenzaAudioProcessor processor;
    TzOrlenzaAudioProcessorEditor editor (processor, processor.parameters);
    // Reference picture of the 800 by 500 area at the designed size, drawn at scale 1.
    const auto designed = editor.createComponentSnapshot ({ 0, 0, 800, 500 }, true, 1.0f);

    // A host that ignores the window's fixed size: the controls stay where they are, and so
    // must the picture they sit on.
    editor.setSize (1200, 780);
    ASSERT_EQ (editor.getWidth(), 1200);
    const auto forced = editor.createComponentSnapshot ({ 0, 0, 800, 500 }, true, 1.0f);

    // Every second pixel in both directions, 400 x 250 = 100000 samples, must match exactly.
    int differing = 0;
    for (int y = 0; y < 500; y += 2)
        for (int x = 0; x < 800; x += 2)
            if (designed.getPixelAt (x, y) != forced.getPixelAt (x, y))
                ++differing;

    EXPECT_EQ (differing, 0);
}

TEST (EditorPicture, AHostScaleFactorScalesControlsAndPictureTogether)
{
    TzOrlenzaAudioProcessor processor;
    // Reference: the editor drawn at twice its size by renderEditorSnapshot.
    const auto reference = renderEditorSnapshot (processor, 2.0f);

    // As the VST3 and LV2 wrappers apply a host's or the system's scale factor.
    juce::Component host;
    host.setSize (1600, 1000);
    TzOrlenzaAudioProcessorEditor editor (processor, processor.parameters);
    host.addAndMakeVisible (editor);
    // The editor's local bounds stay 800 by 500, but the scale transform makes it cover 1600 by
    // 1000 of the host.
    editor.setScaleFactor (2.0f);

    EXPECT_EQ (editor.getLocalBounds(), juce::Rectangle<int> (0, 0, 800, 500));
    EXPECT_EQ (host.getLocalArea (&editor, editor.getLocalBounds()), juce::Rectangle<int> (0, 0, 1600, 1000));

    // Each child's area in host coordinates must be its own bounds doubled.
    for (auto* control : editor.getChildren())
        EXPECT_EQ (host.getLocalArea (control, control->getLocalBounds()), control->getBounds() * 2)
            << control->getComponentID();

    // The picture scales with them: the window looks as the editor drawn at twice its size.
    const auto scaled = host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (scaled.getBounds(), reference.getBounds());

    // Every third pixel: 534 columns by 334 rows, 178356 samples, of which fewer than 1783 may
    // differ beyond 24 per channel.
    int differing = 0, compared = 0;
    for (int y = 0; y < 1000; y += 3)
        for (int x = 0; x < 1600; x += 3, ++compared)
            if (! near (scaled.getPixelAt (x, y), reference.getPixelAt (x, y), 24))
                ++differing;

    EXPECT_LT (differing, compared / 100) << differing << " of " << compared << " pixels differ";
}

//==============================================================================
namespace
{
// status stays -1 if the shell can't start; out and err are the captured streams; seconds is wall
// time including the wait.
struct Run
{
    int status = -1;
    juce::String out, err;
    double seconds = 0;
};

/** Runs the Standalone app through the shell, with `environment` before it (an env(1) argument
    list) and `arguments` after it, and keeps its output streams apart. */
Run runStandalone (const juce::String& environment, const juce::String& arguments)
{
    juce::TemporaryFile out, err;
    // e.g. environment "-u DISPLAY" and arguments "--help" become env -u DISPLAY timeout 20
    // '<app>' --help >'<out>' 2>'<err>'; both strings are left unquoted so the shell splits them
    // into words, and timeout limits the app to 20 s.
    const auto command = "env " + environment + " timeout 20 " + juce::String (ORLENZA_STANDALONE_PATH).quoted ('\'') + " " + arguments
                       + " >" + out.getFile().getFullPathName().quoted ('\'') + " 2>" + err.getFile().getFullPathName().quoted ('\'');

    Run run;
    juce::ChildProcess shell;
    const auto started = std::chrono::steady_clock::now();

    if (! shell.start (juce::StringArray { "/bin/sh", "-c", command }, 0))
        return run;

    // 30 s is longer than the 20 s timeout, so the shell normally ends first and its exit code
    // comes from the app, or from timeout when it had to stop the app.
    shell.waitForProcessToFinish (30000);
    run.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    run.status = (int) shell.getExitCode();
    // Both temporary files are read before they are deleted when the function returns.
    run.out = out.getFile().loadFileAsString();
    run.err = err.getFile().loadFileAsString();
    return run;
}

int lineCount (const juce::String& text)
{
    // Trailing newlines are trimmed first, so "x\n" counts as one line; empty text counts as none.
    return text.isEmpty() ? 0 : juce::StringArray::fromLines (text.trimEnd()).size();
}
} // namespace

TEST (Standalone, CommandLineAndMissingDisplayAnswerAtOnce)
{
    // A display number nobody serves, and no display at all.
    const juce::String noDisplay = "-u DISPLAY", deadDisplay = "DISPLAY=:12345";

    struct Case
    {
        const char* what;
        juce::String environment, arguments;
        int status;
        const char* stdoutHas; // nullptr: nothing on stdout
        const char* stderrHas; // nullptr: nothing on stderr, else exactly one line holding it
    };

    // Status 1 for display failures, 0 for help and version, 2 for an unknown option; help and
    // version must work even without a usable display.
    const Case cases[] {
        { "no DISPLAY", noDisplay, "", 1, nullptr, "cannot open the display (DISPLAY is not set)" },
        { "a display nobody serves", deadDisplay, "", 1, nullptr, "cannot open the display \":12345\"" },
        { "--help without a display", noDisplay, "--help", 0, "Usage: orlenza", nullptr },
        { "-h with a dead display", deadDisplay, "-h", 0, "Audio/MIDI Settings", nullptr },
        { "--version", noDisplay, "--version", 0, "Orlenza " JucePlugin_VersionString "\n", nullptr },
        { "an unknown option", noDisplay, "--fullscreen", 2, nullptr, "unknown option \"--fullscreen\"" },
    };

    for (const auto& c : cases)
    {
        const auto run = runStandalone (c.environment, c.arguments);

        EXPECT_EQ (run.status, c.status) << c.what << "\n" << run.err;
        // Every case must answer within 5 s, far below the 20 s timeout, so none may wait on a
        // display.
        EXPECT_LT (run.seconds, 5.0) << c.what;

        if (c.stdoutHas == nullptr)
            EXPECT_TRUE (run.out.isEmpty()) << c.what << ": " << run.out;
        else
            EXPECT_TRUE (run.out.contains (c.stdoutHas)) << c.what << ": " << run.out;

        if (c.stderrHas == nullptr)
        {
            EXPECT_TRUE (run.err.isEmpty()) << c.what << ": " << run.err;
        }
        else
        {
            // An error is exactly one line, begins with the app's fixed error prefix and holds the
            // expected message.
            EXPECT_EQ (lineCount (run.err), 1) << c.what << ": " << run.err;
            EXPECT_TRUE (run.err.startsWith ("orlenza: error: ")) << c.what << ": " << run.err;
            EXPECT_TRUE (run.err.contains (c.stderrHas)) << c.what << ": " << run.err;
        }
    }

    // The usage says what the app needs and where it keeps its settings.
    const auto help = runStandalone (noDisplay, "--help").out;
    // The help text must mention each of these topics.
    for (auto* topic : { "DISPLAY", "ALSA", "JACK", "~/.config/Orlenza.settings", "--version" })
        EXPECT_TRUE (help.contains (topic)) << topic;
}
