// Cost of showing the other instances of a session: an editor lists its peers many times a
// second, and with a map of the revisions it already has, an idle session must cost next to
// nothing (target: under 20 µs for 63 unchanged peers).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "processor/PluginProcessor.h"

namespace
{
constexpr int sessionSize = 64;
constexpr double idleTargetMicros = 20.0;

// A session of 64 instances, each with a few bands in use and a track name from the host.
struct Session
{
    std::vector<std::unique_ptr<VornelEQAudioProcessor>> instances;

    Session()
    {
        for (int i = 0; i < sessionSize; ++i)
        {
            auto& p = *instances.emplace_back (std::make_unique<VornelEQAudioProcessor>());
            // Each instance turns on its first four bands with gains spread over -4..4 dB:
            // instance 0, band 1 gets (0+1)%9-4 = -3 dB and instance 5, band 4 gets 9%9-4 = -4 dB,
            // so neighbouring instances hold different states.
            for (int band = 1; band <= 4; ++band)
            {
                set (p, "band" + juce::String (band) + "_bypass", 0.0f);
                set (p, "band" + juce::String (band) + "_gain", (float) ((i + band) % 9) - 4.0f);
            }
            juce::AudioProcessor::TrackProperties track;
            track.name = "Track " + juce::String (i + 1);
            // The red channel steps by 4, so the 64 instances run from 0 to 252 and stay within
            // one byte.
            track.colour = juce::Colour ((juce::uint8) (i * 4), 123, 213);
            p.updateTrackProperties (track);
        }
    }

    // The listing editor belongs to the first instance and leaves itself out.
    juce::String viewerId() const { return instances.front()->getVstInstanceId(); }

    static void set (VornelEQAudioProcessor& p, const juce::String& id, float plain)
    {
        // Each id passed here must name a parameter in the tree, since the result is used without
        // a check; the value is in plain units and mapped to 0..1 before the host is told.
        auto* parameter = p.getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }
};

// Mean time of one call, also as a share of the idle target.
template <typename Body>
void timeCalls (benchmark::State& state, Body&& body)
{
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    for (auto _ : state)
        body();
    const double micros = std::chrono::duration<double, std::micro> (clock::now() - start).count();
    // jmax keeps the divisor at least 1, so a run with no iterations gives zero rather than
    // dividing by zero.
    const double perCall = micros / (double) juce::jmax<benchmark::IterationCount> (1, state.iterations());
    // The counter is the mean call time over the target: 0.5 means 10 µs per call, and anything
    // above 1.0 misses it.
    state.counters["of_20us"] = perCall / idleTargetMicros;
}

void listUnchanged (benchmark::State& state)
{
    Session session;
    const auto viewer = session.viewerId();
    VornelEQAudioProcessor::KnownRevisions known;
    // This untimed call fills known with each peer's current revision, so the timed calls below
    // start from a session where nothing has changed.
    VornelEQAudioProcessor::buildRemoteStateArray (viewer, &known, true);

    size_t listed = 0;
    timeCalls (state, [&] {
        const auto list = VornelEQAudioProcessor::buildRemoteStateArray (viewer, &known, true);
        listed += (size_t) list.size();
        benchmark::DoNotOptimize (list.getRawDataPointer());
    });
    // The listed counter is the mean list length per call, showing how many peers each call
    // returned.
    state.counters["listed"] = (double) listed / (double) juce::jmax<benchmark::IterationCount> (1, state.iterations());
}

void listOneChanged (benchmark::State& state)
{
    Session session;
    const auto viewer = session.viewerId();
    VornelEQAudioProcessor::KnownRevisions known;
    VornelEQAudioProcessor::buildRemoteStateArray (viewer, &known, true);

    size_t listed = 0;
    int next = 1;
    timeCalls (state, [&] {
        // One peer is marked dirty per call, so each timed call sees exactly one changed revision.
        session.instances[(size_t) next]->markPreviewStateDirty();
        // next cycles over 1..63 and never reaches 0, the viewer's own instance: from 63 it goes
        // to 63%63+1 = 1.
        next = next % (sessionSize - 1) + 1;
        const auto list = VornelEQAudioProcessor::buildRemoteStateArray (viewer, &known, true);
        listed += (size_t) list.size();
        benchmark::DoNotOptimize (list.getRawDataPointer());
    });
    state.counters["listed"] = (double) listed / (double) juce::jmax<benchmark::IterationCount> (1, state.iterations());
}

void listFull (benchmark::State& state)
{
    Session session;
    const auto viewer = session.viewerId();
    timeCalls (state, [&] {
        // With no revision map, every call pays for each peer in full; this is the figure the two
        // cases above are compared with.
        const auto list = VornelEQAudioProcessor::buildRemoteStateArray (viewer, nullptr, false);
        benchmark::DoNotOptimize (list.getRawDataPointer());
    });
}

void hydrateOne (benchmark::State& state)
{
    Session session;
    // Index 1 is a peer of the viewer, as in the lists above.
    auto& peer = *session.instances[1];
    timeCalls (state, [&] {
        const auto snapshot = peer.buildRemoteStateSnapshot (true);
        benchmark::DoNotOptimize (snapshot.getDynamicObject());
    });
}

void hydrateAll (benchmark::State& state)
{
    Session session;
    timeCalls (state, [&] {
        // All 64 snapshots are built here, the viewer's own instance included.
        for (auto& peer : session.instances)
        {
            const auto snapshot = peer->buildRemoteStateSnapshot (true);
            benchmark::DoNotOptimize (snapshot.getDynamicObject());
        }
    });
}
} // namespace

BENCHMARK (listUnchanged)->Name ("BM_NetworkList/64/unchanged")->Unit (benchmark::kMicrosecond);
BENCHMARK (listOneChanged)->Name ("BM_NetworkList/64/oneChanged")->Unit (benchmark::kMicrosecond);
BENCHMARK (listFull)->Name ("BM_NetworkList/64/full")->Unit (benchmark::kMicrosecond);
BENCHMARK (hydrateOne)->Name ("BM_NetworkHydration/one")->Unit (benchmark::kMicrosecond);
BENCHMARK (hydrateAll)->Name ("BM_NetworkHydration/all64")->Unit (benchmark::kMicrosecond);
