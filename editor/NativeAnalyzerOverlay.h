#pragma once

#include <array>
#include <atomic>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/NativeAnalyzerGeometry.h"

class VornelEQAudioProcessor;

// The analyser's three spectra painted natively over the page's graph at 30 Hz, for builds
// that switch the experiment on. It paints only while the editor is visually active and its
// paint switch is set; otherwise it is hidden and its timer stopped, costing nothing.
class NativeAnalyzerOverlay : public juce::Component,
                              public juce::Timer
{
public:
    using AtomicBins = std::array<std::atomic<float>, vornel::editor::overlay::numBins>;

    explicit NativeAnalyzerOverlay (VornelEQAudioProcessor& processor);
    ~NativeAnalyzerOverlay() override;

    /** Active only when painting is enabled too; shows or hides the component and starts or
        stops its timer with it. */
    void setVisualActive (bool active);

    bool isVisualActive() const noexcept { return visualActive; }
    bool isPaintEnabled() const noexcept { return paintEnabled; }
    bool isOpenGLAttached() const noexcept { return openGLAttached; }

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    friend class NativeAnalyzerOverlayTestAccess;

    void copyBins();
    void drawSpectrumPath (juce::Graphics& g, const AtomicBins& bins, juce::Colour lineColour, juce::Colour fillColour, float lineAlpha,
                           float fillAlpha) const;
    void setPaintEnabled (bool enabled);

    VornelEQAudioProcessor& processor;
    AtomicBins postBins {}, preBins {}, routedPreBins {};
    // No OpenGL context: the library does not link juce_opengl, and the overlay paints with
    // the software renderer like the rest of the editor. The flag stays for diagnostics.
    bool openGLAttached = false;
    bool visualActive = false;
    bool paintEnabled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativeAnalyzerOverlay)
};
