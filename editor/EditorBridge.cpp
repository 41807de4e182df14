// The page's way in: the four event listeners and the native functions, with their argument
// conversions, minimum argument counts and answers.
#include "editor/PluginEditor.h"

#include <cmath>
#include <limits>

#include "bus/JsonReader.h"
#include "diagnostics/DesktopLog.h"
#include "processor/PluginProcessor.h"

namespace
{
using Args = juce::Array<juce::var>;
using Completion = VornelEQWebView::NativeFunctionCompletion;

// An index past the end, or a void value at that index, yields the fallback, so omitting an
// argument and sending a void one behave the same.
juce::var argument (const Args& args, int index, const juce::var& fallback = {})
{
    return juce::isPositiveAndBelow (index, args.size()) && ! args.getReference (index).isVoid() ? args.getReference (index) : fallback;
}

// A number from the page. JSON has no NaN or infinity: the page's non-numbers arrive as null,
// which must stay "not a number" here rather than become 0.
float numberFrom (const juce::var& v)
{
    // Objects, arrays, void and undefined all become NaN; strings and bools go through juce::var's
    // own conversion.
    if (v.isVoid() || v.isUndefined() || v.isObject() || v.isArray())
        return std::numeric_limits<float>::quiet_NaN();
    return (float) (double) v;
}

// An integer from the page. juce::var turns a double into an int with a bare cast, which is
// undefined beyond int's range, and a page (or anything posing as one) may send 1e300: the
// value is clamped first. Texts read as JUCE reads them; what is not a number reads as 0.
int intFrom (const juce::var& v)
{
    // A double is clamped before the cast: 1e300 becomes 2147483647, -1e300 becomes -2147483648,
    // and NaN becomes 0.
    if (v.isDouble())
    {
        const auto d = (double) v;
        if (std::isnan (d))
            return 0;
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
    }
    // A 64-bit integer is clamped to int's range in the same way.
    if (v.isInt64())
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), (juce::int64) v);
    return (int) v;
}

// What of the A/B state the page alone holds: the slot shown, and each slot's cards with their
// ids, names, colours and marks. The cards' bands, output, bypass and character mirror
// parameters (the processor writes the live values over them whenever the host saves), and the
// page fills in the ids of running instances as it learns them: none of that is an edit.
juce::String pageOwnedSlots (const juce::String& json)
{
    // The result is only a fingerprint to compare for equality. Fields joined with "|" in a fixed
    // order: "A" with one card {id "x", name "k"} in instancesA gives
    // "A|instancesA|x|k|||||instancesB". A missing field adds an empty piece, and a list that is
    // not an array adds only its name.
    const auto root = vornel::json::parse (json);
    juce::String owned = root["activeSlot"].toString();
    for (const char* list : { "instancesA", "instancesB" })
    {
        owned << "|" << list;
        if (const auto* cards = root[list].getArray())
            for (const auto& card : *cards)
                for (const char* field : { "id", "name", "color", "pinned", "emphasized" })
                    owned << "|" << card[field].toString();
    }
    return owned;
}

// "Done": answered with undefined.
void done (const Completion& complete)
{
    complete (juce::var());
}
} // namespace

// Every registration replaces options with the copy that withNativeFunction or withEventListener
// returns, which is why both helpers capture options by reference; the finished options are
// returned at the end.
VornelEQWebView::Options VornelEQAudioProcessorEditor::withNativeBridge (VornelEQWebView::Options options)
{
    // A SafePointer becomes null once the editor is deleted, which is what each entry below tests.
    juce::Component::SafePointer<VornelEQAudioProcessorEditor> safe (this);

    // Every entry checks that the editor still exists: the web view can outlive it briefly
    // while the host tears the window down.
    auto fn = [&options, safe] (const char* name, std::function<void (VornelEQAudioProcessorEditor&, const Args&, const Completion&)> body)
    {
        // Body is captured by value, so the registered function keeps working after this method
        // returns, while the helpers themselves are only used inside it.
        options = options.withNativeFunction (name, [safe, body] (const Args& args, Completion complete)
        {
            if (auto* editor = safe.getComponent())
                body (*editor, args, complete);
        });
    };
    // Event listeners receive one payload and have no completion to answer.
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
        // A payload that is not an object is ignored; a missing "value" reaches the editor as NaN.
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
        // A payload that is not an object shows the meter; an object without "visible" hides it,
        // because a void var converts to false.
        e.setMeterVisibleFromUi (p.isObject() ? (bool) p["visible"] : true);
    });

    //==============================================================================
    // Visual focus and full state
    fn ("claimVisualFocus", [] (auto& e, const Args&, const Completion& c) { e.claimVisualFocus(); done (c); });
    // The answer is whatever claimHostPresentedVisualFocus returns, passed to the page unchanged.
    fn ("claimVisualFocusPassive", [] (auto& e, const Args&, const Completion& c) { c (e.claimHostPresentedVisualFocus()); });
    fn ("requestFullState", [] (auto& e, const Args&, const Completion& c)
    {
        // While visuals are suspended, the request is only recorded in visualResyncPending instead
        // of being applied now.
        if (e.uiVisualSuspended)
        {
            e.visualResyncPending = true;
        }
        else
        {
            // The timer is woken before the full-state rule is applied.
            e.wakeEditorTimer();
            e.applyCoalescedFullStateRule();
        }
        done (c);
    });
    fn ("requestInteractionHydration", [] (auto& e, const Args& a, const Completion& c)
    {
        // With no argument the hydration runs with 0.
        c (e.performExplicitInteractionHydration (argument (a, 0, 0)));
    });
    fn ("setABState", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 1)
        {
            // The page sends its slots after every load: the ones it was given, or, for an
            // instance whose page never ran, the first ones, made from the parameters. Only a
            // change to what the page alone holds in slots already held is an edit.
            const auto before = e.processorRef.getABUiStateJson();
            e.processorRef.setABUiStateJson (a[0].toString());
            // An empty previous state means this is the first store, which is never reported as an
            // edit.
            if (before.isNotEmpty() && pageOwnedSlots (e.processorRef.getABUiStateJson()) != pageOwnedSlots (before))
                e.processorRef.reportNonParameterEdit();
        }
        done (c);
    });
    fn ("acknowledgeFullStateApplied", [] (auto& e, const Args& a, const Completion& c)
    {
        // Coalescing is disarmed before the acknowledgement is logged.
        e.fullStateCoalesceArmed = false;
        e.logFullStateApplied (intFrom (argument (a, 0, 0)));
        done (c);
    });
    fn ("acknowledgeRealtimeUiUpdate", [] (auto& e, const Args& a, const Completion&)
    {
        // The check runs on every call, so this log line follows the environment variable while
        // the host runs.
        if (vornel::diagnosticsEnabled())
            e.logRealtimeBridgeReady ((double) argument (a, 0, 0.0), intFrom (argument (a, 1, 0)));
    });

    //==============================================================================
    // Local parameters and gestures
    fn ("setParameter", [] (auto& e, const Args& a, const Completion& c)
    {
        // Fewer than two arguments change nothing, but the page is still answered.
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
        // A missing target reaches the editor as an empty string.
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
        // Only 1 selects slot 1; anything else, including 2 or null, selects slot 0.
        if (a.size() >= 2)
            e.applyRemoteABSlotFromUi (a[0].toString(), intFrom (a[1]) == 1 ? 1 : 0);
        done (c);
    });
    fn ("setSelectedPeerSpectrumTarget", [] (auto& e, const Args& a, const Completion& c)
    {
        e.setSelectedPeerSpectrumTarget (argument (a, 0, juce::String()).toString(), intFrom (argument (a, 1, 0)));
        done (c);
    });
    fn ("setRemoteBandSoloMode", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 2)
            e.setRemoteBandSoloModeFromUi (a[0].toString(), intFrom (a[1]));
        done (c);
    });
    fn ("setRemoteBandSidechainSource", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 3)
            e.setRemoteBandSidechainSourceFromUi (a[0].toString(), intFrom (a[1]), a[2].toString());
        done (c);
    });
    fn ("setVornelMonitor", [] (auto& e, const Args& a, const Completion& c)
    {
        // A missing second argument turns the monitor off, because a void var converts to false.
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
        // With no argument the network view is hidden.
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
        // With no argument the resize request is 0.78.
        e.requestEditorResizeFromUi ((double) argument (a, 0, 0.78));
        done (c);
    });

    //==============================================================================
    // Local instance slots
    fn ("applyLocalInstanceState", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 3)
        {
            // The page receives the updated list after the processor has changed it.
            e.processorRef.applyLocalInstanceState (intFrom (a[0]), intFrom (a[1]), a[2]);
            e.sendLocalInstancesToUI();
        }
        done (c);
    });
    fn ("setInstanceProperties", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 3)
        {
            e.processorRef.setInstanceProperties (intFrom (a[0]), a[1].toString(), a[2].toString());
            // Of the slot entries here, only this one reports a non-parameter edit itself.
            e.processorRef.reportNonParameterEdit();
            e.sendLocalInstancesToUI();
        }
        done (c);
    });
    fn ("deleteInstanceProperties", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 1)
        {
            // A void or missing second argument becomes std::nullopt, not 0.
            e.processorRef.deleteInstanceProperties (intFrom (a[0]), a.size() >= 2 && ! a[1].isVoid() ? std::optional<int> (intFrom (a[1])) : std::nullopt);
            e.sendLocalInstancesToUI();
        }
        done (c);
    });
    fn ("reorderInstances", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 2)
        {
            e.processorRef.reorderInstances (intFrom (a[0]), intFrom (a[1]));
            e.sendLocalInstancesToUI();
        }
        done (c);
    });

    //==============================================================================
    // Processor switches
    fn ("setGhostAnalyzerRouting", [] (auto& e, const Args& a, const Completion& c)
    {
        // The route is clamped to 0–4: 7 becomes 4 and -1 becomes 0.
        e.processorRef.setRoutedPreRoute (juce::jlimit (0, 4, intFrom (argument (a, 0, 0))));
        done (c);
    });
    fn ("setBandSoloMode", [] (auto& e, const Args& a, const Completion& c)
    {
        e.processorRef.setBandSoloMode (intFrom (argument (a, 0, 0)));
        done (c);
    });
    fn ("setBandSidechainSource", [] (auto& e, const Args& a, const Completion& c)
    {
        if (a.size() >= 2)
        {
            const int bandId = intFrom (a[0]);
            // The page counts bands from 1 to 12 and the processor from 0 to 11; other ids are
            // ignored.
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
        // The double modulo wraps every int into 0–127, negatives included: -1 becomes 127 and 130
        // becomes 2.
        if (a.size() >= 1)
            e.processorRef.clearMidiMapping (((intFrom (a[0])) % 128 + 128) % 128);
        done (c);
    });
    fn ("getMidiMappings", [] (auto& e, const Args&, const Completion& c)
    {
        // The var built from the object holds a reference to it, so it needs no manual delete;
        // only controllers with a mapping get a key, written as the controller number in text.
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
        // Fewer than two arguments write nothing; the optional fields default to an empty string
        // or 0.
        if (a.size() >= 2)
            e.writeCrashReport ({ a[0].toString(), a[1].toString(), argument (a, 2, juce::String()).toString(), intFrom (argument (a, 3, 0)),
                                  intFrom (argument (a, 4, 0)), argument (a, 5, juce::String()).toString(), intFrom (argument (a, 6, 0)) });
    });
    fn ("getBridgeLogTail", [] (auto&, const Args& a, const Completion& c)
    {
        // Without an argument 80 lines are asked for, and readDesktopLogTail keeps the count
        // within 20–200.
        c (vornel::readDesktopLogTail (vornel::logs::bridge, intFrom (argument (a, 0, 80))));
    });
    fn ("getNativeResponseCurve", [] (auto& e, const Args& a, const Completion& c)
    {
        // The point count defaults to 128 and is clamped to 32–512.
        c (e.buildNativeResponseCurvePayload (juce::jlimit (32, 512, intFrom (argument (a, 0, 128)))));
    });
    fn ("getDiagnosticsSnapshot", [] (auto& e, const Args& a, const Completion& c)
    {
        // The line count is passed on as given, defaulting to 80.
        c (e.buildDiagnosticsSnapshot (intFrom (argument (a, 0, 80))));
    });

    return options;
}
