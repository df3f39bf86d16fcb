/*
 * Helpers for tests of screens that read and write saved metronomes. An action recorder stands in
 * for the store's dispatch and keeps each action it receives. A settle loop moves work from the
 * background queue onto the main queue. The remaining functions build named metronomes and write
 * them as XML property-list files, creating folders as needed.
 */
#pragma once

#include "app/store/Middleware.h"
#include "app/store/TactivoActions.h"
#include "core/model/Metronome.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyListWriter.h"
#include "tests/support/MainQueueRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tactivo::testing {

// Every action a screen dispatches, kept whole.
struct ActionRecorder {
    std::vector<TactivoActions> actions;

    DispatchFunction dispatch()
    {
        // The lambda captures this, so the recorder must outlive any screen holding the returned
        // function.
        return [this](const TactivoActions& action) { actions.push_back(action); };
    }
    std::vector<std::string> descriptions() const
    {
        std::vector<std::string> lines;
        for (const auto& action : actions)
            lines.push_back(action.description());
        return lines;
    }
    std::vector<TactivoActions::Kind> kinds() const
    {
        std::vector<TactivoActions::Kind> result;
        for (const auto& action : actions)
            result.push_back(action.kind());
        return result;
    }
};

// Lets the background reads finish, then runs what they handed to the main queue.
inline void settle(MainQueueRunner& main)
{
    // Each round waits for the background queue to go idle, then runs the main queue's pending
    // work; repeating covers main-queue work that starts further background reads, up to three
    // hand-offs deep.
    for (int round = 0; round < 3; ++round) {
        platform::DispatchQueue::global(platform::QualityOfService::background).waitUntilIdle();
        main->runPending();
    }
}

inline std::filesystem::path metronomesFolder()
{
    return *MetronomeFileSystemInterface::urlForDirectory(Directory::metronomes, false, std::nullopt, true);
}

inline Metronome namedMetronome(const std::string& name, float tempo = 120.0f)
{
    Metronome metronome = Metronome::defaultMetronome();
    metronome.metronomeName = name;
    metronome.setTempo(tempo);
    return metronome;
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // Creating the parent folders first lets a test write into a folder that does not exist yet.
    std::filesystem::create_directories(path.parent_path());
    // trunc replaces any earlier file at the path, and binary writes the bytes without newline
    // translation.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline void writeMetronome(const std::filesystem::path& path, const Metronome& metronome)
{
    writeFile(path, platform::PropertyListWriter::xmlData(metronome.encode()));
}

} // namespace tactivo::testing
