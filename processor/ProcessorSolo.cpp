// Global solo: one instance is heard alone through the monitoring instance. The statics are
// atomic pointers read by the audio path; requests come from editors on the message thread.
#include "processor/PluginProcessor.h"

// The size is read under registryMutex, so it is never taken while another thread is changing the
// registry.
int VornelEQAudioProcessor::getRegistrySize()
{
    std::lock_guard<std::mutex> lock (registryMutex);
    return (int) globalRegistry.size();
}

// Snapshots show which instance is soloed: both ends of a change must be sent again to
// editors that skip unchanged peers.
void VornelEQAudioProcessor::markSoloChange (VornelEQAudioProcessor* previous, VornelEQAudioProcessor* next)
{
    std::lock_guard<std::mutex> lock (registryMutex);
    // When both ends are the same instance, it is marked only once, by the next line.
    if (previous != next)
        markPreviewStateDirtyIfRegisteredLocked (previous);
    markPreviewStateDirtyIfRegisteredLocked (next);
}

void VornelEQAudioProcessor::bumpRegistryVersion()
{
    std::lock_guard<std::mutex> lock (registryMutex);
    // The increment happens under registryMutex, which orders it against registry changes made
    // under the same lock.
    registryVersion.fetch_add (1);
}

// Returns a status line for the editor. The result is empty only when turning solo off while
// nothing is soloed.
juce::String VornelEQAudioProcessor::requestGlobalSolo (VornelEQAudioProcessor& local, VornelEQAudioProcessor* target,
                                                        const juce::String& targetId, const juce::String& rawTarget, bool active)
{
    const auto localId = local.getVstInstanceId();

    if (active)
    {
        auto* monitor = globalVornelMonitorInstance.load();
        bool monitorRegistered = false;
        // The monitor counts as ready only while its pointer is still one of the registry's
        // values. The scan runs under the lock, so a monitor that unregistered in the meantime is
        // rejected.
        if (monitor != nullptr)
        {
            std::lock_guard<std::mutex> lock (registryMutex);
            for (const auto& entry : globalRegistry)
                monitorRegistered = monitorRegistered || entry.second == monitor;
        }

        if (! monitorRegistered)
            return "SOLO REJECTED: VORNEL MONITOR NOT READY target='" + targetId + "' requestedBy=" + localId;
        if (target == monitor)
            return "SOLO REJECTED: target is the Vornel Monitor target='" + targetId + "'";
        if (target == nullptr)
            return "SOLO TARGET NOT FOUND target='" + targetId + "' raw='" + rawTarget + "' local=" + localId;

        // exchange hands back the instance that was soloed before, so both the old and the new
        // solo are marked. The controller records which instance made the request.
        markSoloChange (globalSoloInstance.exchange (target), target);
        globalSoloControllerInstance.store (&local);
        return target == &local ? "SOLO ON local=" + localId + " (targetId='" + targetId + "')"
                                : "SOLO ON remote=" + targetId + " (controller=" + localId + ")";
    }

    // Turning solo off clears it only when the target is the current solo. Every other case
    // returns a message and changes nothing.
    auto* current = globalSoloInstance.load();
    if (current == nullptr)
        return {};
    if (target != nullptr && current == target)
    {
        markSoloChange (globalSoloInstance.exchange (nullptr), nullptr);
        globalSoloControllerInstance.store (nullptr);
        return "SOLO OFF (cleared) target='" + targetId + "' (local=" + localId + ")";
    }
    if (target == nullptr)
        return "SOLO OFF ignored: target not found target='" + targetId + "' raw='" + rawTarget + "' local=" + localId;
    return "SOLO OFF ignored: target='" + targetId + "' does not match currentSolo (local=" + localId + ")";
}

juce::String VornelEQAudioProcessor::requestLocalGlobalSolo (VornelEQAudioProcessor& local, bool active)
{
    const auto localId = local.getVstInstanceId();
    if (active)
    {
        auto* monitor = globalVornelMonitorInstance.load();
        if (monitor == nullptr || monitor == &local)
            return "SOLO REJECTED (1-arg): Vornel Monitor missing or selected target is Monitor local=" + localId;
        // Only the monitor pointer is checked here. Unlike the targeted request, the registry is
        // not consulted.
        markSoloChange (globalSoloInstance.exchange (&local), &local);
        globalSoloControllerInstance.store (&local);
        return "SOLO ON (1-arg) local=" + localId;
    }

    auto* expected = &local;
    // compare_exchange clears only this instance's own solo, so another instance's solo is never
    // cancelled. The controller is cleared separately, and only if it is this instance. The OFF
    // message is returned in every case.
    if (globalSoloInstance.compare_exchange_strong (expected, nullptr))
        markSoloChange (&local, nullptr);
    expected = &local;
    globalSoloControllerInstance.compare_exchange_strong (expected, nullptr);
    return "SOLO OFF (1-arg) local=" + localId;
}
