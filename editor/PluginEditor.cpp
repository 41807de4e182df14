/*
 * Builds the editor as JUCE's generic parameter editor, resizable, sized 770 × 450.
 */
#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

VornelEQAudioProcessorEditor::VornelEQAudioProcessorEditor (VornelEQAudioProcessor& owner)
    : juce::GenericAudioProcessorEditor (owner)
{
    setResizable (true, false);
    setSize (770, 450);
}
