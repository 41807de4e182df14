// The page's way in: the four event listeners and the native functions, with their argument
// conversions, minimum argument counts and answers.
#include "editor/PluginEditor.h"

#include <limits>

#include "editor/DesktopLog.h"
#include "processor/PluginProcessor.h"

namespace
{
using Args = juce::Array<juce::var>;
using Completion = VornelEQWebView::NativeFunctionCompletion;

juce::var argument (const Args& args, int index, const juce::var& fallback = {})
{
    return juce::isPositiveAndBelow (index, args.size()) && ! args.getReference (index).isVoid() ? args.getReference (index) : fallback;
}

// A number from the page. JSON has no NaN or infinity: the page's non-numbers arrive as null,
// which must stay "not a number" here rather than become 0.
float numberFrom (const juce::var& v)
{
    if (v.isVoid() || v.isUndefined() || v.isObject() || v.isArray())
        return std::numeric_limits<float>::quiet_NaN();
    return (float) (double) v;
}

// "Done": answered with undefined.
void done (const Completion& complete)
{
    complete (juce::var());
}
} // namespace

VornelEQWebView::Options VornelEQAudioProcessorEditor::withNativeBridge (VornelEQWebView::Options options)
{
    juce::Component::SafePointer<VornelEQAudioProcessorEditor> safe (this);

    // Every entry checks that the editor still exists: the web view can outlive it briefly
    // while the host tears the window down.
    auto fn = [&options, safe] (const char* name, std::function<void (VornelEQAudioProcessorEditor&, const Args&, const Completion&)> body)
    {
        options = options.withNativeFunction (name, [safe, body] (const Args& args, Completion complete)
        {
            if (auto* editor = safe.getComponent())
                body (*editor, args, complete);
        });
    };
    auto listener = [&options, safe] (const char* eventId, std::function<void (VornelEQAudioProcessorEditor&, const juce::var&)> body)
    {
        options = options.withEventListener (eventId, [safe, body] (juce::var payload)
        {
            if (auto* editor = safe.getComponent())
                body (*editor, payload);
        });
    };

    //==============================================================================
    listener ("vornelEqSetParameter", [] (auto& e, const juce::var& p)
    {
        if (p.isObject())
            e.applyLocalParameterFromUi (p["paramId"].toString(), numberFrom (p["value"]));
    });
    listener ("vornelEqSetRemoteParameter", [] (auto& e, const juce::var& p)
    {
        if (p.isObject())
            e.applyRemoteParameterFromUi (p["targetId"].toString(), p["paramId"].toString(), numberFrom (p["value"]));
    });
    listener ("vornelEqSetRemoteParametersBatch", [] (auto& e, const juce::var& p)
    {
        if (p.isObject())
            e.applyRemoteParameterBatchFromUi (p["targetId"].toString(), p["updates"]);
    });
    listener ("vornelEqSetMeterVisible", [] (auto& e, const juce::var& p)
    {
        e.setMeterVisibleFromUi (p.isObject() ? (bool) p["visible"] : true);
    });

    //==============================================================================
    // Visual focus and full state
    fn ("claimVisualFocus", [] (auto& e, const Args&, const Completion& c) { e.claimVisualFocus(); done (c); });
    fn ("claimVisualFocusPassive", [] (auto& e, const Args&, const Completion& c) { c (e.claimHostPresentedVisualFocus()); });
    fn ("requestFullState", [] (auto& e, const Args&, const Completion& c)
    {
        if (e.uiVisualSuspended)
        {
            e.visualResyncPending = true;
        }
        else
        {
            e.wakeEditorTimer();
            e.applyCoalescedFullStateRule();
        }
        done (c);
    });
    fn ("requestInteractionHydration", [] (auto& e, const Args& a, const Completion& c)
    {
        c (e.performExplicitInteractionHydration (argument (a, 0, 0)));
    });
    fn ("setABState", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 1)
            e.processorRef.setABUiStateJson (a[0].toString());
        done (c);
    });
    fn ("acknowledgeFullStateApplied", [] (auto& e, const Args& a, const Completion& c)
    {
        e.fullStateCoalesceArmed = false;
        e.appendPageAcknowledgement ("UI_FULL_STATE_APPLIED", "uiActiveBands=" + juce::String ((int) argument (a, 0, 0)));
        done (c);
    });
    fn ("acknowledgeRealtimeUiUpdate", [] (auto& e, const Args& a, const Completion&)
    {
        if (vornel::diagnosticsEnvironmentEnabled())
            e.appendPageAcknowledgement ("UI_REALTIME_BRIDGE_READY", "peakL=" + juce::String ((double) argument (a, 0, 0.0), 6)
                                                                        + " | spectrumBins=" + juce::String ((int) argument (a, 1, 0)));
    });

    //==============================================================================
    // Local parameters and gestures
    fn ("setParameter", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 2)
            e.applyLocalParameterFromUi (a[0].toString(), numberFrom (a[1]));
        done (c);
    });
    fn ("beginParameterGesture", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 1)
            e.beginLocalParameterGesture (a[0].toString());
        done (c);
    });
    fn ("endParameterGesture", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 1)
            e.endLocalParameterGesture (a[0].toString());
        done (c);
    });

    //==============================================================================
    // Peers
    fn ("requestRemoteState", [] (auto& e, const Args& a, const Completion& c)
    {
        e.requestRemoteStateFromUi (argument (a, 0, juce::String()).toString());
        done (c);
    });
    fn ("setRemoteParameter", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 3)
            e.applyRemoteParameterFromUi (a[0].toString(), a[1].toString(), numberFrom (a[2]));
        done (c);
    });
    fn ("setRemoteParametersBatch", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 2)
            e.applyRemoteParameterBatchFromUi (a[0].toString(), a[1]);
        done (c);
    });
    fn ("beginRemoteParameterGesture", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 2)
            e.setRemoteParameterGesture (a[0].toString(), a[1].toString(), true);
        done (c);
    });
    fn ("endRemoteParameterGesture", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 2)
            e.setRemoteParameterGesture (a[0].toString(), a[1].toString(), false);
        done (c);
    });
    fn ("applyRemoteABSlot", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 2)
            e.applyRemoteABSlotFromUi (a[0].toString(), (int) a[1] == 1 ? 1 : 0);
        done (c);
    });
    fn ("setSelectedPeerSpectrumTarget", [] (auto& e, const Args& a, const Completion& c)
    {
        e.setSelectedPeerSpectrumTarget (argument (a, 0, juce::String()).toString(), (int) argument (a, 1, 0));
        done (c);
    });
    fn ("setRemoteBandSoloMode", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 2)
            e.setRemoteBandSoloModeFromUi (a[0].toString(), (int) a[1]);
        done (c);
    });
    fn ("setRemoteBandSidechainSource", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 3)
            e.setRemoteBandSidechainSourceFromUi (a[0].toString(), (int) a[1], a[2].toString());
        done (c);
    });
    fn ("setVornelMonitor", [] (auto& e, const Args& a, const Completion& c)
    {
        e.setVornelMonitorFromUi (argument (a, 0, juce::String()).toString(), (bool) argument (a, 1, false));
        done (c);
    });
    fn ("setGlobalSolo", [] (auto& e, const Args& a, const Completion& c)
    {
        // [targetId, active], or just [active] for this instance.
        if (a.size() >= 2)
            e.setGlobalSoloFromUi (a[0].toString(), (bool) a[1]);
        else if (a.size() == 1)
            e.setLocalGlobalSoloFromUi ((bool) a[0]);
        done (c);
    });

    //==============================================================================
    // Page switches, sleep and size
    fn ("setInstanceNetworkVisible", [] (auto& e, const Args& a, const Completion& c)
    {
        e.setInstanceNetworkVisibleFromUi (a.size() >= 1 && (bool) a[0]);
        done (c);
    });
    fn ("setEditorVisualSuspended", [] (auto& e, const Args& a, const Completion& c)
    {
        e.setEditorVisualSuspendedFromUi (a.size() >= 1 && (bool) a[0], a.size() >= 2 && (bool) a[1]);
        done (c);
    });
    fn ("resizeEditor", [] (auto& e, const Args& a, const Completion& c)
    {
        e.requestEditorResizeFromUi ((double) argument (a, 0, 0.78));
        done (c);
    });

    //==============================================================================
    // Local instance slots
    fn ("applyLocalInstanceState", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 3)
        {
            e.processorRef.applyLocalInstanceState ((int) a[0], (int) a[1], a[2]);
            e.sendLocalInstancesToUI();
        }
        done (c);
    });
    fn ("setInstanceProperties", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 3)
        {
            e.processorRef.setInstanceProperties ((int) a[0], a[1].toString(), a[2].toString());
            e.sendLocalInstancesToUI();
        }
        done (c);
    });
    fn ("deleteInstanceProperties", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 1)
        {
            e.processorRef.deleteInstanceProperties ((int) a[0], a.size() >= 2 && ! a[1].isVoid() ? std::optional<int> ((int) a[1]) : std::nullopt);
            e.sendLocalInstancesToUI();
        }
        done (c);
    });
    fn ("reorderInstances", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 2)
        {
            e.processorRef.reorderInstances ((int) a[0], (int) a[1]);
            e.sendLocalInstancesToUI();
        }
        done (c);
    });

    //==============================================================================
    // Processor switches
    fn ("setGhostAnalyzerRouting", [] (auto& e, const Args& a, const Completion& c)
    {
        e.processorRef.setRoutedPreRoute (juce::jlimit (0, 4, (int) argument (a, 0, 0)));
        done (c);
    });
    fn ("setBandSoloMode", [] (auto& e, const Args& a, const Completion& c)
    {
        e.processorRef.setBandSoloMode ((int) argument (a, 0, 0));
        done (c);
    });
    fn ("setBandSidechainSource", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 2)
        {
            const int bandId = (int) a[0];
            if (bandId >= 1 && bandId <= 12)
                e.processorRef.setBandSidechainSource (bandId - 1, a[1].toString());
        }
        done (c);
    });

    //==============================================================================
    // MIDI learn
    fn ("startMidiLearn", [] (auto& e, const Args& a, const Completion& c)
    {
        if (e.processorRef.startMidiLearn (argument (a, 0, juce::String()).toString().trim()))
            e.lastMidiLearnActiveSent = true;
        done (c);
    });
    fn ("stopMidiLearn", [] (auto& e, const Args&, const Completion& c)
    {
        e.processorRef.stopMidiLearn();
        e.lastMidiLearnActiveSent = false;
        done (c);
    });
    fn ("clearMidiMapping", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 1)
            e.processorRef.clearMidiMapping ((((int) a[0]) % 128 + 128) % 128);
        done (c);
    });
    fn ("getMidiMappings", [] (auto& e, const Args&, const Completion& c)
    {
        auto* mappings = new juce::DynamicObject();
        for (int cc = 0; cc < 128; ++cc)
        {
            const auto id = e.processorRef.getMidiMappedParameterId (cc);
            if (id.isNotEmpty())
                mappings->setProperty (juce::String (cc), id);
        }
        c (juce::var (mappings));
    });

    //==============================================================================
    // Diagnostics
    fn ("reportJSCrash", [] (auto& e, const Args& a, const Completion&)
    {
        if (a.size() >= 2)
            e.writeCrashReport (a[0].toString(), a[1].toString(), argument (a, 2, juce::String()).toString(), (int) argument (a, 3, 0),
                                (int) argument (a, 4, 0), argument (a, 5, juce::String()).toString(), (int) argument (a, 6, 0));
    });
    fn ("getBridgeLogTail", [] (auto&, const Args& a, const Completion& c)
    {
        c (vornel::readDesktopLogTail ("vorneleq_bridge.log", (int) argument (a, 0, 80)));
    });
    fn ("getNativeResponseCurve", [] (auto& e, const Args& a, const Completion& c)
    {
        c (e.buildNativeResponseCurvePayload (juce::jlimit (32, 512, (int) argument (a, 0, 128))));
    });
    fn ("getDiagnosticsSnapshot", [] (auto& e, const Args& a, const Completion& c)
    {
        c (e.buildDiagnosticsSnapshot ((int) argument (a, 0, 80)));
    });

    return options;
}
