/*
 * Marks the saved state as changed when a parameter change gesture ends at a different value from
 * the one it began with. The constructor seeds one baseline per parameter and starts listening to
 * the processor. A gesture begin refreshes that parameter's baseline, and a gesture end swaps in
 * the end value and compares.
 */
#include "processor/HostEditReporter.h"

namespace vornel
{
HostEditReporter::HostEditReporter (juce::AudioProcessor& processorToWatch)
    : processor (processorToWatch),
      numParameters (processorToWatch.getParameters().size()),
      valueAtGestureStart (std::make_unique<std::atomic<float>[]> ((size_t) numParameters))
{
    // Seeding every slot means a gesture end with no matching begin compares against the value at
    // construction or at the previous gesture's end.
    for (int i = 0; i < numParameters; ++i)
        valueAtGestureStart[(size_t) i].store (currentValue (i), std::memory_order_relaxed);
    processor.addListener (this);
}

HostEditReporter::~HostEditReporter()
{
    processor.removeListener (this);
}

void HostEditReporter::report()
{
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

float HostEditReporter::currentValue (int parameterIndex) const
{
    const auto& parameters = processor.getParameters();
    return juce::isPositiveAndBelow (parameterIndex, parameters.size()) ? parameters.getUnchecked (parameterIndex)->getValue() : 0.0f;
}

void HostEditReporter::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    if (juce::isPositiveAndBelow (parameterIndex, numParameters))
        valueAtGestureStart[(size_t) parameterIndex].store (currentValue (parameterIndex), std::memory_order_relaxed);
}

void HostEditReporter::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    if (! juce::isPositiveAndBelow (parameterIndex, numParameters))
        return;
    const auto now = currentValue (parameterIndex);
    // Storing the end value as the new baseline means a repeated end reports only if the value
    // moved again: begin at 0.5, end at 0.7 reports, and a second end at 0.7 does not.
    if (valueAtGestureStart[(size_t) parameterIndex].exchange (now, std::memory_order_relaxed) != now)
        report();
}
} // namespace vornel
