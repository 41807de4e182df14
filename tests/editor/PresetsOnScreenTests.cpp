// The preset library and session files through the real editor, as a user meets them: real
// clicks and keys (XTest) at the places the page's layout probe reports, the web view helper's
// native save and open dialogs answered with xdotool, and what arrived read from the
// processor's parameters, the files written and the page's storage. Screenshots of the open
// browser go to the test artefacts.
#include "tests/editor/BandEditingSteps.h"
#include "tests/editor/FileDialogSteps.h"
#include "tests/editor/FrameChecks.h"

using namespace vornel::test;

namespace
{
// "Telephone" as the library defines it, with the parameter numbers of its types and slopes.
// Cut bands carry no gain and the cut's own q.
struct TelephoneBand
{
    int id;
    int type;
    const char* typeName;
    float freq, gain, q;
    int slope; // -1: a bell, whose slope means nothing
    const char* slopeName;
};
const TelephoneBand telephone[] = {
    { 1, 0, "Low Cut", 300.0f, 0.0f, 0.707f, 3, "96 dB/oct" },
    { 2, 4, "Hi Cut", 3000.0f, 0.0f, 0.707f, 3, "96 dB/oct" },
    { 3, 2, "Peak", 1000.0f, 6.0f, 0.5f, -1, nullptr },
};

// The globals before any preset: all away from their defaults, so that "left alone" shows.
constexpr float outputDb = -3.5f, characterMode = 2.0f;

::testing::AssertionResult near (const juce::String& what, double got, double wanted, double tolerance = 0.01)
{
    if (std::abs (got - wanted) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " is " << got << ", not " << wanted;
}

// The editor of a processor in a host window, with the layout probe on, the file chooser's
// settings in memory and no fixed download folder, so every export asks where to go.
struct PresetSession
{
    PresetSession()
    {
        // Band 1 a dipping bell and band 6 a shelf, both live: Telephone must replace the one and
        // park the other.
        const std::pair<const char*, float> starting[] = {
            { "master_out", outputDb }, { "character_mode", characterMode }, { "global_bypass", 1.0f },
            { "band1_type", 2.0f },     { "band1_freq", 200.0f },             { "band1_gain", -3.0f },   { "band1_q", 1.0f }, { "band1_bypass", 0.0f },
            { "band6_type", 3.0f },     { "band6_freq", 8000.0f },            { "band6_gain", 4.0f },    { "band6_bypass", 0.0f },
        };
        for (const auto& [id, value] : starting)
            param (id).setValueNotifyingHost (param (id).convertTo0to1 (value));
        editor = std::make_unique<OpenEditor> (processor);
    }

    ::testing::AssertionResult ready()
    {
        return awaitElement (probe, "preset-name", true, 15000);
    }

    juce::RangedAudioParameter& param (const juce::String& id) { return *processor.getParameterTree().getParameter (id); }
    float plain (const juce::String& id) { return param (id).convertFrom0to1 (param (id).getValue()); }
    int helper() const { return onlyHelper(); }

    // The screen centre of the first element matching `selector`, once a click there reaches it
    // (it is shown, scrolled into its list's view and nothing lies over it).
    std::optional<juce::Point<int>> reachable (const juce::String& selector)
    {
        juce::var at;
        const auto script = "(() => { const e = document.querySelector(" + juce::JSON::toString (selector) + "); if (!e) return '';"
                            " const b = e.getBoundingClientRect(); const x = b.left + b.width / 2, y = b.top + b.height / 2;"
                            " const hit = document.elementFromPoint(x, y); return hit && e.contains(hit) ? JSON.stringify({ x, y }) : ''; })()";
        if (! waitUntil ([&] { at = juce::JSON::parse (editor->evaluate (script).toString()); return at.isObject() && probe.refresh(); }, 5000))
            return std::nullopt;
        const double scale = probe.layout().scale;
        return probe.origin() + juce::Point<int> ((int) std::lround ((double) at["x"] * scale), (int) std::lround ((double) at["y"] * scale));
    }

    // The toast reads exactly `text`.
    ::testing::AssertionResult notice (const juce::String& text)
    {
        if (probe.await ([&] (const PageLayout& l) { auto* t = l.find ("toast"); return t != nullptr && t->text == text; }, 10000))
            return ::testing::AssertionSuccess();
        const auto* t = probe.layout().find ("toast");
        return ::testing::AssertionFailure() << "the toast reads \"" << (t != nullptr ? t->text : juce::String ("(none)")) << "\", not \"" << text << "\"";
    }

    // Telephone's bands on slots 1-3, every other slot parked, as the host sees them.
    ::testing::AssertionResult carriesTelephone()
    {
        for (const auto& b : telephone)
        {
            const auto is = [&] (const char* suffix, double wanted, double tolerance = 0.01)
            {
                const auto id = "band" + juce::String (b.id) + suffix;
                return near (id, plain (id), wanted, tolerance);
            };
            for (auto r : { is ("_type", b.type), is ("_freq", b.freq), is ("_gain", b.gain), is ("_q", b.q, 0.001),
                            b.slope < 0 ? ::testing::AssertionSuccess() : is ("_slope", b.slope), is ("_bypass", 0), is ("_solo", 0),
                            is ("_routing", 0), is ("_dynamic_enabled", 0) })
                if (! r)
                    return r;
        }
        return parkedFrom (4);
    }

    // Every parameter of slots `first`…12 at a new instance's value.
    ::testing::AssertionResult parkedFrom (int first)
    {
        for (int band = first; band <= vornel::params::numBands; ++band)
            for (int k = 0; k < vornel::params::numPerBand; ++k)
            {
                auto& p = param (vornel::params::bandParamId (band, k));
                if (std::abs (p.getValue() - p.getDefaultValue()) > 1.0e-4f)
                    return ::testing::AssertionFailure() << p.paramID << " is " << p.getCurrentValueAsText() << ", not parked";
            }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult globalsAsBefore (bool bypassed)
    {
        for (auto r : { near ("master_out", plain ("master_out"), outputDb), near ("character_mode", plain ("character_mode"), characterMode),
                        near ("global_bypass", plain ("global_bypass"), bypassed ? 1 : 0) })
            if (! r)
                return r;
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult await (const std::function<::testing::AssertionResult()>& check, int timeoutMs = 5000)
    {
        if (waitUntil ([&] { return (bool) check(); }, timeoutMs))
            return ::testing::AssertionSuccess();
        return check();
    }

    ScopedEnvironment settings { "GSETTINGS_BACKEND", "memory" };
    ScopedEnvironment noFixedFolder { "VORNELEQ_DOWNLOAD_DIR", nullptr };
    ScopedDesktop desktop { nullptr }; // a fresh home: the page's storage starts empty
    ScopedLayoutProbe layoutFile;
    VornelEQAudioProcessor processor;
    std::unique_ptr<OpenEditor> editor;
    PageProbe probe { layoutFile.file, [] { return onlyHelper(); } };
};

// A band list of a file (or of the page's storage) holds Telephone's bands, as the page writes
// band records.
::testing::AssertionResult bandsAreTelephone (const juce::var& bands)
{
    if (! bands.isArray() || bands.size() != (int) std::size (telephone))
        return ::testing::AssertionFailure() << "the bands are " << juce::JSON::toString (bands, true);
    for (int i = 0; i < bands.size(); ++i)
    {
        const auto& b = telephone[i];
        const auto& got = bands[i];
        const auto text = [&] (const char* field, const char* wanted) { return got[field].toString() == wanted; };
        const bool numbers = (int) got["id"] == b.id && std::abs ((double) got["freq"] - b.freq) < 0.01 && std::abs ((double) got["gain"] - b.gain) < 0.01
                             && std::abs ((double) got["q"] - b.q) < 0.001;
        const bool switches = got["bypass"].isBool() && ! (bool) got["bypass"] && got["solo"].isBool() && ! (bool) got["solo"]
                              && ! (bool) got["dynamic"]["enabled"];
        if (! numbers || ! switches || ! text ("type", b.typeName) || (b.slopeName != nullptr && ! text ("slope", b.slopeName)) || ! text ("routing", "Stereo"))
            return ::testing::AssertionFailure() << "band " << i + 1 << " is " << juce::JSON::toString (got, true) << ", not " << b.typeName << " " << b.freq << " Hz";
    }
    return ::testing::AssertionSuccess();
}

// Answers the helper's save dialog as a user would: the name the page suggested kept, the
// folder typed in front of it.
::testing::AssertionResult saveInto (int helper, const juce::File& folder)
{
    const auto dialog = awaitDialog (helper, "Save File");
    if (! dialog)
        return ::testing::AssertionFailure() << "no save dialog of the helper appeared";
    if (! focusWindow (*dialog) || ! pressKeys ("Home") || ! typeKeys (folder.getFullPathName() + "/") || ! returnUntilClosed (*dialog))
        return ::testing::AssertionFailure() << "the save dialog did not take the folder";
    return ::testing::AssertionSuccess();
}

// Names `file` by its full path in the helper's open dialog.
::testing::AssertionResult openInDialog (int helper, const juce::File& file)
{
    const auto dialog = awaitDialog (helper, "Open File");
    if (! dialog)
        return ::testing::AssertionFailure() << "no open dialog of the helper appeared";
    if (! focusWindow (*dialog) || ! pressKeys ("ctrl+l") || ! typeKeys (file.getFullPathName()) || ! returnUntilClosed (*dialog))
        return ::testing::AssertionFailure() << "the open dialog did not take " << file.getFullPathName();
    return ::testing::AssertionSuccess();
}

std::optional<juce::File> awaitFile (const juce::File& folder, const juce::String& pattern)
{
    juce::Array<juce::File> found;
    if (! waitUntil ([&] { found = folder.findChildFiles (juce::File::findFiles, false, pattern); return found.size() == 1 && found[0].getSize() > 0; }, 10000))
        return std::nullopt;
    pump (200); // the helper writes the file in one go, but let a slow write finish
    return found[0];
}
} // namespace

TEST (PresetsOnScreen, TelephoneFromTheBrowserGoesOutToFilesAndComesBackFromThem)
{
    ScopedFolder out;
    PresetSession s;
    ASSERT_TRUE (s.ready());
    ASSERT_TRUE (s.globalsAsBefore (true));
    ASSERT_NEAR (s.plain ("band6_gain"), 4.0f, 0.01f);

    // The browser from the header's preset name; "Telephone" typed into its search.
    ASSERT_TRUE (clickElement (s.probe, "preset-name"));
    ASSERT_TRUE (awaitElement (s.probe, "preset-browser"));
    ASSERT_TRUE (clickElement (s.probe, "preset-search"));
    ASSERT_TRUE (s.probe.await ([] (const PageLayout& l) { return l.active == "preset-search"; }, 5000)) << s.probe.describe();
    ASSERT_TRUE (typeOnKeyboard ("Telephone"));
    ASSERT_TRUE (s.probe.await ([] (const PageLayout& l) { auto* e = l.find ("preset-search"); return e != nullptr && e->value == "Telephone"; }, 5000));
    const auto row = s.reachable ("[data-testid=preset-row][data-preset=\"Telephone\"] .preset-row-main");
    ASSERT_TRUE (row.has_value()) << "no Telephone row to click among the results; " << s.probe.describe();
    ASSERT_TRUE (clickScreen (*row));
    EXPECT_TRUE (s.await ([&] { return s.carriesTelephone(); }));
    EXPECT_TRUE (s.globalsAsBefore (true));
    EXPECT_TRUE (s.probe.await ([] (const PageLayout& l) { auto* n = l.find ("preset-name"); return n != nullptr && n->text == "Telephone"; }, 3000));

    // The session by Ctrl+S, into the folder typed in its save dialog, under the page's name.
    const auto beforeExport = juce::Time::getCurrentTime();
    ASSERT_TRUE (pressChord ({ "Control_L", "s" }));
    ASSERT_TRUE (saveInto (s.helper(), out.folder));
    const auto sessionFile = awaitFile (out.folder, "*.veqsession");
    ASSERT_TRUE (sessionFile.has_value()) << "no session file in " << out.names();
    const auto session = juce::JSON::parse (sessionFile->loadFileAsString());
    ASSERT_TRUE (session.isObject()) << sessionFile->loadFileAsString();
    const auto stamp = session["timestamp"].toString();
    const auto stampTime = juce::Time::fromISO8601 (stamp);
    EXPECT_GE (stampTime.toMilliseconds(), beforeExport.toMilliseconds() - 1000) << stamp;
    EXPECT_LE (stampTime.toMilliseconds(), juce::Time::getCurrentTime().toMilliseconds()) << stamp;
    EXPECT_EQ (sessionFile->getFileName(), "VornelEQ_Session_" + stamp.replaceCharacters (":.", "--") + ".veqsession");
    EXPECT_EQ ((int) session["version"], 2);
    EXPECT_EQ (session["activeSlot"].toString(), "A");
    EXPECT_EQ ((int) session["activeInstanceIndex"], 0);
    ASSERT_EQ (session["instances"].size(), 1) << juce::JSON::toString (session["instances"]);
    EXPECT_TRUE (bandsAreTelephone (session["instances"][0]["bands"]));
    EXPECT_TRUE (bandsAreTelephone (session["slots"]["A"][0]["bands"]));
    EXPECT_FALSE (session["instances"][0].hasProperty ("spectrum"));
    const auto& globals = session["globalSettings"];
    EXPECT_TRUE (near ("masterVolume", globals["masterVolume"], outputDb));
    EXPECT_TRUE (globals["masterBypass"].isBool() && (bool) globals["masterBypass"]) << juce::JSON::toString (globals);
    EXPECT_TRUE (near ("characterMode", globals["characterMode"], characterMode));

    // The current preset from the browser, still open: named after the preset.
    ASSERT_TRUE (clickElement (s.probe, "preset-export-current"));
    ASSERT_TRUE (saveInto (s.helper(), out.folder));
    const auto presetFile = awaitFile (out.folder, "*.vorneleq");
    ASSERT_TRUE (presetFile.has_value()) << "no preset file in " << out.names();
    EXPECT_EQ (presetFile->getFileName(), "VornelEQ_Telephone.vorneleq");
    EXPECT_TRUE (s.notice ("Saved " + presetFile->getFullPathName()));
    const auto presetText = presetFile->loadFileAsString();
    EXPECT_TRUE (presetText.startsWith ("{\n  \"format\": ")) << "not indented by two spaces: " << presetText.substring (0, 40);
    const auto preset = juce::JSON::parse (presetText);
    EXPECT_EQ (preset["format"].toString(), "VornelEQ_Preset");
    EXPECT_EQ ((int) preset["version"], 1);
    EXPECT_EQ (preset["name"].toString(), "Telephone");
    EXPECT_TRUE (bandsAreTelephone (preset["bands"]));

    // Flat again (Reset, confirmed) and the bypass off, both by clicks.
    ASSERT_TRUE (clickElement (s.probe, "reset-eq"));
    ASSERT_TRUE (awaitElement (s.probe, "confirm-dialog"));
    ASSERT_TRUE (clickElement (s.probe, "confirm-dialog-submit"));
    EXPECT_TRUE (s.await ([&] { return s.parkedFrom (1); }));
    ASSERT_TRUE (clickElement (s.probe, "global-bypass"));
    EXPECT_TRUE (s.await ([&] { return s.globalsAsBefore (false); }));

    // The session back through the settings menu: Telephone's bands and the bypass it saved.
    ASSERT_TRUE (clickElement (s.probe, "settings-button"));
    ASSERT_TRUE (clickElement (s.probe, "settings-import-session"));
    ASSERT_TRUE (openInDialog (s.helper(), *sessionFile));
    EXPECT_TRUE (s.notice ("Session imported successfully"));
    EXPECT_TRUE (s.await ([&] { return s.carriesTelephone(); }));
    EXPECT_TRUE (s.await ([&] { return s.globalsAsBefore (true); }));

    // The preset file through the browser: into the workspace's own presets, said on the page.
    const auto userPresets = [&] { return juce::JSON::parse (s.editor->evaluate ("localStorage.getItem('vornelEQ_custom_presets_v2') || 'null'").toString()); };
    EXPECT_FALSE (userPresets()["1"].hasProperty ("Telephone")) << "a fresh page already keeps a Telephone of its own";
    ASSERT_TRUE (clickElement (s.probe, "preset-name"));
    ASSERT_TRUE (awaitElement (s.probe, "preset-browser"));
    ASSERT_TRUE (clickElement (s.probe, "preset-import"));
    ASSERT_TRUE (openInDialog (s.helper(), *presetFile));
    EXPECT_TRUE (s.notice ("Preset imported: Telephone"));
    EXPECT_TRUE (bandsAreTelephone (userPresets()["1"]["Telephone"])) << juce::JSON::toString (userPresets());
    EXPECT_TRUE (awaitElement (s.probe, "preset-page-user")) << "the browser lists no user presets";
    EXPECT_TRUE (isAlive (s.helper()));
}

TEST (PresetsOnScreen, TheOpenBrowserFitsTheDefaultAndTheSmallestEditor)
{
    PresetSession s;
    ASSERT_TRUE (s.ready());
    ASSERT_TRUE (clickElement (s.probe, "preset-name"));
    ASSERT_TRUE (awaitElement (s.probe, "preset-browser"));

    // The browser, its search and its file actions whole inside the window and apart, every text
    // at least the page's floor as shown.
    const auto fits = [] (const PageLayout& l, int w, int h) -> ::testing::AssertionResult
    {
        if (std::abs (l.viewWidth - w) > 1 || std::abs (l.viewHeight - h) > 1)
            return ::testing::AssertionFailure() << "the page's window is " << l.viewWidth << "x" << l.viewHeight;
        const auto* browser = l.find ("preset-browser");
        if (browser == nullptr)
            return ::testing::AssertionFailure() << "the browser closed";
        const juce::Rectangle<float> window (0.0f, 0.0f, (float) w, (float) h);
        if (! window.expanded (0.5f).contains (browser->rect))
            return ::testing::AssertionFailure() << rectText (*browser) << " is cut by the window";
        std::vector<const PageElement*> parts;
        for (const auto* id : { "preset-search", "preset-save-new", "preset-export-current", "preset-export-all", "preset-import" })
        {
            const auto* e = l.find (id);
            if (e == nullptr || ! browser->rect.expanded (0.5f).contains (e->rect))
                return ::testing::AssertionFailure() << (e == nullptr ? juce::String (id) + " is not shown" : rectText (*e) + " is cut by the browser");
            for (const auto* other : parts)
                if (e->rect.intersects (other->rect))
                    return ::testing::AssertionFailure() << rectText (*e) << " overlaps " << rectText (*other);
            parts.push_back (e);
        }
        if (const auto small = textsBelowFloor (l); ! small.isEmpty())
            return ::testing::AssertionFailure() << "texts below the floor: " << small.joinIntoString (", ");
        return ::testing::AssertionSuccess();
    };

    for (const auto& [w, h] : { std::pair { 1078, 630 }, { 770, 450 } })
    {
        SCOPED_TRACE (juce::String (w) + "x" + juce::String (h));
        s.editor->window->setContentComponentSize (w, h);
        EXPECT_TRUE (waitUntil ([&] { return s.editor->editor->getWidth() == w && s.editor->editor->getHeight() == h; }, 5000));
        EXPECT_TRUE (s.probe.await ([&] (const PageLayout& l) { return (bool) fits (l, w, h); }, 10000)) << fits (s.probe.layout(), w, h).message();
        pump (250);
        savePng (grabScreen (s.editor->editor->getScreenBounds()), artefacts().getChildFile ("presets-browser-" + juce::String (w) + "x" + juce::String (h) + ".png"));
    }
}
