#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/linux/HostWindow.h"

// The editor's native view layer: a resting editor's page is photographed, hidden, and shown
// as a still (then frosted) picture with a small notice, until a press wakes it. Reached only
// through these entry functions, which take the editor's root component (the view its window
// shows; none does nothing). The web view under it is found depth-first. The editor's thread.
namespace vornel::editor
{
struct WebViewSchedulingState
{
    bool webViewFound = false;
    bool inactiveSchedulingApiAvailable = false;  // WebKitGTK has no such preference
    bool inactiveSchedulingDisabled = false;
    juce::int64 policyValue = -1;
    juce::uint64 applyCount = 0;
};

struct WebViewSnapshotState
{
    bool webViewFound = false;
    bool snapshotPending = false;
    bool snapshotVisible = false;
    bool webViewHiddenBehindSnapshot = false;
    bool frostPending = false;
    bool frostVisible = false;
    bool noticeVisible = false;
    juce::uint64 generation = 0;
    juce::uint64 snapshotsCompleted = 0;
    juce::uint64 snapshotsFailed = 0;
    juce::uint64 frostsCompleted = 0;
    juce::uint64 frostsFailed = 0;
    juce::uint64 lastFrostRenderMicros = 0;
    juce::uint64 maxFrostRenderMicros = 0;
    juce::uint64 noticeWakeCount = 0;
};

// The picture is taken at most this wide: it is blurred anyway.
constexpr int snapshotMaxWidth = 720;

void setVornelEQMacWebViewSnapshotFrozen (juce::Component* view, bool frozen, std::function<void()> wakeCallback);
void destroyVornelEQMacWebViewSnapshot (juce::Component* view);
void configureVornelEQMacWebViewScheduling (juce::Component* view);
WebViewSchedulingState inspectVornelEQMacWebViewScheduling (juce::Component* view);
WebViewSnapshotState inspectVornelEQMacWebViewSnapshot (juce::Component* view);
platform::HostWindowState inspectVornelEQMacHostWindow (juce::Component* view);

// Fades on or off for every frozen view made from now on (tests and users who ask for less
// motion turn them off).
void setSnapshotFadesEnabled (bool enabled);
} // namespace vornel::editor
