#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VornelEQAudioProcessor;

/** The plug-in window. Until the web page editor lands it shows the framework's generic
    parameter editor, so every parameter can already be seen and changed in a host. */
class VornelEQAudioProcessorEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit VornelEQAudioProcessorEditor (VornelEQAudioProcessor& owner);
    ~VornelEQAudioProcessorEditor() override = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornelEQAudioProcessorEditor)
};
