#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <unistd.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "editor/WebBrowserComponent.h"
#include "tests/editor/ScreenGrab.h"

namespace vornel::test
{
// Runs the message loop until the condition holds or the time is up; true when it held.
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 15000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// The value of a script run in the page, or a text saying it failed or timed out.
inline juce::var evaluateInPage (vornel::web::WebBrowserComponent& view, const juce::String& script)
{
    std::optional<vornel::web::EvaluationResult> result;
    view.evaluateJavascript (script, [&] (vornel::web::EvaluationResult r) { result = r; });
    if (! waitUntil ([&] { return result.has_value(); }))
        return "timed out";
    return result->succeeded ? result->value : juce::var ("error: " + result->error);
}

// Records the values and gestures a host would see on one parameter.
struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    explicit GestureRecorder (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~GestureRecorder() override { param.removeListener (this); }
    void parameterValueChanged (int, float v) override { values.add (v); }
    void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }

    juce::AudioProcessorParameter& param;
    juce::StringArray events;
    juce::Array<float> values;
};

struct ProcessInfo
{
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;
    char state = '?';
};

inline bool readProcess (pid_t pid, ProcessInfo& info)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const int open = stat.indexOfChar ('('), close = stat.lastIndexOfChar (')');
    if (open < 0 || close < open)
        return false;
    info.pid = pid;
    info.name = stat.substring (open + 1, close).toStdString();
    const auto rest = juce::StringArray::fromTokens (stat.substring (close + 2), " ", {});
    info.state = rest[0].isNotEmpty() ? (char) rest[0][0] : '?';
    info.parent = (pid_t) rest[1].getIntValue();
    return true;
}

inline std::vector<ProcessInfo> allProcesses()
{
    std::vector<ProcessInfo> result;
    if (DIR* dir = opendir ("/proc"))
    {
        while (auto* entry = readdir (dir))
        {
            const juce::String name (entry->d_name);
            ProcessInfo info;
            if (name.containsOnly ("0123456789") && readProcess ((pid_t) name.getIntValue(), info))
                result.push_back (info);
        }
        closedir (dir);
    }
    return result;
}

// The process and every process below it that is still alive (zombies count as gone).
inline std::set<pid_t> liveDescendants (pid_t root)
{
    std::set<pid_t> found;
    if (root <= 0)
        return found;
    const auto processes = allProcesses();
    found.insert (root);
    for (bool grew = true; grew;)
    {
        grew = false;
        for (const auto& p : processes)
            if (found.count (p.parent) != 0 && found.insert (p.pid).second)
                grew = true;
    }
    std::set<pid_t> live;
    for (const auto& p : processes)
        if (found.count (p.pid) != 0 && p.state != 'Z')
            live.insert (p.pid);
    return live;
}

inline bool isAlive (pid_t pid)
{
    ProcessInfo info;
    return readProcess (pid, info) && info.state != 'Z';
}

// The web view helpers below a process (a host, or this test) that are still running.
inline std::set<pid_t> helpersBelow (pid_t root)
{
    std::set<pid_t> helpers;
    for (auto pid : liveDescendants (root))
    {
        ProcessInfo info;
        if (pid != root && readProcess (pid, info) && juce::String (info.name).startsWith ("VornelEQWebHelp"))
            helpers.insert (pid);
    }
    return helpers;
}

// The web view helpers this test process started and that are still running.
inline std::set<pid_t> ownHelpers()
{
    return helpersBelow (getpid());
}

// This test process's one web view helper, or -1 while there is none or more than one.
inline pid_t onlyHelper()
{
    const auto helpers = ownHelpers();
    return helpers.size() == 1 ? *helpers.begin() : -1;
}

// Waits until the web view helper's window is shown and covers `area` (screen pixels) exactly,
// together with the window it is embedded in; says what it saw last when it never did.
inline ::testing::AssertionResult webViewCovers (int helperPid, const std::function<juce::Rectangle<int>()>& area, int timeoutMs = 10000)
{
    EmbeddedWindow seen;
    if (waitUntil ([&]
        {
            seen = findEmbeddedWindowOfProcess (helperPid);
            return seen.found && seen.viewable && seen.client == area() && seen.host == area();
        }, timeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "wanted the web view at " << area().toString() << ", saw "
                                         << (seen.found ? "its window at " + seen.client.toString() + (seen.viewable ? "" : " (not shown)")
                                                              + " in a window at " + seen.host.toString()
                                                        : juce::String ("no window of the helper"));
}

// Where screenshots are left for a reviewer: $VORNELEQ_TEST_ARTEFACTS, or test-results/editor.
inline juce::File artefacts()
{
    const char* configured = std::getenv ("VORNELEQ_TEST_ARTEFACTS");
    auto dir = configured != nullptr && *configured == '/' ? juce::File (configured)
                                                           : juce::File::getCurrentWorkingDirectory().getChildFile ("test-results").getChildFile ("editor");
    dir.createDirectory();
    return dir;
}

inline bool savePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    if (! image.isValid()) // libpng aborts on an empty picture
        return false;
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

inline int countOpenDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir ("/proc/self/fd"))
    {
        while (auto* entry = readdir (dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir (dir);
    }
    return count;
}

// A top-level window holding one component, as a host's plug-in window does.
class TestWindow : public juce::DocumentWindow
{
public:
    explicit TestWindow (juce::Component* content, int w = 800, int h = 500)
        : juce::DocumentWindow ("test", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (content, false);
        setSize (w, h);
        setTopLeftPosition (20, 20);
        setVisible (true);
    }
    void closeButtonPressed() override {}
};
} // namespace vornel::test
