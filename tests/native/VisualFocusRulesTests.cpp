/*
 * Tests the editor's focus rules as plain objects with no windows: a registry that gives visual
 * focus to one registered editor at a time, a scope guard against nested claims, a deep-sleep
 * deadline whose timers are matched by generation, a retry schedule for host presentation and a
 * poll of an external claim file. The registry keeps two counters. The revision moves once per
 * change of owner: a claim by a new owner, a release, or removal of the owner. The sequence moves
 * on each accepted claim and is stamped on the claimant, and closing the owner picks the showing
 * editor with the highest stamp.
 */
#include <gtest/gtest.h>

#include "editor/VisualFocusRules.h"

using namespace vornel::editor;

namespace
{
// Stands in for an editor whose on-screen state is a fixed flag, so the successor cases can hide
// editors without any window.
struct FakeEditor : VisualFocusMember
{
    explicit FakeEditor (bool showing = true) : showing (showing) {}
    bool isShowingOnScreen() const override { return showing; }
    bool showing;
};
} // namespace

TEST (VisualFocusRegistry, ClaimsMoveOwnershipAndNameThePreviousOwner)
{
    VisualFocusRegistry registry;
    FakeEditor a, b;
    registry.add (&a);
    registry.add (&b);

    const auto first = registry.claim (&a);
    EXPECT_TRUE (first.accepted);
    EXPECT_TRUE (first.changed);
    EXPECT_EQ (first.previous, nullptr);
    // Revision and sequence both start at 0, so the first accepted claim takes each to 1 and
    // stamps 1 on a.
    EXPECT_EQ (registry.getRevision(), 1u);
    EXPECT_EQ (a.visualFocusClaimSequence, 1u);

    // B takes over: A is named as the one to put to rest, and one new revision covers both.
    const auto second = registry.claim (&b);
    EXPECT_TRUE (second.changed);
    EXPECT_EQ (second.previous, &a);
    EXPECT_EQ (registry.getRevision(), 2u);
    EXPECT_EQ (registry.currentOwner().member, &b);
    EXPECT_FALSE (registry.isOwner (&a));

    // The owner clicked again: accepted, the sequence moves, the revision does not.
    const auto again = registry.claim (&b);
    EXPECT_TRUE (again.accepted);
    EXPECT_FALSE (again.changed);
    EXPECT_EQ (again.previous, nullptr);
    EXPECT_EQ (registry.getRevision(), 2u);
    // The stamp is the registry's sequence at the claim: 1 for a's claim, 2 for b's first claim, 3
    // for this one.
    EXPECT_EQ (b.visualFocusClaimSequence, 3u);
    EXPECT_EQ (registry.getSequence(), 3u);
}

TEST (VisualFocusRegistry, RefusesAnEditorThatIsNotRegistered)
{
    VisualFocusRegistry registry;
    FakeEditor a, stranger;
    registry.add (&a);
    registry.claim (&a);

    // An editor that was never added is refused without side effects: no stamp, no new owner, and
    // neither counter moves.
    const auto claim = registry.claim (&stranger);
    EXPECT_FALSE (claim.accepted);
    EXPECT_FALSE (claim.changed);
    EXPECT_EQ (stranger.visualFocusClaimSequence, 0u);
    EXPECT_EQ (registry.currentOwner().member, &a);
    EXPECT_EQ (registry.getRevision(), 1u);
    EXPECT_EQ (registry.getSequence(), 1u);
}

TEST (VisualFocusRegistry, AClaimInsideAClaimIsRefused)
{
    VisualFocusRegistry registry;
    {
        VisualFocusRegistry::ClaimScope outer (registry);
        ASSERT_TRUE (outer.isAcquired());
        // Outer still holds the guard, so this scope is refused; isAcquired reports whether this
        // scope itself holds it.
        VisualFocusRegistry::ClaimScope inner (registry);
        EXPECT_FALSE (inner.isAcquired());
        {
            // The refused scope must not free the flag for a third claim.
            VisualFocusRegistry::ClaimScope third (registry);
            EXPECT_FALSE (third.isAcquired());
        }
    }
    // Destroying outer frees the guard again, which shows that only the acquiring scope clears it.
    VisualFocusRegistry::ClaimScope later (registry);
    EXPECT_TRUE (later.isAcquired());
}

TEST (VisualFocusRegistry, ReleaseClearsOnlyTheOwnersHold)
{
    VisualFocusRegistry registry;
    FakeEditor a, b;
    registry.add (&a);
    registry.add (&b);
    registry.claim (&a);

    // A non-owner's release returns false and leaves the revision at the 1 that a's claim set.
    EXPECT_FALSE (registry.release (&b));
    EXPECT_EQ (registry.getRevision(), 1u);
    EXPECT_TRUE (registry.release (&a));
    EXPECT_EQ (registry.getRevision(), 2u);
    EXPECT_EQ (registry.currentOwner().member, nullptr);
    // Nobody owns now: a second release changes nothing.
    EXPECT_FALSE (registry.release (&a));
    EXPECT_EQ (registry.getRevision(), 2u);
}

TEST (VisualFocusRegistry, SuccessorOnCloseIsTheShowingEditorThatClaimedLast)
{
    struct Case
    {
        const char* what;
        std::vector<bool> showing;          // editors 1..n besides the owner
        std::vector<int> claimOrder;        // indices into them, claimed before the owner
        int expected;                       // index, or -1 for none
    };
    const Case cases[] = {
        { "latest claimant wins", { true, true, true }, { 0, 2, 1 }, 1 },
        { "hidden editors are passed over", { true, false }, { 0, 1 }, 0 },
        { "nobody showing", { false, false }, { 0, 1 }, -1 },
        { "never claimed but showing", { true }, {}, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VisualFocusRegistry registry;
        std::vector<std::unique_ptr<FakeEditor>> others;
        for (bool showing : c.showing)
        {
            // Each editor has its own heap address, so pointers held by the registry stay valid
            // while the vector grows.
            others.push_back (std::make_unique<FakeEditor> (showing));
            registry.add (others.back().get());
        }
        FakeEditor owner;
        registry.add (&owner);
        for (int index : c.claimOrder)
            registry.claim (others[(size_t) index].get());
        registry.claim (&owner);
        const auto revision = registry.getRevision();

        // Removing the owner costs exactly one revision and leaves nobody owning; the successor is
        // returned, not made owner.
        auto* successor = registry.remove (&owner);
        EXPECT_EQ (successor, c.expected < 0 ? nullptr : others[(size_t) c.expected].get());
        EXPECT_EQ (registry.getRevision(), revision + 1);
        EXPECT_EQ (registry.currentOwner().member, nullptr);
        EXPECT_FALSE (registry.contains (&owner));
    }
}

TEST (VisualFocusRegistry, ClosingAnEditorThatDoesNotOwnChoosesNoSuccessor)
{
    VisualFocusRegistry registry;
    FakeEditor a, b;
    registry.add (&a);
    registry.add (&b);
    registry.claim (&a);
    // Removing a non-owner chooses no successor and keeps the revision at 1, so a keeps focus.
    EXPECT_EQ (registry.remove (&b), nullptr);
    EXPECT_EQ (registry.getRevision(), 1u);
    EXPECT_EQ (registry.currentOwner().member, &a);
}

TEST (VisualFocusRegistry, APreviousOwnerThatLeftIsNotNamed)
{
    VisualFocusRegistry registry;
    FakeEditor a, b;
    registry.add (&a);
    registry.add (&b);
    registry.claim (&a);
    // Gone without the registry's successor step running (as when an editor's removal races
    // a claim): the claim must not hand back a dangling pointer.
    registry.remove (&a);
    // The removal cleared the owner, so b's claim counts as a change but names no previous owner.
    const auto claim = registry.claim (&b);
    EXPECT_TRUE (claim.changed);
    EXPECT_EQ (claim.previous, nullptr);
}

//==============================================================================
TEST (DeepSleepDeadline, ArmCancelAndFire)
{
    using Outcome = DeepSleepDeadline::Outcome;
    DeepSleepDeadline deadline;

    // The first arm moves the generation from 0 to 1 and returns it; a scheduled timer carries
    // this value back to fire.
    const auto g1 = deadline.arm (false);
    ASSERT_TRUE (g1.has_value());
    EXPECT_EQ (*g1, 1u);
    // Armed already, or deeply asleep: nothing new to schedule.
    EXPECT_FALSE (deadline.arm (false).has_value());
    EXPECT_EQ (deadline.getGeneration(), 1u);

    // Clicked within the 8 s: the first timer is stale when it fires.
    EXPECT_TRUE (deadline.cancel());
    EXPECT_FALSE (deadline.isArmed());
    // Cancelling moved the generation to 2, so a timer carrying 1 is stale even though its grace
    // and owner flags would be accepted.
    EXPECT_EQ (deadline.fire (*g1, true, false), Outcome::stale);

    const auto g2 = deadline.arm (false);
    ASSERT_TRUE (g2.has_value());
    // Arming took the generation to 1, cancelling to 2, and arming again to 3.
    EXPECT_EQ (*g2, 3u);
    EXPECT_EQ (deadline.fire (*g1, true, false), Outcome::stale);
    EXPECT_TRUE (deadline.isArmed());
    EXPECT_EQ (deadline.fire (*g2, true, false), Outcome::accepted);
    EXPECT_FALSE (deadline.isArmed());

    // Nothing armed: cancelling still moves the generation but is not worth a log line.
    EXPECT_FALSE (deadline.cancel());
    // Every cancel moves the generation, armed or not, so it goes from 3 to 4 here; arm with true
    // schedules nothing.
    EXPECT_EQ (deadline.getGeneration(), 4u);
    EXPECT_FALSE (deadline.arm (true).has_value());
}

TEST (DeepSleepDeadline, FiringOutsideGraceOrAsOwnerIsRejected)
{
    using Outcome = DeepSleepDeadline::Outcome;
    // Only a firing in grace while not the owner is accepted, and every outcome leaves the
    // deadline disarmed.
    const struct
    {
        bool grace, owner;
        Outcome expected;
    } cases[] = {
        { true, false, Outcome::accepted },
        { true, true, Outcome::rejected },
        { false, false, Outcome::rejected },
        { false, true, Outcome::rejected },
    };
    for (const auto& c : cases)
    {
        DeepSleepDeadline deadline;
        const auto g = deadline.arm (false);
        EXPECT_EQ (deadline.fire (*g, c.grace, c.owner), c.expected) << "grace=" << c.grace << " owner=" << c.owner;
        EXPECT_FALSE (deadline.isArmed());
    }
}

TEST (DeepSleepDeadline, LogLines)
{
    // Each line starts with the same "[Visual sleep]" tag and prints its flags as 1 or 0.
    EXPECT_EQ (DeepSleepDeadline::armLine ("a1b2", 7), "[Visual sleep] arm vst=a1b2 generation=7");
    EXPECT_EQ (DeepSleepDeadline::staleLine ("a1b2", 7, 9), "[Visual sleep] stale deadline vst=a1b2 requested=7 current=9");
    EXPECT_EQ (DeepSleepDeadline::acceptedLine ("a1b2"), "[Visual sleep] deadline accepted vst=a1b2");
    EXPECT_EQ (DeepSleepDeadline::rejectedLine ("a1b2", true, false), "[Visual sleep] deadline rejected vst=a1b2 active=1 grace=0");
    EXPECT_EQ (DeepSleepDeadline::cancelLine ("a1b2", false, true, 12), "[Visual sleep] cancel vst=a1b2 active=0 grace=1 generation=12");
}

//==============================================================================
TEST (HostPresentationRetries, ScheduleAndCancellation)
{
    // Eleven retry delays in milliseconds, the first 0 and the last 7500.
    const std::array<int, 11> expected { 0, 16, 50, 120, 250, 500, 1000, 2000, 3500, 5500, 7500 };
    EXPECT_EQ (HostPresentationRetries::delaysMs, expected);

    const struct
    {
        juce::uint64 scheduled, current;
        bool pageLoaded, owner, claims;
    } cases[] = {
        { 4, 4, true, false, true },
        { 4, 5, true, false, false },  // a later claim, page load or sleep step moved the generation
        { 4, 4, false, false, false }, // nothing to show yet
        { 4, 4, true, true, false },   // already the owner
    };
    // A retry claims only if its generation is still current, the page has loaded and this editor
    // is not already the owner; each false case breaks exactly one of these conditions.
    for (const auto& c : cases)
        EXPECT_EQ (HostPresentationRetries::shouldClaim (c.scheduled, c.current, c.pageLoaded, c.owner), c.claims)
            << c.scheduled << "/" << c.current << " loaded=" << c.pageLoaded << " owner=" << c.owner;
}

TEST (ExternalClaimPoll, ReadsTheFileOnEverySixthTick)
{
    ExternalClaimPoll poll;
    std::vector<int> dueTicks;
    // isDue counts its own calls and answers true on every sixth, so 18 ticks give three reads.
    for (int tick = 1; tick <= 18; ++tick)
        if (poll.isDue())
            dueTicks.push_back (tick);
    EXPECT_EQ (dueTicks, (std::vector<int> { 6, 12, 18 }));
}

TEST (ExternalClaimPoll, OnlyAnotherEditorsIdGivesOwnershipAway)
{
    const juce::String own = "3f1c0e52-0c1d-4a8e-9a57-5d4f3c2b1a00";
    const struct
    {
        juce::String content;
        bool release;
    } cases[] = {
        { own + "\n", false },
        { "  " + own + "  \r\n", false },
        { "", false },
        { "\n", false },
        { "9b7e3e10-11aa-4c2d-8f00-aabbccddeeff\n", true },
    };
    // Whitespace and line endings around the id are ignored and empty content means no claim; only
    // a different id gives ownership away.
    for (const auto& c : cases)
        EXPECT_EQ (ExternalClaimPoll::namesAnotherEditor (c.content, own), c.release) << c.content;
}
