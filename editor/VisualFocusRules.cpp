/*
 * Implements the focus registry, the deep-sleep deadline and the external-claim poll. Each
 * registry method holds the one mutex for its whole body. The revision moves whenever ownership is
 * set or cleared, letting readers of currentOwner notice a change. The sequence stamps each
 * accepted claim and ranks members for succession. DeepSleepDeadline's generation matches a fired
 * timer against the latest arm or cancel.
 */
#include "editor/VisualFocusRules.h"

namespace vornel::editor
{
void VisualFocusRegistry::add (VisualFocusMember* member)
{
    const std::lock_guard<std::mutex> lock (activeEditorsMutex);
    activeEditors.insert (member);
}

VisualFocusMember* VisualFocusRegistry::remove (VisualFocusMember* member)
{
    const std::lock_guard<std::mutex> lock (activeEditorsMutex);
    activeEditors.erase (member);
    // Only the owner's leaving needs a successor; any other member leaves ownership untouched.
    if (activeVisualEditor != member)
        return nullptr;
    activeVisualEditor = nullptr;
    ++visualFocusRevision;

    VisualFocusMember* best = nullptr;
    for (auto* candidate : activeEditors)
        if (candidate->isShowingOnScreen() && (best == nullptr || candidate->visualFocusClaimSequence >= best->visualFocusClaimSequence))
            best = candidate;
    // The successor is only returned, not made owner: ownership stays empty until someone claims.
    return best;
}

VisualFocusRegistry::Claim VisualFocusRegistry::claim (VisualFocusMember* member)
{
    const std::lock_guard<std::mutex> lock (activeEditorsMutex);
    Claim result;
    // An unregistered member is refused and gets no sequence number.
    if (activeEditors.count (member) == 0)
        return result;
    result.accepted = true;
    // Even the current owner re-claiming gets a fresh sequence, raising its rank for succession,
    // though the revision stays put.
    member->visualFocusClaimSequence = ++visualFocusSequence;
    result.changed = activeVisualEditor != member;
    if (result.changed)
    {
        // The former owner is reported only while registered, so the caller is never handed an
        // editor that has left.
        if (activeVisualEditor != nullptr && activeEditors.count (activeVisualEditor) != 0)
            result.previous = activeVisualEditor;
        activeVisualEditor = member;
        ++visualFocusRevision;
    }
    return result;
}

bool VisualFocusRegistry::release (VisualFocusMember* member)
{
    const std::lock_guard<std::mutex> lock (activeEditorsMutex);
    // Null never counts as owner, even while nobody owns.
    if (activeVisualEditor != member || member == nullptr)
        return false;
    activeVisualEditor = nullptr;
    ++visualFocusRevision;
    return true;
}

bool VisualFocusRegistry::isOwner (const VisualFocusMember* member) const
{
    const std::lock_guard<std::mutex> lock (activeEditorsMutex);
    return member != nullptr && activeVisualEditor == member;
}

bool VisualFocusRegistry::anyMember (const std::function<bool (const VisualFocusMember&)>& test) const
{
    const std::lock_guard<std::mutex> lock (activeEditorsMutex);
    for (auto* member : activeEditors)
        if (test (*member))
            return true;
    return false;
}

bool VisualFocusRegistry::contains (const VisualFocusMember* member) const
{
    const std::lock_guard<std::mutex> lock (activeEditorsMutex);
    return activeEditors.count (const_cast<VisualFocusMember*> (member)) != 0;
}

VisualFocusRegistry::Owner VisualFocusRegistry::currentOwner() const
{
    const std::lock_guard<std::mutex> lock (activeEditorsMutex);
    Owner owner;
    owner.revision = visualFocusRevision.load();
    if (activeVisualEditor != nullptr && activeEditors.count (activeVisualEditor) != 0)
        owner.member = activeVisualEditor;
    return owner;
}

//==============================================================================
std::optional<juce::uint64> DeepSleepDeadline::arm (bool deepSleeping)
{
    // Arming twice gives nothing the second time, so one timer is scheduled per arming.
    if (deepSleepDeadlineArmed || deepSleeping)
        return std::nullopt;
    deepSleepDeadlineArmed = true;
    return ++deepSleepDeadlineGeneration;
}

bool DeepSleepDeadline::cancel()
{
    const bool wasArmed = deepSleepDeadlineArmed;
    deepSleepDeadlineArmed = false;
    // Even a cancel with nothing armed moves the generation, so any timer still pending turns
    // stale.
    ++deepSleepDeadlineGeneration;
    return wasArmed;
}

DeepSleepDeadline::Outcome DeepSleepDeadline::fire (juce::uint64 generation, bool graceActive, bool owner)
{
    // Armed as generation 4 and then cancelled (5), the timer for 4 comes back stale and leaves
    // the armed flag as it is.
    if (generation != deepSleepDeadlineGeneration)
        return Outcome::stale;
    deepSleepDeadlineArmed = false;
    // A current deadline disarms either way; it freezes only an editor still in grace that does
    // not own the visuals.
    return graceActive && ! owner ? Outcome::accepted : Outcome::rejected;
}

juce::String DeepSleepDeadline::armLine (const juce::String& vst, juce::uint64 generation)
{
    return "[Visual sleep] arm vst=" + vst + " generation=" + juce::String (generation);
}

juce::String DeepSleepDeadline::staleLine (const juce::String& vst, juce::uint64 requested, juce::uint64 current)
{
    return "[Visual sleep] stale deadline vst=" + vst + " requested=" + juce::String (requested) + " current=" + juce::String (current);
}

juce::String DeepSleepDeadline::acceptedLine (const juce::String& vst)
{
    return "[Visual sleep] deadline accepted vst=" + vst;
}

juce::String DeepSleepDeadline::rejectedLine (const juce::String& vst, bool owner, bool grace)
{
    return "[Visual sleep] deadline rejected vst=" + vst + " active=" + (owner ? "1" : "0") + " grace=" + (grace ? "1" : "0");
}

juce::String DeepSleepDeadline::cancelLine (const juce::String& vst, bool owner, bool grace, juce::uint64 generation)
{
    return "[Visual sleep] cancel vst=" + vst + " active=" + (owner ? "1" : "0") + " grace=" + (grace ? "1" : "0")
           + " generation=" + juce::String (generation);
}

//==============================================================================
bool ExternalClaimPoll::isDue()
{
    // From zero, five calls return false and the sixth resets the counter and returns true.
    if (counter < 5)
    {
        ++counter;
        return false;
    }
    counter = 0;
    return true;
}

bool ExternalClaimPoll::namesAnotherEditor (const juce::String& fileContent, const juce::String& ownRuntimeId)
{
    // Surrounding whitespace is ignored, so a trailing newline in the file does not make the own
    // id look foreign.
    const auto owner = fileContent.trim();
    return owner.isNotEmpty() && owner != ownRuntimeId;
}
} // namespace vornel::editor
