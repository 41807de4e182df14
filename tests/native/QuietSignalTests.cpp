// Silence reaches the page once; while it lasts the ticks leave it out, and anything else
// (sound, a new page, another route) is sent again.
#include <gtest/gtest.h>

#include "editor/QuietSignal.h"
#include "editor/TickEncoding.h"

using vornel::editor::QuietSignal;
using vornel::editor::zeroSpectrumBase64;

namespace
{
const float silent[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
const float quiet[4] = { 0.0f, 0.0f, 0.0f, 1.0e-6f };
const float loud[4] = { 0.5f, 0.4f, 0.2f, 0.2f };
} // namespace

TEST (QuietSignal, LevelsAreSentUntilSilenceHasBeenSentOnce)
{
    struct Step
    {
        const float* levels;
        bool sent;
    };
    // A steady non-silent value is always sent: the page's clip light holds only while levels
    // keep arriving.
    const Step steps[] = { { loud, true }, { loud, true }, { silent, true }, { silent, false }, { silent, false },
                           { quiet, true }, { silent, true }, { silent, false }, { loud, true } };
    QuietSignal q;
    int i = 0;
    for (const auto& s : steps)
        EXPECT_EQ (q.shouldSendLevels (s.levels), s.sent) << "step " << i++;
}

TEST (QuietSignal, AZeroSpectrumIsSentOncePerRouteAndAgainAfterTheMemoryIsForgotten)
{
    const auto& zero = zeroSpectrumBase64();
    const auto sound = vornel::editor::encodeSpectrum8Bit (std::vector<float> (128, 0.5f).data());
    QuietSignal q;
    EXPECT_TRUE (q.shouldSendSpectrum (sound, sound, sound, 0, zero));
    EXPECT_TRUE (q.shouldSendSpectrum (sound, sound, sound, 0, zero)) << "a steady spectrum is always sent";
    EXPECT_TRUE (q.shouldSendSpectrum (zero, zero, zero, 0, zero));
    EXPECT_FALSE (q.shouldSendSpectrum (zero, zero, zero, 0, zero));
    EXPECT_TRUE (q.shouldSendSpectrum (zero, zero, zero, 2, zero)) << "another route is news";
    EXPECT_FALSE (q.shouldSendSpectrum (zero, zero, zero, 2, zero));
    EXPECT_TRUE (q.shouldSendSpectrum (zero, sound, zero, 2, zero)) << "one array with sound is not silence";

    EXPECT_TRUE (q.shouldSendSpectrum (zero, zero, zero, 2, zero));
    EXPECT_TRUE (q.shouldSendLevels (silent));
    q.forget();
    EXPECT_TRUE (q.shouldSendSpectrum (zero, zero, zero, 2, zero)) << "a new page hears silence again";
    EXPECT_TRUE (q.shouldSendLevels (silent));
}

TEST (QuietSignal, SilenceAlreadyShownIsAnalysedOneTickInSix)
{
    const auto& zero = zeroSpectrumBase64();
    QuietSignal q;
    // Until the page holds a silent spectrum, every tick asks for an analysis.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (q.shouldAnalyse (silent)) << i;
    q.shouldSendSpectrum (zero, zero, zero, 0, zero);
    int asked = 0;
    for (int i = 0; i < 60; ++i)
        asked += q.shouldAnalyse (silent) ? 1 : 0;
    EXPECT_EQ (asked, 10);
    // Sound in the levels asks at once, and from then on every tick.
    EXPECT_TRUE (q.shouldAnalyse (quiet));
    EXPECT_TRUE (q.shouldAnalyse (loud));
    q.shouldSendSpectrum (zero, zero, zero, 0, zero);
    EXPECT_FALSE (q.shouldAnalyse (silent));
    q.forget();
    EXPECT_TRUE (q.shouldAnalyse (silent)) << "a new page gets fresh analyses";
}
