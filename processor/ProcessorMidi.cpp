#include "processor/PluginProcessor.h"

using vornel::params::numTotal;

// The audio thread only records controller values; parameters move on the message thread,
// where notifying the host is allowed. A 60 Hz timer carries them across and runs only while
// there is something to carry: learning armed, a mapping, or a value waiting.

namespace
{
constexpr int midiTimerHz = 60;

// Saved projects are text: "1.5", "x" or " 7" must not quietly become a controller number.
int parseControllerNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || trimmed.length() > 3 || ! trimmed.containsOnly ("0123456789"))
        return -1;
    const int cc = trimmed.getIntValue();
    return cc < 128 ? cc : -1;
}
} // namespace

//==============================================================================
bool VornelEQAudioProcessor::mapMidiController (int cc, const juce::String& parameterID)
{
    if (! juce::isPositiveAndBelow (cc, 128))
        return false;
    auto* param = apvts.getParameter (parameterID.trim());
    if (param == nullptr)
        return false;
    midiMappings[(size_t) cc].store (param, std::memory_order_release);
    midiMappingRevision.fetch_add (1);

    // A mapping is only useful while the timer applies what its controller sends.
    requestMidiTimerService();
    return true;
}

void VornelEQAudioProcessor::clearMidiMapping (int cc)
{
    midiMappings[(size_t) (((cc % 128) + 128) % 128)].store (nullptr, std::memory_order_release);
    midiMappingRevision.fetch_add (1);
}

juce::String VornelEQAudioProcessor::getMidiMappedParameterId (int cc) const
{
    if (! juce::isPositiveAndBelow (cc, 128))
        return {};
    auto* param = midiMappings[(size_t) cc].load (std::memory_order_acquire);
    return param != nullptr ? param->getParameterID() : juce::String();
}

bool VornelEQAudioProcessor::startMidiLearn (const juce::String& parameterId)
{
    const auto id = parameterId.trim();
    if (id.isEmpty())
        return false;
    auto* param = apvts.getParameter (id);
    if (param == nullptr)
        return false;

    midiLearnTarget.store (param, std::memory_order_release);
    requestMidiTimerService();
    return true;
}

void VornelEQAudioProcessor::stopMidiLearn()
{
    midiLearnTarget.store (nullptr, std::memory_order_release);
}

void VornelEQAudioProcessor::clearMidiFocusInstanceIf (VornelEQAudioProcessor* instance) noexcept
{
    auto* expected = instance;
    midiFocusInstance.compare_exchange_strong (expected, nullptr, std::memory_order_acq_rel);
}

//==============================================================================
void VornelEQAudioProcessor::handleMidiControllers (const juce::MidiBuffer& midi) noexcept
{
    if (midi.isEmpty())
        return;

    // Several instances can hear the same MIDI; only the focused one (or all, with no focus)
    // may answer it.
    auto* focus = midiFocusInstance.load (std::memory_order_acquire);
    if (focus != nullptr && focus != this)
        return;

    // Raw bytes, not MidiMessage: building one copies long system-exclusive data to the heap.
    for (const auto event : midi)
        if (event.numBytes >= 3 && (event.data[0] & 0xf0) == 0xb0)
            handleMidiController (event.data[1] & 0x7f, event.data[2] & 0x7f);
}

void VornelEQAudioProcessor::handleMidiController (int cc, int value) noexcept
{
    if (midiLearnTarget.load (std::memory_order_relaxed) != nullptr)
    {
        // The knob movement that teaches the binding is not also a value: the parameter would
        // jump to wherever the hardware happened to be.
        if (auto* target = midiLearnTarget.exchange (nullptr, std::memory_order_acq_rel))
        {
            midiMappings[(size_t) cc].store (target, std::memory_order_release);
            midiMappingRevision.fetch_add (1);
            return;
        }
    }

    if (auto* param = midiMappings[(size_t) cc].load (std::memory_order_acquire))
        queueMidiParameterValue (param, (float) value / 127.0f);
}

void VornelEQAudioProcessor::queueMidiParameterValue (juce::RangedAudioParameter* parameter, float normalisedValue) noexcept
{
    if (parameter == nullptr || ! std::isfinite (normalisedValue))
        return;
    const int index = parameter->getParameterIndex();
    if (! juce::isPositiveAndBelow (index, numTotal) || index >= getParameters().size()
        || getParameters().getUnchecked (index) != parameter)
        return;

    pendingMidiValues[(size_t) index].store (juce::jlimit (0.0f, 1.0f, normalisedValue), std::memory_order_relaxed);
    pendingMidiMask[(size_t) (index >> 5)].fetch_or (1u << (index & 31), std::memory_order_release);
}

void VornelEQAudioProcessor::drainPendingMidiParameterValues()
{
    const auto& parameters = getParameters();
    for (size_t word = 0; word < pendingMidiMask.size(); ++word)
    {
        const uint32_t bits = pendingMidiMask[word].exchange (0, std::memory_order_acq_rel);
        for (int bit = 0; bits != 0 && bit < 32; ++bit)
        {
            if ((bits & (1u << bit)) == 0)
                continue;
            const int index = (int) word * 32 + bit;
            if (index < numTotal && index < parameters.size())
                parameters.getUnchecked (index)->setValueNotifyingHost (pendingMidiValues[(size_t) index].load (std::memory_order_relaxed));
        }
    }
}

bool VornelEQAudioProcessor::anyMidiMappingOrPendingValue() const noexcept
{
    for (const auto& word : pendingMidiMask)
        if (word.load (std::memory_order_acquire) != 0)
            return true;
    for (const auto& mapping : midiMappings)
        if (mapping.load (std::memory_order_acquire) != nullptr)
            return true;
    return false;
}

//==============================================================================
void VornelEQAudioProcessor::requestMidiTimerService()
{
    if (midiTimerServiceClosed.load (std::memory_order_acquire))
        return;

    midiTimerServiceRequests.fetch_add (1, std::memory_order_acq_rel);

    // Timers start only on the message thread; elsewhere the async update gets us there.
    if (juce::MessageManager::existsAndIsCurrentThread())
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

void VornelEQAudioProcessor::handleAsyncUpdate()
{
    if (midiTimerServiceClosed.load (std::memory_order_acquire))
        return;
    if (! isTimerRunning())
        startTimerHz (midiTimerHz);
}

void VornelEQAudioProcessor::timerCallback()
{
    const auto requestsBefore = midiTimerServiceRequests.load (std::memory_order_acquire);

    drainPendingMidiParameterValues();

    if (isMidiLearnArmed() || anyMidiMappingOrPendingValue())
        return;

    stopTimer();

    // A request from another thread that saw the timer still running must not be lost.
    if (midiTimerServiceRequests.load (std::memory_order_acquire) != requestsBefore)
        triggerAsyncUpdate();
}

//==============================================================================
void VornelEQAudioProcessor::restoreMidiMappings (const juce::XmlElement* mappings)
{
    // A project load ends any learning in progress; values meant for the old mappings go too.
    midiLearnTarget.store (nullptr, std::memory_order_release);
    for (auto& mapping : midiMappings)
        mapping.store (nullptr, std::memory_order_release);
    for (auto& word : pendingMidiMask)
        word.store (0, std::memory_order_release);

    int restored = 0;
    if (mappings != nullptr)
        for (auto* m : mappings->getChildWithTagNameIterator ("mapping"))
        {
            const int cc = parseControllerNumber (m->getStringAttribute ("cc"));
            if (cc < 0)
                continue;
            if (auto* param = apvts.getParameter (m->getStringAttribute ("parameterId").trim()))
            {
                midiMappings[(size_t) cc].store (param, std::memory_order_release);
                ++restored;
            }
        }

    // Even a restore that only cleared the table changed it.
    midiMappingRevision.fetch_add (1);
    if (restored > 0)
        requestMidiTimerService();
}
