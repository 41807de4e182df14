#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <juce_gui_extra/juce_gui_extra.h>

#include "platform/linux/WebHelperProcess.h"

namespace vornel::web
{
struct Resource
{
    std::vector<std::byte> data;
    juce::String mimeType;
};

struct EvaluationResult
{
    bool succeeded = false;
    juce::var value;
    juce::String error;
};

// A web view with native integration (resource provider, injected user script, native
// functions, events both ways), shown by a WebKitGTK helper process embedded through XEmbed.
// The interface follows the native-integration web browser of later JUCE versions so the
// editor code reads the same; everything runs on the message thread.
class WebBrowserComponent : public juce::Component,
                            private juce::Timer
{
public:
    using ResourceProvider = std::function<std::optional<Resource> (const juce::String& path)>;
    using NativeFunctionCompletion = std::function<void (juce::var)>;
    using NativeFunction = std::function<void (const juce::Array<juce::var>& arguments, NativeFunctionCompletion completion)>;
    using EventListener = std::function<void (juce::var)>;

    class Options
    {
    public:
        Options withResourceProvider (ResourceProvider provider) const;
        Options withUserScript (const juce::String& script) const;
        Options withNativeFunction (const juce::Identifier& name, NativeFunction function) const;
        Options withEventListener (const juce::Identifier& eventId, EventListener listener) const;
        Options withKeepPageLoadedWhenBrowserIsHidden() const;
        Options withNativeIntegrationEnabled (bool enabled = true) const;
        // Where the helper program and the page's persistent storage live; defaults suit the
        // installed plug-in, tests point them elsewhere.
        Options withHelperExecutable (const juce::File& executable) const;
        Options withDataDirectory (const juce::File& directory) const;

    private:
        friend class WebBrowserComponent;
        ResourceProvider resourceProvider;
        juce::String userScript;
        std::map<juce::String, NativeFunction> nativeFunctions;
        std::map<juce::String, EventListener> eventListeners;
        bool keepPageLoadedWhenHidden = false;
        bool nativeIntegration = false;
        juce::File helperExecutable;
        juce::File dataDirectory;
    };

    explicit WebBrowserComponent (const Options& options);
    ~WebBrowserComponent() override;

    static juce::String getResourceProviderRoot();

    void goToURL (const juce::String& url);
    void reload();
    void stop();

    // Runs script in the page. The callback, when given, receives the script's value as JSON
    // data, or an error when the script threw or the helper went away; it is never called
    // after this component has gone.
    void evaluateJavascript (const juce::String& script, std::function<void (EvaluationResult)> callback = nullptr);

    // Raises an event for the page's window.__JUCE__.backend listeners while the browser is
    // visible.
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object);

    // Navigation hooks: pageAboutToLoad may refuse a navigation by returning false.
    virtual bool pageAboutToLoad (const juce::String& newURL);
    virtual void pageFinishedLoading (const juce::String& url);

    // Process state, for diagnostics, the fault notice and tests.
    bool isHelperRunning() const noexcept { return helper.isRunning(); }
    int getHelperProcessId() const noexcept { return (int) helper.getProcessId(); }
    juce::uint64 getPageLoadCount() const noexcept { return pageLoadCount; }
    juce::uint64 getWebProcessTerminations() const noexcept { return webProcessTerminations; }
    juce::uint64 getHelperStarts() const noexcept { return helperStarts; }
    bool isNoticeShowing() const;
    juce::String getNoticeText() const;
    void restartHelper();

    // Writes a PNG of what the page shows; the callback says whether it worked.
    void saveSnapshot (const juce::File& png, std::function<void (bool)> callback);

    // A picture of what the page shows, at most maxWidth physical pixels wide; a null image
    // when there is none (no helper, or WebKit gave nothing). Never called after this
    // component has gone.
    void requestPagePicture (int maxWidth, std::function<void (juce::Image)> callback);

    // A hidden page stops its animation frames and timers and its window leaves the screen,
    // so that whatever this component's parent paints in its place shows.
    void setPageHidden (bool hidden);
    bool isPageHidden() const noexcept { return pageHidden; }

    // Replays a press, drag or release (kind 'p', 'm', 'r') at a position in this component
    // into the page, for a press that landed on a picture standing in for it.
    void replayPointer (char kind, juce::Point<int> position, int button);

    // Called when the fault notice replaces the page (helper gone, stuck or not startable).
    std::function<void()> onNoticeShown;

    void resized() override;
    void paint (juce::Graphics&) override;
    void parentHierarchyChanged() override;

private:
    class Notice;

    void startHelper();
    // A new helper in place of the old one, without touching the automatic-restart allowance.
    void relaunchHelper();
    void handleHelperMessage (const platform::HelperMessage& message);
    void handleHelperExit (const juce::String& reason);
    void handlePageMessage (const juce::String& json);
    void invokeNativeFunction (const juce::var& call);
    void showNotice (const juce::String& text, bool canRestart);
    void hideNotice();
    void attachEmbed();
    void detachEmbed();
    void failPendingEvaluations (const juce::String& why);
    void timerCallback() override;
    juce::Point<int> getPhysicalSize() const;
    void fitWebView();

    Options options;
    platform::WebHelperProcess helper;
    std::unique_ptr<juce::XEmbedComponent> embed;
    std::unique_ptr<Notice> notice;

    juce::String currentUrl;
    bool helperReady = false;
    juce::uint64 pageLoadCount = 0;
    juce::uint64 webProcessTerminations = 0;
    juce::uint64 helperStarts = 0;
    juce::uint64 nextRequestId = 1;
    juce::uint32 lastPongMs = 0;
    juce::uint32 lastPingMs = 0;
    juce::uint32 helperStartMs = 0;
    std::vector<juce::uint32> automaticRestartTimes;
    juce::uint64 restartGeneration = 0;
    juce::Point<int> sizeSentToHelper;
    std::map<juce::uint64, std::function<void (EvaluationResult)>> pendingEvaluations;
    std::map<juce::uint64, std::function<void (bool)>> pendingSnapshots;
    std::map<juce::uint64, std::function<void (juce::Image)>> pendingPictures;
    bool pageHidden = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WebBrowserComponent)
    JUCE_DECLARE_NON_COPYABLE (WebBrowserComponent)
};
} // namespace vornel::web
