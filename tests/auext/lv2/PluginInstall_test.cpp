// The plug-in installed as a distribution packages it: the project configured
// for /usr with the library folder the distribution chooses, installed into a
// staging folder, then run from there by a host. Whichever the library
// folder, the installed bundle finds the installed sounds and plays them.
//
// The project is configured into a scratch build folder of its own, once and
// again for each library folder; the modules and resources this build made
// are linked in where that build would make them (the library folder changes
// where they are installed, never what is built).

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/auext/lv2/LV2TestSupport.h"

namespace {

namespace fs = std::filesystem;

const auto* folders = ::testing::AddGlobalTestEnvironment(new tactivo::testing::PluginFolders);

using tactivo::testing::CommandOutput;
using tactivo::testing::runCommand;

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// Hard links where the file systems allow them, copies elsewhere.
void linkIn(const fs::path& built, const fs::path& scratch)
{
    fs::remove_all(scratch);
    fs::create_directories(scratch.parent_path());
    std::error_code error;
    fs::copy(built, scratch, fs::copy_options::recursive | fs::copy_options::create_hard_links, error);
    if (error) {
        fs::remove_all(scratch);
        fs::copy(built, scratch, fs::copy_options::recursive);
    }
}

// A library folder as one name: lib/x86_64-linux-gnu as lib_x86_64_linux_gnu.
std::string flat(std::string folder)
{
    for (char& c : folder) {
        if (c == '/' || c == '-')
            c = '_';
    }
    return folder;
}

// The left channel of a WAV file.
std::vector<float> leftChannel(const fs::path& wav)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    if (!file || info.channels != 2)
        return {};
    std::vector<float> frames(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<float> left;
    for (std::size_t i = 0; i < frames.size(); i += 2)
        left.push_back(frames[i]);
    return left;
}

class PluginInstall : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite()
    {
        scratch_ = new tactivo::testing::TemporaryFolder("plugin-install", TACTIVO_BUILD_DIR);
    }
    static void TearDownTestSuite()
    {
        delete scratch_;
        scratch_ = nullptr;
    }

    static fs::path build() { return *scratch_ / "build"; }

private:
    static inline tactivo::testing::TemporaryFolder* scratch_ = nullptr;
};

TEST_P(PluginInstall, TheInstalledPlugInFindsItsSoundsAndPlays)
{
    const std::string libraryFolder = GetParam();
    const fs::path stage = tactivo::testing::PluginFolders::folder() / ("stage-" + flat(libraryFolder));

    const CommandOutput configured =
        runCommand("cmake -S " + quoted(TACTIVO_SOURCE_DIR) + " -B " + quoted(build()) +
                   " -G Ninja -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=" + libraryFolder);
    ASSERT_EQ(configured.status, 0) << configured.text;
    for (const fs::path& built :
         {fs::path(TACTIVO_LV2_MODULE), fs::path(TACTIVO_LV2_UI_MODULE), fs::path(TACTIVO_BUILD_RESOURCES_DIR)})
        linkIn(built, build() / built.lexically_relative(TACTIVO_BUILD_DIR));
    // The plug-in's folder and the resources', as `cmake --install` of the
    // whole build installs them.
    for (const char* folder : {"auext/lv2", "tools"}) {
        const CommandOutput installed =
            runCommand("DESTDIR=" + quoted(stage) + " cmake --install " + quoted(build() / folder));
        ASSERT_EQ(installed.status, 0) << installed.text;
    }

    const fs::path bundle = stage / "usr" / libraryFolder / "lv2" / "TactivoAU.lv2";
    ASSERT_TRUE(fs::is_regular_file(bundle / "TactivoAU.so"));
    ASSERT_TRUE(fs::is_directory(stage / "usr" / "share" / "tactivo" / "sounds"));

    // Only the staged bundle, with nothing naming the build's resources.
    const fs::path wav = stage / "take.wav";
    const CommandOutput host =
        runCommand("env -u TACTIVO_RESOURCES LV2_PATH=" + quoted(bundle.parent_path()) + " " +
                   std::getenv("TACTIVO_LV2_HOST") + " --rate 44100 --block 1000 --seconds 2 --out " + quoted(wav));
    ASSERT_EQ(host.status, 0) << host.text;
    // The default metronome: a beat every half second.
    EXPECT_EQ(tactivo::testing::clickStarts(leftChannel(wav)), (std::vector<std::size_t>{0, 22050, 44100, 66150}))
        << host.text;
}

INSTANTIATE_TEST_SUITE_P(LibraryFolders, PluginInstall, ::testing::Values("lib", "lib64", "lib/x86_64-linux-gnu"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return flat(info.param); });

} // namespace
