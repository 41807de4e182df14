#pragma once

#include <array>

#include <emmintrin.h>

#include "processor/dsp/BandDesign.h"

namespace vornel::dsp
{
/** History of one second-order section (transposed direct form II) for the two lanes:
    lane 0 is left, mid or the only channel, lane 1 right or side. */
struct SectionHistory
{
    double s1[2] { 0.0, 0.0 };
    double s2[2] { 0.0, 0.0 };

    void clear() noexcept { *this = {}; }
    bool isClear() const noexcept { return s1[0] == 0.0 && s1[1] == 0.0 && s2[0] == 0.0 && s2[1] == 0.0; }
};

/** Which lanes a stage writes. The others pass through and keep their history untouched. */
enum class Lanes : int
{
    both,
    first,
    second,
    firstMirrored // lane 0 filtered and copied into lane 1: a mono signal carried in both lanes
};

enum class LaneTransform : int
{
    toMidSide,   // (l, r) -> ((l + r) / 2, (l - r) / 2)
    fromMidSide, // (m, s) -> (m + s, m - s)
    listenMid,   // (m, s) -> (m, m)
    listenSide,  // (m, s) -> (s, -s)
    listenLeft,  // (l, r) -> (l, 0)
    listenRight  // (l, r) -> (0, r)
};

/** A chain of band stages run over an interleaved two-lane buffer, both lanes in one SSE2
    register. One transposed-direct-form-II section is a chain of dependent multiplies and
    adds, so running it sample by sample leaves the processor waiting; here every stage of
    the chain works on its own sample (stage k on sample t - k), which makes all stages of
    one step independent of each other. Each section does exactly the arithmetic of a
    plain biquad loop, so the result is the same to the bit.

    Build the chain (add…), then process() once: histories are read when a stage is added
    and written back at the end of process(). Holds no heap memory; never allocates. */
class BandPipeline
{
public:
    static constexpr int maxStages = 12 * (maxSections + 4);

    void clear() noexcept { stageCount = 0; }
    int getStageCount() const noexcept { return stageCount; }

    /** A section with coefficients b0 b1 b2 a1 a2 (a0 = 1). History snaps to zero at the end
        of process(), as a block-processed IIR filter's does, to keep denormals away. */
    bool addSection (const double* coefficients, SectionHistory& history, Lanes lanes) noexcept;

    bool addTransform (LaneTransform transform) noexcept;

    /** A level detector: a section that reads the signal at this point of the chain without
        changing it, feeding an envelope follower per lane (squared level, fast up with
        `attack`, slow down with `release`). With midSideInput the detector hears the mid and
        side of the two lanes. The envelope of the lanes not in `lanes` is copied from the
        one that is. History does not snap (it is a per-sample filter). */
    bool addDetector (const double* coefficients, SectionHistory& history, float* envelopes, float attack, float release,
                      Lanes lanes, bool midSideInput) noexcept;

    /** Runs the chain over frames[0 … 2n-1] (lane 0, lane 1, lane 0, …) in place. */
    void process (double* frames, int n) noexcept;

private:
    enum Kind : int { sectionBoth, sectionFirst, sectionSecond, sectionMirrored, detector, detectorMidSide, detectorThenSection, transform };

    struct alignas (16) Stage
    {
        __m128d b0, b1, b2, a1, a2;
        __m128d s1, s2;
        __m128d envelope, attack, release;
        // A detector directly followed by a two-lane section runs as one stage: both hear
        // the same input, and one stage per band keeps the step loop short.
        __m128d sectionB0, sectionB1, sectionB2, sectionA1, sectionA2, sectionS1, sectionS2;
        SectionHistory* sectionHistory;
        Kind kind;
        int transform;
        Lanes lanes;
        SectionHistory* history;
        float* envelopes;
    };

    bool add (const Stage& stage) noexcept;
    void finish() noexcept;
    template <int kind>
    void runStages (int from, int to) noexcept;
    void interpret (int first, int last, double* frames, int n) noexcept;
    template <int kind, int size>
    void runGroup (int first, double* frames, int n) noexcept;
    template <int kind>
    void runGroups (int first, int length, double* frames, int n) noexcept;

    static inline __m128d runSection (__m128d x, Stage& s) noexcept
    {
        const __m128d y = _mm_add_pd (_mm_mul_pd (x, s.b0), s.s1);
        s.s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (x, s.b1), _mm_mul_pd (y, s.a1)), s.s2);
        s.s2 = _mm_sub_pd (_mm_mul_pd (x, s.b2), _mm_mul_pd (y, s.a2));
        return y;
    }

    std::array<Stage, (size_t) maxStages> stages;
    __m128d carry[maxStages + 1];
    int stageCount = 0;
};
} // namespace vornel::dsp
