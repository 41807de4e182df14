// Analyser capture under leases, and the level meters. The audio-thread side never blocks,
// allocates or waits for a reader.
#include "processor/PluginProcessor.h"

using vornel::analysis::AnalyzerCaptureLane;

namespace
{
// Only ever raises the lease, never shortens it: a failed compare_exchange_weak reloads current,
// and the loop stops once current is at least wanted. A request of zero or less asks for one
// block. Example: lease 3, request 8 gives 8; lease 10, request 8 leaves 10.
void raiseLease (std::atomic<int>& lease, int blocks) noexcept
{
    const int wanted = juce::jmax (blocks, 1);
    int current = lease.load();
    while (current < wanted && ! lease.compare_exchange_weak (current, wanted))
    {
    }
}

// Takes one block from the lease if any remains and returns whether this block may capture. A
// spurious failure or a concurrent change reloads current and retries; at zero nothing is written
// and it returns false. A lease of 3 therefore grants exactly three successful calls.
bool consumeLease (std::atomic<int>& lease) noexcept
{
    int current = lease.load (std::memory_order_relaxed);
    while (current > 0)
        if (lease.compare_exchange_weak (current, current - 1, std::memory_order_acq_rel))
            return true;
    return false;
}

float meterDisplayLevel (double linear) noexcept
{
    // Maps linear amplitude onto 0..1 across 60 dB: 1.0 (0 dBFS) gives 1, 0.0316 (-30 dB) gives
    // 0.5, 0.001 (-60 dB) gives 0. The 1e-7 offset keeps log10 finite for silence, which lands
    // near -140 dB and clamps to 0; levels above full scale clamp to 1.
    return (float) juce::jlimit (0.0, 1.0, (20.0 * std::log10 (linear + 1.0e-7) + 60.0) / 60.0);
}
} // namespace

//==============================================================================
void VornelEQAudioProcessor::requestSpectrumCapture (int blocks) noexcept { raiseLease (spectrumLeaseBlocks, blocks); }
void VornelEQAudioProcessor::requestMeterCapture (int blocks) noexcept { raiseLease (meterLeaseBlocks, blocks); }

// The returned value is the meter lease after raising, so it can exceed blocks when an earlier
// request was longer.
int VornelEQAudioProcessor::requestAnalyzerCapture (int blocks) noexcept
{
    requestSpectrumCapture (blocks);
    requestMeterCapture (blocks);
    return meterLeaseBlocks.load();
}

// Storing zero ends capture from the next consume on; a consume racing with the store may still
// take one block.
void VornelEQAudioProcessor::clearSpectrumCaptureLease() noexcept { spectrumLeaseBlocks.store (0); }
void VornelEQAudioProcessor::clearMeterCaptureLease() noexcept { meterLeaseBlocks.store (0); }

void VornelEQAudioProcessor::clearAnalyzerCaptureLease() noexcept
{
    clearSpectrumCaptureLease();
    clearMeterCaptureLease();
}

bool VornelEQAudioProcessor::consumeSpectrumCaptureLease() noexcept { return consumeLease (spectrumLeaseBlocks); }
bool VornelEQAudioProcessor::consumeMeterCaptureLease() noexcept { return consumeLease (meterLeaseBlocks); }

// The largest count across the three lanes, so progress shows whenever any one lane has published.
uint64_t VornelEQAudioProcessor::getSpectrumCapturePublishedChunkCount() const noexcept
{
    return juce::jmax (postLane->publishedCount.load(), preLane->publishedCount.load(), routedPreLane->publishedCount.load());
}

// Each call takes at most one block from each lease; captureBlockCount counts only the calls that
// granted spectrum or meter capture.
VornelEQAudioProcessor::CaptureThisBlock VornelEQAudioProcessor::takeCaptureLeases() noexcept
{
    CaptureThisBlock capture;
    capture.spectrum = consumeSpectrumCaptureLease();
    capture.meters = consumeMeterCaptureLease();

    if (capture.spectrum || capture.meters)
        captureBlockCount.fetch_add (1, std::memory_order_relaxed);

    return capture;
}

//==============================================================================
void VornelEQAudioProcessor::resetAnalyzer (double newSampleRate)
{
    std::lock_guard<std::mutex> lock (analyzerMutex);
    // The sequence is bumped once before and once after the rewrite, so each reset adds exactly
    // two and a reader can tell its view overlapped one.
    analyzerWriteSequence.fetch_add (1);
    sampleRate = newSampleRate; // the worker reads it under this lock

    for (auto* lane : { postLane.get(), preLane.get(), routedPreLane.get() })
        vornel::analysis::resetAnalyzerCaptureLane (*lane);
    for (auto* bins : { &postBins, &preBins, &routedPreBins })
        for (auto& bin : *bins)
            bin.store (0.0f);
    // Unlike beginSpectrumCaptureEpoch, a reset also clears the windows and the FFT buffer and
    // takes the new sample rate.
    for (auto* buffer : { &postWindow, &preWindow, &routedPreWindow, &fftBuffer })
        std::fill (buffer->begin(), buffer->end(), 0.0f);
    resetSpectrumBookkeeping();

    analyzerWriteSequence.fetch_add (1);
}

void VornelEQAudioProcessor::beginSpectrumCaptureEpoch()
{
    std::lock_guard<std::mutex> lock (analyzerMutex);
    // Same bracketing as resetAnalyzer, but sampleRate, the windows and fftBuffer are kept; the
    // lanes only start a new epoch and the published bins return to zero.
    analyzerWriteSequence.fetch_add (1);

    for (auto* lane : { postLane.get(), preLane.get(), routedPreLane.get() })
        vornel::analysis::beginAnalyzerLaneEpoch (*lane);
    for (auto* bins : { &postBins, &preBins, &routedPreBins })
        for (auto& bin : *bins)
            bin.store (0.0f);
    resetSpectrumBookkeeping();

    analyzerWriteSequence.fetch_add (1);
}

//==============================================================================
void VornelEQAudioProcessor::pushToFFT (const float* samples, int count) noexcept
{
    // Route 0 tags the unrouted post and pre lanes; the routed lane uses routes 1 to 4.
    vornel::analysis::pushAnalyzerSamples (*postLane, samples, count, 0);
}

void VornelEQAudioProcessor::pushToPreFFT (const float* samples, int count) noexcept
{
    vornel::analysis::pushAnalyzerSamples (*preLane, samples, count, 0);
}

void VornelEQAudioProcessor::pushToRoutedPreFFT (const float* left, const float* right, int count) noexcept
{
    // Routes: below 1 is off, 1 mid, 2 side, 3 left, 4 right; anything above 4 is treated as
    // right. Example with L = 0.6, R = 0.2: mid pushes 0.4, side pushes 0.2.
    const int route = juce::jmin (routedPreRoute.load (std::memory_order_relaxed), 4);
    if (route < 1 || left == nullptr)
        return;

    auto* mix = analyzerScratch.data();
    // Works in chunks of at most analyzerChunkLimit so mix is never written past that many samples
    // per pass; e.g. 1000 samples with a limit of 256 go as 256, 256, 256, 232.
    for (int start = 0; start < count; start += analyzerChunkLimit)
    {
        const int length = juce::jmin (analyzerChunkLimit, count - start);
        const float* l = left + start;
        const float* r = right != nullptr ? right + start : nullptr;

        const float* source = mix;
        if (r == nullptr)
        {
            // A mono buffer has no side; every other route is the one channel.
            if (route == 2)
                std::fill (mix, mix + length, 0.0f);
            else
                source = l;
        }
        else if (route == 1 || route == 2)
        {
            // Mid is (L+R)/2 and side (L-R)/2, the halving keeping a full-scale mono signal at
            // full scale in mid.
            const float sign = route == 1 ? 1.0f : -1.0f;
            for (int i = 0; i < length; ++i)
                mix[i] = (l[i] + sign * r[i]) * 0.5f;
        }
        else
        {
            // Left and right need no copy: the lane reads the buffer channel directly.
            source = route == 3 ? l : r;
        }

        vornel::analysis::pushAnalyzerSamples (*routedPreLane, source, length, route);
    }
}

void VornelEQAudioProcessor::captureAnalyzerAudio (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                                                   bool preEqualiser) noexcept
{
    if (numChannels <= 0 || numSamples <= 0)
        return;

    // Only the first two channels are read; with one channel, the mono mix is a straight copy of
    // it.
    const float* left = buffer.getReadPointer (0);
    const float* right = numChannels > 1 ? buffer.getReadPointer (1) : nullptr;
    auto* mix = analyzerScratch.data();

    for (int start = 0; start < numSamples; start += analyzerChunkLimit)
    {
        const int length = juce::jmin (analyzerChunkLimit, numSamples - start);
        if (right != nullptr)
            for (int i = 0; i < length; ++i)
                mix[i] = (left[start + i] + right[start + i]) * 0.5f;
        else
            std::copy (left + start, left + start + length, mix);

        if (preEqualiser)
        {
            // The pre lane must be fed before pushToRoutedPreFFT, because that call reuses the
            // same scratch buffer for its own mix and overwrites these samples.
            pushToPreFFT (mix, length);
            pushToRoutedPreFFT (left + start, right != nullptr ? right + start : nullptr, length);
        }
        else
        {
            pushToFFT (mix, length);
        }
    }
}

//==============================================================================
void VornelEQAudioProcessor::prepareMeters()
{
    // Per-sample one-pole coefficients from time constants of 150 ms (mean-square attack), 1.2 s
    // (envelope release) and 0.8 s (peak decay); at 48 kHz the attack is exp(-1/7200), about
    // 0.999861. sampleRate must already hold the new rate.
    meterAttack = std::exp (-1.0 / (0.15 * sampleRate));
    meterRelease = std::exp (-1.0 / (1.2 * sampleRate));
    meterPeakDecay = std::exp (-1.0 / (0.8 * sampleRate));
    meterMeanSquare = {};
    meterRmsEnvelope = {};
    meterHeldPeak = {};
    meterSkippedSamples.store (0);
    for (auto* meter : { &peakL, &peakR, &rmsL, &rmsR })
        meter->store (0.0f);
}

void VornelEQAudioProcessor::skipMeters (int numSamples) noexcept
{
    // Unmetered samples pile up to at most 60 seconds' worth, e.g. 2,880,000 at 48 kHz; negative
    // counts add nothing. After that long, every decay factor is effectively zero anyway.
    const auto cap = (int64_t) (60.0 * sampleRate);
    const auto skipped = meterSkippedSamples.load (std::memory_order_relaxed) + juce::jmax (0, numSamples);
    meterSkippedSamples.store (juce::jmin (skipped, cap), std::memory_order_relaxed);
}

void VornelEQAudioProcessor::measureMeters (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    if (numChannels <= 0)
        return;

    // Catch up with the blocks nobody metered, exactly as silence would have decayed them:
    // the mean square falls with the attack coefficient A, and the envelope, which never sits
    // below it, follows with the release coefficient R.
    if (const auto skipped = meterSkippedSamples.load (std::memory_order_relaxed); skipped > 0)
    {
        const double s = (double) skipped;
        const double a = meterAttack, r = meterRelease;
        const double aS = std::pow (a, s), rS = std::pow (r, s);
        // With silent input the mean square after k samples is m·a^k, and the envelope takes the
        // release branch each step, so its catch-up is e·r^s + (1-r)·m·a·(r^s - a^s)/(r - a). When
        // r and a coincide, the sum turns into s·r^s, and that branch also avoids dividing by
        // nearly zero.
        const double follow = std::abs (r - a) > 1.0e-15 ? (1.0 - r) * a * (rS - aS) / (r - a) : (1.0 - r) * s * rS;
        for (size_t ch = 0; ch < 2; ++ch)
        {
            meterRmsEnvelope[ch] = meterRmsEnvelope[ch] * rS + meterMeanSquare[ch] * follow;
            meterMeanSquare[ch] *= aS;
            meterHeldPeak[ch] *= std::pow (meterPeakDecay, s);
        }
        meterSkippedSamples.store (0, std::memory_order_relaxed);
    }

    // One decay factor for the whole block; an empty block is treated as one sample.
    const double blockDecay = std::pow (meterPeakDecay, (double) juce::jmax (numSamples, 1));
    for (size_t ch = 0; ch < 2; ++ch)
    {
        // A mono buffer feeds channel 0 to both meters.
        const float* x = buffer.getReadPointer (juce::jmin ((int) ch, numChannels - 1));
        double meanSquare = meterMeanSquare[ch], envelope = meterRmsEnvelope[ch], blockPeak = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            const double v = x[i];
            meanSquare = v * v * (1.0 - meterAttack) + meterAttack * meanSquare;
            // The envelope jumps up at once to a rising mean square and otherwise releases towards
            // it with R.
            envelope = meanSquare > envelope ? meanSquare : envelope * meterRelease + meanSquare * (1.0 - meterRelease);
            blockPeak = juce::jmax (blockPeak, std::abs (v));
        }
        meterMeanSquare[ch] = meanSquare;
        meterRmsEnvelope[ch] = envelope;

        auto& held = meterHeldPeak[ch];
        // The held peak rises instantly to a louder block and otherwise glides towards the block
        // peak; e.g. held 0.8, block peak 0.2, blockDecay 0.9 gives 0.74.
        held = blockPeak >= held ? blockPeak : held * blockDecay + blockPeak * (1.0 - blockDecay);
    }

    peakL.store (meterDisplayLevel (meterHeldPeak[0]), std::memory_order_relaxed);
    peakR.store (meterDisplayLevel (meterHeldPeak[1]), std::memory_order_relaxed);
    // The RMS meters show the square root of the envelope, not of the raw mean square.
    rmsL.store (meterDisplayLevel (std::sqrt (meterRmsEnvelope[0])), std::memory_order_relaxed);
    rmsR.store (meterDisplayLevel (std::sqrt (meterRmsEnvelope[1])), std::memory_order_relaxed);
}
