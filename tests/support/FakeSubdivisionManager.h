#pragma once

#include "app/editors/ObservedSubdivisionManager.h"
#include "core/model/Metronome.h"
#include "platform/foundation/Published.h"

#include <memory>
#include <utility>

namespace tactivo::testing {

class FakeMIDIBridge;

// A subdivision manager without an engine: a metronome the test sets, and
// optionally a MIDI bridge. Make it shared: the observer's source keeps it.
class FakeSubdivisionManager : public std::enable_shared_from_this<FakeSubdivisionManager> {
public:
    static std::shared_ptr<FakeSubdivisionManager> make(Metronome metronome = Metronome())
    {
        return std::shared_ptr<FakeSubdivisionManager>(new FakeSubdivisionManager(std::move(metronome)));
    }

    platform::Published<Metronome> currentMetronome;
    std::weak_ptr<MIDIBridge> midiBridge;

    // Publishes a new metronome, as a store action applied to the manager does.
    void setMetronome(Metronome metronome) { currentMetronome.set(std::move(metronome)); }

    ObservedSubdivisionManager::Source source()
    {
        ObservedSubdivisionManager::Source source;
        source.currentMetronome = &currentMetronome;
        source.midiBridge = midiBridge;
        source.owner = shared_from_this();
        return source;
    }

private:
    explicit FakeSubdivisionManager(Metronome metronome) : currentMetronome(std::move(metronome)) { }
};

} // namespace tactivo::testing
