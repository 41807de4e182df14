#pragma once

namespace vornel::test
{
/** While it lives, JUCE's XEmbed host in this process is held back at one point: when it
    begins to watch a newly embedded window of process `pid` for size changes (just after it
    has sized that window), it first waits until that window no longer has the size it gave
    it: until the process has resized the window itself.
    So the embedded process's own sizing lands where the embedder never hears of it: the
    interleaving a busy machine produces now and then, made certain. */
class ScopedLateEmbedWatch
{
public:
    explicit ScopedLateEmbedWatch (int pid);
    ~ScopedLateEmbedWatch();

    // Whether the hold happened, and the embedded process did resize its window meanwhile.
    bool heldWhileTheClientResizedItself() const;

    ScopedLateEmbedWatch (const ScopedLateEmbedWatch&) = delete;
    ScopedLateEmbedWatch& operator= (const ScopedLateEmbedWatch&) = delete;
};
} // namespace vornel::test
