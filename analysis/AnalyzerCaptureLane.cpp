/*
 * Passes audio chunks from one writer thread to one reader through the lane's ring of slots.
 * pushAnalyzerSamples fills 256-sample chunks and publishes each full one by storing its buffer
 * index after its sequence number and tag. copyLatestAnalyzerWindow announces and re-checks each
 * slot's published buffer before copying it. Writer-only fields are plain and shared ones atomic;
 * epochStart only narrows which sequence numbers a reader takes.
 */
#include "analysis/AnalyzerCaptureLane.h"

#include <algorithm>
#include <cstring>

namespace vornel::analysis
{
namespace
{
// Of three buffers at most two are blocked, so one is always free: published 0 and reading 1 gives
// 2; published 1 and reading -1 gives 0.
int chooseWriteBuffer (const AnalyzerCaptureLane::Slot& slot) noexcept
{
    const int published = slot.publishedBuffer.load();
    const int reading = slot.readingBuffer.load();
    for (int b = 0; b < AnalyzerCaptureLane::buffersPerSlot - 1; ++b)
        if (published != b && reading != b)
            return b;
    return AnalyzerCaptureLane::buffersPerSlot - 1; // three buffers, two blockers: this one is free
}
} // namespace

void pushAnalyzerSamples (AnalyzerCaptureLane& lane, const float* samples, int count, int tag) noexcept
{
    if (samples == nullptr || count <= 0)
        return;

    // A tag change mid-chunk discards the partial fill and forces a fresh buffer choice; with fill
    // 0 there is nothing to drop.
    if (lane.fill > 0 && lane.currentTag != tag)
    {
        lane.fill = 0;
        lane.writeBuffer = -1;
    }
    lane.currentTag = tag;

    int done = 0;
    while (done < count)
    {
        // Only the writer changes publishedBuffer, so the buffer chosen here stays apart from the
        // published one until this chunk is published.
        auto& slot = lane.slots[(size_t) (lane.nextSequence % AnalyzerCaptureLane::numSlots)];
        if (lane.writeBuffer < 0)
            lane.writeBuffer = chooseWriteBuffer (slot);

        // With fill 200 and 100 samples, 56 complete this chunk and the remaining 44 start the
        // next slot.
        const int take = std::min (AnalyzerCaptureLane::chunkSize - lane.fill, count - done);
        auto& buffer = slot.buffers[(size_t) lane.writeBuffer];
        std::memcpy (buffer.data() + lane.fill, samples + done, sizeof (float) * (size_t) take);
        lane.fill += take;
        done += take;

        if (lane.fill == AnalyzerCaptureLane::chunkSize)
        {
            const auto b = (size_t) lane.writeBuffer;
            slot.sequence[b].store (lane.nextSequence, std::memory_order_relaxed);
            slot.tag[b].store (lane.currentTag, std::memory_order_relaxed);
            slot.publishedBuffer.store (lane.writeBuffer); // releases the samples and their sequence
            ++lane.nextSequence;
            lane.publishedCount.store (lane.nextSequence);
            lane.fill = 0;
            lane.writeBuffer = -1;
        }
    }
}

bool copyLatestAnalyzerWindow (AnalyzerCaptureLane& lane, float* window, int tag) noexcept
{
    constexpr int size = AnalyzerCaptureLane::windowSize;
    std::fill (window, window + size, 0.0f);

    const auto end = (int64_t) lane.publishedCount.load();
    if (end == 0)
        return false;

    const auto epoch = (int64_t) lane.epochStart.load();
    // With end 100, epoch 0 gives first 68 (the last 32 chunks), epoch 90 gives 90, and epoch 101
    // gives 100, so nothing is read.
    const int64_t first = std::max (end - AnalyzerCaptureLane::windowChunks, std::min (epoch, end));
    bool copiedAny = false;

    for (int64_t i = first; i < end; ++i)
    {
        auto& slot = lane.slots[(size_t) (i % AnalyzerCaptureLane::numSlots)];
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const int e = slot.publishedBuffer.load();
            // -1 means the slot was never published since reset; its chunk stays zero.
            if (e < 0 || e >= AnalyzerCaptureLane::buffersPerSlot)
                break;

            // Announce first, then confirm: once the writer can see the announcement it never
            // picks this buffer, and if it had already picked it the confirmation fails.
            slot.readingBuffer.store (e);
            // The sequence test also rejects a slot the writer has since reused for chunk i + 64.
            if (slot.publishedBuffer.load() != e || slot.sequence[(size_t) e].load() != (uint64_t) i)
            {
                slot.readingBuffer.store (-1);
                continue;
            }

            if (tag == AnalyzerCaptureLane::anyTag || slot.tag[(size_t) e].load() == tag)
            {
                // Chunk end - 1 lands at 7936 and chunk end - 32 at 0.
                const auto offset = (size_t) ((i - end) * AnalyzerCaptureLane::chunkSize + size);
                std::memcpy (window + offset, slot.buffers[(size_t) e].data(), sizeof (float) * AnalyzerCaptureLane::chunkSize);
                copiedAny = true;
            }
            slot.readingBuffer.store (-1);
            break;
        }
    }

    return copiedAny;
}

void resetAnalyzerCaptureLane (AnalyzerCaptureLane& lane) noexcept
{
    lane.nextSequence = 0;
    lane.fill = 0;
    lane.writeBuffer = -1;
    lane.currentTag = 0;
    lane.publishedCount.store (0);
    lane.epochStart.store (0);

    for (auto& slot : lane.slots)
    {
        slot.publishedBuffer.store (-1);
        slot.readingBuffer.store (-1);
        for (size_t b = 0; b < (size_t) AnalyzerCaptureLane::buffersPerSlot; ++b)
        {
            slot.buffers[b].fill (0.0f);
            slot.sequence[b].store (0);
            slot.tag[b].store (0);
        }
    }
}

// With 100 chunks published, epochStart becomes 101, so readers see nothing until chunk 101
// completes.
void beginAnalyzerLaneEpoch (AnalyzerCaptureLane& lane) noexcept
{
    // The chunk being filled may already hold audio from before, so it is hidden too.
    lane.epochStart.store (lane.publishedCount.load() + 1);
}
} // namespace vornel::analysis
