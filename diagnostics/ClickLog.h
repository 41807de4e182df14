#pragma once

#include <juce_core/juce_core.h>

// "vorneleq_clicks.log": the audible jumps the processor's click detector records on the
// audio thread, written by the editor's tick from the published record.
namespace vornel
{
/** The largest output discontinuity of a block that jumped by more than 0.02. */
struct ClickRecord
{
    float jump = 0.0f;
    juce::int64 blockNumber = 0;
    int sampleIndex = -1; // -1: between the previous block's last sample and this block's first
    bool bandsWereDirty = false, subBlockMode = false, equaliserRan = false;
    int firstActiveBand = -1; // band index, -1 when none
    float bandFrequency = 0.0f, bandGainDb = 0.0f;
    int bandType = 2;
};

/** "[CLICK-DRAG] #n block=… sample=… delta=… (… dBFS-step) dirty=… smoothing=… anyActive=…",
    " | B<band> f=… g=… t=…" when a band is named, and a line break. */
juce::String clickLogEntry (const ClickRecord& record, juce::int64 clickNumber);

/** Keeps a burst of clicks from flooding the log: after an entry of a kind, the next of that
    kind is written no sooner than 2 ticks later while bands are dragged, 60 ticks later when
    idle. Every click still takes its number. */
class ClickLogLimiter
{
public:
    /** Once per editor tick, before any click of the tick is offered. */
    void tick() noexcept;

    /** Counts the click; its number when it is to be written, 0 when it is dropped. */
    juce::int64 admit (bool bandsWereDirty) noexcept;

    /** The limiter of this process: every editor's tick counts down the same cooldowns. */
    static ClickLogLimiter& shared();

private:
    int dragCooldown = 0, idleCooldown = 0;
    juce::int64 clickCount = 0;
};
} // namespace vornel
