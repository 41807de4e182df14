#include "processor/PluginProcessor.h"

#include "bus/MacVornelInstanceBus.h"
#include "diagnostics/DesktopLog.h"
#include "editor/PluginEditor.h"

#include <sched.h>

VornelEQAudioProcessor::VornelEQAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout()),
      postLane (std::make_unique<vornel::analysis::AnalyzerCaptureLane>()),
      preLane (std::make_unique<vornel::analysis::AnalyzerCaptureLane>()),
      routedPreLane (std::make_unique<vornel::analysis::AnalyzerCaptureLane>()),
      analyzerScratch ((size_t) analyzerChunkLimit, 0.0f),
      postWindow ((size_t) vornel::analysis::AnalyzerCaptureLane::windowSize, 0.0f),
      preWindow ((size_t) vornel::analysis::AnalyzerCaptureLane::windowSize, 0.0f),
      routedPreWindow ((size_t) vornel::analysis::AnalyzerCaptureLane::windowSize, 0.0f),
      fftBuffer ((size_t) (2 * vornel::analysis::maxFftSize), 0.0f)
{
    prepareMeters();
    tapEnvelope.prepare (sampleRate);
    soloRouteGain.snapTo (1.0);
    deepClickDiagnostics = vornel::diagnosticsEnabled();
    resetInstanceSnapshotsToParkedDefaults();

    registerDspParameterListeners();
    cacheParameterPointers();

    instanceSerial = ++serial;
    {
        std::lock_guard<std::mutex> lock (instanceIdMutex);
        vstInstanceId = "vornelEQ_" + juce::Uuid().toString(); // 32 lower-case hex digits, no dashes
    }

    enterRegistry();
    registerWithBus();

    // Hosts read the latency before activating the plug-in, so it must be right from the start.
    reportedLatency = computeOversamplerLatency (512);
    setLatencySamples (reportedLatency);

    if (wrapperType == wrapperType_LV2)
        hostEditReporter = std::make_unique<vornel::HostEditReporter> (*this);

    appendProcessorLifecycleSnapshot ("PROCESSOR_CREATE", {});

    messageThreadHold.release();
}

VornelEQAudioProcessor::~VornelEQAudioProcessor()
{
    // Released when the hold, the first member, is destroyed: after every other member.
    messageThreadHold.acquire();

    // No MIDI timer request may start the timer again once it is stopped below.
    midiTimerServiceClosed.store (true, std::memory_order_release);

    juce::String idCopy;
    {
        std::lock_guard<std::mutex> lock (registryMutex);
        isUnregistering = true;
        idCopy = getVstInstanceId();
    }
    MacVornelInstanceBus::instance().unregisterInstance (idCopy);

    cancelPendingUpdate();
    stopTimer();
    stopSpectrumAnalysisWorker();

    leaveRegistry();

    // Another instance's audio or message thread may still hold this one; it must finish first.
    while (registryBorrowCount.load() != 0 || soloRouteReaderCount.load() != 0)
        sched_yield();

    appendProcessorLifecycleSnapshot ("PROCESSOR_DESTROY", {});

    removeDspParameterListeners();
    oversampler.reset();
}

bool VornelEQAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* VornelEQAudioProcessor::createEditor()
{
    return new VornelEQAudioProcessorEditor (*this);
}

juce::String VornelEQAudioProcessor::getVstInstanceId() const
{
    std::lock_guard<std::mutex> lock (instanceIdMutex);
    return vstInstanceId;
}

// The plug-in entry the framework's factory calls.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VornelEQAudioProcessor();
}
