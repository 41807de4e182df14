#pragma once

// Several instances of the real VST3 in one host, and what one instance's page sees of the
// others. The page is reached only through a script the editor runs when it opens
// (VORNELEQ_PAGE_TEST_SCRIPT); the script hands every list event back through the bridge's
// crash report, which the editor appends to the crash log on the (test's own) desktop.
#include "tests/editor/EditorTestHelpers.h"
#include "tests/native/TestHelpers.h"
#include "tools/host/PluginHost.h"
#include "tools/host/TestSignals.h"

#include <cmath>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vornel::test
{
// One event the page received, as its script reported it.
struct PageReport
{
    juce::String reporter; // instance id of the editor whose page saw it
    juce::String event;
    juce::var payload;
};

// The page side: report every list, delta, track info and hydration event; switch the
// instance network on at the first event; run `onFirstList` (JavaScript with `instances`
// and `report` in scope) once a full list holds at least `peers` instances.
inline juce::String networkPageScript (int peers = 1, const juce::String& onFirstList = {})
{
    return R"(
(function () {
  var sequence = 0;
  function report(event, payload) {
    sequence += 1;
    window.__vornelEqInvokeNative('reportJSCrash',
      ['network-report', event, 'network-page', sequence, 0, JSON.stringify({ payload: payload === undefined ? null : payload }), 0]);
  }
  var visible = false, acted = false;
  function onFirstList(instances) {
)" + onFirstList + R"(
  }
  ['updateRemoteInstances', 'updateRemoteInstanceDeltas', 'trackInfoUpdate', 'remoteStateHydration'].forEach(function (id) {
    window.__JUCE__.backend.addEventListener(id, function (payload) {
      if (!visible) {
        visible = true;
        window.VSTBridge.setInstanceNetworkVisible(true);
        report('networkVisible', true);
      }
      report(id, payload);
      if (id === 'updateRemoteInstances' && !acted && payload && payload.instances && payload.instances.length >= )"
           + juce::String (peers) + R"() {
        acted = true;
        onFirstList(payload.instances);
      }
    });
  });
})();
)";
}

// Every report in the crash log, in the order written. An entry is a header line
// "time | vst=<id> | network-report | <event> | network-page:<n>:0" and {"payload": ...} as JSON
// on the next line; an entry still being written is skipped until it is whole.
inline std::vector<PageReport> readPageReports (const juce::File& crashLog)
{
    std::vector<PageReport> reports;
    const auto lines = juce::StringArray::fromLines (crashLog.loadFileAsString());
    for (int i = 0; i + 1 < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], "|", {});
        if (fields.size() < 5 || fields[2].trim() != "network-report" || ! fields[1].trim().startsWith ("vst="))
            continue;
        juce::var wrapped;
        if (juce::JSON::parse (lines[i + 1], wrapped).failed() || ! wrapped.hasProperty ("payload"))
            continue;
        reports.push_back ({ fields[1].trim().fromFirstOccurrenceOf ("vst=", false, false), fields[3].trim(), wrapped["payload"] });
        ++i;
    }
    return reports;
}

// The other instances as one editor's page knows them: the last full list with every later
// delta applied, keyed by instance id.
inline std::map<juce::String, juce::var> pageInstanceList (const std::vector<PageReport>& reports, const juce::String& reporter)
{
    std::map<juce::String, juce::var> list;
    for (const auto& r : reports)
    {
        if (r.reporter != reporter || (r.event != "updateRemoteInstances" && r.event != "updateRemoteInstanceDeltas"))
            continue;
        if (r.event == "updateRemoteInstances")
            list.clear();
        if (const auto* instances = r.payload["instances"].getArray())
            for (const auto& snapshot : *instances)
                list[snapshot["instanceId"].toString()] = snapshot;
    }
    return list;
}

// The payloads of one event seen by one page, in order.
inline std::vector<juce::var> pageEvents (const std::vector<PageReport>& reports, const juce::String& reporter, const juce::String& event)
{
    std::vector<juce::var> found;
    for (const auto& r : reports)
        if (r.reporter == reporter && r.event == event)
            found.push_back (r.payload);
    return found;
}

// Level of a sine after the instance relative to before it, in dB, once settled.
inline double sineGainDb (juce::AudioPluginInstance& plugin, double frequency)
{
    vornel::host::SignalSpec sine;
    sine.frequency = frequency;
    sine.seconds = 1.0;
    const auto input = vornel::host::generateSignal (sine);
    const auto output = vornel::host::processThrough (plugin, input, 256, 0);
    const int from = input.getNumSamples() / 2, count = input.getNumSamples() - from;
    juce::AudioBuffer<float> in (2, count), out (2, count);
    for (int ch = 0; ch < 2; ++ch)
    {
        in.copyFrom (ch, 0, input, ch, from, count);
        out.copyFrom (ch, 0, output, ch, from, count);
    }
    return 20.0 * std::log10 ((double) vornel::host::measureLevels (out).rms / (double) vornel::host::measureLevels (in).rms);
}

inline std::vector<float> allValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* parameter : plugin.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

// Names of the parameters whose values differ between two readings of one instance.
inline juce::StringArray changedParameters (juce::AudioPluginInstance& plugin, const std::vector<float>& before, const std::vector<float>& after)
{
    juce::StringArray changed;
    const auto& parameters = plugin.getParameters();
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (std::abs (before[i] - after[i]) > 1e-6f)
            changed.add (parameters[(int) i]->getName (64) + " " + juce::String (before[i]) + " -> " + juce::String (after[i]));
    return changed;
}

// A host session: instances of the built VST3, each stereo at 48 kHz, prepared for playback.
class HostedInstances
{
public:
    HostedInstances() = default;

    // Instances made from a description scanned earlier (elsewhere), so that looking at the
    // bundle makes no instance of its own here.
    explicit HostedInstances (const juce::PluginDescription& scanned) : description (scanned) {}

    juce::AudioPluginInstance& add()
    {
        juce::String error;
        auto plugin = description ? host.load (*description, 48000.0, 256, error)
                                  : host.load (juce::File (VORNELEQ_TEST_VST3), 48000.0, 256, error);
        if (plugin == nullptr)
            ADD_FAILURE() << "the VST3 did not load: " << error;
        plugins.push_back (std::move (plugin));
        return *plugins.back();
    }

    juce::AudioPluginInstance& operator[] (size_t index) { return *plugins.at (index); }
    size_t size() const { return plugins.size(); }
    bool allLoaded() const
    {
        for (const auto& p : plugins)
            if (p == nullptr)
                return false;
        return true;
    }

    void clear() { plugins.clear(); }

    // The last instance goes, as when the host deletes its track.
    void removeLast() { plugins.pop_back(); }

    // The instance's id as the host stores it with the project.
    static juce::String idOf (juce::AudioPluginInstance& plugin)
    {
        const auto state = vornel::host::getComponentState (plugin);
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
            return xml->getStringAttribute ("vornelEQInstanceId");
        return {};
    }

    static void setPlain (juce::AudioPluginInstance& plugin, const juce::String& id, double value)
    {
        juce::String error;
        EXPECT_TRUE (vornel::host::setParameterFromText (plugin, id, juce::String (value), error)) << id << ": " << error;
    }

    static juce::String textOf (juce::AudioPluginInstance& plugin, const juce::String& id)
    {
        auto* parameter = vornel::host::findParameter (plugin, id);
        return parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String ("<missing " + id + ">");
    }

    vornel::host::PluginHost host;

private:
    std::optional<juce::PluginDescription> description;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
};

// A hosted instance's editor in a window, torn down the way a host closes the plug-in window.
class HostedEditor
{
public:
    explicit HostedEditor (juce::AudioPluginInstance& p) : plugin (p), editor (p.createEditorIfNeeded())
    {
        if (editor != nullptr)
            window = std::make_unique<TestWindow> (editor.get(), editor->getWidth(), editor->getHeight());
    }

    ~HostedEditor()
    {
        window = nullptr;
        if (editor != nullptr)
            plugin.editorBeingDeleted (editor.get());
        editor = nullptr;
        pump (100);
    }

    bool opened() const { return editor != nullptr; }
    juce::Component* component() const { return editor.get(); }

private:
    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;
};

// A page script in a file for the length of a test, handed to every editor opened meanwhile.
class ScopedPageScript
{
public:
    explicit ScopedPageScript (const juce::String& source) : file (juce::File::createTempFile (".js"))
    {
        file.replaceWithText (source, false, false, "\n");
        setenv ("VORNELEQ_PAGE_TEST_SCRIPT", file.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedPageScript()
    {
        unsetenv ("VORNELEQ_PAGE_TEST_SCRIPT");
        file.deleteFile();
    }

private:
    juce::File file;
};
} // namespace vornel::test
