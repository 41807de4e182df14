#include "processor/PluginProcessor.h"

#include <cmath>

using namespace vornel::params;
namespace dsp = vornel::dsp;

// Runs on the message thread while audio may run: it reads only the parameter atomics and the
// published telemetry, never the audio thread's smoothers or coefficient objects. So the curve
// shows where the parameters point, not where a ramp currently is.
juce::Array<juce::var> VornelEQAudioProcessor::buildNativeResponseCurve (int pointCount) const
{
    const int n = dsp::responseCurvePointCount (pointCount);
    const double hostRate = getCurrentSampleRate();
    const double rate = hostRate > 0.0 ? 2.0 * hostRate : 96000.0;
    const double fMax = juce::jmin (0.49 * rate, 20000.0);

    const auto finiteOr = [] (double value, double fallback) { return std::isfinite (value) ? value : fallback; };
    const double scale = juce::jlimit (0.0, 4.0, finiteOr (readGlobal (GainScale), 100.0) / 100.0);

    // The parameters decide who is soloed, not the mask the audio thread committed: the curve
    // shows the solo the user just clicked even before the next audio block.
    const auto bypassed = [this] (int b) { return readBand (b, Bypass) > 0.5f; };
    const auto soloed = [this] (int b) { return readBand (b, Solo) > 0.5f; };
    bool soloPresent = false;
    for (int b = 0; b < numBands; ++b)
        soloPresent = soloPresent || (soloed (b) && ! bypassed (b));
    const bool contextMode = getBandSoloMode() == 1;
    const bool isolating = soloPresent && ! contextMode;

    std::array<dsp::CurveBand, numBands> included;
    int includedCount = 0;

    for (int b = 0; b < numBands; ++b)
    {
        if (bypassed (b) || ! (! soloPresent || contextMode || soloed (b)))
            continue;

        dsp::CurveBandSettings settings;
        settings.type = (int) std::lround (finiteOr (readBand (b, Type), 2.0));
        settings.slope = juce::jlimit (0, 4, (int) std::lround (finiteOr (readBand (b, Slope), 1.0)));
        const bool isCut = settings.type == dsp::lowCut || settings.type == dsp::highCut;

        const double frequency = finiteOr (readBand (b, Freq), 1000.0);
        settings.frequency = frequency < 20.0 ? 20.0 : juce::jmin (fMax, frequency);
        settings.q = isCut ? 0.7071067811865475 : juce::jlimit (0.025, 40.0, finiteOr (readBand (b, Q), 0.707));
        settings.soloListen = isolating && soloed (b);

        if (! isCut)
        {
            const double staticGain = juce::jlimit (-60.0, 60.0, finiteOr (readBand (b, Gain) * scale, 0.0));
            const double dynamicGain = juce::jlimit (-24.0, 24.0, finiteOr (getBandTelemetry (b).dynamicGainDb, 0.0));
            settings.gainDb = juce::jlimit (-84.0, 84.0, staticGain + dynamicGain);
        }

        included[(size_t) includedCount++] = dsp::designCurveBand (settings, rate);
    }

    juce::Array<juce::var> curve;
    curve.ensureStorageAllocated (n);
    for (int i = 0; i < n; ++i)
        curve.add (dsp::responseCurveDb (included.data(), includedCount, dsp::responseCurveFrequency (i, n), rate));
    return curve;
}
