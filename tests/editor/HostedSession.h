#pragma once

// The VST3 loaded by the test host, its editor open in a host window while the host plays
// audio through it, and the page's layout probe on: the editor as a user meets it in a DAW.
#include "tests/editor/BandEditingSteps.h"
#include "tests/editor/HostAudio.h"
#include "tests/native/TestHelpers.h"

namespace vornel::test
{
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

    // Opens the editor and waits for its page to paint `bellHz`'s bell (band 5, +9 dB), with
    // noise at `noiseDb` playing.
    ::testing::AssertionResult open (const char* bellHz, double noiseDb = -40.0)
    {
        if (plugin == nullptr)
            return ::testing::AssertionFailure() << problem;
        if (const auto bellError = setHostedBell (*plugin, bellHz); bellError.isNotEmpty())
            return ::testing::AssertionFailure() << bellError;
        audio = std::make_unique<HostAudio> (*plugin, quietNoise (noiseDb));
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

    juce::AudioProcessorParameter& param (const char* id) { return *vornel::host::findParameter (*plugin, id); }
    // The host's view of a number or choice: the plug-in's own text of the value.
    float plain (const char* id)
    {
        auto& p = param (id);
        return p.getText (p.getValue(), 64).getFloatValue();
    }
    bool on (const char* id) { return param (id).getValue() >= 0.5f; }

    // A moment first, so that the screen has caught up with the page's last change.
    void shoot (const char* name)
    {
        pump (250);
        savePng (grabScreen (area()()), artefacts().getChildFile (juce::String ("band-edit-") + name + ".png"));
    }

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

} // namespace vornel::test
