#pragma once

#include "app/store/AppState.h"
#include "app/store/Middleware.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Subscription.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace tactivo {

class CircleScreenView;
class KeyCommandController;
class SubdivisionManager;
class TactivoStore;

// Shows the wheel screen only while the wheel tab is active: leaving the tab
// drops the screen with its arm (freed from the event loop, as the action
// that leaves may come from the screen's own handler), and coming back starts
// a fresh one. Keys typed here go to the tab's key commands.
class CircleScreenViewWrapper : public QWidget {
public:
    CircleScreenViewWrapper(std::shared_ptr<TactivoStore> store, std::shared_ptr<SubdivisionManager> subdivisionManager,
                            platform::NotificationCenter& center, std::shared_ptr<platform::UserDefaults> settingsStore,
                            QWidget* parent = nullptr);
    ~CircleScreenViewWrapper() override;

    // Never dispatches.
    void apply(const AppState& state);
    // Null while another tab is active.
    CircleScreenView* screen() const { return screen_; }
    void setActivatePromptHandler(std::function<void(const std::string& subdivisionID)> handler);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::weak_ptr<TactivoStore> store_;
    std::shared_ptr<SubdivisionManager> subdivisionManager_;
    platform::NotificationCenter& center_;
    std::shared_ptr<platform::UserDefaults> settingsStore_;
    std::function<void(const std::string&)> activatePromptHandler_;
    std::unique_ptr<KeyCommandController> keyCommands_;
    QPointer<CircleScreenView> screen_;
};

// The wheel tab's controller; it follows the store for its whole life.
class CircleScreenHost : public platform::ViewController {
public:
    CircleScreenHost(const std::shared_ptr<TactivoStore>& store,
                     const std::shared_ptr<SubdivisionManager>& subdivisionManager,
                     platform::NotificationCenter& center, std::shared_ptr<platform::UserDefaults> settingsStore);
    CircleScreenViewWrapper& wrapper() { return *wrapper_; }

private:
    void showActivatePrompt(const std::string& subdivisionID);

    std::weak_ptr<TactivoStore> store_;
    CircleScreenViewWrapper* wrapper_;
    platform::Subscription stateSubscription_;
};

// The page builder for the tab shell's wheel tab. `settingsStore` null: the
// app-group settings store.
std::shared_ptr<CircleScreenHost>
makeWheelScreen(const std::shared_ptr<TactivoStore>& store,
                const std::shared_ptr<SubdivisionManager>& subdivisionManager,
                platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter(),
                std::shared_ptr<platform::UserDefaults> settingsStore = nullptr);

} // namespace tactivo
