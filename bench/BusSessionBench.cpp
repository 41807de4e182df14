// A bus session at the size of a large project: 8 plug-in processes of 16 instances each (and
// one counting instance per process), all real processes of vorneleq-bus-peer. Reports, as
// counters: how long a new process's instances take to appear in every other process, the
// round trip of a command and its echo through the broker, the broker's share of one core while
// the session idles and while one instance is edited 60 times a second, and the memory of one
// process. One iteration: the figures are of one session's life, not of a loop.
//
//   build/vorneleq_bench --benchmark_filter=BusSession
#include <benchmark/benchmark.h>

#include <fstream>
#include <numeric>

#include "tests/native/BusPeerProcess.h"

using namespace vornel::test;

namespace
{
constexpr int processes = 8, instancesPerProcess = 16;

std::unique_ptr<PeerProcess> startPeer (const juce::String& session, const CacheDirectory& cache)
{
    return std::make_unique<PeerProcess> (session, cache.root.getFile(),
                                          std::vector<std::string> { VORNELEQ_TEST_BUS_PEER, "--instances", std::to_string (instancesPerProcess), "--counter", "--brief" });
}

juce::String endpointOf (const PeerProcess& p) { return p.state()["endpoint"].toString(); }

// Whether `p` lists every instance of the `others` other processes (processors and counters).
bool listsAll (const PeerProcess& p, int others)
{
    return (int) p.state()["remoteInstances"] == others * (instancesPerProcess + 1);
}

// User plus system time of a process so far, in seconds.
double cpuSeconds (int pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), {});
    const auto afterName = text.rfind (')');
    if (afterName == std::string::npos)
        return 0.0;
    const auto fields = juce::StringArray::fromTokens (juce::String (text.substr (afterName + 2)), " ", "");
    // Fields from the state on: utime and stime are the 12th and 13th.
    return (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / (double) ::sysconf (_SC_CLK_TCK);
}

double residentMegabytes (int pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return juce::String (line.substr (6)).trim().getDoubleValue() / 1024.0;
    return 0.0;
}

double brokerShareOfACore (const PeerProcess& broker, int seconds)
{
    const auto before = cpuSeconds (broker.processId());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (std::chrono::seconds (seconds));
    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    return 100.0 * (cpuSeconds (broker.processId()) - before) / elapsed;
}
} // namespace

static void BM_BusSession8x16 (benchmark::State& state)
{
    for (auto _ : state)
    {
        CacheDirectory cache;
        const auto session = "bench-" + juce::Uuid().toString().substring (0, 8);
        std::vector<std::unique_ptr<PeerProcess>> peers;
        for (int i = 0; i < processes - 1; ++i)
            peers.push_back (startPeer (session, cache));
        const auto allSeeAll = [&]
        {
            for (auto& a : peers)
                if (! listsAll (*a, (int) peers.size() - 1))
                    return false;
            return true;
        };
        if (! pollUntil (allSeeAll, 60000))
        {
            state.SkipWithError ("the first seven processes never saw each other");
            return;
        }

        // The eighth process: from its start until every process lists its instances.
        const auto started = std::chrono::steady_clock::now();
        peers.push_back (startPeer (session, cache));
        auto& newcomer = *peers.back();
        const bool appeared = pollUntil ([&] { return (bool) newcomer.state()["connected"] && allSeeAll(); }, 30000);
        const auto appearanceMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
        if (! appeared)
        {
            state.SkipWithError ("the eighth process's instances never appeared everywhere");
            return;
        }

        PeerProcess* broker = nullptr;
        for (auto& p : peers)
            if ((bool) p->state()["broker"])
                broker = p.get();
        if (broker == nullptr)
        {
            state.SkipWithError ("no broker");
            return;
        }
        const double idleCpu = brokerShareOfACore (*broker, 10);

        // Round trips: 100 echoed commands a second for three seconds, between two processes
        // that are not the broker.
        std::vector<PeerProcess*> others;
        for (auto& p : peers)
            if (p.get() != broker)
                others.push_back (p.get());
        auto& from = *others[0];
        auto& to = *others[1];
        const auto counterOf = [] (PeerProcess& p) { return endpointOf (p) + ":" + p.state()["counter"]["id"].toString(); };
        from.say ("flow " + counterOf (to) + " 100 ping");
        std::this_thread::sleep_for (std::chrono::seconds (3));
        from.say ("stop");
        pollUntil ([&] { return (juce::int64) from.state()["counter"]["pongs"] >= 250; }, 5000);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        const auto rtt = from.state()["counter"];

        // One instance edited 60 times a second: its changes go back out to every process.
        const auto target = endpointOf (to) + ":" + to.state()["local"][0]["id"].toString();
        from.say ("flow " + target + " 60 edit");
        const double editCpu = brokerShareOfACore (*broker, 5);
        from.say ("stop");

        double rss = 0;
        for (auto& p : peers)
            rss += residentMegabytes (p->processId());

        state.counters["appearance_ms"] = appearanceMs;
        state.counters["rtt_median_ms"] = (double) rtt["rttMedianMs"];
        state.counters["rtt_p99_ms"] = (double) rtt["rttP99Ms"];
        state.counters["round_trips"] = (double) (juce::int64) rtt["pongs"];
        state.counters["broker_idle_cpu_pct"] = idleCpu;
        state.counters["broker_60hz_edit_cpu_pct"] = editCpu;
        state.counters["rss_mb_per_process"] = rss / (double) peers.size();
        for (auto& p : peers)
            p->end();
    }
}
BENCHMARK (BM_BusSession8x16)->Iterations (1)->Unit (benchmark::kMillisecond);
