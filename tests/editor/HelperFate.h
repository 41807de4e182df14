#pragma once

// What becomes of a web view helper that died or hung, once its editor has gone: every
// process of it ended and reaped, and no window of it left on the display.
#include "tests/editor/EditorTestHelpers.h"

#include <csignal>
#include <sys/wait.h>

namespace vornel::test
{
// How a helper fails: killed outright, or stopped so that it never answers again.
struct HelperFailure
{
    const char* name;
    int signal;
};

inline constexpr HelperFailure helperFailures[] = { { "killed", SIGKILL }, { "stuck", SIGSTOP } };

// The helper and the web engine's processes below it, as they are now.
inline std::set<pid_t> helperTree (pid_t helper)
{
    return liveDescendants (helper);
}

// Whatever of a helper's processes the code under test left alive is ended here, by pid,
// however the test ends (SIGKILL ends a stopped process too).
class HelperTreeGuard
{
public:
    explicit HelperTreeGuard (std::set<pid_t> processes) : tree (std::move (processes)) {}
    ~HelperTreeGuard()
    {
        for (auto pid : tree)
            if (isAlive (pid))
                kill (pid, SIGKILL);
        // Only this process's own children can be reaped here; the rest belong to init.
        for (auto pid : tree)
            waitpid (pid, nullptr, WNOHANG);
    }

    HelperTreeGuard (const HelperTreeGuard&) = delete;
    HelperTreeGuard& operator= (const HelperTreeGuard&) = delete;

private:
    std::set<pid_t> tree;
};

// Every process of the helper's tree has ended (the helper itself reaped by whoever started
// it, when `helperMustBeReaped`), and no window on the display carries the helper's process id.
inline ::testing::AssertionResult nothingLeftOf (pid_t helper, const std::set<pid_t>& tree, bool helperMustBeReaped, int timeoutMs = 5000)
{
    const auto gone = [&]
    {
        ProcessInfo info;
        if (helperMustBeReaped ? readProcess (helper, info) : isAlive (helper))
            return false;
        for (auto pid : tree)
            if (isAlive (pid))
                return false;
        return countWindowsOfProcess (helper) == 0;
    };
    if (waitUntil (gone, timeoutMs))
        return ::testing::AssertionSuccess();

    auto failure = ::testing::AssertionFailure();
    ProcessInfo info;
    if (readProcess (helper, info))
        failure << "the helper " << helper << " is still there (state " << info.state << "); ";
    for (auto pid : tree)
        if (pid != helper && readProcess (pid, info) && info.state != 'Z')
            failure << info.name << " " << pid << " still runs; ";
    failure << countWindowsOfProcess (helper) << " windows of the helper left";
    return failure;
}
} // namespace vornel::test
