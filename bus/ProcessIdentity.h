#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

// Who a process is, read from /proc, and which host process a plug-in process belongs to.
// Processes of one host session share the instance bus; the session is named after the
// host's main process, whose identity (pid and start time) no other session can share.
namespace vornel::bus
{
struct ProcessIdentity
{
    int pid = 0, parentPid = 0;
    uint32_t uid = 0;
    int64_t startMicros = 0; // start time, microseconds since the epoch
    juce::String command;    // the kernel's short name (at most 15 characters)
};

/** Fails for pid 1 or less, a process that does not exist or is a zombie, or a start time of 0.
    procRoot lets tests read a prepared tree instead of /proc. */
std::optional<ProcessIdentity> readProcessIdentity (int pid, const juce::File& procRoot = juce::File ("/proc"));

/** The arguments of a process's command line. */
juce::StringArray readCommandLine (int pid, const juce::File& procRoot = juce::File ("/proc"));

/** The value of the first "-processid" argument ("-processid N", "-processid=N",
    "-processid:N", any case): the number, 0 when it is not one above 0, nullopt when absent. */
std::optional<int> findProcessIdArgument (const juce::StringArray& arguments);

/** Hosts that run plug-ins in processes of their own. A plug-in process whose own name
    starts with one of pluginHostPrefixes belongs to the nearest ancestor whose name starts
    with one of mainPrefixes. */
struct LinuxHostRule
{
    juce::String host;
    juce::StringArray pluginHostPrefixes, mainPrefixes;
};
const std::vector<LinuxHostRule>& linuxHostRules();

/** The host process this process's bus session is named after, or nullopt (no bus). The
    process named by a "-processid" argument, this process or one of its ancestors (at most
    12, never another user's) must be a host whose name contains "OsxFL" or "FL Studio"; or
    this process is a plug-in host of a Linux host rule under that host's main process. */
std::optional<ProcessIdentity> findSessionHostProcess (int selfPid, const juce::StringArray& arguments, uint32_t uid,
                                                       const juce::File& procRoot = juce::File ("/proc"));
} // namespace vornel::bus
