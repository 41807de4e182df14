// The band pipeline against a plain per-channel biquad loop (JUCE's IIR filter, as the reference
// engine runs it), and the whole processor against its reference engine: the output must be
// the same to the bit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "processor/PluginProcessor.h"
#include "tests/native/TestHelpers.h"
#include "tools/host/TestSignals.h"

using namespace vornel::test;
namespace dsp = vornel::dsp;

namespace
{
// These are the routing parameter values that the cases below write.
enum Routing { stereo = 0, mid = 1, side = 2, left = 3, right = 4 };

struct BandSetting
{
    // With listen set, the solo-listen design is used whatever the type.
    int type, slope, routing;
    bool listen;
    double f, q, gainDb;
};

// Designs a band's biquads with the dsp designers. A cut gets cutSectionCount(slope) sections
// written in place, and any type other than a cut or shelf is designed as a bell.
std::vector<dsp::Biquad> sectionsOf (const BandSetting& b, double rate)
{
    std::vector<dsp::Biquad> out;
    if (b.listen)
        out.push_back (dsp::designSoloListen (b.f, rate, b.q));
    else if (b.type == dsp::lowCut || b.type == dsp::highCut)
    {
        // The vector is sized first because designCut fills a caller-owned array.
        out.resize ((size_t) dsp::cutSectionCount (b.slope));
        dsp::designCut (b.type, b.f, rate, (int) out.size(), out.data());
    }
    else if (b.type == dsp::lowShelf)
        out.push_back (dsp::designLowShelf (b.f, rate, b.q, b.gainDb));
    else if (b.type == dsp::highShelf)
        out.push_back (dsp::designHighShelf (b.f, rate, b.q, b.gainDb));
    else
        out.push_back (dsp::designBell (b.f, rate, b.q, b.gainDb));
    return out;
}

/** One band as a pair of per-channel JUCE biquad cascades sharing coefficient objects, with the
    mid/side and listen handling written out sample loop by sample loop. */
struct ReferenceBand
{
    // Both channels' filters share these coefficient objects. Rewriting the raw values updates
    // both channels at once and keeps their state.
    std::vector<juce::dsp::IIR::Coefficients<double>::Ptr> coefficients;
    std::vector<juce::dsp::IIR::Filter<double>> filters[2];
    BandSetting setting;

    void design (const BandSetting& b, double rate)
    {
        setting = b;
        const auto sections = sectionsOf (b, rate);
        // The filters are rebuilt, starting from zero state, only when the section count changes.
        // Otherwise a redesign in the gliding case keeps the history, as the pipeline does.
        if (coefficients.size() != sections.size())
        {
            coefficients.clear();
            for (auto& ch : filters)
                ch.clear();
            for (size_t s = 0; s < sections.size(); ++s)
            {
                // An identity section (1, 0, 0, 1, 0, 0) holds the place until the loop below
                // writes the real coefficients.
                coefficients.push_back (new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 0.0, 1.0, 0.0, 0.0));
                for (auto& ch : filters)
                    ch.emplace_back (coefficients.back());
            }
        }
        for (size_t s = 0; s < sections.size(); ++s)
        {
            auto* c = coefficients[s]->getRawCoefficients();
            // JUCE's raw layout with a0 normalised away: b0, b1, b2, a1, a2.
            c[0] = sections[s].b0; c[1] = sections[s].b1; c[2] = sections[s].b2; c[3] = sections[s].a1; c[4] = sections[s].a2;
        }
    }

    // Runs each section over the whole chunk in turn, in place. Sections in series give the same
    // samples whether they run section by section or sample by sample.
    void cascade (int channel, double* x, int n)
    {
        double* channels[] = { x };
        juce::dsp::AudioBlock<double> block (channels, 1, (size_t) n);
        for (auto& f : filters[channel])
            f.process (juce::dsp::ProcessContextReplacing<double> (block));
    }

    void process (double* l, double* r, bool isStereo, int n)
    {
        // Mono filters only the left data with channel 0's cascade. The right data is left alone
        // and is never compared.
        if (! isStereo)
        {
            cascade (0, l, n);
            return;
        }
        std::vector<double> m ((size_t) n), s ((size_t) n);
        switch (setting.routing)
        {
            case mid:
            case side:
                for (int i = 0; i < n; ++i)
                {
                    // M = (L + R) / 2 and S = (L − R) / 2, so that L = M + S and R = M − S rebuild
                    // the pair exactly.
                    m[(size_t) i] = (l[i] + r[i]) * 0.5;
                    s[(size_t) i] = (l[i] - r[i]) * 0.5;
                }
                // Mid keeps its state in channel 0's filters and side in channel 1's, which is the
                // lane the history check at the end compares.
                cascade (setting.routing == mid ? 0 : 1, setting.routing == mid ? m.data() : s.data(), n);
                for (int i = 0; i < n; ++i)
                {
                    const double mi = m[(size_t) i], si = s[(size_t) i];
                    if (setting.listen)
                    {
                        // Listening to mid puts M on both sides; listening to side puts S left and
                        // −S right.
                        l[i] = setting.routing == mid ? mi : si;
                        r[i] = setting.routing == mid ? mi : -si;
                    }
                    else
                    {
                        l[i] = mi + si;
                        r[i] = mi - si;
                    }
                }
                break;
            case left:
                cascade (0, l, n);
                if (setting.listen)
                    std::fill (r, r + n, 0.0);
                break;
            case right:
                cascade (1, r, n);
                if (setting.listen)
                    std::fill (l, l + n, 0.0);
                break;
            default:
                cascade (0, l, n);
                cascade (1, r, n);
                break;
        }
    }
};

/** The same bands' histories and the stages the processor would build for them. */
struct PipelineBand
{
    // The history lives here rather than in the pipeline, because the test clears and rebuilds the
    // pipeline every chunk and needs the state to carry over.
    std::vector<std::array<double, 5>> coefficients;
    std::array<dsp::SectionHistory, dsp::maxSections> history {};
    BandSetting setting;

    void design (const BandSetting& b, double rate)
    {
        setting = b;
        coefficients.clear();
        for (const auto& s : sectionsOf (b, rate))
            coefficients.push_back ({ s.b0, s.b1, s.b2, s.a1, s.a2 });
    }

    // Adds stages in the same order the reference applies them: into mid/side, then the sections
    // on one lane or both, then back out or into a listen transform. A mono chain uses
    // firstMirrored lanes.
    void addTo (dsp::BandPipeline& p, bool isStereo)
    {
        using dsp::Lanes;
        using dsp::LaneTransform;
        const auto sections = [&] (Lanes lanes) {
            for (size_t s = 0; s < coefficients.size(); ++s)
                p.addSection (coefficients[s].data(), history[s], lanes);
        };
        if (! isStereo)
            return sections (Lanes::firstMirrored);
        switch (setting.routing)
        {
            case mid:
                p.addTransform (LaneTransform::toMidSide);
                sections (Lanes::first);
                p.addTransform (setting.listen ? LaneTransform::listenMid : LaneTransform::fromMidSide);
                break;
            case side:
                p.addTransform (LaneTransform::toMidSide);
                sections (Lanes::second);
                p.addTransform (setting.listen ? LaneTransform::listenSide : LaneTransform::fromMidSide);
                break;
            case left:
                sections (Lanes::first);
                if (setting.listen)
                    p.addTransform (LaneTransform::listenLeft);
                break;
            case right:
                sections (Lanes::second);
                if (setting.listen)
                    p.addTransform (LaneTransform::listenRight);
                break;
            default:
                sections (Lanes::both);
                break;
        }
    }
};

// Pink noise from the host signal generator, taken from its first channel. A fixed seed makes the
// same input reach every run.
std::vector<float> noise (int n, juce::int64 seed, double levelDb)
{
    vornel::host::SignalSpec signal;
    signal.kind = vornel::host::SignalKind::pinkNoise;
    signal.seconds = (double) n / signal.sampleRate;
    signal.levelDb = levelDb;
    signal.seed = seed;
    const auto b = vornel::host::generateSignal (signal);
    return std::vector<float> (b.getReadPointer (0), b.getReadPointer (0) + n);
}

struct ChainCase
{
    const char* what;
    std::vector<BandSetting> bands;
    bool isStereo = true;
    // Each chunk is designed afresh: the frequency is scaled by (1 + glide * chunk).
    double glide = 0.0;
};

// Both implementations design at this rate.
constexpr double rate = 96000.0;
} // namespace

TEST (BandPipeline, MatchesThePerChannelBiquadLoopToTheBit)
{
    // The two cuts use slopes 0 and 2, so they run different numbers of sections.
    const std::vector<BandSetting> everyType = {
        { dsp::lowCut, 0, stereo, false, 40.0, 0.7, 0.0 },     { dsp::lowShelf, 1, stereo, false, 200.0, 0.9, 6.0 },
        { dsp::peak, 1, stereo, false, 1000.0, 4.0, -9.0 },    { dsp::highShelf, 1, stereo, false, 6000.0, 0.5, -4.0 },
        { dsp::highCut, 2, stereo, false, 15000.0, 0.7, 0.0 },
    };
    std::vector<ChainCase> cases = {
        { "every type, stereo", everyType },
        { "every type, mono", everyType, false },
        { "every type, frequencies gliding per chunk", everyType, true, 0.02 },
    };
    for (int slope = 0; slope <= 4; ++slope)
    {
        // Each slope is run once: the low cut in plain stereo and the high cut routed to side.
        cases.push_back ({ "low cut slope", { { dsp::lowCut, slope, stereo, false, 120.0, 0.7, 0.0 } } });
        cases.push_back ({ "high cut slope", { { dsp::highCut, slope, side, false, 3000.0, 0.7, 0.0 } } });
    }
    // Each routing is run with and without listen, behind a fixed stereo bell and in front of a
    // shelf on the same routing.
    for (int routing : { stereo, mid, side, left, right })
        for (bool listen : { false, true })
            cases.push_back ({ listen ? "routing, listening" : "routing",
                               { { dsp::peak, 1, stereo, false, 300.0, 1.0, 5.0 },
                                 { listen ? dsp::peak : dsp::highCut, 3, routing, listen, 2500.0, 2.0, 8.0 },
                                 { dsp::lowShelf, 1, routing, false, 150.0, 0.7, -6.0 } } });
    // Twenty-four bands: b % 5 cycles the routing, gains alternate ±4 dB, and steep cuts alternate
    // between a low cut at 25 Hz and a high cut at 19 kHz.
    cases.push_back ({ "twelve bells and twelve steep cuts", {} });
    for (int b = 0; b < 12; ++b)
    {
        cases.back().bands.push_back ({ dsp::peak, 1, b % 5, false, 40.0 * std::pow (1.7, b), 1.5, b % 2 ? 4.0 : -4.0 });
        cases.back().bands.push_back ({ b % 2 ? dsp::lowCut : dsp::highCut, 4, b % 5, false, b % 2 ? 25.0 : 19000.0, 0.7, 0.0 });
    }

    // Chunk lengths as the processor meets them: full sub-blocks, short tails, single samples.
    const int chunks[] = { 128, 128, 77, 1, 128, 3, 128, 64, 128, 2 };
    int total = 0;
    for (int c : chunks)
        total += c;
    // The two channels use different seeds and levels, so mid and side both carry signal.
    const auto inL = noise (total, 3, 0.0), inR = noise (total, 11, -6.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<ReferenceBand> reference (c.bands.size());
        std::vector<PipelineBand> piped (c.bands.size());
        dsp::BandPipeline pipeline;

        std::vector<double> refL (inL.begin(), inL.end()), refR (inR.begin(), inR.end());
        std::vector<double> frames ((size_t) (2 * total));
        for (int i = 0; i < total; ++i)
        {
            frames[(size_t) (2 * i)] = inL[(size_t) i];
            // The pipeline takes interleaved L, R frames. A mono case copies left into the right
            // slot.
            frames[(size_t) (2 * i + 1)] = c.isStereo ? (double) inR[(size_t) i] : (double) inL[(size_t) i];
        }

        int start = 0, chunkIndex = 0;
        for (int n : chunks)
        {
            for (size_t b = 0; b < c.bands.size(); ++b)
            {
                auto setting = c.bands[b];
                // Every chunk is redesigned. With glide 0.02, chunk 3 runs at 1.06 × f.
                setting.f *= 1.0 + c.glide * chunkIndex;
                reference[b].design (setting, rate);
                piped[b].design (setting, rate);
            }
            for (auto& band : reference)
                band.process (refL.data() + start, refR.data() + start, c.isStereo, n);

            // The stages are rebuilt each chunk, while the histories carried in piped keep the
            // filtering continuous.
            pipeline.clear();
            for (auto& band : piped)
                band.addTo (pipeline, c.isStereo);
            pipeline.process (frames.data() + 2 * start, n);

            start += n;
            ++chunkIndex;
        }

        // memcmp compares the bits, so -0.0 against 0.0 also counts as a mismatch. Reporting stops
        // after five failures.
        int mismatches = 0;
        for (int i = 0; i < total && mismatches < 5; ++i)
        {
            const double l = frames[(size_t) (2 * i)], r = frames[(size_t) (2 * i + 1)];
            if (std::memcmp (&l, &refL[(size_t) i], sizeof l) != 0 || (c.isStereo && std::memcmp (&r, &refR[(size_t) i], sizeof r) != 0))
            {
                ADD_FAILURE() << "sample " << i << ": " << l << ", " << r << " against " << refL[(size_t) i] << ", " << refR[(size_t) i];
                ++mismatches;
            }
        }

        // The histories carried to the next block are the reference filters' too.
        for (size_t b = 0; b < c.bands.size(); ++b)
            for (size_t s = 0; s < piped[b].coefficients.size(); ++s)
            {
                // Reading the reference's next zero-input output advances it. This happens only
                // here, after all audio has been compared.
                const auto& h = piped[b].history[s];
                // A mono chain keeps the one channel in lane 0; routed bands touch only their lane.
                for (int lane = 0; lane < 2; ++lane)
                {
                    // With zero input a biquad's next output is its first history value.
                    const double lastOutputState = reference[b].filters[lane][s].processSample (0.0);
                    EXPECT_EQ (lastOutputState, h.s1[lane]) << "band " << b << " section " << s << " lane " << lane;
                }
            }
    }
}

// The threshold is 1e-8, and both histories start at 5e-9, below it.
TEST (BandPipeline, SnapsTinyHistoryToZeroOnlyForSectionsAndAtTheEndOfABlock)
{
    // A decaying impulse through a resonant section: its history eventually drops below 1e-8,
    // where a block-processed filter flushes it; a detector (processed per sample) does not.
    const std::array<double, 5> c { 1.0, 0.0, 0.0, -1.0, 0.5 }; // poles at radius 0.707
    dsp::SectionHistory section, detector;
    section.s1[0] = section.s1[1] = detector.s1[0] = detector.s1[1] = 5.0e-9;
    std::array<float, 2> envelopes { 0.0f, 0.0f };

    dsp::BandPipeline p;
    // The detector is added first, so the section's input is the detector's unchanged zero. The
    // arguments 0.5 and 0.9 are the attack and release coefficients, 0.5 being the attack that
    // sets the envelope below.
    p.addDetector (c.data(), detector, envelopes.data(), 0.5f, 0.9f, dsp::Lanes::both, false);
    p.addSection (c.data(), section, dsp::Lanes::both);
    std::vector<double> frames (2, 0.0);
    p.process (frames.data(), 1);

    // One step from s1 = 5e-9, s2 = 0 with zero input: y = 5e-9, s1' = -(y * -1) + 0 = 5e-9, s2' = -0.5 y.
    EXPECT_EQ (frames[0], 5.0e-9) << "the detector passes the signal on; the section outputs its history";
    // Both new section terms, 5e-9 and -2.5e-9, fall below the threshold and become zero at the
    // end of the block.
    EXPECT_EQ (section.s1[0], 0.0);
    EXPECT_EQ (section.s2[1], 0.0);
    // The detector keeps the same small values because it is not flushed.
    EXPECT_EQ (detector.s1[0], 5.0e-9);
    EXPECT_EQ (detector.s2[1], -2.5e-9);
    // The envelope rises towards y^2 = 2.5e-17 at the attack coefficient 0.5.
    EXPECT_EQ (envelopes[0], (float) (2.5e-17 * 0.5));
}

namespace
{
// The settings are written before prepareToPlay; the changes are written halfway through the
// audio. Setting channels to 1 runs a mono buffer.
struct EngineCase
{
    const char* what;
    std::vector<std::pair<juce::String, float>> settings;
    // Changes applied after the first second, while audio runs.
    std::vector<std::pair<juce::String, float>> changes;
    int channels = 2;
    int soloMode = 0;
};

// Runs two seconds of noise through one engine. The first half goes in 480-sample blocks, then the
// changes are applied, then the second half goes in 333-sample blocks. Both engines get identical
// calls.
juce::AudioBuffer<float> runEngine (const EngineCase& c, bool reference)
{
    VornelEQAudioProcessor p;
    p.setReferenceEngine (reference, false);
    p.setBandSoloMode (c.soloMode);
    for (const auto& [id, value] : c.settings)
        setPlain (p, id, value);
    p.prepareToPlay (48000.0, 480);

    const int length = 48000 * 2;
    juce::AudioBuffer<float> audio (c.channels, length);
    const auto l = noise (length, 5, -3.0), r = noise (length, 6, -9.0);
    std::copy (l.begin(), l.end(), audio.getWritePointer (0));
    if (c.channels > 1)
        std::copy (r.begin(), r.end(), audio.getWritePointer (1));

    // These AudioBuffers refer to audio's own memory, so processing each half writes straight into
    // the returned buffer.
    juce::AudioBuffer<float> first (audio.getArrayOfWritePointers(), c.channels, 0, length / 2);
    processInBlocks (p, first, 480);
    for (const auto& [id, value] : c.changes)
        setPlain (p, id, value);
    juce::AudioBuffer<float> second (audio.getArrayOfWritePointers(), c.channels, length / 2, length / 2);
    processInBlocks (p, second, 333); // odd host blocks: sub-blocks of every length
    return audio;
}

// Lists one band's parameters as id and value pairs for setPlain, with bypass cleared; routing
// defaults to stereo.
std::vector<std::pair<juce::String, float>> band (int n, int type, float freq, float gain, float q, int slope = 1, int routing = 0)
{
    const auto id = [n] (int k) { return vornel::params::bandParamId (n, k); };
    using namespace vornel::params;
    return { { id (Type), (float) type }, { id (Freq), freq }, { id (Gain), gain }, { id (Q), q },
             { id (Slope), (float) slope }, { id (vornel::params::Routing), (float) routing }, { id (Bypass), 0.0f } };
}

std::vector<std::pair<juce::String, float>> dynamic (int n, float threshold, float range, bool automatic = false)
{
    const auto id = [n] (int k) { return vornel::params::bandParamId (n, k); };
    using namespace vornel::params;
    return { { id (DynEnabled), 1.0f }, { id (DynThreshold), threshold }, { id (DynRange), range }, { id (DynAuto), automatic ? 1.0f : 0.0f } };
}

// Concatenates the lists in argument order. setPlain applies them in that order, so a later entry
// for the same id wins.
template <typename... Lists>
std::vector<std::pair<juce::String, float>> join (Lists... lists)
{
    std::vector<std::pair<juce::String, float>> out;
    (out.insert (out.end(), lists.begin(), lists.end()), ...);
    return out;
}
} // namespace

TEST (BandPipeline, ProcessorOutputIsTheReferenceEnginesToTheBit)
{
    std::vector<EngineCase> cases = {
        { "static bells and shelves", join (band (1, 2, 300, 6, 2), band (2, 1, 120, -4, 0.7), band (3, 3, 8000, 3, 0.7)), {} },
        { "every cut slope", join (band (1, 0, 60, 0, 1, 0), band (2, 4, 12000, 0, 1, 1), band (3, 0, 90, 0, 1, 2),
                                   band (4, 4, 9000, 0, 1, 3), band (5, 0, 30, 0, 1, 4)), {} },
        { "mono buffer, every routing", join (band (1, 2, 500, 6, 1, 1, 1), band (2, 2, 900, -6, 1, 1, 2), band (3, 2, 2000, 4, 1, 1, 3),
                                              band (4, 2, 4000, 4, 1, 1, 4), dynamic (1, -40, -6), dynamic (2, -40, 6), dynamic (4, -40, -6)), {}, 1 },
        { "moving frequency and gain mid-run", join (band (1, 2, 500, 6, 2), band (2, 0, 80, 0, 1, 3)),
          { { "band1_freq", 3000.0f }, { "band1_gain", -8.0f }, { "band2_freq", 200.0f } } },
        { "type and slope changes reset history", join (band (1, 2, 500, 6, 2), band (2, 0, 80, 0, 1, 3)),
          { { "band1_type", 1.0f }, { "band2_slope", 1.0f } } },
        { "routing change mid-run", join (band (1, 2, 700, 9, 1, 1, 1)), { { "band1_routing", 2.0f } } },
        { "solo listen, each routing", join (band (1, 2, 700, 9, 3, 1, 0), band (2, 2, 700, 9, 3, 1, 1), band (3, 2, 900, 9, 3, 1, 2),
                                             band (4, 2, 2000, 9, 3, 1, 3), band (5, 2, 3000, 9, 3, 1, 4), band (6, 2, 100, 6, 1)),
          { { "band2_solo", 1.0f }, { "band3_solo", 1.0f }, { "band4_solo", 1.0f }, { "band5_solo", 1.0f } } },
    };
    // Band 3's routing is (routing + 1) % 5, so it always differs from the other two bands'
    // routing.
    for (int routing = 0; routing <= 4; ++routing)
        cases.push_back ({ "dynamic bells and shelf in every routing, manual and automatic",
                           join (band (1, 2, 400, 3, 1.5, 1, routing), dynamic (1, -45, -9), band (2, 3, 5000, -2, 0.7, 1, routing),
                                 dynamic (2, -50, 6, true), band (3, 2, 1500, -3, 4, 1, (routing + 1) % 5), dynamic (3, -30, 12, true)),
                           { { "band1_dynamic_threshold", -20.0f }, { "band2_dynamic_range", -12.0f } } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto reference = runEngine (c, true);
        const auto piped = runEngine (c, false);
        // The same case with no settings or changes: a baseline showing that the bands changed the
        // sound at all.
        auto flatCase = c;
        flatCase.settings.clear();
        flatCase.changes.clear();
        const auto flat = runEngine (flatCase, false);

        float changed = 0.0f;
        int mismatches = 0;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < reference.getNumSamples() && mismatches < 5; ++i)
            {
                const float a = reference.getSample (ch, i), b = piped.getSample (ch, i);
                // Tracks how far the reference output moves from the flat run.
                changed = std::max (changed, std::abs (a - flat.getSample (ch, i)));
                // The floats are compared bit for bit.
                if (std::memcmp (&a, &b, sizeof a) != 0)
                {
                    ADD_FAILURE() << "channel " << ch << " sample " << i << ": " << b << " against " << a;
                    ++mismatches;
                }
            }
        EXPECT_GT (changed, 0.01f) << "the bands must actually shape the sound";
    }
}
