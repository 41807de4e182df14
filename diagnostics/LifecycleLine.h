#pragma once

#include <functional>
#include <optional>

#include <juce_core/juce_core.h>

// The lines of the lifecycle log: snapshots of an instance written by the processor and the
// editor, and the page's acknowledgements.
namespace vornel::lifecycle
{
/** A parameter's current plain value by id; nothing when the instance has no such parameter. */
using ParameterValue = std::function<std::optional<float> (const juce::String& parameterId)>;

/** " b3(f=250.0,g=-2.50) b7(f=1000.0,g=0.00)": each band 1–12 whose bypass exists and is not
    above 0.5, with its frequency (1000 when missing) and gain (0 when missing). */
struct ActiveBands
{
    juce::String list;
    int count = 0;
};

ActiveBands describeActiveBands (const ParameterValue& value);

/** Local time as the snapshot lines show it, e.g. "5 Mar 2024 14:03:07". */
juce::String snapshotTime (juce::Time time);

/** Local time as the page's acknowledgement lines show it, e.g. "05 Mar 2024 14:03:07". */
juce::String acknowledgementTime (juce::Time time);

/** time " | " event " | vst=" id " | activeSnapshot=" slot " | activeBands=" n list,
    then " | " detail when there is one, and a line break. */
juce::String snapshotLine (const juce::String& time, const juce::String& event, const juce::String& vstInstanceId, int activeSnapshot,
                           const ActiveBands& bands, const juce::String& detail);

/** time " | UI_FULL_STATE_APPLIED | vst=" id " | uiActiveBands=" n, and a line break. */
juce::String fullStateAppliedLine (const juce::String& time, const juce::String& vstInstanceId, int uiActiveBands);

/** time " | UI_REALTIME_BRIDGE_READY | vst=" id " | peakL=" peak (6 decimals)
    " | spectrumBins=" n, and a line break. */
juce::String realtimeBridgeReadyLine (const juce::String& time, const juce::String& vstInstanceId, double peakL, int spectrumBins);
} // namespace vornel::lifecycle
