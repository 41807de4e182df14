#include "processor/dsp/HalfBandOversampler.h"

#include <cmath>
#include <cstring>

#include <xmmintrin.h>

namespace vornel::dsp
{
namespace
{
// The first stage's design settings of juce::dsp::Oversampling at maximum quality, in the
// same float expressions, so the designed coefficients are the same numbers.
constexpr bool maximumQuality = true;

float upTransition() { return (maximumQuality ? 0.10f : 0.12f) * 0.5f; }
float downTransition() { return (maximumQuality ? 0.12f : 0.15f) * 0.5f; }
float upStopbandDb() { return (maximumQuality ? -90.0f : -70.0f) + (maximumQuality ? 10.0f : 8.0f) * 0.0f; }
float downStopbandDb() { return (maximumQuality ? -75.0f : -60.0f) + (maximumQuality ? 10.0f : 8.0f) * 0.0f; }

struct Design
{
    std::vector<float> fir;
    int order;
};

Design design (float transition, float stopbandDb)
{
    auto c = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transition, stopbandDb);
    Design d;
    d.order = (int) c->getFilterOrder();
    d.fir.assign (c->getRawCoefficients(), c->getRawCoefficients() + d.order + 1);
    return d;
}
} // namespace

void HalfBandOversampler::prepare (int numChannels, int maxBlockSize)
{
    channels = juce::jlimit (1, 2, numChannels);
    maxBlock = juce::jmax (1, maxBlockSize);

    // JUCE keeps the newest sample at index N-1 of an N-tap line and pairs index k with
    // N-1-k; only even indices ever hold samples, so index p lies (N-1-p)/2 frames back.
    const auto makeTaps = [] (const Design& d, std::vector<Tap>& taps) {
        const int n = d.order + 1;
        taps.clear();
        for (int k = 0; k < n / 2; k += 2)
            taps.push_back ({ d.fir[(size_t) k], (n - 1 - k) / 2, k / 2 });
    };

    const auto up = design (upTransition(), upStopbandDb());
    const auto down = design (downTransition(), downStopbandDb());
    makeTaps (up, upTaps);
    makeTaps (down, downTaps);

    const int nUp = up.order + 1, nDown = down.order + 1;
    upCentre = up.fir[(size_t) (nUp / 2)];
    // JUCE's second output reads index N/2 + 1; an odd index there never holds a sample.
    upCentreDelay = ((nUp - 1 - (nUp / 2 + 1)) % 2 == 0) ? (nUp - 1 - (nUp / 2 + 1)) / 2 : -1;
    downCentre = down.fir[(size_t) (nDown / 2)];
    downOddDelay = nDown / 4 + 1;

    upHistory = (nUp - 1) / 2 + 1;
    downHistory = juce::jmax ((nDown - 1) / 2, downOddDelay) + 1;

    // Two spare frames past the block: the last pair of a block of odd length reads one frame
    // beyond it (and throws that lane away).
    upFrames.assign ((size_t) (2 * (upHistory + maxBlock + 2)), 0.0f);
    downFrames.assign ((size_t) (2 * (downHistory + maxBlock + 2)), 0.0f);
    downOddFrames.assign ((size_t) (2 * (downHistory + maxBlock + 2)), 0.0f);
    filtered.assign ((size_t) (2 * (maxBlock + 2)), 0.0f);
    oversampled.setSize (2, 2 * maxBlock, false, true, false);

    // Integer latency as juce::dsp::Oversampling makes it: a Thiran fractional delay of
    // 1 - frac(latency), moved to 0.618 … 1.618 where the allpass behaves well.
    const float filterLatency = (float) (up.order + down.order) * 0.5f / 2.0f;
    fractionalDelay = 1.0f - (filterLatency - std::floor (filterLatency));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;

    const float delay = juce::jlimit (0.0f, 8.0f, fractionalDelay);
    thiranWhole = (int) std::floor (delay);
    thiranFraction = delay - (float) thiranWhole;
    if (thiranFraction < 0.618f && thiranWhole >= 1)
    {
        thiranFraction++;
        thiranWhole--;
    }
    thiranAlpha = (1 - thiranFraction) / (1 + thiranFraction);
    latency = filterLatency + fractionalDelay;

    reset();
}

void HalfBandOversampler::reset() noexcept
{
    std::fill (upFrames.begin(), upFrames.end(), 0.0f);
    std::fill (downFrames.begin(), downFrames.end(), 0.0f);
    std::fill (downOddFrames.begin(), downOddFrames.end(), 0.0f);
    oversampled.clear();
    for (auto& line : thiranLine)
        std::fill (std::begin (line), std::end (line), 0.0f);
    thiranPrevious[0] = thiranPrevious[1] = 0.0f;
    thiranWrite = 0;
}

void HalfBandOversampler::runFilter (const float* history, int start, int n, const std::vector<Tap>& taps, float* out) const noexcept
{
    // out receives interleaved (left, right) frames. Each lane's sum is accumulated tap by tap
    // in JUCE's order; four lanes hold two frames, and two sums run side by side so the adds
    // do not wait on each other.
    const Tap* t = taps.data();
    const int count = (int) taps.size();
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        const float* base = history + 2 * (start + i);
        __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
        for (int k = 0; k < count; ++k)
        {
            const __m128 c = _mm_set1_ps (t[k].coefficient);
            const float* older = base - 2 * t[k].older;
            const float* newer = base - 2 * t[k].newer;
            a = _mm_add_ps (a, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (older), _mm_loadu_ps (newer)), c));
            b = _mm_add_ps (b, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (older + 4), _mm_loadu_ps (newer + 4)), c));
        }
        _mm_storeu_ps (out + 2 * i, a);
        _mm_storeu_ps (out + 2 * i + 4, b);
    }

    for (; i < n; i += 2)
    {
        // The frame after the block is padding; its lanes are written to spare space.
        const float* base = history + 2 * (start + i);
        __m128 a = _mm_setzero_ps();
        for (int k = 0; k < count; ++k)
        {
            const __m128 c = _mm_set1_ps (t[k].coefficient);
            a = _mm_add_ps (a, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (base - 2 * t[k].older), _mm_loadu_ps (base - 2 * t[k].newer)), c));
        }
        _mm_storeu_ps (out + 2 * i, a);
    }
}

juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<float>& input) noexcept
{
    const int n = juce::jmin ((int) input.getNumSamples(), maxBlock);
    const bool stereo = input.getNumChannels() > 1 && channels > 1;
    const float* inL = input.getChannelPointer (0);
    const float* inR = stereo ? input.getChannelPointer (1) : inL;

    float* frames = upFrames.data();
    float* block = frames + 2 * upHistory;
    for (int i = 0; i < n; ++i)
    {
        block[2 * i] = 2 * inL[i];
        block[2 * i + 1] = 2 * inR[i];
    }
    block[2 * n] = block[2 * n + 1] = 0.0f;

    float* even = filtered.data();
    runFilter (frames, upHistory, n, upTaps, even);

    float* outL = oversampled.getWritePointer (0);
    float* outR = oversampled.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        const float* centre = block + 2 * (i - upCentreDelay);
        outL[2 * i] = even[2 * i];
        outR[2 * i] = even[2 * i + 1];
        outL[2 * i + 1] = upCentreDelay >= 0 ? centre[0] * upCentre : 0.0f;
        outR[2 * i + 1] = upCentreDelay >= 0 ? centre[1] * upCentre : 0.0f;
    }

    std::memmove (frames, frames + 2 * n, sizeof (float) * (size_t) (2 * upHistory));

    const size_t numChannels = stereo ? 2 : 1;
    return juce::dsp::AudioBlock<float> (oversampled).getSubsetChannelBlock (0, numChannels).getSubBlock (0, (size_t) (2 * n));
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const int n = juce::jmin ((int) output.getNumSamples(), maxBlock);
    const bool stereo = output.getNumChannels() > 1 && channels > 1;
    const float* upL = oversampled.getReadPointer (0);
    const float* upR = stereo ? oversampled.getReadPointer (1) : upL;

    float* evenFrames = downFrames.data();
    float* oddFrames = downOddFrames.data();
    float* even = evenFrames + 2 * downHistory;
    float* odd = oddFrames + 2 * downHistory;
    for (int i = 0; i < n; ++i)
    {
        even[2 * i] = upL[2 * i];
        even[2 * i + 1] = upR[2 * i];
        odd[2 * i] = upL[2 * i + 1];
        odd[2 * i + 1] = upR[2 * i + 1];
    }
    even[2 * n] = even[2 * n + 1] = 0.0f;

    float* sums = filtered.data();
    runFilter (evenFrames, downHistory, n, downTaps, sums);

    float* outL = output.getChannelPointer (0);
    float* outR = stereo ? output.getChannelPointer (1) : nullptr;
    const bool delayed = fractionalDelay > 0.0f;
    int w = thiranWrite;
    constexpr int mask = thiranLength - 1;

    for (int i = 0; i < n; ++i)
    {
        const float* oddDelayed = odd + 2 * (i - downOddDelay);
        float y[2] = { sums[2 * i] + oddDelayed[0] * downCentre, sums[2 * i + 1] + oddDelayed[1] * downCentre };

        if (delayed)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                thiranLine[ch][w] = y[ch];
                const float v1 = thiranLine[ch][(w - thiranWhole) & mask];
                const float v2 = thiranLine[ch][(w - thiranWhole - 1) & mask];
                y[ch] = thiranFraction == 0.0f ? v1 : v2 + thiranAlpha * (v1 - thiranPrevious[ch]);
                thiranPrevious[ch] = y[ch];
            }
            w = (w + 1) & mask;
        }

        outL[i] = y[0];
        if (outR != nullptr)
            outR[i] = y[1];
    }
    thiranWrite = w;

    std::memmove (evenFrames, evenFrames + 2 * n, sizeof (float) * (size_t) (2 * downHistory));
    std::memmove (oddFrames, oddFrames + 2 * n, sizeof (float) * (size_t) (2 * downHistory));
}
} // namespace vornel::dsp
