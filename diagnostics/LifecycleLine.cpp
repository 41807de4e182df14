/*
 * Builds the text of lifecycle log lines: a summary of the enabled bands read through a
 * caller-supplied parameter lookup, two local-time formats, and three line builders that join
 * fields with " | " and end in a newline. The builders take the time as ready-made text, so the
 * caller picks snapshotTime or acknowledgementTime first and passes its result in.
 */
#include "diagnostics/LifecycleLine.h"

namespace vornel::lifecycle
{
ActiveBands describeActiveBands (const ParameterValue& value)
{
    ActiveBands bands;
    for (int band = 1; band <= 12; ++band)
    {
        const auto prefix = "band" + juce::String (band) + "_";
        const auto bypass = value (prefix + "bypass");
        // A band with no bypass parameter is skipped, as is one whose bypass is above 0.5, so a
        // bypass of exactly 0.5 still counts as active.
        if (! bypass.has_value() || *bypass > 0.5f)
            continue;

        // Frequency gets one decimal and gain two, so a band with no frequency parameter shows as
        // "f=1000.0".
        bands.list << " b" << band << "(f=" << juce::String (value (prefix + "freq").value_or (1000.0f), 1) << ",g="
                   << juce::String (value (prefix + "gain").value_or (0.0f), 2) << ")";
        ++bands.count;
    }
    return bands;
}

juce::String snapshotTime (juce::Time time)
{
    // The four flags ask for date, time, seconds and the 24-hour clock.
    return time.toString (true, true, true, true);
}

juce::String acknowledgementTime (juce::Time time)
{
    // "%d" pads the day to two digits, which is where this format differs from snapshotTime.
    return time.formatted ("%d %b %Y %H:%M:%S");
}

juce::String snapshotLine (const juce::String& time, const juce::String& event, const juce::String& vstInstanceId, int activeSnapshot,
                           const ActiveBands& bands, const juce::String& detail)
{
    juce::String line;
    line << time << " | " << event << " | vst=" << vstInstanceId << " | activeSnapshot=" << activeSnapshot << " | activeBands=" << bands.count
         << bands.list;
    // An empty detail drops its " | " separator as well.
    if (detail.isNotEmpty())
        line << " | " << detail;
    return line << "\n";
}

juce::String fullStateAppliedLine (const juce::String& time, const juce::String& vstInstanceId, int uiActiveBands)
{
    return time + " | UI_FULL_STATE_APPLIED | vst=" + vstInstanceId + " | uiActiveBands=" + juce::String (uiActiveBands) + "\n";
}

juce::String realtimeBridgeReadyLine (const juce::String& time, const juce::String& vstInstanceId, double peakL, int spectrumBins)
{
    // Six decimals keep a small peak such as 0.000123 from reading as 0.
    return time + " | UI_REALTIME_BRIDGE_READY | vst=" + vstInstanceId + " | peakL=" + juce::String (peakL, 6) + " | spectrumBins="
         + juce::String (spectrumBins) + "\n";
}
} // namespace vornel::lifecycle
