#include "auext/lv2/PluginEditor.h"

#include "app/effects/DirectoryMonitorEvents.h"
#include "auext/AudioUnitViewController.h"
#include "auext/ExtensionBridge.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/ui/TabBarController.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace tactivo::lv2 {

namespace {

// Editors of this module; the main queue's thread only.
int editors = 0;

} // namespace

PluginEditor& PluginEditor::of(std::shared_ptr<void>& slot, const std::shared_ptr<ExtensionBridge>& bridge,
                               const std::shared_ptr<TactivoAudioUnit>& unit, std::function<void()> runMainQueue)
{
    if (!slot)
        slot = std::make_shared<PluginEditor>(bridge, unit, std::move(runMainQueue));
    return *static_cast<PluginEditor*>(slot.get());
}

PluginEditor::PluginEditor(std::shared_ptr<ExtensionBridge> bridge, std::shared_ptr<TactivoAudioUnit> unit,
                           std::function<void()> runMainQueue)
    : runMainQueue_(std::move(runMainQueue)), center_(std::make_unique<platform::NotificationCenter>())
{
    ++editors;
    AudioUnitViewController::Options options;
    options.bridge = std::move(bridge);
    options.center = center_.get();
    // The instance made its unit when the host instantiated it: the
    // controller's request for one hands over that unit.
    options.unitFactory = [unit](const AudioComponentDescription&, double) { return unit; };
    // A heads-up card due after its editor has closed would be made on the
    // thread that drains the main queue then, which is not Qt's.
    options.routerServices.hudScheduler = [open = std::weak_ptr<bool>(open_)](double delay,
                                                                              std::function<void()> step) {
        platform::DispatchQueue::main().asyncAfter(delay, [open, step = std::move(step)] {
            if (auto flag = open.lock(); flag && *flag)
                step();
        });
    };
    controller_ = AudioUnitViewController::make(std::move(options));
    if (unit)
        controller_->createAudioUnit({});
}

PluginEditor::~PluginEditor()
{
    close();
    controller_.reset();
    // The host may keep this module loaded after its last instance: none of
    // the module's threads stays behind (they start again with new work).
    if (--editors == 0) {
        DirectoryMonitorEvents::shared().endReaderIfUnwatched();
        platform::WorkerPool::endIdleWorkers();
        platform::UserDefaults::releaseUnusedStores();
    }
}

QWidget* PluginEditor::open()
{
    if (*open_)
        return nullptr;
    *open_ = true;
    // Closing left the router nothing to present on.
    controller_->router().setFrontController(controller_);
    return controller_->view();
}

void PluginEditor::close()
{
    if (!*open_)
        return;
    RouterExtension& router = controller_->router();
    // The card goes by its own step; run it now, while its widgets exist.
    if (router.hudPresenter().hudVC()) {
        router.hudPresenter().hide(0.0);
        if (runMainQueue_)
            runMainQueue_();
    }
    if (auto front = router.frontController(); front && front->presentedViewController())
        front->dismiss(false);
    // The screens go with their subscriptions and observers.
    if (auto tabs = router.tabController())
        tabs->setViewControllers({}, false);
    router.setTabController(nullptr);
    router.setFrontController(nullptr);
    *open_ = false;
    if (controller_->isViewLoaded())
        delete controller_->view();
    // Dismissed dialogs go later; no event loop runs for them once the
    // editor is closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace tactivo::lv2
