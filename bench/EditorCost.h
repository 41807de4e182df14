#pragma once

// What open editors cost: CPU time of a process tree by role, and the page's own activity
// counters (frames drawn, payloads received), which the web view helper writes on SIGUSR1.
#include "tests/editor/EditorTestHelpers.h"

#include <csignal>
#include <map>

namespace vornel::test
{
// The length of one measurement: VORNELEQ_BENCH_SECONDS, 10 s unless set.
inline double measurementSeconds()
{
    const auto* text = std::getenv ("VORNELEQ_BENCH_SECONDS");
    const auto seconds = text != nullptr ? std::atof (text) : 10.0;
    return seconds > 0.5 ? seconds : 10.0;
}

// CPU time (user + system) a process has used so far, in seconds; negative when it is gone.
inline double cpuSecondsOf (pid_t pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const int close = stat.lastIndexOfChar (')');
    if (close < 0)
        return -1.0;
    const auto fields = juce::StringArray::fromTokens (stat.substring (close + 2), " ", {});
    // After the name: state is field 0, utime field 11, stime field 12.
    if (fields.size() < 13)
        return -1.0;
    return (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / (double) sysconf (_SC_CLK_TCK);
}

// Which part of the editor a process is, by its name.
inline std::string roleOf (pid_t pid, pid_t app)
{
    if (pid == app)
        return "app";
    ProcessInfo info;
    if (! readProcess (pid, info))
        return "other";
    const juce::String name (info.name);
    if (name.startsWith ("VornelEQWebHelp"))
        return "helper";
    if (name.startsWith ("WebKitWebProces"))
        return "web";
    if (name.startsWith ("WebKitNetworkP"))
        return "network";
    return "other";
}

inline std::map<pid_t, double> cpuOfTree (pid_t app)
{
    std::map<pid_t, double> times;
    for (auto pid : liveDescendants (app))
        if (const auto t = cpuSecondsOf (pid); t >= 0)
            times[pid] = t;
    return times;
}

struct Activity
{
    double time = 0;
    std::map<std::string, double> counts;
    bool valid = false;
};

/** The page's activity counters, read through the helper (SIGUSR1 makes it write them). */
inline Activity readActivity (pid_t helper, const juce::File& file)
{
    Activity result;
    file.deleteFile();
    if (helper <= 0 || kill (helper, SIGUSR1) != 0)
        return result;
    if (! waitUntil ([&] { return file.existsAsFile(); }, 3000))
        return result;
    const auto json = juce::JSON::parse (file.loadFileAsString());
    result.time = (double) json.getProperty ("time", 0.0);
    if (auto* counts = json.getProperty ("activity", {}).getDynamicObject())
    {
        for (const auto& p : counts->getProperties())
            result.counts[p.name.toString().toStdString()] = (double) p.value;
        result.valid = true;
    }
    return result;
}

} // namespace vornel::test
