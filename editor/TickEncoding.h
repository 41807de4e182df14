#pragma once

#include <array>
#include <atomic>

#include <juce_core/juce_core.h>

class VornelEQAudioProcessor;

namespace vornel::editor
{
constexpr int spectrumPayloadBins = 128;

// One display spectrum (values already mapped to 0-1) as 128 bytes, each value x 255 clamped
// and truncated, in base64: the page divides by 255 again. Message thread only.
juce::String encodeSpectrum8Bit (const std::array<std::atomic<float>, spectrumPayloadBins>& values);
juce::String encodeSpectrum8Bit (const float* values);

// The base64 text of 128 zero bytes, built once.
const juce::String& zeroSpectrumBase64();

// Little-endian 32-bit floats in base64 (the dynamic telemetry arrays).
juce::String encodeFloatsBase64 (const float* values, int count);

struct SpectrumFrame
{
    juce::String bins, pre, routedPre;
};

// The processor's three spectra as one coherent frame: refused when the analysis worker was
// writing them (odd sequence) or wrote them while they were read.
bool tryGetCoherentSpectrumFrameBase64 (const VornelEQAudioProcessor& processor, int route, SpectrumFrame& frame);
} // namespace vornel::editor
