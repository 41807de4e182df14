// Instances come and go on the message thread while other threads list them, borrow them,
// edit them and play audio that looks them up, as a host session with several editors open
// does. These tests also run in the ThreadSanitizer tree (a data race fails them) and the
// AddressSanitizer tree (a borrowed instance freed too early fails them).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "processor/PluginProcessor.h"
#include "processor/RegistryBorrow.h"
#include "tests/native/TestHelpers.h"

namespace
{
using Processor = VornelEQAudioProcessor;
using vornel::test::setPlain;

// Failures seen on worker threads: counted there, reported once on the test thread so that a
// broken invariant does not print ten thousand lines.
class Violations
{
public:
    void add (const juce::String& what)
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (count++ == 0)
            first = what;
    }

    void expectNone() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        EXPECT_EQ (count, 0) << "first: " << first;
    }

private:
    mutable std::mutex mutex;
    int count = 0;
    juce::String first;
};

// What every list of peers promises whoever reads it, however the registry changes meanwhile.
void checkPeerList (const juce::Array<juce::var>& list, const juce::String& excludedId, Violations& violations)
{
    juce::String previous;
    for (const auto& snapshot : list)
    {
        const auto id = snapshot.getProperty ("instanceId", {}).toString();
        if (! id.startsWith ("vornelEQ_"))
            violations.add ("listed id " + id);
        if (id == excludedId)
            violations.add ("the excluded instance was listed");
        if (previous.isNotEmpty() && ! (previous < id))
            violations.add ("list not in strict id order: " + previous + " then " + id);
        if ((int) snapshot.getProperty ("previewRevision", 0) < 1)
            violations.add ("revision below 1 for " + id);
        auto* sources = snapshot.getProperty ("sidechainSources", {}).getDynamicObject();
        if (sources == nullptr || sources->getProperties().size() != 12)
            violations.add ("sidechain sources incomplete for " + id);
        previous = id;
    }
}

// Each worker counts its rounds; the message thread waits for every worker to finish one
// more round before its next step, so the steps interleave with all of them however the
// threads are scheduled, and the test's length is counted in steps, not time.
struct Worker
{
    std::atomic<int64_t> rounds { 0 };
    std::atomic<int64_t> successes { 0 };
};

void waitForRounds (const std::vector<Worker*>& workers, const std::vector<int64_t>& from)
{
    for (size_t i = 0; i < workers.size(); ++i)
        while (workers[i]->rounds.load() <= from[i])
            std::this_thread::yield();
}

juce::MemoryBlock savedState (Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::var commandPayload (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        object->setProperty (name, value);
    return juce::var (object);
}
} // namespace

TEST (InstanceNetworkLoad, InstancesComeAndGoWhileOthersListBorrowEditAndPlay)
{
    constexpr int steps = 180;
    constexpr size_t minChurn = 2, maxChurn = 6;
    const int registeredBefore = Processor::getRegisteredInstanceCount();

    // Two players keep their audio threads for the whole run; the churn set is created,
    // edited, re-identified and destroyed under everybody's feet.
    std::vector<std::unique_ptr<Processor>> players;
    for (int i = 0; i < 2; ++i)
    {
        players.push_back (std::make_unique<Processor>());
        players.back()->prepareToPlay (48000.0, 64);
    }
    std::vector<std::unique_ptr<Processor>> churn;
    for (size_t i = 0; i < minChurn + 1; ++i)
        churn.push_back (std::make_unique<Processor>());

    const auto excludedId = players[0]->getVstInstanceId(); // players never change their ids
    std::atomic<int> highestSerial { churn.back()->getInstanceSerial() };
    std::atomic<bool> stop { false };
    Violations violations;
    Processor::KnownRevisions listerKnown;

    Worker lister, editor, tracker, audio0, audio1;
    std::vector<std::thread> threads;

    // Lists as an editor's refresh round does: a full list, then deltas against what it saw.
    threads.emplace_back ([&] {
        while (! stop.load())
        {
            checkPeerList (Processor::buildRemoteStateArray (excludedId, nullptr, false), excludedId, violations);
            const auto deltas = Processor::buildRemoteStateArray (excludedId, &listerKnown, true);
            checkPeerList (deltas, excludedId, violations);
            for (const auto& snapshot : deltas)
                if (listerKnown[snapshot.getProperty ("instanceId", {}).toString()] != (juce::uint64) (int) snapshot.getProperty ("previewRevision", 0))
                    violations.add ("the known map missed a returned revision");
            lister.successes += deltas.size();
            ++lister.rounds;
        }
    });

    // Borrows each listed peer by id, hydrates it and sends it the commands that only touch
    // parameters and atomics, as a remote editor does, but from a thread of its own: harsher
    // than the message thread that editors and the bus use. (The A/B command switches slots
    // under the audio callback lock and stays on the message thread, below.)
    threads.emplace_back ([&] {
        for (int n = 0; ! stop.load(); ++n)
        {
            for (const auto& listed : Processor::buildRemoteStateArray ({}, nullptr, false))
            {
                RegistryBorrow borrow (listed.getProperty ("instanceId", {}).toString());
                auto* peer = borrow.get();
                if (peer == nullptr)
                    continue; // destroyed or renamed since it was listed
                const auto full = peer->buildRemoteStateSnapshot (true);
                auto* hydration = full.getProperty ("hydration", {}).getDynamicObject();
                if (hydration == nullptr || ! hydration->hasProperty ("band12_dynamic_release") || ! hydration->hasProperty ("sidechainSources"))
                    violations.add ("hydration incomplete");

                peer->handleMacVornelInstanceCommand ("setParameter", commandPayload ({ { "paramId", "band3_gain" }, { "value", (n % 13) - 6.0 } }), {});
                peer->handleMacVornelInstanceCommand ("setParametersBatch", commandPayload ({ { "master_out", -(n % 7) * 1.0 }, { "band5_freq", 200.0 + n % 300 } }), {});
                peer->handleMacVornelInstanceCommand ("setBandSoloMode", commandPayload ({ { "mode", n % 2 } }), {});
                ++editor.successes;
            }
            ++editor.rounds;
        }
    });

    // The host's track callbacks and revision bumps, on peers found by serial.
    threads.emplace_back ([&] {
        for (int n = 0; ! stop.load(); ++n)
        {
            for (int s = 1; s <= highestSerial.load(); ++s)
                if (auto* peer = Processor::tryBorrowRegistryPeerBySerial (s))
                {
                    vornel::test::BorrowedPeer held (peer);
                    juce::AudioProcessor::TrackProperties track;
                    track.name = "Track " + juce::String (n % 5);
                    track.colour = juce::Colour ((juce::uint8) n, 123, 213);
                    peer->updateTrackProperties (track);
                    peer->markPreviewStateDirty();
                    ++tracker.successes;
                }
            ++tracker.rounds;
        }
    });

    // Audio threads: each plays its own instance and, every block, looks up the other
    // instances by serial the way a band keyed from another instance does.
    for (int i = 0; i < 2; ++i)
        threads.emplace_back ([&, i] {
            auto& player = *players[(size_t) i];
            auto& worker = i == 0 ? audio0 : audio1;
            juce::AudioBuffer<float> block (2, 64);
            juce::MidiBuffer midi;
            for (int n = 0; ! stop.load(); ++n)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < 64; ++k)
                        block.setSample (ch, k, 0.25f * std::sin (0.1f * (float) (n * 64 + k)));
                player.processBlock (block, midi);
                const int serialNumber = 1 + n % juce::jmax (1, highestSerial.load());
                if (auto* peer = Processor::tryBorrowRegistryPeerBySerial (serialNumber))
                {
                    if (peer->getInstanceSerial() != serialNumber)
                        violations.add ("serial lookup returned another instance");
                    if (peer->getPreviewRevision() < 1)
                        violations.add ("borrowed peer reads as torn down");
                    peer->releaseRegistryPeer();
                    ++worker.successes;
                }
                ++worker.rounds;
            }
        });

    const std::vector<Worker*> workers { &lister, &editor, &tracker, &audio0, &audio1 };
    std::vector<std::pair<juce::String, juce::MemoryBlock>> departed; // states of destroyed instances
    juce::Random random (20261213);
    int adoptions = 0, collisions = 0, destroyed = 0;

    auto liveIdsExcept = [&] (const Processor* except)
    {
        std::set<juce::String> ids;
        for (auto* set : { &players, &churn })
            for (auto& p : *set)
                if (p.get() != except)
                    ids.insert (p->getVstInstanceId());
        return ids;
    };

    for (int step = 0; step < steps; ++step)
    {
        std::vector<int64_t> from;
        for (auto* w : workers)
            from.push_back (w->rounds.load());

        auto& target = *churn[(size_t) random.nextInt ((int) churn.size())];
        switch (step % 6)
        {
            case 0: // a new instance
                if (churn.size() < maxChurn)
                {
                    churn.push_back (std::make_unique<Processor>());
                    highestSerial = churn.back()->getInstanceSerial();
                }
                break;

            case 1: // edits from the host and the editor
                setPlain (target, "band2_gain", (float) random.nextInt (24) - 12.0f);
                setPlain (*players[(size_t) (step % 2)], "band7_q", 0.5f + (float) random.nextInt (8));
                target.handleMacVornelInstanceCommand ("applyABSlot", commandPayload ({ { "slotIndex", step % 4 < 2 ? 0.0 : 1.0 } }), {});
                break;

            case 2: // a project restore that carries a departed instance's id: adopted while free
            case 4: // a live instance's saved state restored into another: its id stays taken
            {
                juce::String carriedId;
                juce::MemoryBlock state;
                if (step % 6 == 2 && ! departed.empty())
                    std::tie (carriedId, state) = departed[(size_t) random.nextInt ((int) departed.size())];
                else
                {
                    auto& source = *churn[(size_t) ((&target == churn[0].get()) ? 1 : 0)];
                    carriedId = source.getVstInstanceId();
                    state = savedState (source);
                }
                const auto before = target.getVstInstanceId();
                const bool taken = liveIdsExcept (&target).count (carriedId) > 0;
                target.setStateInformation (state.getData(), (int) state.getSize());
                EXPECT_EQ (target.getVstInstanceId(), taken ? before : carriedId);
                (taken ? collisions : adoptions) += 1;
                break;
            }

            case 3: // one goes away; the destructor waits out whoever still holds it
            case 5:
                if (churn.size() > minChurn)
                {
                    const auto index = (size_t) random.nextInt ((int) churn.size());
                    departed.emplace_back (churn[index]->getVstInstanceId(), savedState (*churn[index]));
                    churn.erase (churn.begin() + (long) index);
                    ++destroyed;
                }
                break;
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        waitForRounds (workers, from);
    }

    stop = true;
    for (auto& t : threads)
        t.join();
    violations.expectNone();

    // The run did what it claims: every kind of step happened under every kind of worker.
    EXPECT_GT (adoptions, 0);
    EXPECT_GT (collisions, 0);
    EXPECT_GT (destroyed, 0);
    for (auto* w : workers)
    {
        EXPECT_GE (w->rounds.load(), steps);
        EXPECT_GT (w->successes.load(), 0);
    }

    // Quiet again: nothing is still borrowed, the registry holds exactly the live instances
    // under distinct ids, and each is found again under its id.
    EXPECT_EQ (Processor::getRegisteredInstanceCount(), registeredBefore + (int) (players.size() + churn.size()));
    const auto live = liveIdsExcept (nullptr);
    EXPECT_EQ (live.size(), players.size() + churn.size());
    for (auto* set : { &players, &churn })
        for (auto& p : *set)
        {
            EXPECT_EQ (p->getRegistryBorrowCount(), 0);
            RegistryBorrow again (p->getVstInstanceId());
            EXPECT_EQ (again.get(), p.get());
        }

    // The lister's map stayed in step through the churn: once caught up, an idle network
    // yields nothing, and one change yields exactly that instance.
    Processor::buildRemoteStateArray (excludedId, &listerKnown, true);
    EXPECT_EQ (Processor::buildRemoteStateArray (excludedId, &listerKnown, true).size(), 0);
    churn[0]->markPreviewStateDirty();
    const auto changed = Processor::buildRemoteStateArray (excludedId, &listerKnown, true);
    ASSERT_EQ (changed.size(), 1);
    EXPECT_EQ (changed[0].getProperty ("instanceId", {}).toString(), churn[0]->getVstInstanceId());

    churn.clear();
    players.clear();
    EXPECT_EQ (Processor::getRegisteredInstanceCount(), registeredBefore);
}
