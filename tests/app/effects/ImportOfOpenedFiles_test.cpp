#include "tests/app/effects/FileSystemTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <sys/stat.h>
#include <unistd.h>

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using testing::FileSystemTest;

const std::string importedOne =
    R"(showAlert(title: "Metronome imported", message: "Your metronome file has been imported into Tactivo in the \"Imported\" folder"))";
const std::string importedMany =
    R"(showAlert(title: "Metronomes imported", message: "Your metronomes file has been imported into Tactivo in the \"Imported\" folder"))";

class ImportTest : public FileSystemTest {
protected:
    // The actions an import dispatches, without the library's own follow-ups.
    std::vector<std::string> import(const fs::path& url)
    {
        dispatched.clear();
        FileSystemMiddleware::importFile(url, dispatchFunction());
        settle();
        return dispatched;
    }

    std::vector<std::string> routes(const std::vector<std::string>& actions)
    {
        std::vector<std::string> result;
        for (const std::string& action : actions) {
            if (action.starts_with("route(type: "))
                result.push_back(action.substr(12, action.size() - 13));
        }
        return result;
    }

    std::vector<std::string> importedNames()
    {
        std::vector<std::string> names;
        for (const std::string& entry : tree(local / "metronomes" / "Imported"))
            names.push_back(
                MetronomeFileSystemInterface::convertFileToMetronome(local / "metronomes" / "Imported" / entry).name() +
                " in " + entry);
        return names;
    }

    fs::path incoming(const std::string& name, const std::string& bytes)
    {
        const fs::path url = outside / name;
        writeBytes(url, bytes);
        return url;
    }
};

TEST_F(ImportTest, SameNamesInOneImportAreAllKeptUnderReservedNames)
{
    const fs::path package = incoming(
        "Set.metronomes",
        packageBytes({metronomeNamed("Groove", 90), metronomeNamed("Groove", 100), metronomeNamed("Groove", 110)}));
    EXPECT_EQ(routes(import(package)), (std::vector<std::string>{"savedScreen", importedMany}));
    EXPECT_EQ(importedNames(),
              (std::vector<std::string>{"Groove (2) in Groove (2).metronome", "Groove (3) in Groove (3).metronome",
                                        "Groove in Groove.metronome"}));
    std::vector<float> tempos;
    for (const char* file : {"Groove.metronome", "Groove (2).metronome", "Groove (3).metronome"})
        tempos.push_back(
            MetronomeFileSystemInterface::convertFileToMetronome(local / "metronomes" / "Imported" / file).bpm());
    EXPECT_EQ(tempos, (std::vector<float>{90, 100, 110}));

    // The next opened file of the batch sees these and never replaces them.
    import(incoming("Groove.metronome", itemBytes(metronomeNamed("Groove", 120))));
    EXPECT_EQ(importedNames().size(), 4u);
    EXPECT_EQ(
        MetronomeFileSystemInterface::convertFileToMetronome(local / "metronomes" / "Imported" / "Groove (4).metronome")
            .bpm(),
        120.0f);
}

TEST_F(ImportTest, ExtensionsDecideWhatIsReadAndWhatTheUserIsShown)
{
    Subdivision preset;
    preset.setName("Shuffle");
    struct Case {
        const char* label;
        std::string file;
        std::string bytes;
        std::vector<std::string> routes;
        std::string stored;
    };
    const std::vector<Case> cases{
        {"one metronome",
         "One.metronome",
         itemBytes(metronomeNamed("One")),
         {"savedScreen", importedOne},
         "metronomes/Imported/One.metronome"},
        {"a package named .metronome",
         "Two.metronome",
         packageBytes({metronomeNamed("A"), metronomeNamed("B")}),
         {"savedScreen", importedMany},
         "metronomes/Imported/B.metronome"},
        {"package of one",
         "Single.metronomes",
         packageBytes({metronomeNamed("Solo")}),
         {"savedScreen", importedOne},
         "metronomes/Imported/Solo.metronome"},
        {"preset", "Shuffle.preset", itemBytes(preset), {}, "presets/Shuffle.preset"},
        {"playlist", "Gig.playlist", itemBytes(Playlist("Gig", {})), {"savedScreen"}, "playlists/Gig.playlist"},
        {"sound",
         "Cowbell.wav",
         "RIFF....WAVE",
         {R"(showAlert(title: "Sound imported", message: "Your sound file has been imported into Tactivo."))"},
         "sounds/Cowbell.wav"},
        {"capitals",
         "Loud.METRONOME",
         itemBytes(metronomeNamed("Loud")),
         {R"(showAlert(title: "Error", message: "Unsure of file type -- please check the extension"))"},
         ""},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.label);
        const fs::path url = incoming(entry.file, entry.bytes);
        EXPECT_EQ(routes(import(url)), entry.routes);
        if (!entry.stored.empty()) {
            EXPECT_TRUE(fs::exists(local / entry.stored));
        }
        // The opened file is left where it was.
        EXPECT_EQ(readBytes(url), entry.bytes);
    }
    EXPECT_EQ(tree(local / "metronomes" / "Loud"), std::vector<std::string>{});
}

TEST_F(ImportTest, UnreadableFilesShowTheErrorWithTheOpenedFileAndStoreNothing)
{
    const std::vector<std::string> before = tree(local);
    const fs::path bad = incoming("Bad.preset", "<plist><dict><key>x</key>");
    EXPECT_EQ(routes(import(bad)),
              std::vector<std::string>{
                  "showAlert(title: \"Error\", message: \"There was an error importing this file: badData(url: " +
                  StorageFiles::fileURLString(bad) + ")\")"});
    const fs::path missing = outside / "Missing.metronome";
    const auto shown = routes(import(missing));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(
        shown[0].starts_with(R"(showAlert(title: "Error", message: "There was an error importing this file: )"));
    EXPECT_EQ(tree(local), before);
}

TEST_F(ImportTest, PipesDevicesAndOversizedFilesAreRefusedWithoutWaiting)
{
    const fs::path pipe = outside / "Pipe.metronome";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path huge = outside / "Huge.metronome";
    writeBytes(huge, "");
    fs::resize_file(huge, FileSystemGuards::maximumItemFileSize + 1);
    const fs::path folderNamedLikeAFile = outside / "Folder.playlist";
    fs::create_directories(folderNamedLikeAFile);

    for (const fs::path& url : {pipe, huge, folderNamedLikeAFile, fs::path("/dev/zero.wav")}) {
        SCOPED_TRACE(url.string());
        // A read that waited for a writer would never finish.
        auto done = std::async(std::launch::async, [url] {
            std::vector<std::string> result;
            FileSystemMiddleware::importFile(
                url, [&result](const TactivoActions& action) { result.push_back(action.description()); });
            return result;
        });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const std::vector<std::string> shown = done.get();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].starts_with(
            R"(route(type: showAlert(title: "Error", message: "There was an error importing this file: )"))
            << shown[0];
    }
    EXPECT_FALSE(fs::exists(local / "metronomes" / "Imported"));
}

TEST_F(ImportTest, ImportActionStopsTheMetronomeAndImportsLaterOnTheMainQueue)
{
    const fs::path url = incoming("Later.metronome", itemBytes(metronomeNamed("Later")));
    dispatch(TactivoActions::importFile(url));
    EXPECT_EQ(dispatched, (std::vector<std::string>{"importFile(url: " + StorageFiles::fileURLString(url) + ")",
                                                    "sendMetronomeStopCommand"}));
    const auto lines = console.lines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Handle: " + StorageFiles::fileURLString(url) + " of type: metronome"),
        lines.end());
    EXPECT_FALSE(fs::exists(local / "metronomes" / "Imported" / "Later.metronome"));
    settle();
    EXPECT_TRUE(fs::exists(local / "metronomes" / "Imported" / "Later.metronome"));
}

} // namespace
} // namespace tactivo
