// The band engine through real audio: dynamics, routings, solo and sidechain keys.
#include <gtest/gtest.h>

#include <cmath>

#include "processor/PluginProcessor.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;
namespace dsp = vornel::dsp;

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 256;
// 750 Hz fits 128 processing samples exactly, so every sub-block ends at the same phase and
// the detector's envelope is read at the same point of the waveform each time.
constexpr double toneHz = 750.0;

juce::AudioBuffer<float> tone (double seconds, double leftAmp, double rightAmp, double hz = toneHz)
{
    return makeSine (hostRate, (int) (seconds * hostRate), hz, { leftAmp, rightAmp });
}

/** Signed gain of channel ch of out against reference (delayed by latency), over the last
    `tail` samples: how much of the reference's waveform is in the output. */
double signedGain (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& reference, int refChannel, int ch,
                   int latency, int tail)
{
    double cross = 0.0, power = 0.0;
    for (int i = out.getNumSamples() - tail; i < out.getNumSamples(); ++i)
    {
        const double r = reference.getSample (refChannel, i - latency);
        cross += out.getSample (ch, i) * r;
        power += r * r;
    }
    return cross / power;
}

double toDb (double gain) { return 20.0 * std::log10 (std::abs (gain)); }

void setBand (VornelEQAudioProcessor& p, int number, float freq, float gain, float q, int type)
{
    const auto id = [number] (int k) { return vornel::params::bandParamId (number, k); };
    setPlain (p, id (vornel::params::Freq), freq);
    setPlain (p, id (vornel::params::Gain), gain);
    setPlain (p, id (vornel::params::Q), q);
    setPlain (p, id (vornel::params::Type), (float) type);
    setPlain (p, id (vornel::params::Bypass), 0.0f);
}

void makeDynamic (VornelEQAudioProcessor& p, int number, float thresholdDb, float rangeDb)
{
    const auto id = [number] (int k) { return vornel::params::bandParamId (number, k); };
    setPlain (p, id (vornel::params::DynEnabled), 1.0f);
    setPlain (p, id (vornel::params::DynThreshold), thresholdDb);
    setPlain (p, id (vornel::params::DynRange), rangeDb);
}

juce::AudioBuffer<float> run (VornelEQAudioProcessor& p, const juce::AudioBuffer<float>& input)
{
    auto output = input;
    processInBlocks (p, output, hostBlock);
    return output;
}

/** Detector level the band reports for a tone of this amplitude (it is linear in dB). */
double detectorOffsetDb (float rangeDb)
{
    VornelEQAudioProcessor p;
    setBand (p, 1, (float) toneHz, 0.0f, 1.0f, dsp::peak);
    makeDynamic (p, 1, -24.0f, rangeDb);
    p.prepareToPlay (hostRate, hostBlock);
    run (p, tone (1.0, 0.1, 0.1));
    return p.getBandTelemetry (0).detectorDb - 20.0 * std::log10 (0.1);
}
} // namespace

TEST (BandEngine, DynamicBellSettlesAtHalfTheOvershootWithinItsRange)
{
    struct Case { float rangeDb; double overDb, expectedGainDb; };
    const Case cases[] = {
        { -6.0f, 10.0, -5.0 },  // 2:1 above the knee
        { -6.0f, 20.0, -6.0 },  // limited by the range
        { -6.0f, 0.0, -0.25 },  // at the threshold: (K/2)^2 / (2K) * 0.5 with K = 4
        { -6.0f, -10.0, 0.0 },  // below the knee nothing happens
        { 6.0f, 10.0, 5.0 },    // a positive range boosts the same way
        { 6.0f, 0.0, 0.25 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "range " << c.rangeDb << ", " << c.overDb << " dB over");
        const double amplitude = std::pow (10.0, (-24.0 + c.overDb - detectorOffsetDb (c.rangeDb)) / 20.0);

        VornelEQAudioProcessor p;
        setBand (p, 1, (float) toneHz, 0.0f, 1.0f, dsp::peak);
        makeDynamic (p, 1, -24.0f, c.rangeDb);
        p.prepareToPlay (hostRate, hostBlock);

        const auto input = tone (1.5, amplitude, amplitude);
        const auto output = run (p, input);

        const auto t = p.getBandTelemetry (0);
        EXPECT_NEAR (t.overDb, c.overDb, 0.01);
        EXPECT_FLOAT_EQ (t.thresholdDb, -24.0f);
        EXPECT_NEAR (t.dynamicGainDb, c.expectedGainDb, 0.01);

        // And the audio says the same: the bell at the tone's frequency gives exactly its gain.
        const double measured = toDb (signedGain (output, input, 0, 0, p.getLatencySamples(), 4800));
        EXPECT_NEAR (measured, c.expectedGainDb, 0.05);
    }
}

TEST (BandEngine, EachRoutingActsOnlyWhereItShould)
{
    // L = s, R = s/2, so M = 3s/4 and S = s/4; a -12 dB bell scales what it touches by g.
    const double g = std::pow (10.0, -12.0 / 20.0);
    struct Case { int routing; double left, right; };
    const Case cases[] = {
        { 0, g, 0.5 * g },
        { 1, 0.75 * g + 0.25, 0.75 * g - 0.25 },
        { 2, 0.75 + 0.25 * g, 0.75 - 0.25 * g },
        { 3, g, 0.5 },
        { 4, 1.0, 0.5 * g },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "routing " << c.routing);
        VornelEQAudioProcessor p;
        setBand (p, 1, (float) toneHz, -12.0f, 2.0f, dsp::peak);
        setPlain (p, "band1_routing", (float) c.routing);
        p.prepareToPlay (hostRate, hostBlock);

        const auto input = tone (0.5, 0.5, 0.25);
        const auto output = run (p, input);
        const int latency = p.getLatencySamples();

        // Gains relative to the left input's waveform.
        EXPECT_NEAR (signedGain (output, input, 0, 0, latency, 4800), c.left, 1e-3);
        EXPECT_NEAR (signedGain (output, input, 0, 1, latency, 4800), c.right * 1.0, 1e-3);
    }
}

TEST (BandEngine, ListeningToMidOrSidePlaysTheFilteredPartAlone)
{
    // Soloed in isolate mode the band is a band-pass with makeup gain m at its frequency:
    // mid listen puts M' on both sides, side listen S' and -S'.
    const double m = std::pow (10.0, dsp::soloListenMakeupDb (2.0) / 20.0);
    struct Case { int routing; double left, right; };
    const Case cases[] = {
        { 1, 0.75 * m, 0.75 * m },
        { 2, 0.25 * m, -0.25 * m },
        { 3, m, 0.0 },
        { 4, 0.0, 0.5 * m },
        { 0, m, 0.5 * m },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "routing " << c.routing);
        VornelEQAudioProcessor p;
        setBand (p, 1, (float) toneHz, -12.0f, 2.0f, dsp::peak);
        setPlain (p, "band1_routing", (float) c.routing);
        setPlain (p, "band1_solo", 1.0f);
        p.prepareToPlay (hostRate, hostBlock);

        const auto input = tone (0.5, 0.5, 0.25);
        const auto output = run (p, input);
        const int latency = p.getLatencySamples();

        EXPECT_NEAR (signedGain (output, input, 0, 0, latency, 4800), c.left, 1e-3);
        EXPECT_NEAR (signedGain (output, input, 0, 1, latency, 4800), c.right, 1e-3);
    }
}

TEST (BandEngine, IsolateSoloHearsOnlyTheSoloedBandContextChangesNothing)
{
    // Band 1 cuts 750 Hz by 12 dB; band 2 (soloed) boosts 12 kHz, narrowly enough to leave
    // 750 Hz alone.
    const auto build = [] (VornelEQAudioProcessor& p, bool solo, int mode) {
        setBand (p, 1, 750.0f, -12.0f, 2.0f, dsp::peak);
        setBand (p, 2, 12000.0f, 6.0f, 4.0f, dsp::peak);
        setPlain (p, "band2_solo", solo ? 1.0f : 0.0f);
        p.setBandSoloMode (mode);
        p.prepareToPlay (hostRate, hostBlock);
    };

    auto input = tone (0.5, 0.3, 0.3, 750.0);
    const auto high = tone (0.5, 0.3, 0.3, 12000.0);
    for (int ch = 0; ch < 2; ++ch)
        input.addFrom (ch, 0, high, ch, 0, input.getNumSamples());
    const auto low = tone (0.5, 0.3, 0.3, 750.0);

    VornelEQAudioProcessor isolate, context, plain;
    build (isolate, true, 0);
    build (context, true, 1);
    build (plain, false, 0);

    EXPECT_EQ (isolate.getBandSoloMode(), 0);
    EXPECT_EQ (context.getBandSoloMode(), 1);

    const auto isolated = run (isolate, input);
    const auto withContext = run (context, input);
    const auto unsoloed = run (plain, input);
    const int latency = isolate.getLatencySamples();

    // Isolate: 12 kHz at the band-pass's makeup gain; 750 Hz far down the band-pass skirt
    // instead of the -12 dB band 1 would give.
    EXPECT_NEAR (toDb (signedGain (isolated, high, 0, 0, latency, 9600)), dsp::soloListenMakeupDb (4.0), 0.05);
    EXPECT_LT (toDb (signedGain (isolated, low, 0, 0, latency, 9600)), -18.0);

    // Context: exactly the unsoloed sound.
    EXPECT_EQ (maxDelayedDifference (unsoloed, withContext, 0, 0), 0.0f);
    EXPECT_NEAR (toDb (signedGain (withContext, low, 0, 0, latency, 9600)), -12.0, 0.05);
}

TEST (BandEngine, SoloModeStoresIsolateForAnythingButOne)
{
    VornelEQAudioProcessor p;
    const auto revision = p.getPreviewRevision();
    for (const auto& [mode, stored] : { std::pair { 1, 1 }, { 2, 0 }, { 1, 1 }, { -1, 0 }, { 0, 0 } })
    {
        p.setBandSoloMode (mode);
        EXPECT_EQ (p.getBandSoloMode(), stored) << mode;
    }
    EXPECT_EQ (p.getPreviewRevision() - revision, 5u);
    EXPECT_EQ (p.peekPendingDirtyBandMask(), vornel::params::allBandsMask);
}

namespace
{
// A dynamic band fed directly, 128 processing samples per call, as the audio path does.
struct KeyedBand
{
    VornelEQAudioProcessor p;
    SidechainTapState tap;
    std::array<const SidechainTapState*, 12> taps {};
    juce::AudioBuffer<float> buffer { 2, 128 };
    juce::dsp::AudioBlock<float> block { buffer };

    KeyedBand()
    {
        setBand (p, 1, 1000.0f, 0.0f, 1.0f, dsp::peak);
        makeDynamic (p, 1, -24.0f, -6.0f);
        setPlain (p, "band1_dynamic_attack", 4.0f);     // 384 processing samples: three calls
        setPlain (p, "band1_dynamic_release", 100.0f);
        p.prepareToPlay (hostRate, 512);
        auto& band = p.getBandFilter (0);
        band.sidechainWanted = true;
        band.sidechainPeerSerial = 7;
        band.sidechainRevision = 1;
        tap.envelopeLeft = 0.5f;
        tap.envelopeRight = 0.25f;
        taps[0] = &tap;
        buffer.clear();
    }

    float envelope() { return p.getBandFilter (0).envelopeSquared[0]; }
    void call (bool publish)
    {
        if (publish)
            ++tap.sequence;
        buffer.clear();
        p.processEQ (block, 0, 128, taps.data());
    }
};
} // namespace

TEST (BandEngine, ExternalKeyDrivesTheBandAndFollowsItsAttack)
{
    KeyedBand k;
    k.call (true); // the first sight of a sequence only arms the key
    EXPECT_EQ (k.envelope(), 0.0f);

    // The louder channel of the key is the level; after the attack time it has covered 1 - 1/e.
    for (int i = 0; i < 3; ++i)
        k.call (true);
    EXPECT_NEAR (k.envelope(), 0.25 * (1.0 - std::exp (-1.0)), 1e-5);
    EXPECT_NEAR (k.p.getBandTelemetry (0).detectorDb, 20.0 * std::log10 (0.5 * std::sqrt (1.0 - std::exp (-1.0))), 0.01);

    // Settled: the key sits 18 dB over the threshold, so the band takes its whole range.
    for (int i = 0; i < 100; ++i)
        k.call (true);
    EXPECT_NEAR (k.envelope(), 0.25, 1e-4);
    EXPECT_NEAR (k.p.getBandTelemetry (0).dynamicGainDb, -6.0, 1e-6);
    EXPECT_EQ (k.buffer.getMagnitude (0, 128), 0.0f); // the key never enters the audio
}

TEST (BandEngine, StoppedKeyHoldsForAQuarterSecondThenReleases)
{
    KeyedBand k;
    for (int i = 0; i < 100; ++i)
        k.call (true);
    const float held = k.envelope();

    // 0.25 s at 96 kHz is 24000 samples: 187 calls of 128 still use the last key level.
    int lastHeld = -1;
    for (int i = 1; i <= 200 && lastHeld < 0; ++i)
    {
        k.call (false);
        if (k.envelope() < held * 0.9999f)
            lastHeld = i - 1;
    }
    EXPECT_EQ (lastHeld, 187);

    // From then on it decays with the release coefficient, one step of 128 per call.
    const float before = k.envelope();
    k.call (false);
    const double release = std::exp (-1.0 / (0.001 * 100.0 * 96000.0));
    EXPECT_NEAR (k.envelope(), before * std::pow (release, 128.0), 1e-6);
}

TEST (BandEngine, ChangedOrMissingSourceNeverFallsBackToTheBandsOwnSignal)
{
    KeyedBand k;
    for (int i = 0; i < 50; ++i)
        k.call (true);
    ASSERT_GT (k.envelope(), 0.2f);

    // A new binding must publish once before it is trusted: until then the envelope releases.
    k.p.getBandFilter (0).sidechainRevision = 2;
    const float before = k.envelope();
    k.call (true);
    EXPECT_LT (k.envelope(), before);

    // Source set but not found: a loud tone right at the band does not drive it.
    k.p.getBandFilter (0).sidechainPeerSerial = 0;
    k.taps[0] = nullptr;
    for (int i = 0; i < 2000; ++i)
    {
        for (int n = 0; n < 128; ++n)
            k.buffer.setSample (0, n, (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (i * 128 + n) / 96000.0));
        k.buffer.copyFrom (1, 0, k.buffer, 0, 0, 128);
        k.p.processEQ (k.block, 0, 128, k.taps.data());
    }
    EXPECT_EQ (k.envelope(), 0.0f);
    EXPECT_NEAR (k.p.getBandTelemetry (0).dynamicGainDb, 0.0, 1e-9);

    // Without a source the same tone does drive it.
    k.p.getBandFilter (0).sidechainWanted = false;
    for (int i = 0; i < 100; ++i)
        k.p.processEQ (k.block, 0, 128, k.taps.data());
    EXPECT_GT (k.envelope(), 0.1f);
}

TEST (BandEngine, DynamicGainRampsLinearlyOverTwentyFiveMilliseconds)
{
    KeyedBand k;
    // Prime the key, then let the full range arrive at once.
    k.call (true);
    k.tap.envelopeLeft = 10.0f;
    k.call (true);
    const auto& gain = k.p.getBandFilter (0).dynamicGain;
    ASSERT_EQ (gain.getTargetValue(), -6.0);

    // 2400 processing samples of ramp: after 18 calls of 128 (2304) it is 96 % of the way.
    for (int i = 1; i < 18; ++i)
        k.call (true);
    EXPECT_NEAR (gain.getCurrentValue(), -6.0 * 2304.0 / 2400.0, 1e-9);
    k.call (true);
    EXPECT_EQ (gain.getCurrentValue(), -6.0);
}
