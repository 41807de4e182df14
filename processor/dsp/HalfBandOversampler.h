#pragma once

#include <vector>

#include <juce_dsp/juce_dsp.h>

namespace vornel::dsp
{
/** 2× oversampling of up to two channels with the half-band equiripple FIR filters of
    juce::dsp::Oversampling (one stage, maximum quality, integer latency), computed the same
    way sample for sample. JUCE's stage shifts its whole history by one sample per output and
    runs one channel at a time; here the history stays put, the zero taps of the half-band
    filters are never visited, and one SSE register carries both channels of two successive
    samples. The sums run over the taps in the same order as JUCE's, so the output is JUCE's
    to the bit.

    prepare() allocates; everything else is for the audio thread and never does. */
class HalfBandOversampler
{
public:
    void prepare (int numChannels, int maxBlockSize);
    void reset() noexcept;

    /** Upsamples input (1 or 2 channels) into the internal buffer and returns a view of it,
        2 × input.getNumSamples() samples long. */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<float>& input) noexcept;

    /** Filters the internal buffer back down into output (as many channels as went up). */
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

    /** Host-rate samples, a whole number: the filters' delay plus the fractional delay that
        completes it. */
    float getLatencyInSamples() const noexcept { return latency; }

    int getUpTapCount() const noexcept { return (int) upTaps.size(); }
    int getDownTapCount() const noexcept { return (int) downTaps.size(); }

private:
    struct Tap
    {
        float coefficient;
        int older, newer; // how many frames back each sample of the symmetric pair lies
    };

    void runFilter (const float* history, int historyStart, int n, const std::vector<Tap>& taps, float* out) const noexcept;

    std::vector<Tap> upTaps, downTaps;
    float upCentre = 0.0f, downCentre = 0.0f;
    int upCentreDelay = 0, downOddDelay = 0;
    int upHistory = 0, downHistory = 0; // frames of history kept before each block

    // Interleaved (left, right) frames: history followed by the block.
    std::vector<float> upFrames, downFrames, downOddFrames, filtered;
    juce::AudioBuffer<float> oversampled;
    int channels = 0, maxBlock = 0;

    // The fractional delay (a first-order Thiran allpass) that makes the latency whole.
    float fractionalDelay = 0.0f, thiranFraction = 0.0f, thiranAlpha = 0.0f;
    int thiranWhole = 0;
    static constexpr int thiranLength = 16;
    float thiranLine[2][thiranLength] {};
    float thiranPrevious[2] {};
    int thiranWrite = 0;
    float latency = 0.0f;
};
} // namespace vornel::dsp
