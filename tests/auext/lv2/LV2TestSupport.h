#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include "tests/support/TemporaryFolder.h"
#include "tools/lv2host/LV2Host.h"

namespace tactivo::testing {

// The plug-in fixes the process's folders at its first instance: point them
// at a fresh folder before any test makes one.
class PluginFolders : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.valid());
        ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
        ::unsetenv("TACTIVO_GROUP_CONTAINER");
        ::unsetenv("TACTIVO_CLOUD_CONTAINER");
    }
    static const TemporaryFolder& folder() { return folder_; }

private:
    static inline TemporaryFolder folder_{"tactivo-lv2"};
};

// Frames where a click starts: a loud sample right after a quiet stretch.
inline std::vector<std::size_t> clickStarts(const std::vector<float>& samples)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) < 0.25f)
            continue;
        bool quietBefore = true;
        for (std::size_t j = i >= 3 ? i - 3 : 0; j < i; ++j)
            quietBefore = quietBefore && std::fabs(samples[j]) < 0.05f;
        if (quietBefore)
            starts.push_back(i);
    }
    return starts;
}

// The first sample of each sound after a silence of at least `gap` frames.
inline std::vector<std::uint64_t> soundStarts(const std::vector<float>& samples, std::size_t gap)
{
    std::vector<std::uint64_t> starts;
    std::size_t quiet = gap;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0.0f) {
            ++quiet;
            continue;
        }
        if (quiet >= gap)
            starts.push_back(i);
        quiet = 0;
    }
    return starts;
}

// Frames of the note-ons of one note.
inline std::vector<std::uint64_t> noteOns(const std::vector<lv2host::MIDIEvent>& events, std::uint8_t note)
{
    std::vector<std::uint64_t> frames;
    for (const lv2host::MIDIEvent& event : events) {
        if (event.bytes.size() == 3 && (event.bytes[0] & 0xF0) == 0x90 && event.bytes[1] == note && event.bytes[2] > 0)
            frames.push_back(event.frame);
    }
    return frames;
}

inline bool silent(const std::vector<float>& samples, std::size_t from = 0)
{
    for (std::size_t i = from; i < samples.size(); ++i) {
        if (samples[i] != 0.0f)
            return false;
    }
    return true;
}

// Runs a shell command: its exit status (-1 when it did not exit) and all it
// printed, standard error too.
struct CommandOutput {
    int status = -1;
    std::string text;
};

inline CommandOutput runCommand(const std::string& command)
{
    CommandOutput output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return output;
    std::array<char, 4096> chunk{};
    while (std::size_t read = std::fread(chunk.data(), 1, chunk.size(), pipe))
        output.text.append(chunk.data(), read);
    const int status = ::pclose(pipe);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

} // namespace tactivo::testing
