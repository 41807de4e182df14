/*
 * Freezes a resting editor's web view behind a still picture of its page, frosts that picture on a
 * worker thread, and wakes the page again when the picture is pressed. The flow starts in
 * applySnapshotFrozenState, which records a FreezeState in the root's properties and asks the web
 * view for a picture. completeSnapshot then builds the overlay, hides the page and queues a frost
 * job on a shared single-thread pool. installFrost runs back on the message thread and puts the
 * frosted image on the overlay. Every asynchronous result carries the generation it was started
 * under plus its own request object, and is dropped once either no longer matches. A press calls
 * wakeFrozenWebView, and the release that ends that press removes the overlay.
 */
#include "editor/WebViewFreeze.h"

#include <atomic>
#include <memory>

#include "editor/FrostedSnapshot.h"
#include "editor/FrozenSnapshotView.h"
#include "editor/WebBrowserComponent.h"

namespace vornel::editor
{
namespace
{
// Read only when an overlay is built, so a change reaches later overlays and never one already
// showing.
std::atomic<bool> fadesEnabled { true };

// One frost render at a time, off the message thread, at low priority: a resting editor must
// not take time from the one in use. Shared by every frozen view while any exists.
class FrostQueue
{
public:
    // A single low-priority worker, so queued frost renders run one after another.
    FrostQueue() : pool (1, 0, juce::Thread::Priority::low) {}
    void add (std::function<void()> job) { pool.addJob (std::move (job)); }

private:
    juce::ThreadPool pool;
};

struct FrostRequest
{
    // Set on the message thread and read by the worker before it renders and by installFrost
    // before it installs, so a cancelled render is skipped or its result is thrown away.
    std::atomic<bool> cancelled { false };
};

// Everything the layer keeps about one root view, held in the root's properties so that it
// goes with the root.
struct FreezeState : juce::ReferenceCountedObject
{
    // Owned here while it is also a child of the root, so clearing this pointer destroys the
    // overlay.
    std::unique_ptr<FrozenSnapshotView> overlay;
    // Goes null by itself if the web view is deleted, which every use checks.
    juce::Component::SafePointer<web::WebBrowserComponent> frozenWebView;
    std::function<void()> noticeWakeCallback;
    // Keeps the wake callback to at most one call per shown overlay. completeSnapshot resets it to
    // false and removeOverlay sets it to true.
    bool noticeWakeRequested = false;
    // While true, an unfreeze leaves the overlay up so that the press under way can finish against
    // it.
    bool trackingMouseSequence = false;
    // True only when the waking press was replayed to the page, which is when drags and releases
    // are replayed too.
    bool forwardingOriginalMouseSequence = false;

    // installFrost compares this pointer with the request it carries, so a result from a replaced
    // request is ignored.
    std::shared_ptr<FrostRequest> frostRequest;
    // One FrostQueue exists while any FreezeState holds this pointer, and all of them share it.
    juce::SharedResourcePointer<FrostQueue> frostQueue;

    // Bumped by each freeze request and each clear. Snapshot and frost callbacks from an older
    // value do nothing.
    juce::uint64 generation = 0;
    bool snapshotPending = false, frostPending = false, frostVisible = false, noticeVisible = false;
    juce::uint64 snapshotsCompleted = 0, snapshotsFailed = 0, frostsCompleted = 0, frostsFailed = 0;
    juce::uint64 lastFrostRenderMicros = 0, maxFrostRenderMicros = 0, noticeWakeCount = 0, schedulingApplyCount = 0;

    using Ptr = juce::ReferenceCountedObjectPtr<FreezeState>;
};

const juce::Identifier stateKey ("vornelEQSnapshotState");

FreezeState* findState (juce::Component* root)
{
    if (root == nullptr)
        return nullptr;
    // Yields null when the key is missing or holds an object of another type.
    return dynamic_cast<FreezeState*> (root->getProperties()[stateKey].getObject());
}

FreezeState& stateFor (juce::Component& root)
{
    if (auto* existing = findState (&root))
        return *existing;
    // The properties keep their own reference after set, so the returned reference stays valid
    // once created goes out of scope.
    FreezeState::Ptr created (new FreezeState());
    root.getProperties().set (stateKey, juce::var (created.get()));
    return *created;
}

web::WebBrowserComponent* findDescendantWebView (juce::Component* view)
{
    if (view == nullptr)
        return nullptr;
    // The view itself is checked first, then its children depth-first in child order, and the
    // first match wins.
    if (auto* web = dynamic_cast<web::WebBrowserComponent*> (view))
        return web;
    for (auto* child : view->getChildren())
        if (auto* found = findDescendantWebView (child))
            return found;
    return nullptr;
}

void cancelFrostRequest (FreezeState& s)
{
    // The flag is set before the pointer is dropped, so a job still running holds the cancelled
    // request.
    if (s.frostRequest != nullptr)
        s.frostRequest->cancelled = true;
    s.frostRequest = nullptr;
}

void clearTransientFlags (FreezeState& s)
{
    ++s.generation;
    s.snapshotPending = false;
    s.frostPending = false;
    s.frostVisible = false;
    s.noticeVisible = false;
    cancelFrostRequest (s);
}

void removeOverlay (FreezeState& s)
{
    // With no overlay nothing changes, not even the wake fields.
    if (s.overlay == nullptr)
        return;
    s.noticeWakeCallback = nullptr;
    // Setting this stops the wake callback from firing once the overlay is gone.
    s.noticeWakeRequested = true;
    s.trackingMouseSequence = false;
    s.forwardingOriginalMouseSequence = false;
    s.overlay->cancelFrostFade();
    if (auto* parent = s.overlay->getParentComponent())
        parent->removeChildComponent (s.overlay.get());
    s.overlay = nullptr;
}

void showWebView (FreezeState& s)
{
    if (auto* web = s.frozenWebView.getComponent())
        web->setPageHidden (false);
}

void finishMouseSequence (FreezeState& s)
{
    removeOverlay (s);
}

// A press on the frozen picture: the page comes back at once; a press away from the notice
// card reaches the page as the same press, which claims the visuals itself.
void wakeFrozenWebView (juce::Component* root, bool forwardPress, juce::Point<int> position, int button)
{
    // A press that comes after the web view was deleted does nothing.
    auto* s = findState (root);
    if (s == nullptr || s->frozenWebView == nullptr)
        return;
    // Drops any pending snapshot or frost, so a late result cannot bring back a picture over the
    // waking page.
    clearTransientFlags (*s);
    s->overlay->cancelFrostFade();
    showWebView (*s);
    // Marks the press as under way, which keeps an unfreeze from removing the overlay until the
    // release.
    s->trackingMouseSequence = true;
    s->forwardingOriginalMouseSequence = forwardPress;

    if (forwardPress)
    {
        auto* web = s->frozenWebView.getComponent();
        // The overlay turns transparent but stays, so it still receives the drag and release
        // events that go on to the page.
        s->overlay->setAlpha (0.0f);
        // The position arrives in overlay coordinates and is converted to the web view's
        // coordinates before it is replayed as a press.
        web->replayPointer ('p', web->getLocalPoint (s->overlay.get(), position), button);
        return;
    }
    if (! s->noticeWakeRequested && s->noticeWakeCallback != nullptr)
    {
        s->noticeWakeRequested = true;
        // The callback is moved out before the call, so a re-entrant wake finds it empty and does
        // not call it again.
        auto callback = std::move (s->noticeWakeCallback);
        s->noticeWakeCallback = nullptr;
        ++s->noticeWakeCount;
        callback();
    }
}

void forwardWhileTracking (juce::Component* root, char kind, juce::Point<int> position, int button)
{
    auto* s = findState (root);
    // Drags and releases go to the page only when the press that started them did.
    if (s == nullptr || ! s->trackingMouseSequence || ! s->forwardingOriginalMouseSequence)
        return;
    if (auto* web = s->frozenWebView.getComponent())
        web->replayPointer (kind, web->getLocalPoint (s->overlay.get(), position), button);
}

void installFrost (juce::Component::SafePointer<juce::Component> safeRoot, std::shared_ptr<FrostRequest> request, juce::uint64 generation,
                   juce::Image frosted, juce::uint64 micros)
{
    auto* s = findState (safeRoot.getComponent());
    // Drops the result when the root is gone, a newer request replaced this one, it was cancelled,
    // the generation moved on, or the overlay was removed.
    if (s == nullptr || s->frostRequest != request || request->cancelled || s->generation != generation || s->overlay == nullptr)
        return;
    s->frostPending = false;
    s->frostRequest = nullptr;
    // Timings are recorded even when the render failed.
    s->lastFrostRenderMicros = micros;
    s->maxFrostRenderMicros = juce::jmax (s->maxFrostRenderMicros, micros);
    // A null image counts as a failure, and the overlay keeps its unfrosted picture.
    if (frosted.isNull())
    {
        ++s->frostsFailed;
        return;
    }
    s->overlay->installFrostedImage (frosted);
    s->frostVisible = true;
    ++s->frostsCompleted;
}

void completeSnapshot (juce::Component::SafePointer<juce::Component> safeRoot, juce::uint64 generation, juce::Image picture)
{
    auto* root = safeRoot.getComponent();
    auto* s = findState (root);
    if (s == nullptr || s->generation != generation)
        return;
    s->snapshotPending = false;
    auto* web = s->frozenWebView.getComponent();
    // The failure case leaves snapshotPending cleared, so a later freeze request can try again.
    if (picture.isNull() || web == nullptr || root->getPeer() == nullptr || web->getPeer() == nullptr)
    {
        ++s->snapshotsFailed;
        return;
    }

    // The second argument is true when fades are off.
    auto overlay = std::make_unique<FrozenSnapshotView> (picture, ! fadesEnabled.load());
    // Covers exactly the web view's area, expressed in root coordinates.
    overlay->setBounds (root->getLocalArea (web, web->getLocalBounds()));
    // Each handler captures only the root's SafePointer, so it does nothing once the root is
    // deleted. Button 3 is a right press and button 1 a left press.
    overlay->onNoticePress = [safeRoot]
    {
        wakeFrozenWebView (safeRoot.getComponent(), false, {}, 1);
    };
    overlay->onForwardPress = [safeRoot] (juce::Point<int> position, bool right)
    {
        wakeFrozenWebView (safeRoot.getComponent(), true, position, right ? 3 : 1);
    };
    overlay->onForwardDrag = [safeRoot] (juce::Point<int> position)
    {
        forwardWhileTracking (safeRoot.getComponent(), 'm', position, 1);
    };
    overlay->onForwardRelease = [safeRoot] (juce::Point<int> position, bool right)
    {
        forwardWhileTracking (safeRoot.getComponent(), 'r', position, right ? 3 : 1);
    };
    // Whichever press woke the page, its release takes the picture away.
    overlay->onSequenceFinished = [safeRoot]
    {
        if (auto* state = findState (safeRoot.getComponent()))
            finishMouseSequence (*state);
    };

    s->noticeWakeRequested = false;
    root->addAndMakeVisible (*overlay);
    // Staying on top keeps sibling components from covering the picture, and toFront (false)
    // raises it without taking the keyboard focus.
    overlay->setAlwaysOnTop (true);
    overlay->toFront (false);
    s->overlay = std::move (overlay);
    // The page is hidden only after the overlay covers it.
    web->setPageHidden (true);
    s->noticeVisible = true;
    ++s->snapshotsCompleted;

    auto request = std::make_shared<FrostRequest>();
    s->frostRequest = request;
    s->frostPending = true;
    // A deep copy, so the worker never shares pixel data with the image the overlay paints.
    auto input = picture.createCopy();
    s->frostQueue->add ([safeRoot, request, generation, input]
    {
        if (request->cancelled)
            return;
        const auto start = juce::Time::getHighResolutionTicks();
        auto frosted = frost::createFrostedSnapshotImage (input);
        // Elapsed ticks become microseconds, so a render of 0.0125 s is stored as 12500.
        const auto micros = (juce::uint64) (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1.0e6);
        juce::MessageManager::callAsync ([safeRoot, request, generation, frosted, micros]
        {
            installFrost (safeRoot, request, generation, frosted, micros);
        });
    });
}

void applySnapshotFrozenState (juce::Component& root, bool frozen, std::function<void()> callback)
{
    auto* web = findDescendantWebView (&root);
    auto& s = stateFor (root);
    if (frozen)
    {
        // Does nothing when already frozen, when there is no web view, when the page is already
        // hidden or when a snapshot is in flight. In these cases the callback is dropped.
        if (s.overlay != nullptr || web == nullptr || web->isPageHidden() || s.snapshotPending)
            return;
        // The new generation invalidates any earlier snapshot or frost still on its way.
        ++s.generation;
        const auto generation = s.generation;
        s.snapshotPending = true;
        s.frostPending = false;
        s.frostVisible = false;
        s.noticeVisible = false;
        cancelFrostRequest (s);
        s.frozenWebView = web;
        s.noticeWakeCallback = std::move (callback);
        juce::Component::SafePointer<juce::Component> safeRoot (&root);
        web->requestPagePicture (snapshotMaxWidth, [safeRoot, generation] (juce::Image picture)
        {
            completeSnapshot (safeRoot, generation, std::move (picture));
        });
        return;
    }

    // Unfreezing also cancels a freeze that never completed.
    clearTransientFlags (s);
    // Remembers the web view so that showWebView can unhide it even if no freeze ever recorded
    // one.
    if (s.frozenWebView == nullptr)
        s.frozenWebView = web;
    showWebView (s);
    // During a press the overlay stays, and finishMouseSequence removes it on release.
    if (s.overlay != nullptr && ! s.trackingMouseSequence)
        removeOverlay (s);
}
} // namespace

// Both run at once on the calling thread: the editor calls them from its own message thread.
// (Inside a VST3 on Linux that is the host's GUI thread, which the plug-in's JUCE need not
// recognise as its message thread, so a hop to "the message thread" could wait for ever.)
void setVornelEQMacWebViewSnapshotFrozen (juce::Component* view, bool frozen, std::function<void()> wakeCallback)
{
    if (view != nullptr)
        applySnapshotFrozenState (*view, frozen, std::move (wakeCallback));
}

void destroyVornelEQMacWebViewSnapshot (juce::Component* view)
{
    auto* s = findState (view);
    if (s == nullptr)
        return;
    // Full teardown: the overlay goes even in the middle of a press, and the web view is
    // forgotten.
    clearTransientFlags (*s);
    removeOverlay (*s);
    s->frozenWebView = nullptr;
}

void configureVornelEQMacWebViewScheduling (juce::Component*)
{
    // WebKitGTK offers no inactive-scheduling preference: the page runs at full speed whether
    // the host window is active or not, which is what the preference would have asked for.
}

WebViewSchedulingState inspectVornelEQMacWebViewScheduling (juce::Component* view)
{
    WebViewSchedulingState state;
    state.webViewFound = findDescendantWebView (view) != nullptr;
    if (auto* s = findState (view))
        state.applyCount = s->schedulingApplyCount;
    return state;
}

WebViewSnapshotState inspectVornelEQMacWebViewSnapshot (juce::Component* view)
{
    WebViewSnapshotState state;
    auto* web = findDescendantWebView (view);
    state.webViewFound = web != nullptr;
    auto* s = findState (view);
    // Without state only webViewFound is filled in.
    if (s == nullptr)
        return state;
    state.snapshotPending = s->snapshotPending;
    state.snapshotVisible = s->overlay != nullptr;
    // Reads the page's own hidden flag rather than the stored state.
    state.webViewHiddenBehindSnapshot = web != nullptr && web->isPageHidden();
    state.frostPending = s->frostPending;
    state.frostVisible = s->frostVisible;
    state.noticeVisible = s->noticeVisible;
    state.generation = s->generation;
    state.snapshotsCompleted = s->snapshotsCompleted;
    state.snapshotsFailed = s->snapshotsFailed;
    state.frostsCompleted = s->frostsCompleted;
    state.frostsFailed = s->frostsFailed;
    state.lastFrostRenderMicros = s->lastFrostRenderMicros;
    state.maxFrostRenderMicros = s->maxFrostRenderMicros;
    state.noticeWakeCount = s->noticeWakeCount;
    return state;
}

platform::HostWindowState inspectVornelEQMacHostWindow (juce::Component* view)
{
    return platform::inspectHostWindow (view);
}

void setSnapshotFadesEnabled (bool enabled)
{
    fadesEnabled = enabled;
}
} // namespace vornel::editor
