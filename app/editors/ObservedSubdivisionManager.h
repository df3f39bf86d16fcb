#pragma once

#include <QObject>

#include <memory>

namespace tactivo {

class MIDIBridge;
class Metronome;
class SubdivisionManager;

namespace platform {
template <typename T> class Published;
} // namespace platform

// The click engine's subdivision manager as the editors observe it: its
// current metronome and its MIDI bridge, if any. `currentMetronomeChanged`
// comes after the change, on the main thread, so a widget that reads
// currentMetronome() then sees the new metronome. A change made on another
// thread is announced through the main queue.
class ObservedSubdivisionManager : public QObject {
    Q_OBJECT
public:
    // Where the metronome comes from; `owner` keeps it alive. The bridge is held weakly.
    struct Source {
        platform::Published<Metronome>* currentMetronome = nullptr;
        std::weak_ptr<MIDIBridge> midiBridge;
        std::shared_ptr<void> owner;

        static Source of(const std::shared_ptr<SubdivisionManager>& manager, std::weak_ptr<MIDIBridge> midiBridge = {});
    };

    explicit ObservedSubdivisionManager(Source source, QObject* parent = nullptr);
    ~ObservedSubdivisionManager() override;

    // Callers include core/model/Metronome.h (moc cannot read it here).
    Metronome currentMetronome() const;
    // Null when there is none (any more).
    std::shared_ptr<MIDIBridge> midiBridge() const { return source_.midiBridge.lock(); }

signals:
    void currentMetronomeChanged();

private:
    struct Target;
    struct Observation;

    Source source_;
    std::shared_ptr<Target> target_;
    // Kept out of this header: moc cannot read the publisher's header.
    std::unique_ptr<Observation> observation_;
};

} // namespace tactivo
