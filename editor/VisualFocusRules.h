#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include <juce_core/juce_core.h>

// Which open editor is the one the user looks at, and how the others come to rest. Only one
// editor at a time renders live; the rules here decide who, without any window or page, so
// that they can be exercised with stand-ins.
namespace vornel::editor
{
// An open editor as the arbitration sees it.
class VisualFocusMember
{
public:
    virtual ~VisualFocusMember() = default;
    virtual bool isShowingOnScreen() const = 0;

    // The process-wide claim sequence at this editor's last successful claim: the successor
    // of a closing owner is the showing editor that claimed last.
    juce::uint64 visualFocusClaimSequence = 0;
};

// The process-wide registry of open editors and its owner. Every editor of every instance in
// the process shares one; the mutex is never held while an editor is called.
class VisualFocusRegistry
{
public:
    struct Claim
    {
        bool accepted = false;                  // the claimant is registered
        bool changed = false;                   // ownership moved to it
        VisualFocusMember* previous = nullptr;  // the former owner, when still registered
    };

    struct Owner
    {
        juce::uint64 revision = 0;
        const VisualFocusMember* member = nullptr;  // none when nobody owns, or the owner has left
    };

    void add (VisualFocusMember* member);

    // Takes the member out; when it owned the visuals, ownership is cleared and the successor
    // (the showing member that claimed last, the later one on a tie) is returned.
    VisualFocusMember* remove (VisualFocusMember* member);

    Claim claim (VisualFocusMember* member);

    // Clears ownership when the member holds it; false otherwise.
    bool release (VisualFocusMember* member);

    bool isOwner (const VisualFocusMember* member) const;
    // Whether any registered member passes the test (run under the registry's lock: the test
    // must not call into editors).
    bool anyMember (const std::function<bool (const VisualFocusMember&)>& test) const;
    bool contains (const VisualFocusMember* member) const;
    Owner currentOwner() const;
    juce::uint64 getRevision() const noexcept { return visualFocusRevision.load(); }
    juce::uint64 getSequence() const noexcept { return visualFocusSequence.load(); }

    // A claim triggered from inside another claim (a focus event raised by the first one) is
    // refused rather than nested; the scope holds the process-wide flag.
    class ClaimScope
    {
    public:
        explicit ClaimScope (VisualFocusRegistry& r) : registry (r), acquired (! r.claimInProgress.exchange (true)) {}
        ~ClaimScope()
        {
            if (acquired)
                registry.claimInProgress.store (false);
        }
        bool isAcquired() const noexcept { return acquired; }

    private:
        VisualFocusRegistry& registry;
        const bool acquired;
        JUCE_DECLARE_NON_COPYABLE (ClaimScope)
    };

private:
    mutable std::mutex activeEditorsMutex;
    std::set<VisualFocusMember*> activeEditors;
    VisualFocusMember* activeVisualEditor = nullptr;
    std::atomic<juce::uint64> visualFocusRevision { 0 };
    std::atomic<juce::uint64> visualFocusSequence { 0 };
    std::atomic<bool> claimInProgress { false };
};

// The 8-second deadline after which a resting editor freezes. Each arming or cancelling moves
// the generation, so a timer that fires for an older one knows it is stale.
class DeepSleepDeadline
{
public:
    enum class Outcome
    {
        stale,     // woken, reclaimed or re-armed since
        accepted,  // still resting in its grace period: freeze now
        rejected   // the editor became the owner again or left its grace
    };

    static constexpr int delayMs = 8000;

    // The generation to schedule, or nothing when a deadline is already armed or the editor
    // already sleeps deeply.
    std::optional<juce::uint64> arm (bool deepSleeping);

    // Whether a deadline was armed (and so worth a log line); the generation moves either way.
    bool cancel();

    Outcome fire (juce::uint64 generation, bool graceActive, bool owner);

    bool isArmed() const noexcept { return deepSleepDeadlineArmed; }
    juce::uint64 getGeneration() const noexcept { return deepSleepDeadlineGeneration; }

    // The "[Visual sleep]" log lines.
    static juce::String armLine (const juce::String& vst, juce::uint64 generation);
    static juce::String staleLine (const juce::String& vst, juce::uint64 requested, juce::uint64 current);
    static juce::String acceptedLine (const juce::String& vst);
    static juce::String rejectedLine (const juce::String& vst, bool owner, bool grace);
    static juce::String cancelLine (const juce::String& vst, bool owner, bool grace, juce::uint64 generation);

private:
    bool deepSleepDeadlineArmed = false;
    juce::uint64 deepSleepDeadlineGeneration = 0;
};

// Hosts that attach and show a plug-in window in several steps: the host-presented claim is
// retried on this schedule until one succeeds or anything else moves the editor's generation.
struct HostPresentationRetries
{
    static constexpr std::array<int, 11> delaysMs { 0, 16, 50, 120, 250, 500, 1000, 2000, 3500, 5500, 7500 };

    static bool shouldClaim (juce::uint64 scheduledGeneration, juce::uint64 currentGeneration, bool pageLoaded, bool owner)
    {
        return scheduledGeneration == currentGeneration && pageLoaded && ! owner;
    }
};

// The owner looks at the shared focus file every sixth tick to learn that an editor of another
// host process was clicked.
class ExternalClaimPoll
{
public:
    // Counts one tick; true on the ticks that read the file.
    bool isDue();
    void reset() noexcept { counter = 0; }

    // Unreadable, empty or own content never gives ownership away.
    static bool namesAnotherEditor (const juce::String& fileContent, const juce::String& ownRuntimeId);

private:
    juce::uint32 counter = 0;
};
} // namespace vornel::editor
