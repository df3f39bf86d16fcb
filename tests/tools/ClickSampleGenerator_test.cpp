/*
 * Checks the click sample generator's output. The built resources folder must hold exactly one WAV
 * per sample file name. Each sample must decode to more than 512 frames and differ byte-wise from
 * every other. Running the generator again into a fresh folder must write the same bytes and
 * nothing else.
 */
#include "core/engine/ClickSoundDecoder.h"
#include "core/engine/GlobalSampleRate.h"
#include "core/model/MetronomeSoundTypes.h"
#include "tests/platform/audio/AudioFixtureWriter.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace tactivo {
namespace {

const std::filesystem::path soundsFolder = std::filesystem::path(TACTIVO_BUILD_RESOURCES_DIR) / "sounds";

std::set<std::string> sampleFileNames()
{
    std::set<std::string> names;
    for (MetronomeSoundTypes sound : MetronomeSoundTypes::allCases())
        names.insert(std::string(sound.sampleFileName()));
    return names;
}

std::string contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ClickSampleGenerator, MakesOneFileForEverySampleName)
{
    std::set<std::string> names = sampleFileNames();
    // The names are held in a set, so duplicate file names among the sound cases would lower this
    // count.
    ASSERT_EQ(names.size(), 53u);
    for (const std::string& name : names)
        EXPECT_TRUE(std::filesystem::is_regular_file(soundsFolder / (name + ".wav"))) << name;

    // Any other .wav in the folder makes this set differ from names, so stray files fail the test
    // as well.
    std::set<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(soundsFolder))
        if (entry.path().extension() == ".wav")
            made.insert(entry.path().stem().string());
    EXPECT_EQ(made, names);
}

TEST(ClickSampleGenerator, EverySampleIsADistinctAudibleClick)
{
    setGlobalSampleRate(44100.0);
    std::map<std::string, std::string> owners;
    for (const std::string& name : sampleFileNames()) {
        SCOPED_TRACE(name);
        const auto path = soundsFolder / (name + ".wav");
        auto buffer = ClickSoundDecoder::decodeClickSoundSynchronously(path, name != "UREI");
        ASSERT_NE(buffer, nullptr);
        EXPECT_GT(buffer->frameLength(), 512u);
        // The map is keyed by the file's raw bytes. emplace fails when two samples have identical
        // contents, and existing then names the sample seen first.
        auto [existing, inserted] = owners.emplace(contents(path), name);
        EXPECT_TRUE(inserted) << "same as " << existing->second;
    }
}

// The build puts the generator beside the resources folder it fills.
const std::filesystem::path generator =
    std::filesystem::path(TACTIVO_BUILD_RESOURCES_DIR).parent_path() / "tools" / "click_sample_generator";

// Spawns program with one argument and waits for it. Returns its exit status, or -1 if it could
// not start, waitpid failed or it did not exit normally.
int run(const std::filesystem::path& program, const std::filesystem::path& argument)
{
    std::string programText = program.string();
    std::string argumentText = argument.string();
    // argv must end with nullptr. The strings above own the buffers it points into for the whole
    // call.
    char* argv[] = {programText.data(), argumentText.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, programText.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(ClickSampleGenerator, RunAgainWritesTheSameBytes)
{
    ASSERT_TRUE(std::filesystem::is_regular_file(generator)) << generator;
    // A fresh, empty folder, so every file listed afterwards was written by this run.
    tactivo::testing::TemporaryFolder folder;
    ASSERT_EQ(run(generator, folder.path()), 0);
    std::set<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        made.insert(entry.path().filename().string());
    std::set<std::string> expected;
    for (const std::string& name : sampleFileNames())
        expected.insert(name + ".wav");
    // Nothing else is left behind, not even the spoken counts' intermediate files.
    EXPECT_EQ(made, expected);
    // Byte equality with the built resources shows the generator writes the same output on every
    // run.
    for (const std::string& name : expected)
        EXPECT_EQ(contents(folder / name), contents(soundsFolder / name)) << name;
}

} // namespace
} // namespace tactivo
