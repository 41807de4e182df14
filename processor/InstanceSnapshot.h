#pragma once

#include <array>

#include <juce_core/juce_core.h>

#include "processor/ParameterIds.h"

/** One band of a stored local instance: the 14 band parameters (indexed like the band
    parameter suffixes) and the band's sidechain source. */
struct InstanceParams
{
    std::array<float, vornel::params::numPerBand> values {};
    juce::String sidechainSource;

    float& operator[] (int k) { return values[(size_t) k]; }
    float operator[] (int k) const { return values[(size_t) k]; }
};

/** One local instance: a complete equaliser setting the page can switch to. */
struct InstanceSnapshot
{
    juce::String id, name;
    std::array<InstanceParams, vornel::params::numBands> bands;
    float masterOut = 0.0f, gainScale = 100.0f, characterMode = 0.0f, globalBypass = 0.0f, activeSlot = 0.0f;
};

namespace vornel::slots
{
constexpr int numSlots = 32;

/** Attribute names of a band in saved state, by band parameter index. */
inline constexpr std::array<const char*, vornel::params::numPerBand> bandAttributeNames {
    "freq", "gain", "q", "type", "slope", "bypass", "solo", "routing",
    "dynEnabled", "dynAuto", "dynThreshold", "dynRange", "dynAttack", "dynRelease"
};

/** A band nobody has touched: bypassed bell at its default frequency, all else neutral. */
bool isParkedBand (int bandIndex, const InstanceParams& band);
} // namespace vornel::slots
