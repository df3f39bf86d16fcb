/*
 * Tests for DocumentPickerViewController. Presented, it shows Qt's own non-native QFileDialog for
 * existing files, with name filters built from the type identifiers it was given. pick() and
 * cancel() dismiss the picker and then report to its delegate, which it holds weakly. Each
 * presentation reports once. The last two tests check that the presenter lets go of the picker at
 * the answer, while the dialog survives until deferred deletion and ignores any input that reaches
 * it in between.
 */
#include "platform/ui/DocumentPickerViewController.h"

#include "tests/platform/ui/UserEvents.h"
#include "tests/support/TemporaryFolder.h"

#include <QFileDialog>
#include <QPointer>

#include <fstream>
#include <functional>
#include <utility>

#include <gtest/gtest.h>

namespace tactivo::platform {
namespace {

// Records every delegate call. afterPick runs from inside the pick callback, so a test can tear
// down the presenter at that point.
struct RecordingObserver : DocumentPickerObserver {
    std::vector<std::vector<std::filesystem::path>> picked;
    int cancelled = 0;
    std::function<void()> afterPick;
    void documentPickerDidPickDocuments(DocumentPickerViewController&,
                                        const std::vector<std::filesystem::path>& urls) override
    {
        picked.push_back(urls);
        if (afterPick)
            afterPick();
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
    // For "public.audio" the first filter includes *.wav, and the list ends with a catch-all
    // filter.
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

    // Both paths are passed in the order given. They are not sorted: b comes before a.
    picker->pick({"/music/b.wav", "/music/a.wav"});
    // The picker has already finished, so this later cancel reaches neither the presenter nor the
    // delegate.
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
    // The delegate was held weakly, so it reads as null once its only owner is gone.
    EXPECT_EQ(orphan->delegate(), nullptr);
}

// Picking runs the delegate from inside the dialog's own accept; the delegate
// may take down everything that showed the picker.
TEST(DocumentPickerViewControllerTest, AFileConfirmedInTheDialogReachesTheDelegateAndTheDialogGoesAfterwards)
{
    tactivo::testing::TemporaryFolder folder;
    ASSERT_TRUE(folder.valid());
    const std::filesystem::path sample = folder / "Clave.wav";
    std::ofstream(sample) << "RIFF";

    auto root = std::make_shared<ViewController>();
    root->view()->show();
    auto observer = std::make_shared<RecordingObserver>();
    // Resetting root drops the presenter, and with it the picker, while the dialog is still inside
    // its own accept.
    observer->afterPick = [&root] { root.reset(); };
    std::weak_ptr<ViewController> weakPicker;
    QPointer<QFileDialog> dialog;
    {
        auto picker = std::make_shared<DocumentPickerViewController>(std::vector<std::string>{"public.audio"});
        picker->setDelegate(observer);
        ASSERT_TRUE(root->present(picker, true));
        dialog = qobject_cast<QFileDialog*>(picker->view());
        weakPicker = picker;
    }
    ASSERT_NE(dialog, nullptr);
    // Points the dialog at the temporary folder and selects the sample file, so that the Open
    // button becomes enabled.
    dialog->setDirectory(QString::fromStdString(folder.path().string()));
    dialog->selectFile(QString::fromStdString(sample.string()));
    QPushButton* open = user::acceptButton(dialog);
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->isEnabled());
    user::click(open);

    ASSERT_EQ(observer->picked.size(), 1u);
    EXPECT_EQ(observer->picked[0], std::vector<std::filesystem::path>{sample});
    EXPECT_EQ(root, nullptr);
    EXPECT_TRUE(weakPicker.expired());
    user::runDeferredDeletions();
    EXPECT_TRUE(dialog.isNull()) << "the dialog is freed, not left behind";
}

// A second Escape or Open queued before the event loop frees the dialog
// reaches it after the presenter has let go of the picker.
TEST(DocumentPickerViewControllerTest, InputAfterTheAnswerNeverReachesTheFreedPicker)
{
    tactivo::testing::TemporaryFolder folder;
    ASSERT_TRUE(folder.valid());
    const std::filesystem::path sample = folder / "Clave.wav";
    std::ofstream(sample) << "RIFF";
    const auto escape = [](QFileDialog* dialog) { user::pressKey(dialog, Qt::Key_Escape); };
    const auto open = [](QFileDialog* dialog) { user::click(user::acceptButton(dialog)); };
    // Every pair of Escape and Open is tried, with either one arriving second after the first has
    // answered.
    const std::pair<const char*, std::function<void(QFileDialog*)>> ways[] = {{"Escape", escape}, {"Open", open}};
    for (const auto& [firstName, first] : ways) {
        for (const auto& [secondName, second] : ways) {
            SCOPED_TRACE(std::string(firstName) + ", then " + secondName);
            auto root = std::make_shared<ViewController>();
            root->view()->show();
            auto observer = std::make_shared<RecordingObserver>();
            std::weak_ptr<ViewController> weakPicker;
            QPointer<QFileDialog> dialog;
            {
                auto picker = std::make_shared<DocumentPickerViewController>(std::vector<std::string>{});
                picker->setDelegate(observer);
                ASSERT_TRUE(root->present(picker, true));
                dialog = qobject_cast<QFileDialog*>(picker->view());
                weakPicker = picker;
            }
            dialog->setDirectory(QString::fromStdString(folder.path().string()));
            dialog->selectFile(QString::fromStdString(sample.string()));
            first(dialog);
            // The presenter must release the picker at the first answer, although the dialog is
            // still alive.
            EXPECT_TRUE(weakPicker.expired());
            ASSERT_FALSE(dialog.isNull());
            second(dialog);
            // One pick or one cancel in total, never both and never two.
            EXPECT_EQ(observer->picked.size() + std::size_t(observer->cancelled), 1u) << "answered once";
            user::runDeferredDeletions();
            EXPECT_TRUE(dialog.isNull());
        }
    }
}

} // namespace
} // namespace tactivo::platform
