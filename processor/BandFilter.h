#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include <juce_dsp/juce_dsp.h>

#include "processor/SidechainTap.h"

#include "processor/dsp/BandDesign.h"
#include "processor/dsp/BandPipeline.h"
#include "processor/dsp/Smoothers.h"

/** One band's filters and the state its dynamics keep between blocks. Audio thread only. */
struct BandFilter
{
    using Filter = juce::dsp::IIR::Filter<double>;
    using CoefficientsPtr = juce::dsp::IIR::Coefficients<double>::Ptr;

    // Channel 0 is left, mid or the only channel; channel 1 right or side. The two channels'
    // filters of one section share its coefficient object, which is rewritten in place.
    std::array<std::array<Filter, vornel::dsp::maxSections>, 2> sectionFilters;
    std::array<CoefficientsPtr, vornel::dsp::maxSections> sectionCoefficients;
    // The same sections' history as the band pipeline keeps it (lane 0 and lane 1); the
    // filters above carry it instead when the processor runs its reference engine.
    std::array<vornel::dsp::SectionHistory, vornel::dsp::maxSections> sectionHistory {};
    int sectionCount = 1;

    bool active = false;
    bool filtersPrimed = false;
    bool soloListen = false;
    int type = vornel::dsp::peak;
    int routing = 0;

    // What the sections were last computed for; a change of shape clears their history.
    int lastType = -1, lastSlope = -1, lastRouting = -1;
    bool lastSoloListen = false;

    bool dynamicActive = false;
    bool dynamicAuto = false;
    float thresholdDb = -24.0f;
    float rangeDb = 0.0f;

    vornel::dsp::BellCache bellCache;

    // Level detector of a dynamic band: a band-pass at the band's frequency per channel.
    std::array<Filter, 2> detectorFilters;
    CoefficientsPtr detectorCoefficients;
    vornel::dsp::SectionHistory detectorHistory;
    float detectorFrequency = -1.0f;
    double detectorRate = -1.0;

    // Envelope follower state (squared levels) and the times its coefficients were made from.
    std::array<float, 2> envelopeSquared { 0.0f, 0.0f };
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
    double attackMsUsed = -1.0, releaseMsUsed = -1.0;

    struct AutoTimingCache
    {
        bool valid = false;
        double f = 0.0, q = 0.0, rangeDb = 0.0, attackMs = 0.0, releaseMs = 0.0;
    } autoTiming;

    float autoThresholdDb = -24.0f;
    bool autoThresholdValid = false;

    // Sidechain binding, maintained by the message thread under the registry mutex: a source is
    // set (wanted), the serial it resolved to (0 while unresolved), and a revision bumped on
    // every change of either. The peer is identity only and never dereferenced by the audio
    // thread; the tap reference (atomic shared-pointer loads and stores only) counts this band
    // as one of the tap's consumers and keeps the record alive as long as the band holds it.
    std::atomic<bool> sidechainWanted { false };
    std::atomic<int> sidechainPeerSerial { 0 };
    std::atomic<int32_t> sidechainRevision { 0 };
    std::atomic<const void*> sidechainPeer { nullptr };
    std::shared_ptr<SidechainTapState> sidechainTap;

    // What the audio thread last saw of that binding and of the source's tap.
    struct SidechainTracking
    {
        int sourceSerial = 0;
        int32_t revision = 0;
        uint64_t tapSequence = 0;
        int staleSamples = 0;
        bool sequenceSeen = false;
        bool keyFresh = false;
    } sidechainTracking;

    vornel::dsp::LinearSmoother dynamicGain; // dB
};

/** The smoothed shape parameters of one band, at the processing rate. */
struct BandSmoothers
{
    vornel::dsp::MultiplicativeSmoother frequency;
    vornel::dsp::LinearSmoother gain; // dB
    vornel::dsp::MultiplicativeSmoother q;

    bool isMoving() const { return frequency.isMoving() || gain.isMoving() || q.isMoving(); }
};
