/*
 * Formats click records as log lines and rate-limits them. Each kind of click has a cooldown in
 * editor ticks: admit sets it and tick counts it down. One process-wide limiter serves every
 * editor.
 */
#include "diagnostics/ClickLog.h"

#include <cmath>

namespace vornel
{
juce::String clickLogEntry (const ClickRecord& r, juce::int64 clickNumber)
{
    const double step = r.jump;
    // The step in dB, floored at -100. A jump of 0.1 gives -20; zero, negative and tiny jumps give
    // -100, and the 1e-10 floor keeps log10 away from zero.
    const double levelDb = step > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (juce::jmax (step, 1.0e-10))) : -100.0;

    juce::String line;
    line << (r.bandsWereDirty ? "[CLICK-DRAG]" : "[CLICK-IDLE]") << " #" << clickNumber << " block=" << r.blockNumber << " sample=" << r.sampleIndex
         << " delta=" << juce::String (r.jump, 5) << " (" << juce::String (levelDb, 1) << " dBFS-step)"
         << " dirty=" << (r.bandsWereDirty ? 1 : 0) << " smoothing=" << (r.subBlockMode ? 1 : 0) << " anyActive=" << (r.equaliserRan ? 1 : 0);
    // Bands are shown counting from 1, so index 0 prints as B1.
    if (r.firstActiveBand >= 0)
        line << " | B" << (r.firstActiveBand + 1) << " f=" << juce::String (r.bandFrequency, 1) << " g=" << juce::String (r.bandGainDb, 2)
             << " t=" << r.bandType;
    return line << "\n";
}

void ClickLogLimiter::tick() noexcept
{
    // Only "at most 0" matters once a cooldown has run out: stopping there keeps a host that
    // runs for months from wrapping the counters.
    dragCooldown = juce::jmax (0, dragCooldown - 1);
    idleCooldown = juce::jmax (0, idleCooldown - 1);
}

juce::int64 ClickLogLimiter::admit (bool bandsWereDirty) noexcept
{
    // The number is taken before the cooldown check, so dropped clicks leave gaps in the numbers
    // written.
    const auto number = ++clickCount;
    auto& cooldown = bandsWereDirty ? dragCooldown : idleCooldown;
    if (cooldown > 0)
        return 0;
    // tick runs before any offer, so a drag entry at tick N blocks tick N+1 (cooldown 1) and
    // allows tick N+2.
    cooldown = bandsWereDirty ? 2 : 60;
    return number;
}

ClickLogLimiter& ClickLogLimiter::shared()
{
    static ClickLogLimiter limiter;
    return limiter;
}
} // namespace vornel
