#pragma once

#include "app/keyboard/TapTempo.h"
#include "app/store/Middleware.h"
#include "core/host/MetronomeInputType.h"

#include <QObject>
#include <QPointer>
#include <Qt>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QKeyEvent;
class QWidget;

namespace tactivo {

class TactivoStore;

// The hardware keyboard's commands: arrows and sign keys step the tempo, the
// space bar starts and stops, "t" taps the tempo, the digits 1 to 9 pick time
// signatures. Our own matcher: a key and its exact modifiers (the keypad flag
// aside) pick one command.
class KeyCommandController {
public:
    enum class Command {
        tempoUp,
        tempoDown,
        blank,
        tempoMinus,
        tempoPlus,
        startStop,
        toggle,
        tapTempo,
        enterTempo,
        timeSignature,
    };
    struct KeyCommand {
        int key;
        Qt::KeyboardModifiers modifiers;
        Command command;
    };
    // The list of screens without a key-handling host of their own: the
    // space bar starts with the input type or stops by the playing flag.
    static const std::vector<KeyCommand>& controllerCommands();
    // The main screen's list: the space bar toggles, Ctrl+T asks for a typed
    // tempo.
    static const std::vector<KeyCommand>& metronomeScreenCommands();
    // The notification Ctrl+T posts.
    static constexpr const char* enterTempoNotification = "enterTempo";

    explicit KeyCommandController(const std::vector<KeyCommand>& commands = controllerCommands(),
                                  TapTempo::Now now = {});

    // The command the key picks, or null.
    const KeyCommand* match(int key, Qt::KeyboardModifiers modifiers) const;
    // Performs the key's command; false when no command takes the key.
    // `eventMillis` is the key event's stamp, which times a tap.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers, std::uint64_t eventMillis = 0);

    std::shared_ptr<TactivoStore> mainStore;
    DispatchFunction dispatch;
    MetronomeInputType inputType = MetronomeInputType::none;
    TapTempo tapTempo;

private:
    void perform(const KeyCommand& command, int key, std::uint64_t eventMillis);

    const std::vector<KeyCommand>& commands_;
};

// Gives the keys nothing in one window took to a key-command controller,
// except while a text input has the focus: that keeps its keys. While a screen
// is presented over the window's own, only the space bar starts and stops.
// Install it on the window.
class KeyboardEventFilter : public QObject {
public:
    KeyboardEventFilter(QWidget* window, std::shared_ptr<KeyCommandController> controller);

    static bool isTextInput(const QWidget* widget);

    // Also watches every key of the application: the space bar passes the
    // window's buttons and lists by (they would press or pick), and the quit
    // key closes an open picker or dialog the way its Cancel does, then
    // calls `quit`.
    void watchApplication(std::function<void()> quit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool applicationKey(QObject* watched, QKeyEvent* key);
    void closeAllAndQuit();

    QPointer<QWidget> window_;
    std::shared_ptr<KeyCommandController> controller_;
    std::function<void()> quit_;
};

} // namespace tactivo
