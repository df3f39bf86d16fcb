// The plug-in's UI as a host opens it: in a window of its own here (the
// tests run offscreen), around a real instance.
#include "auext/lv2/PluginUI.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "auext/lv2/PluginInstance.h"
#include "auext/lv2/PluginMainRunner.h"
#include "auext/lv2/PluginTestInterface.h"
#include "tests/auext/lv2/LV2TestSupport.h"
#include "tools/lv2host/LV2Host.h"

namespace tactivo::lv2 {
namespace {

const auto* folders = ::testing::AddGlobalTestEnvironment(new tactivo::testing::PluginFolders);

class PluginUITest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PluginInstance::Features features;
        features.map = urids.mapFeature();
        instance = PluginInstance::make(48000.0, TACTIVO_LV2_BUNDLE_DIR, features);
        ASSERT_TRUE(instance);
    }

    lv2host::URIDMap urids;
    std::unique_ptr<PluginInstance> instance;
};

TEST_F(PluginUITest, OpensInTheHostsApplicationAndLeavesTheEditorWithTheInstance)
{
    QCoreApplication* application = QCoreApplication::instance();
    auto ui = PluginUI::open(*instance, 0);
    ASSERT_TRUE(ui);
    EXPECT_EQ(QCoreApplication::instance(), application);
    ASSERT_TRUE(ui->widget());
    EXPECT_TRUE(ui->widget()->isVisible());
    // The host learns the UI's size from its window's size hints.
    ASSERT_TRUE(ui->widget()->windowHandle());
    EXPECT_EQ(ui->widget()->windowHandle()->baseSize(), ui->widget()->size());
    EXPECT_GE(ui->widget()->size().width(), 480);
    EXPECT_TRUE(instance->mainRunner().uiAttached());
    EXPECT_EQ(ui->idle(), 0);

    // The user closes the UI's own window: the host hears of it at the next idle.
    ui->widget()->close();
    EXPECT_EQ(ui->idle(), 1);
    QPointer<QWidget> widget = ui->widget();
    ui.reset();
    EXPECT_TRUE(widget.isNull());
    EXPECT_TRUE(instance->editorState());
    EXPECT_FALSE(instance->mainRunner().uiAttached());

    // The next UI opens on the same editor; the user's show brings it back.
    const std::shared_ptr<void> editor = instance->editorState();
    ui = PluginUI::open(*instance, 0);
    ASSERT_TRUE(ui);
    EXPECT_EQ(instance->editorState(), editor);
    ui->hide();
    EXPECT_FALSE(ui->widget()->isVisible());
    EXPECT_EQ(ui->show(), 0);
    EXPECT_TRUE(ui->widget()->isVisible());
}

TEST_F(PluginUITest, ASecondUIOnOneInstanceIsRefusedAndTheFirstStays)
{
    auto first = PluginUI::open(*instance, 0);
    ASSERT_TRUE(first);
    EXPECT_FALSE(PluginUI::open(*instance, 0));
    ASSERT_TRUE(first->widget());
    EXPECT_TRUE(first->widget()->isVisible());
    EXPECT_TRUE(instance->mainRunner().uiAttached());
    first.reset();
    EXPECT_FALSE(instance->mainRunner().uiAttached());
}

TEST_F(PluginUITest, IdleRunsTheMainQueueOnTheUIsThread)
{
    auto ui = PluginUI::open(*instance, 0);
    ASSERT_TRUE(ui);
    bool ran = false;
    instance->mainRunner().post([&ran] { ran = true; }, 0.0);
    ui->idle();
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace tactivo::lv2
