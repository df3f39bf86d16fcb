/*
 * The wrapper widget creates the wheel screen when the store's state shows the wheel tab and
 * deletes it when another tab is active. While the screen exists, the wrapper passes it each
 * state, its own size and the activate-prompt handler, and it sends typed keys to a key-command
 * controller bound to the same store. The host controller owns the wrapper as its view and
 * subscribes it to the store's state publisher. It answers a screen's request to turn a sequencer
 * on with an alert whose confirm button dispatches the switch change. Both classes hold the store
 * weakly, so they dispatch nothing once it is gone.
 */
#include "app/screens/wheel/CircleScreenHost.h"

#include "app/screens/wheel/CircleScreenView.h"
#include "app/keyboard/KeyCommandController.h"
#include "app/store/ControlType.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "platform/ui/AlertController.h"

#include <QKeyEvent>

namespace tactivo {

CircleScreenViewWrapper::CircleScreenViewWrapper(std::shared_ptr<TactivoStore> store,
                                                 std::shared_ptr<SubdivisionManager> subdivisionManager,
                                                 platform::NotificationCenter& center,
                                                 std::shared_ptr<platform::UserDefaults> settingsStore, QWidget* parent)
    : QWidget(parent), store_(store), subdivisionManager_(std::move(subdivisionManager)), center_(center),
      settingsStore_(std::move(settingsStore)), keyCommands_(std::make_unique<KeyCommandController>())
{
    keyCommands_->mainStore = store;
    // With no store, the controller gets an empty dispatch function.
    keyCommands_->dispatch = store ? store->dispatchFunction() : DispatchFunction();
    keyCommands_->inputType = MetronomeInputType::none;
    // Strong focus lets the wrapper take focus by tab or click, so keyPressEvent reaches it.
    setFocusPolicy(Qt::StrongFocus);
}

CircleScreenViewWrapper::~CircleScreenViewWrapper() = default;

void CircleScreenViewWrapper::setActivatePromptHandler(std::function<void(const std::string&)> handler)
{
    // The handler is kept so that a screen created later in apply gets it too; an existing screen
    // is updated at once.
    activatePromptHandler_ = std::move(handler);
    if (screen_)
        screen_->setActivatePromptHandler(activatePromptHandler_);
}

void CircleScreenViewWrapper::apply(const AppState& state)
{
    if (state.navigationState.activeTab != AppNavigationState::Tab::wheel) {
        // Clearing the pointer now, not when the deferred delete runs, makes the next wheel-tab
        // state build a fresh screen instead of reusing one that is about to be freed.
        if (screen_) {
            screen_->hide();
            screen_->deleteLater();
            screen_ = nullptr;
        }
        return;
    }
    if (!screen_) {
        // The store is locked only here, when the screen is created; the screen keeps the dispatch
        // function it is given then.
        const auto store = store_.lock();
        screen_ =
            new CircleScreenView(center_, settingsStore_, store ? store->dispatchFunction() : DispatchFunction(), this);
        screen_->setSubdivisionManager(subdivisionManager_);
        screen_->setActivatePromptHandler(activatePromptHandler_);
        // The screen fills the wrapper from the start; resizeEvent keeps it that way.
        screen_->setGeometry(rect());
        screen_->show();
    }
    // Every state that arrives while the wheel tab is active reaches the screen, including the
    // state that just created it.
    screen_->apply(state);
}

void CircleScreenViewWrapper::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (screen_)
        screen_->setGeometry(rect());
}

void CircleScreenViewWrapper::keyPressEvent(QKeyEvent* event)
{
    // Keys the controller does not handle go to the base class, which passes them on to the
    // parent.
    if (!keyCommands_->handleKey(event->key(), event->modifiers(), event->timestamp()))
        QWidget::keyPressEvent(event);
}

CircleScreenHost::CircleScreenHost(const std::shared_ptr<TactivoStore>& store,
                                   const std::shared_ptr<SubdivisionManager>& subdivisionManager,
                                   platform::NotificationCenter& center,
                                   std::shared_ptr<platform::UserDefaults> settingsStore)
    : platform::ViewController(
          new CircleScreenViewWrapper(store, subdivisionManager, center, std::move(settingsStore))),
      store_(store)
{
    // The base controller was built with this wrapper as its view, so the cast is to the exact
    // type that was passed.
    wrapper_ = static_cast<CircleScreenViewWrapper*>(view());
    // This handler is reached when a tap lands on a node whose subdivision is neither sequenced
    // nor MIDI.
    wrapper_->setActivatePromptHandler([this](const std::string& subdivisionID) { showActivatePrompt(subdivisionID); });
    // The state callback captures the wrapper pointer itself, not the host.
    CircleScreenViewWrapper* wrapper = wrapper_;
    stateSubscription_ = store->statePublisher().subscribe([wrapper](const std::shared_ptr<const AppState>& state) {
        // A null state is skipped.
        if (state)
            wrapper->apply(*state);
    });
}

void CircleScreenHost::showActivatePrompt(const std::string& subdivisionID)
{
    auto alert = std::make_shared<platform::AlertController>(
        QStringLiteral("Turn on sequencer"),
        QStringLiteral("Would you like to turn on the sequencer for this subdivision?"),
        platform::AlertController::Style::alert);
    // The button may be pressed after the store is gone; the weak pointer then makes the press do
    // nothing.
    std::weak_ptr<TactivoStore> weakStore = store_;
    alert->addAction(platform::AlertButton{
        QStringLiteral("Turn on sequencer"), platform::AlertButton::Style::defaultStyle, [weakStore, subdivisionID] {
            if (auto store = weakStore.lock())
                store->dispatch(TactivoActions::switchChanged(ControlType::sequencer(subdivisionID), true));
        }});
    // Cancel carries no handler, so it only closes the alert.
    alert->addAction(platform::AlertButton{QStringLiteral("Cancel"), platform::AlertButton::Style::cancel, {}});
    present(alert, true);
}

std::shared_ptr<CircleScreenHost> makeWheelScreen(const std::shared_ptr<TactivoStore>& store,
                                                  const std::shared_ptr<SubdivisionManager>& subdivisionManager,
                                                  platform::NotificationCenter& center,
                                                  std::shared_ptr<platform::UserDefaults> settingsStore)
{
    return std::make_shared<CircleScreenHost>(store, subdivisionManager, center, std::move(settingsStore));
}

} // namespace tactivo
