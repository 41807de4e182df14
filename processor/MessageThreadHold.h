#pragma once

#include <optional>

#include <juce_events/juce_events.h>

namespace vornel
{
/** Keeps JUCE's message thread parked while an object is built or taken apart on another
    thread.

    JUCE's LV2 client (and its VST3 client in a host without a run loop) runs a message thread
    of its own, yet the host creates and destroys the processor on the host's thread. The
    parameter tree starts its flush timer before it holds a single parameter, and a timer
    callback that is running when the destructor starts is not waited for, so without this
    the message thread can walk a half-built or half-destroyed processor.

    On the message thread, with no message manager, or when not engaged, it does nothing. */
class MessageThreadHold
{
public:
    explicit MessageThreadHold (bool shouldEngage) : engaged (shouldEngage) { acquire(); }

    /** Blocks until the message thread is parked between two messages. */
    void acquire()
    {
        if (! engaged || lock.has_value())
            return;

        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr || mm->currentThreadHasLockedMessageManager())
            return;

        lock.emplace();
    }

    void release() noexcept { lock.reset(); }

    bool isHolding() const noexcept { return lock.has_value(); }

private:
    const bool engaged;
    std::optional<juce::MessageManagerLock> lock;
};
} // namespace vornel
