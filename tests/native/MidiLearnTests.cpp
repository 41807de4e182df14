/*
 * These tests exercise MIDI control of the processor's parameters. On the audio thread,
 * processBlock reads control changes and either binds the first one to an armed learn target or
 * queues value/127 for a mapped parameter. The message thread applies queued values, either
 * through drainPendingMidiParameterValues or through a timer service that runs while learning is
 * armed, mappings exist or values wait. Draining coalesces many changes into one host
 * notification. A process-wide focus instance, when set, is the only one that answers MIDI. State
 * restore replaces the mapping table, and the audio path must neither allocate nor race the
 * message thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "processor/PluginProcessor.h"
#include "tests/native/AllocationCounter.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;

namespace
{
// Parameters quantise to their interval (0.01 dB over 60 dB for a band gain), far finer than
// one controller step of 1/127.
constexpr float tolerance = 5.0e-4f;

// Channels here are 1-based, 1 to 16, as juce::MidiMessage expects.
juce::MidiMessage cc (int channel, int number, int value) { return juce::MidiMessage::controllerEvent (channel, number, value); }

// Gives each message its own sample position in list order, so the buffer keeps the events in the
// order written.
juce::MidiBuffer midiOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer midi;
    int position = 0;
    for (const auto& m : messages)
        midi.addEvent (m, position++);
    return midi;
}

// Takes the MIDI by value, so processBlock works on a copy and callers can replay the same buffer.
void play (VornelEQAudioProcessor& p, juce::MidiBuffer midi, int samples = 64)
{
    juce::AudioBuffer<float> audio (2, samples);
    audio.clear();
    p.processBlock (audio, midi);
}

// Normalised 0 to 1 value, the scale controller values map onto.
float valueOf (VornelEQAudioProcessor& p, const char* id) { return parameter (p, id).getValue(); }

// Runs the message loop in 5 ms slices until the condition holds; returns false if the timeout
// passes first.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// Prepared for 512-sample blocks; the allocation test relies on larger buffers being split to this
// size.
struct PreparedProcessor : VornelEQAudioProcessor
{
    PreparedProcessor() { prepareToPlay (48000.0, 512); }
};

// The focus is process-wide; a failed assertion must not leave it set for later tests.
struct ScopedMidiFocus
{
    explicit ScopedMidiFocus (VornelEQAudioProcessor* p) { VornelEQAudioProcessor::setMidiFocusInstance (p); }
    // Clears the focus even when an assertion leaves the test early.
    ~ScopedMidiFocus() { VornelEQAudioProcessor::setMidiFocusInstance (nullptr); }
};

// Counts host notifications for one parameter index and keeps the last value; the default of -1
// matches no parameter.
struct NotificationCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (index == watched)
        {
            ++count;
            last = value;
        }
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    int watched = -1, count = 0;
    float last = -1.0f;
};
} // namespace

//==============================================================================
TEST (MidiLearn, BindsTheFirstControlChangeOnAnyChannelWithoutApplyingItsValue)
{
    struct Case { int channel, number; };
    // Covers the lowest and highest channel and the controller numbers 0 and 127.
    for (const auto c : { Case { 1, 7 }, Case { 16, 0 }, Case { 9, 127 } })
    {
        SCOPED_TRACE (testing::Message() << "channel " << c.channel << " cc " << c.number);
        PreparedProcessor p;
        ASSERT_TRUE (p.startMidiLearn ("band4_gain"));
        ASSERT_TRUE (p.isMidiLearnArmed());
        const float before = valueOf (p, "band4_gain");
        NotificationCounter host;
        host.watched = parameter (p, "band4_gain").getParameterIndex();
        p.addListener (&host);

        // A note first must not bind; the control change binds and its value goes nowhere.
        play (p, midiOf ({ juce::MidiMessage::noteOn (c.channel, c.number, (juce::uint8) 100), cc (c.channel, c.number, 127) }));
        p.drainPendingMidiParameterValues();
        EXPECT_FALSE (p.isMidiLearnArmed());
        // The binding records only the controller number, not the channel.
        EXPECT_EQ (p.getMidiMappedParameterId (c.number), "band4_gain");
        EXPECT_NEAR (valueOf (p, "band4_gain"), before, tolerance);
        // The binding message's value of 127 was neither applied nor announced to the host.
        EXPECT_EQ (host.count, 0);

        // From now on the controller drives the parameter, on any channel.
        play (p, midiOf ({ cc (c.channel % 16 + 1, c.number, 32) }));
        EXPECT_NEAR (valueOf (p, "band4_gain"), before, tolerance); // nothing applied on the audio thread
        p.drainPendingMidiParameterValues();
        // Controller value 32 becomes 32/127, about 0.252, applied only once drained.
        EXPECT_NEAR (valueOf (p, "band4_gain"), 32.0f / 127.0f, tolerance);
        EXPECT_EQ (host.count, 1);
        p.removeListener (&host);
    }
}

TEST (MidiLearn, StartsOnlyForAnExistingParameterAndStopDisarms)
{
    struct Case { const char* id; bool accepted; };
    // Empty, blank and unknown ids are refused, and so is band13_gain; padding around master_out
    // is trimmed and accepted.
    for (const auto c : { Case { "", false }, Case { "   ", false }, Case { "no_such_parameter", false },
                          Case { "band13_gain", false }, Case { "  master_out\t", true } })
    {
        SCOPED_TRACE (c.id);
        PreparedProcessor p;
        EXPECT_EQ (p.startMidiLearn (c.id), c.accepted);
        EXPECT_EQ (p.isMidiLearnArmed(), c.accepted);
        // The timer service starts only when learning is actually armed.
        EXPECT_EQ (p.isMidiTimerServiceRunning(), c.accepted);

        // Controller 11 binds only if learning was armed.
        play (p, midiOf ({ cc (1, 11, 90) }));
        EXPECT_EQ (p.getMidiMappedParameterId (11), c.accepted ? "master_out" : "");
    }

    PreparedProcessor p;
    ASSERT_TRUE (p.startMidiLearn ("band1_q"));
    // Arming again replaces the target rather than failing.
    ASSERT_TRUE (p.startMidiLearn ("band2_q")); // re-arming moves the target
    p.stopMidiLearn();
    EXPECT_FALSE (p.isMidiLearnArmed());
    play (p, midiOf ({ cc (1, 5, 64) }));
    EXPECT_EQ (p.getMidiMappedParameterId (5), "");
    // Arming and stopping learning without a binding leaves the mapping revision at 0.
    EXPECT_EQ (p.getMidiMappingRevision(), 0u);
}

TEST (MidiControllers, MoveMappedParametersByValueOver127)
{
    PreparedProcessor p;
    ASSERT_TRUE (p.mapMidiController (20, "band1_gain"));
    ASSERT_TRUE (p.mapMidiController (21, "band1_gain")); // one parameter, several controllers
    ASSERT_TRUE (p.mapMidiController (22, "band12_dynamic_release")); // the last parameter index

    struct Case { int number, value; const char* id; float expected; };
    // Values map linearly: 127 gives 1.0, 0 gives 0.0, 64 gives about 0.504 and 100 gives about
    // 0.787.
    for (const auto c : { Case { 20, 127, "band1_gain", 1.0f }, Case { 20, 0, "band1_gain", 0.0f },
                          Case { 21, 64, "band1_gain", 64.0f / 127.0f }, Case { 22, 100, "band12_dynamic_release", 100.0f / 127.0f } })
    {
        SCOPED_TRACE (testing::Message() << "cc " << c.number << " value " << c.value);
        play (p, midiOf ({ cc (3, c.number, c.value) }));
        p.drainPendingMidiParameterValues();
        EXPECT_NEAR (valueOf (p, c.id), c.expected, tolerance);
    }

    // Values queued directly are clamped; non-finite ones and foreign parameters are dropped.
    auto& gain = parameter (p, "band1_gain");
    PreparedProcessor other;
    struct Queued { juce::RangedAudioParameter* param; float value; float expected; };
    // Out-of-range values clamp to 0 or 1. NaN, a parameter from another processor and nullptr are
    // all dropped, so the gain stays at the 0.25 set just before.
    for (const auto q : { Queued { &gain, 1.5f, 1.0f }, Queued { &gain, -0.2f, 0.0f }, Queued { &gain, 0.25f, 0.25f },
                          Queued { &gain, std::numeric_limits<float>::quiet_NaN(), 0.25f },
                          Queued { &parameter (other, "band1_gain"), 0.9f, 0.25f }, Queued { nullptr, 0.9f, 0.25f } })
    {
        p.queueMidiParameterValue (q.param, q.value);
        p.drainPendingMidiParameterValues();
        EXPECT_NEAR (gain.getValue(), q.expected, tolerance) << "queued " << q.value;
    }
    // The other processor's parameter was never touched and keeps its 0.5 default.
    EXPECT_NEAR (valueOf (other, "band1_gain"), 0.5f, tolerance);
}

TEST (MidiControllers, ManyChangesBetweenDrainsNotifyTheHostOnceWithTheLastValue)
{
    PreparedProcessor p;
    ASSERT_TRUE (p.mapMidiController (74, "master_out"));
    NotificationCounter host;
    host.watched = parameter (p, "master_out").getParameterIndex();
    p.addListener (&host);

    // Ten changes spread over two blocks, all before the message thread runs.
    play (p, midiOf ({ cc (1, 74, 10), cc (1, 74, 20), cc (1, 74, 30), cc (1, 74, 40), cc (1, 74, 50) }));
    play (p, midiOf ({ cc (2, 74, 60), cc (2, 74, 70), cc (2, 74, 80), cc (2, 74, 90), cc (2, 74, 101) }));
    p.drainPendingMidiParameterValues();
    // A drain with nothing queued must not notify the host again.
    p.drainPendingMidiParameterValues(); // nothing new: no second notification

    EXPECT_EQ (host.count, 1);
    // 101/127 is about 0.795.
    EXPECT_NEAR (host.last, 101.0f / 127.0f, tolerance);
    p.removeListener (&host);
}

TEST (MidiControllers, IgnoreEverythingButControlChanges)
{
    // Every message here carries the number 7 where a misread could mistake it for controller 7,
    // which is mapped below.
    const auto others = midiOf ({ juce::MidiMessage::noteOn (1, 7, (juce::uint8) 127), juce::MidiMessage::noteOff (1, 7),
                                  juce::MidiMessage::aftertouchChange (1, 7, 127), juce::MidiMessage::channelPressureChange (1, 127),
                                  juce::MidiMessage::pitchWheel (1, 16383), juce::MidiMessage::programChange (1, 7),
                                  juce::MidiMessage::createSysExMessage (std::vector<juce::uint8> (64, 0x07).data(), 64) });

    PreparedProcessor p;
    ASSERT_TRUE (p.startMidiLearn ("band3_freq"));
    play (p, others);
    EXPECT_TRUE (p.isMidiLearnArmed());
    // None of the 128 controller numbers got bound by a non-controller message.
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ (p.getMidiMappedParameterId (n), "") << n;

    p.stopMidiLearn();
    ASSERT_TRUE (p.mapMidiController (7, "band3_freq"));
    const float before = valueOf (p, "band3_freq");
    play (p, others);
    p.drainPendingMidiParameterValues();
    // With controller 7 mapped, the same messages still leave band3_freq unchanged.
    EXPECT_NEAR (valueOf (p, "band3_freq"), before, tolerance);
}

//==============================================================================
TEST (MidiFocus, OnlyTheFocusedInstanceAnswersAndEveryInstanceWithoutFocus)
{
    struct Case { const char* name; int focus; bool firstAnswers, secondAnswers; };
    // A focus of -1 means no instance holds the focus, so both answer.
    for (const auto c : { Case { "no focus", -1, true, true }, Case { "first", 0, true, false }, Case { "second", 1, false, true } })
    {
        SCOPED_TRACE (c.name);
        PreparedProcessor first, second;
        VornelEQAudioProcessor* instances[] = { &first, &second };
        ScopedMidiFocus focus (c.focus < 0 ? nullptr : instances[c.focus]);

        for (auto* p : instances)
        {
            ASSERT_TRUE (p->mapMidiController (20, "band1_gain"));
            ASSERT_TRUE (p->startMidiLearn ("band2_gain"));
        }

        // The same MIDI reaches both, as in a host that routes one controller to every track.
        const auto midi = midiOf ({ cc (1, 30, 5), cc (1, 20, 127) });
        for (auto* p : instances)
        {
            play (*p, midi);
            p->drainPendingMidiParameterValues();
        }

        const bool answers[] = { c.firstAnswers, c.secondAnswers };
        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE (i == 0 ? "first" : "second");
            EXPECT_NEAR (valueOf (*instances[i], "band1_gain"), answers[i] ? 1.0f : 0.5f, tolerance);
            EXPECT_EQ (instances[i]->getMidiMappedParameterId (30), answers[i] ? "band2_gain" : "");
            EXPECT_EQ (instances[i]->isMidiLearnArmed(), ! answers[i]);
        }
    }
}

TEST (MidiFocus, ClearsOnlyWhenItStillNamesTheInstance)
{
    // Held in a unique_ptr so it can be destroyed while it holds the focus.
    auto first = std::make_unique<VornelEQAudioProcessor>();
    VornelEQAudioProcessor second;
    ScopedMidiFocus focus (first.get());

    // Clearing on behalf of an instance that does not hold the focus changes nothing.
    VornelEQAudioProcessor::clearMidiFocusInstanceIf (&second);
    EXPECT_EQ (VornelEQAudioProcessor::getMidiFocusInstance(), first.get());

    // The focused instance going away hands MIDI back to every instance.
    first.reset();
    EXPECT_EQ (VornelEQAudioProcessor::getMidiFocusInstance(), nullptr);

    VornelEQAudioProcessor::setMidiFocusInstance (&second);
    VornelEQAudioProcessor::clearMidiFocusInstanceIf (&second);
    EXPECT_EQ (VornelEQAudioProcessor::getMidiFocusInstance(), nullptr);
}

//==============================================================================
TEST (MidiMapping, ClearTakesTheControllerNumberModulo128)
{
    struct Case { int argument, cleared; };
    // Negative arguments wrap into 0 to 127: -1 clears 127, -130 clears 126 (−130 + 256), 130
    // clears 2 and 256 clears 0.
    for (const auto c : { Case { 2, 2 }, Case { 130, 2 }, Case { 256, 0 }, Case { -1, 127 }, Case { -130, 126 } })
    {
        SCOPED_TRACE (c.argument);
        PreparedProcessor p;
        for (int n : { 0, 1, 2, 3, 126, 127 })
            ASSERT_TRUE (p.mapMidiController (n, "master_out"));

        const auto revision = p.getMidiMappingRevision();
        p.clearMidiMapping (c.argument);
        // Every clear raises the mapping revision.
        EXPECT_GT (p.getMidiMappingRevision(), revision);
        for (int n : { 0, 1, 2, 3, 126, 127 })
            EXPECT_EQ (p.getMidiMappedParameterId (n), n == c.cleared ? "" : "master_out") << n;
    }

    PreparedProcessor p;
    // Unlike clearing, mapping refuses numbers outside 0 to 127 instead of wrapping them.
    EXPECT_FALSE (p.mapMidiController (128, "master_out"));
    EXPECT_FALSE (p.mapMidiController (-1, "master_out"));
    EXPECT_FALSE (p.mapMidiController (4, "no_such_parameter"));
}

//==============================================================================
TEST (MidiTimer, AppliesLearnedControllersOnTheMessageThread)
{
    PreparedProcessor p;
    ASSERT_TRUE (p.startMidiLearn ("band6_gain"));
    ASSERT_TRUE (p.isMidiTimerServiceRunning());

    // The first block binds controller 16 without applying its 0. The second queues 100, which the
    // timer applies with no explicit drain.
    play (p, midiOf ({ cc (1, 16, 0) }));
    play (p, midiOf ({ cc (1, 16, 100) }));
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (valueOf (p, "band6_gain") - 100.0f / 127.0f) < tolerance; }));

    // With a mapping left the timer keeps serving it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (p.isMidiTimerServiceRunning());
}

TEST (MidiTimer, StopsOnceNothingIsArmedMappedOrWaiting)
{
    struct Case
    {
        const char* name;
        std::function<void (VornelEQAudioProcessor&)> start, finish;
    };
    // Each case starts the timer one way and then removes the reason it was running.
    const Case cases[] = {
        { "learning stopped", [] (auto& p) { p.startMidiLearn ("band1_freq"); }, [] (auto& p) { p.stopMidiLearn(); } },
        { "learning completed and unmapped",
          [] (auto& p) { p.startMidiLearn ("band1_freq"); },
          [] (auto& p) { play (p, midiOf ({ cc (1, 9, 1) })); p.clearMidiMapping (9); } },
        { "mapping cleared", [] (auto& p) { p.mapMidiController (40, "band1_freq"); }, [] (auto& p) { p.clearMidiMapping (40); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreparedProcessor p;
        c.start (p);
        // Lets the timer start and tick before checking it is running.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
        EXPECT_TRUE (p.isMidiTimerServiceRunning());
        c.finish (p);
        EXPECT_TRUE (pumpUntil ([&] { return ! p.isMidiTimerServiceRunning(); }));
    }

    // A value waiting for an unmapped parameter is applied before the timer stops.
    PreparedProcessor p;
    // band5_q has no mapping, so only the explicit request keeps the timer alive long enough to
    // apply this queued value.
    p.queueMidiParameterValue (&parameter (p, "band5_q"), 0.75f);
    p.requestMidiTimerService();
    EXPECT_TRUE (pumpUntil ([&] { return ! p.isMidiTimerServiceRunning(); }));
    EXPECT_NEAR (valueOf (p, "band5_q"), 0.75f, tolerance);
}

TEST (MidiTimer, RequestsFromOtherThreadsStartItOnTheMessageThreadUnlessTheInstanceIsGone)
{
    PreparedProcessor kept;
    auto doomed = std::make_unique<PreparedProcessor>();

    std::thread other ([&] {
        kept.queueMidiParameterValue (&parameter (kept, "band7_gain"), 0.125f);
        kept.requestMidiTimerService();
        // Both requests come from a non-message thread; the timer may start only once the message
        // thread handles them.
        doomed->requestMidiTimerService();
    });
    other.join();
    EXPECT_FALSE (kept.isMidiTimerServiceRunning()); // the message thread has not run yet

    // Destroyed before the message loop runs, so its pending start must be dropped, while kept's
    // value still arrives.
    doomed.reset(); // its pending update must never be delivered
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (valueOf (kept, "band7_gain") - 0.125f) < tolerance; }));
}

TEST (MidiTimer, StateRestoreEndsLearningAndServesRestoredMappings)
{
    PreparedProcessor source;
    ASSERT_TRUE (source.mapMidiController (3, "band1_gain"));
    ASSERT_TRUE (source.mapMidiController (90, "gain_scale"));
    juce::MemoryBlock withMappings, withoutMappings;
    source.getStateInformation (withMappings);
    // A state saved from a fresh processor carries no mappings.
    PreparedProcessor().getStateInformation (withoutMappings);

    {
        PreparedProcessor p;
        ASSERT_TRUE (p.startMidiLearn ("master_out"));
        // Restoring ends learning; with nothing mapped, the timer then stops.
        p.setStateInformation (withoutMappings.getData(), (int) withoutMappings.getSize());
        EXPECT_FALSE (p.isMidiLearnArmed());
        EXPECT_TRUE (pumpUntil ([&] { return ! p.isMidiTimerServiceRunning(); }));
    }

    PreparedProcessor p;
    ASSERT_FALSE (p.isMidiTimerServiceRunning());
    p.setStateInformation (withMappings.getData(), (int) withMappings.getSize());
    // Restoring mappings starts the timer at once, before any message pumping.
    EXPECT_TRUE (p.isMidiTimerServiceRunning());
    EXPECT_EQ (p.getMidiMappedParameterId (3), "band1_gain");
    EXPECT_EQ (p.getMidiMappedParameterId (90), "gain_scale");

    play (p, midiOf ({ cc (1, 90, 127) }));
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (valueOf (p, "gain_scale") - 1.0f) < tolerance; }));

    // Controller numbers that are not plain integers 0 … 127 are skipped, not rounded.
    auto state = juce::AudioProcessor::getXmlFromBinary (withoutMappings.getData(), (int) withoutMappings.getSize());
    ASSERT_NE (state, nullptr);
    auto* mappings = state->getChildByName ("midiMappings");
    ASSERT_NE (mappings, nullptr);
    struct Entry { const char* cc; bool kept; int number; };
    // Only " 12 " is accepted, after trimming. "1.5" must not become 1 and "7e1" must not become
    // 7; the number column names the controller checked for each entry.
    const Entry entries[] = { { "1.5", false, 1 }, { "x", false, 0 }, { " 12 ", true, 12 }, { "", false, 0 }, { "7e1", false, 7 } };
    for (const auto& e : entries)
    {
        auto* m = mappings->createNewChildElement ("mapping");
        m->setAttribute ("cc", e.cc);
        m->setAttribute ("parameterId", "band2_gain");
    }
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*state, edited);
    // The edited state is built from the mapping-free one, so restoring it replaces the whole
    // table.
    p.setStateInformation (edited.getData(), (int) edited.getSize());
    for (const auto& e : entries)
        EXPECT_EQ (p.getMidiMappedParameterId (e.number), e.kept ? "band2_gain" : "") << "cc \"" << e.cc << '"';
    EXPECT_EQ (p.getMidiMappedParameterId (3), ""); // the old table is gone
}

//==============================================================================
TEST (MidiAllocation, ProcessBlockWithControlChangesDoesNotAllocate)
{
    if (! allocationCountingAvailable)
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    PreparedProcessor p;
    // Controllers 0 to 11 drive the gains of bands 1 to 12.
    for (int n = 0; n < 12; ++n)
        ASSERT_TRUE (p.mapMidiController (n, vornel::params::bandParamId (n + 1, vornel::params::Gain)));
    // Armed learning binds the first control change in the buffer, controller 0, to master_out,
    // replacing its band1 mapping.
    ASSERT_TRUE (p.startMidiLearn ("master_out"));

    // Learning, mapped and unmapped controllers, and a long system-exclusive message among
    // them; the buffers are built before counting starts.
    juce::MidiBuffer midi;
    const std::vector<juce::uint8> sysex (200, 0x11);
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex.data(), (int) sysex.size()), 0);
    // The controller number is 7i mod 128; 7 shares no factor with 128, so all 128 numbers appear
    // once, each with value i.
    for (int i = 0; i < 128; ++i)
        midi.addEvent (cc (1 + i % 16, (i * 7) % 128, i), i);
    juce::MidiBuffer noteOnly = midiOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) });

    juce::AudioBuffer<float> audio (2, 512), big (2, 4096);
    audio.clear();
    big.clear();
    // Runs one block before counting so that allocations made on a first call are not counted.
    play (p, noteOnly, 512); // warm-up

    std::size_t allocations = 0;
    for (int block = 0; block < 8; ++block)
    {
        ScopedAllocationCounter counter;
        // Alternates the controller-heavy buffer with a note-only one.
        p.processBlock (audio, block % 2 == 0 ? midi : noteOnly);
        allocations += counter.getCount();
    }
    {
        ScopedAllocationCounter counter;
        // 4096 samples against a prepared 512 means eight pieces, all of which must stay
        // allocation-free.
        p.processBlock (big, midi); // split into prepared-size pieces
        allocations += counter.getCount();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (p.getMidiMappedParameterId (0), "master_out"); // learning really ran on the counted path
    // Draining happens after counting, on what stands in for the message thread.
    p.drainPendingMidiParameterValues();
    // Controller 1 (band 2) is event 55, since 7 × 55 = 3 × 128 + 1.
    EXPECT_NEAR (valueOf (p, "band2_gain"), 55.0f / 127.0f, tolerance);
}

//==============================================================================
TEST (MidiConcurrency, AudioAndMessageThreadsMeetOnlyThroughAtomics)
{
    // Controllers stream in on an audio thread while the message thread learns, maps, clears,
    // drains and moves the focus. Run under ThreadSanitizer too.
    PreparedProcessor p;
    // Used only as a focus target, so that in some rounds p must ignore its MIDI.
    PreparedProcessor bystander;
    ScopedMidiFocus focus (nullptr);

    const int sent[] = { 0, 32, 96, 127 };
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        // Buffer i carries controllers 1 to 4 on channels 1 to 4, with value sent[(i + n) % 4].
        // The buffers are built before the loop so each block only processes.
        juce::MidiBuffer buffers[4];
        for (int i = 0; i < 4; ++i)
            for (int n = 1; n <= 4; ++n)
                buffers[i].addEvent (cc (n, n, sent[(i + n) % 4]), n);
        juce::AudioBuffer<float> block (2, 64);
        for (int i = 0; ! stop.load(); ++i)
        {
            block.clear();
            p.processBlock (block, buffers[i % 4]);
            blocks.fetch_add (1);
        }
    });

    const char* targets[] = { "band1_gain", "band2_gain", "band3_gain" };
    // Three hundred rounds cycle through learning, stopping, mapping, clearing, focusing and
    // unfocusing, while blocks keep running.
    for (int round = 0; round < 300; ++round)
    {
        const auto* target = targets[round % 3];
        switch (round % 6)
        {
            case 0: p.startMidiLearn (target); break;
            case 1: p.stopMidiLearn(); break;
            case 2: p.mapMidiController (1 + round % 4, target); break;
            // Clears controllers 1 to 4 in turn, one per six rounds.
            case 3: p.clearMidiMapping (1 + (round / 6) % 4); break;
            // Rounds where round % 12 is 4 hand the focus to the bystander, so p must not answer
            // then.
            case 4: VornelEQAudioProcessor::setMidiFocusInstance (round % 12 == 4 ? &bystander : &p); break;
            default: VornelEQAudioProcessor::setMidiFocusInstance (nullptr); break;
        }
        p.drainPendingMidiParameterValues();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    // Finally a fixed mapping with no focus claimed must come through.
    VornelEQAudioProcessor::setMidiFocusInstance (nullptr);
    p.stopMidiLearn();
    EXPECT_TRUE (p.mapMidiController (2, "band4_gain"));
    // None of the values sent to controller 2 (0, 32, 96 or 127, over 127) is near 0.5. Leaving
    // the default therefore shows that the mapped value arrived through the timer.
    const bool arrived = pumpUntil ([&] { return std::abs (valueOf (p, "band4_gain") - 0.5f) > tolerance; });
    stop.store (true);
    audio.join();
    // A final drain picks up anything queued before the audio thread stopped.
    p.drainPendingMidiParameterValues();

    EXPECT_TRUE (arrived);
    EXPECT_GT (blocks.load(), 0);
    for (const char* id : { "band1_gain", "band2_gain", "band3_gain", "band4_gain" })
    {
        // Every value a parameter holds is its default or one the controllers sent.
        const float v = valueOf (p, id);
        // A value the controllers never sent would reveal a torn or mixed update.
        bool known = std::abs (v - 0.5f) < tolerance;
        for (int s : sent)
            known = known || std::abs (v - (float) s / 127.0f) < tolerance;
        EXPECT_TRUE (known) << id << " = " << v;
    }
}
