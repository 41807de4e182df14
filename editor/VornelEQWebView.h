#pragma once

#include <functional>

#include "editor/RealtimeLane.h"
#include "editor/WebBrowserComponent.h"

// The editor's web view: page lifecycle hooks for the editor, and the delivery paths by which
// native events reach the page.
class VornelEQWebView : public vornel::web::WebBrowserComponent
{
public:
    explicit VornelEQWebView (const Options& options);

    // What renders the page, as diagnostics name it: WebKitGTK in the web helper's process.
    static constexpr const char* backendName = "webkitgtk";

    bool pageAboutToLoad (const juce::String& newURL) override;
    void pageFinishedLoading (const juce::String& url) override;

    // The script that raises an event for the page's listeners; a listener that throws is
    // reported to the page's crash reporter as "native-event-" + the event name.
    static juce::String makeEventScript (const juce::String& eventName, const juce::var& payload);

    // Evaluates the event script at once, answer not awaited.
    void emitEventUnconditionally (const juce::String& eventName, const juce::var& payload);

    // Latest-only path for realtime data.
    void emitLatestRealtimeEvent (const juce::String& eventName, const juce::var& payload);
    void evaluateRealtimeDelivery (const VornelEQLatestOnlyRealtimeLane::Delivery& delivery);

    // Hands the page its full state, directly or through the pending global.
    void deliverFullState (const juce::var& state);

    std::function<void()> onPageAboutToLoad;
    std::function<void()> onPageFinishedLoading;
    VornelEQLatestOnlyRealtimeLane realtimeLane;
    double lastRealtimeEvaluationMs = 0.0;
    double maxRealtimeEvaluationMs = 0.0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (VornelEQWebView)
};
