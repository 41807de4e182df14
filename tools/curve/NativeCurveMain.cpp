// vorneleq-native-curve: the processor's own response curve for band settings given as JSON,
// so the page's response model can be checked against the formulas the audio path runs.
//
//   vorneleq-native-curve [FILE]          reads standard input without FILE or with "-"
//
// Input: one set or an array of sets. A set is an object of plain parameter values by id
// ("band1_type": 2, "band1_freq": 1000, "band1_bypass": 0, "gain_scale": 100, ...; true and
// false read as 1 and 0) and optionally "sampleRate" (the host rate, default 48000), "points"
// (default 512) and "bandSoloMode" (0 isolate, 1 context). Parameters not named keep their
// defaults, so every band not named stays bypassed.
//
// Output, one per set and in the input's shape (object or array):
//   {"sampleRate": 48000, "rate": 96000,
//    "params": {id: the value the processor holds, after its quantisation},
//    "frequencies": [...], "curve": [dB ...]}
// Exit status 2 for unreadable input or an unknown parameter.

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "processor/PluginProcessor.h"
#include "processor/dsp/BandDesign.h"

namespace
{
struct InputError
{
    std::string message;
};

std::string number (double value)
{
    if (! std::isfinite (value))
        return "null";
    char text[32];
    std::snprintf (text, sizeof (text), "%.17g", value);
    return text;
}

std::string quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").toStdString() + "\"";
}

double numericValue (const juce::String& key, const juce::var& value)
{
    if (value.isBool())
        return (bool) value ? 1.0 : 0.0;
    if (value.isInt() || value.isInt64() || value.isDouble())
        return (double) value;
    throw InputError { "value of " + key.toStdString() + " is not a number" };
}

std::string curveForSet (const juce::var& set)
{
    auto* object = set.getDynamicObject();
    if (object == nullptr)
        throw InputError { "a set must be a JSON object" };

    double sampleRate = 48000.0;
    int points = 512;
    int soloMode = 0;
    std::vector<std::pair<juce::String, double>> values;

    for (const auto& property : object->getProperties())
    {
        const auto key = property.name.toString();
        const double value = numericValue (key, property.value);
        if (key == "sampleRate")
            sampleRate = value;
        else if (key == "points")
            points = (int) value;
        else if (key == "bandSoloMode")
            soloMode = (int) value;
        else
            values.emplace_back (key, value);
    }
    if (! (sampleRate > 0.0))
        throw InputError { "sampleRate must be positive" };

    // A processor per set: nothing one set leaves behind can leak into the next.
    auto processor = std::make_unique<VornelEQAudioProcessor>();
    processor->prepareToPlay (sampleRate, 512);
    processor->setBandSoloMode (soloMode);

    auto& tree = processor->getParameterTree();
    std::string params;
    for (const auto& [id, plain] : values)
    {
        auto* parameter = tree.getParameter (id);
        if (parameter == nullptr)
            throw InputError { "unknown parameter " + id.toStdString() };
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) plain));
        // What the curve reads: the raw value after the parameter's range has snapped it.
        const double held = tree.getRawParameterValue (id)->load();
        params += (params.empty() ? "" : ",") + quoted (id) + ":" + number (held);
    }

    const auto curve = processor->buildNativeResponseCurve (points);
    std::string frequencies, dbValues;
    for (int i = 0; i < curve.size(); ++i)
    {
        frequencies += (i == 0 ? "" : ",") + number (vornel::dsp::responseCurveFrequency (i, curve.size()));
        dbValues += (i == 0 ? "" : ",") + number ((double) curve[i]);
    }
    processor->releaseResources();

    return "{\"sampleRate\":" + number (sampleRate) + ",\"rate\":" + number (2.0 * sampleRate)
         + ",\"params\":{" + params + "},\"frequencies\":[" + frequencies + "],\"curve\":[" + dbValues + "]}";
}

juce::String readInput (int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : "-";
    if (path == "-")
        return juce::String (std::string (std::istreambuf_iterator<char> (std::cin), {}));

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (! file.existsAsFile())
        throw InputError { "no such file: " + path };
    return file.loadFileAsString();
}

int run (int argc, char** argv)
{
    try
    {
        if (argc > 2)
            throw InputError { "usage: vorneleq-native-curve [FILE]" };

        juce::var input;
        const auto parsed = juce::JSON::parse (readInput (argc, argv), input);
        if (parsed.failed())
            throw InputError { "invalid JSON: " + parsed.getErrorMessage().toStdString() };

        if (const auto* sets = input.getArray())
        {
            std::string out = "[";
            for (int i = 0; i < sets->size(); ++i)
                out += (i == 0 ? "" : ",\n") + curveForSet (sets->getReference (i));
            std::cout << out << "]\n";
        }
        else
        {
            std::cout << curveForSet (input) << "\n";
        }
        return 0;
    }
    catch (const InputError& e)
    {
        std::cerr << "vorneleq-native-curve: " << e.message << "\n";
        return 2;
    }
}
} // namespace

// The processor's message-thread parts (timers, the instance registry) expect JUCE's start-up.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    return run (argc, argv);
}
