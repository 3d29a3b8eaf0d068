#pragma once

#include <juce_core/juce_core.h>
#include <array>

#include "ParameterList.h"

// One identifier global and one display-name global per parameter: midFilterFreq1ID holds
// "midFilterFreq1", midFilterFreq1Name holds "Mid Filter Freq 1". Every other unit names a
// parameter through these globals only.
#define ORLENZA_DECLARE_PARAMETER_GLOBALS(id, name, kind, defaultValue, initialValue) \
    extern const juce::String id##ID;                                                    \
    extern const juce::String id##Name;
ORLENZA_PARAMETERS(ORLENZA_DECLARE_PARAMETER_GLOBALS)
#undef ORLENZA_DECLARE_PARAMETER_GLOBALS

namespace orlenza
{
/** The nine kinds of range the parameters are built from. */
enum class RangeKind
{
    Switch,
    BandSelector,
    ModeSelector,
    Frequency,
    Quality,
    Gain,
    Drive,
    Pan,
    Percent
};

struct RangeSpec
{
    float minimum, maximum, step, skew;
};

/** Minimum, maximum, step and skew of a range kind. */
RangeSpec rangeSpecOf (RangeKind kind) noexcept;

/** Switches and selectors: a handful of whole values, not a continuous range. */
constexpr bool isStepped (RangeKind kind) noexcept
{
    return kind == RangeKind::Switch || kind == RangeKind::BandSelector || kind == RangeKind::ModeSelector;
}

struct ParameterInfo
{
    const juce::String& id;
    const juce::String& name;
    RangeKind kind;
    float defaultValue;
};

inline constexpr int numParameters = 76;

/** All parameters in catalogue order. */
extern const std::array<ParameterInfo, numParameters> parameterCatalogue;

/** The editor's names for the colours and the compressor types, by value. */
inline constexpr const char* colourNames[] { "Warm", "Tube", "Tape", "Amp", "Destroy" };
inline constexpr const char* typeNames[] { "Soft", "Smooth", "Punch", "Hard", "Limit" };
inline constexpr int numChoiceNames = 5;

/** The unit a kind's values are in, as the editor shows them: "dB", "Hz", "%", or "" for
    plain numbers (Q), switches and selectors. */
const char* unitOf (RangeKind kind) noexcept;

/** The names of a mode selector's values (colourNames or typeNames), or nullptr for every other
    parameter. */
const char* const* choiceNamesOf (const ParameterInfo& parameter) noexcept;

/** Below this a band's frequency turns the band off (the range's minimum, 19 Hz). */
inline constexpr float bandOffBelowHz = 19.5f;

/** Reads a value typed in a parameter's own units: a plain finite decimal number, nothing else
    (no blanks, units, hex, "inf" or "nan"). False when the text is not one. */
bool parsePlainNumber (const juce::String& text, double& result);
} // namespace orlenza
