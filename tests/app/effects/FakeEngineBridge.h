#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/effects/ApplicationEngineBridge.h"
#include "app/store/ValueDescription.h"
#include "core/engine/SubdivisionManager.h"

namespace tactivo::testing {

// Records every engine call as one line. Exports finish the way the real
// bridge's do: the audio and recording exports on a converter thread of their
// own, the MIDI export before it returns.
class FakeEngineBridge : public ApplicationEngineBridge {
public:
    FakeEngineBridge() : manager(std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual)) { }
    // Joins every converter first, because destroying a still-joinable std::thread calls
    // std::terminate, and so that no completion runs after the fake is gone.
    ~FakeEngineBridge() override { joinConverters(); }

    SubdivisionManager& subdivisionManager() override { return *manager; }
    void start(MetronomeInputType inputType, bool mixWithOthers, std::int64_t audioInputLatency,
               std::int64_t midiInputLatency) override
    {
        record("start(" + describe(inputType) + ", mixWithOthers: " + describe(mixWithOthers) +
               ", audio: " + describe(audioInputLatency) + ", midi: " + describe(midiInputLatency) + ")");
    }
    void stop() override
    {
        // The engine's state may only be touched on the main thread.
        record(std::this_thread::get_id() == mainThread ? "stop" : "stop off the main thread");
    }
    void setEventListenerChannel(std::int64_t channel) override { record("listen(" + describe(channel) + ")"); }

    void exportAudio(const std::filesystem::path& url, std::int64_t runTimeInSeconds, std::int64_t runTimeInMeasures,
                     AudioExportCompletion completion) override
    {
        record("exportAudio(" + url.filename().string() + ", " + describe(runTimeInSeconds) + " s, " +
               describe(runTimeInMeasures) + " bars)");
        finishOnConverterThread(url, std::move(completion));
    }
    void exportMIDI(const std::filesystem::path& url, std::int64_t runTimeInMeasures, std::int64_t midiChannel,
                    std::int64_t startNote, std::int64_t noteInterval,
                    std::function<void(const MIDIExportResult&)> completion) override
    {
        record("exportMIDI(" + url.filename().string() + ", " + describe(runTimeInMeasures) + ", " +
               describe(midiChannel) + ", " + describe(startNote) + ", " + describe(noteInterval) + ")");
        // Success is exactly failure being empty, and the completion runs on the caller's thread
        // before exportMIDI returns.
        completion(MIDIExportResult{failure.empty(), failure});
    }
    void exportInspectorPlayback(PlaybackExportType type, const std::filesystem::path& url,
                                 AudioExportCompletion completion) override
    {
        record("exportInspectorPlayback(" + describe(type) + ", " + url.filename().string() + ")");
        finishOnConverterThread(url, std::move(completion));
    }

    // Returns a copy taken under the lock, so a test can read it while converter threads are still
    // recording.
    std::vector<std::string> calls()
    {
        std::lock_guard lock(mutex);
        return calls_;
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        calls_.clear();
    }
    // Takes the threads out under the lock but joins them outside it. A completion that records a
    // call or starts another export would otherwise block on the mutex, and the join would never
    // return.
    void joinConverters()
    {
        std::vector<std::thread> running;
        {
            std::lock_guard lock(mutex);
            running.swap(converters);
        }
        for (std::thread& converter : running)
            converter.join();
    }

    std::shared_ptr<SubdivisionManager> manager;
    // What a finished export names; the requested location when empty.
    std::filesystem::path finishedFile;
    // Why every export fails; empty: they are written.
    std::string failure;

private:
    void record(std::string call)
    {
        std::lock_guard lock(mutex);
        calls_.push_back(std::move(call));
    }
    // The file and result are fixed when the export is called, so changing finishedFile or failure
    // afterwards does not affect an export already running. The thread starts at once, and only
    // its handle is stored under the lock.
    void finishOnConverterThread(const std::filesystem::path& url, AudioExportCompletion completion)
    {
        const std::filesystem::path finished = finishedFile.empty() ? url : finishedFile;
        const AudioExportResult result{failure.empty(), failure};
        std::lock_guard lock(mutex);
        converters.emplace_back(
            [completion = std::move(completion), finished, result] { completion(finished, result); });
    }

    std::mutex mutex;
    std::vector<std::string> calls_;
    std::vector<std::thread> converters;
    const std::thread::id mainThread = std::this_thread::get_id();
};

} // namespace tactivo::testing
