#include "app/keyboard/KeyCommandController.h"

#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BlockedWindowKeys.h"
#include "platform/ui/PresentedKeys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace tactivo {

namespace {

using Command = KeyCommandController::Command;
using KeyCommand = KeyCommandController::KeyCommand;

std::vector<KeyCommand> commonCommands(Command space)
{
    std::vector<KeyCommand> list{
        {Qt::Key_Up, Qt::NoModifier, Command::tempoUp},
        {Qt::Key_Down, Qt::NoModifier, Command::tempoDown},
        {Qt::Key_Right, Qt::NoModifier, Command::blank},
        {Qt::Key_Left, Qt::NoModifier, Command::blank},
        {Qt::Key_Minus, Qt::NoModifier, Command::tempoMinus},
        // Shift+"=" arrives as "+" with Shift on common layouts, and as
        // "=" with Shift where the layout reports the base key.
        {Qt::Key_Plus, Qt::ShiftModifier, Command::tempoPlus},
        {Qt::Key_Equal, Qt::ShiftModifier, Command::tempoPlus},
        {Qt::Key_Equal, Qt::NoModifier, Command::tempoPlus},
        {Qt::Key_Space, Qt::NoModifier, space},
        {Qt::Key_T, Qt::NoModifier, Command::tapTempo},
    };
    return list;
}

void appendDigits(std::vector<KeyCommand>& list)
{
    for (int key = Qt::Key_1; key <= Qt::Key_9; ++key)
        list.push_back({key, Qt::NoModifier, Command::timeSignature});
}

} // namespace

const std::vector<KeyCommand>& KeyCommandController::controllerCommands()
{
    static const std::vector<KeyCommand> list = [] {
        auto commands = commonCommands(Command::startStop);
        appendDigits(commands);
        return commands;
    }();
    return list;
}

const std::vector<KeyCommand>& KeyCommandController::metronomeScreenCommands()
{
    static const std::vector<KeyCommand> list = [] {
        auto commands = commonCommands(Command::toggle);
        commands.push_back({Qt::Key_T, Qt::ControlModifier, Command::enterTempo});
        appendDigits(commands);
        return commands;
    }();
    return list;
}

KeyCommandController::KeyCommandController(const std::vector<KeyCommand>& commands, TapTempo::Now now)
    : tapTempo(std::move(now)), commands_(commands)
{ }

const KeyCommand* KeyCommandController::match(int key, Qt::KeyboardModifiers modifiers) const
{
    modifiers &= ~Qt::KeyboardModifiers(Qt::KeypadModifier);
    for (const KeyCommand& command : commands_) {
        if (command.key == key && command.modifiers == modifiers)
            return &command;
    }
    return nullptr;
}

bool KeyCommandController::handleKey(int key, Qt::KeyboardModifiers modifiers, std::uint64_t eventMillis)
{
    const KeyCommand* command = match(key, modifiers);
    if (!command)
        return false;
    perform(*command, key, eventMillis);
    return true;
}

void KeyCommandController::perform(const KeyCommand& command, int key, std::uint64_t eventMillis)
{
    auto step = [this](std::int64_t value) {
        if (dispatch)
            dispatch(TactivoActions::upDownPressed(ControlType::upDown(), UpDownControlTypes::tempo, value));
    };
    switch (command.command) {
    case Command::tempoUp:
        step(5);
        break;
    case Command::tempoDown:
        step(-5);
        break;
    case Command::blank:
        break;
    case Command::tempoMinus:
        step(-1);
        break;
    case Command::tempoPlus:
        step(1);
        break;
    case Command::startStop: {
        if (!dispatch)
            break;
        const auto state = mainStore ? mainStore->state() : nullptr;
        if (state && state->appMetronomeState.metronomeState.isPlaying)
            dispatch(TactivoActions::sendMetronomeStopCommand());
        else
            dispatch(TactivoActions::sendMetronomeStartCommand(inputType));
        break;
    }
    case Command::toggle:
        if (dispatch)
            dispatch(TactivoActions::sendMetronomeToggleCommand());
        break;
    case Command::tapTempo:
        // The tap is timed also without a dispatch.
        tapTempo.tap(dispatch, eventMillis);
        break;
    case Command::enterTempo:
        platform::NotificationCenter::defaultCenter().post(enterTempoNotification);
        break;
    case Command::timeSignature:
        if (dispatch)
            dispatch(TactivoActions::keyCommandPressed(std::string(1, char('1' + (key - Qt::Key_1)))));
        break;
    }
}

namespace {

// Ctrl+Q also where the platform's key bindings leave the quit key unset.
bool isQuitKey(const QKeyEvent& key)
{
    return key.matches(QKeySequence::Quit) ||
           (key.key() == Qt::Key_Q &&
            (key.modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) == Qt::ControlModifier);
}

} // namespace

KeyboardEventFilter::KeyboardEventFilter(QWidget* window, std::shared_ptr<KeyCommandController> controller)
    : QObject(window), window_(window), controller_(std::move(controller))
{ }

void KeyboardEventFilter::watchApplication(std::function<void()> quit)
{
    quit_ = std::move(quit);
    qApp->installEventFilter(this);
    // The quit key also from a window behind a dialog, which Qt gives no
    // keys: the window manager hands it the keyboard on a click.
    new platform::BlockedWindowKeys(this, [this](int key, Qt::KeyboardModifiers modifiers) {
        const QKeyEvent press(QEvent::KeyPress, key, modifiers);
        if (!quit_ || !isQuitKey(press))
            return false;
        // Out of the window system's event handling first.
        QMetaObject::invokeMethod(
            this, [this] { closeAllAndQuit(); }, Qt::QueuedConnection);
        return true;
    });
}

bool KeyboardEventFilter::isTextInput(const QWidget* widget)
{
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo && combo->isEditable();
}

bool KeyboardEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    // While a picker or a dialog is open the quit key comes as a key press,
    // not as the menu's shortcut, so that what is open closes first.
    if (event->type() == QEvent::ShortcutOverride && quit_ && watched != window_ &&
        isQuitKey(*static_cast<QKeyEvent*>(event)) &&
        (QApplication::activePopupWidget() || QApplication::activeModalWidget())) {
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched != window_)
        return applicationKey(watched, key) || QObject::eventFilter(watched, event);
    // On the window a key arrives only when the focused widget and everything
    // between it and the window left it alone, so a screen with key commands
    // of its own keeps them.
    // Keys a text input does not use (arrows at its ends) still climb up.
    if (isTextInput(QApplication::focusWidget()))
        return QObject::eventFilter(watched, event);
    const KeyCommand* command = controller_->match(key->key(), key->modifiers());
    if (!command)
        return QObject::eventFilter(watched, event);
    const bool startStop = command->command == Command::startStop || command->command == Command::toggle;
    // A screen presented over the window's own takes its keys; the
    // metronome still starts and stops with the space bar.
    if (!startStop && platform::PresentedKeys::topScreen(window_))
        return true;
    if (!key->isAutoRepeat() || !startStop)
        controller_->handleKey(key->key(), key->modifiers(), key->timestamp());
    return true;
}

void KeyboardEventFilter::closeAllAndQuit()
{
    // What is open closes as its Cancel would, top first: a picker, then
    // the dialogs, so nothing half-answered is left behind.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        if (QApplication::activePopupWidget() == popup)
            break;
    }
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            break;
    }
    const std::function<void()> quit = quit_;
    quit();
}

bool KeyboardEventFilter::applicationKey(QObject* watched, QKeyEvent* key)
{
    if (isQuitKey(*key)) {
        if (!quit_)
            return false;
        closeAllAndQuit();
        return true;
    }
    // The space bar starts and stops rather than press the focused button or
    // pick a row: the key goes on from the first widget above them.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier || !widget || !window_ ||
        widget->window() != window_.data() || isTextInput(widget))
        return false;
    auto pressesOnSpace = [](const QWidget* candidate) {
        return qobject_cast<const QAbstractButton*>(candidate) || qobject_cast<const QComboBox*>(candidate) ||
               qobject_cast<const QAbstractItemView*>(candidate);
    };
    if (!pressesOnSpace(widget))
        return false;
    QWidget* target = widget;
    while (target && pressesOnSpace(target))
        target = target->parentWidget();
    if (!target)
        return false;
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
    QApplication::sendEvent(target, &copy);
    return true;
}

} // namespace tactivo
