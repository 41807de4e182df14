// The clicks log: each entry's text, and the cooldowns that keep a burst of clicks from
// flooding it.
#include <gtest/gtest.h>

#include <map>

#include "diagnostics/ClickLog.h"

// Each case's `number` is printed after `#`, and the expected text pins the rounding. For the
// drag, 20·log10 0.25 = -12.04 is shown as -12.0, frequency 1234.56 as 1234.6 and gain -3.456 as
// -3.46. `firstActiveBand` 2 appears as B3.
TEST (ClickLog, EntryText)
{
    struct Case { const char* what; vornel::ClickRecord record; juce::int64 number; const char* entry; };
    vornel::ClickRecord dragged;
    dragged.jump = 0.25f;
    dragged.blockNumber = 17;
    dragged.sampleIndex = 33;
    dragged.bandsWereDirty = dragged.subBlockMode = dragged.equaliserRan = true;
    dragged.firstActiveBand = 2;
    dragged.bandFrequency = 1234.56f;
    dragged.bandGainDb = -3.456f;
    dragged.bandType = 4;

    // A record with only `jump` set prints block=0 sample=-1 and all flags 0, with no band part.
    // The three copies differ only in `jump`: -140 dB, zero and -200 dB all print as -100.0 with
    // delta 0.00000.
    vornel::ClickRecord idle;
    idle.jump = 1.5f;
    vornel::ClickRecord tiny = idle, flat = idle, floor = idle;
    tiny.jump = 1.0e-7f;  // -140 dB
    flat.jump = 0.0f;
    floor.jump = 1.0e-10f; // -200 dB

    const Case cases[] = {
        { "a drag with its band (20 log10 0.25 = -12.04)", dragged, 5,
          "[CLICK-DRAG] #5 block=17 sample=33 delta=0.25000 (-12.0 dBFS-step) dirty=1 smoothing=1 anyActive=1 | B3 f=1234.6 g=-3.46 t=4\n" },
        { "idle across a block boundary, no band (20 log10 1.5 = 3.52)", idle, 1,
          "[CLICK-IDLE] #1 block=0 sample=-1 delta=1.50000 (3.5 dBFS-step) dirty=0 smoothing=0 anyActive=0\n" },
        { "below -100 dB", tiny, 2, "[CLICK-IDLE] #2 block=0 sample=-1 delta=0.00000 (-100.0 dBFS-step) dirty=0 smoothing=0 anyActive=0\n" },
        { "no step", flat, 3, "[CLICK-IDLE] #3 block=0 sample=-1 delta=0.00000 (-100.0 dBFS-step) dirty=0 smoothing=0 anyActive=0\n" },
        { "at the 1e-10 floor", floor, 4, "[CLICK-IDLE] #4 block=0 sample=-1 delta=0.00000 (-100.0 dBFS-step) dirty=0 smoothing=0 anyActive=0\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (vornel::clickLogEntry (c.record, c.number), c.entry) << c.what;
}

TEST (ClickLog, EachKindWaitsItsOwnTicksBetweenEntries)
{
    // Clicks by tick ('D' while bands were dirty, 'I' idle); the numbers of those written.
    struct Case { const char* what; std::map<int, char> clicks; int ticks; std::vector<juce::int64> written; };
    std::map<int, char> idleEveryTick, dragEveryTick;
    for (int t = 0; t < 130; ++t)
        idleEveryTick[t] = 'I';
    for (int t = 0; t < 7; ++t)
        dragEveryTick[t] = 'D';

    const Case cases[] = {
        { "idle: one entry in 60 ticks", idleEveryTick, 130, { 1, 61, 121 } },
        { "drag: one entry in 2 ticks", dragEveryTick, 7, { 1, 3, 5, 7 } },
        { "the kinds do not share a cooldown", { { 0, 'D' }, { 1, 'I' }, { 2, 'I' }, { 3, 'D' } }, 4, { 1, 2, 4 } },
        { "after a quiet minute the next gets through", { { 0, 'I' }, { 30, 'I' }, { 61, 'I' } }, 62, { 1, 3 } },
    };
    for (const auto& c : cases)
    {
        // Each case gets a new limiter, so no cooldown or count carries over from the case before.
        vornel::ClickLogLimiter limiter;
        std::vector<juce::int64> written;
        for (int t = 0; t < c.ticks; ++t)
        {
            limiter.tick();
            if (const auto click = c.clicks.find (t); click != c.clicks.end())
                if (const auto number = limiter.admit (click->second == 'D'); number > 0)
                    written.push_back (number);
        }
        EXPECT_EQ (written, c.written) << c.what;
    }
}
