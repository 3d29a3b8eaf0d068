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

/** Reads a value typed in a parameter's own units: a plain finite decimal number, nothing else
    (no blanks, units, hex, "inf" or "nan"). False when the text is not one. */
bool parsePlainNumber (const juce::String& text, double& result);
} // namespace orlenza
