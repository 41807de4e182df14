// Smart EQ through the real VST3 editor in a host window, started with real mouse input (XTest)
// at the places the page's layout probe reports, listening to the live analyser while the host
// plays a track with a resonance: the bands it applies reach the processor and the resonance
// comes out quieter.
#include "tests/editor/BandEditingSteps.h"
#include "tests/editor/HostAudio.h"
#include "tests/native/TestHelpers.h"

#include <juce_dsp/juce_dsp.h>

#include <map>

using namespace vornel::test;
using vornel::host::findParameter;

namespace
{
constexpr double resonanceHz = 2500.0;

// Pink noise with a narrow +12 dB peak at 2.5 kHz, as a ringing room mode or a harsh source
// would put there, made before the plug-in sees it.
juce::AudioBuffer<float> resonantNoise (double seconds)
{
    vornel::host::SignalSpec noise;
    noise.kind = vornel::host::SignalKind::pinkNoise;
    noise.sampleRate = hostRate;
    noise.seconds = seconds;
    noise.levelDb = -18.0;
    noise.seed = 11;
    auto signal = vornel::host::generateSignal (noise);
    const auto peak = juce::dsp::IIR::Coefficients<float>::makePeakFilter (hostRate, (float) resonanceHz, 4.0f, juce::Decibels::decibelsToGain (12.0f));
    for (int ch = 0; ch < signal.getNumChannels(); ++ch)
    {
        juce::dsp::IIR::Filter<float> filter (peak);
        auto* x = signal.getWritePointer (ch);
        for (int i = 0; i < signal.getNumSamples(); ++i)
            x[i] = filter.processSample (x[i]);
    }
    return signal;
}

// Mean power of channel 0 between lowHz and highHz, from Hann-windowed FFT frames.
double bandPower (const juce::AudioBuffer<float>& buffer, int from, double lowHz, double highHz)
{
    constexpr int order = 13, size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<float> frame (2 * size);
    double power = 0;
    int frames = 0;
    for (int start = from; start + size <= buffer.getNumSamples(); start += size / 2, ++frames)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        std::copy_n (buffer.getReadPointer (0, start), size, frame.begin());
        window.multiplyWithWindowingTable (frame.data(), size);
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int bin = (int) std::ceil (lowHz * size / hostRate); bin <= (int) (highHz * size / hostRate); ++bin)
            power += (double) frame[(size_t) bin] * frame[(size_t) bin];
    }
    return frames > 0 ? power / frames : 0.0;
}

float plain (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    auto& p = *findParameter (plugin, id);
    return p.getText (p.getValue(), 64).getFloatValue();
}

bool on (juce::AudioPluginInstance& plugin, const juce::String& id) { return findParameter (plugin, id)->getValue() >= 0.5f; }

// Every band parameter's value as the host sees it (normalised), to compare two moments by.
std::map<juce::String, float> bandValues (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, float> values;
    for (int b = 1; b <= 12; ++b)
        for (const auto* field : { "type", "freq", "gain", "q", "slope", "bypass", "routing", "dynamic_enabled", "dynamic_threshold", "dynamic_range" })
        {
            const auto id = "band" + juce::String (b) + "_" + field;
            values[id] = findParameter (plugin, id)->getValue();
        }
    return values;
}

// The band parameters that differ between two moments, or nothing.
juce::String differences (const std::map<juce::String, float>& before, const std::map<juce::String, float>& now)
{
    juce::StringArray differ;
    for (const auto& [id, value] : before)
        if (std::abs (now.at (id) - value) > 1.0e-4f)
            differ.add (id + " " + juce::String (value) + " -> " + juce::String (now.at (id)));
    return differ.joinIntoString ("; ");
}

juce::String describeBands (juce::AudioPluginInstance& plugin)
{
    juce::StringArray bands;
    for (int b = 1; b <= 12; ++b)
        if (! on (plugin, "band" + juce::String (b) + "_bypass"))
            bands.add ("band " + juce::String (b) + ": type " + juce::String (plain (plugin, "band" + juce::String (b) + "_type")) + " "
                       + juce::String (plain (plugin, "band" + juce::String (b) + "_freq")) + " Hz " + juce::String (plain (plugin, "band" + juce::String (b) + "_gain"))
                       + " dB q " + juce::String (plain (plugin, "band" + juce::String (b) + "_q")) + " dyn " + juce::String ((int) on (plugin, "band" + juce::String (b) + "_dynamic_enabled")) + " range "
                       + juce::String (plain (plugin, "band" + juce::String (b) + "_dynamic_range")));
    return bands.isEmpty() ? juce::String ("no bands") : bands.joinIntoString ("; ");
}
} // namespace

// The host plays the resonant track into a fresh instance; the user opens Smart EQ, picks the
// engineer's "Resonance" target with a bold amount and starts it. After its listening it applies a cut within a
// third of an octave of 2.5 kHz, and the plug-in's output around 2.5 kHz goes down by that cut.
// Ctrl+Z on the keyboard in between takes the bands back out of the processor and the panel's
// "applied" with them; Ctrl+Shift+Z brings both back.
TEST (SmartOnScreen, SmartFindsAndCutsAResonanceInTheLiveSignal)
{
    ScopedDesktop desktop (nullptr);
    ScopedLayoutProbe layoutFile;
    vornel::host::PluginHost host;
    juce::String error;
    auto plugin = host.load (juce::File (VORNELEQ_TEST_VST3), hostRate, hostBlock, error);
    ASSERT_NE (plugin, nullptr) << error;
    const auto track = resonantNoise (6.0);

    auto audio = std::make_unique<HostAudio> (*plugin, track);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto window = std::make_unique<TestWindow> (editor.get(), editor->getWidth(), editor->getHeight());
    PageProbe probe (layoutFile.file, [] { return onlyHelper(); });
    ASSERT_TRUE (probe.await ([] (const PageLayout& l) { return l.find ("eq-stage") != nullptr && l.find ("smart-open") != nullptr; }, 30000)) << probe.describe();
    pump (1500); // the analyser settles on the track
    const auto bandsBefore = bandValues (*plugin);

    ASSERT_TRUE (clickElement (probe, "smart-open"));
    ASSERT_TRUE (awaitElement (probe, "smart-panel"));
    ASSERT_TRUE (clickElement (probe, "smart-role-engineer"));
    ASSERT_TRUE (clickElement (probe, "smart-profile-engineer-resonance-control"));
    ASSERT_TRUE (clickElement (probe, "smart-placement-fresh"));
    ASSERT_TRUE (clickElement (probe, "smart-advanced"));
    ASSERT_TRUE (clickElement (probe, "smart-intensity-bold"));
    ASSERT_TRUE (clickElement (probe, "smart-action"));
    ASSERT_TRUE (probe.await ([] (const PageLayout& l) { auto* s = l.find ("smart-state"); return s != nullptr && s->text == "LISTEN"; }, 3000)) << probe.describe();
    ASSERT_TRUE (probe.await ([] (const PageLayout& l) { auto* s = l.find ("smart-state"); return s != nullptr && (s->text == "READY" || s->text == "CHECK"); }, 15000))
        << probe.describe();
    pump (500);
    savePng (grabScreen (editor->getScreenBounds()), artefacts().getChildFile ("smart-applied.png"));
    const auto* message = probe.layout().find ("smart-message");
    for (const char* id : { "smart-message", "smart-detail", "smart-results" })
        if (const auto* e = probe.layout().find (id))
            ::testing::Test::RecordProperty (id, e->text.toStdString());
    ASSERT_EQ (probe.layout().find ("smart-state")->text, juce::String ("READY")) << (message != nullptr ? message->text : juce::String ("no message"));
    const auto appliedText = probe.layout().find ("smart-message")->text;
    const auto smartBands = bandValues (*plugin);
    ASSERT_NE (differences (bandsBefore, smartBands), juce::String()) << "Smart changed no band";

    // Ctrl+Z on the real keyboard undoes the apply: the processor's bands are back as they were,
    // and the panel no longer says the bands are applied but offers to run again.
    ASSERT_TRUE (pressChord ({ "Control_L", "z" }));
    EXPECT_TRUE (probe.await ([] (const PageLayout& l) { auto* t = l.find ("toast"); return t != nullptr && t->text.startsWith ("Undid: Smart EQ"); }, 3000))
        << probe.describe();
    EXPECT_TRUE (waitUntil ([&] { return differences (bandsBefore, bandValues (*plugin)).isEmpty(); }, 5000))
        << "after Ctrl+Z: " << differences (bandsBefore, bandValues (*plugin)) << "; " << describeBands (*plugin);
    const auto offersARun = [] (const PageLayout& l)
    {
        auto* state = l.find ("smart-state");
        auto* said = l.find ("smart-message");
        auto* action = l.find ("smart-action");
        return state != nullptr && state->text == "IDLE" && said != nullptr && said->text == "Smart bands no longer applied" && l.find ("smart-results") == nullptr
               && action != nullptr && action->text == "Analyze & Apply";
    };
    EXPECT_TRUE (probe.await (offersARun, 5000)) << probe.describe();
    pump (300);
    savePng (grabScreen (editor->getScreenBounds()), artefacts().getChildFile ("smart-undone.png"));
    for (const auto& e : probe.layout().elements)
        EXPECT_FALSE (e.id.startsWith ("smart-") && e.text.containsIgnoreCase ("bands applied")) << e.id << ": " << e.text;

    // Ctrl+Shift+Z puts Smart's bands back, and with them the panel's word for it.
    ASSERT_TRUE (pressChord ({ "Control_L", "Shift_L", "z" }));
    EXPECT_TRUE (waitUntil ([&] { return differences (smartBands, bandValues (*plugin)).isEmpty(); }, 5000))
        << "after Ctrl+Shift+Z: " << differences (smartBands, bandValues (*plugin));
    EXPECT_TRUE (probe.await ([&] (const PageLayout& l)
    {
        auto* state = l.find ("smart-state");
        auto* said = l.find ("smart-message");
        return state != nullptr && state->text == "READY" && said != nullptr && said->text == appliedText;
    }, 5000)) << probe.describe();
    ASSERT_TRUE (audio->flowing());
    audio = nullptr;

    // A cut in the processor within a third of an octave of the resonance.
    int cut = 0;
    for (int b = 1; b <= 12 && cut == 0; ++b)
    {
        const auto id = "band" + juce::String (b);
        const double hz = plain (*plugin, id + "_freq");
        const bool live = ! on (*plugin, id + "_bypass");
        const bool cuts = plain (*plugin, id + "_gain") < -0.5f || (on (*plugin, id + "_dynamic_enabled") && plain (*plugin, id + "_dynamic_range") < -0.5f);
        if (live && cuts && std::abs (std::log2 (hz / resonanceHz)) <= 1.0 / 3.0)
            cut = b;
    }
    ASSERT_NE (cut, 0) << "no cut near 2.5 kHz: " << describeBands (*plugin);
    ::testing::Test::RecordProperty ("bands", describeBands (*plugin).toStdString());

    // The track through the plug-in now, against the track itself.
    const auto out = vornel::host::processThrough (*plugin, track, hostBlock, 0);
    const int settled = (int) hostRate; // a dynamic cut has reached its depth after a second
    const double dropDb = 10.0 * std::log10 (bandPower (out, settled, 2400.0, 2600.0) / bandPower (track, settled, 2400.0, 2600.0));
    ::testing::Test::RecordProperty ("dropAt2k5Db", juce::String (dropDb, 2).toStdString());
    // The cut is the band's static gain plus, the resonance being steadily loud, its dynamic
    // range; how deep Smart cuts is capped by how much it trusts its capture (at most 4 dB), so
    // a +12 dB resonance loses about 3 dB here.
    const auto band = "band" + juce::String (cut);
    const double proposedDb = plain (*plugin, band + "_gain") + (on (*plugin, band + "_dynamic_enabled") ? plain (*plugin, band + "_dynamic_range") : 0.0f);
    EXPECT_LE (dropDb, -2.5) << describeBands (*plugin);
    EXPECT_NEAR (dropDb, proposedDb, 0.6) << "the output should follow the applied band: " << describeBands (*plugin);
    // Away from the resonance the track is left much as it was.
    const double elsewhereDb = 10.0 * std::log10 (bandPower (out, settled, 300.0, 600.0) / bandPower (track, settled, 300.0, 600.0));
    EXPECT_NEAR (elsewhereDb, 0.0, 1.5) << describeBands (*plugin);

    window->clearContentComponent();
    plugin->editorBeingDeleted (editor.get());
    editor = nullptr;
    window = nullptr;
}
