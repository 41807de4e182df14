/*
 * Loads VST3 and LV2 plug-in bundles into JUCE hosted instances and drives them for the
 * command-line tools. describe finds the plug-in classes in a bundle, load instantiates one,
 * forces a stereo in/out layout and prepares it, and the free functions then inspect the instance,
 * find and set its parameters, move its component state in and out, and render audio through it
 * block by block. LV2 takes extra steps throughout: its format is created only when the first .lv2
 * bundle is described, under a temporary empty HOME, and silent blocks are run wherever port
 * values or state must pass between host and plug-in. MidiInbox hands MIDI from another thread to
 * the block loop, ParameterLog records parameter callbacks under a mutex, and readWavFile and
 * writeWavFile move stereo buffers to and from audio files.
 */
#include "tools/host/PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>

#include "processor/ParameterIds.h"

namespace vornel::host
{
// Only VST3 is registered here; lv2 stays null until describeLv2 first runs and adds the LV2
// format.
PluginHost::PluginHost()
{
    formats.addFormat (new juce::VST3PluginFormat());
}

// Returns every class the formats report for the bundle, or an empty list with error set; paths
// ending in .lv2 take the LV2 route instead.
juce::OwnedArray<juce::PluginDescription> PluginHost::describe (const juce::File& bundle, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;

    if (! bundle.exists())
    {
        error = "no such bundle: " + bundle.getFullPathName();
        return found;
    }

    if (bundle.hasFileExtension (".lv2"))
        return describeLv2 (bundle, error);

    // LV2 is skipped because it is searched by URI, not by file path, once an earlier LV2 bundle
    // has registered it.
    for (auto* format : formats.getFormats())
        if (format != lv2)
            format->findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
        error = "no plug-in class found in " + bundle.getFullPathName();

    return found;
}

juce::OwnedArray<juce::PluginDescription> PluginHost::describeLv2 (const juce::File& bundle, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;

    if (lv2 == nullptr)
    {
        // JUCE's LV2 hosting reads ~/.lv2 as it starts, and of two bundles with one URI the first
        // one read wins: an installed copy would stand in for the bundle asked for. So it starts
        // with a home that holds no plug-ins and then reads only the bundle's own folder.
        const auto emptyHome = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getNonexistentChildFile ("vornel-lv2-home", "", false);
        // The empty folder exists only while the LV2 format is constructed; HOME is switched just
        // around that one line.
        emptyHome.createDirectory();
        const char* home = std::getenv ("HOME");
        // The old value is copied before setenv, because setenv may overwrite the string that
        // getenv pointed to.
        const std::string savedHome = home != nullptr ? home : "";
        setenv ("HOME", emptyHome.getFullPathName().toRawUTF8(), 1);
        lv2 = new juce::LV2PluginFormat();
        // The process gets back its own HOME, or none at all if it had none, so nothing after this
        // sees the temporary folder.
        if (home != nullptr)
            setenv ("HOME", savedHome.c_str(), 1);
        else
            unsetenv ("HOME");
        emptyHome.deleteRecursively();
        formats.addFormat (lv2);
    }

    // The world now also knows the system's plug-ins; the bundle's manifest names its own.
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    // Scanning the parent folder also finds the bundle's neighbours; a URI u is kept only when the
    // bundle's manifest text contains "<u>".
    const auto uris = lv2->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
    for (const auto& uri : uris)
        if (manifest.contains ("<" + uri + ">"))
            lv2->findAllTypesForFile (found, uri);

    if (found.isEmpty())
        error = "no plug-in class found in " + bundle.getFullPathName();

    return found;
}

// Loads the first class the bundle describes; a bundle with several classes yields only that one.
std::unique_ptr<juce::AudioPluginInstance> PluginHost::load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    auto descriptions = describe (bundle, error);
    if (descriptions.isEmpty())
        return nullptr;

    return load (*descriptions[0], sampleRate, blockSize, error);
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::load (const juce::PluginDescription& description, double sampleRate, int blockSize,
                                                             juce::String& error)
{
    auto instance = formats.createPluginInstance (description, sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        // JUCE may return null without a message, so a generic one is supplied to keep error
        // non-empty on failure.
        if (error.isEmpty())
            error = "the plug-in could not be instantiated";
        return nullptr;
    }

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    // A plug-in that rejects stereo is destroyed here as the unique_ptr goes out of scope.
    if (! instance->setBusesLayout (stereo))
    {
        error = "the plug-in refuses a stereo in/out layout";
        return nullptr;
    }

    // Rate and block size are set before prepareToPlay so that later getSampleRate and
    // getBlockSize calls, which inspect relies on, report them.
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);

    // An LV2 plug-in reports its latency on an output port, which holds a value only after a
    // run: LV2 hosts run a block of silence before they trust it, and so does this one.
    if (description.pluginFormatName == juce::LV2PluginFormat::getFormatName())
    {
        // Two channels to match the stereo layout set above.
        juce::AudioBuffer<float> silence (2, blockSize);
        silence.clear();
        juce::MidiBuffer midi;
        instance->processBlock (silence, midi);
    }
    return instance;
}

// Besides reading the description, this releases the plug-in, probes four layouts and re-prepares
// it, and it always leaves the plug-in in stereo in/out.
PluginInfo inspect (juce::AudioPluginInstance& plugin)
{
    PluginInfo info;
    const auto description = plugin.getPluginDescription();
    info.name = description.name;
    info.vendor = description.manufacturerName;
    info.version = description.version;
    info.category = description.category;
    info.format = description.pluginFormatName;
    info.numParameters = plugin.getParameters().size();
    // Latency is read while the plug-in is still prepared; for LV2 that is after the silent block
    // run in load.
    info.latencySamples = plugin.getLatencySamples();

    // An active VST3 processor can only be asked coarse questions about layouts; a host asks
    // the real question while it is deactivated.
    const double rate = plugin.getSampleRate();
    const int blockSize = plugin.getBlockSize();
    plugin.releaseResources();

    using Set = juce::AudioChannelSet;
    const std::pair<const char*, std::pair<Set, Set>> candidates[] = {
        { "stereo -> stereo", { Set::stereo(), Set::stereo() } },
        { "mono -> stereo", { Set::mono(), Set::stereo() } },
        { "mono -> mono", { Set::mono(), Set::mono() } },
        { "5.1 -> 5.1", { Set::create5point1(), Set::create5point1() } },
    };

    for (const auto& [name, sets] : candidates)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (sets.first);
        layout.outputBuses.add (sets.second);
        info.layouts.push_back ({ name, plugin.checkBusesLayoutSupported (layout) });
    }

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (Set::stereo());
    stereo.outputBuses.add (Set::stereo());
    plugin.setBusesLayout (stereo);

    // A plug-in that had no rate or block size when inspect began is left released rather than
    // prepared with invented values.
    if (rate > 0.0 && blockSize > 0)
    {
        plugin.setRateAndBufferSizeDetails (rate, blockSize);
        plugin.prepareToPlay (rate, blockSize);
    }
    return info;
}

juce::String formatInfo (const PluginInfo& info)
{
    juce::String text;
    text << "name:       " << info.name << "\n"
         << "vendor:     " << info.vendor << "\n"
         << "version:    " << info.version << "\n"
         << "format:     " << info.format << "\n"
         << "category:   " << info.category << "\n"
         << "parameters: " << info.numParameters << "\n"
         << "latency:    " << info.latencySamples << " samples\n"
         << "layouts:\n";
    // Each probed layout gets one line, in the order of the candidate table.
    for (const auto& layout : info.layouts)
        text << "  " << layout.name << ": " << (layout.supported ? "accepted" : "rejected") << "\n";
    return text;
}

// Tiers are tried in order and the first match wins: an LV2 id suffix, our own id table checked by
// display name, a zero-based numeric index, then a case-insensitive display name or an exact
// hosted parameter id.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& idOrName)
{
    const auto& parameters = plugin.getParameters();
    const auto key = idOrName.trim();

    // LV2 parameters are named by URI: the plug-in's, a colon, then its own id. An LV2 host
    // orders them as it likes, so they are found by that id.
    if (key.isNotEmpty())
        for (auto* p : parameters)
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                if (withId->getParameterID().endsWith (":" + key))
                    return p;

    // Our own ids: a VST3 host sees parameters in the plug-in's declaration order, so the id table
    // gives the index; the display name at that index must agree, or the bundle is not ours.
    const auto expectDisplayName = [] (int index) -> juce::String {
        using namespace vornel::params;
        // Global parameters have no expected display name, so a matching global id is accepted on
        // its index alone.
        if (index < numGlobal)
            return {};
        // With index = numGlobal + numPerBand + 2 this gives band 1 and k 2, so the expected name
        // is "band2" + bandDisplaySuffixes[2].
        const int band = (index - numGlobal) / numPerBand;
        const int k = (index - numGlobal) % numPerBand;
        return "band" + juce::String (band + 1) + bandDisplaySuffixes[(size_t) k];
    };

    // Both bounds hold the index inside the id table and inside the plug-in's list.
    for (int i = 0; i < vornel::params::numTotal && i < parameters.size(); ++i)
    {
        const bool idMatches = i < vornel::params::numGlobal
                                   ? key == vornel::params::globalIds[(size_t) i]
                                   : key == vornel::params::bandParamId ((i - vornel::params::numGlobal) / vornel::params::numPerBand + 1,
                                                                          (i - vornel::params::numGlobal) % vornel::params::numPerBand);
        if (! idMatches)
            continue;

        const auto expected = expectDisplayName (i);
        // A name mismatch does not end the search: the loop goes on and the later tiers can still
        // match.
        if (expected.isEmpty() || parameters[i]->getName (128) == expected)
            return parameters[i];
    }

    // Only unsigned digits count as an index; an index past the list falls through to the name
    // search.
    if (key.containsOnly ("0123456789") && key.isNotEmpty())
    {
        const int index = key.getIntValue();
        if (juce::isPositiveAndBelow (index, parameters.size()))
            return parameters[index];
    }

    for (auto* p : parameters)
    {
        if (p->getName (128).equalsIgnoreCase (key))
            return p;
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (withId->getParameterID() == key)
                return p;
    }

    return nullptr;
}

// The parameter's own text parser converts the value and the result is clamped to 0..1; the
// begin/end pair wraps the change, so a ParameterLog on the instance records begin, value, end.
bool setParameterFromText (juce::AudioPluginInstance& plugin, const juce::String& idOrName, const juce::String& plainValue, juce::String& error)
{
    auto* parameter = findParameter (plugin, idOrName);
    if (parameter == nullptr)
    {
        error = "unknown parameter: " + idOrName;
        return false;
    }

    const auto text = plainValue.trim();
    // The character set is checked without checking the form, so text such as "1-2" passes and is
    // left to getValueForText.
    if (text.isEmpty() || ! (text.containsOnly ("-+.0123456789eE") || text.equalsIgnoreCase ("on") || text.equalsIgnoreCase ("off")
                             || text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("false")))
    {
        error = "not a number: " + plainValue;
        return false;
    }

    const float normalised = juce::jlimit (0.0f, 1.0f, parameter->getValueForText (text));
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
    return true;
}

namespace
{
bool isLv2 (juce::AudioPluginInstance& plugin)
{
    return plugin.getPluginDescription().pluginFormatName == juce::LV2PluginFormat::getFormatName();
}

/** Where the plug-in's own bytes sit in an LV2 state document: JUCE's LV2 client stores them,
    base64-encoded, as one string property, the plug-in's URI + ":StateString". */
juce::Range<int> lv2StateLiteral (const juce::String& document)
{
    // The range lies between the first two quotes after the first ":StateString>" and excludes the
    // quotes; a missing marker or quote gives an empty range.
    const int predicate = document.indexOf (":StateString>");
    if (predicate < 0)
        return {};
    const int open = document.indexOfChar (predicate, '"');
    const int close = open >= 0 ? document.indexOfChar (open + 1, '"') : -1;
    return close > open ? juce::Range<int> (open + 1, close) : juce::Range<int>();
}

/** One block of silence. A running LV2 host talks to its plug-in only in run(): parameter
    changes reach the plug-in there, and the plug-in's own changes come back from it; a session
    host runs all the time, this one runs a block where that matters. */
void runOneLv2Block (juce::AudioPluginInstance& plugin)
{
    // At least two channels and one sample, so a plug-in reporting no outputs or no block size
    // still gets a usable buffer.
    juce::AudioBuffer<float> silence (juce::jmax (2, plugin.getTotalNumOutputChannels()), juce::jmax (1, plugin.getBlockSize()));
    silence.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (silence, midi);
}
} // namespace

// Returns the plug-in's own bytes without the host's wrapper: for LV2 the decoded StateString
// literal, for VST3 the base64 text of the IComponent child; an unreadable wrapper gives an empty
// block.
juce::MemoryBlock getComponentState (juce::AudioPluginInstance& plugin)
{
    // The block lets the plug-in report its latest changes before the state document is taken.
    if (isLv2 (plugin))
        runOneLv2Block (plugin);

    juce::MemoryBlock hostChunk;
    plugin.getStateInformation (hostChunk);

    juce::MemoryBlock component;
    if (isLv2 (plugin))
    {
        const auto document = hostChunk.toString();
        const auto literal = lv2StateLiteral (document);
        if (! literal.isEmpty())
            component.fromBase64Encoding (document.substring (literal.getStart(), literal.getEnd()));
        return component;
    }

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostChunk.getData(), (int) hostChunk.getSize()))
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText().trim());

    return component;
}

// Inverse of getComponentState: the bytes are wrapped the way each format's host chunk carries
// them and handed to setStateInformation.
void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    if (isLv2 (plugin))
    {
        runOneLv2Block (plugin);

        // An LV2 state document also holds the instance's port values; the plug-in's current
        // document keeps those and carries the given bytes in place of its own.
        juce::MemoryBlock current;
        plugin.getStateInformation (current);
        auto document = current.toString();
        const auto literal = lv2StateLiteral (document);
        // Without a StateString literal there is nowhere to put the bytes, so the plug-in is left
        // as it is.
        if (literal.isEmpty())
            return;
        // The range excludes the quotes, so the new base64 text lands between the original quotes.
        document = document.replaceSection (literal.getStart(), literal.getLength(), state.toBase64Encoding());
        plugin.setStateInformation (document.toRawUTF8(), (int) document.getNumBytesAsUTF8());

        // The host's parameters show the restored values once the plug-in has reported them.
        runOneLv2Block (plugin);
        return;
    }

    // The chunk holds only an IComponent child, the same element getComponentState reads.
    juce::XmlElement hostChunk ("VST3PluginState");
    hostChunk.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());

    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (hostChunk, bytes);
    plugin.setStateInformation (bytes.getData(), (int) bytes.getSize());
}

juce::String describeParameters (juce::AudioPluginInstance& plugin)
{
    juce::String text;
    const auto& parameters = plugin.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[i];
        // Index right-aligned to three places, name cut to 64 characters and padded to 24, then
        // the current value as the plug-in prints it.
        text << juce::String (i).paddedLeft (' ', 3) << "  " << p->getName (64).paddedRight (' ', 24)
             << "  " << p->getCurrentValueAsText() << "\n";
    }
    return text;
}

// Returns a two-channel buffer of input length plus the tail, filled with silence after the input
// runs out; beforeBlock gets each block's start sample, e.g. 0, 512, 1024 for blockSize 512.
juce::AudioBuffer<float> processThrough (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                         int blockSize, int tailSamples, const BlockCallback& beforeBlock)
{
    const int inputLength = input.getNumSamples();
    const int total = inputLength + juce::jmax (0, tailSamples);
    const int channels = juce::jmax (2, plugin.getTotalNumOutputChannels());

    juce::AudioBuffer<float> output (2, total);
    juce::AudioBuffer<float> block (channels, juce::jmax (1, blockSize));
    juce::MidiBuffer midi;

    // blockSize must be above zero for start to advance.
    for (int start = 0; start < total; start += blockSize)
    {
        // The last block is shorter: total 1000 with blockSize 512 gives 512 and then 488.
        const int length = juce::jmin (blockSize, total - start);
        // avoidReallocating keeps the allocation when the final block shrinks, and clear() then
        // zeroes every channel, the extra ones included.
        block.setSize (channels, length, false, false, true);
        block.clear();

        for (int ch = 0; ch < juce::jmin (2, input.getNumChannels()); ++ch)
            if (start < inputLength)
                block.copyFrom (ch, 0, input, ch, start, juce::jmin (length, inputLength - start));

        // Mono input is copied from the left channel into the right so the plug-in always sees two
        // channels.
        if (input.getNumChannels() == 1)
            block.copyFrom (1, 0, block, 0, 0, length);

        // Called after the block is filled and before it is processed, so changes made here take
        // effect in this very block.
        if (beforeBlock)
            beforeBlock (plugin, start);

        midi.clear();
        plugin.processBlock (block, midi);

        // Only the first two output channels are kept; any further ones are dropped.
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, block, ch, 0, length);
    }

    return output;
}

void MidiInbox::push (const juce::MidiMessage& message)
{
    const juce::SpinLock::ScopedLockType hold (lock);
    // Every message is placed at sample 0; takeInto re-stamps them at 0 anyway.
    pending.addEvent (message, 0);
}

void MidiInbox::controlChange (int channel, int controller, int value)
{
    push (juce::MidiMessage::controllerEvent (channel, controller, value));
}

void MidiInbox::takeInto (juce::MidiBuffer& block)
{
    // A try-lock, so the block loop never waits: while a push holds the lock, pending events stay
    // queued for the next block.
    const juce::SpinLock::ScopedTryLockType hold (lock);
    if (! hold.isLocked() || pending.isEmpty())
        return;
    for (const auto event : pending)
        block.addEvent (event.getMessage(), 0);
    pending.clear();
}

// Listens on every parameter until destruction, so the processor must outlive the log.
ParameterLog::ParameterLog (juce::AudioProcessor& p) : plugin (p)
{
    for (auto* parameter : plugin.getParameters())
        parameter->addListener (this);
}

ParameterLog::~ParameterLog()
{
    for (auto* parameter : plugin.getParameters())
        parameter->removeListener (this);
}

std::vector<ParameterLog::Event> ParameterLog::events() const
{
    // Returns a copy, so callers can iterate while callbacks keep appending.
    const std::lock_guard<std::mutex> hold (mutex);
    return log;
}

juce::StringArray ParameterLog::of (int parameterIndex) const
{
    juce::StringArray kinds;
    for (const auto& e : events())
        if (e.index == parameterIndex)
            kinds.add (e.kind == Kind::begin ? "begin" : e.kind == Kind::end ? "end" : "value");
    return kinds;
}

void ParameterLog::clear()
{
    const std::lock_guard<std::mutex> hold (mutex);
    log.clear();
}

void ParameterLog::parameterValueChanged (int index, float value)
{
    const std::lock_guard<std::mutex> hold (mutex);
    log.push_back ({ index, Kind::value, value });
}

void ParameterLog::parameterGestureChanged (int index, bool starting)
{
    const std::lock_guard<std::mutex> hold (mutex);
    // Gesture events store 0 as their value.
    log.push_back ({ index, starting ? Kind::begin : Kind::end, 0.0f });
}

// Always fills two channels: mono input is duplicated and channels past the second are not read;
// the reader's length is cast to int.
bool readWavFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
    if (reader == nullptr)
    {
        error = "cannot read audio file: " + file.getFullPathName();
        return false;
    }

    const int length = (int) reader->lengthInSamples;
    const int channels = (int) juce::jlimit (1u, 2u, reader->numChannels);
    buffer.setSize (2, length);
    reader->read (&buffer, 0, length, 0, true, channels > 1);
    if (channels == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, length);
    sampleRate = reader->sampleRate;
    return true;
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error)
{
    // createOutputStream writes after any existing content, so the old file is removed first.
    file.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot create a WAV writer";
        return false;
    }
    stream.release(); // the writer owns the stream now

    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace vornel::host
