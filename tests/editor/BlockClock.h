#pragma once

// Audio that arrives the way a host's audio thread or a sound card delivers it: one block per
// block period, on a thread of its own, for as long as the test needs it.
#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace vornel::test
{
class BlockClock
{
public:
    /** Starts calling block() once per period at once. */
    BlockClock (double periodSeconds, std::function<void()> block)
        : period (std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (periodSeconds))),
          callback (std::move (block)),
          thread ([this] { run(); })
    {
    }

    ~BlockClock() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    juce::int64 blocksRun() const { return blocks.load(); }

private:
    using Clock = std::chrono::steady_clock;

    void run()
    {
        auto due = Clock::now();
        while (running)
        {
            callback();
            ++blocks;
            due += period;
            // A stall (a loaded machine) is not caught up on in a burst: a host drops out and
            // carries on at its clock, and so does this.
            if (Clock::now() > due + 8 * period)
                due = Clock::now();
            std::this_thread::sleep_until (due);
        }
    }

    const Clock::duration period;
    std::function<void()> callback;
    std::atomic<bool> running { true };
    std::atomic<juce::int64> blocks { 0 };
    std::thread thread;
};

/** An endless signal made by repeating a generated one, handed out in consecutive blocks. */
class LoopedSignal
{
public:
    explicit LoopedSignal (juce::AudioBuffer<float> signal) : source (std::move (signal)) {}

    /** Copies the next numSamples into the first channels of block (starting at sample 0). */
    void next (juce::AudioBuffer<float>& block, int numSamples)
    {
        for (int done = 0; done < numSamples;)
        {
            const int n = juce::jmin (numSamples - done, source.getNumSamples() - position);
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                block.copyFrom (ch, done, source, ch % source.getNumChannels(), position, n);
            done += n;
            position = (position + n) % source.getNumSamples();
        }
    }

private:
    juce::AudioBuffer<float> source;
    int position = 0;
};
} // namespace vornel::test
