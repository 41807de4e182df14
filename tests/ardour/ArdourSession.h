#pragma once

// Ardour 7 (Debian's package) as a user runs it with the built plug-in: a home of the test's
// own, a session made headless with ardour7-lua, and Ardour's GUI on it under a window manager,
// driven with real X input.
#include "tests/ardour/DesktopWindows.h"
#include "tests/editor/AppProcess.h"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace vornel::test::ardour
{
enum class Format
{
    vst3,
    lv2
};

inline const char* nameOf (Format f) { return f == Format::vst3 ? "VST3" : "LV2"; }

/** True when Debian's Ardour 7 and its Lua session tool are installed. */
bool installed();

/** A home folder of the test's own with Ardour's configuration in it: the dummy audio engine
    starts by itself, the first-run wizard counts as done, and VST3 plug-ins are looked for in
    the built bundle's folder only (LV2 ones through LV2_PATH). Nothing of the user's is read or
    written. A session with one stereo track carrying the built plug-in is made in it with
    ardour7-lua, VST3 plug-ins scanned first with Ardour's own scanner. */
class ArdourHome
{
public:
    explicit ArdourHome (Format format);
    ~ArdourHome();

    ArdourHome (const ArdourHome&) = delete;
    ArdourHome& operator= (const ArdourHome&) = delete;

    /** Empty when the session is ready, else what went wrong. */
    const juce::String& problem() const { return failure; }

    /** The variables Ardour and its tools run with (the inherited environment supplies DISPLAY). */
    std::map<std::string, std::string> environment() const;

    const Format format;
    const juce::File folder, sessionFolder, sessionFile, layoutFile;
    const juce::String sessionName;

    /** A log in the home folder (every program started here writes one). */
    juce::String log (const juce::String& name) const;

    /** The plug-in's state as the saved session holds it: the bytes the plug-in gave the host
        (from the VST3 chunk in the session file, or the LV2 state file Ardour wrote beside it).
        Empty when there is none. */
    juce::MemoryBlock savedPluginState() const;

private:
    bool writeConfiguration();
    bool scanVst3();
    bool createSession();

    // Runs a program to its end with this home's environment; its output goes to log `name`.
    int runToEnd (const juce::File& program, const std::vector<std::string>& arguments, const juce::String& name, int timeoutMs) const;

    juce::String failure;
};

/** Ardour's GUI on the home's session. */
class ArdourApp
{
public:
    explicit ArdourApp (const ArdourHome& home);

    bool started() { return process.started() && ! process.hasExited(); }
    bool alive() { return ! process.hasExited(); }
    pid_t pid() const { return process.getPid(); }

    /** Waits for the main window, titled "<session> - Ardour" ("*<session> - Ardour" once
        modified). */
    std::optional<desktop::Window> waitForMainWindow (int timeoutMs = 90000);
    std::optional<desktop::Window> mainWindow();
    bool sessionModified();

    /** Shows the Mixer (Alt+M in the main window) and finds the track's plug-in in its strip. */
    std::optional<juce::Rectangle<int>> showMixerEntry();

    /** The plug-in's entry in the mixer strip: Ardour paints a plug-in before the fader in its
        "processor prefader" colour (a ruddy brown of the dark theme), and the test's track is
        grey, so the one such box in the main window is it. */
    std::optional<juce::Rectangle<int>> pluginEntry();

    /** The plug-in's window, "Audio 1: Vornel EQ (by Tamberlow) [VST3]" (or [LV2]), when
        shown; Ardour's window of generic controls has the same title and another class. */
    std::optional<desktop::Window> pluginWindow (bool generic = false);

    /** The web view helpers Ardour runs now (processes below it). */
    std::set<pid_t> helpers();

    /** The helper whose page is shown (its window embedded and mapped), or -1. */
    pid_t shownHelper();

    /** Double-clicks the plug-in in the mixer strip and waits until its window shows the page. */
    ::testing::AssertionResult openEditor();

    /** Closes the plug-in window through the window manager and waits until it is gone. */
    ::testing::AssertionResult closeEditor();

    /** Ctrl+Q in the main window; a question about unsaved changes is answered with its
        default, "Save and quit". Waits for Ardour to end; true when it did. */
    bool quitSaving (int timeoutMs = 60000);

    /** Ctrl+S in the main window, and waits until the title shows the session saved. */
    bool save();

    /** Ardour's exit code once it has ended on its own; -1 when a signal ended it. */
    int exitCode() const { return process.exitCode(); }

    /** Leaves a picture of the whole screen with the test's artefacts; says where. */
    juce::String shootScreen (const juce::String& what) const;

    /** What Ardour printed, the last lines. */
    juce::String logTail (int lines = 25) const;

    /** Ends Ardour and everything it started, by pid. */
    void end() { process.end(); }

    const ArdourHome& home;

private:
    bool pressInMainWindow (const std::vector<const char*>& chord);

    AppProcess process;
};

/** The VornelEQWebHelper processes started with this home (they carry its HOME), wherever
    they ended up in the process tree. */
std::set<pid_t> helpersOfHome (const ArdourHome& home);

/** Openbox with a home of the test's own, ended by pid with the fixture. */
class WindowManager
{
public:
    explicit WindowManager (const juce::File& home);
    bool running() const { return up; }
    juce::String log() const { return logFile.loadFileAsString(); }

private:
    juce::File logFile;
    AppProcess process;
    bool up = false;
};
} // namespace vornel::test::ardour
