#pragma once

#include <atomic>
#include <cstdint>

/** The level envelope an instance publishes for other instances' dynamic bands to key from.
    Written by the owner's audio thread, read by consumers' audio threads; every field is a
    single atomic so readers never see torn values. */
struct SidechainTapState
{
    std::atomic<int32_t> consumerCount { 0 }; // bands, in all instances, resolved to this tap
    std::atomic<int32_t> keepAlive { 0 };     // samples left to keep publishing
    std::atomic<float> envelopeLeft { 0.0f }; // linear RMS of the owner's output, per channel
    std::atomic<float> envelopeRight { 0.0f };
    std::atomic<uint64_t> sequence { 0 };     // bumped with every freshly computed envelope
};
