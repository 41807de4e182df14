#pragma once

#include <juce_core/juce_core.h>

namespace vornel::editor
{
// What the page was last told about silence, so that an editor with nothing moving costs the
// page nothing: silent levels and an all-zero spectrum are sent once, then left out of the
// ticks while they stay so. Only silence is left out: a page that hears nothing for a while
// lets its analyser sink, which changes nothing at zero but would pull a steady non-zero
// spectrum down, and a clip light holds only while levels keep arriving.
class QuietSignal
{
public:
    /** Whether the tick should carry these levels (peak L, peak R, RMS L, RMS R). */
    bool shouldSendLevels (const float* levels) noexcept
    {
        const bool silent = isSilent (levels);
        const bool send = ! (silent && silentLevelsSent);
        silentLevelsSent = silent;
        return send;
    }

    /** Whether the tick should carry a spectrum frame whose three texts are these (the zero
        text is the one for 128 zero bins). */
    bool shouldSendSpectrum (const juce::String& bins, const juce::String& pre, const juce::String& routedPre, int route,
                             const juce::String& zeroText) noexcept
    {
        const bool silent = bins == zeroText && pre == zeroText && routedPre == zeroText;
        const bool send = ! (silent && silentSpectrumSent && route == silentSpectrumRoute);
        silentSpectrumSent = silent;
        silentSpectrumRoute = route;
        return send;
    }

    /** Whether this tick should ask for a new analysis of the audio. While the output is silent
        and the page already holds a silent spectrum, one tick in six does: enough to notice,
        within a tenth of a second, input that a muted output would not show in the levels. */
    bool shouldAnalyse (const float* levels) noexcept
    {
        if (! isSilent (levels) || ! silentSpectrumSent)
        {
            quietTicks = 0;
            return true;
        }
        return quietTicks++ % 6 == 5;
    }

    /** The page may have lost what it was told (a new page, a wake, another source). */
    void forget() noexcept
    {
        silentLevelsSent = false;
        silentSpectrumSent = false;
        quietTicks = 0;
    }

private:
    static bool isSilent (const float* levels) noexcept
    {
        return levels[0] == 0.0f && levels[1] == 0.0f && levels[2] == 0.0f && levels[3] == 0.0f;
    }

    bool silentLevelsSent = false, silentSpectrumSent = false;
    int silentSpectrumRoute = 0;
    unsigned quietTicks = 0;
};
} // namespace vornel::editor
