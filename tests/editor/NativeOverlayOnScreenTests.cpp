// The native analyser overlay in our editor, in-process, with the real page. A shipped build
// (the experiment switched off) has none and tells its page so; a tree configured with
// -DVORNELEQ_NATIVE_ANALYZER_EXPERIMENT=ON paints the analyser over the page's graph, judged
// from screenshots, and stops whenever the editor rests.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "editor/NativeAnalyzerGeometry.h"
#include "editor/NativeAnalyzerOverlay.h"
#include "editor/NativeAnalyzerSwitch.h"
#include "tests/editor/OpenEditor.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;

namespace
{
// An environment variable set for one test and put back afterwards.
class ScopedEnv
{
public:
    ScopedEnv (const char* variable, const char* value) : name (variable)
    {
        if (const char* old = std::getenv (name))
            saved = old;
        setenv (name, value, 1);
    }

    ~ScopedEnv()
    {
        if (saved)
            setenv (name, saved->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> saved;
};

const char* const overlayDiagnosticsKeys[] = { "nativeOverlayActive", "nativeOverlayPaintEnabled", "nativeAnalyzerExperimentEnabled",
                                               "nativeAnalyzerOpenGLRequested", "nativeAnalyzerOpenGLAttached" };
} // namespace

#if ! VORNELEQ_NATIVE_ANALYZER_EXPERIMENT

TEST (NativeOverlay, TheShippedEditorHasNoOverlayAndTellsThePageSo)
{
    static_assert (! vornel::editor::nativeAnalyzerExperimentEnabled);
    ScopedDesktop desktop (nullptr);
    ScopedEnv paint ("VORNELEQ_NATIVE_OVERLAY_PAINT", "1"); // a tester's switch alone brings none
    VornelEQAudioProcessor processor;
    OpenEditor e (processor);

    EXPECT_EQ (e.editor->getAnalyzerOverlay(), nullptr);
    for (auto* child : e.editor->getChildren())
        EXPECT_EQ (dynamic_cast<NativeAnalyzerOverlay*> (child), nullptr);

    EXPECT_EQ (e.evaluate ("window.__nativeOverlayActive === false && window.__nativeOverlayPaintEnabled === false").toString(), "1");
    const auto diagnostics = e.invoke ("getDiagnosticsSnapshot", "[5]")["r"];
    for (const char* key : overlayDiagnosticsKeys)
    {
        EXPECT_TRUE (diagnostics.hasProperty (key)) << key;
        EXPECT_FALSE ((bool) diagnostics[key]) << key;
    }
}

#else

#include "tests/editor/BlockClock.h"
#include "tests/editor/GraphPixels.h"
#include "tools/host/TestSignals.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

juce::AudioBuffer<float> pinkNoise()
{
    vornel::host::SignalSpec noise;
    noise.kind = vornel::host::SignalKind::pinkNoise;
    noise.sampleRate = rate;
    noise.seconds = 4.0;
    noise.levelDb = -18.0;
    noise.seed = 7;
    return vornel::host::generateSignal (noise);
}

// Band 5 becomes a Stereo bell of +9 dB at 1 kHz, Q 1.5; every other band stays parked.
void setBell (VornelEQAudioProcessor& p)
{
    setPlain (p, "band5_type", 2.0f);
    setPlain (p, "band5_routing", 0.0f);
    setPlain (p, "band5_freq", 1000.0f);
    setPlain (p, "band5_gain", 9.0f);
    setPlain (p, "band5_q", 1.5f);
    setPlain (p, "band5_bypass", 0.0f);
}

// Pink noise played into the processor by a host-like audio thread, looping.
struct PlayingNoise
{
    explicit PlayingNoise (VornelEQAudioProcessor& p) : processor (p), noise (pinkNoise()), buffer (2, block) {}

    void next()
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, noise, ch, position, block);
        position = (position + block) % (noise.getNumSamples() - block);
        processor.processBlock (buffer, midi);
    }

    VornelEQAudioProcessor& processor;
    juce::AudioBuffer<float> noise, buffer;
    juce::MidiBuffer midi;
    int position = 0;
};

// The overlay's post-EQ line on the editor's dark background: strongly cyan. Its fill and the
// glow around the line are cyan too, but much darker.
bool isPostLine (juce::Colour c)
{
    return c.getBlue() > c.getRed() + 80 && c.getGreen() > c.getRed() + 70;
}

// The pre-EQ lines (slate and near white) are all the overlay paints with any red in it: at
// their alpha they lift red well above the background's, where cyan leaves it near zero.
bool isPreLine (juce::Colour c)
{
    return c.getRed() > 60;
}

// Topmost row of a column (between two rows) whose pixel passes the test; -1 when none does.
int topRow (const juce::Image& shot, int x, int fromY, int toY, bool (*test) (juce::Colour))
{
    for (int y = juce::jmax (0, fromY); y < juce::jmin (shot.getHeight(), toY); ++y)
        if (test (shot.getPixelAt (x, y)))
            return y;
    return -1;
}

// Pixels of a shot of the editor, outside its visible children, that are not the editor's own
// background.
int paintedOutsideChildren (const juce::Image& shot, const juce::Component& editor)
{
    const juce::Colour background (6, 10, 15);
    juce::RectangleList<int> children;
    for (auto* child : editor.getChildren())
        if (child->isVisible())
            children.add (child->getBounds());
    int painted = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            if (! children.containsPoint ({ x, y }))
            {
                const auto c = shot.getPixelAt (x, y);
                painted += std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
                                       + std::abs (c.getBlue() - background.getBlue()) > 6 ? 1 : 0;
            }
    return painted;
}

// Column of display bin `bin` in editor coordinates, and the bin closest to a frequency.
float columnOfBin (juce::Rectangle<int> overlayBounds, int bin)
{
    const vornel::editor::overlay::SpectrumPlot plot (overlayBounds.toFloat());
    return plot.point (bin, 0.0f).x;
}

int binNearest (double hz)
{
    const auto& centres = vornel::analysis::getDisplayBinTables().centre;
    int best = 0;
    for (int i = 1; i < vornel::editor::overlay::numBins; ++i)
        if (std::abs (std::log (centres[(size_t) i] / hz)) < std::abs (std::log (centres[(size_t) best] / hz)))
            best = i;
    return best;
}

bool overlayRuns (const NativeAnalyzerOverlay& o)
{
    return o.isVisualActive() && o.isVisible() && o.isTimerRunning();
}

bool overlayRests (const NativeAnalyzerOverlay& o)
{
    return ! o.isVisualActive() && ! o.isVisible() && ! o.isTimerRunning();
}
} // namespace

TEST (NativeOverlay, PaintsTheAnalyserOverThePagesGraphFromLiveAudio)
{
    static_assert (vornel::editor::nativeAnalyzerExperimentEnabled);
    ScopedDesktop desktop ("1");
    ScopedEnv paint ("VORNELEQ_NATIVE_OVERLAY_PAINT", "1");
    VornelEQAudioProcessor processor;
    processor.prepareToPlay (rate, block);
    setBell (processor);
    OpenEditor e (processor);
    auto* overlay = e.editor->getAnalyzerOverlay();
    ASSERT_NE (overlay, nullptr);

    // The page learns that an overlay stands over its graph and paints; diagnostics agree.
    EXPECT_EQ (e.evaluate ("window.__nativeOverlayActive === true && window.__nativeOverlayPaintEnabled === true").toString(), "1");
    ASSERT_TRUE (waitUntil ([&] { return overlayRuns (*overlay); })) << "the editor never made the overlay active";
    const auto diagnostics = e.invoke ("getDiagnosticsSnapshot", "[5]")["r"];
    EXPECT_TRUE ((bool) diagnostics["nativeOverlayActive"]);
    EXPECT_TRUE ((bool) diagnostics["nativeOverlayPaintEnabled"]);
    EXPECT_TRUE ((bool) diagnostics["nativeAnalyzerExperimentEnabled"]);
    EXPECT_FALSE ((bool) diagnostics["nativeAnalyzerOpenGLRequested"]);
    EXPECT_FALSE ((bool) diagnostics["nativeAnalyzerOpenGLAttached"]);

    // Over the graph: 14 px in from either side, 58 px under the top and 158 px over the
    // bottom of the 1078 x 630 editor; it follows the editor when that is resized.
    EXPECT_EQ (overlay->getBounds(), juce::Rectangle<int> (14, 58, 1050, 414));
    e.editor->setSize (1540, 900);
    EXPECT_EQ (overlay->getBounds(), juce::Rectangle<int> (14, 58, 1512, 684));
    e.editor->setSize (1078, 630);
    pump (500);

    // The page's own picture of its graph, silent: where its curve runs.
    const auto area = [&] { return e.editor->getScreenBounds(); };
    juce::Image pageShot;
    vornel::test::graph::CurveTrace curve;
    const bool pageDrawn = [&]
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        for (;;)
        {
            pageShot = grabScreen (area());
            curve = vornel::test::graph::traceCurve (pageShot);
            if (curve.found() && curve.bumpHeight() >= 15)
                return true;
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            pump (250);
        }
    }();
    EXPECT_TRUE (savePng (pageShot, artefacts().getChildFile ("overlay-page.png")));
    ASSERT_TRUE (pageDrawn);

    // Audio plays. The web view's embedded X window lies above everything the editor paints,
    // the overlay included; taken out of the editor (hiding it leaves the window mapped) it
    // lets the screen show what the editor paints there: the overlay over its background.
    PlayingNoise player (processor);
    BlockClock audio (block / rate, [&] { player.next(); });
    ASSERT_TRUE (waitUntil ([&] { return audio.blocksRun() * block >= 2 * (juce::int64) rate; }, 30000));
    e.editor->removeChildComponent (&e.view());

    const auto bounds = overlay->getBounds();
    const vornel::editor::overlay::SpectrumPlot plot (bounds.toFloat());
    const int firstColumn = (int) std::ceil (plot.left), lastColumn = (int) std::floor (plot.right());
    // Where level 1 and level 0 put the line.
    const float fullScaleRow = plot.top + 0.14f * plot.height, floorRow = plot.top + 0.92f * plot.height;
    juce::Image shot;
    int columnsWithLine = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + 15000;
    do
    {
        pump (250);
        shot = grabScreen (area());
        columnsWithLine = 0;
        for (int x = firstColumn; x <= lastColumn; ++x)
            columnsWithLine += topRow (shot, x, bounds.getY(), bounds.getBottom(), isPostLine) >= 0 ? 1 : 0;
    } while (columnsWithLine < (lastColumn - firstColumn) * 9 / 10 && juce::Time::getMillisecondCounter() < deadline);
    audio.stop();
    EXPECT_TRUE (savePng (shot, artefacts().getChildFile ("overlay-pink.png")));

    // The post-EQ line runs across the whole plot, between the floor and full scale, and
    // nothing is painted outside the overlay (and the corner resizer).
    EXPECT_GE (columnsWithLine, (lastColumn - firstColumn) * 9 / 10);
    for (int x = firstColumn; x <= lastColumn; x += 16)
    {
        const int row = topRow (shot, x, bounds.getY(), bounds.getBottom(), isPostLine);
        if (row >= 0)
        {
            EXPECT_GE (row, fullScaleRow - 3.0f) << "column " << x;
            EXPECT_LE (row, floorRow + 3.0f) << "column " << x;
        }
    }
    EXPECT_EQ (paintedOutsideChildren (shot, *e.editor), 0);

    // The bell lifts the post-EQ line over the pre-EQ one by its 9 dB at 1 kHz: a tenth of the
    // 90 dB scale, so 0.1 x 0.78 of the plot's height.
    const int x1k = juce::roundToInt (columnOfBin (bounds, binNearest (1000.0)));
    const int postRow = topRow (shot, x1k, bounds.getY(), bounds.getBottom(), isPostLine);
    const int preRow = topRow (shot, x1k, postRow + 4, bounds.getBottom(), isPreLine);
    const float lift = 0.1f * 0.78f * plot.height;
    ASSERT_GE (postRow, 0);
    ASSERT_GE (preRow, 0);
    ::testing::Test::RecordProperty ("bellLiftPx", preRow - postRow);
    EXPECT_NEAR ((float) (preRow - postRow), lift, 0.25f * lift) << "post row " << postRow << ", pre row " << preRow;

    // And it lies over the page's graph. Its plot spans 20 Hz to 20 kHz over the same width as
    // the page's curve, above the page's frequency axis. The page's graph starts at the
    // editor's left edge and the overlay's plot 20 px in (its 14 px inset and 6 px margin), so
    // a frequency lands up to that much, and a bin, further right on the overlay.
    const auto labels = vornel::test::graph::findAxisLabels (pageShot, curve);
    ::testing::Test::RecordProperty ("pageCurve", ("x " + juce::String (curve.left) + ".." + juce::String (curve.right) + ", peak x "
                                                   + juce::String (curve.peakX) + ", axis row " + juce::String (labels.row)).toStdString());
    EXPECT_NEAR (curve.width(), plot.width, 0.01 * plot.width);
    EXPECT_GT (labels.row, bounds.getBottom());
    EXPECT_GE (x1k, curve.peakX);
    EXPECT_LE (x1k, curve.peakX + 20.0f + plot.width / 127.0f) << "the page's bell peaks at x " << curve.peakX << ", the overlay's 1 kHz is at x " << x1k;
}

TEST (NativeOverlay, RestsWhileTheEditorSleepsOrShowsAPeerAndGoesWithTheEditor)
{
    ScopedDesktop desktop ("1");
    ScopedEnv paint ("VORNELEQ_NATIVE_OVERLAY_PAINT", "1");
    VornelEQAudioProcessor processor;
    juce::Component::SafePointer<NativeAnalyzerOverlay> overlay;
    {
        OpenEditor e (processor);
        overlay = e.editor->getAnalyzerOverlay();
        ASSERT_NE (overlay, nullptr);
        ASSERT_TRUE (waitUntil ([&] { return overlayRuns (*overlay); }));

        struct Step { const char* what; const char* function; const char* params; bool runs; };
        const Step steps[] = {
            { "deep sleep", "setEditorVisualSuspended", "[true, true]", false },
            { "woken", "setEditorVisualSuspended", "[false, false]", true },
            { "a peer's spectrum shown", "setSelectedPeerSpectrumTarget", "['remote_vornelEQ_elsewhere', 1]", false },
            { "back to our own", "setSelectedPeerSpectrumTarget", "['', 2]", true },
        };
        for (const auto& s : steps)
        {
            SCOPED_TRACE (s.what);
            e.fire (s.function, s.params);
            if (s.runs)
            {
                EXPECT_TRUE (waitUntil ([&] { return overlayRuns (*overlay); }, 3000));
            }
            else
            {
                EXPECT_TRUE (overlayRests (*overlay));
                pump (500); // the editor's ticks meanwhile leave it resting
                EXPECT_TRUE (overlayRests (*overlay));
            }
            EXPECT_EQ ((bool) e.invoke ("getDiagnosticsSnapshot", "[5]")["r"]["nativeOverlayActive"], s.runs);
        }
    }
    EXPECT_EQ (overlay.getComponent(), nullptr);
}

#endif
