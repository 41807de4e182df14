#pragma once

#include <array>
#include <cstdint>

#include <juce_core/juce_core.h>

// The host-visible parameter vocabulary shared by the signal path, saved state, slots,
// remote editing, MIDI learn and the page. Index order is the host's parameter order.
namespace vornel::params
{
constexpr int numGlobal = 11;
constexpr int numBands = 12;
constexpr int numPerBand = 14;
constexpr int numTotal = numGlobal + numBands * numPerBand; // 179

enum Global : int
{
    GlobalBypass = 0,
    ActiveSlot,
    ActiveInstanceId,
    InstanceCount,
    GlobalPhaseInvert,
    MasterOut,
    GainScale,
    CharacterMode,
    UiFftResolution,
    UiEcoMode,
    UiShowFps
};

enum Band : int
{
    Freq = 0,
    Gain,
    Q,
    Type,
    Slope,
    Bypass,
    Solo,
    Routing,
    DynEnabled,
    DynAuto,
    DynThreshold,
    DynRange,
    DynAttack,
    DynRelease
};

inline constexpr std::array<const char*, numGlobal> globalIds {
    "global_bypass", "active_slot", "active_instance_id", "instance_count", "global_phase_invert",
    "master_out", "gain_scale", "character_mode", "ui_fft_resolution", "ui_eco_mode", "ui_show_fps"
};

inline constexpr std::array<const char*, numPerBand> bandSuffixes {
    "_freq", "_gain", "_q", "_type", "_slope", "_bypass", "_solo", "_routing",
    "_dynamic_enabled", "_dynamic_auto", "_dynamic_threshold", "_dynamic_range",
    "_dynamic_attack", "_dynamic_release"
};

inline constexpr std::array<const char*, numPerBand> bandDisplaySuffixes {
    " Freq", " Gain", " Q", " Type", " Slope", " Bypass", " Solo", " Routing",
    " Dyn On", " Dyn Auto", " Dyn Thresh", " Dyn Range", " Dyn Attack", " Dyn Release"
};

// What a reader assumes when a parameter pointer is missing: a missing band reads as bypassed.
inline constexpr std::array<float, numGlobal> globalFallbacks {
    0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 100.0f, 0.0f, 2.0f, 0.0f, 0.0f
};
inline constexpr std::array<float, numPerBand> bandFallbacks {
    1000.0f, 0.0f, 0.707f, 2.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -24.0f, 0.0f, 5.0f, 100.0f
};

constexpr uint32_t allBandsMask = 0xffffffffu;

/** bandNumber is 1 … 12, as in ids, saved state and the page. */
inline juce::String bandParamId (int bandNumber, int k)
{
    return "band" + juce::String (bandNumber) + bandSuffixes[(size_t) k];
}

/** Host index (0 … 178) of band index 0 … 11, parameter k. */
constexpr int bandParamIndex (int bandIndex, int k) { return numGlobal + numPerBand * bandIndex + k; }
} // namespace vornel::params
