#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/engine/inspector/AudioEvent.h"
#include "core/engine/inspector/MIDIInputEvent.h"
#include "core/engine/inspector/MetronomeEvent.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/Subscription.h"

namespace tactivo {

// The inspector's timeline: clicks, input loudness, received MIDI notes and
// the onsets found in them, all in samples on the engine's output timeline.
//
// The add operations append asynchronously on the serial queue "storageQueue",
// one at a time in call order, and publish from there; never call them on the
// audio render thread (they allocate and post). Everything else runs on the
// caller's thread over the lists as they are at that moment, so appends still
// queued at a clear land after it. Getters return whole lists, or for a
// reader that follows a list, only what was appended since its last read.
//
// Each list has a publisher: a subscriber gets the current list at once, then
// the whole new list on every change, on the thread that made the change
// (unless its options ask for the main queue). Lists are copied for
// publication only while someone subscribes to them, so long runs with
// nobody watching append in constant time.
class MetronomeEventStorage {
public:
    template <typename T> using ListCallback = typename platform::Published<std::vector<T>>::Callback;
    template <typename T> using ListOptions = typename platform::Published<std::vector<T>>::Options;

    // What a following reader lacks of a list. A list's generation changes
    // whenever it changes other than by appending (a clear), and a reader's
    // copy of an older generation is worth nothing: it then gets the whole
    // list, from 0. Otherwise `events` holds the list's events from index
    // `from` on, the count the reader asked from.
    template <typename T> struct Appended {
        std::uint64_t generation = 0;
        std::size_t from = 0;
        std::vector<T> events;
    };

    MetronomeEventStorage();
    ~MetronomeEventStorage();
    MetronomeEventStorage(const MetronomeEventStorage&) = delete;
    MetronomeEventStorage& operator=(const MetronomeEventStorage&) = delete;

    std::vector<MetronomeEvent> metronomeEvents() const;
    std::vector<MIDIInputEvent> midiEvents() const;
    std::vector<AudioEvent> audioEvents() const;
    std::vector<MetronomeEvent> peakEvents() const; // all of case `peak`

    // The events after the first `count` of the list as it is at
    // `generation` (see Appended); a reader with nothing passes 0, 0.
    Appended<MetronomeEvent> metronomeEventsSince(std::uint64_t generation, std::size_t count) const;
    Appended<MIDIInputEvent> midiEventsSince(std::uint64_t generation, std::size_t count) const;
    Appended<AudioEvent> audioEventsSince(std::uint64_t generation, std::size_t count) const;

    platform::Subscription subscribeMetronomeEvents(ListCallback<MetronomeEvent> callback,
                                                    ListOptions<MetronomeEvent> options = {});
    platform::Subscription subscribeMidiEvents(ListCallback<MIDIInputEvent> callback,
                                               ListOptions<MIDIInputEvent> options = {});
    platform::Subscription subscribeAudioEvents(ListCallback<AudioEvent> callback,
                                                ListOptions<AudioEvent> options = {});
    platform::Subscription subscribePeakEvents(ListCallback<MetronomeEvent> callback,
                                               ListOptions<MetronomeEvent> options = {});

    // The queue the appends run on; tests wait on it with waitUntilIdle().
    platform::DispatchQueue& serialQueue() const { return *serialQueue_; }

    // Empties metronomeEvents, audioEvents, peakEvents, midiEvents, in that
    // order (four publications).
    void clearEvents();

    void addMetronomeEvent(MetronomeEvent event);
    void addAudioEvent(AudioEvent event);
    void addMidiEvent(MIDIInputEvent event);

    // Onsets, each measured against the surrounding beats. With any MIDI
    // event recorded every MIDI event is an onset and the audio is ignored;
    // otherwise an audio bucket is one when its value exceeds minimumValue and
    // exceeds the previous bucket's value times amplificationFactor. Changes
    // nothing.
    std::vector<MetronomeEvent> getAllPeaks(float minimumValue, float amplificationFactor) const;

    // peakEvents = getAllPeaks(...) (one publication).
    void findAndStorePeaks(float minimumValue, float amplificationFactor);

    // Mean distance in samples from each onset to its nearest beat (positive:
    // onsets arrive late), found with minimum value 0.01 and factor
    // amplificationFactor + 1; -1.0 when fewer than 5 onsets are found.
    // Prints its working on the console. Does not change peakEvents.
    double determineCalibrationBasedOnPeaks(float amplificationFactor) const;

    struct State; // shared with the queued appends

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::DispatchQueue> serialQueue_;
};

} // namespace tactivo
