/*
 * Stands in for ABLLink in tests. Two State objects, one for the audio side and one for the app
 * side, each hold their own copy of the session. A capture overwrites that copy with the fake's
 * session. Only an app commit copies a state back into the session. Every State setter also
 * appends to the fake's call logs, and the counters record how often each capture and commit ran.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "core/link/ABLLink.h"

namespace tactivo::testing {

// A Link session in memory: a tempo, a beat line through (originTime,
// originBeat), a transport, and a record of every change committed to it.
// Captures copy the session; commits copy a capture back. Nothing is sent
// anywhere and callbacks run only when the test delivers them.
class FakeABLLink : public ABLLink {
public:
    struct Session {
        double tempo = 120.0;
        std::uint64_t originTime = 0;
        double originBeat = 0.0;
        bool isPlaying = false;
        std::uint64_t timeForIsPlaying = 0;
    };
    struct TempoCall {
        double bpm;
        std::uint64_t hostTime;
    };
    struct TransportCall {
        bool isPlaying;
        std::uint64_t hostTime;
    };
    struct BeatRequest {
        double beat;
        double quantum;
    };

    class State : public ABLLinkSessionState {
    public:
        explicit State(FakeABLLink& link) : link_(link) { }

        double tempo() const override { return session.tempo; }
        void setTempo(double bpm, std::uint64_t hostTime) override
        {
            link_.tempoCalls.push_back({bpm, hostTime});
            session.tempo = bpm;
        }
        double beatAtTime(std::uint64_t hostTime, double) const override
        {
            // Host time is in nanoseconds and both sides are cast to double before subtracting, so
            // a time before originTime gives a negative offset instead of wrapping. Example: tempo
            // 120, originTime 0, originBeat 0, hostTime 1.5e9 gives 1.5 s × 2 beats/s = 3.0. The
            // quantum is ignored.
            const double seconds = (static_cast<double>(hostTime) - static_cast<double>(session.originTime)) * 1e-9;
            return session.originBeat + seconds * session.tempo / 60.0;
        }
        // Phase and timeAtBeat always return 0, and requestBeatAtTime neither changes the session
        // nor logs anything.
        double phaseAtTime(std::uint64_t, double) const override { return 0.0; }
        std::uint64_t timeAtBeat(double, double) const override { return 0; }
        void requestBeatAtTime(double, std::uint64_t, double) override { }
        bool isPlaying() const override { return session.isPlaying; }
        void setIsPlaying(bool isPlaying, std::uint64_t hostTime) override
        {
            link_.transportCalls.push_back({isPlaying, hostTime});
            session.isPlaying = isPlaying;
            // The session keeps the host time of the latest transport change, and timeForIsPlaying
            // reports it back.
            session.timeForIsPlaying = hostTime;
        }
        std::uint64_t timeForIsPlaying() const override { return session.timeForIsPlaying; }
        void requestBeatAtStartPlayingTime(double beat, double quantum) override
        {
            link_.beatRequests.push_back({beat, quantum});
        }

        // Public so a test can edit a captured state before committing it.
        Session session;

    private:
        FakeABLLink& link_;
    };

    explicit FakeABLLink(double initialBpm) { session.tempo = initialBpm; }

    void setActive(bool isActive) override { active = isActive; }
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool isEnabled) override { enabled = isEnabled; }
    bool isStartStopSyncEnabled() const override { return startStopSync; }
    void setStartStopSyncEnabled(bool isEnabled) override { startStopSync = isEnabled; }
    bool isConnected() const override { return connected; }
    // Reports one peer while connected and none otherwise.
    std::size_t peerCount() const override { return connected ? 1 : 0; }

    ABLLinkSessionState* captureAudioSessionState() override
    {
        ++audioCaptures;
        audioState.session = session;
        return &audioState;
    }
    // The audio state is never copied back, so its session edits are dropped and only the logged
    // calls remain.
    void commitAudioSessionState(ABLLinkSessionState*) override { ++audioCommits; }
    ABLLinkSessionState* captureAppSessionState() override
    {
        ++appCaptures;
        // The capture is counted even when capturable is false and nullptr comes back.
        if (!capturable)
            return nullptr;
        appState.session = session;
        return &appState;
    }
    void commitAppSessionState(ABLLinkSessionState* state) override
    {
        ++appCommits;
        // Whatever State is passed in, including the audio one, replaces the whole session.
        session = static_cast<State*>(state)->session;
    }

    Session session;
    bool active = true;
    bool enabled = true;
    bool startStopSync = false;
    bool connected = true;
    bool capturable = true;
    int audioCaptures = 0;
    int audioCommits = 0;
    int appCaptures = 0;
    int appCommits = 0;
    std::vector<TempoCall> tempoCalls;
    std::vector<TransportCall> transportCalls;
    std::vector<BeatRequest> beatRequests;

private:
    State audioState{*this};
    State appState{*this};
};

} // namespace tactivo::testing
