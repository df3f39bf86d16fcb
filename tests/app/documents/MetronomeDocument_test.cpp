/*
 * Tests MetronomeDocument: the synchronous open of XML and binary files, the behaviour on damaged,
 * plain-text, missing or folder paths, the asynchronous open that reports off the main thread, and
 * saving as XML that opens again.
 */
#include "app/documents/MetronomeDocument.h"

#include "tests/app/documents/SavedTestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <future>

namespace tactivo {
namespace {

using testing::writeFile;

// The fixtures folder sits next to this test's source file.
const std::filesystem::path fixtures = std::filesystem::path(__FILE__).parent_path() / "fixtures";

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MetronomeDocumentTest, OpensXMLAndBinaryFilesAndLeavesTheMetronomeAsItWasOtherwise)
{
    tactivo::testing::TemporaryFolder folder;
    // The XML stops after a key that has no value.
    writeFile(folder.path() / "damaged.metronome", "<?xml version=\"1.0\"?><plist><dict><key>bpm</key>");
    writeFile(folder.path() / "text.metronome", "just some text");
    std::filesystem::create_directories(folder.path() / "Package.metronome");
    struct Case {
        std::filesystem::path url;
        bool opens;
        std::string name; // the metronome afterwards
    };
    // A failed open leaves the metronome set beforehand ("Before") in place; a folder opens
    // successfully but also leaves it.
    const std::vector<Case> cases{
        {std::filesystem::path(TACTIVO_FIXTURES_DIR) / "records/current.metronome", true, "Ballad & Reel"},
        {fixtures / "binary.metronome", true, "Binary Groove"},
        // A folder is no data: the open succeeds and loads nothing.
        {folder.path() / "Package.metronome", true, "Before"},
        {folder.path() / "damaged.metronome", false, "Before"},
        {folder.path() / "text.metronome", false, "Before"},
        {folder.path() / "missing.metronome", false, "Before"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.url.string());
        MetronomeDocument document(test.url);
        document.metronome = testing::namedMetronome("Before");
        EXPECT_EQ(document.openNow(), test.opens);
        // The metronome must still be there after a failed open.
        ASSERT_TRUE(document.metronome);
        EXPECT_EQ(document.metronome->metronomeName, test.name);
    }
    MetronomeDocument binary(fixtures / "binary.metronome");
    ASSERT_TRUE(binary.openNow());
    EXPECT_FLOAT_EQ(binary.metronome->bpm(), 87.0f);
}

TEST(MetronomeDocumentTest, OpeningRunsOnAWorkerAndReportsTheResult)
{
    for (const auto& [url, expected] : std::vector<std::pair<std::filesystem::path, bool>>{
             {fixtures / "binary.metronome", true}, {fixtures / "missing.metronome", false}}) {
        auto document = std::make_shared<MetronomeDocument>(url);
        std::promise<std::pair<bool, bool>> reported;
        // The callback records the result and whether it ran on the main thread; get() below waits
        // for it.
        document->open([&reported](bool success) {
            reported.set_value({success, platform::DispatchQueue::isMainThread()});
        });
        const auto [success, onMain] = reported.get_future().get();
        EXPECT_EQ(success, expected);
        EXPECT_FALSE(onMain);
        // The document starts without a metronome, so it has one only after a successful open.
        EXPECT_EQ(document->metronome.has_value(), expected);
    }
}

TEST(MetronomeDocumentTest, SavingReplacesTheFileWithXMLThatOpensAgainAndWithoutAMetronomeWritesNothing)
{
    tactivo::testing::TemporaryFolder folder;
    const auto url = folder.path() / "Groove.metronome";
    writeFile(url, "old content");
    MetronomeDocument document(url);
    document.metronome = testing::namedMetronome("Groove", 97.0f);
    ASSERT_TRUE(document.saveNow());
    // rfind from position 0 tests whether the file starts with the XML declaration.
    EXPECT_EQ(readAll(url).rfind("<?xml", 0), 0u);
    MetronomeDocument reopened(url);
    ASSERT_TRUE(reopened.openNow());
    EXPECT_EQ(reopened.metronome, document.metronome);

    // A document without a metronome still saves successfully, leaving the file empty.
    MetronomeDocument empty(url);
    ASSERT_TRUE(empty.saveNow());
    EXPECT_EQ(readAll(url), "");
    // The folder does not exist, so the save fails.
    EXPECT_FALSE(MetronomeDocument(folder.path() / "no folder" / "x.metronome").saveNow());
}

} // namespace
} // namespace tactivo
