#include "auext/lv2/PluginUI.h"

#include "app/screens/common/RequestedAppearance.h"
#include "auext/lv2/PluginEditor.h"
#include "auext/lv2/PluginInstance.h"
#include "auext/lv2/PluginMainRunner.h"
#include "core/host/MetronomeToAuV3Bridge.h"
#include "core/host/TactivoAudioUnit.h"
#include "core/storage/StoreRoots.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/DoubleClickGuard.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tactivo::lv2 {

namespace {

// The size the tabs are laid out for.
constexpr int preferredWidth = 480;
constexpr int preferredHeight = 800;

void report(const char* message)
{
    std::fprintf(stderr, "Tactivo UI: %s\n", message);
}

// Qt's xcb platform ends the process when it cannot reach the display, so
// the display is tried here first.
bool displayReachable()
{
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    const bool reachable = connection && !xcb_connection_has_error(connection);
    if (connection)
        xcb_disconnect(connection);
    return reachable;
}

// The application made here, when the host had none; null otherwise.
QApplication* ownApplication = nullptr;
// The UIs open now.
int openUIs = 0;
// Idle calls inside Qt's event processing now. Qt runs the GLib main
// context a GTK host runs too, so the host may free a UI from within its
// idle call (jalv's Quit): the application waits until Qt has returned.
int idleDepth = 0;

// The host's application when it has one; otherwise one made here for as
// long as any UI is open. Deleting it with the last UI, while the process
// runs, lets Qt free its per-thread caches and end its threads; at the
// process's exit they would be gone first.
bool ensureApplication(bool embedInX11)
{
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        if (!qobject_cast<QApplication*>(existing)) {
            report("the host's Qt application has no widgets");
            return false;
        }
        if (embedInX11 && QGuiApplication::platformName() != QLatin1String("xcb")) {
            report("the host's window is an X11 window, but Qt does not run on X11 here (Wayland-only hosts "
                   "cannot embed this UI)");
            return false;
        }
        return true;
    }
    if (embedInX11 && !displayReachable()) {
        report("no X11 display to show the UI on");
        return false;
    }
    static int argc = 1;
    static char name[] = "Tactivo";
    static char platformOption[] = "-platform";
    static char xcb[] = "xcb";
    static char* withX11[] = {name, platformOption, xcb, nullptr};
    static char* plain[] = {name, nullptr};
    argc = embedInX11 ? 3 : 1;
    // Qt takes the environment's locale; the host keeps its own.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    ownApplication = new QApplication(argc, embedInX11 ? withX11 : plain);
    std::setlocale(LC_ALL, locale.c_str());
    applyRequestedAppearance();
    return true;
}

void releaseApplication()
{
    if (openUIs > 0 || !ownApplication || idleDepth > 0)
        return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete ownApplication;
    ownApplication = nullptr;
}

// This module's main queue is the instances' runner, as long as an editor
// of this module exists: its controller posts there with or without a UI.
std::shared_ptr<void> bindMainQueue(PluginMainRunner& runner)
{
    static std::weak_ptr<void> binding;
    if (auto existing = binding.lock())
        return existing;
    platform::DispatchQueue::setMainRunner(
        std::shared_ptr<platform::MainRunner>(&runner, [](platform::MainRunner*) {}));
    std::shared_ptr<void> token(&runner, [](void* bound) {
        if (platform::DispatchQueue::mainRunner().get() ==
            static_cast<platform::MainRunner*>(static_cast<PluginMainRunner*>(bound)))
            platform::DispatchQueue::setMainRunner(nullptr);
    });
    binding = token;
    return token;
}

// This module keeps its own copy of the process's folders and settings
// names, so it fixes them as the instance's module did: the plug-in's own
// settings store (never one named after the host) and the resources the
// bundle names. The screens find resources through the environment (the
// host's executable says nothing about them), set once, on the UI's thread.
void setUpFolders(const std::filesystem::path& bundle)
{
    static std::once_flag once;
    std::call_once(once, [&] {
        platform::UserDefaults::setProgramIdentifier("com.quorbel.Tactivo.TactivoAU");
        const std::filesystem::path resources = PluginInstance::resourcesFor(bundle);
        ::setenv("TACTIVO_RESOURCES", resources.c_str(), 0);
        StoreRoots roots;
        roots.local = platform::Folders::groupContainer();
        roots.cloud = platform::Folders::cloudDocuments();
        roots.caches = platform::Folders::caches();
        roots.resources = resources;
        StoreRoots::use(roots);
    });
}

// Notes that the user closed the UI's own window.
class CloseWatch : public QObject {
public:
    CloseWatch(QObject* parent, bool& closed) : QObject(parent), closed_(closed) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            closed_ = true;
        return QObject::eventFilter(watched, event);
    }

private:
    bool& closed_;
};

// Hands the keys the UI leaves unused to the host's window, as key events
// sent there, the way suil passes them on to the host's own window: with
// the UI focused, the host's shortcuts (Ctrl+Q in jalv) still work. Only
// keys from the keyboard go: those a host handed down (sent by a client)
// had their turn there, and sending them back would start the host (suil)
// sending them down again, for good. A release follows only a press that
// went. While a dialog of the UI blocks its window, the UI takes none of
// that window's keys (Qt drops them unseen), so each goes on from its X
// event. Installed on the UI's window.
class KeyForward : public QObject, public QAbstractNativeEventFilter {
public:
    KeyForward(QWidget* view, xcb_connection_t* connection, xcb_window_t host)
        : QObject(view), connection_(connection), host_(host), view_(static_cast<xcb_window_t>(view->winId()))
    {
        if (auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, host_), nullptr)) {
            root_ = geometry->root;
            std::free(geometry);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~KeyForward() override
    {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
    }

    // Notes where each key event comes from before Qt makes its own of it.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_key_press_event_t*>(message);
        const std::uint8_t kind = event->response_type & 0x7f;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)
            return false;
        const bool sent = (event->response_type & 0x80) != 0;
        if (blocked_ && !sent && event->event == view_) {
            if (kind == XCB_KEY_PRESS) {
                send(kind, event->detail, event->time, event->state);
                forwarded_.insert(event->detail);
            } else if (forwarded_.erase(event->detail) > 0) {
                send(kind, event->detail, event->time, event->state);
            }
            return false;
        }
        origins_.push_back(Origin{kind, event->detail, event->time, sent});
        if (origins_.size() > 64)
            origins_.pop_front();
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked)
            blocked_ = event->type() == QEvent::WindowBlocked;
        const bool press = event->type() == QEvent::KeyPress;
        if (delivering_ || (!press && event->type() != QEvent::KeyRelease))
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        // The window gives the key to its widgets as always; what no widget
        // took comes back ignored.
        QPointer<KeyForward> alive(this);
        delivering_ = true;
        watched->event(event);
        if (!alive)
            return true;
        delivering_ = false;
        const std::uint32_t code = key->nativeScanCode();
        const bool typed = fromKeyboard(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, key->timestamp());
        const auto sendKey = [&](std::uint8_t type) {
            send(type, code, static_cast<xcb_timestamp_t>(key->timestamp()),
                 static_cast<std::uint16_t>(key->nativeModifiers()));
        };
        if (press && typed && !key->isAccepted()) {
            sendKey(XCB_KEY_PRESS);
            forwarded_.insert(code);
        } else if (press) {
            forwarded_.erase(code);
        } else if (forwarded_.erase(code) > 0) {
            sendKey(XCB_KEY_RELEASE);
        }
        key->accept();
        return true;
    }

private:
    struct Origin {
        std::uint8_t kind;
        std::uint32_t code;
        std::uint64_t time;
        bool sent;
    };

    // Whether the X event behind a key event came from the keyboard; false
    // when unknown. Forgets it and what came before it.
    bool fromKeyboard(std::uint8_t kind, std::uint32_t code, std::uint64_t time)
    {
        for (auto origin = origins_.begin(); origin != origins_.end(); ++origin) {
            if (origin->kind == kind && origin->code == code && origin->time == time) {
                const bool typed = !origin->sent;
                origins_.erase(origins_.begin(), origin + 1);
                return typed;
            }
        }
        return false;
    }

    void send(std::uint8_t type, std::uint32_t code, xcb_timestamp_t time, std::uint16_t state)
    {
        xcb_key_press_event_t sent{};
        sent.response_type = type;
        sent.detail = static_cast<xcb_keycode_t>(code);
        sent.time = time;
        sent.root = root_;
        sent.event = host_;
        sent.child = XCB_NONE;
        sent.same_screen = 1;
        sent.state = state;
        // No event mask: the event goes to the client that made the window,
        // the host.
        xcb_send_event(connection_, 0, host_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&sent));
        xcb_flush(connection_);
    }

    xcb_connection_t* connection_;
    xcb_window_t host_;
    xcb_window_t view_;
    xcb_window_t root_ = XCB_NONE;
    std::deque<Origin> origins_;
    std::set<std::uint32_t> forwarded_;
    bool delivering_ = false;
    bool blocked_ = false;
};

// Keeps each dialog the view opens above the host's window, and the view
// beneath it from taking clicks, as in the program's own window. Qt makes a
// dialog transient for its parent's window, but the view's lies inside the
// host's and is no top-level one: the dialog ends up transient for an unseen
// window of Qt's own, the window manager raises the host over it, and its
// modality never reaches the view. So each dialog, as it shows, is made
// transient for the host's top-level window, and so is the host's window
// that holds the view. Menus and tool tips stay as they are. A host that
// hides its window and shows it again has it taken in anew by the window
// manager, which forgets what was transient for it and stacks it on top:
// each dialog still open is then anchored and raised again.
class DialogAnchor : public QObject, public QAbstractNativeEventFilter {
public:
    DialogAnchor(QWidget* view, QWindow* holder, xcb_connection_t* connection, xcb_window_t parent)
        : QObject(view), view_(view), holder_(holder), connection_(connection), parent_(parent)
    {
        if (auto* atom = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, 8, "WM_STATE"), nullptr)) {
            wmState_ = atom->atom;
            std::free(atom);
        }
        QCoreApplication::instance()->installEventFilter(this);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~DialogAnchor() override
    {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            application->removeNativeEventFilter(this);
            application->removeEventFilter(this);
        }
        delete topLevel_;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_map_notify_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY || event->event != event->window)
            return false;
        for (const Anchored& anchored : anchored_) {
            if (anchored.top != event->window || !anchored.dialog || !anchored.dialog->isVisible())
                continue;
            const auto dialog = static_cast<xcb_window_t>(anchored.dialog->winId());
            // Written again, the property makes the window manager link the
            // two anew.
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, dialog, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW,
                                32, 1, &anchored.top);
            const std::uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(connection_, dialog, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            xcb_flush(connection_);
        }
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Sent before the dialog's window is mapped, where Qt's X11 platform
        // reads the window it is transient for.
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return QObject::eventFilter(watched, event);
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::WindowType type = widget->windowType();
        if (widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip && widget->parentWidget() &&
            widget->parentWidget()->window() == view_ && widget->windowHandle()) {
            QWindow* top = topLevel();
            widget->windowHandle()->setTransientParent(top);
            holder_->setTransientParent(top != holder_ ? top : nullptr);
            anchor(widget, static_cast<xcb_window_t>(top->winId()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    struct Anchored {
        QPointer<QWidget> dialog;
        xcb_window_t top;
    };

    // Notes the dialog, and watches its top-level window being shown again.
    void anchor(QWidget* dialog, xcb_window_t top)
    {
        std::erase_if(anchored_,
                      [dialog](const Anchored& anchored) { return !anchored.dialog || anchored.dialog == dialog; });
        anchored_.push_back(Anchored{dialog, top});
        if (!watched_.insert(top).second)
            return;
        // Added to what this connection selects there already.
        std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        if (auto* attributes =
                xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, top), nullptr)) {
            mask |= attributes->your_event_mask;
            std::free(attributes);
        }
        xcb_change_window_attributes(connection_, top, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }

    // The host's top-level window: the outermost window around the view's
    // that a window manager manages (it marks them with WM_STATE), else the
    // one on the root window. Found afresh each time: a window manager may
    // take the host's window in after the UI opened.
    QWindow* topLevel()
    {
        xcb_window_t managed = XCB_NONE;
        xcb_window_t top = parent_;
        for (xcb_window_t window = parent_; window != XCB_NONE;) {
            xcb_generic_error_t* error = nullptr;
            auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), &error);
            std::free(error);
            if (!tree)
                break;
            top = window;
            if (hasWMState(window))
                managed = window;
            window = tree->parent == tree->root ? XCB_NONE : tree->parent;
            std::free(tree);
        }
        const xcb_window_t found = managed != XCB_NONE ? managed : top;
        if (found == parent_)
            return holder_;
        if (!topLevel_ || topLevel_->winId() != found) {
            delete topLevel_;
            topLevel_ = QWindow::fromWinId(static_cast<WId>(found));
        }
        return topLevel_;
    }

    bool hasWMState(xcb_window_t window) const
    {
        xcb_generic_error_t* error = nullptr;
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, wmState_, XCB_ATOM_ANY, 0, 0), &error);
        std::free(error);
        const bool has = reply && reply->type != XCB_NONE;
        std::free(reply);
        return has;
    }

    QWidget* view_;
    QWindow* holder_;
    xcb_connection_t* connection_;
    xcb_window_t parent_;
    xcb_atom_t wmState_ = XCB_NONE;
    QWindow* topLevel_ = nullptr;
    std::vector<Anchored> anchored_;
    std::set<xcb_window_t> watched_;
};

} // namespace

std::unique_ptr<PluginUI> PluginUI::open(PluginInstance& instance, std::uintptr_t parent)
{
    if (!ensureApplication(parent != 0))
        return nullptr;
    // The instance's engine side, made by its first UI; a failure leaves
    // nothing of this UI behind.
    std::shared_ptr<MetronomeToAuV3Bridge> bridge;
    try {
        bridge = instance.bridge();
    } catch (...) {
        releaseApplication();
        throw;
    }
    setUpFolders(instance.bundlePath());
    instance.attachUI();
    ++openUIs;
    std::shared_ptr<void>& slot = instance.editorState();
    const bool first = !slot;
    std::shared_ptr<void> binding = bindMainQueue(instance.mainRunner());
    PluginEditor& editor = PluginEditor::of(slot, bridge, instance.unit(), [&instance] { instance.runDue(); });
    if (first)
        editor.keepUntilGone(std::move(binding));
    std::unique_ptr<PluginUI> ui(new PluginUI(instance, editor));
    QWidget* view = editor.open();
    if (!view) {
        report("this instance shows its UI already");
        ui.reset();
        return nullptr;
    }
    ui->view_ = view;
    // As in the program's window: a double click's second click goes nowhere
    // when the first closed or replaced what was under it.
    platform::DoubleClickGuard::installFor(view);
    const QSize size = view->sizeHint().expandedTo(QSize(preferredWidth, preferredHeight));
    // The size the host gives the UI's window when it first shows it. Qt
    // writes a base size into the window's size hints only beside a size
    // increment; one of a pixel leaves every size open.
    view->setBaseSize(size);
    view->setSizeIncrement(1, 1);
    if (parent) {
        ui->parent_ = QWindow::fromWinId(static_cast<WId>(parent));
        view->setAttribute(Qt::WA_NativeWindow);
        view->winId();
        view->windowHandle()->setParent(ui->parent_);
        view->setGeometry(0, 0, size.width(), size.height());
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            view->windowHandle()->installEventFilter(
                new KeyForward(view, x11->connection(), static_cast<xcb_window_t>(parent)));
            new DialogAnchor(view, ui->parent_, x11->connection(), static_cast<xcb_window_t>(parent));
        }
    } else {
        view->setWindowTitle(QStringLiteral("Tactivo"));
        view->resize(size);
        view->installEventFilter(new CloseWatch(view, ui->closedByUser_));
    }
    view->show();
    return ui;
}

PluginUI::PluginUI(PluginInstance& instance, PluginEditor& editor) : instance_(instance), editor_(editor)
{ }

PluginUI::~PluginUI()
{
    *alive_ = false;
    if (view_)
        editor_.close();
    delete parent_;
    instance_.detachUI();
    --openUIs;
    releaseApplication();
}

int PluginUI::idle()
{
    const std::shared_ptr<bool> alive = alive_;
    ++idleDepth;
    QCoreApplication::processEvents();
    --idleDepth;
    if (!*alive) {
        // Freed by the host meanwhile: only what it left for now is done.
        releaseApplication();
        return 1;
    }
    // Nothing runs an event loop here, so what was deleted later goes now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    instance_.runDue();
    return closedByUser_ ? 1 : 0;
}

int PluginUI::show()
{
    if (!view_)
        return 1;
    closedByUser_ = false;
    view_->show();
    view_->raise();
    return 0;
}

int PluginUI::hide()
{
    if (view_)
        view_->hide();
    return 0;
}

} // namespace tactivo::lv2
