/*
 * Reads identities of processes from a directory laid out like /proc and finds the process that
 * hosts this plug-in's session. readProcessIdentity takes pid, command name, parent, start time
 * and uid from a process's stat and status files; readCommandLine splits its cmdline;
 * findSessionHostProcess joins them. It first looks for an FL Studio process, named by a
 * -processid argument or found among the ancestors or as the process itself, and only then applies
 * the Linux host rules to the process's own name. Each process it returns has the uid it is given.
 */
#include "bus/ProcessIdentity.h"

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace vornel::bus
{
namespace
{
// Bounds the ancestor walk at 12 parent steps, so a loop in parent ids or a deep tree still ends.
constexpr int maxAncestors = 12;

// Files under /proc report a size of 0, so they are read to their end rather than by size.
std::string readWholeFile (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

juce::String readText (const juce::File& file)
{
    const auto bytes = readWholeFile (file);
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

// The "btime" line gives the boot time in seconds since the epoch; 0 when it is missing, which
// readProcessIdentity refuses.
int64_t bootTimeSeconds (const juce::File& procRoot)
{
    juce::StringArray lines;
    lines.addLines (readText (procRoot.getChildFile ("stat")));
    for (const auto& line : lines)
        if (line.startsWith ("btime "))
            return line.substring (6).trim().getLargeIntValue();
    return 0;
}

bool isFlStudio (const juce::String& command)
{
    return command.containsIgnoreCase ("OsxFL") || command.containsIgnoreCase ("FL Studio");
}

bool startsWithAny (const juce::String& text, const juce::StringArray& prefixes)
{
    for (const auto& prefix : prefixes)
        if (text.startsWith (prefix))
            return true;
    return false;
}
} // namespace

std::optional<ProcessIdentity> readProcessIdentity (int pid, const juce::File& procRoot)
{
    // Pids 0 and 1 are never identities, matching the ancestor walk, which stops at a parent of 1
    // or less.
    if (pid <= 1)
        return std::nullopt;
    const auto directory = procRoot.getChildFile (juce::String (pid));

    // "pid (comm) state ppid …": the name may hold spaces and parentheses, so read it up to
    // the last ')'.
    const auto stat = readText (directory.getChildFile ("stat"));
    const int open = stat.indexOfChar ('('), close = stat.lastIndexOfChar (')');
    if (open < 0 || close < open)
        return std::nullopt;
    // After the name, index 0 is the state, index 1 the ppid and index 19 the start time; the size
    // check keeps index 19 in range.
    auto fields = juce::StringArray::fromTokens (stat.substring (close + 1).trim(), " ", {});
    fields.removeEmptyStrings();
    // After the name: state is field 3 of the line, ppid 4, start time (clock ticks since boot) 22.
    if (fields.size() < 20 || fields[0] == "Z")
        return std::nullopt;

    ProcessIdentity identity;
    identity.pid = pid;
    identity.command = stat.substring (open + 1, close);
    identity.parentPid = fields[1].getIntValue();
    const auto ticks = fields[19].getLargeIntValue();
    const auto ticksPerSecond = (int64_t) ::sysconf (_SC_CLK_TCK);
    const auto boot = bootTimeSeconds (procRoot);
    if (ticks <= 0 || ticksPerSecond <= 0 || boot <= 0)
        return std::nullopt;
    // Multiplying before dividing keeps the fraction of a second: boot 1000 s, 250 ticks at 100
    // per second gives 1000000000 + 2500000 = 1002500000 µs.
    identity.startMicros = boot * 1000000 + ticks * 1000000 / ticksPerSecond;

    juce::StringArray status;
    status.addLines (readText (directory.getChildFile ("status")));
    bool haveUid = false;
    for (const auto& line : status)
        if (line.startsWith ("Uid:"))
        {
            // The Uid line lists the real, effective, saved and filesystem ids separated by tabs;
            // only the first is kept, and a later Uid line would replace it.
            identity.uid = (uint32_t) line.substring (4).trim().upToFirstOccurrenceOf ("\t", false, false).getLargeIntValue();
            haveUid = true;
        }
    if (! haveUid)
        return std::nullopt;
    return identity;
}

juce::StringArray readCommandLine (int pid, const juce::File& procRoot)
{
    const auto bytes = readWholeFile (procRoot.getChildFile (juce::String (pid)).getChildFile ("cmdline"));
    juce::StringArray arguments;
    const auto* text = bytes.data();
    size_t start = 0;
    // Each argument ends with a NUL; bytes after the last NUL are dropped, and an empty or
    // unreadable file gives no arguments.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (text[i] == '\0')
        {
            arguments.add (juce::String::fromUTF8 (text + start, (int) (i - start)));
            start = i + 1;
        }
    return arguments;
}

std::optional<int> findProcessIdArgument (const juce::StringArray& arguments)
{
    auto number = [] (const juce::String& text)
    {
        const auto trimmed = text.trim();
        // More than nine digits is refused so getIntValue cannot overflow an int; a present but
        // unusable value gives 0, which readProcessIdentity then refuses.
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 9)
            return 0;
        return juce::jmax (0, trimmed.getIntValue());
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        if (argument.equalsIgnoreCase ("-processid"))
            return number (arguments[i + 1]); // empty past the end: 0
        // Both prefixes are eleven characters, so "-ProcessId=4321" passes "4321" to number.
        const auto head = argument.substring (0, 11);
        if (head.equalsIgnoreCase ("-processid=") || head.equalsIgnoreCase ("-processid:"))
            return number (argument.substring (11));
    }
    return std::nullopt;
}

// Each rule holds a name, the prefixes of the plug-in host process's name and the prefixes of the
// main program's name it belongs to.
const std::vector<LinuxHostRule>& linuxHostRules()
{
    // Names as the kernel keeps them: 15 characters at most.
    static const std::vector<LinuxHostRule> rules {
        { "Bitwig Studio", { "BitwigPluginHos" }, { "BitwigStudio", "bitwig-studio" } },
        { "REAPER", { "reaper_host" }, { "reaper" } },
    };
    return rules;
}

std::optional<ProcessIdentity> findSessionHostProcess (int selfPid, const juce::StringArray& arguments, uint32_t uid, const juce::File& procRoot)
{
    auto readOwn = [&] (int pid) -> std::optional<ProcessIdentity>
    {
        auto identity = readProcessIdentity (pid, procRoot);
        if (identity.has_value() && identity->uid == uid)
            return identity;
        return std::nullopt;
    };
    auto flStudio = [&] (int pid) -> std::optional<ProcessIdentity>
    {
        auto identity = readOwn (pid);
        if (identity.has_value() && isFlStudio (identity->command))
            return identity;
        return std::nullopt;
    };
    // Ancestors from the parent of pid up, while they can be read and are ours.
    auto firstAncestor = [&] (int pid, const std::function<bool (const ProcessIdentity&)>& wanted) -> std::optional<ProcessIdentity>
    {
        // The starting process is read but never returned; only its ancestors are tested against
        // wanted.
        auto current = readOwn (pid);
        for (int step = 0; current.has_value() && step < maxAncestors; ++step)
        {
            const int parent = current->parentPid;
            if (parent <= 1 || parent == current->pid)
                break;
            current = readOwn (parent);
            if (current.has_value() && wanted (*current))
                return current;
        }
        return std::nullopt;
    };

    // A named pid that yields no FL Studio process, and no FL Studio ancestor, falls through to
    // the Linux rules below.
    if (const auto named = findProcessIdArgument (arguments); named.has_value())
    {
        if (auto host = flStudio (*named))
            return host;
        if (auto host = firstAncestor (selfPid, [] (const ProcessIdentity& p) { return isFlStudio (p.command); }))
            return host;
    }
    else if (auto host = flStudio (selfPid))
    {
        return host;
    }

    const auto self = readOwn (selfPid);
    if (! self.has_value())
        return std::nullopt;
    // The first rule whose host prefix matches decides: its ancestor search is returned even when
    // empty, and later rules are not tried.
    for (const auto& rule : linuxHostRules())
        if (startsWithAny (self->command, rule.pluginHostPrefixes))
            return firstAncestor (selfPid, [&] (const ProcessIdentity& p) { return startsWithAny (p.command, rule.mainPrefixes); });
    return std::nullopt;
}
} // namespace vornel::bus
