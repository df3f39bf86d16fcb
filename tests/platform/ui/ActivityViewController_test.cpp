#include "platform/ui/ActivityViewController.h"

#include "tests/platform/ui/UserEvents.h"
#include "tests/support/TemporaryFolder.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>

#include <fstream>
#include <iterator>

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
    std::filesystem::path item = folder / "Groove.metronome";
};

TEST_F(ActivityViewControllerTest, OffersTheThreeDesktopWaysToShareAFile)
{
    ActivityViewController sheet(item);
    std::vector<QString> titles;
    for (auto* button : sheet.view()->findChildren<QPushButton*>())
        titles.push_back(button->text());
    EXPECT_EQ(titles, (std::vector<QString>{"Save a copy...", "Open containing folder", "Copy path", "Cancel"}));
}

TEST_F(ActivityViewControllerTest, SaveACopyWritesTheBytesAndReplacesAnOlderFileWhole)
{
    ActivityViewController sheet(item);
    const auto copy = folder / "copy.metronome";
    std::ofstream(copy) << "an older and much longer file that must not leave a tail";
    ASSERT_TRUE(sheet.saveCopy(copy));
    EXPECT_EQ(contents(copy), "metronome bytes");
    // Nothing temporary is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST_F(ActivityViewControllerTest, SaveACopyRefusesWhatWouldLoseTheFile)
{
    ActivityViewController sheet(item);
    EXPECT_FALSE(sheet.saveCopy(item)) << "onto itself";
    EXPECT_EQ(contents(item), "metronome bytes");
    EXPECT_FALSE(sheet.saveCopy(folder / "missing-folder" / "copy"));
    ActivityViewController gone(folder / "gone.metronome");
    EXPECT_FALSE(gone.saveCopy(folder / "copy"));
    EXPECT_FALSE(std::filesystem::exists(folder / "copy"));
}

TEST_F(ActivityViewControllerTest, OpensTheContainingFolderAndCopiesThePath)
{
    ActivityViewController sheet(item);
    QUrl opened;
    sheet.setFolderOpener([&](const QUrl& url) {
        opened = url;
        return true;
    });
    EXPECT_TRUE(sheet.openContainingFolder());
    EXPECT_EQ(opened, QUrl::fromLocalFile(QString::fromStdString(folder.path().string())));
    sheet.copyPath();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(item.string()));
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
    QPushButton* saveACopy = nullptr;
    for (auto* button : sheetView->findChildren<QPushButton*>()) {
        if (button->text() == "Save a copy...")
            saveACopy = button;
    }
    ASSERT_NE(saveACopy, nullptr);
    user::click(saveACopy);
    QPointer<QFileDialog> chooser = sheetView->findChild<QFileDialog*>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isVisible()) << "opened without blocking";

    const auto copy = folder / "copy.metronome";
    chooser->setDirectory(QString::fromStdString(folder.path().string()));
    chooser->selectFile(QString::fromStdString(copy.string()));
    QPushButton* save = user::acceptButton(chooser);
    ASSERT_NE(save, nullptr);
    user::click(save);

    EXPECT_EQ(contents(copy), "metronome bytes");
    EXPECT_EQ(root->presentedViewController().get(), nullptr);
    EXPECT_TRUE(weakSheet.expired());
    user::runDeferredDeletions();
    EXPECT_TRUE(sheetView.isNull()) << "the sheet is freed, not left behind";
    EXPECT_TRUE(chooser.isNull());
}

} // namespace
} // namespace tactivo::platform
