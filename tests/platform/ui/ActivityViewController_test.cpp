/*
 * Tests the sheet that shares one file: its buttons, saving a copy, opening the containing folder,
 * copying the path, and what becomes of the sheet and its dialog once it closes. Before each test
 * the fixture writes a small known file into a temporary folder. Counting that folder's entries
 * afterwards shows whether a copy left anything else behind. Presentation tests hand the only
 * strong reference to a root ViewController, then check through weak pointers and QPointers that
 * both the sheet and its widgets are freed after deferred deletions run.
 */
#include "platform/ui/ActivityViewController.h"

#include "platform/ui/AlertController.h"
#include "tests/app/effects/PrivateMounts.h"
#include "tests/platform/ui/UserEvents.h"
#include "tests/support/TemporaryFolder.h"

#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>

#include <gtest/gtest.h>

namespace tactivo::platform {
namespace {

std::string contents(const std::filesystem::path& path)
{
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), {}};
}

class ActivityViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.valid());
        std::ofstream(item, std::ios::binary) << "metronome bytes";
    }
    testing::TemporaryFolder folder;
    // item is initialised from folder, so folder must stay declared before it.
    std::filesystem::path item = folder / "Groove.metronome";
};

TEST_F(ActivityViewControllerTest, OffersTheThreeDesktopWaysToShareAFile)
{
    ActivityViewController sheet(item);
    std::vector<QString> titles;
    for (auto* button : sheet.view()->findChildren<QPushButton*>())
        titles.push_back(button->text());
    // The titles are compared in the order findChildren returns the buttons.
    EXPECT_EQ(titles, (std::vector<QString>{"Save a copy...", "Open containing folder", "Copy path", "Cancel"}));
}

TEST_F(ActivityViewControllerTest, SaveACopyWritesTheBytesAndReplacesAnOlderFileWhole)
{
    ActivityViewController sheet(item);
    const auto copy = folder / "copy.metronome";
    // The destination starts longer than the source, so a copy written over it without truncating
    // would keep a tail of old text.
    std::ofstream(copy) << "an older and much longer file that must not leave a tail";
    std::string error;
    ASSERT_TRUE(sheet.saveCopy(copy, error)) << error;
    EXPECT_EQ(contents(copy), "metronome bytes");
    // Nothing temporary is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST_F(ActivityViewControllerTest, SaveACopyRefusesWhatWouldLoseTheFileAndSaysWhy)
{
    ActivityViewController sheet(item);
    ActivityViewController gone(folder / "gone.metronome");
    // Three refusals: copying the file onto itself, a destination whose folder does not exist (the
    // system's ENOENT text), and a sheet whose own file is missing.
    const struct {
        ActivityViewController& sheet;
        std::filesystem::path destination;
        std::string reason;
    } cases[] = {
        {sheet, item, "The copy would replace the file itself"},
        {sheet, folder / "missing-folder" / "copy", std::strerror(ENOENT)},
        {gone, folder / "copy", "The file to copy is gone"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.destination.string());
        std::string error;
        EXPECT_FALSE(test.sheet.saveCopy(test.destination, error));
        EXPECT_EQ(error, test.reason);
    }
    // After every refusal the source is unchanged and the folder holds only it.
    EXPECT_EQ(contents(item), "metronome bytes");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST_F(ActivityViewControllerTest, OpensTheContainingFolderAndCopiesThePath)
{
    ActivityViewController sheet(item);
    QUrl opened;
    // The injected opener replaces the desktop call, so the test sees the URL; its true return is
    // what openContainingFolder passes back.
    sheet.setFolderOpener([&](const QUrl& url) {
        opened = url;
        return true;
    });
    EXPECT_TRUE(sheet.openContainingFolder());
    // The URL is that of the folder, not of the file.
    EXPECT_EQ(opened, QUrl::fromLocalFile(QString::fromStdString(folder.path().string())));
    sheet.copyPath();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(item.string()));
}

// Clicks "Save a copy..." on the sheet's view, chooses `copy` in the file
// dialog and confirms it; the dialog it opened.
QPointer<QFileDialog> chooseCopy(QWidget* sheetView, const std::filesystem::path& copy)
{
    QPushButton* saveACopy = nullptr;
    for (auto* button : sheetView->findChildren<QPushButton*>()) {
        if (button->text() == "Save a copy...")
            saveACopy = button;
    }
    EXPECT_NE(saveACopy, nullptr);
    if (!saveACopy)
        return nullptr;
    user::click(saveACopy);
    // The file dialog is looked up as a child of the sheet's view and must already be visible
    // after the click, so the click did not block in a modal loop.
    QPointer<QFileDialog> chooser = sheetView->findChild<QFileDialog*>();
    EXPECT_NE(chooser, nullptr);
    if (!chooser)
        return nullptr;
    EXPECT_TRUE(chooser->isVisible()) << "opened without blocking";
    // Directory and selection are set so that the accept button confirms exactly this path.
    chooser->setDirectory(QString::fromStdString(copy.parent_path().string()));
    chooser->selectFile(QString::fromStdString(copy.string()));
    QPushButton* save = user::acceptButton(chooser);
    EXPECT_NE(save, nullptr);
    if (save)
        user::click(save);
    // Returned as a QPointer so callers can tell when Qt has deleted the dialog.
    return chooser;
}

// The presenter holds the only reference to the sheet, as in the program, so
// the chooser's confirmation releases the sheet from inside the chooser's own
// accept.
TEST_F(ActivityViewControllerTest, ACopyConfirmedInTheFileDialogIsWrittenAndTheSheetClosesAfterwards)
{
    auto root = std::make_shared<ViewController>();
    root->view()->show();
    std::weak_ptr<ViewController> weakSheet;
    QPointer<QWidget> sheetView;
    {
        auto sheet = std::make_shared<ActivityViewController>(item);
        ASSERT_TRUE(root->present(sheet, true));
        sheetView = sheet->view();
        weakSheet = sheet;
    }
    const auto copy = folder / "copy.metronome";
    QPointer<QFileDialog> chooser = chooseCopy(sheetView, copy);

    EXPECT_EQ(contents(copy), "metronome bytes");
    // Right after confirming, the copy is written, the root presents nothing and the sheet object
    // is already destroyed.
    EXPECT_EQ(root->presentedViewController().get(), nullptr);
    EXPECT_TRUE(weakSheet.expired());
    // Widgets go through deferred deletion, so the QPointers become null only after it runs.
    user::runDeferredDeletions();
    EXPECT_TRUE(sheetView.isNull()) << "the sheet is freed, not left behind";
    EXPECT_TRUE(chooser.isNull());
}

// A folder that cannot be written: the sheet stays and an alert says why;
// nothing is left in the folder.
TEST_F(ActivityViewControllerTest, ACopyIntoAFolderThatCannotBeWrittenSaysWhyAndLeavesNothing)
{
    TACTIVO_IN_PRIVATE_MOUNTS();
    const auto locked = folder / "locked";
    std::filesystem::create_directory(locked);
    // The expected message carries the EROFS text, the error for writing on a read-only
    // filesystem.
    ASSERT_TRUE(testing::PrivateMounts::makeReadOnly(locked));
    auto root = std::make_shared<ViewController>();
    root->view()->show();
    auto sheet = std::make_shared<ActivityViewController>(item);
    ASSERT_TRUE(root->present(sheet, true));

    chooseCopy(sheet->view(), locked / "copy.metronome");

    // A failed copy keeps the sheet presented and puts an alert over it.
    EXPECT_EQ(root->presentedViewController(), sheet);
    auto alert = std::dynamic_pointer_cast<AlertController>(sheet->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), QString("Could not save a copy: ") + std::strerror(EROFS));
    EXPECT_TRUE(std::filesystem::is_empty(locked));
    // Tapping the alert's first action dismisses only the alert; the sheet stays.
    alert->tapAction(0);
    EXPECT_EQ(sheet->presentedViewController(), nullptr);
    EXPECT_EQ(root->presentedViewController(), sheet);
    // The sheet is dismissed and its widgets deleted so nothing outlives the test.
    root->dismiss(false);
    user::runDeferredDeletions();
}

// A second click or Escape queued before the event loop frees the sheet's
// dialog reaches it after the presenter has let go of the sheet.
TEST_F(ActivityViewControllerTest, InputAfterTheSheetClosesNeverReachesTheFreedSheet)
{
    // button(title) makes an action that clicks every button in the dialog with that title.
    const auto button = [](const char* title) {
        return [title](QDialog* dialog) {
            for (auto* found : dialog->findChildren<QPushButton*>()) {
                if (found->text() == title)
                    user::click(found);
            }
        };
    };
    const std::pair<const char*, std::function<void(QDialog*)>> ways[] = {
        {"Cancel", button("Cancel")},
        {"Copy path", button("Copy path")},
        {"Escape", [](QDialog* dialog) { user::pressKey(dialog, Qt::Key_Escape); }},
    };
    // All nine ordered pairs are tried, including the same input twice.
    for (const auto& [firstName, first] : ways) {
        for (const auto& [secondName, second] : ways) {
            SCOPED_TRACE(std::string(firstName) + ", then " + secondName);
            auto root = std::make_shared<ViewController>();
            root->view()->show();
            std::weak_ptr<ViewController> weakSheet;
            QPointer<QDialog> dialog;
            {
                auto sheet = std::make_shared<ActivityViewController>(item);
                ASSERT_TRUE(root->present(sheet, true));
                dialog = qobject_cast<QDialog*>(sheet->view());
                weakSheet = sheet;
            }
            ASSERT_FALSE(dialog.isNull());
            first(dialog);
            // After the first input the sheet object is gone, but its dialog still exists until
            // deferred deletion. The second input lands on that dialog.
            EXPECT_EQ(root->presentedViewController(), nullptr);
            EXPECT_TRUE(weakSheet.expired());
            ASSERT_FALSE(dialog.isNull());
            second(dialog);
            user::runDeferredDeletions();
            // Once deferred deletions have run, the dialog is freed whichever inputs reached it.
            EXPECT_TRUE(dialog.isNull());
        }
    }
}

} // namespace
} // namespace tactivo::platform
