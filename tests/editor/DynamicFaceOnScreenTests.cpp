// The dynamic face, the range ring and the dynamic presets through the real VST3 editor in a
// host window, with real mouse and keyboard input (XTest) at the places the page reports for
// its controls; what arrived is read from the plug-in's parameters and heard in its audio.
#include "tests/editor/BandEditingSteps.h"
#include "tests/editor/HostAudio.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;
using vornel::host::findParameter;

namespace
{
// Sets parameters as a host does, by their plain values' text.
::testing::AssertionResult setAll (juce::AudioPluginInstance& plugin, std::initializer_list<std::pair<juce::String, juce::String>> values)
{
    juce::String error;
    for (const auto& [id, value] : values)
        if (! vornel::host::setParameterFromText (plugin, id, value, error))
            return ::testing::AssertionFailure() << "could not set " << id << ": " << error;
    return ::testing::AssertionSuccess();
}

// The hosted plug-in with its editor open in a host window, quiet audio running, and the
// page's layout probe on.
struct DynamicSession
{
    DynamicSession()
    {
        juce::String error;
        plugin = host.load (juce::File (VORNELEQ_TEST_VST3), hostRate, hostBlock, error);
        problem = error;
    }

    // Band 5 becomes an 8 kHz bell (the page's curve shows it is up); `bands` set the rest.
    ::testing::AssertionResult open (std::initializer_list<std::pair<juce::String, juce::String>> bands)
    {
        if (plugin == nullptr)
            return ::testing::AssertionFailure() << problem;
        if (const auto bellError = setHostedBell (*plugin, "8000"); bellError.isNotEmpty())
            return ::testing::AssertionFailure() << bellError;
        if (auto set = setAll (*plugin, bands); ! set)
            return set;
        audio = std::make_unique<HostAudio> (*plugin);
        editor.reset (plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return ::testing::AssertionFailure() << "no editor";
        window = std::make_unique<TestWindow> (editor.get(), editor->getWidth(), editor->getHeight());
        juce::Image shot;
        graph::CurveTrace curve;
        if (! pollScreen ([this] { return editor->getScreenBounds(); }, [&] (const juce::Image& s) { return showsWholeGraph (s, curve); }, shot, 30000))
            return ::testing::AssertionFailure() << "the page never painted: " << describe (curve);
        if (! probe.await ([] (const PageLayout& l) { return l.find ("eq-stage") != nullptr; }, 10000))
            return ::testing::AssertionFailure() << "the layout probe wrote nothing usable; " << probe.describe();
        return ::testing::AssertionSuccess();
    }

    float plain (const juce::String& id)
    {
        auto& p = *findParameter (*plugin, id);
        return p.getText (p.getValue(), 64).getFloatValue();
    }
    bool on (const juce::String& id) { return findParameter (*plugin, id)->getValue() >= 0.5f; }

    void shoot (const char* name)
    {
        pump (250);
        savePng (grabScreen (editor->getScreenBounds()), artefacts().getChildFile (juce::String ("dynamic-") + name + ".png"));
    }

    ~DynamicSession()
    {
        audio = nullptr;
        if (editor != nullptr)
        {
            window->clearContentComponent();
            plugin->editorBeingDeleted (editor.get());
            editor = nullptr;
        }
        window = nullptr;
    }

    ScopedDesktop desktop { nullptr };
    ScopedLayoutProbe layoutFile;
    vornel::host::PluginHost host;
    juce::String problem;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<HostAudio> audio;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;
    PageProbe probe { layoutFile.file, [] { return onlyHelper(); } };
};

// The gain (dB) the plug-in gives a steady 1 kHz tone of `peakDb`, measured over its last half
// second after `seconds` of it, block by block on this thread as a host's audio thread would.
double toneGainDb (juce::AudioProcessor& plugin, double peakDb, double seconds)
{
    vornel::host::SignalSpec tone;
    tone.kind = vornel::host::SignalKind::sine;
    tone.sampleRate = hostRate;
    tone.seconds = seconds;
    tone.frequency = 1000.0;
    tone.levelDb = peakDb;
    const auto in = vornel::host::generateSignal (tone);
    juce::AudioBuffer<float> out (in.getNumChannels(), in.getNumSamples());
    juce::AudioBuffer<float> block (2, hostBlock);
    juce::MidiBuffer midi;
    for (int start = 0; start + hostBlock <= in.getNumSamples(); start += hostBlock)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, in, ch % in.getNumChannels(), start, hostBlock);
        plugin.processBlock (block, midi);
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.copyFrom (ch, start, block, ch, 0, hostBlock);
    }
    const int tail = (int) (0.5 * hostRate), from = (in.getNumSamples() / hostBlock) * hostBlock - tail;
    const double inRms = in.getRMSLevel (0, from, tail), outRms = out.getRMSLevel (0, from, tail);
    return 20.0 * std::log10 (outRms / inRms);
}
} // namespace

// Band 2 made dynamic from the dock's face, its threshold turned on the face's knob and its
// range dragged on the graph's ring: a loud tone at the band is then cut by the range, a quiet
// one passes, as the settings predict.
TEST (DynamicFaceOnScreen, FaceKnobAndRingSetTheBandThatTheAudioFollows)
{
    DynamicSession s;
    ASSERT_TRUE (s.open ({ { "band2_type", "2" }, { "band2_freq", "1000" }, { "band2_gain", "0" }, { "band2_q", "1.5" }, { "band2_bypass", "0" } }));
    ASSERT_FALSE (s.on ("band2_dynamic_enabled"));

    ASSERT_TRUE (clickElement (s.probe, "band-handle-2"));
    ASSERT_TRUE (s.probe.await ([] (const PageLayout& l) { auto* b = l.find ("dock-band"); return b != nullptr && b->text.contains ("02"); }, 5000)) << s.probe.describe();
    ASSERT_TRUE (clickElement (s.probe, "dock-dyn-eq"));
    ASSERT_TRUE (awaitElement (s.probe, "dyn-face"));
    // A band that never had dynamics opens in Manual at -20 dB with a -6 dB range.
    EXPECT_TRUE (waitUntil ([&] { return s.on ("band2_dynamic_enabled"); }, 3000));
    EXPECT_TRUE (waitUntil ([&] { return std::abs (s.plain ("band2_dynamic_threshold") + 20.0f) < 0.01f && std::abs (s.plain ("band2_dynamic_range") + 6.0f) < 0.01f; }, 3000))
        << s.plain ("band2_dynamic_threshold") << " dB, range " << s.plain ("band2_dynamic_range");
    EXPECT_FALSE (s.on ("band2_dynamic_auto"));
    s.shoot ("face");

    // Thresh: a drag down lowers it; 150 screen px are about 200 layout px, some 10 dB.
    const auto knob = s.probe.centreOf ("dyn-knob-threshold");
    ASSERT_TRUE (knob.has_value());
    ASSERT_TRUE (dragScreen (dragPath (*knob, { 0, 150 }, 15)));
    EXPECT_TRUE (waitUntil ([&] { return s.plain ("band2_dynamic_threshold") < -26.0f; }, 3000)) << s.plain ("band2_dynamic_threshold") << " dB";

    // The ring: pressed below its centre, off the handle, and dragged down deepens the cut.
    const auto ring = s.probe.rectOf ("range-ring-2");
    ASSERT_TRUE (ring.has_value()) << s.probe.describe();
    const auto press = ring->getCentre() + juce::Point<int> (0, ring->getHeight() * 2 / 5);
    ASSERT_TRUE (dragScreen (dragPath (press, { 0, 20 }, 5)));
    EXPECT_TRUE (waitUntil ([&] { return s.plain ("band2_dynamic_range") < -7.0f; }, 3000)) << "range " << s.plain ("band2_dynamic_range");
    pump (300);
    s.shoot ("ring");

    const double threshold = s.plain ("band2_dynamic_threshold"), range = s.plain ("band2_dynamic_range");
    ::testing::Test::RecordProperty ("threshold", juce::String (threshold, 2).toStdString());
    ::testing::Test::RecordProperty ("range", juce::String (range, 2).toStdString());
    ASSERT_TRUE (s.audio->flowing());
    s.audio = nullptr;

    // The detector is a band-pass at the band (unit gain there) whose envelope rises faster
    // than it falls, so a steady tone reads at least its RMS and at most its peak. At 2:1 above
    // a 4 dB knee, a loud tone at least 2 |range| over the threshold takes the whole range; a
    // tone more than 2 dB under it takes none.
    const double loudPeak = -3.0, quietPeak = -70.0;
    const double loudOverAtLeast = loudPeak - 3.0103 - threshold, quietOverAtMost = quietPeak - threshold;
    ASSERT_GE (0.5 * loudOverAtLeast, std::abs (range)) << "the loud tone would not reach the full range";
    ASSERT_LE (quietOverAtMost, -2.0);

    const double quiet = toneGainDb (*s.plugin, quietPeak, 1.5);
    const double loud = toneGainDb (*s.plugin, loudPeak, 1.5);
    const double quietAgain = toneGainDb (*s.plugin, quietPeak, 1.5);
    ::testing::Test::RecordProperty ("quietGainDb", juce::String (quiet, 3).toStdString());
    ::testing::Test::RecordProperty ("loudGainDb", juce::String (loud, 3).toStdString());
    EXPECT_NEAR (loud - quiet, range, 0.3) << "quiet " << quiet << " dB, loud " << loud << " dB, range " << range;
    // The cut is the band's alone: released, the quiet tone is back where it was.
    EXPECT_NEAR (quietAgain, quiet, 0.1);
}

// A four-band chain into an instance with two free slots makes two bands, which the host sees,
// and says on screen that the other two were skipped.
TEST (DynamicFaceOnScreen, AChainPresetFillsTheFreeSlotsAndReportsTheRest)
{
    DynamicSession s;
    std::initializer_list<std::pair<juce::String, juce::String>> nine = {
        { "band1_type", "2" }, { "band1_freq", "60" },   { "band1_bypass", "0" }, { "band2_type", "2" }, { "band2_freq", "120" },  { "band2_bypass", "0" },
        { "band3_type", "2" }, { "band3_freq", "250" },  { "band3_bypass", "0" }, { "band4_type", "2" }, { "band4_freq", "500" },  { "band4_bypass", "0" },
        { "band6_type", "2" }, { "band6_freq", "1500" }, { "band6_bypass", "0" }, { "band7_type", "2" }, { "band7_freq", "2500" }, { "band7_bypass", "0" },
        { "band8_type", "2" }, { "band8_freq", "4000" }, { "band8_bypass", "0" }, { "band9_type", "2" }, { "band9_freq", "200" },  { "band9_bypass", "0" },
        { "band10_type", "2" }, { "band10_freq", "3000" }, { "band10_bypass", "0" },
    };
    ASSERT_TRUE (s.open (nine)); // with band 5's bell, ten bands

    ASSERT_TRUE (clickElement (s.probe, "band-handle-3"));
    ASSERT_TRUE (clickElement (s.probe, "dock-dyn-eq"));
    ASSERT_TRUE (awaitElement (s.probe, "dyn-face"));
    ASSERT_TRUE (clickElement (s.probe, "dyn-presets"));
    ASSERT_TRUE (awaitElement (s.probe, "dyn-preset-list"));
    ASSERT_TRUE (s.probe.await ([] (const PageLayout& l) { return l.active == "dyn-preset-search"; }, 3000)) << "the search field has no focus; " << s.probe.describe();
    ASSERT_TRUE (typeOnKeyboard ("vocal"));
    ASSERT_TRUE (s.probe.await ([] (const PageLayout& l) { return l.find ("dyn-preset-modern-vocal-control") != nullptr && l.find ("dyn-preset-mud-guard") == nullptr; }, 3000))
        << s.probe.describe();
    s.shoot ("preset-list");

    ASSERT_TRUE (clickElement (s.probe, "dyn-preset-modern-vocal-control"));
    EXPECT_TRUE (s.probe.await ([] (const PageLayout& l) { auto* t = l.find ("toast"); return t != nullptr && t->text == "Created 2 of 4 bands (2 skipped, slots full)."; }, 3000))
        << s.probe.describe();
    s.shoot ("chain-applied");

    // The chain's first two bands, in slots 11 and 12, as the host sees them.
    EXPECT_TRUE (waitUntil ([&] { return ! s.on ("band11_bypass") && ! s.on ("band12_bypass") && s.on ("band11_dynamic_enabled") && s.on ("band12_dynamic_enabled"); }, 3000));
    const std::pair<const char*, float> band11[] = { { "band11_freq", 140.0f }, { "band11_q", 1.4f }, { "band11_gain", 0.0f }, { "band11_dynamic_threshold", -18.0f },
                                                     { "band11_dynamic_range", -4.0f }, { "band11_dynamic_attack", 1.0f }, { "band11_dynamic_release", 80.0f },
                                                     { "band12_freq", 350.0f }, { "band12_q", 1.2f }, { "band12_dynamic_threshold", -16.0f },
                                                     { "band12_dynamic_range", -3.0f }, { "band12_dynamic_attack", 8.0f }, { "band12_dynamic_release", 100.0f } };
    for (const auto& [id, want] : band11)
        EXPECT_NEAR (s.plain (id), want, 0.02f) << id;
    EXPECT_FALSE (s.on ("band11_dynamic_auto"));
    // The band whose face was open keeps what opening the face gave it.
    EXPECT_NEAR (s.plain ("band3_freq"), 250.0f, 0.5f);
    EXPECT_NEAR (s.plain ("band3_dynamic_threshold"), -20.0f, 0.02f);
    EXPECT_TRUE (s.audio->flowing());
}
