// Which host session a plug-in process belongs to: process identities read from /proc, the
// host's "-processid" argument, and hosts that run plug-ins in child processes, on real
// process trees with the names a host gives them and on prepared /proc trees.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bus/ProcessIdentity.h"
#include "tests/native/FakeProc.h"

using namespace vornel::bus;
using vornel::test::FakeProc;

namespace
{
// A parent and a child process with names of our choice, e.g. a host's main process and its
// plug-in host. The parent reaps the child; both are killed by pid however the test ends.
struct NamedProcessPair
{
    pid_t parent = -1, child = -1;

    NamedProcessPair (const char* parentName, const char* childName, uid_t childUid = (uid_t) -1)
    {
        int pipeFds[2];
        if (::pipe (pipeFds) != 0)
            return;
        parent = ::fork();
        if (parent == 0)
        {
            // Only async-signal-safe calls from here on: the test process has threads.
            ::prctl (PR_SET_NAME, parentName);
            const pid_t c = ::fork();
            if (c == 0)
            {
                ::prctl (PR_SET_NAME, childName);
                if (childUid != (uid_t) -1 && ::setuid (childUid) != 0)
                    ::_exit (1);
                const pid_t self = ::getpid();
                if (::write (pipeFds[1], &self, sizeof (self)) != (ssize_t) sizeof (self))
                    ::_exit (1);
                for (;;)
                    ::pause();
            }
            int status = 0;
            ::waitpid (c, &status, 0);
            ::_exit (0);
        }
        ::close (pipeFds[1]);
        if (parent > 0 && ::read (pipeFds[0], &child, sizeof (child)) != (ssize_t) sizeof (child))
            child = -1;
        ::close (pipeFds[0]);
    }

    ~NamedProcessPair()
    {
        // The parent reaps the child and then ends by itself; killed first, it would leave
        // the child to whoever adopts orphans.
        if (child > 0)
            ::kill (child, SIGKILL);
        else if (parent > 0)
            ::kill (parent, SIGKILL);
        if (parent > 0)
        {
            int status = 0;
            ::waitpid (parent, &status, 0);
        }
    }
};

} // namespace

TEST (ProcessIdentity, ReadsThisProcessAndRefusesWhatCannotBeAHost)
{
    const auto self = readProcessIdentity ((int) ::getpid());
    ASSERT_TRUE (self.has_value());
    EXPECT_EQ (self->parentPid, (int) ::getppid());
    EXPECT_EQ (self->uid, (uint32_t) ::getuid());
    char name[32] = {};
    ::prctl (PR_GET_NAME, name);
    EXPECT_EQ (self->command, juce::String (name));
    EXPECT_TRUE (readCommandLine ((int) ::getpid()).size() >= 1);
    const auto nowMicros = juce::Time::currentTimeMillis() * 1000;
    EXPECT_GT (self->startMicros, 0);
    EXPECT_LE (self->startMicros, nowMicros + 1000000);
    // Stable: the same process always reads the same start.
    EXPECT_EQ (readProcessIdentity ((int) ::getpid())->startMicros, self->startMicros);

    EXPECT_FALSE (readProcessIdentity (1).has_value());
    EXPECT_FALSE (readProcessIdentity (0).has_value());
    EXPECT_FALSE (readProcessIdentity (-5).has_value());

    // A process that ended but was not reaped yet is no host.
    const pid_t zombie = ::fork();
    if (zombie == 0)
        ::_exit (0);
    ASSERT_GT (zombie, 0);
    bool isZombie = false;
    for (int i = 0; i < 200 && ! isZombie; ++i)
    {
        char state = 0;
        if (FILE* f = std::fopen (("/proc/" + std::to_string (zombie) + "/stat").c_str(), "r"))
        {
            std::fscanf (f, "%*d (%*[^)]) %c", &state);
            std::fclose (f);
        }
        isZombie = state == 'Z';
        ::usleep (5000);
    }
    EXPECT_TRUE (isZombie);
    EXPECT_FALSE (readProcessIdentity ((int) zombie).has_value());
    int status = 0;
    ::waitpid (zombie, &status, 0);
    EXPECT_FALSE (readProcessIdentity ((int) zombie).has_value()); // gone
}

TEST (ProcessIdentity, TheProcessIdArgumentInEveryForm)
{
    struct Case { juce::StringArray arguments; std::optional<int> expected; };
    const Case cases[] = {
        { { "host", "-processid", "4242" }, 4242 },
        { { "host", "-PROCESSID=17" }, 17 },
        { { "host", "-processId:99", "-processid", "5" }, 99 }, // the first one wins
        { { "host", "-processid", "-3" }, 0 },
        { { "host", "-processid", "abc" }, 0 },
        { { "host", "-processid" }, 0 },
        { { "host", "-processid=" }, 0 },
        { { "host", "--processid", "7", "-processids=8" }, std::nullopt },
        { {}, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (findProcessIdArgument (c.arguments), c.expected) << c.arguments.joinIntoString (" ");
}

TEST (ProcessIdentity, PluginHostsOfALinuxHostJoinTheSessionOfTheirMainProcess)
{
    const auto uid = (uint32_t) ::getuid();
    {
        NamedProcessPair bitwig ("BitwigStudio", "BitwigPluginHos");
        ASSERT_GT (bitwig.child, 0);
        const auto host = findSessionHostProcess (bitwig.child, {}, uid);
        ASSERT_TRUE (host.has_value());
        EXPECT_EQ (host->pid, bitwig.parent);
        EXPECT_EQ (host->command, "BitwigStudio");
        EXPECT_EQ (host->startMicros, readProcessIdentity (bitwig.parent)->startMicros);

        // The main process itself runs no plug-in host of its own kind: no session.
        EXPECT_FALSE (findSessionHostProcess (bitwig.parent, {}, uid).has_value());
        // Another user's processes never name our session.
        EXPECT_FALSE (findSessionHostProcess (bitwig.child, {}, uid + 1).has_value());
    }
    {
        // A plug-in host under a parent that is not its host's main process.
        NamedProcessPair stray ("bash", "BitwigPluginHos");
        ASSERT_GT (stray.child, 0);
        EXPECT_FALSE (findSessionHostProcess (stray.child, {}, uid).has_value());
    }
    {
        // The host's "-processid" names it directly; without the argument, only a process
        // that is the host itself belongs to it.
        NamedProcessPair fl ("FL Studio 21", "ilbridge");
        ASSERT_GT (fl.child, 0);
        const auto named = findSessionHostProcess (fl.child, { "ilbridge", "-processid=" + juce::String (fl.parent) }, uid);
        ASSERT_TRUE (named.has_value());
        EXPECT_EQ (named->pid, fl.parent);
        // A stale argument falls back to the ancestors.
        const auto walked = findSessionHostProcess (fl.child, { "ilbridge", "-processid", "999999999" }, uid);
        ASSERT_TRUE (walked.has_value());
        EXPECT_EQ (walked->pid, fl.parent);
        EXPECT_FALSE (findSessionHostProcess (fl.child, { "ilbridge" }, uid).has_value());
        EXPECT_EQ (findSessionHostProcess (fl.parent, {}, uid)->pid, fl.parent);
    }
    if (::getuid() == 0) // only root can start a process as another user
    {
        // A plug-in host running as another user than its main process belongs to no session.
        NamedProcessPair other ("BitwigStudio", "BitwigPluginHos", 65534);
        ASSERT_GT (other.child, 0);
        EXPECT_FALSE (findSessionHostProcess (other.child, {}, uid).has_value());
        EXPECT_FALSE (findSessionHostProcess (other.child, {}, 65534).has_value());
    }
}

TEST (ProcessIdentity, AncestorWalksEndAtTwelveStepsLoopsAndOtherUsers)
{
    struct Case
    {
        const char* what;
        std::function<void (FakeProc&)> build; // the plug-in process is pid 100
        std::optional<int> host;
    };
    const Case cases[] = {
        { "host twelve steps up", [] (FakeProc& p)
          {
              p.add (100, 101, "ilbridge");
              for (int pid = 101; pid < 112; ++pid)
                  p.add (pid, pid + 1, "sh");
              p.add (112, 2, "FL Studio");
          }, 112 },
        { "host thirteen steps up", [] (FakeProc& p)
          {
              p.add (100, 101, "ilbridge");
              for (int pid = 101; pid < 113; ++pid)
                  p.add (pid, pid + 1, "sh");
              p.add (113, 2, "FL Studio");
          }, std::nullopt },
        { "a process that is its own parent", [] (FakeProc& p)
          {
              p.add (100, 101, "ilbridge");
              p.add (101, 101, "sh");
          }, std::nullopt },
        { "another user's process in between", [] (FakeProc& p)
          {
              p.add (100, 101, "ilbridge");
              p.add (101, 102, "sudo", 0);
              p.add (102, 2, "OsxFL");
          }, std::nullopt },
        { "the host is a zombie", [] (FakeProc& p)
          {
              p.add (100, 101, "ilbridge");
              p.add (101, 2, "FL Studio", 1000, "Z");
          }, std::nullopt },
        { "a name with spaces and parentheses", [] (FakeProc& p)
          {
              p.add (100, 101, "ilbridge");
              p.add (101, 2, "FL Studio (x) 2");
          }, 101 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeProc proc;
        c.build (proc);
        // The argument names a process that does not exist, so the ancestors decide.
        const auto host = findSessionHostProcess (100, { "ilbridge", "-processid", "555" }, 1000, proc.dir());
        EXPECT_EQ (host.has_value() ? std::optional<int> (host->pid) : std::nullopt, c.host);
    }

    // Start times come from the boot time and the clock ticks since boot.
    FakeProc proc;
    proc.add (300, 2, "BitwigStudio", 1000, "S", FakeProc::ticksAfterBoot (250));
    EXPECT_EQ (readProcessIdentity (300, proc.dir())->startMicros, (1700000000LL + 250) * 1000000LL);
}
