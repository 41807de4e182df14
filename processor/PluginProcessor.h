#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "analysis/AnalyzerCaptureLane.h"
#include "analysis/SpectrumBins.h"
#include "diagnostics/ClickLog.h"
#include "processor/BandFilter.h"
#include "processor/HostEditReporter.h"
#include "processor/InstanceSnapshot.h"
#include "processor/MessageThreadHold.h"
#include "processor/ParameterIds.h"
#include "processor/SidechainTap.h"
#include "processor/dsp/BandPipeline.h"
#include "processor/dsp/CharacterStage.h"
#include "processor/dsp/HalfBandOversampler.h"
#include "processor/dsp/Smoothers.h"
#include "processor/dsp/TapEnvelope.h"

/** The plug-in's audio processor. One class; its implementation is split by concern over the
    Processor*.cpp files next to this header. */
class VornelEQAudioProcessor : public juce::AudioProcessor,
                               public juce::AudioProcessorValueTreeState::Listener,
                               public juce::Timer,
                               public juce::AsyncUpdater
{
public:
    VornelEQAudioProcessor();
    ~VornelEQAudioProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Vornel EQ"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // VST3 validators reject a program without a name, so the single program has one.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

    //==============================================================================
    // Parameters
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static float getDefaultBandFrequency (int bandIndex);

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return apvts; }

    /** The band mask a change of this parameter id marks dirty, or nullopt when the id has no
        listener (it is read directly by the audio thread). */
    std::optional<uint32_t> getDspParamMask (const juce::String& parameterID) const;
    uint32_t peekPendingDirtyBandMask() const noexcept { return pendingDirtyBandMask.load(); }
    bool areBandsDirty() const noexcept { return bandsDirty.load(); }
    uint32_t getPreviewRevision() const noexcept { return previewRevision.load(); }

    void markAllBandsDirty();
    void markPreviewStateDirty();

    /** Every smoother jumps to where its parameter points, without a ramp. */
    void snapAllSmoothingToAPVTS();

    //==============================================================================
    // Band filters (ProcessorBands.cpp). Audio thread, and prepareToPlay.
    void updateBand (int bandIndex, double processingRate);
    void updateAllBands();
    void updateDirtyBands (uint32_t mask);
    void rebuildActiveBandList();
    static double getButterworthQ (int order, int section);

    const BandFilter& getBandFilter (int bandIndex) const { return bands[(size_t) bandIndex]; }
    BandFilter& getBandFilter (int bandIndex) { return bands[(size_t) bandIndex]; }
    const BandSmoothers& getBandSmoothers (int bandIndex) const { return bandSmoothers[(size_t) bandIndex]; }
    int getActiveBandCount() const noexcept { return activeBandCount; }
    int getActiveBand (int position) const noexcept { return activeBands[(size_t) position]; }
    int getDynamicBandCount() const noexcept { return dynamicBandCount; }
    int getDynamicBand (int position) const noexcept { return dynamicBands[(size_t) position]; }
    double getGainScale() const noexcept { return gainScaleSmoother.getCurrentValue(); }
    bool isSubBlockMode() const noexcept { return subBlockMode; }

    /** The equaliser's overall magnitude response in dB at pointCount (32 … 512) frequencies
        log-spaced from 20 Hz to 20 kHz, from the parameters and the published dynamic gains.
        For the message thread; safe while audio runs (ProcessorResponseCurve.cpp). */
    juce::Array<juce::var> buildNativeResponseCurve (int pointCount) const;

    //==============================================================================
    // Band engine (ProcessorEngine.cpp)

    /** Runs the active bands over samples start … start+count-1 of the oversampled block, in
        place. taps holds the sidechain key record of each band's source (or null). Returns the
        bands whose dynamic-gain ramp ended, for one last coefficient update. */
    uint32_t processEQ (juce::dsp::AudioBlock<float>& block, int start, int count, const SidechainTapState* const* taps) noexcept;

    /** The earlier engine: JUCE's oversampler, and each band's filters run one channel at a
        time. Kept so the benchmark can measure against it and tests can hold the engine to
        it. Takes effect at the next prepareToPlay. */
    void setReferenceEngine (bool referenceBands, bool referenceOversampler) noexcept;
    bool usesReferenceBands() const noexcept { return referenceBands; }

    /** 0 isolate (soloed bands become band-pass listen filters, the others switch off),
        1 context (soloing changes nothing in the audio). Other values mean isolate. */
    void setBandSoloMode (int mode);
    int getBandSoloMode() const noexcept { return bandSoloMode.load(); }
    uint32_t getCommittedSoloMask() const noexcept { return committedSoloMask; }

    //==============================================================================
    // Output stage (ProcessorOutputStage.cpp)

    /** The character stage over samples start … start+count-1 of the oversampled block. */
    void applyCharacterStage (juce::dsp::AudioBlock<float>& block, int start, int count) noexcept;

    /** True once mode 0 has settled: the stage then returns at once and holds no state. */
    bool isCharacterStageIdle() const noexcept;

    /** Per-band dynamics telemetry, in dB, published by the audio thread. */
    struct BandTelemetry
    {
        float dynamicGainDb, detectorDb, overDb, thresholdDb;
    };
    BandTelemetry getBandTelemetry (int bandIndex) const noexcept;

    //==============================================================================
    // Local instance slots and A/B (ProcessorSlots.cpp)
    static InstanceParams makeParkedBandParams (int bandIndex);
    void resetInstanceSnapshotsToParkedDefaults();
    void saveCurrentToSnapshot (int index);
    void loadSnapshotToAPVTS (int index);
    bool applyStoredABSlot (int slot);
    void refreshActiveABUiStateFromProcessor();
    void setABUiStateJson (const juce::String& json);
    juce::String getABUiStateJson() const;
    // Raised while a local instance slot is applied: its writes are not user edits.
    bool areParameterCallbacksSuppressed() const noexcept { return suppressParameterCallbacks.load (std::memory_order_acquire); }
    InstanceSnapshot getInstanceSnapshot (int index) const;

    // The page's edits of the local slots (ProcessorLocalInstances.cpp).
    void applyLocalInstanceState (int index, int count, const juce::var& state);
    void setInstanceProperties (int index, const juce::String& id, const juce::String& name);
    void deleteInstanceProperties (int index, std::optional<int> newCount);
    void reorderInstances (int from, int to);
    juce::String getBandSidechainSource (int bandIndex) const;
    void setBandSidechainSource (int bandIndex, const juce::String& source);
    static juce::String normaliseSidechainSourceId (const juce::String& source, const juce::String& ownId);

    /** Binds this instance's bands to the instances their sources name, and recounts every
        tap's consumers. Message thread; after anything rewrote band sources. */
    void resolveAllSidechainPeers();

    /** The level record other instances' bands key from (ProcessorSidechain.cpp). */
    const SidechainTapState& getSidechainTap() const noexcept { return *sidechainTap; }
    /** The tap a band is bound to (null while it has no resolved source). Message thread. */
    std::shared_ptr<SidechainTapState> getBandSidechainTap (int bandIndex) const;

    /** Makes this instance the process's monitoring instance, or stops it being one. */
    void setVornelMonitorEnabled (bool enabled);
    bool isVornelMonitor() const noexcept;

    //==============================================================================
    // MIDI learn and MIDI-controlled parameters (ProcessorMidi.cpp)

    /** One CC drives one parameter; a parameter may answer several CCs. Message thread. */
    bool mapMidiController (int cc, const juce::String& parameterID);
    /** Unmaps cc modulo 128, so any integer names a controller. */
    void clearMidiMapping (int cc);
    juce::String getMidiMappedParameterId (int cc) const;
    uint32_t getMidiMappingRevision() const noexcept { return midiMappingRevision.load(); }

    /** Arms learning for the parameter with this (trimmed) id: the next control change this
        instance answers binds its number to it. False, changing nothing, for an unknown id. */
    bool startMidiLearn (const juce::String& parameterId);
    void stopMidiLearn();
    bool isMidiLearnArmed() const noexcept { return midiLearnTarget.load (std::memory_order_acquire) != nullptr; }

    /** Records a normalised value for the message thread to apply; audio-thread safe. Values
        are clamped to 0 … 1, non-finite ones and unknown parameters are ignored. */
    void queueMidiParameterValue (juce::RangedAudioParameter* parameter, float normalisedValue) noexcept;
    /** Applies every recorded value to its parameter, notifying the host. Message thread. */
    void drainPendingMidiParameterValues();
    /** Makes sure the 60 Hz timer that applies MIDI values runs. Any thread but the audio thread. */
    void requestMidiTimerService();
    bool isMidiTimerServiceRunning() const { return isTimerRunning(); }

    /** The instance whose editor holds visual focus answers MIDI alone; none: every instance. */
    static void setMidiFocusInstance (VornelEQAudioProcessor* instance) noexcept { midiFocusInstance.store (instance, std::memory_order_release); }
    /** Clears the focus only when it still names this instance (compare-and-exchange). */
    static void clearMidiFocusInstanceIf (VornelEQAudioProcessor* instance) noexcept;
    static VornelEQAudioProcessor* getMidiFocusInstance() noexcept { return midiFocusInstance.load (std::memory_order_acquire); }

    //==============================================================================
    // Identity and registry
    juce::String getVstInstanceId() const;

    // Lifecycle log (ProcessorLifecycleLog.cpp). Any thread but the audio thread.
    void appendProcessorLifecycleSnapshot (const juce::String& event, const juce::String& detail);
    int getInstanceSerial() const noexcept { return instanceSerial; }
    bool isDeepClickDiagnosticsEnabled() const noexcept { return deepClickDiagnostics; }

    /** The largest output discontinuity of a block that jumped by more than 0.02, recorded by
        the audio thread while click diagnostics are on. */
    using ClickReport = vornel::ClickRecord;

    /** The newest report not taken yet, if any. */
    std::optional<ClickReport> takeClickReport();

    /** Takes the id a saved project carries, unless it is malformed or another instance of this
        process already holds it. */
    void adoptPersistedInstanceId (const juce::String& persistedId);

    static VornelEQAudioProcessor* borrowRegistryPeer (const juce::String& instanceId);
    static VornelEQAudioProcessor* tryBorrowRegistryPeerBySerial (int serialNumber);
    void releaseRegistryPeer() noexcept;
    int getRegistryBorrowCount() const noexcept { return registryBorrowCount.load(); }

    static uint32_t getRegistryVersion() noexcept { return registryVersion.load(); }
    static uint32_t getPeerStateVersion() noexcept { return peerStateVersion.load(); }
    static void bumpPeerStateVersion() noexcept { peerStateVersion.fetch_add (1); }
    static int getRegistrySize();
    // The host rate last prepared (44100 before the first prepareToPlay).
    double getHostSampleRate() const noexcept { return sampleRate; }
    static void bumpRegistryVersion();

    // Global solo through the monitoring instance (ProcessorSolo.cpp). The request carries
    // the editor's view of the target: the local processor, a borrowed peer, or none.
    // Returns the line for the bridge log (empty when there is nothing to say).
    static juce::String requestGlobalSolo (VornelEQAudioProcessor& local, VornelEQAudioProcessor* target, const juce::String& targetId,
                                           const juce::String& rawTarget, bool active);
    static juce::String requestLocalGlobalSolo (VornelEQAudioProcessor& local, bool active);
    static VornelEQAudioProcessor* getGlobalSoloInstance() noexcept { return globalSoloInstance.load(); }
    static VornelEQAudioProcessor* getGlobalSoloControllerInstance() noexcept { return globalSoloControllerInstance.load(); }
    static VornelEQAudioProcessor* getGlobalVornelMonitorInstance() noexcept { return globalVornelMonitorInstance.load(); }
    static int getRegisteredInstanceCount();
    static int getSoloRouteReaderCount() noexcept { return soloRouteReaderCount.load(); }

    // Per-block solo routing (ProcessorSoloRoute.cpp). The soloed instance writes its
    // processed block into its own FIFO; the monitor's audio thread reads it from there.
    /** Owner's audio thread: queues numSamples of the block for the monitor. Returns the
        samples queued (0 when unprepared, full or stopped after an overflow). */
    int publishSoloMonitorAudio (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    /** Monitor's audio thread, called on the soloed instance: fills destination with up to
        numSamples queued samples and returns how many it delivered. */
    int consumeSoloMonitorAudio (juce::AudioBuffer<float>& destination, int numSamples, bool sourceChanged) noexcept;
    int getSoloFifoCapacity() const noexcept { return soloFifoCapacity; }
    int getSoloFifoNumReady() const noexcept { return soloFifo.getNumReady(); }
    bool isSoloFifoOverflowed() const noexcept { return soloFifoOverflow.load(); }
    /** The gain the solo route puts on this instance's own output now (1 when not routed). */
    double getSoloRouteGain() const noexcept { return soloRouteGain.getCurrentValue(); }
    int getSoloRouteRampLength() const noexcept { return soloRouteGain.getRampLength(); }

    //==============================================================================
    // Track identity from the host (ProcessorRegistry.cpp)
    void updateTrackProperties (const TrackProperties& properties) override;
    /** The host's track name, or "Vornel 01", "Vornel 07" … from the serial until it has one. */
    juce::String getTrackName() const;
    /** "Vornel 01", "Vornel 07" … from the serial: the name of a track the host has not named. */
    juce::String getFallbackTrackName() const;
    /** "#RRGGBB" or empty. */
    juce::String getTrackColor() const;
    /** The name the host last gave the track, empty while it has given none. */
    juce::String getHostTrackName() const;
    int64_t getTrackPropertiesCallbackCount() const noexcept { return trackPropertiesCallbackCount.load(); }
    int64_t getTrackNameUpdateCount() const noexcept { return trackNameUpdateCount.load(); }
    /** A slot name nobody chose (empty, "Master", "VornelEQ", "Local Instance", "Vornel 03"):
        slot 0 shows the host's track name instead. */
    static bool isPlaceholderSlotName (const juce::String& name);

    //==============================================================================
    // What other instances see of this one, and their commands (ProcessorRemoteState.cpp)
    using KnownRevisions = std::map<juce::String, juce::uint64>;
    juce::var buildRemoteStateSnapshot (bool withHydration) const;
    /** Every parameter's plain value by id, then "sidechainSources". */
    juce::var buildHydrationObject() const;
    /** Snapshots of every other registered instance, in id order. With skipUnchanged, peers
        whose revision knownRevisions already holds are left out; the map learns every
        revision returned. */
    static juce::Array<juce::var> buildRemoteStateArray (const juce::String& excludedId, KnownRevisions* knownRevisions, bool skipUnchanged);
    void handleMacVornelInstanceCommand (const juce::String& type, const juce::var& payload, const juce::String& requestId);
    /** One plain value, converted with the parameter's range but not snapped, in one gesture. */
    void setRemoteParameter (const juce::String& parameterId, float plainValue);

    //==============================================================================
    // Read-outs for the editor and diagnostics
    int getReportedLatency() const noexcept { return reportedLatency; }
    double getCurrentSampleRate() const noexcept { return sampleRate; }
    uint32_t getAudioBlockMaxMicros() const noexcept { return audioBlockMaxMicros.load(); }
    uint64_t getCaptureBlockCount() const noexcept { return captureBlockCount.load(); }
    int getActiveInstanceIndex() const noexcept { return activeInstanceIndex.load(); }

    //==============================================================================
    // Analyser capture and meters (ProcessorAnalysis.cpp)

    /** Capture leases in audio blocks, granted by the editor and spent one per audio block. A
        request never shortens a lease and always grants at least one block. */
    void requestSpectrumCapture (int blocks) noexcept;
    void requestMeterCapture (int blocks) noexcept;
    /** Both; returns the meter lease after raising. */
    int requestAnalyzerCapture (int blocks) noexcept;
    void clearSpectrumCaptureLease() noexcept;
    void clearMeterCaptureLease() noexcept;
    void clearAnalyzerCaptureLease() noexcept;
    bool consumeSpectrumCaptureLease() noexcept;
    bool consumeMeterCaptureLease() noexcept;
    int getSpectrumCaptureLeaseBlocks() const noexcept { return spectrumLeaseBlocks.load(); }
    int getAnalyzerCaptureLeaseBlocks() const noexcept { return spectrumLeaseBlocks.load(); }
    int getMeterCaptureLeaseBlocks() const noexcept { return meterLeaseBlocks.load(); }

    /** The most chunks any lane has published: grows whenever captured audio arrives. */
    uint64_t getSpectrumCapturePublishedChunkCount() const noexcept;

    /** Restarts the analyser view: audio captured so far is no longer shown and the next
        analysis request is never taken for a duplicate. */
    void beginSpectrumCaptureEpoch();

    /** 0 off, 1 mid, 2 side, 3 left, 4 right (above 4 acts as 4): which signal the routed
        pre-equaliser spectrum shows. */
    void setRoutedPreRoute (int route) noexcept { routedPreRoute.store (juce::jmax (0, route)); }
    int getRoutedPreRoute() const noexcept { return routedPreRoute.load(); }

    /** The lanes themselves, for readers: one reader at a time per lane. */
    vornel::analysis::AnalyzerCaptureLane& getPostLane() noexcept { return *postLane; }
    vornel::analysis::AnalyzerCaptureLane& getPreLane() noexcept { return *preLane; }
    vornel::analysis::AnalyzerCaptureLane& getRoutedPreLane() noexcept { return *routedPreLane; }

    /** Audio-thread writers of the three lanes. */
    void pushToFFT (const float* samples, int count) noexcept;
    void pushToPreFFT (const float* samples, int count) noexcept;
    void pushToRoutedPreFFT (const float* left, const float* right, int count) noexcept;

    /** Meters as 0 … 1 (-60 … 0 dBFS). */
    float getPeakL() const noexcept { return peakL.load (std::memory_order_relaxed); }
    float getPeakR() const noexcept { return peakR.load (std::memory_order_relaxed); }
    float getRmsL() const noexcept { return rmsL.load (std::memory_order_relaxed); }
    float getRmsR() const noexcept { return rmsR.load (std::memory_order_relaxed); }
    int64_t getMeterSkippedSamples() const noexcept { return meterSkippedSamples.load (std::memory_order_relaxed); }

    //==============================================================================
    // Spectrum analysis (ProcessorSpectrum.cpp)
    static constexpr int numSpectrumBins = vornel::analysis::numDisplayBins;
    using SpectrumBins = std::array<std::atomic<float>, numSpectrumBins>;

    int getEffectiveFftSize() const noexcept;

    /** Wakes the worker for a new analysis unless one of the same input is done or pending, or
        the last one is younger than minIntervalMs (0: no limit). True when queued. */
    bool requestSpectrumAnalysisAsync (int minIntervalMs);
    /** Analyses on the calling thread when the analyser is free and the last analysis is at
        least minIntervalMs old. True when it ran. */
    bool runSpectrumAnalysisIfStale (int minIntervalMs);
    void runSpectrumAnalysis();
    void stopSpectrumAnalysisWorker();

    /** Holds the analyser: no analysis runs and no lane is reset while the lock lives. For a
        reader that needs the lanes and bins to stand still. */
    std::unique_lock<std::mutex> lockAnalyzer() { return std::unique_lock<std::mutex> (analyzerMutex); }

    const SpectrumBins& getPostBins() const noexcept { return postBins; }
    const SpectrumBins& getPreBins() const noexcept { return preBins; }
    const SpectrumBins& getRoutedPreBins() const noexcept { return routedPreBins; }

    uint32_t getLastSpectrumAnalysisMicros() const noexcept { return lastSpectrumAnalysisMicros.load(); }
    uint64_t getSpectrumAnalysisRequestedGeneration() const noexcept { return requestedGeneration.load(); }
    uint64_t getSpectrumAnalysisCompletedGeneration() const noexcept { return completedGeneration.load(); }
    uint64_t getSpectrumAnalysisCoalescedRequestCount() const noexcept { return coalescedRequestCount.load(); }
    uint64_t getSpectrumAnalysisSkippedDuplicateRequestCount() const noexcept { return skippedDuplicateRequestCount.load(); }
    uint64_t getSpectrumAnalysisWriteSequence() const noexcept { return analyzerWriteSequence.load(); }
    int getSpectrumAnalysisPendingGenerationCount() const noexcept;
    bool isSpectrumAnalysisWorkerRunning() const;

    /** An edit made in an editor changed saved state that is no parameter (names, A/B slots).
        Only an LV2 host needs telling; see HostEditReporter. */
    void reportNonParameterEdit()
    {
        if (hostEditReporter != nullptr)
            hostEditReporter->report();
    }

private:
    //==============================================================================
    // Parameters (ProcessorParameters.cpp)
    void cacheParameterPointers();
    void registerDspParameterListeners();
    void removeDspParameterListeners();
    float readGlobal (int index) const noexcept;
    float readBand (int bandIndex, int k) const noexcept;

    // Audio path pieces (ProcessorProcessBlock.cpp, ProcessorOutputStage.cpp)
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    struct CaptureThisBlock { bool spectrum = false, meters = false; };
    CaptureThisBlock takeCaptureLeases() noexcept;
    void followLocalInstanceSwitch() noexcept;
    void retargetGlobalSmoothers() noexcept;
    void captureLatencyMatchedDry (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void blendBypassCrossfade (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    void copyDryToOutput (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    void applyOutputChain (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, bool processingActive) noexcept;
    void startSoloCrossfadeIfNeeded() noexcept;
    void commitPendingSoloMask() noexcept;
    void skipCharacterSmoothers (int numSamples) noexcept;
    bool isProcessingActive() const noexcept;
    void runBandStage (juce::dsp::AudioBlock<float>& oversampled);
    void downsample (juce::dsp::AudioBlock<float>& hostBlock) noexcept;

    static int computeOversamplerLatency (int blockSize);

    /** Where the global parameters point the output-stage smoothers now. */
    struct GlobalTargets
    {
        bool bypassed = false, invertPhase = false;
        double outputGain = 1.0, gainScale = 1.0;
        vornel::dsp::CharacterSettings character { 0.0, 1.0, 0.0 };
    };
    GlobalTargets readGlobalTargets() const noexcept;

    // Band filters (ProcessorBands.cpp)
    void resetBandFilters();
    void snapBandSmoothers();
    bool anyBandSmootherMoving() const noexcept;
    void runSmoothingUpdate();
    void followBandCoefficients();
    uint32_t advanceBandSmoothers (int numSamples);
    void publishBandTelemetry (int bandIndex, float dynamicGainDb, float detectorDb, float overDb, float thresholdDb) noexcept;
    void updateDynamicTiming (int bandIndex, double f, double q, double rate);

    // Band engine (ProcessorEngine.cpp)
    uint32_t computeBandSoloMask() const noexcept;
    void detectKeyLevel (int bandIndex, const double* left, const double* right, bool stereo, int n, const SidechainTapState* tap) noexcept;
    void followSidechainKey (int bandIndex, int n, const SidechainTapState* tap) noexcept;
    uint32_t updateBandDynamics (int bandIndex, int n) noexcept;
    uint32_t processEQReference (juce::dsp::AudioBlock<float>& block, int start, int count, const SidechainTapState* const* taps) noexcept;
    void addBandStages (BandFilter& band, bool stereo, bool detect) noexcept;
    float followAutomaticThreshold (int bandIndex, double levelDb, int n) noexcept;
    double finiteOrDefault (int bandIndex, int k) const noexcept;
    void filterBand (BandFilter& band, double* left, double* right, bool stereo, int n) noexcept;

    // Analyser capture and meters (ProcessorAnalysis.cpp)
    void resetAnalyzer (double newSampleRate);
    void prepareMeters();
    void captureAnalyzerAudio (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, bool preEqualiser) noexcept;
    void measureMeters (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    void skipMeters (int numSamples) noexcept;

    // Spectrum analysis (ProcessorSpectrum.cpp)
    friend class SpectrumAnalysisWorker;
    void runSpectrumAnalysisWorkerLoop();
    void runSpectrumAnalysisUnlocked();
    void resetSpectrumBookkeeping() noexcept;
    vornel::analysis::DisplayBlanking computePostSpectrumBlanking() const noexcept;

    // Sidechain taps (ProcessorSidechain.cpp)
    static void resolveSidechainPeersForProcessorLocked (VornelEQAudioProcessor& processor);
    static void refreshSidechainConsumerCountsLocked();
    static void resolveAllRegisteredSidechainPeersLocked();
    void bindBandSidechainLocked (int bandIndex, bool wanted, VornelEQAudioProcessor* peer);
    void borrowSidechainSources (int numSamples) noexcept;
    void releaseSidechainSources() noexcept;
    void updateSidechainTap (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    // Solo routing (ProcessorSoloRoute.cpp)
    void prepareSoloRoute (int maximumBlockSize);
    void routeGlobalSolo (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    void applySoloRouteGain (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    void applyMonitorDeclick (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, bool restart) noexcept;

    // Registry (ProcessorRegistry.cpp)
    void enterRegistry();
    void leaveRegistry();
    void registerWithBus();
    // Raises the revision of an instance that is still registered; registryMutex held.
    static void markPreviewStateDirtyIfRegisteredLocked (VornelEQAudioProcessor* instance);
    static void markSoloChange (VornelEQAudioProcessor* previous, VornelEQAudioProcessor* next);

    // MIDI (ProcessorMidi.cpp)
    void handleMidiControllers (const juce::MidiBuffer& midi) noexcept;
    void handleMidiController (int cc, int value) noexcept;
    bool anyMidiMappingOrPendingValue() const noexcept;
    void restoreMidiMappings (const juce::XmlElement* mappings);

    // Slots and state (ProcessorSlots.cpp, ProcessorState.cpp)
    void setParameterPlain (const juce::String& parameterID, float plainValue);
    bool storeBandSidechainSourceLocked (int bandIndex, const juce::String& normalised);
    bool applyRemoteSetParameter (const juce::String& parameterId, const juce::var& value);
    juce::var buildLiveBandsArray() const;
    void snapSmoothingFromMessageThread();
    void restoreState (const void* data, int sizeInBytes);
    void resetNonFiniteParametersToDefaults();


    //==============================================================================
    // First member: built before and destroyed after everything a message-thread callback
    // could touch. Held through the constructor and again from the top of the destructor.
    vornel::MessageThreadHold messageThreadHold { wrapperType != wrapperType_Undefined };

    juce::AudioProcessorValueTreeState apvts;

    std::array<std::atomic<float>*, vornel::params::numGlobal> globalParams {};
    std::array<std::array<std::atomic<float>*, vornel::params::numPerBand>, vornel::params::numBands> bandParams {};

    std::map<juce::String, uint32_t> dspParamMasks;

    std::atomic<uint32_t> pendingDirtyBandMask { vornel::params::allBandsMask };
    std::atomic<bool> bandsDirty { true };
    std::atomic<uint32_t> previewRevision { 1 };
    std::atomic<bool> suppressParameterCallbacks { false };

    // The host's track: name as reported (possibly empty) and "#RRGGBB" colour (or empty).
    mutable std::mutex trackPropertiesMutex;
    juce::String trackName, trackColour;
    std::atomic<int64_t> trackPropertiesCallbackCount { 0 }, trackNameUpdateCount { 0 };

    // Local instance slots, guarded (with the bands' sidechain sources) by the state mutex.
    mutable std::mutex stateMutex;
    std::array<InstanceSnapshot, vornel::slots::numSlots> instanceSnapshots;
    std::array<juce::String, vornel::params::numBands> bandSidechainSources;
    mutable std::mutex abUiStateMutex;
    juce::String abUiStateJson;

    // MIDI learn: CC → parameter, and values received but not applied yet. The audio thread
    // writes values and then sets their bit; the message thread exchanges mask words with 0
    // before reading values, so a value that lands mid-drain waits for the next tick.
    std::array<std::atomic<juce::RangedAudioParameter*>, 128> midiMappings {};
    std::array<std::atomic<float>, vornel::params::numTotal> pendingMidiValues {};
    std::array<std::atomic<uint32_t>, 8> pendingMidiMask {};
    std::atomic<uint32_t> midiMappingRevision { 0 };
    // Learning is armed exactly while a target is set: the audio thread takes the target with
    // one exchange, so a concurrent stop or re-arm never leaves a target without the flag.
    std::atomic<juce::RangedAudioParameter*> midiLearnTarget { nullptr };
    std::atomic<int64_t> midiTimerServiceRequests { 0 };
    std::atomic<bool> midiTimerServiceClosed { false }; // raised first thing in the destructor

    // Spine state
    double sampleRate = 44100.0;
    int preparedBlockSize = 0;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> dryDelayLine;
    int dryDelayWriteIndex = 0;
    int reportedLatency = 0;
    std::atomic<int> activeInstanceIndex { 0 };

    vornel::dsp::LinearSmoother bypassSmoother;
    vornel::dsp::LinearSmoother gainScaleSmoother; // at the processing rate
    vornel::dsp::LinearSmoother polaritySmoother;
    vornel::dsp::LinearSmoother outputGainSmoother;
    vornel::dsp::LinearSmoother soloCrossfadeSmoother;
    vornel::dsp::LinearSmoother characterMixSmoother, characterDriveSmoother, characterColourSmoother; // processing rate
    vornel::dsp::CharacterStage characterStage;
    bool phaseInvertRequested = false;

    enum SoloCrossfadeState { soloIdle = 0, soloFadingOut = 1, soloFadingIn = 2 };
    int soloCrossfadeState = soloIdle;

    // Bands
    std::array<BandFilter, vornel::params::numBands> bands;
    std::array<BandSmoothers, vornel::params::numBands> bandSmoothers;
    std::array<int, vornel::params::numBands> activeBands {};
    std::array<int, vornel::params::numBands> dynamicBands {};
    int activeBandCount = 0;
    int dynamicBandCount = 0;
    bool subBlockMode = false;

    // The band-solo mask the filters use and whether it is non-zero; the mask the parameters
    // ask for now.
    uint32_t committedSoloMask = 0;
    uint32_t pendingSoloMask = 0;
    bool soloActive = false;
    std::atomic<int> bandSoloMode { 0 };

    // The band chain's double-precision working buffers, sized in prepareToPlay.
    std::vector<double> scratchLeft, scratchRight, scratchMid, scratchSide;
    std::vector<double> scratchFrames; // interleaved left/right (or mid/side) pairs
    vornel::dsp::BandPipeline bandPipeline;
    bool referenceBands = false, referenceOversampler = false, preparedReferenceOversampler = false, oversamplerPrepared = false;
    vornel::dsp::HalfBandOversampler halfBandOversampler;

    // Each band's sidechain source tap for the current block (null: none), and the peers
    // borrowed for it (each once per block), released after the equaliser has run.
    std::array<const SidechainTapState*, vornel::params::numBands> sidechainTaps {};
    std::array<VornelEQAudioProcessor*, vornel::params::numBands> borrowedSidechainPeers {};
    int borrowedSidechainPeerCount = 0;

    // This instance's own tap: shared with every band, in any instance, bound to it, so the
    // record outlives whichever of them goes last.
    std::shared_ptr<SidechainTapState> sidechainTap { std::make_shared<SidechainTapState>() };
    vornel::dsp::TapEnvelope tapEnvelope;

    // Solo route. The FIFO has one writer (this instance's audio thread) and one reader (the
    // monitor's audio thread). A reader takes soloFifoReaderBusy for the length of a read and
    // gives up at once when another has it; prepareToPlay takes it, waiting, to resize.
    juce::AudioBuffer<float> soloFifoStorage;
    std::array<float*, 2> soloFifoChannels {};
    juce::AbstractFifo soloFifo { 1 };
    int soloFifoCapacity = 0;
    bool soloFifoStorageClear = true;         // writer only
    std::atomic<bool> soloFifoOverflow { false };
    std::atomic<bool> soloFifoPrepared { false };
    std::atomic<bool> soloFifoReaderBusy { false };
    // Monitor side and gain, audio thread only.
    VornelEQAudioProcessor* lastSoloSource = nullptr;
    VornelEQAudioProcessor* lastGlobalSolo = nullptr;
    bool monitorReceiving = false;
    vornel::dsp::LinearSmoother soloRouteGain;
    int monitorDeclickLength = 1, monitorDeclickRemaining = 0;
    std::array<float, 2> monitorDeclickOffset {}, monitorLastOutput {};

    std::array<std::atomic<float>, vornel::params::numBands> telemetryDynamicGainDb {};
    std::array<std::atomic<float>, vornel::params::numBands> telemetryDetectorDb {};
    std::array<std::atomic<float>, vornel::params::numBands> telemetryOverDb {};
    std::array<std::atomic<float>, vornel::params::numBands> telemetryThresholdDb {};

    // Capture leases and timing
    std::atomic<int> spectrumLeaseBlocks { 0 };
    std::atomic<int> meterLeaseBlocks { 0 };
    std::atomic<uint64_t> captureBlockCount { 0 };
    std::atomic<uint32_t> audioBlockMaxMicros { 0 };

    // Analyser capture lanes: large, so they live on the heap, made once in the constructor.
    std::unique_ptr<vornel::analysis::AnalyzerCaptureLane> postLane, preLane, routedPreLane;
    std::atomic<int> routedPreRoute { 0 };
    std::vector<float> analyzerScratch; // one mono mix of at most analyzerChunkLimit samples
    static constexpr int analyzerChunkLimit = 8192;
    std::mutex analyzerMutex;
    std::atomic<uint64_t> analyzerWriteSequence { 0 };

    // Meters: the mean square follows the signal with the attack time; the shown RMS envelope
    // rises with it and falls with the release time.
    std::array<double, 2> meterMeanSquare {}, meterRmsEnvelope {}, meterHeldPeak {};
    std::atomic<int64_t> meterSkippedSamples { 0 };
    double meterAttack = 0.0, meterRelease = 0.0, meterPeakDecay = 0.0;
    std::atomic<float> peakL { 0.0f }, peakR { 0.0f }, rmsL { 0.0f }, rmsR { 0.0f };

    // Spectrum worker
    SpectrumBins postBins {}, preBins {}, routedPreBins {};
    mutable std::mutex workerMutex;
    std::unique_ptr<juce::Thread> spectrumWorker; // guarded by workerMutex
    std::atomic<bool> workerStopRequested { false };
    juce::WaitableEvent workerWakeEvent;
    std::atomic<uint64_t> requestedGeneration { 0 }, completedGeneration { 0 };
    std::atomic<uint64_t> coalescedRequestCount { 0 }, skippedDuplicateRequestCount { 0 };
    // Request bookkeeping: -1 (count, route) and 0 (size) mean "none".
    std::atomic<int64_t> lastRequestedChunkCount { -1 }, lastAnalysedChunkCount { -1 };
    std::atomic<int> lastRequestedRoute { -1 }, lastAnalysedRoute { -1 };
    std::atomic<int> lastRequestedFftSize { 0 }, lastAnalysedFftSize { 0 };
    std::atomic<int64_t> lastAnalysisMillis { 0 }, lastAnalysisTicks { 0 };
    std::atomic<uint32_t> lastSpectrumAnalysisMicros { 0 };
    std::vector<float> postWindow, preWindow, routedPreWindow, fftBuffer;
    juce::dsp::FFT fft2048 { 11 }, fft4096 { 12 }, fft8192 { 13 };

    // Identity
    bool isUnregistering = false; // written under registryMutex
    std::atomic<int32_t> registryBorrowCount { 0 };
    int instanceSerial = 0;
    mutable std::mutex instanceIdMutex;
    juce::String vstInstanceId;
    bool deepClickDiagnostics = false;

    // Set only under JUCE's LV2 wrapper, whose host hears of edits from it alone.
    std::unique_ptr<vornel::HostEditReporter> hostEditReporter;

    // Click detector: the audio thread writes the report only while no report is waiting and
    // then raises the flag; the reader copies it and lowers the flag. Reports that arrive
    // while one waits are dropped, so the two threads never touch the report at once.
    void detectClick (const juce::AudioBuffer<float>& buffer, int numSamples, bool equaliserRan) noexcept;
    ClickReport clickReport;
    std::atomic<bool> clickReportReady { false };
    float lastOutputSample = 0.0f;
    juce::int64 clickBlockCounter = 0;
    bool blockBandsWereDirty = false;

    // Process-wide state shared by all instances in this process. Tests hold registryMutex
    // from another thread to show what the audio thread's try-lock does when it is busy.
    friend struct RegistryTestAccess;
    static std::mutex registryMutex;
    static std::map<juce::String, VornelEQAudioProcessor*> globalRegistry;
    static std::unordered_map<int, VornelEQAudioProcessor*> registryBySerial;
    static std::atomic<uint32_t> registryVersion;
    static std::atomic<uint32_t> peerStateVersion;
    static std::atomic<int> serial;
    static std::atomic<VornelEQAudioProcessor*> globalSoloInstance;
    static std::atomic<VornelEQAudioProcessor*> globalSoloControllerInstance;
    static std::atomic<VornelEQAudioProcessor*> globalVornelMonitorInstance;
    static std::atomic<int> soloRouteReaderCount;
    static std::atomic<VornelEQAudioProcessor*> midiFocusInstance;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornelEQAudioProcessor)
};
