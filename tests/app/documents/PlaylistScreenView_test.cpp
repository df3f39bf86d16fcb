/*
 * Checks the playlist list screen: rows built from a FilesystemEntriesSource, the add and edit
 * buttons, delete confirmations, and opening rows onto a navigation stack. SetUp makes a temporary
 * folder with an Archive subfolder, publishes two playlist entries and that folder, and builds the
 * page with a callback that pushes screens without animation. Actions reach only the recorder, so
 * the tests read what the page dispatched.
 */
#include "app/documents/PlaylistScreenView.h"

#include "app/store/ControlType.h"
#include "app/store/RouteTypes.h"
#include "platform/ui/NavigationController.h"
#include "tests/app/documents/SavedTestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

using FileType = FilesystemRepresentation::FileType;

// The url is folder/name, so the Archive entry points at the directory SetUp creates, while the
// playlist files exist only as entries.
FilesystemRepresentation playlistEntry(const std::filesystem::path& folder, const std::string& name,
                                       FileType type = FileType::file)
{
    FilesystemRepresentation entry;
    entry.filetype = type;
    entry.filename = name;
    entry.baseURL = folder;
    entry.subdirectories = {"playlists"};
    entry.url = folder / name;
    return entry;
}

class PlaylistListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder / "Archive");
        entries = {playlistEntry(folder.path(), "Friday.playlist"),
                   playlistEntry(folder.path(), "Archive", FileType::directory),
                   playlistEntry(folder.path(), "Sunday.v2.playlist")};
        playlists->set(entries);
        page = std::make_unique<PlaylistScreenView>(
            playlists, std::make_shared<PlaylistTransportSource>(), std::make_shared<FilesystemEntriesSource>(),
            recorder.dispatch(),
            [this](std::shared_ptr<platform::ViewController> screen) { stack->pushViewController(screen, false); });
    }

    std::vector<std::string> rowTexts() const
    {
        std::vector<std::string> texts;
        // rows() gives the NewPlaylistLink widgets in the order of the published entries.
        for (NewPlaylistLink* row : page->rows())
            texts.push_back(row->text().toStdString());
        return texts;
    }

    tactivo::testing::TemporaryFolder folder;
    testing::MainQueueRunner main;
    testing::ActionRecorder recorder;
    std::vector<FilesystemRepresentation> entries;
    std::shared_ptr<FilesystemEntriesSource> playlists = std::make_shared<FilesystemEntriesSource>();
    std::shared_ptr<platform::NavigationController> stack =
        std::make_shared<platform::NavigationController>(std::make_shared<platform::ViewController>());
    std::unique_ptr<PlaylistScreenView> page;
};

TEST_F(PlaylistListTest, EveryEntryIsARowNamedByItsFileAndTheListFollowsItsSource)
{
    // Only the final ".playlist" is dropped, so "Sunday.v2.playlist" shows as "Sunday.v2" and a
    // folder keeps its whole name.
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"Friday", "Archive", "Sunday.v2"}));
    // Publishing to the source rebuilds the rows at once.
    playlists->set({entries[2]});
    EXPECT_EQ(rowTexts(), std::vector<std::string>{"Sunday.v2"});
    EXPECT_TRUE(recorder.actions.empty()) << "a rebuild dispatches nothing";

    // Add does no work of its own here: it only dispatches a ButtonPressed of the addPlaylist
    // kind.
    page->addButton()->click();
    ASSERT_EQ(recorder.actions.size(), 1u);
    const auto* pressed = recorder.actions[0].as<TactivoActions::ButtonPressed>();
    ASSERT_NE(pressed, nullptr);
    EXPECT_EQ(pressed->type.kind(), ControlType::addPlaylist().kind());
}

TEST_F(PlaylistListTest, DeletionsAreConfirmedInAscendingOrderAndDeletingLeavesEditMode)
{
    page->editButton()->click();
    EXPECT_TRUE(page->editing());
    EXPECT_EQ(page->editButton()->text(), "Done");
    // The positions are passed as {2, 0}; one alert is dispatched for each, position 0's first.
    page->confirmDelete({2, 0});
    ASSERT_EQ(recorder.actions.size(), 2u);
    std::vector<const RouteTypes::ShowConfirmationAlert*> alerts;
    for (const auto& action : recorder.actions) {
        const auto* alert = action.as<TactivoActions::Route>()->type.as<RouteTypes::ShowConfirmationAlert>();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title, "Delete?");
        EXPECT_EQ(alert->message, "Are you sure you want to delete this item?");
        EXPECT_EQ(alert->buttonTitle, "Delete");
        alerts.push_back(alert);
    }
    // Cancels the alert for position 0.
    alerts[0]->cancelBlock(AlertAction{});
    EXPECT_EQ(recorder.actions.size(), 2u) << "cancelling changes nothing";
    EXPECT_TRUE(page->editing());

    // The block is copied out first, because running it dispatches a delete into recorder.actions,
    // which is where the alert pointers lead.
    const auto second = alerts[1]->completionBlock;
    second(AlertAction{});
    EXPECT_FALSE(page->editing());
    EXPECT_EQ(page->editButton()->text(), "Edit");
    ASSERT_EQ(recorder.actions.size(), 3u);
    // The delete names the entry itself, not its position.
    EXPECT_EQ(recorder.actions[2].as<TactivoActions::DeleteFilesystemItem>()->item, entries[2])
        << "the second confirmation is for the later position";
    // Confirming only dispatches, so the page keeps all three rows until its source publishes a
    // new list.
    EXPECT_EQ(rowTexts().size(), 3u) << "the row goes when the list is published again";
}

TEST_F(PlaylistListTest, ARowOpensAFreshEditorAndAFolderRowABlankOne)
{
    // Row 1 is the Archive folder.
    page->rows()[1]->click();
    ASSERT_EQ(stack->viewControllers().size(), 2u);
    auto folderHost = page->lastOpened();
    ASSERT_NE(folderHost, nullptr);
    EXPECT_EQ(folderHost->url(), entries[1].url);
    // Three rounds let any load the host starts in the background post back and finish on the main
    // queue.
    for (int round = 0; round < 3; ++round) {
        platform::DispatchQueue::global(platform::QualityOfService::background).waitUntilIdle();
        main->runPending();
    }
    // A folder leaves the host blank, with no editor, no document and no action.
    EXPECT_EQ(folderHost->editor(), nullptr);
    EXPECT_EQ(folderHost->playlistDocument(), nullptr);
    EXPECT_TRUE(recorder.actions.empty());

    // In edit mode a tap on the name opens nothing.
    page->setEditing(true);
    page->rows()[0]->click();
    // lastOpened is unchanged, so no host was made.
    EXPECT_EQ(page->lastOpened(), folderHost);
    page->setEditing(false);
    page->rows()[0]->click();
    EXPECT_NE(page->lastOpened(), folderHost);
    EXPECT_EQ(page->lastOpened()->url(), entries[0].url);
}

} // namespace
} // namespace tactivo
