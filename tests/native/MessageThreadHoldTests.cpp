// A processor built or destroyed off the message thread (JUCE's LV2 client does this while its
// own message thread runs timers) must keep message callbacks out while it is incomplete.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "processor/MessageThreadHold.h"
#include "processor/PluginProcessor.h"

namespace
{
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

bool waitFor (const std::atomic<bool>& flag, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (! flag.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return flag.load();
}
} // namespace

TEST (MessageThreadHold, KeepsMessagesOutOnlyWhileEngagedAndHeld)
{
    struct Case { bool engage; bool callbackRunsWhileHeld; };
    for (const auto c : { Case { true, false }, Case { false, true } })
    {
        SCOPED_TRACE (c.engage ? "engaged" : "not engaged");
        std::atomic<bool> holding { false }, callbackRan { false }, ranWhileHeld { false }, workerDone { false };
        bool holdWasTaken = false;

        std::thread worker ([&] {
            vornel::MessageThreadHold hold (c.engage);
            holdWasTaken = hold.isHolding();
            holding = true;
            juce::MessageManager::callAsync ([&] {
                ranWhileHeld = holding.load();
                callbackRan = true;
            });
            // Held, the callback cannot run however long we wait; not held, it runs promptly.
            waitFor (callbackRan, std::chrono::milliseconds (c.engage ? 300 : 5000));
            holding = false;
            hold.release();
            workerDone = true;
        });

        const bool finished = pumpMessagesUntil ([&] { return workerDone.load() && callbackRan.load(); });
        worker.join();
        ASSERT_TRUE (finished);
        EXPECT_EQ (holdWasTaken, c.engage);
        EXPECT_EQ (ranWhileHeld.load(), c.callbackRunsWhileHeld);
    }
}

TEST (MessageThreadHold, DoesNothingOnTheMessageThread)
{
    vornel::MessageThreadHold hold (true);
    EXPECT_FALSE (hold.isHolding());
    hold.acquire();
    EXPECT_FALSE (hold.isHolding());
}

// The way JUCE's LV2 client does it: a plug-in processor made and destroyed on the host's
// thread while the message thread keeps dispatching. Neither side may wait for the other
// forever, and the timers started in construction run only once it is complete.
TEST (MessageThreadHold, PluginProcessorBuiltAndDestroyedOffTheMessageThread)
{
    std::atomic<bool> done { false };
    juce::String id;

    std::thread host ([&] {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        for (int i = 0; i < 3; ++i)
        {
            auto p = std::make_unique<VornelEQAudioProcessor>();
            EXPECT_EQ (p->wrapperType, juce::AudioProcessor::wrapperType_LV2);
            id = p->getVstInstanceId();
            std::this_thread::sleep_for (std::chrono::milliseconds (120)); // past a flush tick
        }
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        done = true;
    });

    const bool finished = pumpMessagesUntil ([&] { return done.load(); }, 30000);
    host.join();
    ASSERT_TRUE (finished);
    EXPECT_TRUE (id.startsWith ("vornelEQ_"));
}
