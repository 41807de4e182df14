// The lines the editor adds to the desktop logs: its lifecycle snapshots, the page's
// acknowledgements and crash reports, bridge events, and the click detector's reports.
#include "editor/PluginEditor.h"

#include "diagnostics/ClickLog.h"
#include "diagnostics/DesktopLog.h"
#include "diagnostics/LifecycleLine.h"
#include "diagnostics/LogText.h"
#include "editor/EditorLog.h"
#include "processor/PluginProcessor.h"

namespace vornel::editor
{
// Writes one lifecycle-log line with the time, event name, instance id, active slot index and the
// active-band summary read from the live parameter tree.
void appendLifecycleSnapshot (const juce::String& event, VornelEQAudioProcessor& processor)
{
    if (! diagnosticsEnabled())
        return;

    auto& tree = processor.getParameterTree();
    // Ids missing from the tree read as nullopt, so describeActiveBands can tell an absent
    // parameter from a zero value.
    const auto bands = lifecycle::describeActiveBands ([&tree] (const juce::String& id) -> std::optional<float>
    {
        if (const auto* value = tree.getRawParameterValue (id))
            return value->load (std::memory_order_relaxed);
        return std::nullopt;
    });
    appendBoundedDesktopLog (logs::lifecycle,
                             lifecycle::snapshotLine (lifecycle::snapshotTime (juce::Time::getCurrentTime()), event, processor.getVstInstanceId(),
                                                      processor.getActiveInstanceIndex(), bands, {}),
                             false);
}

void appendBridgeLine (const juce::String& line, bool force)
{
    // The line is cut to one line of at most 4096 characters before the newline is added, so a
    // long or multi-line id from the page cannot spread across entries.
    appendBoundedDesktopLog (logs::bridge, logtext::singleLine (line, 4096) + "\n", force);
}
} // namespace vornel::editor

// Records that the page has applied a full state and how many bands it counts as active.
void VornelEQAudioProcessorEditor::logFullStateApplied (int uiActiveBands)
{
    vornel::appendBoundedDesktopLog (vornel::logs::lifecycle,
                                     vornel::lifecycle::fullStateAppliedLine (vornel::lifecycle::acknowledgementTime (juce::Time::getCurrentTime()),
                                                                              processorRef.getVstInstanceId(), uiActiveBands),
                                     false);
}

// Records that the realtime bridge is ready, with the left peak and spectrum bin count the page
// reported.
void VornelEQAudioProcessorEditor::logRealtimeBridgeReady (double peakL, int spectrumBins)
{
    vornel::appendBoundedDesktopLog (vornel::logs::lifecycle,
                                     vornel::lifecycle::realtimeBridgeReadyLine (vornel::lifecycle::acknowledgementTime (juce::Time::getCurrentTime()),
                                                                                 processorRef.getVstInstanceId(), peakL, spectrumBins),
                                     false);
}

void VornelEQAudioProcessorEditor::writeCrashReport (const vornel::CrashReport& report)
{
    vornel::CrashLog::shared().write (report, processorRef.getVstInstanceId());
}

// Drains at most one click report per call into the clicks log, rate-limited by the shared
// limiter.
void VornelEQAudioProcessorEditor::writeClickReports()
{
    if (! processorRef.isDeepClickDiagnosticsEnabled())
        return;

    auto& limiter = vornel::ClickLogLimiter::shared();
    // The limiter ticks on every call, even when there is no report, so its window advances with
    // the timer rather than with the reports.
    limiter.tick();
    const auto report = processorRef.takeClickReport();
    if (! report.has_value())
        return;
    // admit returns a positive entry number for an admitted report; a report given 0 is taken from
    // the processor but not written.
    if (const auto number = limiter.admit (report->bandsWereDirty); number > 0)
        vornel::appendUnboundedDesktopLog (vornel::logs::clicks, vornel::clickLogEntry (*report, number));
}
