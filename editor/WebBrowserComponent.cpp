#include "editor/WebBrowserComponent.h"

#include <algorithm>
#include <cmath>

#include "editor/EmbeddedScripts.h"
#include "editor/JsonText.h"
#include "editor/PageMessage.h"
#include "platform/linux/X11ErrorGuard.h"

namespace vornel::web
{
namespace
{
constexpr const char* resourceRoot = "vornel://app/";
// Pings go out each second; the silence is checked more often, so a stuck helper is caught
// close to the limit rather than up to a ping interval after it.
constexpr int watchdogIntervalMs = 250;
constexpr juce::uint32 pingIntervalMs = 1000;
// A helper that has not answered a ping for this long is stuck, not busy: GTK's loop in the
// helper never runs page script (that is the web process's job).
constexpr juce::uint32 unresponsiveAfterMs = 6000;
// A helper that dies before its window is ready is started again on its own (a start-up can
// fail for passing reasons), but only this many times within the period: beyond that it is a
// crash loop, and retrying is left to the user.
constexpr int automaticRestartsAllowed = 3;
constexpr juce::uint32 crashLoopPeriodMs = 10000;
constexpr int automaticRestartDelayMs = 250;

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String describeExit (const juce::String& reason, bool everReady)
{
    if (reason.startsWith ("missing:"))
        return "The editor's web view program is missing:\n" + reason.fromFirstOccurrenceOf ("missing:", false, false)
               + "\nReinstall Vornel EQ to restore it.";
    if (! everReady && reason.contains ("(exit 127)"))
        return "The editor needs the WebKitGTK 4.1 runtime (Debian package libwebkit2gtk-4.1-0).\n"
               "Install it, then click here or reopen the editor.";
    if (! everReady && reason.contains ("(exit 3)"))
        return "The editor's web view found no X11 display.";
    if (reason == "crash loop")
        return "The editor could not be shown: its web view keeps stopping as it starts.\n"
               "The audio is not affected. Click to try again.";
    if (reason.startsWith ("unresponsive"))
        return "The editor's web view stopped responding.\nClick to restart it.";
    // "exited (signal 9)" reads better to a user as "stopped (signal 9)".
    const auto detail = reason.startsWith ("exited (") ? reason.fromFirstOccurrenceOf ("exited ", false, false) : "(" + reason + ")";
    return "The editor's web view stopped " + detail + ".\nClick to restart it.";
}
} // namespace

//==============================================================================
// XEmbedComponent answers each size change of its client by posting itself a message that
// holds a raw pointer to it, so a parted embed waits here until the messages posted before
// it have run. A host may drive the message loop only from its editors' idle calls and stop
// when it closes the last one; then the embeds go with JUCE's own shutdown objects, before
// the display connection they need (those are deleted in reverse order of creation). Each
// keeps an error guard: its window may have gone with the host's.
class RetiredEmbeds : public juce::DeletedAtShutdown
{
public:
    ~RetiredEmbeds() override
    {
        // The embeds sync with the X server as they go, so their errors arrive while the
        // guards still stand. The guards themselves stay: JUCE is shutting down and no timer
        // may start now to remove the handler later; it goes when the library is unloaded.
        for (auto& [key, retiree] : waiting)
            retiree.embed = nullptr;
        for (auto& [key, retiree] : waiting)
            (void) retiree.guard.release();
        clearSingletonInstance();
    }

    void retire (std::unique_ptr<juce::XEmbedComponent> embed)
    {
        const auto key = ++lastKey;
        waiting[key] = { std::move (embed), std::make_unique<platform::X11ErrorGuard>() };
        juce::MessageManager::callAsync ([key]
        {
            if (auto* self = getInstanceWithoutCreating())
                self->waiting.erase (key);
        });
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (RetiredEmbeds)

private:
    struct Retiree
    {
        std::unique_ptr<juce::XEmbedComponent> embed;
        std::unique_ptr<platform::X11ErrorGuard> guard;
    };
    std::map<juce::uint64, Retiree> waiting;
    juce::uint64 lastKey = 0;
};

JUCE_IMPLEMENT_SINGLETON (RetiredEmbeds)

//==============================================================================
class WebBrowserComponent::Notice : public juce::Component
{
public:
    std::function<void()> onRestart;
    juce::String text;
    bool canRestart = true;

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (6, 10, 15));
        auto area = getLocalBounds().reduced (24).withSizeKeepingCentre (juce::jmin (520, getWidth() - 48), 140);
        g.setColour (juce::Colour (20, 28, 38));
        g.fillRoundedRectangle (area.toFloat(), 10.0f);
        g.setColour (juce::Colour (200, 212, 226));
        g.setFont (15.0f);
        g.drawFittedText (text, area.reduced (18), juce::Justification::centred, 5);
    }

    void mouseUp (const juce::MouseEvent&) override
    {
        if (canRestart && onRestart)
            onRestart();
    }
};

//==============================================================================
#define VORNEL_OPTION_SETTER(signature, body) \
    WebBrowserComponent::Options WebBrowserComponent::Options::signature const \
    {                                                                          \
        auto copy = *this;                                                     \
        body;                                                                  \
        return copy;                                                           \
    }

VORNEL_OPTION_SETTER (withResourceProvider (ResourceProvider provider), copy.resourceProvider = std::move (provider))
VORNEL_OPTION_SETTER (withUserScript (const juce::String& script), copy.userScript += script)
VORNEL_OPTION_SETTER (withNativeFunction (const juce::Identifier& name, NativeFunction function), copy.nativeFunctions[name.toString()] = std::move (function))
VORNEL_OPTION_SETTER (withEventListener (const juce::Identifier& eventId, EventListener listener), copy.eventListeners[eventId.toString()] = std::move (listener))
VORNEL_OPTION_SETTER (withKeepPageLoadedWhenBrowserIsHidden(), copy.keepPageLoadedWhenHidden = true)
VORNEL_OPTION_SETTER (withNativeIntegrationEnabled (bool enabled), copy.nativeIntegration = enabled)
VORNEL_OPTION_SETTER (withHelperExecutable (const juce::File& executable), copy.helperExecutable = executable)
VORNEL_OPTION_SETTER (withDataDirectory (const juce::File& directory), copy.dataDirectory = directory)

#undef VORNEL_OPTION_SETTER

//==============================================================================
WebBrowserComponent::WebBrowserComponent (const Options& o)
    : options (o)
{
    setOpaque (true);
    embed = std::make_unique<juce::XEmbedComponent> (true, false);
    addAndMakeVisible (*embed);

    notice = std::make_unique<Notice>();
    notice->onRestart = [this] { restartHelper(); };
    addChildComponent (*notice);

    startHelper();
    startTimer (watchdogIntervalMs);
}

WebBrowserComponent::~WebBrowserComponent()
{
    stopTimer();

    // Let go of the helper's window while it still exists: parting from a client selects
    // input on it, unmaps it and reparents it, and a helper that has already exited has taken
    // its window with it. Only then is the helper told to stop. Parting also stops the size
    // messages the embed posts itself; those already posted find it retired, not deleted.
    embed->removeClient();
    removeChildComponent (embed.get());
    RetiredEmbeds::getInstance()->retire (std::move (embed));

    helper.stop (400);
    pendingEvaluations.clear();
    pendingSnapshots.clear();
    pendingPictures.clear();
}

juce::String WebBrowserComponent::getResourceProviderRoot()
{
    return resourceRoot;
}

void WebBrowserComponent::startHelper()
{
    helperReady = false;
    const auto executable = options.helperExecutable != juce::File() ? options.helperExecutable
                                                                      : platform::WebHelperProcess::findHelperExecutable();
    const auto dataDirectory = options.dataDirectory != juce::File() ? options.dataDirectory
                                                                      : platform::WebHelperProcess::getDefaultDataDirectory();
    dataDirectory.createDirectory();

    juce::WeakReference<WebBrowserComponent> weak (this);
    platform::WebHelperProcess::Callbacks callbacks;
    callbacks.onMessage = [weak] (const platform::HelperMessage& m) { if (weak != nullptr) weak->handleHelperMessage (m); };
    callbacks.onExit = [weak] (const juce::String& reason)
    {
        // Reported from inside the helper's own bookkeeping: act once that has unwound.
        juce::MessageManager::callAsync ([weak, reason] { if (weak != nullptr) weak->handleHelperExit (reason); });
    };

    attachEmbed();
    sizeSentToHelper = getPhysicalSize();
    const auto result = helper.start (executable, embed->getHostWindowID(), dataDirectory, std::move (callbacks),
                                      sizeSentToHelper.x, sizeSentToHelper.y);
    if (result.failed())
    {
        showNotice (describeExit (result.getErrorMessage(), false), ! result.getErrorMessage().startsWith ("missing:"));
        return;
    }

    ++helperStarts;
    helperStartMs = lastPongMs = juce::Time::getMillisecondCounter();
    hideNotice();

    if (options.nativeIntegration)
        helper.send ("SCRIPT", 0, { bytesOf (juce::String (scripts::backendTransport.data(), scripts::backendTransport.size())) });
    if (options.userScript.isNotEmpty())
        helper.send ("SCRIPT", 0, { bytesOf (options.userScript) });
    if (currentUrl.isNotEmpty())
        helper.send ("LOAD", 0, { bytesOf (currentUrl) });
}

void WebBrowserComponent::restartHelper()
{
    automaticRestartTimes.clear();
    ++restartGeneration;
    relaunchHelper();
}

void WebBrowserComponent::relaunchHelper()
{
    helper.stop (0);
    failPendingEvaluations ("web view restarted");
    startHelper();
}

void WebBrowserComponent::goToURL (const juce::String& url)
{
    currentUrl = url;
    helper.send ("LOAD", 0, { bytesOf (url) });
}

void WebBrowserComponent::reload()
{
    helper.send ("RELOAD", 0);
}

void WebBrowserComponent::stop()
{
    // Nothing to cancel on our side: loads are answered by the resource provider at once.
}

bool WebBrowserComponent::pageAboutToLoad (const juce::String&)
{
    return true;
}

void WebBrowserComponent::pageFinishedLoading (const juce::String&) {}

void WebBrowserComponent::evaluateJavascript (const juce::String& script, std::function<void (EvaluationResult)> callback)
{
    const auto id = callback != nullptr ? nextRequestId++ : 0;
    if (callback != nullptr)
        pendingEvaluations[id] = std::move (callback);

    if (! helper.send ("EVAL", id, { bytesOf (script) }) && id != 0)
    {
        // Answer asynchronously, as a live page would, so callers never re-enter themselves.
        juce::WeakReference<WebBrowserComponent> weak (this);
        juce::MessageManager::callAsync ([weak, id]
        {
            if (weak == nullptr)
                return;
            auto found = weak->pendingEvaluations.find (id);
            if (found == weak->pendingEvaluations.end())
                return;
            auto fn = std::move (found->second);
            weak->pendingEvaluations.erase (found);
            fn ({ false, {}, "web view not running" });
        });
    }
}

void WebBrowserComponent::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object)
{
    if (! isVisible())
        return;
    evaluateJavascript ("window.__JUCE__.backend.emitByBackend(" + toJavascriptStringLiteral (eventId.toString()) + ", "
                        + toJavascriptStringLiteral (toJson (object)) + ");");
}

void WebBrowserComponent::requestPagePicture (int maxWidth, std::function<void (juce::Image)> callback)
{
    const auto id = nextRequestId++;
    pendingPictures[id] = std::move (callback);
    if (helper.send ("SNAPSHOTIMAGE", id, { bytesOf (juce::String (maxWidth)) }))
        return;
    // Answered later, as the helper would, so callers never re-enter themselves.
    juce::WeakReference<WebBrowserComponent> weak (this);
    juce::MessageManager::callAsync ([weak, id]
    {
        if (weak == nullptr)
            return;
        auto found = weak->pendingPictures.find (id);
        if (found == weak->pendingPictures.end())
            return;
        auto fn = std::move (found->second);
        weak->pendingPictures.erase (found);
        if (fn)
            fn ({});
    });
}

void WebBrowserComponent::setPageHidden (bool hidden)
{
    if (hidden == pageHidden)
        return;
    pageHidden = hidden;
    helper.send ("VISIBLE", 0, { bytesOf (juce::String (hidden ? "0" : "1")) });
    // The embed's window lies above anything JUCE paints; only taking it out of the window
    // lets the parent's picture show. The helper's window stays its client for the way back.
    if (hidden)
    {
        if (embed->getParentComponent() != nullptr)
            removeChildComponent (embed.get());
    }
    else if (! notice->isVisible())
    {
        attachEmbed();
        fitWebView();
    }
}

void WebBrowserComponent::replayPointer (char kind, juce::Point<int> position, int button)
{
    // The helper's window lies at this component's origin and counts physical pixels.
    auto physical = position.toDouble();
    if (auto* peer = getPeer())
        physical = physical * (peer->getPlatformScaleFactor() * peer->getComponent().getDesktopScaleFactor());
    helper.send ("POINTER", 0, { bytesOf (juce::String::charToString (kind) + juce::String (button == 3 ? 3 : 1)),
                                 bytesOf (juce::String (juce::roundToInt (physical.x))), bytesOf (juce::String (juce::roundToInt (physical.y))) });
}

void WebBrowserComponent::saveSnapshot (const juce::File& png, std::function<void (bool)> callback)
{
    const auto id = nextRequestId++;
    pendingSnapshots[id] = std::move (callback);
    if (! helper.send ("SNAPSHOT", id, { bytesOf (png.getFullPathName()) }))
    {
        auto fn = std::move (pendingSnapshots[id]);
        pendingSnapshots.erase (id);
        if (fn)
            fn (false);
    }
}

//==============================================================================
void WebBrowserComponent::handleHelperMessage (const platform::HelperMessage& m)
{
    if (m.type == "READY")
    {
        helperReady = true;
        fitWebView();
    }
    else if (m.type == "REQUEST")
    {
        std::optional<Resource> resource;
        if (options.resourceProvider)
            resource = options.resourceProvider (m.text (0));

        if (resource.has_value() && resource->mimeType.isNotEmpty())
            helper.send ("RESOURCE", m.id, { bytesOf (resource->mimeType), juce::MemoryBlock (resource->data.data(), resource->data.size()) });
        else
            helper.send ("RESOURCE", m.id);
    }
    else if (m.type == "NAVIGATE")
    {
        const bool allow = pageAboutToLoad (m.text (0));
        if (allow)
            ++pageLoadCount;
        helper.send ("POLICY", m.id, { bytesOf (allow ? "1" : "0") });
    }
    else if (m.type == "LOADFINISHED")
    {
        fitWebView();
        pageFinishedLoading (m.text (0));
    }
    else if (m.type == "MSG")
    {
        handlePageMessage (m.text (0));
    }
    else if (m.type == "EVALRESULT" || m.type == "EVALERROR")
    {
        auto found = pendingEvaluations.find (m.id);
        if (found == pendingEvaluations.end())
            return;
        auto fn = std::move (found->second);
        pendingEvaluations.erase (found);
        if (m.type == "EVALRESULT")
            fn ({ true, decodeScriptResult (m.text (0)), {} });
        else
            fn ({ false, {}, m.text (0) });
    }
    else if (m.type == "WEBPROCESSGONE")
    {
        ++webProcessTerminations;
        failPendingEvaluations ("web process ended");
    }
    else if (m.type == "PONG")
    {
        lastPongMs = juce::Time::getMillisecondCounter();
    }
    else if (m.type == "SNAPSHOTIMAGE")
    {
        auto found = pendingPictures.find (m.id);
        if (found == pendingPictures.end())
            return;
        auto fn = std::move (found->second);
        pendingPictures.erase (found);
        juce::Image picture;
        if (m.fields.size() > 0 && m.fields[0].getSize() > 0)
            picture = juce::PNGImageFormat::loadFrom (m.fields[0].getData(), m.fields[0].getSize());
        if (fn)
            fn (picture);
    }
    else if (m.type == "SNAPSHOTDONE")
    {
        auto found = pendingSnapshots.find (m.id);
        if (found == pendingSnapshots.end())
            return;
        auto fn = std::move (found->second);
        pendingSnapshots.erase (found);
        if (fn)
            fn (m.text (0) == "1");
    }
}

void WebBrowserComponent::handlePageMessage (const juce::String& json)
{
    if (! options.nativeIntegration)
        return;

    const auto message = decodePageMessage (json);
    if (! message)
        return;
    const auto& [eventId, payload] = *message;

    if (eventId == "__juce__invoke")
    {
        invokeNativeFunction (payload);
        return;
    }

    if (auto found = options.eventListeners.find (eventId); found != options.eventListeners.end() && found->second)
        found->second (payload);
}

void WebBrowserComponent::invokeNativeFunction (const juce::var& call)
{
    const auto name = call.getProperty ("name", {}).toString();
    // The page numbers its promises from 0 up; an id that no promise can have (not a whole
    // number within 2^53, where doubles stop counting one by one) asks for no answer, and is
    // never cast, which beyond int64's range would be undefined.
    const auto resultVar = call.getProperty ("resultId", -1);
    constexpr double largestPromiseId = 9007199254740992.0;
    juce::int64 resultId = -1;
    if (resultVar.isInt() || resultVar.isInt64())
        resultId = (juce::int64) resultVar;
    else if (const auto d = (double) resultVar; resultVar.isDouble() && d >= 0.0 && d <= largestPromiseId && d == std::floor (d))
        resultId = (juce::int64) d;

    juce::Array<juce::var> arguments;
    if (const auto* params = call.getProperty ("params", {}).getArray())
        arguments = *params;

    auto found = options.nativeFunctions.find (name);
    if (found == options.nativeFunctions.end() || ! found->second)
        return; // the page's own 1500 ms fallback resolves its promise

    // An answer belongs to the page that asked; after a reload it would resolve a stranger's
    // promise.
    juce::WeakReference<WebBrowserComponent> weak (this);
    const auto askedByPage = pageLoadCount;
    found->second (arguments, [weak, askedByPage, resultId] (juce::var result)
    {
        if (weak == nullptr || resultId == -1 || weak->pageLoadCount != askedByPage)
            return;
        auto* answer = new juce::DynamicObject();
        answer->setProperty ("promiseId", resultId);
        // No value means undefined on the page: leave the property out rather than send null.
        if (! result.isVoid())
            answer->setProperty ("result", result);
        weak->emitEventIfBrowserIsVisible ("__juce__complete", juce::var (answer));
    });
}

void WebBrowserComponent::handleHelperExit (const juce::String& reason)
{
    failPendingEvaluations ("web view ended");
    for (auto& [id, fn] : std::exchange (pendingSnapshots, {}))
        if (fn)
            fn (false);

    if (helper.isRunning())
        return; // already restarted

    const bool explained = reason.contains ("(exit 127)") || reason.contains ("(exit 3)") || reason.startsWith ("missing:");
    if (helperReady || explained || reason.startsWith ("unresponsive"))
    {
        showNotice (describeExit (reason, helperReady), true);
        return;
    }

    const auto now = juce::Time::getMillisecondCounter();
    automaticRestartTimes.erase (std::remove_if (automaticRestartTimes.begin(), automaticRestartTimes.end(),
                                                 [now] (juce::uint32 t) { return now - t > crashLoopPeriodMs; }),
                                 automaticRestartTimes.end());
    if ((int) automaticRestartTimes.size() >= automaticRestartsAllowed)
    {
        showNotice (describeExit ("crash loop", false), true);
        return;
    }

    automaticRestartTimes.push_back (now);
    showNotice (describeExit (reason, false), true);
    juce::WeakReference<WebBrowserComponent> weak (this);
    const auto generation = restartGeneration;
    juce::Timer::callAfterDelay (automaticRestartDelayMs, [weak, generation]
    {
        // A click in the meantime has restarted it already.
        if (weak != nullptr && weak->restartGeneration == generation && ! weak->helper.isRunning())
            weak->relaunchHelper();
    });
}

void WebBrowserComponent::failPendingEvaluations (const juce::String& why)
{
    for (auto& [id, fn] : std::exchange (pendingEvaluations, {}))
        if (fn)
            fn ({ false, {}, why });
    for (auto& [id, fn] : std::exchange (pendingPictures, {}))
        if (fn)
            fn ({});
}

void WebBrowserComponent::timerCallback()
{
    helper.poll();
    if (! helper.isRunning())
        return;

    const auto now = juce::Time::getMillisecondCounter();
    if (now - lastPongMs > unresponsiveAfterMs)
    {
        helper.stop (0);
        handleHelperExit ("unresponsive");
        return;
    }
    if (now - lastPingMs < pingIntervalMs)
        return;
    lastPingMs = now;
    helper.send ("PING", now);
    fitWebView();
}

//==============================================================================
// The helper's window size in the X server's pixels, reckoned as XEmbedComponent does.
juce::Point<int> WebBrowserComponent::getPhysicalSize() const
{
    auto area = embed->getLocalBounds();
    if (auto* peer = embed->getPeer())
        area = peer->getComponent().getLocalArea (embed.get(), area) * peer->getPlatformScaleFactor() * peer->getComponent().getDesktopScaleFactor();
    return { area.getWidth(), area.getHeight() };
}

// XEmbedComponent sizes the helper's window when it appears, but starts watching that window
// only afterwards: GTK's own first sizing of its plug can land in between and stay unseen,
// leaving a 200 x 200 page in a corner. So the helper is told the size too (and applies it
// after its own), and the embed is re-fitted at every point where the helper may have sized
// itself; each costs nothing when the sizes already agree.
void WebBrowserComponent::fitWebView()
{
    if (! helper.isRunning())
        return;
    const auto size = getPhysicalSize();
    if (size.x > 0 && size.y > 0 && size != sizeSentToHelper)
    {
        sizeSentToHelper = size;
        helper.send ("SIZE", 0, { bytesOf (juce::String (size.x)), bytesOf (juce::String (size.y)) });
    }
    embed->updateEmbeddedBounds();
}

//==============================================================================
// Hiding an XEmbedComponent leaves its X window mapped, and that window has no background:
// once the helper's window is gone it keeps the last page's pixels, above anything JUCE
// paints. Taking the component out of the window is what unmaps it.
void WebBrowserComponent::detachEmbed()
{
    if (embed->getParentComponent() == nullptr)
        return;
    // A stuck helper's window is still there: unmap it before the host window goes.
    embed->removeClient();
    removeChildComponent (embed.get());
}

void WebBrowserComponent::attachEmbed()
{
    if (embed->getParentComponent() != nullptr)
        return;
    addChildComponent (*embed, 0);
    embed->setBounds (getLocalBounds());
    embed->setVisible (true);
}

void WebBrowserComponent::showNotice (const juce::String& text, bool canRestart)
{
    detachEmbed();
    // A new helper starts with its page shown.
    pageHidden = false;
    notice->text = text;
    notice->canRestart = canRestart;
    notice->setVisible (true);
    notice->toFront (false);
    notice->repaint();
    if (onNoticeShown)
        onNoticeShown();
}

void WebBrowserComponent::hideNotice()
{
    notice->setVisible (false);
    attachEmbed();
}

bool WebBrowserComponent::isNoticeShowing() const
{
    return notice->isVisible();
}

juce::String WebBrowserComponent::getNoticeText() const
{
    return notice->isVisible() ? notice->text : juce::String();
}

void WebBrowserComponent::resized()
{
    embed->setBounds (getLocalBounds());
    notice->setBounds (getLocalBounds());
    fitWebView();
}

void WebBrowserComponent::parentHierarchyChanged()
{
    // A new window may have another scale.
    fitWebView();
}

void WebBrowserComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (6, 10, 15));
}
} // namespace vornel::web
