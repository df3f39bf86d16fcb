#include "platform/ui/ActivityViewController.h"

#include "tests/support/TemporaryFolder.h"

#include <QClipboard>
#include <QGuiApplication>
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

} // namespace
} // namespace tactivo::platform
