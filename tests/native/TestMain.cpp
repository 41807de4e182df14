#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// The tests run on the message thread of a JUCE GUI initialisation, which is what plug-in
// hosting and the processor's message-thread parts expect.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
