/*
 * Defines one identifier global and one display-name global for each parameter, then the catalogue
 * that pairs each of them with a range kind and a default. The helpers here turn a range kind into
 * its limits and unit, pick a mode selector's value names, and check text typed in a parameter's
 * units. The catalogue rows follow the same list order as the globals defined above them.
 */
#include "Parameters.h"

#include <cmath>
#include <cstdlib>

// Constructed in catalogue order during static initialisation: identifier, then name.
#define ORLENZA_DEFINE_PARAMETER_GLOBALS(id, name, kind, defaultValue, initialValue) \
    const juce::String id##ID { #id };                                                  \
    const juce::String id##Name { name };
ORLENZA_PARAMETERS(ORLENZA_DEFINE_PARAMETER_GLOBALS)
#undef ORLENZA_DEFINE_PARAMETER_GLOBALS

namespace orlenza
{
// Only Frequency has a skew below 1 (0.4), so its knob travel is not linear in Hz. Switches and
// selectors move in whole steps.
RangeSpec rangeSpecOf (RangeKind kind) noexcept
{
    switch (kind)
    {
        case RangeKind::Switch:       return { 0.0f, 1.0f, 1.0f, 1.0f };
        case RangeKind::BandSelector: return { 0.0f, 3.0f, 1.0f, 1.0f };
        case RangeKind::ModeSelector: return { 0.0f, 4.0f, 1.0f, 1.0f };
        case RangeKind::Frequency:    return { 19.0f, 20000.0f, 1.0f, 0.4f };
        case RangeKind::Quality:      return { 0.1f, 18.0f, 0.01f, 1.0f };
        case RangeKind::Gain:         return { -24.0f, 24.0f, 0.01f, 1.0f };
        case RangeKind::Drive:        return { 0.0f, 24.0f, 0.01f, 1.0f };
        case RangeKind::Pan:          return { -100.0f, 100.0f, 0.01f, 1.0f };
        case RangeKind::Percent:      return { 0.0f, 100.0f, 0.01f, 1.0f };
    }
    // Reached only for a value outside the enum.
    return { 0.0f, 1.0f, 1.0f, 1.0f };
}

const char* unitOf (RangeKind kind) noexcept
{
    switch (kind)
    {
        case RangeKind::Frequency: return "Hz";
        case RangeKind::Gain:
        case RangeKind::Drive:     return "dB";
        case RangeKind::Pan:
        case RangeKind::Percent:   return "%";
        case RangeKind::Switch:
        case RangeKind::BandSelector:
        case RangeKind::ModeSelector:
        case RangeKind::Quality:   break;
    }
    return "";
}

const char* const* choiceNamesOf (const ParameterInfo& parameter) noexcept
{
    if (parameter.kind != RangeKind::ModeSelector)
        return nullptr;
    // The two mode selectors are told apart by id. Ids ending in CompressType, such as
    // leftCompressType, get typeNames, and the DistColor ones get colourNames.
    return parameter.id.endsWith ("CompressType") ? typeNames : colourNames;
}

#define ORLENZA_CATALOGUE_ENTRY(id, name, kind, defaultValue, initialValue) \
    ParameterInfo { id##ID, id##Name, RangeKind::kind, defaultValue },

// The engine initial value column is dropped. Each row holds references to the globals above, not
// copies of them.
const std::array<ParameterInfo, numParameters> parameterCatalogue { { ORLENZA_PARAMETERS(ORLENZA_CATALOGUE_ENTRY) } };
#undef ORLENZA_CATALOGUE_ENTRY
bool parsePlainNumber (const juce::String& text, double& result)
{
    // strtod alone accepts more than that: leading blanks, hex, "inf", "nan".
    if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
        return false;

    const auto utf8 = text.toStdString();
    char* end = nullptr;
    result = std::strtod (utf8.c_str(), &end);
    // The whole text must be consumed and the result must be finite. "1.2.3" passes the character
    // filter but strtod stops early, and "1e999" overflows to infinity, so both give false, while
    // "1e3" gives 1000.
    return end == utf8.c_str() + utf8.size() && std::isfinite (result);
}
} // namespace orlenza
