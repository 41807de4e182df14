#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

namespace vornel::host
{
/** Loads VST3 and LV2 bundles (a `.lv2` folder) through JUCE's own hosting of each format, the
    way a DAW does. All calls belong on the message thread (the main thread of a JUCE
    application or test). */
class PluginHost
{
public:
    PluginHost();

    /** The plug-in classes a bundle publishes; empty with an error text when it cannot load. */
    juce::OwnedArray<juce::PluginDescription> describe (const juce::File& bundle, juce::String& error);

    /** A new instance of the bundle's first class, stereo in and out, prepared for playback. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

    /** The same from a description found earlier, as a host that keeps a scanned plug-in list
        does: no instance is made to look at the bundle first. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::PluginDescription& description, double sampleRate, int blockSize, juce::String& error);

private:
    juce::OwnedArray<juce::PluginDescription> describeLv2 (const juce::File& bundle, juce::String& error);

    juce::AudioPluginFormatManager formats;
    juce::LV2PluginFormat* lv2 = nullptr; // owned by formats; made when an LV2 bundle is first asked for
};

struct LayoutSupport
{
    juce::String name;
    bool supported = false;
};

struct PluginInfo
{
    juce::String name, vendor, version, category, format;
    int numParameters = 0;
    int latencySamples = 0;
    std::vector<LayoutSupport> layouts;
};

/** Reads identity, parameters, latency and which of the usual bus layouts the plug-in takes.
    Leaves the instance in stereo/stereo. */
PluginInfo inspect (juce::AudioPluginInstance& plugin);
juce::String formatInfo (const PluginInfo& info);

/** Resolves a parameter by its id ("band1_gain"), host index or display name. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& idOrName);

/** Sets a parameter from a plain value written as text ("6", "1000", "1") through the
    plug-in's own text parsing, as a host's value entry does. */
bool setParameterFromText (juce::AudioPluginInstance& plugin, const juce::String& idOrName, const juce::String& plainValue, juce::String& error);

/** The plug-in's own state, the bytes its getStateInformation wrote, taken out of what the host
    stores in its project: JUCE's VST3 host wraps them with the controller state, its LV2 host
    writes an LV2 state document that carries them as one property. Empty when there is none. */
juce::MemoryBlock getComponentState (juce::AudioPluginInstance& plugin);

/** Hands the plug-in's own state bytes to it as a host restoring a project does. */
void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state);

/** "index  name  value" lines for all parameters. */
juce::String describeParameters (juce::AudioPluginInstance& plugin);

/** Called before each block with the block's first sample index; lets callers automate. */
using BlockCallback = std::function<void (juce::AudioPluginInstance&, juce::int64 firstSample)>;

/** Processes input through the plug-in in blocks of blockSize (the last one shorter), then
    tailSamples of silence, and returns what came out (input length + tail). */
juce::AudioBuffer<float> processThrough (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                         int blockSize, int tailSamples, const BlockCallback& beforeBlock = {});

/** MIDI for a hosted plug-in, queued on any thread and handed to the next block, as a host's
    MIDI input delivers what a controller sends. */
class MidiInbox
{
public:
    void push (const juce::MidiMessage& message);

    /** A control change; channel 1..16, controller and value 0..127. */
    void controlChange (int channel, int controller, int value);

    /** On the audio thread: moves what is queued into the block's MIDI (at its first sample).
        Never waits: while a push holds the queue, the events go with the next block. */
    void takeInto (juce::MidiBuffer& block);

private:
    juce::SpinLock lock;
    juce::MidiBuffer pending;
};

/** What a host sees of a plug-in's parameters: gesture begin and end, and value changes, in
    the order they arrived (from any thread). */
class ParameterLog : private juce::AudioProcessorParameter::Listener
{
public:
    enum class Kind
    {
        begin,
        end,
        value
    };

    struct Event
    {
        int index;
        Kind kind;
        float value; // normalised; for value events
    };

    explicit ParameterLog (juce::AudioProcessor& plugin);
    ~ParameterLog() override;

    std::vector<Event> events() const;

    /** Events of one parameter as text: "begin", "end", and "value" for each change. */
    juce::StringArray of (int parameterIndex) const;

    void clear();

private:
    void parameterValueChanged (int index, float value) override;
    void parameterGestureChanged (int index, bool starting) override;

    juce::AudioProcessor& plugin;
    mutable std::mutex mutex;
    std::vector<Event> log;
};

bool readWavFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error);
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error);
} // namespace vornel::host
