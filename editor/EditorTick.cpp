// The 60 Hz tick: parameter batches, then one realtime payload (levels, spectrum, dynamic
// telemetry, engine statistics) handed to the latest-only lane.
#include "editor/PluginEditor.h"

#include "editor/JsonText.h"
#include "editor/TickEncoding.h"
#include "processor/PluginProcessor.h"
#include "processor/RegistryBorrow.h"

namespace
{
// A missing eco parameter reads as off. Any raw value above 0.5 counts as on.
bool isEcoMode (VornelEQAudioProcessor& p)
{
    const auto* eco = p.getParameterTree().getRawParameterValue ("ui_eco_mode");
    return eco != nullptr && eco->load() > 0.5f;
}
} // namespace

// The timer and lane figures, in the order both the tick's statistics and the diagnostics
// object list them.
void VornelEQAudioProcessorEditor::addTimerAndLaneStatistics (juce::DynamicObject& s) const
{
    // Without a web view, a default-constructed lane supplies the lane figures.
    const VornelEQLatestOnlyRealtimeLane idle;
    const auto& lane = webView != nullptr ? webView->realtimeLane : idle;
    s.setProperty ("editorTimerLastIntervalMs", timerLastIntervalMs);
    s.setProperty ("editorTimerMaxIntervalMs", timerMaxIntervalMs);
    s.setProperty ("editorTimerLastWorkMs", timerLastWorkMs);
    s.setProperty ("editorTimerMaxWorkMs", timerMaxWorkMs);
    s.setProperty ("realtimeTickSequence", (juce::int64) realtimeTickSequence);
    s.setProperty ("realtimeEvalSubmitted", (juce::int64) lane.getSubmitted());
    s.setProperty ("realtimeEvalStarted", (juce::int64) lane.getStarted());
    s.setProperty ("realtimeEvalCompleted", (juce::int64) lane.getCompleted());
    s.setProperty ("realtimeEvalSuperseded", (juce::int64) lane.getSuperseded());
    s.setProperty ("realtimeEvalInFlight", lane.isInFlight());
    s.setProperty ("realtimeEvalPending", lane.hasPending());
    s.setProperty ("realtimeEvalLastMs", webView != nullptr ? webView->lastRealtimeEvaluationMs : 0.0);
    s.setProperty ("realtimeEvalMaxMs", webView != nullptr ? webView->maxRealtimeEvaluationMs : 0.0);
}

juce::var VornelEQAudioProcessorEditor::buildEngineStats()
{
    auto& p = processorRef;
    // The returned var owns the object. spectrumHz of 10 in eco mode matches sending the spectrum
    // on every sixth tick of 60. processingSampleRate is reported as twice the host rate, for
    // example 48000 → 96000.
    const bool eco = isEcoMode (p);
    auto* s = new juce::DynamicObject();
    s->setProperty ("editorHz", 60);
    s->setProperty ("spectrumHz", eco ? 10 : 60);
    s->setProperty ("analyzerTransportTier", eco ? "explicit-eco" : "full-uniform");
    s->setProperty ("registryAdaptiveAnalyzer", false);
    s->setProperty ("spectrumPayloadBins", vornel::editor::spectrumPayloadBins);
    s->setProperty ("fftSize", p.getEffectiveFftSize());
    s->setProperty ("lastSpectrumAnalysisMs", p.getLastSpectrumAnalysisMicros() / 1000.0);
    s->setProperty ("spectrumAnalysisThread", "dedicated-latest-only");
    s->setProperty ("spectrumWorkerRunning", p.isSpectrumAnalysisWorkerRunning());
    s->setProperty ("spectrumWorkerRequestedGeneration", (juce::int64) p.getSpectrumAnalysisRequestedGeneration());
    s->setProperty ("spectrumWorkerCompletedGeneration", (juce::int64) p.getSpectrumAnalysisCompletedGeneration());
    s->setProperty ("spectrumWorkerPendingGenerations", p.getSpectrumAnalysisPendingGenerationCount());
    s->setProperty ("spectrumWorkerCoalescedRequests", (juce::int64) p.getSpectrumAnalysisCoalescedRequestCount());
    s->setProperty ("spectrumAnalysisSkippedDuplicateRequests", (juce::int64) p.getSpectrumAnalysisSkippedDuplicateRequestCount());
    addTimerAndLaneStatistics (*s);
    s->setProperty ("audioBlockMaxMs", p.getAudioBlockMaxMicros() / 1000.0);
    s->setProperty ("deepClickDiagnosticsEnabled", p.isDeepClickDiagnosticsEnabled());
    s->setProperty ("processorMidiTimerRunning", p.isMidiTimerServiceRunning());
    s->setProperty ("analyzerCaptureLeaseBlocks", p.getAnalyzerCaptureLeaseBlocks());
    s->setProperty ("spectrumCaptureLeaseBlocks", p.getSpectrumCaptureLeaseBlocks());
    s->setProperty ("meterCaptureLeaseBlocks", p.getMeterCaptureLeaseBlocks());
    s->setProperty ("meterVisibleFromUi", meterVisible);
    s->setProperty ("bandSoloMode", p.getBandSoloMode() == 1 ? "context" : "isolate");
    s->setProperty ("sampleRate", p.getHostSampleRate());
    s->setProperty ("processingSampleRate", p.getHostSampleRate() * 2.0);
    s->setProperty ("audioBufferSize", p.getBlockSize());
    s->setProperty ("ecoMode", eco);
    s->setProperty ("registrySize", VornelEQAudioProcessor::getRegistrySize());
    s->setProperty ("editorFocused", true);
    s->setProperty ("hostDescription", juce::String (juce::PluginHostType().getHostDescription()));
    s->setProperty ("webViewBackend", VornelEQWebView::backendName);
    s->setProperty ("pluginFormat", "VST3");
    return juce::var (s);
}

void VornelEQAudioProcessorEditor::pushMetersAndSpectrumToUI()
{
    using namespace vornel::editor;
    if (webView == nullptr || ! pageLoaded)
        return;
    auto& p = processorRef;

    // 1-4: parameters, MIDI learn echo, global solo changes.
    flushPendingParameterUpdates();
    // The external focus claim is polled before eligibility is decided below, so this tick already
    // reflects it.
    pollExternalVisualFocusClaim();

    const bool learning = p.isMidiLearnArmed();
    // The learn state is sent only when it changes. Leaving learn mode is reported with result
    // "mapped".
    if (learning != lastMidiLearnActiveSent)
    {
        lastMidiLearnActiveSent = learning;
        webView->emitEventUnconditionally ("midiLearnStateUpdate", vornel::web::makeObject ({ { "active", learning }, { "result", learning ? "listening" : "mapped" } }));
    }

    // The global solo instance is compared by address, and any change resends the local instances
    // and forces a list resync.
    if (const void* solo = VornelEQAudioProcessor::getGlobalSoloInstance(); solo != lastGlobalSoloInstance)
    {
        lastGlobalSoloInstance = solo;
        sendLocalInstancesToUI();
        visualResyncPending = true;
    }

    // 5-6: only the visual owner (or one resting in its grace period) does realtime work.
    const bool eligible = isVisualDeliveryEligible();
    // An open gesture keeps an ineligible editor ticking, so its parameter batches still flush.
    // Otherwise the timer stops and the next eligible tick primes again.
    if (! eligible && openGestureKeys.empty())
    {
        setOverlayVisualActive (false);
        stopTimer();
        editorTimerRunning = false;
        previousTimerTicks = 0;
        visualsPrimed = false;
        return;
    }
    // The overlay paints the local spectra only: a selected peer's are the page's to draw.
    const bool peerSelected = selectedPeerSpectrumId.isNotEmpty();
    setOverlayVisualActive (! peerSelected);
    if (! isTimerRunning())
        startTimerHz (60);
    editorTimerRunning = true;

    // 7: capture leases.
    if (peerSelected)
        p.clearSpectrumCaptureLease();
    else
        p.requestSpectrumCapture (256);
    if (meterVisible)
        p.requestMeterCapture (256);
    else
        p.clearMeterCaptureLease();

    // 8: the first eligible tick of a page makes sure it has everything.
    if (! visualsPrimed)
    {
        visualsPrimed = true;
        if (! fullStateSentThisPage)
            syncAllParametersToUI();
        // Clearing the known remote states makes the next list a full one. Forgetting the quiet
        // state makes the first levels and spectrum go out even if silent.
        knownRemoteStates.clear();
        quietSignal.forget();
        visualResyncPending = true;
        remoteInstancesKnown = false;
        lastTrackInfoSent = {};
    }

    // 9: the page's view of other instances.
    pollRemoteHydration();
    refreshRemoteInstanceLists();

    // 10: the analyser watchdog. Twelve ticks (about 200 ms) without a captured block mean
    // the host stopped feeding audio: show silence rather than frozen values.
    const auto captured = p.getCaptureBlockCount();
    bool stalled = false;
    float levels[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    if (captured == lastAnalyzerProgressSeen)
    {
        // The test reads the count before incrementing it. Ticks 1 to 11 without progress see
        // counts 0 to 10; the twelfth sees 11 and stalls. The epoch restart is issued once per
        // stall, never while a peer is selected, and progress re-arms it.
        stalled = ticksWithoutAnalyzerProgress >= 11;
        ++ticksWithoutAnalyzerProgress;
        if (stalled && ! analyzerEpochRestartIssued && ! peerSelected)
        {
            p.beginSpectrumCaptureEpoch();
            analyzerEpochRestartIssued = true;
        }
    }
    else
    {
        lastAnalyzerProgressSeen = captured;
        ticksWithoutAnalyzerProgress = 0;
        analyzerEpochRestartIssued = false;
    }
    // Stalled ticks keep all four levels at zero.
    if (! stalled)
    {
        levels[0] = p.getPeakL();
        levels[1] = p.getPeakR();
        levels[2] = p.getRmsL();
        levels[3] = p.getRmsR();
    }

    // 11: audible discontinuities, when someone is hunting them.
    writeClickReports();

    // 12: the payload.
    auto* payload = new juce::DynamicObject();
    // The var owns the payload from the start, so a tick with no content frees it. The sequence
    // still advances on those ticks.
    juce::var payloadVar (payload);
    payload->setProperty ("sequence", (juce::int64) ++realtimeTickSequence);
    bool hasContent = false;
    // Silence is sent once; while it lasts, the page has nothing to draw and is not woken.
    if (meterVisible && quietSignal.shouldSendLevels (levels))
    {
        payload->setProperty ("meter", vornel::web::makeObject ({ { "peakL", levels[0] }, { "peakR", levels[1] }, { "rmsL", levels[2] }, { "rmsR", levels[3] } }));
        hasContent = true;
    }

    // 13-14: the spectrum, every tick (every sixth in eco mode).
    const bool eco = isEcoMode (p);
    // The counter is pre-incremented. In eco mode ticks 1 to 5 are skipped and the sixth is due
    // and resets it; otherwise every tick is due.
    const bool spectrumDue = ++spectrumTickCounter >= (eco ? 6u : 1u);
    if (spectrumDue)
        spectrumTickCounter = 0;

    // Appends the frame's fields to the object, after whatever leads it.
    auto spectrumObject = [] (const SpectrumFrame& frame, int route, juce::DynamicObject* s = new juce::DynamicObject())
    {
        s->setProperty ("bins", frame.bins);
        s->setProperty ("pre", frame.pre);
        s->setProperty ("routedPre", frame.routedPre);
        s->setProperty ("routedPreRoute", route);
        s->setProperty ("sourceBins", spectrumPayloadBins);
        s->setProperty ("payloadBins", spectrumPayloadBins);
        return s;
    };
    // Zero frames serve both a stalled local analyser and a selected peer that is missing, this
    // instance, or not fresh.
    const SpectrumFrame zeroFrame { zeroSpectrumBase64(), zeroSpectrumBase64(), zeroSpectrumBase64() };

    if (spectrumDue && ! peerSelected)
    {
        const int route = p.getRoutedPreRoute();
        SpectrumFrame frame;
        bool have = true;
        if (stalled)
        {
            frame = zeroFrame;
        }
        else
        {
            // A frame that cannot be read coherently sends no spectrum this tick. Analysis is
            // requested only when the quiet state allows it.
            have = tryGetCoherentSpectrumFrameBase64 (p, route, frame);
            if (quietSignal.shouldAnalyse (levels))
                p.requestSpectrumAnalysisAsync (0);
        }
        if (have && quietSignal.shouldSendSpectrum (frame.bins, frame.pre, frame.routedPre, route, zeroSpectrumBase64()))
        {
            payload->setProperty ("spectrum", juce::var (spectrumObject (frame, route)));
            hasContent = true;
        }
    }

    // 15: the selected peer, borrowed for the rest of the tick.
    RegistryBorrow borrow (peerSelected ? selectedPeerSpectrumId : juce::String());
    bool peerFresh = false;
    if (peerSelected)
    {
        auto* peer = borrow.get();
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // A missing peer, or one that is this instance, drops the baseline, so the next valid peer
        // starts from scratch.
        if (peer == nullptr || peer == &p)
        {
            selectedPeerFreshnessId = {};
            selectedPeerBaselineEstablished = false;
            selectedPeerFresh = false;
        }
        else
        {
            const auto count = peer->getCaptureBlockCount();
            // A newly selected peer, or one without a baseline, only records its block count. It
            // is not fresh until that count moves.
            if (selectedPeerFreshnessId != selectedPeerSpectrumId || ! selectedPeerBaselineEstablished)
            {
                selectedPeerFreshnessId = selectedPeerSpectrumId;
                selectedPeerLastAnalyzerCounter = count;
                selectedPeerLastChangeMs = now;
                selectedPeerBaselineEstablished = true;
                selectedPeerHasAdvanced = false;
                selectedPeerFresh = false;
            }
            else if (count != selectedPeerLastAnalyzerCounter)
            {
                selectedPeerLastAnalyzerCounter = count;
                selectedPeerLastChangeMs = now;
                selectedPeerHasAdvanced = true;
                selectedPeerFresh = true;
            }
            else
            {
                // A peer stays fresh for 250 ms after its last counted change, and only once it
                // has advanced at least once.
                selectedPeerFresh = selectedPeerHasAdvanced && now - selectedPeerLastChangeMs <= 250.0;
            }
        }
        peerFresh = selectedPeerFresh;

        if (spectrumDue)
        {
            int route = 0;
            SpectrumFrame frame = zeroFrame;
            // A peer that is missing or not fresh still sends, with zero bins and route 0, so the
            // page clears it. Only a failed coherent read of a fresh peer sends nothing.
            bool send = true;
            if (peer != nullptr && peer != &p)
            {
                route = p.getRoutedPreRoute();
                peer->requestSpectrumCapture (256);
                // The peer is made to use the local routed-pre route, so its frame matches what
                // this page shows.
                peer->setRoutedPreRoute (route);
                if (peerFresh)
                {
                    send = tryGetCoherentSpectrumFrameBase64 (*peer, route, frame);
                    peer->requestSpectrumAnalysisAsync (12);
                }
            }
            if (send)
            {
                // instanceId leads the object, then the shared spectrum fields, then the peer's
                // own sequence and the page's request token.
                auto* s = new juce::DynamicObject();
                s->setProperty ("instanceId", selectedPeerSpectrumId);
                spectrumObject (frame, route, s);
                s->setProperty ("sequence", (juce::int64) ++selectedPeerSpectrumSequence);
                s->setProperty ("requestToken", selectedPeerRequestToken);
                payload->setProperty ("selectedPeerSpectrum", juce::var (s));
                hasContent = true;
            }
        }
    }

    // 16: dynamic telemetry, at most every second tick while anything moves.
    {
        const auto sourceId = peerSelected ? selectedPeerSpectrumId : p.getVstInstanceId();
        const int token = peerSelected ? selectedPeerRequestToken : 0;
        const bool sourceChanged = sourceId != lastTelemetrySourceId || token != lastTelemetryRequestToken;
        // The counter alternates. 0 is not due and becomes 1, then 1 is due and resets to 0, so
        // every second tick is due.
        const bool periodicDue = telemetryThrottleCounter++ > 0;
        if (periodicDue)
            telemetryThrottleCounter = 0;

        // Without a fresh, distinct peer there is no target. The arrays then keep gain 0 dB and
        // −120 dB for detector, over and threshold.
        VornelEQAudioProcessor* target = ! peerSelected ? &p : (borrow.get() != nullptr && borrow.get() != &p && peerFresh ? borrow.get() : nullptr);
        float gains[12], detector[12], over[12], threshold[12];
        bool active = false;
        for (int b = 0; b < 12; ++b)
        {
            gains[b] = 0.0f;
            detector[b] = over[b] = threshold[b] = -120.0f;
            if (target != nullptr)
            {
                const auto t = target->getBandTelemetry (b);
                gains[b] = t.dynamicGainDb;
                detector[b] = t.detectorDb;
                over[b] = t.overDb;
                threshold[b] = t.thresholdDb;
                active = active || std::abs (t.dynamicGainDb) > 0.001f || t.detectorDb > -119.5f;
            }
        }

        // A send on a change of activity or source that falls outside the periodic tick resets the
        // counter, so the next periodic send comes two ticks after it.
        if (active != lastTelemetryActive || sourceChanged || (active && periodicDue))
        {
            auto* d = new juce::DynamicObject();
            d->setProperty ("gains", encodeFloatsBase64 (gains, 12));
            d->setProperty ("detectorDb", encodeFloatsBase64 (detector, 12));
            d->setProperty ("overDb", encodeFloatsBase64 (over, 12));
            d->setProperty ("effectiveThresholdDb", encodeFloatsBase64 (threshold, 12));
            d->setProperty ("sourceId", sourceId);
            d->setProperty ("requestToken", token);
            d->setProperty ("sequence", (juce::int64) ++telemetrySequence);
            payload->setProperty ("dynamic", juce::var (d));
            hasContent = true;
            if (! periodicDue)
                telemetryThrottleCounter = 0;
        }
        lastTelemetryActive = active;
        lastTelemetrySourceId = sourceId;
        lastTelemetryRequestToken = token;
    }

    // 18: engine statistics once a second; the maxima then cover the next second.
    if (engineStatsTickCounter++ > 58)
    {
        engineStatsTickCounter = 0;
        payload->setProperty ("engineStats", buildEngineStats());
        hasContent = true;
        timerMaxIntervalMs = timerLastIntervalMs;
        timerMaxWorkMs = timerLastWorkMs;
    }

    // Ticks with nothing new send nothing. What is sent goes to the latest-only lane, and payloads
    // it drops show in the superseded count.
    if (hasContent)
        webView->emitLatestRealtimeEvent ("tickUpdate", payloadVar);
}
