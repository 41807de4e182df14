// Borrowing another instance across threads: what a borrow keeps alive, and what the audio
// thread's lookup does when the registry is busy. Both are shown by the order of events
// (atomics), never by how long something took.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "processor/PluginProcessor.h"
#include "processor/RegistryBorrow.h"
#include "tests/native/RegistryTestAccess.h"
#include "tests/native/TestHelpers.h"

namespace
{
using Processor = VornelEQAudioProcessor;
} // namespace

// A thread holds an instance while the message thread destroys it: the destructor must not
// return (and the object must stay whole) until the borrow is given back, however it was taken.
TEST (RegistryBorrowAcrossThreads, DestroyingABorrowedInstanceWaitsForTheRelease)
{
    enum class Borrow { byId, bySerial, scoped };
    for (const auto kind : { Borrow::byId, Borrow::bySerial, Borrow::scoped })
    {
        SCOPED_TRACE (kind == Borrow::byId ? "by id" : kind == Borrow::bySerial ? "by serial" : "scoped");

        auto* p = new Processor();
        const auto id = p->getVstInstanceId();
        const int serialNumber = p->getInstanceSerial();
        const int registeredWithIt = Processor::getRegisteredInstanceCount();

        enum Outcome { pending, holding, refused };
        std::atomic<int> clock { 0 }, outcome { pending };
        std::atomic<bool> destructorReturned { false };
        int releasedAt = 0, destructorReturnedAt = 0, serialSeen = 0;
        juce::String idSeen;
        bool returnedWhileBorrowed = true, newBorrowRefused = false;

        std::thread holder ([&] {
            std::optional<RegistryBorrow> scoped;
            Processor* peer = nullptr;
            switch (kind)
            {
                case Borrow::byId:     peer = Processor::borrowRegistryPeer (id); break;
                case Borrow::bySerial: peer = Processor::tryBorrowRegistryPeerBySerial (serialNumber); break;
                case Borrow::scoped:   peer = scoped.emplace (id).get(); break;
            }
            if (peer != p)
            {
                outcome = refused;
                return;
            }
            outcome = holding;

            // The destructor takes the instance out of the registry and then waits for us.
            while (Processor::getRegisteredInstanceCount() != registeredWithIt - 1 && ! destructorReturned.load())
                std::this_thread::yield();

            returnedWhileBorrowed = destructorReturned.load();
            if (returnedWhileBorrowed)
                return; // nothing left to read or release
            newBorrowRefused = Processor::borrowRegistryPeer (id) == nullptr;
            serialSeen = peer->getInstanceSerial(); // the object is still whole
            idSeen = peer->getVstInstanceId();

            releasedAt = ++clock;
            if (kind == Borrow::scoped)
                scoped.reset();
            else
                peer->releaseRegistryPeer();
        });

        while (outcome.load() == pending)
            std::this_thread::yield();
        if (outcome.load() == refused)
        {
            holder.join();
            delete p;
            ADD_FAILURE() << "the borrow failed";
            continue;
        }

        delete p;
        destructorReturnedAt = ++clock;
        destructorReturned = true;
        holder.join();

        EXPECT_FALSE (returnedWhileBorrowed);
        EXPECT_TRUE (newBorrowRefused);
        EXPECT_LT (releasedAt, destructorReturnedAt);
        EXPECT_EQ (serialSeen, serialNumber);
        EXPECT_EQ (idSeen, id);
        EXPECT_EQ (Processor::getRegisteredInstanceCount(), registeredWithIt - 1);
    }
}

// The audio thread never waits for the registry: while another thread holds it, a lookup by
// serial gives nothing at once, a lookup by id waits for the lock, and both find the instance
// once it is free.
TEST (RegistryBorrowAcrossThreads, SerialLookupGivesNothingWhileTheRegistryIsHeld)
{
    Processor p;
    const auto id = p.getVstInstanceId();

    std::atomic<bool> held { false }, letGo { false }, waiterStarting { false }, waiterReturned { false };
    bool waiterReturnedWhileHeld = true;
    Processor* byId = nullptr;

    std::thread holder ([&] {
        std::lock_guard<std::mutex> lock (RegistryTestAccess::registryMutex());
        held = true;
        while (! letGo.load())
            std::this_thread::yield();
        waiterReturnedWhileHeld = waiterReturned.load();
    });
    while (! held.load())
        std::this_thread::yield();

    int found = 0;
    for (int attempt = 0; attempt < 1000; ++attempt)
        if (auto* peer = Processor::tryBorrowRegistryPeerBySerial (p.getInstanceSerial()))
        {
            ++found;
            peer->releaseRegistryPeer();
        }
    EXPECT_EQ (found, 0);

    std::thread waiter ([&] {
        waiterStarting = true;
        byId = Processor::borrowRegistryPeer (id);
        waiterReturned = true;
    });
    while (! waiterStarting.load())
        std::this_thread::yield();
    for (int i = 0; i < 100; ++i) // give the waiter every chance to reach the lock first
        std::this_thread::yield();
    letGo = true;
    holder.join();
    waiter.join();

    EXPECT_FALSE (waiterReturnedWhileHeld);
    EXPECT_EQ (byId, &p);
    if (byId != nullptr)
        byId->releaseRegistryPeer();

    vornel::test::BorrowedPeer afterwards (Processor::tryBorrowRegistryPeerBySerial (p.getInstanceSerial()));
    EXPECT_EQ (afterwards.p, &p);
    EXPECT_EQ (p.getRegistryBorrowCount(), 1);
}
