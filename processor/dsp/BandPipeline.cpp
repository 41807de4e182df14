// Built with -ffp-contract=off: a fused multiply-add would round differently from the plain
// biquad loop this must match bit for bit.
#include "processor/dsp/BandPipeline.h"

#include <algorithm>

namespace vornel::dsp
{
namespace
{
// Sign mask for the upper lane only: XOR with it negates lane 1 and leaves lane 0 as it is.
inline __m128d signFlipSecond() noexcept { return _mm_set_pd (-0.0, 0.0); }

// With in = (l, r) this forms (l + r, l - r), halved for toMidSide and the mid/side detector. For
// example (3, 1) gives (2, 1), and unhalved, as fromMidSide, (2, 1) gives back (3, 1).
inline __m128d midSide (__m128d in, bool halve) noexcept
{
    // Subtraction is addition of the negated value in IEEE arithmetic, so l + (-r) is l - r.
    const __m128d first = _mm_unpacklo_pd (in, in);
    // unpackhi gives (r, r), and the mask turns it into (r, -r), so one add yields both the sum
    // and the difference.
    const __m128d second = _mm_xor_pd (_mm_unpackhi_pd (in, in), signFlipSecond());
    const __m128d sum = _mm_add_pd (first, second);
    return halve ? _mm_mul_pd (sum, _mm_set1_pd (0.5)) : sum;
}

// A block-processed IIR filter flushes tiny history to zero at the end of each block.
inline double snapped (double v) noexcept
{
    // The threshold is the float literal 1e-8 widened to double. Anything of that size or smaller
    // becomes 0, and so does NaN, because both comparisons fail for it.
    if (! (v < -1.0e-8f || v > 1.0e-8f))
        v = 0.0;
    return v;
}

// Decides which lanes of a stage's history finish() writes back. firstMirrored writes lane 0 only,
// so lane 1 of its SectionHistory keeps what the caller stored.
inline bool writesLane (Lanes lanes, int lane) noexcept
{
    switch (lanes)
    {
        case Lanes::both: return true;
        case Lanes::second: return lane == 1;
        case Lanes::first:
        case Lanes::firstMirrored: return lane == 0;
    }
    // Reached only for a value outside the four enumerators; such a stage writes no history.
    return false;
}

// A section's five coefficients, the same in both lanes, and the history it carries on with.
inline void loadSection (const double* c, const SectionHistory& history, __m128d& b0, __m128d& b1, __m128d& b2, __m128d& a1,
                         __m128d& a2, __m128d& s1, __m128d& s2) noexcept
{
    // Coefficients are broadcast so both lanes use one filter. The history is copied in here, and
    // the stage runs on these register copies until finish() stores them back.
    b0 = _mm_set1_pd (c[0]);
    b1 = _mm_set1_pd (c[1]);
    b2 = _mm_set1_pd (c[2]);
    a1 = _mm_set1_pd (c[3]);
    a2 = _mm_set1_pd (c[4]);
    s1 = _mm_loadu_pd (history.s1);
    s2 = _mm_loadu_pd (history.s2);
}
} // namespace

bool BandPipeline::add (const Stage& stage) noexcept
{
    // When the chain is full the stage is dropped and false returned; the rest of the chain still
    // runs without it.
    if (stageCount >= maxStages)
        return false;
    stages[(size_t) stageCount++] = stage;
    return true;
}

bool BandPipeline::addSection (const double* c, SectionHistory& history, Lanes lanes) noexcept
{
    // A detector passes its input through unchanged, so a two-lane section that follows it hears
    // the same x. It can therefore ride in the same stage. Only a plain two-lane detector
    // qualifies, and once merged the kind is no longer detector, so a second section cannot merge
    // into it.
    if (lanes == Lanes::both && stageCount > 0 && stages[(size_t) stageCount - 1].kind == detector
        && stages[(size_t) stageCount - 1].lanes == Lanes::both)
    {
        Stage& d = stages[(size_t) stageCount - 1];
        loadSection (c, history, d.sectionB0, d.sectionB1, d.sectionB2, d.sectionA1, d.sectionA2, d.sectionS1, d.sectionS2);
        // The detector keeps its own history pointer; the section's history is written back
        // separately through this one.
        d.sectionHistory = &history;
        d.kind = detectorThenSection;
        return true;
    }

    Stage s {};
    loadSection (c, history, s.b0, s.b1, s.b2, s.a1, s.a2, s.s1, s.s2);
    // Lanes::firstMirrored maps to sectionMirrored.
    s.kind = lanes == Lanes::both ? sectionBoth : lanes == Lanes::first ? sectionFirst : lanes == Lanes::second ? sectionSecond : sectionMirrored;
    s.lanes = lanes;
    s.history = &history;
    return add (s);
}

bool BandPipeline::addTransform (LaneTransform t) noexcept
{
    Stage s {};
    s.kind = transform;
    // No history pointer is set, so finish() skips this stage.
    s.transform = (int) t;
    return add (s);
}

bool BandPipeline::addDetector (const double* c, SectionHistory& history, float* envelopes, float attack, float release,
                                Lanes lanes, bool midSideInput) noexcept
{
    Stage s {};
    loadSection (c, history, s.b0, s.b1, s.b2, s.a1, s.a2, s.s1, s.s2);
    // _mm_set_pd takes the high lane first, so lane 0 starts from envelopes[0] and lane 1 from
    // envelopes[1].
    s.envelope = _mm_set_pd ((double) envelopes[1], (double) envelopes[0]);
    s.attack = _mm_set1_pd ((double) attack);
    s.release = _mm_set1_pd ((double) release);
    s.kind = midSideInput ? detectorMidSide : detector;
    s.lanes = lanes;
    s.history = &history;
    s.envelopes = envelopes;
    return add (s);
}

template <int kind>
inline void BandPipeline::runStages (int from, int to) noexcept
{
    // Stages run last to first so each reads its carry before the stage in front of it
    // overwrites it.
    Stage* const st = stages.data();
    __m128d* const c = carry;

    // Stage k reads carry[k] and writes carry[k + 1]. Going downwards, stage k + 1 has already
    // consumed carry[k + 1] in this step before stage k replaces it.
    for (int k = to; k >= from; --k)
    {
        Stage& s = st[k];
        const __m128d x = c[k];
        __m128d out;

        if constexpr (kind == sectionBoth)
        {
            out = runSection (x, s);
        }
        else if constexpr (kind == sectionFirst)
        {
            // _mm_move_sd takes lane 0 from its second argument, so only lane 0 is filtered. Lane
            // 1's history still advances in the register, but finish() does not store it.
            out = _mm_move_sd (x, runSection (x, s));
        }
        else if constexpr (kind == sectionSecond)
        {
            // Mirror of the case above: lane 1 filtered, lane 0 passed through.
            out = _mm_move_sd (runSection (x, s), x);
        }
        else if constexpr (kind == sectionMirrored)
        {
            const __m128d y = runSection (x, s);
            // The filtered lane 0 is copied into lane 1.
            out = _mm_unpacklo_pd (y, y);
        }
        else if constexpr (kind == detector || kind == detectorMidSide || kind == detectorThenSection)
        {
            // The mid/side variant filters the halved (mid, side) of x, while the value passed on
            // stays x.
            const __m128d d = runSection (kind == detectorMidSide ? midSide (x, true) : x, s);
            // Squared level; the envelope is a float, so it is rounded to one each step.
            const __m128d d2 = _mm_mul_pd (d, d);
            // Per lane the attack coefficient applies where the squared level exceeds the
            // envelope, and release elsewhere.
            const __m128d rising = _mm_cmplt_pd (s.envelope, d2);
            const __m128d k2 = _mm_or_pd (_mm_and_pd (rising, s.attack), _mm_andnot_pd (rising, s.release));
            // One-pole smoothing: next = d2 (1 - k) + envelope k. For example envelope 0, d2 1 and
            // attack 0.9 give 0.1.
            const __m128d next = _mm_add_pd (_mm_mul_pd (d2, _mm_sub_pd (_mm_set1_pd (1.0), k2)), _mm_mul_pd (s.envelope, k2));
            s.envelope = _mm_cvtps_pd (_mm_cvtpd_ps (next));

            if constexpr (kind == detectorThenSection)
            {
                // The same transposed-direct-form-II step as runSection, using the merged
                // section's coefficients on the unchanged input x.
                out = _mm_add_pd (_mm_mul_pd (x, s.sectionB0), s.sectionS1);
                s.sectionS1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (x, s.sectionB1), _mm_mul_pd (out, s.sectionA1)), s.sectionS2);
                s.sectionS2 = _mm_sub_pd (_mm_mul_pd (x, s.sectionB2), _mm_mul_pd (out, s.sectionA2));
            }
            else
            {
                out = x;
            }
        }
        else
        {
            switch ((LaneTransform) s.transform)
            {
                case LaneTransform::toMidSide:   out = midSide (x, true); break;
                case LaneTransform::fromMidSide: out = midSide (x, false); break;
                case LaneTransform::listenMid:   out = _mm_unpacklo_pd (x, x); break;
                // unpackhi gives (s, s) and the mask negates lane 1, giving (s, -s).
                case LaneTransform::listenSide:  out = _mm_xor_pd (_mm_unpackhi_pd (x, x), signFlipSecond()); break;
                // Lane 0 comes from x and lane 1 from zero, giving (l, 0); the next case swaps the
                // sources to give (0, r).
                case LaneTransform::listenLeft:  out = _mm_move_sd (_mm_setzero_pd(), x); break;
                case LaneTransform::listenRight: out = _mm_move_sd (x, _mm_setzero_pd()); break;
                default:                         out = x; break;
            }
        }

        // This becomes the input that stage k + 1 takes in the next step.
        c[k + 1] = out;
    }
}

template <int kind, int size>
void BandPipeline::runGroup (int first, double* frames, int n) noexcept
{
    // A few neighbouring sections over the whole block with their histories in registers:
    // section g works on sample t - g, so the sections of one step do not wait on each other.
    Stage* const s = stages.data() + first;
    // c[g] holds section g's latest output, which section g + 1 consumes in the following step.
    __m128d s1[(size_t) size], s2[(size_t) size], c[(size_t) size];
    for (int g = 0; g < size; ++g)
    {
        s1[g] = s[g].s1;
        s2[g] = s[g].s2;
        c[g] = _mm_setzero_pd();
    }

    const auto section = [&] (int g, __m128d x) noexcept {
        const __m128d y = _mm_add_pd (_mm_mul_pd (x, s[g].b0), s1[g]);
        s1[g] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (x, s[g].b1), _mm_mul_pd (y, s[g].a1)), s2[g]);
        s2[g] = _mm_sub_pd (_mm_mul_pd (x, s[g].b2), _mm_mul_pd (y, s[g].a2));
        if constexpr (kind == sectionFirst)
            return _mm_move_sd (x, y);
        else if constexpr (kind == sectionSecond)
            return _mm_move_sd (y, x);
        else if constexpr (kind == sectionMirrored)
            return _mm_unpacklo_pd (y, y);
        else
            return y;
    };

    // Filling and draining: only the sections that have a sample to work on run.
    const auto partialStep = [&] (int t) noexcept {
        // Downwards for the same reason as runStages: c[g - 1] is read before section g - 1
        // overwrites it this step.
        for (int g = size - 1; g >= 0; --g)
        {
            if (t - g < 0 || t - g >= n)
                continue;
            const __m128d x = g == 0 ? _mm_loadu_pd (frames + 2 * t) : c[g - 1];
            c[g] = section (g, x);
        }
        // The last section's output belongs to sample t - (size - 1). With size 3 and n 5 there
        // are 7 steps: t 0 and 1 fill, t 2 to 4 are full, and t 5 and 6 drain.
        if (t - (size - 1) >= 0 && t - (size - 1) < n)
            _mm_storeu_pd (frames + 2 * (t - (size - 1)), c[size - 1]);
    };

    int t = 0;
    // Also bounds a block shorter than the group. For example, with n 1 and size 3, steps 0 and 1
    // fill and step 2 drains.
    for (; t < size - 1 && t < n + size - 1; ++t)
        partialStep (t);
    for (; t < n; ++t)
    {
#pragma GCC unroll 8
        for (int g = size - 1; g > 0; --g)
            c[g] = section (g, c[g - 1]);
        c[0] = section (0, _mm_loadu_pd (frames + 2 * t));
        // In the steady loop every section has a sample, so no range checks are needed.
        _mm_storeu_pd (frames + 2 * (t - (size - 1)), c[size - 1]);
    }
    for (; t < n + size - 1; ++t)
        partialStep (t);

    // Stored only into the stages; finish() later copies them to the SectionHistory objects.
    for (int g = 0; g < size; ++g)
    {
        s[g].s1 = s1[g];
        s[g].s2 = s2[g];
    }
}

template <int kind>
void BandPipeline::runGroups (int first, int length, double* frames, int n) noexcept
{
    // Groups of three or four: enough independent sections to keep the multipliers busy,
    // few enough that their histories stay in registers.
    while (length > 0)
    {
        // Avoids a trailing group of one. A length of 5 splits 3 + 2, 6 splits 3 + 3, 7 splits 4 +
        // 3 and 9 splits 4 + 3 + 2.
        const int size = length == 5 || length == 6 ? 3 : std::min (4, length);
        switch (size)
        {
            case 4: runGroup<kind, 4> (first, frames, n); break;
            case 3: runGroup<kind, 3> (first, frames, n); break;
            case 2: runGroup<kind, 2> (first, frames, n); break;
            default: runGroup<kind, 1> (first, frames, n); break;
        }
        first += size;
        length -= size;
    }
}

void BandPipeline::process (double* frames, int n) noexcept
{
    const int count = stageCount;
    if (count > 0 && n > 0)
    {
        // Long runs of sections go group by group over the block; what lies between them
        // (detectors, lane transforms, short runs) goes through the stage-by-stage chain.
        constexpr int shortestGroupedRun = 4;
        // First stage not yet run over the block. Each segment runs over the whole block in place
        // before the next one, which gives the same samples as running them interleaved.
        int pending = 0;
        for (int k = 0; k < count;)
        {
            const Kind kind = stages[(size_t) k].kind;
            int end = k + 1;
            while (end < count && stages[(size_t) end].kind == kind)
                ++end;

            // Relies on the four section kinds coming first in Kind.
            const bool grouped = kind <= sectionMirrored && end - k >= shortestGroupedRun;
            if (grouped)
            {
                if (pending < k)
                    interpret (pending, k, frames, n);
                switch (kind)
                {
                    case sectionBoth:   runGroups<sectionBoth> (k, end - k, frames, n); break;
                    case sectionFirst:  runGroups<sectionFirst> (k, end - k, frames, n); break;
                    case sectionSecond: runGroups<sectionSecond> (k, end - k, frames, n); break;
                    case sectionMirrored: runGroups<sectionMirrored> (k, end - k, frames, n); break;
                    case detector:
                    case detectorMidSide:
                    case detectorThenSection:
                    case transform:
                    default: break;
                }
                pending = end;
            }
            k = end;
        }
        // Stages after the last grouped run, or the whole chain if no run was long enough.
        if (pending < count)
            interpret (pending, count, frames, n);
    }

    // Runs even for an empty chain or block. It stores histories and envelopes and empties the
    // chain, so the chain must be rebuilt before every process().
    finish();
}

void BandPipeline::interpret (int firstStage, int endStage, double* frames, int n) noexcept
{
    const int count = endStage - firstStage;

    // Neighbouring stages of one kind form a run, so the step loop dispatches once per run.
    struct Run
    {
        Kind kind;
        int first, last;
    };
    std::array<Run, (size_t) maxStages> runs;
    int runCount = 0;
    // Runs are maximal stretches of one kind; there are at most as many runs as stages, which
    // bounds the array.
    for (int k = firstStage; k < endStage; ++k)
    {
        if (runCount > 0 && runs[(size_t) runCount - 1].kind == stages[(size_t) k].kind)
            runs[(size_t) runCount - 1].last = k;
        else
            runs[(size_t) runCount++] = { stages[(size_t) k].kind, k, k };
    }

    __m128d* const c = carry;

    // Step t feeds sample t into the first stage while the stage k places further on works on
    // sample t - k; carry[k] holds what stage k - 1 produced one step earlier.
    const int steps = n + count - 1;
    for (int t = 0; t < steps; ++t)
    {
        // After the last sample carry[firstStage] is stale, but low has by then moved past the
        // first stage, so nothing reads it.
        if (t < n)
            c[firstStage] = _mm_loadu_pd (frames + 2 * t);

        // high is the furthest stage that has received a sample; low is the first stage whose
        // sample t - k still lies in the block. For example, n 3, count 2 and t 3 leave only the
        // second stage running.
        const int high = firstStage + std::min (count - 1, t);
        const int low = firstStage + std::max (0, t - n + 1);

        // Runs go last to first so that, across run boundaries too, stages are visited in
        // descending order.
        for (int r = runCount - 1; r >= 0; --r)
        {
            const Run& run = runs[(size_t) r];
            const int from = std::max (low, run.first), to = std::min (high, run.last);
            if (from > to)
                continue;
            switch (run.kind)
            {
                case sectionBoth:     runStages<sectionBoth> (from, to); break;
                case sectionFirst:    runStages<sectionFirst> (from, to); break;
                case sectionSecond:   runStages<sectionSecond> (from, to); break;
                case sectionMirrored: runStages<sectionMirrored> (from, to); break;
                case detector:        runStages<detector> (from, to); break;
                case detectorMidSide: runStages<detectorMidSide> (from, to); break;
                case detectorThenSection: runStages<detectorThenSection> (from, to); break;
                case transform:
                default:              runStages<transform> (from, to); break;
            }
        }

        // carry[endStage] is the chain's output for sample t - count + 1.
        if (t >= count - 1)
            _mm_storeu_pd (frames + 2 * (t - count + 1), c[endStage]);
    }
}

void BandPipeline::finish() noexcept
{
    for (int k = 0; k < stageCount; ++k)
    {
        Stage& s = stages[(size_t) k];
        // Transforms carry no history.
        if (s.kind == transform || s.history == nullptr)
            continue;

        alignas (16) double s1[2], s2[2];
        _mm_store_pd (s1, s.s1);
        _mm_store_pd (s2, s.s2);
        const bool isDetector = s.kind == detector || s.kind == detectorMidSide || s.kind == detectorThenSection;
        // The merged section always ran on both lanes, so both lanes of its history are stored,
        // with snapping.
        if (s.kind == detectorThenSection)
        {
            alignas (16) double t1[2], t2[2];
            _mm_store_pd (t1, s.sectionS1);
            _mm_store_pd (t2, s.sectionS2);
            for (int lane = 0; lane < 2; ++lane)
            {
                s.sectionHistory->s1[lane] = snapped (t1[lane]);
                s.sectionHistory->s2[lane] = snapped (t2[lane]);
            }
        }

        for (int lane = 0; lane < 2; ++lane)
        {
            if (! writesLane (s.lanes, lane))
                continue;
            // Detector filters run per sample and keep their exact history; section histories are
            // snapped to keep denormals away.
            s.history->s1[lane] = isDetector ? s1[lane] : snapped (s1[lane]);
            s.history->s2[lane] = isDetector ? s2[lane] : snapped (s2[lane]);
        }

        if (isDetector)
        {
            alignas (16) double e[2];
            _mm_store_pd (e, s.envelope);
            // A single-lane detector copies its one lane's envelope to both entries; firstMirrored
            // reads lane 0.
            const int from = s.lanes == Lanes::second ? 1 : 0;
            if (s.lanes == Lanes::both)
            {
                s.envelopes[0] = (float) e[0];
                s.envelopes[1] = (float) e[1];
            }
            else
            {
                s.envelopes[0] = s.envelopes[1] = (float) e[from];
            }
        }
    }
    // The chain is emptied; the next block adds its stages again, reading the histories stored
    // above.
    stageCount = 0;
}
} // namespace vornel::dsp
