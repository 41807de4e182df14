// The spectrum worker: turns captured audio into the three display spectra off the audio
// thread, computing only the newest state and skipping inputs it has already analysed.
#include "processor/PluginProcessor.h"

using namespace vornel::params;
using vornel::analysis::AnalyzerCaptureLane;

// Owns the analysis thread; run() simply enters the processor's worker loop until that loop
// returns.
class SpectrumAnalysisWorker final : public juce::Thread
{
public:
    explicit SpectrumAnalysisWorker (VornelEQAudioProcessor& p) : juce::Thread ("VornelEQ Spectrum Analysis"), processor (p) {}

    void run() override { processor.runSpectrumAnalysisWorkerLoop(); }

private:
    VornelEQAudioProcessor& processor;
};

namespace
{
// Wall-clock time for rate limiting. A stored value of 0 means no analysis has finished yet.
int64_t wallClockMillis() noexcept { return juce::Time::currentTimeMillis(); }
} // namespace

// Eco mode forces 2048. Otherwise the resolution is rounded: 0 or less gives 2048, 1 gives 4096,
// and 2 or more gives 8192. For example, 0.6 rounds to 1 and gives 4096, while a non-finite value
// is treated as 2 and gives 8192.
int VornelEQAudioProcessor::getEffectiveFftSize() const noexcept
{
    if (readGlobal (UiEcoMode) > 0.5f)
        return 2048;

    const float resolution = readGlobal (UiFftResolution);
    const int step = std::isfinite (resolution) ? (int) std::lround (resolution) : 2;
    return step <= 0 ? 2048 : step == 1 ? 4096 : 8192;
}

// Routes are clamped to 0..4 and sizes are 2048, 4096 or 8192, so the stored -1 and 0 never match
// a real route or size. A zero time disables both the interval check and the already-analysed
// check.
void VornelEQAudioProcessor::resetSpectrumBookkeeping() noexcept
{
    lastAnalysisMillis.store (0);
    lastAnalysisTicks.store (0);
    lastRequestedChunkCount.store (-1);
    lastAnalysedChunkCount.store (-1);
    lastRequestedRoute.store (-1);
    lastAnalysedRoute.store (-1);
    lastRequestedFftSize.store (0);
    lastAnalysedFftSize.store (0);
}

int VornelEQAudioProcessor::getSpectrumAnalysisPendingGenerationCount() const noexcept
{
    const auto requested = requestedGeneration.load();
    const auto completed = completedGeneration.load();
    // The difference is clamped to the int maximum, and it is 0 once the worker has caught up.
    return requested <= completed ? 0 : (int) juce::jmin<uint64_t> (requested - completed, 2147483647u);
}

bool VornelEQAudioProcessor::isSpectrumAnalysisWorkerRunning() const
{
    std::lock_guard<std::mutex> lock (workerMutex);
    return spectrumWorker != nullptr && spectrumWorker->isThreadRunning();
}

//==============================================================================
bool VornelEQAudioProcessor::requestSpectrumAnalysisAsync (int minIntervalMs)
{
    if (workerStopRequested.load())
        return false;

    const auto count = (int64_t) getSpectrumCapturePublishedChunkCount();
    const int route = juce::jlimit (0, 4, routedPreRoute.load());
    const int size = getEffectiveFftSize();

    // For example, with minIntervalMs 33, a last analysis at 1000 and now at 1020, 20 < 33 and the
    // request is refused.
    const auto lastMillis = lastAnalysisMillis.load();
    if (minIntervalMs > 0 && lastMillis != 0 && wallClockMillis() - lastMillis < minIntervalMs)
        return false;

    // A request is a duplicate if the last finished analysis already covered the same chunk count,
    // route and size. It is also a duplicate if a pending request has the same count and route and
    // either the same size or already-analysed inputs. So a pending request at 4096 followed by an
    // identical request at 8192 still goes through.
    const bool alreadyAnalysed = lastMillis != 0 && count == lastAnalysedChunkCount.load() && route == lastAnalysedRoute.load()
                                 && size == lastAnalysedFftSize.load();
    const bool samePending = completedGeneration.load() < requestedGeneration.load() && count == lastRequestedChunkCount.load()
                             && route == lastRequestedRoute.load();
    const bool duplicate = samePending ? (alreadyAnalysed || size == lastRequestedFftSize.load()) : alreadyAnalysed;
    if (duplicate)
    {
        skippedDuplicateRequestCount.fetch_add (1);
        return false;
    }

    {
        std::lock_guard<std::mutex> lock (workerMutex);
        // The stop flag is checked again under workerMutex. Stop sets it under this lock, so no
        // worker is created after stop has taken the old one.
        if (workerStopRequested.load())
            return false;

        if (spectrumWorker == nullptr)
        {
            spectrumWorker = std::make_unique<SpectrumAnalysisWorker> (*this);
            if (! spectrumWorker->startThread (juce::Thread::Priority::high))
            {
                // On a failed start the pointer is dropped, so the next request tries again.
                spectrumWorker.reset();
                return false;
            }
        }
    }

    lastRequestedChunkCount.store (count);
    lastRequestedRoute.store (route);
    lastRequestedFftSize.store (size);

    // fetch_add returns the earlier generation. If the worker had not yet completed it, this
    // request merges with that one into a single later analysis and is counted as coalesced.
    const auto previous = requestedGeneration.fetch_add (1);
    if (completedGeneration.load() < previous)
        coalescedRequestCount.fetch_add (1);

    workerWakeEvent.signal();
    return true;
}

void VornelEQAudioProcessor::runSpectrumAnalysisWorkerLoop()
{
    // The worker also stops once spectrumWorker has been moved out by stopSpectrumAnalysisWorker.
    const auto shouldStop = [this] {
        std::lock_guard<std::mutex> lock (workerMutex);
        return workerStopRequested.load() || spectrumWorker == nullptr;
    };

    workerWakeEvent.wait (-1);
    if (shouldStop())
        return;

    while (! juce::Thread::currentThreadShouldExit())
    {
        // The generation is snapshotted before analysing, and completed is set to that snapshot.
        // Requests that arrive during the run stay pending, so the loop runs once more. Several
        // requests made before a run collapse into that one run.
        const auto requested = requestedGeneration.load();
        if (completedGeneration.load() < requested)
        {
            {
                std::lock_guard<std::mutex> lock (analyzerMutex);
                runSpectrumAnalysisUnlocked();
            }
            completedGeneration.store (requested);
            if (workerStopRequested.load())
                return;
        }
        else
        {
            // The wait has no timeout. Stop signals this event after asking the thread to exit.
            workerWakeEvent.wait (-1);
            if (shouldStop())
                return;
        }
    }
}

void VornelEQAudioProcessor::stopSpectrumAnalysisWorker()
{
    // The worker is moved out under the lock but joined outside it. shouldStop takes workerMutex,
    // so joining while holding it would leave the worker blocked until the two-second timeout.
    std::unique_ptr<juce::Thread> worker;
    {
        std::lock_guard<std::mutex> lock (workerMutex);
        workerStopRequested.store (true);
        worker = std::move (spectrumWorker);
    }

    if (worker != nullptr)
    {
        worker->signalThreadShouldExit();
        workerWakeEvent.signal();
        worker->stopThread (2000);
    }
}

bool VornelEQAudioProcessor::runSpectrumAnalysisIfStale (int minIntervalMs)
{
    // try_to_lock returns false instead of waiting while the worker or another caller is
    // analysing.
    std::unique_lock<std::mutex> lock (analyzerMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return false;

    const auto lastMillis = lastAnalysisMillis.load();
    if (lastMillis != 0 && wallClockMillis() - lastMillis < (int64_t) minIntervalMs)
        return false;

    runSpectrumAnalysisUnlocked();
    return true;
}

void VornelEQAudioProcessor::runSpectrumAnalysis()
{
    std::lock_guard<std::mutex> lock (analyzerMutex);
    runSpectrumAnalysisUnlocked();
}

//==============================================================================
vornel::analysis::DisplayBlanking VornelEQAudioProcessor::computePostSpectrumBlanking() const noexcept
{
    // Default limits are returned when the global bypass is on. A band counts only if it is
    // active, not excluded by isolating solo, on routing 0, and its slope rounds above 3. Type 0
    // raises the lower limit and type 4 lowers the upper limit, so type-0 bands at 80 Hz and 120
    // Hz give a lower limit of at least 120.
    vornel::analysis::DisplayBlanking limits;
    if (readGlobal (GlobalBypass) > 0.5f)
        return limits;

    const auto isBypassed = [this] (int b) { return readBand (b, Bypass) > 0.5f; };
    bool anySoloed = false;
    for (int b = 0; b < numBands; ++b)
        anySoloed = anySoloed || (! isBypassed (b) && readBand (b, Solo) > 0.5f);
    // Unsoloed bands are skipped only in solo mode 0. Other modes keep every active band.
    const bool isolating = anySoloed && bandSoloMode.load() == 0;

    for (int b = 0; b < numBands; ++b)
    {
        if (isBypassed (b) || (isolating && readBand (b, Solo) <= 0.5f))
            continue;
        if (std::lround (readBand (b, Routing)) != 0 || std::lround (readBand (b, Slope)) <= 3)
            continue;

        const double f = juce::jlimit (20.0, 20000.0, (double) readBand (b, Freq));
        const long type = std::lround (readBand (b, Type));
        if (type == 0)
            limits.lower = juce::jmax (limits.lower, f);
        else if (type == 4)
            limits.upper = juce::jmin (limits.upper, f);
    }
    return limits;
}

void VornelEQAudioProcessor::runSpectrumAnalysisUnlocked()
{
    // The sequence is incremented once before and once after the writes. A reader that compares it
    // around its own read can tell whether an analysis overlapped that read.
    analyzerWriteSequence.fetch_add (1);
    const auto startTicks = juce::Time::getHighResolutionTicks();

    const auto previousTicks = lastAnalysisTicks.load();
    // The first run assumes 1/60 s. Later runs clamp the gap to 1/240..0.25 s, so a 1 s gap counts
    // as 0.25 s.
    const double dt = previousTicks == 0
                          ? 1.0 / 60.0
                          : juce::jlimit (1.0 / 240.0, 0.25, juce::Time::highResolutionTicksToSeconds (startTicks - previousTicks));
    lastAnalysisTicks.store (startTicks);

    const auto publishedChunks = (int64_t) getSpectrumCapturePublishedChunkCount();
    const int size = getEffectiveFftSize();
    auto& fft = size == 2048 ? fft2048 : size == 4096 ? fft4096 : fft8192;

    // The pre and post lanes take any tag. The routed lane is copied using the route number as its
    // tag.
    copyLatestAnalyzerWindow (*postLane, postWindow.data(), AnalyzerCaptureLane::anyTag);
    copyLatestAnalyzerWindow (*preLane, preWindow.data(), AnalyzerCaptureLane::anyTag);

    const auto blanking = computePostSpectrumBlanking();
    // Only the post spectrum receives the blanking limits.
    vornel::analysis::analyzeRing (postWindow.data(), 0, size, sampleRate, dt, fft, fftBuffer.data(), postBins, &blanking);
    vornel::analysis::analyzeRing (preWindow.data(), 0, size, sampleRate, dt, fft, fftBuffer.data(), preBins);

    const int route = juce::jlimit (0, 4, routedPreRoute.load());
    if (route >= 1)
    {
        copyLatestAnalyzerWindow (*routedPreLane, routedPreWindow.data(), route);
        vornel::analysis::analyzeRing (routedPreWindow.data(), 0, size, sampleRate, dt, fft, fftBuffer.data(), routedPreBins);
    }
    else
    {
        // With no route, the routed bins mirror the pre bins one element at a time. The set as a
        // whole is not swapped atomically.
        for (size_t i = 0; i < (size_t) numSpectrumBins; ++i)
            routedPreBins[i].exchange (preBins[i].load());
    }

    lastAnalysisMillis.store (wallClockMillis());
    // Audio that arrived while this ran is not in it, so the count from the start is the one
    // a later request must differ from.
    lastAnalysedChunkCount.store (publishedChunks);
    lastAnalysedRoute.store (route);
    lastAnalysedFftSize.store (size);

    const double micros = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks) * 1.0e6;
    // The time is clamped to 0..60,000,000 microseconds, so it always fits the uint32_t.
    lastSpectrumAnalysisMicros.store ((uint32_t) juce::jlimit (0.0, 60.0e6, std::round (micros)));

    analyzerWriteSequence.fetch_add (1);
}
