// Per-block global solo routing: the soloed instance hands its processed audio to the
// monitoring instance through its own lock-free FIFO and fades its own output out; every
// other instance fades out; the monitor plays what it reads.
#include "processor/PluginProcessor.h"

#include <sched.h>

namespace
{
int nextPowerOfTwoAtLeast (int value)
{
    int size = 1;
    while (size < value)
        size <<= 1;
    return size;
}

// Holds a FIFO's reader side for one read; another reader that finds it taken gives up.
class FifoReadTurn
{
public:
    explicit FifoReadTurn (std::atomic<bool>& busyFlag) noexcept
        : busy (busyFlag), owned (! busyFlag.exchange (true, std::memory_order_acquire)) {}
    ~FifoReadTurn()
    {
        if (owned)
            busy.store (false, std::memory_order_release);
    }
    FifoReadTurn (const FifoReadTurn&) = delete;
    FifoReadTurn& operator= (const FifoReadTurn&) = delete;

    bool isOwned() const noexcept { return owned; }

private:
    std::atomic<bool>& busy;
    const bool owned;
};
} // namespace

void VornelEQAudioProcessor::prepareSoloRoute (int maximumBlockSize)
{
    // A monitor may be reading this FIFO on its own audio thread right now: take the reader's
    // turn (at most one read long) before the storage moves, and keep readers out meanwhile.
    soloFifoPrepared.store (false);
    while (soloFifoReaderBusy.exchange (true, std::memory_order_acquire))
        sched_yield();

    soloFifoCapacity = nextPowerOfTwoAtLeast (juce::jmax (32768, 16 * juce::jmax (1, maximumBlockSize)));
    soloFifoStorage.setSize (2, soloFifoCapacity, false, true, false);
    soloFifoStorage.clear();
    // Both threads use the storage through these pointers only: the buffer's own bookkeeping
    // (its "cleared" flag) would be written by one thread and read by the other.
    for (int ch = 0; ch < 2; ++ch)
        soloFifoChannels[(size_t) ch] = soloFifoStorage.getWritePointer (ch);
    soloFifoStorageClear = true;
    soloFifo.setTotalSize (soloFifoCapacity);
    soloFifoOverflow.store (false);

    lastSoloSource = nullptr;
    monitorReceiving = false;
    const int rampLength = (int) std::lround (0.005 * sampleRate);
    soloRouteGain.setRampLength (rampLength);
    soloRouteGain.snapTo (soloRouteGain.getTargetValue());
    monitorDeclickLength = juce::jmax (1, rampLength);
    monitorDeclickRemaining = 0;

    soloFifoPrepared.store (true);
    soloFifoReaderBusy.store (false, std::memory_order_release);
}

int VornelEQAudioProcessor::publishSoloMonitorAudio (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (numSamples < 1 || soloFifoCapacity < 2 || buffer.getNumChannels() < 1 || soloFifoOverflow.load())
        return 0;

    if (soloFifo.getFreeSpace() < numSamples)
    {
        // The monitor is not keeping up: stop until it has thrown the backlog away.
        soloFifoOverflow.store (true);
        return 0;
    }

    int start1, size1, start2, size2;
    soloFifo.prepareToWrite (numSamples, start1, size1, start2, size2);

    const bool silent = buffer.hasBeenCleared();
    if (! (silent && soloFifoStorageClear))
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            float* fifo = soloFifoChannels[(size_t) ch];
            if (silent)
            {
                juce::FloatVectorOperations::clear (fifo + start1, size1);
                juce::FloatVectorOperations::clear (fifo + start2, size2);
            }
            else
            {
                const float* from = buffer.getReadPointer (juce::jmin (ch, buffer.getNumChannels() - 1)); // mono feeds both
                juce::FloatVectorOperations::copy (fifo + start1, from, size1);
                juce::FloatVectorOperations::copy (fifo + start2, from + size1, size2);
            }
        }
        soloFifoStorageClear = silent && soloFifoStorageClear;
    }

    soloFifo.finishedWrite (size1 + size2);
    return size1 + size2;
}

int VornelEQAudioProcessor::consumeSoloMonitorAudio (juce::AudioBuffer<float>& destination, int numSamples, bool sourceChanged) noexcept
{
    destination.clear(); // nothing to do when it is already flagged clear

    if (numSamples <= 0)
        return 0;

    const FifoReadTurn turn (soloFifoReaderBusy);
    if (! turn.isOwned() || ! soloFifoPrepared.load() || soloFifoCapacity < 2)
        return 0;

    const auto discard = [this] (int count)
    {
        int start1, size1, start2, size2;
        soloFifo.prepareToRead (count, start1, size1, start2, size2);
        soloFifo.finishedRead (size1 + size2);
    };

    if (sourceChanged || soloFifoOverflow.load())
    {
        // A new source or a writer that stopped: start again from what comes next, silent
        // for this block.
        soloFifoOverflow.store (true);
        discard (soloFifo.getNumReady());
        soloFifoOverflow.store (false);
        return 0;
    }

    // At most one block of backlog: the monitor stays close behind the writer.
    if (const int ready = soloFifo.getNumReady(); ready > 2 * numSamples)
        discard (ready - numSamples);

    int start1, size1, start2, size2;
    soloFifo.prepareToRead (numSamples, start1, size1, start2, size2);
    for (int ch = 0; ch < destination.getNumChannels(); ++ch)
    {
        const float* fifo = soloFifoChannels[(size_t) juce::jmin (ch, 1)];
        if (size1 > 0)
            destination.copyFrom (ch, 0, fifo + start1, size1);
        if (size2 > 0)
            destination.copyFrom (ch, size1, fifo + start2, size2);
    }
    soloFifo.finishedRead (size1 + size2);
    return size1 + size2;
}

void VornelEQAudioProcessor::routeGlobalSolo (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    // 1: the monitor reads another instance's FIFO only while it holds a reader count taken
    // after it saw itself as the monitor; destructors wait for the count to drop.
    auto* monitor = globalVornelMonitorInstance.load();
    bool holdsReader = false;
    if (monitor == this)
    {
        soloRouteReaderCount.fetch_add (1);
        holdsReader = true;
        if (auto* again = globalVornelMonitorInstance.load(); again != monitor)
        {
            soloRouteReaderCount.fetch_sub (1);
            holdsReader = false;
            monitor = again;
        }
    }

    // 2
    auto* solo = globalSoloInstance.load();
    const bool live = monitor != nullptr && solo != nullptr && monitor != solo;
    const bool isMonitor = monitor == this;
    const bool wasReceiving = monitorReceiving;

    if (live && solo == this)
    {
        // 3: the monitor gets the audio before this instance's own output fades.
        publishSoloMonitorAudio (buffer, numSamples);
    }
    else if (live && isMonitor)
    {
        // 4
        if (holdsReader)
        {
            const int delivered = solo->consumeSoloMonitorAudio (buffer, numSamples, solo != lastSoloSource);
            lastSoloSource = solo;
            monitorReceiving = delivered > 0;
        }
        else
        {
            buffer.clear();
        }
    }
    else if (! live)
    {
        // 5
        lastSoloSource = nullptr;
        monitorReceiving = false;
    }

    // 6: with a monitor everyone but the monitor falls silent; without one only the others.
    double target = 1.0;
    if (solo != nullptr && ! isMonitor)
        target = (monitor != nullptr || solo != this) ? 0.0 : 1.0;
    soloRouteGain.setTarget (target);

    // 7
    if (! (isMonitor && live))
        applySoloRouteGain (buffer, numChannels, numSamples);

    // 8
    const bool restartDeclick = isMonitor && (solo != lastGlobalSolo || monitorReceiving != wasReceiving);
    applyMonitorDeclick (buffer, numChannels, numSamples, restartDeclick);

    // 9
    lastGlobalSolo = solo;
    if (holdsReader)
        soloRouteReaderCount.fetch_sub (1);
}

void VornelEQAudioProcessor::applySoloRouteGain (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    if (! soloRouteGain.isMoving() && std::abs (soloRouteGain.getCurrentValue() - 1.0) <= 1.0e-4)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto g = (float) soloRouteGain.getNextValue();
        left[i] *= g;
        if (right != nullptr)
            right[i] *= g;
    }
}

void VornelEQAudioProcessor::applyMonitorDeclick (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, bool restart) noexcept
{
    if (numSamples < 1)
        return;
    const int channels = juce::jmin (2, numChannels);

    // The jump between the last block's end and this block's start is added back and faded
    // out, so a change of what the monitor plays never clicks.
    if (restart)
    {
        for (int ch = 0; ch < channels; ++ch)
            monitorDeclickOffset[(size_t) ch] = monitorLastOutput[(size_t) ch] - buffer.getSample (ch, 0);
        monitorDeclickRemaining = monitorDeclickLength;
    }

    if (monitorDeclickRemaining > 0)
    {
        const int count = juce::jmin (numSamples, monitorDeclickRemaining);
        const float length = (float) monitorDeclickLength;
        for (int ch = 0; ch < channels; ++ch)
        {
            float* x = buffer.getWritePointer (ch);
            const float offset = monitorDeclickOffset[(size_t) ch];
            for (int i = 0; i < count; ++i)
                x[i] += offset * (float) (monitorDeclickRemaining - i) / length;
        }
        monitorDeclickRemaining -= count;
    }

    for (int ch = 0; ch < channels; ++ch)
        monitorLastOutput[(size_t) ch] = buffer.getSample (ch, numSamples - 1);
}
