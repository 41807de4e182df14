#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace vornel
{
/** Tells an LV2 host that an edit changed what the plug-in saves.

    JUCE's LV2 wrapper reports parameter changes as patch:Set on its atom output, which Ardour
    only mirrors: it marks its session modified on state:StateChanged alone, and the wrapper
    sends that when updateHostDisplay says that non-parameter state changed. So an edit counts
    when a change gesture (the editor's, or a peer editor's through the instance network) left
    its parameter at another value; host automation and state restore make no gestures, and a
    page that writes back the value it was given changes nothing. Edits outside the parameters
    (names, A/B slots) are reported by whoever makes them. */
class HostEditReporter : private juce::AudioProcessorListener
{
public:
    explicit HostEditReporter (juce::AudioProcessor& processorToWatch);
    ~HostEditReporter() override;

    /** The saved state changed through an edit outside the parameters. */
    void report();

private:
    // Called on the audio thread too (automation): nothing to do there.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

    float currentValue (int parameterIndex) const;

    juce::AudioProcessor& processor;
    const int numParameters;
    // Written and read by whichever thread runs the gesture, so atomics; sized once here.
    std::unique_ptr<std::atomic<float>[]> valueAtGestureStart;

    JUCE_DECLARE_NON_COPYABLE (HostEditReporter)
};
} // namespace vornel
