// How soon a tempo change made by one Link peer is heard from another: the
// time from the other process proposing a new tempo to this process's first
// click a new-tempo beat after the one before it (null device, 48 kHz, 256
// frames a cycle). Median of 20 changes between 150 and 200 BPM, with the
// smallest and largest. Runs itself inside a private network namespace (as
// root), where only loopback exists; Link never reaches a real network.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/core/link/LinkPeer.h"

namespace {

using namespace tactivo;
using namespace tactivo::testing;

// The first click after `from` that follows its predecessor by one beat at `bpm`.
std::optional<std::uint64_t> firstClickAtTempo(const std::vector<std::uint64_t>& onsets, std::uint64_t from, double bpm)
{
    const double period = 60.0e9 / bpm;
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        if (onsets[i] <= from)
            continue;
        if (std::fabs(static_cast<double>(onsets[i] - onsets[i - 1]) - period) < 0.5e6)
            return onsets[i];
    }
    return std::nullopt;
}

int measure()
{
    LinkParty party;
    PeerProcess peer({});
    if (!peer.running() || peer.ask("connect") != "connected") {
        std::fprintf(stderr, "the other peer did not join the session\n");
        return 1;
    }
    if (!pumpMainUntil([&] { return party.manager->isConnected(); }, 10.0)) {
        std::fprintf(stderr, "this peer did not join the session\n");
        return 1;
    }
    const std::string error = party.startEngine();
    if (!error.empty()) {
        std::fprintf(stderr, "null device: %s\n", error.c_str());
        return 1;
    }
    pumpMainUntil([] { return false; }, 1.0);

    std::vector<double> delays;
    std::vector<double> arrivals;
    for (int change = 0; change < 20; ++change) {
        const double bpm = change % 2 == 0 ? 200.0 : 150.0;
        const std::uint64_t proposedAt = std::stoull(peer.ask("tempo " + std::to_string(bpm)));
        std::optional<std::uint64_t> heard;
        std::optional<std::uint64_t> arrived;
        pumpMainUntil(
            [&] {
                if (!arrived && std::fabs(party.manager->bpm() - bpm) < 0.01)
                    arrived = platform::HostTime::now();
                heard = firstClickAtTempo(party.engine->onsets(), proposedAt, bpm);
                return heard.has_value();
            },
            5.0);
        if (!heard) {
            std::fprintf(stderr, "no click at %.0f BPM within 5 s of change %d\n", bpm, change);
            return 1;
        }
        delays.push_back(static_cast<double>(*heard - proposedAt) / 1.0e6);
        if (arrived)
            arrivals.push_back(static_cast<double>(*arrived - proposedAt) / 1.0e6);
    }
    std::vector<double> sorted = delays;
    std::sort(sorted.begin(), sorted.end());
    const double median = (sorted[9] + sorted[10]) / 2.0;
    std::printf("Link tempo change to the other peer's first click at the new tempo: median %.1f ms, "
                "min %.1f ms, max %.1f ms over %zu changes (150 <-> 200 BPM, one click a beat)\n",
                median, sorted.front(), sorted.back(), sorted.size());
    if (!arrivals.empty()) {
        std::sort(arrivals.begin(), arrivals.end());
        std::printf("The new session tempo read on this peer's main thread: median %.2f ms, max %.2f ms "
                    "(main queue polled every 2 ms)\n",
                    arrivals[arrivals.size() / 2], arrivals.back());
    }
    return 0;
}

} // namespace

int main()
{
    if (std::getenv("TACTIVO_LINK_PEER"))
        return servePeer();
    if (!insidePrivateNetwork()) {
        const std::string failure = runInPrivateNetwork({});
        if (!failure.empty())
            std::fprintf(stderr, "%s\n", failure.c_str());
        return failure.empty() ? 0 : 1;
    }
    return measure();
}
