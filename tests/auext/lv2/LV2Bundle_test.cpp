// The bundle as LV2's own tools and a real host's loader see it, and the
// test host's command line.

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <sndfile.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/auext/lv2/LV2TestSupport.h"

namespace {

// gtest takes ownership of the PluginFolders environment and runs its SetUp and TearDown around
// all tests. The variable exists only so that the registration runs during static initialization.
const auto* folders = ::testing::AddGlobalTestEnvironment(new tactivo::testing::PluginFolders);

using tactivo::testing::CommandOutput;
using tactivo::testing::runCommand;

std::string bundle()
{
    // The bundle folder is fixed at build time by TACTIVO_LV2_BUNDLE_DIR.
    return TACTIVO_LV2_BUNDLE_DIR;
}

std::string readFile(const std::string& path)
{
    // An unreadable file gives an empty string, so the manifest check below then skips the UI
    // assertions.
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(LV2Bundle, ValidatesAgainstTheInstalledSpecifications)
{
    // Both the exit status and the tool's "Found 0 errors" summary must agree.
    const CommandOutput validated =
        runCommand("lv2_validate " + bundle() + "/manifest.ttl " + bundle() + "/TactivoAU.ttl");
    EXPECT_EQ(validated.status, 0) << validated.text;
    EXPECT_NE(validated.text.find("Found 0 errors"), std::string::npos) << validated.text;
}

TEST(LV2Bundle, LilvShowsTheInstrumentItsPortsAndItsUI)
{
    const CommandOutput listed = runCommand("lv2ls");
    // The trailing newline makes the URI match a whole line rather than the start of a longer URI.
    EXPECT_NE(listed.text.find("urn:tactivo:TactivoAU\n"), std::string::npos) << listed.text;

    const CommandOutput info = runCommand("lv2info urn:tactivo:TactivoAU");
    ASSERT_EQ(info.status, 0) << info.text;
    for (const char* expected :
         {"Name:              Tactivo", "Class:             Instrument Plugin", "Author:            Tactivo developers",
          "Required Features: http://lv2plug.in/ns/ext/urid#map\n", "Symbol:      out_left", "Symbol:      out_right",
          "Symbol:      midi_out", "http://lv2plug.in/ns/ext/atom#AtomPort"}) {
        EXPECT_NE(info.text.find(expected), std::string::npos) << expected << "\n" << info.text;
    }
    // Only urid:map is required: the next line is no second one.
    const std::string required = "Required Features: http://lv2plug.in/ns/ext/urid#map\n";
    const auto at = info.text.find(required);
    ASSERT_NE(at, std::string::npos);
    // "\tOptional Features:" is 19 characters. It must start right after the urid#map line, so no
    // second required feature is listed.
    EXPECT_EQ(info.text.compare(at + required.size(), 19, "\tOptional Features:"), 0) << info.text;
    // And the license a host shows with the author.
    LilvWorld* world = lilv_world_new();
    // Loads every bundle on the LV2 search path. The plugin must be found there and declare
    // exactly one doap:license value.
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, "urn:tactivo:TactivoAU");
    LilvNode* license = lilv_new_uri(world, "http://usefulinc.com/ns/doap#license");
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    ASSERT_TRUE(plugin);
    LilvNodes* licenses = lilv_plugin_get_value(plugin, license);
    EXPECT_EQ(lilv_nodes_size(licenses), 1u);
    lilv_nodes_free(licenses);
    lilv_node_free(license);
    lilv_node_free(uri);
    lilv_world_free(world);
    // The UI is checked only when the manifest declares an X11 UI.
    if (readFile(bundle() + "/manifest.ttl").find("ui:X11UI") != std::string::npos) {
        EXPECT_NE(info.text.find("urn:tactivo:TactivoAU#ui"), std::string::npos) << info.text;
        EXPECT_NE(info.text.find("http://lv2plug.in/ns/extensions/ui#X11UI"), std::string::npos) << info.text;
    }
}

TEST(LV2Bundle, TheModuleExportsOnlyItsDescriptorAndLinksNoQt)
{
    const CommandOutput symbols = runCommand("nm -D --defined-only " + bundle() + "/TactivoAU.so");
    ASSERT_EQ(symbols.status, 0) << symbols.text;
    std::istringstream lines(symbols.text);
    std::vector<std::string> names;
    // Each defined dynamic symbol line ends with the symbol's name after its last space.
    for (std::string line; std::getline(lines, line);)
        names.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(names, std::vector<std::string>{"lv2_descriptor"});

    // readelf -d lists the shared libraries the module needs; none may be a Qt library.
    const CommandOutput needed = runCommand("readelf -d " + bundle() + "/TactivoAU.so");
    ASSERT_EQ(needed.status, 0) << needed.text;
    EXPECT_EQ(needed.text.find("libQt"), std::string::npos) << needed.text;
}

// An uninstrumented host loads a module built with the sanitizers only with
// their runtimes loaded first; what the host itself leaks is not ours.
std::string sanitizerPreload()
{
#if defined(__SANITIZE_ADDRESS__)
    return "LD_PRELOAD=\"$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)\" "
           "ASAN_OPTIONS=detect_leaks=0 ";
#else
    return "";
#endif
}

TEST(LV2Bundle, LV2BenchRunsIt)
{
    // The module is run with 256-frame blocks over 96000 frames, with the sanitizer runtimes
    // preloaded when they are built in.
    const CommandOutput bench = runCommand(sanitizerPreload() + "lv2bench -b 256 -n 96000 urn:tactivo:TactivoAU");
    EXPECT_EQ(bench.status, 0) << bench.text;
    EXPECT_NE(bench.text.find("urn:tactivo:TactivoAU"), std::string::npos) << bench.text;
}

TEST(LV2Bundle, TheTestHostWritesWhatThePlugInPlayed)
{
    const std::string wav = (tactivo::testing::PluginFolders::folder() / "take.wav").string();
    const CommandOutput host = runCommand(std::string(std::getenv("TACTIVO_LV2_HOST")) +
                                          " --rate 44100 --block 1000 --seconds 2 --stop-at 1.2 --out " + wav);
    ASSERT_EQ(host.status, 0) << host.text;
    // 2 s at 44100 Hz gives 88200 frames.
    EXPECT_NE(host.text.find("frames 88200\n"), std::string::npos) << host.text;

    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_TRUE(file);
    EXPECT_EQ(info.samplerate, 44100);
    ASSERT_EQ(info.channels, 2);
    ASSERT_EQ(info.frames, 88200);
    // Frames are interleaved stereo, so the left channel is every even index.
    std::vector<float> frames(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<float> left;
    for (std::size_t i = 0; i < frames.size(); i += 2)
        left.push_back(frames[i]);
    // Clicks start every 22050 frames, which is half a second at 44100 Hz.
    EXPECT_EQ(tactivo::testing::clickStarts(left), (std::vector<std::size_t>{0, 22050, 44100}));
    // Stopped at 1.2 s: silence from the first block after it.
    EXPECT_TRUE(tactivo::testing::silent(left, 53000));
}

TEST(LV2Bundle, TheTestHostReportsMIDIEventsAndRefusesAMissingMetronome)
{
    const CommandOutput host =
        runCommand(std::string(std::getenv("TACTIVO_LV2_HOST")) + " --rate 48000 --seconds 3 --metronome midi --midi");
    ASSERT_EQ(host.status, 0) << host.text;
    // The host prints each MIDI event the plug-in sends; this exact line must be among them.
    EXPECT_NE(host.text.find("MIDI 0 90 30 7f\n"), std::string::npos) << host.text;
    const CommandOutput missing =
        runCommand(std::string(std::getenv("TACTIVO_LV2_HOST")) + " --metronome /nonexistent.metronome");
    EXPECT_EQ(missing.status, 1) << missing.text;
}

} // namespace
