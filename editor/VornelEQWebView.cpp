/*
 * Adds the editor's page hooks and event delivery to the embedded browser. Both page-load
 * callbacks reset the realtime lane before running the editor's hook. Ordinary events go straight
 * to evaluateJavascript. Realtime events pass through the lane, so at most one script is in flight
 * and the next starts only when the page answers. The full state goes in a global that the page
 * reads or clears.
 */
#include "editor/VornelEQWebView.h"

#include "editor/JsonText.h"

VornelEQWebView::VornelEQWebView (const Options& options)
    : vornel::web::WebBrowserComponent (options)
{
}

bool VornelEQWebView::pageAboutToLoad (const juce::String& newURL)
{
    // A refused navigation returns before the lane is reset or the hook runs.
    if (! vornel::web::WebBrowserComponent::pageAboutToLoad (newURL))
        return false;

    realtimeLane.resetForPageLoad();
    if (onPageAboutToLoad)
        onPageAboutToLoad();
    return true;
}

void VornelEQWebView::pageFinishedLoading (const juce::String& url)
{
    realtimeLane.resetForPageLoad();
    vornel::web::WebBrowserComponent::pageFinishedLoading (url);
    if (onPageFinishedLoading)
        onPageFinishedLoading();
}

juce::String VornelEQWebView::makeEventScript (const juce::String& eventName, const juce::var& payload)
{
    // The JSON travels inside an apostrophe-quoted literal: backslashes doubled, apostrophes
    // escaped. JUCE's "\a" is rewritten first, or JSON.parse would refuse the payload.
    const auto json = vornel::web::toJson (payload, true, 15).replace ("\\", "\\\\").replace ("'", "\\'");
    const auto name = vornel::web::toJavascriptStringLiteral (eventName);
    const auto tag = vornel::web::toJavascriptStringLiteral ("native-event-" + eventName);

    // When the page has no __JUCE__ backend yet, the event is silently dropped rather than thrown.
    return "try { if (window.__JUCE__ && window.__JUCE__.backend) { window.__JUCE__.backend.emitByBackend(" + name + ", '" + json
         + "'); } } catch (e) { if (typeof window.__vornelEqReportCrash === 'function') { window.__vornelEqReportCrash(" + tag
         + ", e && (e.message || e.toString()), '', 0, 0, e && e.stack); } }";
}

void VornelEQWebView::emitEventUnconditionally (const juce::String& eventName, const juce::var& payload)
{
    evaluateJavascript (makeEventScript (eventName, payload));
}

void VornelEQWebView::emitLatestRealtimeEvent (const juce::String& eventName, const juce::var& payload)
{
    // The script runs only when submit hands back a delivery; otherwise the lane holds the
    // payload.
    if (auto delivery = realtimeLane.submit (eventName, payload))
        evaluateRealtimeDelivery (*delivery);
}

void VornelEQWebView::evaluateRealtimeDelivery (const VornelEQLatestOnlyRealtimeLane::Delivery& delivery)
{
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    juce::WeakReference<VornelEQWebView> weak (this);
    const auto generation = delivery.generation;

    evaluateJavascript (makeEventScript (delivery.eventName, delivery.payload), [weak, generation, startMs] (vornel::web::EvaluationResult)
    {
        // A reply whose generation no longer matches the lane's is ignored, so it neither records
        // timing nor starts another delivery.
        if (weak == nullptr || weak->realtimeLane.getGeneration() != generation)
            return;
        // jmax keeps the measured time at zero or above.
        weak->lastRealtimeEvaluationMs = juce::jmax (0.0, juce::Time::getMillisecondCounterHiRes() - startMs);
        weak->maxRealtimeEvaluationMs = juce::jmax (weak->maxRealtimeEvaluationMs, weak->lastRealtimeEvaluationMs);
        // complete hands back the next waiting delivery, which chains the evaluations one at a
        // time.
        if (auto next = weak->realtimeLane.complete (generation))
            weak->evaluateRealtimeDelivery (*next);
    });
}

void VornelEQWebView::deliverFullState (const juce::var& state)
{
    // If hydrateFullState is not defined yet, the state stays in the global for the page to pick
    // up.
    evaluateJavascript ("window.__vornelEqPendingFullState = " + vornel::web::toJson (state, false, 15)
                        + ";if (typeof window.hydrateFullState === 'function') {  window.hydrateFullState(window.__vornelEqPendingFullState);  window.__vornelEqPendingFullState = null;}");
}
