#include "core/engine/ClickSoundDecoder.h"
#include "core/engine/GlobalSampleRate.h"
#include "core/model/MetronomeSoundTypes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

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
    ASSERT_EQ(names.size(), 53u);
    for (const std::string& name : names)
        EXPECT_TRUE(std::filesystem::is_regular_file(soundsFolder / (name + ".wav"))) << name;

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
        auto [existing, inserted] = owners.emplace(contents(path), name);
        EXPECT_TRUE(inserted) << "same as " << existing->second;
    }
}

} // namespace
} // namespace tactivo
