// What an LV2 host hears of edits: JUCE's LV2 wrapper turns a non-parameter state change reported
// through updateHostDisplay into state:StateChanged, the only message that makes Ardour mark its
// session modified. Edits must be reported; automation, restores and idle write-backs must not.
#include "processor/HostEditReporter.h"
#include "processor/PluginProcessor.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;

namespace
{
// Counts what a wrapper listening to the processor would turn into state:StateChanged.
struct StateChangeCounter : juce::AudioProcessorListener
{
    explicit StateChangeCounter (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~StateChangeCounter() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++count;
    }

    juce::AudioProcessor& processor;
    int count = 0;
};

// One edit as the editor's page makes it: a gesture around the new value.
void editInGesture (juce::RangedAudioParameter& p, float plain)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (p.convertTo0to1 (plain));
    p.endChangeGesture();
}

// The processor as JUCE's LV2 wrapper creates it.
std::unique_ptr<VornelEQAudioProcessor> lv2Processor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    auto processor = std::make_unique<VornelEQAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}
} // namespace

TEST (HostEditReporter, AGestureThatChangesItsParameterIsOneEditAndOnlySuch)
{
    VornelEQAudioProcessor processor;
    vornel::HostEditReporter reporter (processor);
    StateChangeCounter changes (processor);
    auto& gain = parameter (processor, "band3_gain");

    editInGesture (gain, 6.0f);
    EXPECT_EQ (changes.count, 1);

    // The page writes back what it was given when it loads: no edit.
    editInGesture (gain, 6.0f);
    EXPECT_EQ (changes.count, 1);

    // A drag: many values inside one gesture, reported once when it ends.
    gain.beginChangeGesture();
    for (float db : { 7.0f, 8.0f, 9.0f })
        gain.setValueNotifyingHost (gain.convertTo0to1 (db));
    EXPECT_EQ (changes.count, 1);
    gain.endChangeGesture();
    EXPECT_EQ (changes.count, 2);

    // A drag that ends where it began changed nothing.
    gain.beginChangeGesture();
    gain.setValueNotifyingHost (gain.convertTo0to1 (3.0f));
    gain.setValueNotifyingHost (gain.convertTo0to1 (9.0f));
    gain.endChangeGesture();
    EXPECT_EQ (changes.count, 2);
}

TEST (HostEditReporter, AutomationAndRestoredStateAddNoEdits)
{
    VornelEQAudioProcessor source;
    setPlain (source, "band2_type", 2.0f);
    setPlain (source, "band2_gain", -4.0f);
    setPlain (source, "band2_bypass", 0.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    // The processor reports some of what a restore changes itself; the reporter, watching one of
    // two processors that go through the same, must add nothing to that.
    VornelEQAudioProcessor plain, watched;
    vornel::HostEditReporter reporter (watched);
    StateChangeCounter plainChanges (plain), watchedChanges (watched);
    for (auto* p : { &plain, &watched })
    {
        setPlain (*p, "master_out", -3.0f); // the host's automation: no gesture
        p->setStateInformation (state.getData(), (int) state.getSize());
    }
    ASSERT_EQ (getPlain (watched, "band2_gain"), -4.0f);
    EXPECT_EQ (watchedChanges.count, plainChanges.count);

    // A gesture compares with the value at its own start, whatever automation did before it.
    const int before = watchedChanges.count;
    setPlain (watched, "master_out", -3.0f);
    editInGesture (parameter (watched, "master_out"), -3.0f);
    EXPECT_EQ (watchedChanges.count, before);
    editInGesture (parameter (watched, "master_out"), -2.0f);
    EXPECT_EQ (watchedChanges.count, before + 1);
}

TEST (HostEditReporter, OnlyTheLv2ProcessorReportsEdits)
{
    auto lv2 = lv2Processor();
    StateChangeCounter lv2Changes (*lv2);
    editInGesture (parameter (*lv2, "band1_freq"), 500.0f);
    lv2->reportNonParameterEdit();
    EXPECT_EQ (lv2Changes.count, 2);

    // Other formats' hosts see parameter edits themselves; nothing is added for them.
    VornelEQAudioProcessor vst3;
    StateChangeCounter vst3Changes (vst3);
    editInGesture (parameter (vst3, "band1_freq"), 500.0f);
    vst3.reportNonParameterEdit();
    EXPECT_EQ (vst3Changes.count, 0);
}
