#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace vornel::analysis
{
/** One single-writer, single-reader history of captured audio in 256-sample chunks.

    The audio thread writes chunks into a ring of 64 slots; each slot triple-buffers its chunk
    so that the writer always has a buffer that is neither the newest complete one nor the one
    a reader has announced it is copying. Neither side ever waits for the other: a reader that
    cannot validate a chunk in a few attempts leaves that chunk out. */
struct AnalyzerCaptureLane
{
    static constexpr int chunkSize = 256;
    static constexpr int numSlots = 64;
    static constexpr int buffersPerSlot = 3;
    static constexpr int windowSize = 8192;
    static constexpr int windowChunks = windowSize / chunkSize;

    /** A copy that takes chunks of every tag. */
    static constexpr int anyTag = -1;

    struct Slot
    {
        std::array<std::array<float, chunkSize>, buffersPerSlot> buffers {};
        std::array<std::atomic<uint64_t>, buffersPerSlot> sequence {};
        std::array<std::atomic<int>, buffersPerSlot> tag {};
        std::atomic<int> publishedBuffer { -1 };
        std::atomic<int> readingBuffer { -1 };
    };

    std::array<Slot, numSlots> slots;

    // Writer-only state (the audio thread, or prepareToPlay while no audio runs).
    uint64_t nextSequence = 0;
    int fill = 0;
    int writeBuffer = -1;
    int currentTag = 0;

    std::atomic<uint64_t> publishedCount { 0 };
    std::atomic<uint64_t> epochStart { 0 };
};

/** Appends count samples; a partly written chunk captured under another tag is dropped first,
    so no chunk ever mixes audio of two routes. Audio thread; never blocks or allocates. */
void pushAnalyzerSamples (AnalyzerCaptureLane& lane, const float* samples, int count, int tag) noexcept;

/** Fills window (AnalyzerCaptureLane::windowSize floats) with the newest chunks published since
    the lane's epoch, the newest ending at the window's end; missing chunks read as zeros. With a
    tag other than anyTag, only chunks captured under that tag are copied. True when at least
    one chunk was copied. One reader at a time. */
bool copyLatestAnalyzerWindow (AnalyzerCaptureLane& lane, float* window, int tag) noexcept;

/** Forgets all captured audio. Only while neither writer nor reader runs. */
void resetAnalyzerCaptureLane (AnalyzerCaptureLane& lane) noexcept;

/** Hides everything captured so far from readers, including the chunk being filled now. */
void beginAnalyzerLaneEpoch (AnalyzerCaptureLane& lane) noexcept;
} // namespace vornel::analysis
