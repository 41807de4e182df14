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
        // readBand's fallbacks are the log's: a missing bypass counts as bypassed, 1000 Hz, 0 dB.
        if (readBand (band, Bypass) > 0.5f)
            continue;

        bandList << " b" << (band + 1)
                 << "(f=" << juce::String (readBand (band, Freq), 1)
                 << ",g=" << juce::String (readBand (band, Gain), 2) << ")";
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
