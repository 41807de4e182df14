#include "processor/PluginProcessor.h"

#include "diagnostics/DesktopLog.h"
#include "diagnostics/LifecycleLine.h"

void VornelEQAudioProcessor::appendProcessorLifecycleSnapshot (const juce::String& event, const juce::String& detail)
{
    if (! vornel::diagnosticsEnabled())
        return;

    // Host threads may save and restore concurrently, and each line must show one moment of
    // one instance: the whole line is read and written under one process-wide lock.
    static std::mutex writeMutex;
    const std::lock_guard<std::mutex> lock (writeMutex);

    const auto bands = vornel::lifecycle::describeActiveBands ([this] (const juce::String& id) -> std::optional<float>
    {
        if (const auto* value = apvts.getRawParameterValue (id))
            return value->load (std::memory_order_relaxed);
        return std::nullopt;
    });
    const auto line = vornel::lifecycle::snapshotLine (vornel::lifecycle::snapshotTime (juce::Time::getCurrentTime()), event, getVstInstanceId(),
                                                       activeInstanceIndex.load(), bands, detail);
    vornel::appendBoundedDesktopLog (vornel::logs::lifecycle, line, true);
}
