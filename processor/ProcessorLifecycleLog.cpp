#include "processor/PluginProcessor.h"

#include "editor/DesktopLog.h"

using namespace vornel::params;

void VornelEQAudioProcessor::appendProcessorLifecycleSnapshot (const juce::String& event, const juce::String& detail)
{
    if (! vornel::diagnosticsEnvironmentEnabled())
        return;

    juce::String bandList;
    int activeCount = 0;

    for (int band = 0; band < numBands; ++band)
    {
        auto* bypass = bandParams[(size_t) band][Bypass];
        if (bypass == nullptr || bypass->load() > 0.5f)
            continue;

        auto* freq = bandParams[(size_t) band][Freq];
        auto* gain = bandParams[(size_t) band][Gain];
        bandList << " b" << (band + 1)
              << "(f=" << juce::String (freq != nullptr ? freq->load() : 1000.0f, 1)
              << ",g=" << juce::String (gain != nullptr ? gain->load() : 0.0f, 2) << ")";
        ++activeCount;
    }

    auto line = juce::Time::getCurrentTime().toString (true, true, true, true)
              + " | " + event
              + " | vst=" + getVstInstanceId()
              + " | activeSnapshot=" + juce::String (activeInstanceIndex.load())
              + " | activeBands=" + juce::String (activeCount) + bandList;

    if (detail.isNotEmpty())
        line += " | " + detail;

    // Host threads may save and restore concurrently; whole lines must not interleave.
    static std::mutex writeMutex;
    std::lock_guard<std::mutex> lock (writeMutex);
    vornel::appendBoundedDesktopLog ("vorneleq_lifecycle.log", line + "\n", true);
}
