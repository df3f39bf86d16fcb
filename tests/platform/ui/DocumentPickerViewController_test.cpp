#include "platform/ui/DocumentPickerViewController.h"

#include <QFileDialog>

#include <gtest/gtest.h>

namespace tactivo::platform {
namespace {

struct RecordingObserver : DocumentPickerObserver {
    std::vector<std::vector<std::filesystem::path>> picked;
    int cancelled = 0;
    void documentPickerDidPickDocuments(DocumentPickerViewController&,
                                        const std::vector<std::filesystem::path>& urls) override
    {
        picked.push_back(urls);
    }
    void documentPickerWasCancelled(DocumentPickerViewController&) override { ++cancelled; }
};

TEST(DocumentPickerViewControllerTest, IsQtsOwnNonBlockingDialogForExistingFiles)
{
    auto root = std::make_shared<ViewController>();
    root->view()->show();
    auto picker = std::make_shared<DocumentPickerViewController>(std::vector<std::string>{"public.audio"});
    root->present(picker, true);
    auto* dialog = qobject_cast<QFileDialog*>(picker->view());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->nameFilters().front().contains("*.wav"));
    EXPECT_EQ(dialog->nameFilters().back(), "All files (*)");
}

TEST(DocumentPickerViewControllerTest, PickedFilesReachTheDelegateInOrderOnceAfterDismissal)
{
    auto root = std::make_shared<ViewController>();
    auto picker = std::make_shared<DocumentPickerViewController>(std::vector<std::string>{});
    auto observer = std::make_shared<RecordingObserver>();
    picker->setDelegate(observer);
    root->present(picker, true);

    picker->pick({"/music/b.wav", "/music/a.wav"});
    picker->cancel();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    ASSERT_EQ(observer->picked.size(), 1u);
    EXPECT_EQ(observer->picked[0], (std::vector<std::filesystem::path>{"/music/b.wav", "/music/a.wav"}));
    EXPECT_EQ(observer->cancelled, 0) << "a picker finishes once";
}

TEST(DocumentPickerViewControllerTest, CancelTellsTheDelegateAndAGoneDelegateIsNotCalled)
{
    auto observer = std::make_shared<RecordingObserver>();
    auto picker = std::make_shared<DocumentPickerViewController>(std::vector<std::string>{});
    picker->setDelegate(observer);
    picker->cancel();
    EXPECT_EQ(observer->cancelled, 1);

    auto orphan = std::make_shared<DocumentPickerViewController>(std::vector<std::string>{});
    {
        auto shortLived = std::make_shared<RecordingObserver>();
        orphan->setDelegate(shortLived);
    }
    orphan->pick({"/x"}); // must not touch the released delegate
    EXPECT_EQ(orphan->delegate(), nullptr);
}

} // namespace
} // namespace tactivo::platform
