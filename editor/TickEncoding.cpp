/*
 * Turns the processor's spectra and telemetry arrays into base64 text for the page's ticks.
 * Spectra become one byte per bin through toByte. tryGetCoherentSpectrumFrameBase64 reads the
 * three spectra between two loads of the processor's write sequence. It keeps the frame only when
 * that sequence was even and unchanged, so a frame never mixes two analyses.
 */
#include "editor/TickEncoding.h"

#include "processor/PluginProcessor.h"

namespace vornel::editor
{
namespace
{
juce::uint8 toByte (float value)
{
    const auto scaled = value * 255.0f;
    // Written as not-greater-than-zero so NaN fails too; 0.5 gives 127.5, truncated to 127, while
    // 1.2 gives 306, clamped to 255.
    if (! (scaled > 0.0f)) // NaN and negatives
        return 0;
    return scaled >= 255.0f ? (juce::uint8) 255 : (juce::uint8) scaled;
}
} // namespace

juce::String encodeSpectrum8Bit (const float* values)
{
    // Shared across calls, so two threads encoding at once would overwrite each other's bytes.
    static std::array<juce::uint8, spectrumPayloadBins> bytes; // message thread only
    for (int i = 0; i < spectrumPayloadBins; ++i)
        bytes[(size_t) i] = toByte (values[i]);
    return juce::Base64::toBase64 (bytes.data(), bytes.size());
}

juce::String encodeSpectrum8Bit (const std::array<std::atomic<float>, spectrumPayloadBins>& values)
{
    // Each bin is loaded on its own, so this copy is not one snapshot; coherence across bins comes
    // from the caller's sequence check.
    std::array<float, spectrumPayloadBins> copy;
    for (int i = 0; i < spectrumPayloadBins; ++i)
        copy[(size_t) i] = values[(size_t) i].load (std::memory_order_relaxed);
    return encodeSpectrum8Bit (copy.data());
}

const juce::String& zeroSpectrumBase64()
{
    static const juce::String zero = []
    {
        std::array<juce::uint8, spectrumPayloadBins> bytes {};
        return juce::Base64::toBase64 (bytes.data(), bytes.size());
    }();
    return zero;
}

juce::String encodeFloatsBase64 (const float* values, int count)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < count; ++i)
        out.writeFloat (values[i]); // JUCE writes little-endian
    return juce::Base64::toBase64 (out.getData(), out.getDataSize());
}

bool tryGetCoherentSpectrumFrameBase64 (const VornelEQAudioProcessor& processor, int route, SpectrumFrame& frame)
{
    const auto before = processor.getSpectrumAnalysisWriteSequence();
    if ((before & 1u) != 0)
        return false;

    SpectrumFrame read;
    read.bins = encodeSpectrum8Bit (processor.getPostBins());
    read.pre = encodeSpectrum8Bit (processor.getPreBins());
    // Route 0 reuses the pre text instead of a third encoding.
    read.routedPre = route != 0 ? encodeSpectrum8Bit (processor.getRoutedPreBins()) : read.pre;

    const auto after = processor.getSpectrumAnalysisWriteSequence();
    if (after != before)
        return false;
    frame = std::move (read);
    return true;
}
} // namespace vornel::editor
