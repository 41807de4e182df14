#pragma once

// An editor of a real processor, open in a window with its page loaded and the bridge ready,
// and ways to act as that page.
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "tests/editor/EditorTestHelpers.h"

namespace vornel::test
{
struct OpenEditor
{
    VornelEQAudioProcessor& processor;
    std::unique_ptr<VornelEQAudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;
    int nextAnswer = 0;

    explicit OpenEditor (VornelEQAudioProcessor& p)
        : processor (p),
          editor (dynamic_cast<VornelEQAudioProcessorEditor*> (p.createEditor()))
    {
        window = std::make_unique<TestWindow> (editor.get(), editor->getWidth(), editor->getHeight());
        EXPECT_TRUE (waitUntil ([&] { return editor->isPageLoaded(); }));
        EXPECT_TRUE (waitUntil ([&] { return evaluate ("typeof window.VSTBridge").toString() == "object"; }));
    }

    ~OpenEditor()
    {
        window = nullptr;
        editor = nullptr;
    }

    VornelEQWebView& view() { return *editor->getWebView(); }

    juce::var evaluate (const juce::String& script) { return evaluateInPage (view(), script); }

    // Calls a native function through the page's own promise mechanism; returns what the
    // promise resolved with ({"r": value}, so undefined shows as a missing property).
    juce::var invoke (const juce::String& name, const juce::String& paramsJs)
    {
        const auto key = "a" + juce::String (++nextAnswer);
        evaluate ("window.__answers = window.__answers || {}; window.__vornelEqInvokeNative('" + name + "', " + paramsJs
                  + ").then((r) => { window.__answers['" + key + "'] = { r: r }; }); 0");
        if (! waitUntil ([&] { return evaluate ("'" + key + "' in window.__answers").toString() == "1"; }, 5000))
            return "no answer";
        return evaluate ("window.__answers['" + key + "']");
    }

    // Fires a call that is not answered, then lets the message loop deliver it.
    void fire (const juce::String& name, const juce::String& paramsJs)
    {
        evaluate ("window.__JUCE__.backend.emitEvent('__juce__invoke', { name: '" + name + "', params: " + paramsJs + ", resultId: -1 }); 0");
        pump (50);
    }

    void emit (const juce::String& eventId, const juce::String& payloadJs)
    {
        evaluate ("window.__JUCE__.backend.emitEvent('" + eventId + "', " + payloadJs + "); 0");
        pump (50);
    }
};
} // namespace vornel::test
