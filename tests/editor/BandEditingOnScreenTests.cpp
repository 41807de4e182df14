// Band editing through the real VST3 editor in a host window, as a user does it: real mouse
// and keyboard input (XTest) at the places the page reports for its controls, while the host
// plays audio through the plug-in; what arrived is read from the plug-in's parameters as the
// host sees them.
#include "tests/editor/BandEditingSteps.h"
#include "tests/editor/HostAudio.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;
using vornel::host::findParameter;

namespace
{
pid_t onlyHelper()
{
    const auto helpers = ownHelpers();
    return helpers.size() == 1 ? *helpers.begin() : -1;
}

// The hosted plug-in with its editor open in a host window, audio running, and the page's
// layout probe on.
struct HostedSession
{
    HostedSession()
    {
        juce::String error;
        plugin = host.load (juce::File (VORNELEQ_TEST_VST3), hostRate, hostBlock, error);
        problem = error;
    }

    // Opens the editor and waits for its page to paint `bellHz`'s bell (band 5, +9 dB).
    ::testing::AssertionResult open (const char* bellHz)
    {
        if (plugin == nullptr)
            return ::testing::AssertionFailure() << problem;
        if (const auto bellError = setHostedBell (*plugin, bellHz); bellError.isNotEmpty())
            return ::testing::AssertionFailure() << bellError;
        audio = std::make_unique<HostAudio> (*plugin);
        log = std::make_unique<vornel::host::ParameterLog> (*plugin);
        editor.reset (plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return ::testing::AssertionFailure() << "no editor";
        window = std::make_unique<TestWindow> (editor.get(), editor->getWidth(), editor->getHeight());
        juce::Image shot;
        graph::CurveTrace curve;
        if (! pollScreen (area(), [&] (const juce::Image& s) { return showsWholeGraph (s, curve); }, shot, 30000))
            return ::testing::AssertionFailure() << "the page never painted: " << describe (curve);
        axes = ScreenAxes::fromBell (shot, area()().getPosition(), 9.0);
        if (! axes)
            return ::testing::AssertionFailure() << "no bell to measure the axes by";
        if (! probe.await ([] (const PageLayout& l) { return l.find ("eq-stage") != nullptr; }, 10000))
            return ::testing::AssertionFailure() << "the layout probe wrote nothing usable; " << probe.describe();
        return ::testing::AssertionSuccess();
    }

    std::function<juce::Rectangle<int>()> area()
    {
        return [this] { return editor->getScreenBounds(); };
    }

    juce::AudioProcessorParameter& param (const char* id) { return *findParameter (*plugin, id); }
    // The host's view of a number or choice: the plug-in's own text of the value.
    float plain (const char* id)
    {
        auto& p = param (id);
        return p.getText (p.getValue(), 64).getFloatValue();
    }
    bool on (const char* id) { return param (id).getValue() >= 0.5f; }

    void shoot (const char* name) { savePng (grabScreen (area()()), artefacts().getChildFile (juce::String ("band-edit-") + name + ".png")); }

    ~HostedSession()
    {
        if (editor != nullptr)
        {
            window->clearContentComponent();
            plugin->editorBeingDeleted (editor.get());
            editor = nullptr;
        }
        window = nullptr;
        audio = nullptr;
        log = nullptr;
    }

    ScopedDesktop desktop { nullptr };
    ScopedLayoutProbe layoutFile;
    vornel::host::PluginHost host;
    juce::String problem;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<HostAudio> audio;
    std::unique_ptr<vornel::host::ParameterLog> log;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;
    std::optional<ScreenAxes> axes;
    PageProbe probe { layoutFile.file, [] { return onlyHelper(); } };
};

} // namespace

// The probe's rects land where the page draws: a click at the band chip's toggle it reports
// switches that band, as the host sees it.
TEST (BandEditingOnScreen, TheLayoutProbePlacesThePagesControlsOnTheScreen)
{
    HostedSession s;
    ASSERT_TRUE (s.open ("1000"));
    // The stage spans the curve's axis, 20 Hz to 20 kHz, as measured in the picture.
    const auto* stage = s.probe.layout().find ("eq-stage");
    ASSERT_NE (stage, nullptr);
    const auto stageOnScreen = s.probe.layout().onScreen (*stage, s.probe.origin());
    EXPECT_NEAR (stageOnScreen.getX(), s.axes->origin.x + s.axes->curve.left, 3) << stageOnScreen.toString();
    EXPECT_NEAR (stageOnScreen.getRight(), s.axes->origin.x + s.axes->curve.right, 3) << stageOnScreen.toString();

    ASSERT_FALSE (s.on ("band5_bypass"));
    ASSERT_TRUE (clickElement (s.probe, "band-5-toggle"));
    EXPECT_TRUE (waitUntil ([&] { return s.on ("band5_bypass"); }, 5000)) << s.probe.describe();
    EXPECT_TRUE (s.audio->flowing());
}
