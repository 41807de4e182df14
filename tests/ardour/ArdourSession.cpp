/*
 * Sets up and drives Ardour for the host tests. ArdourHome builds a throwaway home folder: it
 * writes a configuration that starts the dummy backend, runs the VST3 scanner when the format is
 * VST3, and has ardour7-lua create a session whose one track carries the plug-in. environment()
 * points every child process at that folder, and the destructor kills leftover helpers and deletes
 * it. ArdourApp launches Ardour on that session, finds its windows by process id and title, opens
 * the editor by double-clicking the plug-in entry it finds by colour in the mixer, and saves or
 * quits with keystrokes. Every wait sleeps between looks so that Ardour's GUI thread keeps up.
 */
#include "tests/ardour/ArdourSession.h"

#include "tests/editor/ScreenGrab.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace vornel::test::ardour
{
namespace
{
// Fixed install locations; installed() checks only the first two, so a missing scanner shows up as
// a failed VST3 scan in ArdourHome.
const juce::File ardourLauncher ("/usr/bin/ardour");
const juce::File luaSession ("/usr/bin/ardour7-lua");
const juce::File vst3Scanner ("/usr/lib/ardour7/ardour-vst3-scanner");
// pluginWindow appends a space and the format's name in square brackets to this title; the same
// title is used for both the plug-in's own editor and Ardour's generic window.
const juce::String pluginTitle = "Audio 1: Vornel EQ (by Tamberlow)";
// Ardour's class for its window of generic controls; the plug-in's own editor window has another.
const juce::String genericWindowClass = "ardour_plugin_editor";

// Resolves symbolic links so that Ardour and its scanner are given the built files' real
// locations; when realpath fails, the path is used as written.
juce::File realFile (const char* path)
{
    char resolved[PATH_MAX];
    return juce::File (realpath (path, resolved) != nullptr ? juce::String (resolved) : juce::String (path));
}

// The paths come from preprocessor definitions; only their parent folders go into Ardour's search
// paths.
juce::File builtVst3() { return realFile (VORNELEQ_TEST_VST3); }
juce::File builtLv2() { return realFile (VORNELEQ_TEST_LV2); }

// The folder name joins this process's id with a running count, so homes in one run, and test
// processes running side by side, do not collide; anything left under that name is wiped first.
juce::File newHomeFolder()
{
    static int counter = 0;
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("vornel-ardour-" + juce::String (getpid()) + "-" + juce::String (++counter));
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

// Returns as soon as stillWaiting is false or the deadline has passed, without saying which;
// callers test their condition again afterwards, as runToEnd does with hasExited.
void waitQuietly (const std::function<bool()>& stillWaiting, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // Gently: every poll costs the X server and the host some work, and Ardour's GUI thread must
    // keep up on a machine with two cores.
    while (stillWaiting() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (150);
}

// What the session's plug-in processor looks like in Ardour's session file.
const juce::XmlElement* findPluginProcessor (const juce::XmlElement& e, const juce::String& type)
{
    // Depth-first, returning the first match in document order; matching the type keeps a VST3
    // lookup from finding an LV2 processor.
    if (e.hasTagName ("Processor") && e.getStringAttribute ("type") == type && e.getStringAttribute ("name") == "Vornel EQ")
        return &e;
    for (auto* child : e.getChildIterator())
        if (const auto* found = findPluginProcessor (*child, type))
            return found;
    return nullptr;
}

// Accepts a pixel only when red and green fall in set ranges, blue stays within 8 of green and red
// leads green by a bounded margin, so grey pixels, where red equals green, never match.
bool ruddy (juce::uint32 pixel)
{
    // Channels are taken from the low 24 bits; the top byte is ignored.
    const int r = (int) (pixel >> 16) & 0xff, g = (int) (pixel >> 8) & 0xff, b = (int) pixel & 0xff;
    // Ardour's vertical gradient runs from about 7c3a3a to 542727, lighter under the pointer.
    return r >= 0x48 && r <= 0xa0 && g >= 0x1c && g <= 0x66 && std::abs (g - b) <= 8 && r - g >= 0x18 && r - g <= 0x50;
}
} // namespace

bool installed()
{
    return ardourLauncher.existsAsFile() && luaSession.existsAsFile();
}

//==============================================================================
ArdourHome::ArdourHome (Format f)
    : format (f),
      folder (newHomeFolder()),
      sessionFolder (folder.getChildFile ("sessions").getChildFile (f == Format::vst3 ? "vornelvst3" : "vornellv2")),
      sessionFile (sessionFolder.getChildFile (sessionFolder.getFileName() + ".ardour")),
      layoutFile (folder.getChildFile ("page-layout.json")),
      sessionName (sessionFolder.getFileName())
{
    // createDirectory makes missing parent folders, so ".local/share" needs one call; the folders
    // exist before any tool writes to them.
    for (const char* sub : { ".config", ".cache", ".local/share", "sessions" })
        folder.getChildFile (sub).createDirectory();

    // The steps run in order and stop at the first failure; only that failure is kept, and an
    // empty problem() means the home is ready.
    if (! writeConfiguration())
        failure = "could not write Ardour's configuration in " + folder.getFullPathName();
    else if (format == Format::vst3 && ! scanVst3())
        failure = "Ardour's VST3 scanner did not index " + builtVst3().getFullPathName() + ":\n" + log ("vst3-scan.log");
    else if (! createSession())
        failure = "ardour7-lua made no session with the plug-in:\n" + log ("session.log");
}

ArdourHome::~ArdourHome()
{
    // Nothing this home started may outlive it, even when a test failed halfway.
    for (auto helper : helpersOfHome (*this))
        kill (helper, SIGKILL);
    // Removes the session, every log and the layout file along with the folder.
    folder.deleteRecursively();
}

std::map<std::string, std::string> ArdourHome::environment() const
{
    const auto home = folder.getFullPathName().toStdString();
    // Everything Ardour and its tools write lands under the folder; HOME is also the marker
    // helpersOfHome looks for, and LV2_PATH is the built bundle's parent folder, where Ardour
    // looks for LV2 plug-ins.
    return { { "HOME", home },
             { "XDG_CONFIG_HOME", home + "/.config" },
             { "XDG_CACHE_HOME", home + "/.cache" },
             { "XDG_DATA_HOME", home + "/.local/share" },
             { "LV2_PATH", builtLv2().getParentDirectory().getFullPathName().toStdString() },
             { "ARDOUR_TRY_AUTOSTART_ENGINE", "1" },
             { "NO_AT_BRIDGE", "1" },
             { "VORNELEQ_WEBHELPER_TEST_LAYOUT_FILE", layoutFile.getFullPathName().toStdString() } };
}

juce::String ArdourHome::log (const juce::String& name) const
{
    return folder.getChildFile (name).loadFileAsString();
}

bool ArdourHome::writeConfiguration()
{
    // Debian hides the dummy backend unless told otherwise; with an engine state saved once and
    // autostart on, Ardour starts it without its Audio/MIDI Setup dialog.
    const juce::String config = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="plugin-path-vst3" value=")xml" + builtVst3().getParentDirectory().getFullPathName() + R"xml("/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
)xml";
    // Returns false if the folder, the config file or the empty .a7 cannot be made; the && chain
    // stops at the first failure.
    const auto ardourConfig = folder.getChildFile (".config/ardour7");
    // An empty .a7 tells Ardour 7 that its first-run wizard has been through.
    return ardourConfig.createDirectory() && ardourConfig.getChildFile ("config").replaceWithText (config)
           && ardourConfig.getChildFile (".a7").create();
}

// Returns the tool's exit code, -1 when it did not start, or -2 when it was still running after
// timeoutMs and was ended; its output goes to the named log in the home folder.
int ArdourHome::runToEnd (const juce::File& program, const std::vector<std::string>& arguments, const juce::String& name, int timeoutMs) const
{
    auto variables = environment();
    // Ardour's tools find their libraries only through the launcher scripts' path.
    variables["LD_LIBRARY_PATH"] = "/usr/lib/ardour7";
    AppProcess tool (program, variables, folder.getChildFile (name), arguments);
    if (! tool.started())
        return -1;
    waitQuietly ([&] { return ! tool.hasExited(); }, timeoutMs);
    if (! tool.hasExited())
    {
        tool.end();
        return -2;
    }
    return tool.exitCode();
}

bool ArdourHome::scanVst3()
{
    // Ardour loads VST3 plug-ins only from its scan cache; its own scanner writes the entry
    // (under XDG_CACHE_HOME) that both ardour7-lua and the GUI read.
    if (runToEnd (vst3Scanner, { "-f", builtVst3().getFullPathName().toStdString() }, "vst3-scan.log", 120000) != 0)
        return false;
    // The scan counts only when the scanner exited with 0 and left exactly one .v3i entry; none,
    // or more than one, fails.
    return folder.getChildFile (".cache/ardour7/vst").findChildFiles (juce::File::findFiles, false, "*.v3i").size() == 1;
}

bool ArdourHome::createSession()
{
    // A VST3 plug-in is looked up by its name, an LV2 plug-in by its URI.
    const auto pluginId = format == Format::vst3 ? juce::String ("Vornel EQ") : juce::String ("https://tamberlow.com/plugins/vornel-eq");
    // The track is grey so that nothing else in the mixer has the plug-in entry's colour.
    const juce::String script = R"lua(AudioEngine:set_backend ("None (Dummy)", "", "")
local s = create_session (")lua" + sessionFolder.getFullPathName() + R"lua(", ")lua" + sessionName + R"lua(", 48000)
assert (s, "no session")
local tracks = s:new_audio_track (2, 2, nil, 1, "Audio", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
for t in tracks:iter () do
  local p = ARDOUR.LuaAPI.new_plugin (s, ")lua" + pluginId + R"lua(", ARDOUR.PluginType.)lua" + nameOf (format) + R"lua(, "")
  assert (not p:isnil (), "plug-in not found")
  t:to_route ():add_processor_by_index (p, 0, nil, true)
  t:to_route ():presentation_info_ptr ():set_color (0x808080ff)
end
s:save_state ("", false, false, false, false, false)
close_session ()
print ("session ready")
)lua";
    const auto scriptFile = folder.getChildFile ("make-session.lua");
    if (! scriptFile.replaceWithText (script))
        return false;
    // The exit code is ignored: the session counts as made only if the log holds the script's last
    // print, which a failed assert never reaches, and the saved file parses and holds this
    // format's processor.
    runToEnd (luaSession, { scriptFile.getFullPathName().toStdString() }, "session.log", 180000);
    const auto xml = juce::XmlDocument::parse (sessionFile);
    return log ("session.log").contains ("session ready") && xml != nullptr
           && findPluginProcessor (*xml, format == Format::vst3 ? "vst3" : "lv2") != nullptr;
}

// Returns an empty block whenever the processor, its state or the marker is missing; holdsTheBand
// reports that as a session without state.
juce::MemoryBlock ArdourHome::savedPluginState() const
{
    juce::MemoryBlock state;
    const auto xml = juce::XmlDocument::parse (sessionFile);
    const auto* processor = xml != nullptr ? findPluginProcessor (*xml, format == Format::vst3 ? "vst3" : "lv2") : nullptr;
    if (processor == nullptr)
        return state;

    if (format == Format::vst3)
    {
        // Ardour keeps the component's state, base64, in the session file; the plug-in's own
        // bytes start where JUCE's XML-in-binary block does ("VC2!").
        const auto* chunk = processor->getChildByName ("vst3") != nullptr ? processor->getChildByName ("vst3")->getChildByName ("chunk") : nullptr;
        if (chunk == nullptr)
            return state;
        juce::MemoryOutputStream decoded;
        if (! juce::Base64::convertFromBase64 (decoded, chunk->getAllSubText().trim()))
            return state;
        const auto block = decoded.getMemoryBlock();
        const auto* bytes = static_cast<const char*> (block.getData());
        // i + 4 <= size keeps memcmp inside the block; everything from the first marker to the end
        // is kept, and with no marker the result stays empty.
        for (size_t i = 0; i + 4 <= block.getSize(); ++i)
            if (std::memcmp (bytes + i, "VC2!", 4) == 0)
            {
                state.append (bytes + i, block.getSize() - i);
                break;
            }
        return state;
    }

    // LV2: the state Ardour saved last sits in plugins/<processor id>/<state-dir>/state.ttl, the
    // wrapper's string there in JUCE's own base64.
    const auto* lv2 = processor->getChildByName ("lv2");
    if (lv2 == nullptr)
        return state;
    const auto ttl = sessionFolder.getChildFile ("plugins")
                         .getChildFile (processor->getStringAttribute ("id"))
                         .getChildFile (lv2->getStringAttribute ("state-dir"))
                         .getChildFile ("state.ttl")
                         .loadFileAsString();
    // Takes the text between the first StateString> " and the next quote; if either is missing the
    // text is empty and so is the state.
    const auto text = ttl.fromFirstOccurrenceOf ("StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    if (text.isNotEmpty())
        state.fromBase64Encoding (text);
    return state;
}

//==============================================================================
ArdourApp::ArdourApp (const ArdourHome& h)
    : home (h),
      process (ardourLauncher, h.environment(), h.folder.getChildFile ("ardour.log"), { "-n", "-a", h.sessionFile.getFullPathName().toStdString() })
{
}

// Ardour puts a "*" before the title of a modified session, so both forms match; sessionModified
// relies on that. The pid check skips windows of other processes.
std::optional<desktop::Window> ArdourApp::mainWindow()
{
    const auto plain = home.sessionName + " - Ardour";
    return desktop::findShown ([&] (const desktop::Window& w) { return w.pid == pid() && (w.title == plain || w.title == "*" + plain); });
}

std::optional<desktop::Window> ArdourApp::waitForMainWindow (int timeoutMs)
{
    std::optional<desktop::Window> found;
    // Stops early if Ardour ends, and then returns nothing.
    waitQuietly ([&] { return alive() && ! (found = mainWindow()).has_value(); }, timeoutMs);
    return found;
}

bool ArdourApp::sessionModified()
{
    const auto w = mainWindow();
    return w.has_value() && desktop::titleOf (w->id).startsWith ("*");
}

// Sends no keys and returns false if there is no main window or it cannot be activated.
bool ArdourApp::pressInMainWindow (const std::vector<const char*>& chord)
{
    const auto w = mainWindow();
    if (! w || ! desktop::activate (w->id))
        return false;
    // The window manager hands over the keyboard asynchronously, and the first key a freshly
    // started Ardour gets can go by unheeded: a lone Shift goes first.
    juce::Thread::sleep (400);
    pressKey ("Shift_L");
    juce::Thread::sleep (100);
    return pressChord (chord);
}

// Scans the main window's pixels row by row: a row with at least 40 matching pixels extends the
// current run, any other row closes it, and the tallest run wins. For example, rows 100 to 117
// each matching from x 20 to 79 give (20, 100, 60, 18), moved by the window's origin; a run under
// 8 rows means no entry.
std::optional<juce::Rectangle<int>> ArdourApp::pluginEntry()
{
    const auto w = mainWindow();
    if (! w)
        return {};
    const auto pixels = desktop::grabPixels (w->area);
    if (pixels.empty())
        return {};
    // Rows with a long run of the entry's colour, the tallest band of them.
    const int width = w->area.getWidth(), height = w->area.getHeight();
    juce::Rectangle<int> best, current;
    for (int y = 0; y < height; ++y)
    {
        int count = 0, left = INT_MAX, right = -1;
        for (int x = 0; x < width; ++x)
            if (ruddy (pixels[(size_t) (y * width + x)]))
            {
                ++count;
                left = std::min (left, x);
                right = std::max (right, x);
            }
        if (count >= 40)
        {
            const juce::Rectangle<int> row (left, y, right - left + 1, 1);
            current = current.isEmpty() ? row : current.getUnion (row);
        }
        else
        {
            if (current.getHeight() > best.getHeight())
                best = current;
            current = {};
        }
    }
    // A run that reaches the bottom row has no non-matching row after it to close it, so it is
    // weighed here.
    if (current.getHeight() > best.getHeight())
        best = current;
    if (best.getHeight() < 8)
        return {};
    return best.translated (w->area.getX(), w->area.getY());
}

std::optional<juce::Rectangle<int>> ArdourApp::showMixerEntry()
{
    // Up to four tries, and only while Ardour runs; each one clicks the Mix button and waits up to
    // 8 s for the entry to appear.
    for (int attempt = 0; attempt < 4 && alive(); ++attempt)
    {
        if (auto entry = pluginEntry())
            return entry;
        // The "Mix" tab button at the right end of the main window's toolbar shows the mixer
        // (Alt+M would switch back and forth); Ardour builds the mixer on its first showing.
        const auto w = mainWindow();
        if (! w)
            return {};
        // The button is found at a fixed offset from the window's top right corner.
        clickScreen ({ w->area.getRight() - 23, w->area.getY() + 72 });
        std::optional<juce::Rectangle<int>> entry;
        waitQuietly ([&] { return ! (entry = pluginEntry()).has_value(); }, 8000);
        if (entry)
            return entry;
    }
    return {};
}

std::optional<desktop::Window> ArdourApp::pluginWindow (bool generic)
{
    const auto title = pluginTitle + " [" + nameOf (home.format) + "]";
    return desktop::findShown ([&] (const desktop::Window& w)
    {
        // The window class separates Ardour's generic window from the plug-in's own editor, which
        // share the same title.
        return w.pid == pid() && w.title == title && (w.windowClass == genericWindowClass) == generic;
    });
}

std::set<pid_t> ArdourApp::helpers()
{
    return helpersBelow (pid());
}

// Returns the helper whose embedded window is viewable and overlaps the plug-in window, or -1;
// hidden helpers, or helpers whose windows lie elsewhere, do not count, so the one on screen is
// picked even while older ones linger.
pid_t ArdourApp::shownHelper()
{
    const auto window = pluginWindow();
    if (! window)
        return -1;
    for (auto helper : helpers())
    {
        const auto view = findEmbeddedWindowOfProcess (helper);
        if (view.found && view.viewable && view.client.intersects (window->area))
            return helper;
    }
    return -1;
}

::testing::AssertionResult ArdourApp::openEditor()
{
    const auto entry = showMixerEntry();
    if (! entry)
        return ::testing::AssertionFailure() << "no plug-in in the mixer strip (" << shootScreen ("no-entry") << "); Ardour "
                                             << (alive() ? "runs" : "ended") << "\n" << logTail();
    // Right of the entry's middle: its left end is the plug-in's on/off switch.
    if (! desktop::doubleClick ({ entry->getX() + entry->getWidth() * 3 / 5, entry->getCentreY() }))
        return ::testing::AssertionFailure() << "no XTest to double-click with";
    // Waits up to 30 s for a page to show in the plug-in window, then tells apart the two ways the
    // wait can end.
    waitQuietly ([&] { return alive() && shownHelper() < 0; }, 30000);
    if (! alive())
        return ::testing::AssertionFailure() << "Ardour ended (exit " << exitCode() << ") opening the editor\n" << logTail();
    if (shownHelper() < 0)
        return ::testing::AssertionFailure() << (pluginWindow() ? "the plug-in window shows no page" : "no plug-in window opened") << " ("
                                             << shootScreen ("no-editor") << ")\n" << logTail();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ArdourApp::closeEditor()
{
    const auto window = pluginWindow();
    if (! window)
        return ::testing::AssertionFailure() << "no plug-in window to close";
    if (! desktop::closeThroughWindowManager (window->id))
        return ::testing::AssertionFailure() << "no window manager to ask";
    waitQuietly ([&] { return alive() && pluginWindow().has_value(); }, 10000);
    // An X error reaches Ardour's handler a moment after the window went.
    waitQuietly ([&] { return alive(); }, 1000);
    // Checked after the extra second, so that a crash caused by the late X error is reported here
    // rather than by whichever step comes next.
    if (! alive())
        return ::testing::AssertionFailure() << "Ardour ended (exit " << exitCode() << ") when the plug-in window closed\n" << logTail();
    if (pluginWindow())
        return ::testing::AssertionFailure() << "the plug-in window stayed";
    return ::testing::AssertionSuccess();
}

// The condition lambda does the work on every poll: while Ardour's "Unsaved Session" dialog shows,
// it presses Return at most three times, 1.5 s apart; while none has appeared yet, it presses
// Ctrl+Q at most three times, 6 s apart. Returns true only once the process has ended.
bool ArdourApp::quitSaving (int timeoutMs)
{
    int pressed = 0, answered = 0;
    // Starting 10 s in the past lets the first Ctrl+Q go out on the first poll; the unsigned
    // subtraction stays correct across wrap-around.
    auto lastKey = juce::Time::getMillisecondCounter() - 10000;
    waitQuietly ([&]
    {
        if (! alive())
            return false;
        const auto sinceLastKey = juce::Time::getMillisecondCounter() - lastKey;
        // "Unsaved Session": Don't quit, Just quit, Save and quit (the default).
        if (auto dialog = desktop::findShown ([&] (const desktop::Window& w) { return w.pid == pid() && w.title == "Unsaved Session"; }))
        {
            if (answered < 3 && sinceLastKey > 1500)
            {
                desktop::activate (dialog->id);
                juce::Thread::sleep (400);
                pressKey ("Return");
                ++answered;
                lastKey = juce::Time::getMillisecondCounter();
            }
        }
        else if (answered == 0 && pressed < 3 && sinceLastKey > 6000)
        {
            // Neither asking nor ending after a while: the key went by.
            pressInMainWindow ({ "Control_L", "q" });
            ++pressed;
            lastKey = juce::Time::getMillisecondCounter();
        }
        return true;
    }, timeoutMs);
    return ! alive();
}

bool ArdourApp::save()
{
    // Presses Ctrl+S up to three times, waiting up to 5 s each time for the "*" to go; a session
    // that is already unmodified gets no key and returns true.
    for (int attempt = 0; attempt < 3 && alive() && sessionModified(); ++attempt)
    {
        pressInMainWindow ({ "Control_L", "s" });
        waitQuietly ([&] { return alive() && sessionModified(); }, 5000);
    }
    return alive() && ! sessionModified();
}

juce::String ArdourApp::shootScreen (const juce::String& what) const
{
    // Names the file after the lowercased format and what, for example
    // ardour-<format>-no-menu.png, and returns a phrase for failure messages.
    const auto file = artefacts().getChildFile ("ardour-" + juce::String (nameOf (home.format)).toLowerCase() + "-" + what + ".png");
    savePng (grabScreen (desktop::screenArea()), file);
    return "screen in " + file.getFullPathName();
}

juce::String ArdourApp::logTail (int lines) const
{
    juce::StringArray all;
    all.addLines (home.log ("ardour.log"));
    // Keeps only the last lines entries of Ardour's log.
    all.removeRange (0, all.size() - lines);
    return "-- Ardour's output, last lines:\n" + all.joinIntoString ("\n");
}

//==============================================================================
std::set<pid_t> helpersOfHome (const ArdourHome& home)
{
    std::set<pid_t> found;
    const auto marker = "HOME=" + home.folder.getFullPathName();
    for (const auto& p : allProcesses())
    {
        // Zombies are skipped because they have already ended and no longer count as survivors.
        if (! juce::String (p.name).startsWith ("VornelEQWebHelp") || p.state == 'Z')
            continue;
        juce::MemoryBlock environment;
        // An environment that cannot be read, for example because the process has already gone,
        // gives an empty block and no match.
        juce::File ("/proc/" + juce::String (p.pid) + "/environ").loadFileAsData (environment);
        const auto* text = static_cast<const char*> (environment.getData());
        // /proc environ holds NUL-separated entries; each is compared whole with HOME=<folder>, so
        // a home ending in -30 does not claim the helpers of a home ending in -3.
        for (size_t start = 0; start < environment.getSize();)
        {
            const auto* end = static_cast<const char*> (std::memchr (text + start, 0, environment.getSize() - start));
            // The last entry may lack its NUL terminator and then runs to the end of the block.
            const auto length = end != nullptr ? (size_t) (end - (text + start)) : environment.getSize() - start;
            if (juce::String::fromUTF8 (text + start, (int) length) == marker)
                found.insert (p.pid);
            start += length + 1;
        }
    }
    return found;
}

// Starts openbox with its own HOME and session management off, then waits up to 10 s until it
// either exits or the display reports a running window manager; up is true only when both hold
// afterwards.
WindowManager::WindowManager (const juce::File& home)
    : logFile (home.getChildFile ("openbox.log")),
      process (juce::File ("/usr/bin/openbox"), { { "HOME", home.getFullPathName().toStdString() } }, logFile, { "--sm-disable" })
{
    waitQuietly ([this] { return ! process.hasExited() && ! desktop::windowManagerRunning(); }, 10000);
    up = ! process.hasExited() && desktop::windowManagerRunning();
}
} // namespace vornel::test::ardour
