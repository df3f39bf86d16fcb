// The plug-in's UI embedded in a host's X11 window, on an X server of the
// test's own: what the host reads from the UI's window, the keys that reach
// the host's window from it, and the dialogs it opens over that window.
#include "auext/lv2/PluginUI.h"

#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <glib.h>

#include <xcb/xcb.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "auext/lv2/PluginInstance.h"
#include "core/engine/SubdivisionManager.h"
#include "core/host/MetronomeToAuV3Bridge.h"
#include "tests/auext/lv2/LV2TestSupport.h"
#include "tools/lv2host/LV2Host.h"

namespace tactivo::lv2 {
namespace {

// Xvfb on the first free display, for the whole run; the UI makes its own
// application on it, as in a host without Qt.
class VirtualDisplay : public ::testing::Environment {
public:
    void SetUp() override
    {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        server_ = ::fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            ::close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            // -noreset: a server that resets as its last client leaves
            // drops one that connects meanwhile.
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x900x24", "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        // The server writes its display's number once it takes clients.
        std::string number;
        char c = 0;
        while (::read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ready[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        ::unsetenv("QT_QPA_PLATFORM");
    }

    void TearDown() override
    {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }

private:
    pid_t server_ = -1;
};

const auto* folders = ::testing::AddGlobalTestEnvironment(new tactivo::testing::PluginFolders);
const auto* display = ::testing::AddGlobalTestEnvironment(new VirtualDisplay);

constexpr std::uint32_t keySymQ = 0x71;
constexpr std::uint32_t keySymSpace = 0x20;

// The host's side: a connection of its own and the window it hands the UI.
class PluginX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        PluginInstance::Features features;
        features.map = urids.mapFeature();
        instance = PluginInstance::make(48000.0, TACTIVO_LV2_BUNDLE_DIR, features);
        ASSERT_TRUE(instance);
        connection = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(connection));
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        parent = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 600, 900, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection, parent);
        xcb_flush(connection);
    }

    void TearDown() override
    {
        ui.reset();
        if (connection) {
            xcb_destroy_window(connection, parent);
            xcb_disconnect(connection);
        }
    }

    void openUI()
    {
        ui = PluginUI::open(*instance, parent);
        ASSERT_TRUE(ui);
        for (int i = 0; i < 10; ++i)
            ui->idle();
    }

    xcb_window_t view() const { return static_cast<xcb_window_t>(ui->widget()->winId()); }

    // The keycode the server gives the key symbol.
    xcb_keycode_t keycodeOf(std::uint32_t symbol)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
        if (!mapping)
            return 0;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
        xcb_keycode_t found = 0;
        for (int code = 0; code < count && !found; ++code) {
            if (symbols[code * mapping->keysyms_per_keycode] == symbol)
                found = static_cast<xcb_keycode_t>(setup->min_keycode + code);
        }
        std::free(mapping);
        return found;
    }

    // Keys typed on the keyboard with the UI's window focused.
    void type(const std::string& keys)
    {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, view(), XCB_CURRENT_TIME);
        xcb_flush(connection);
        ui->idle();
        ASSERT_EQ(std::system(("xdotool key " + keys).c_str()), 0);
    }

    // A key as a host hands it down to the UI's window: sent by a client.
    void handDown(xcb_keycode_t code, std::uint16_t state)
    {
        for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
            xcb_key_press_event_t event{};
            event.response_type = type;
            event.detail = code;
            event.time = XCB_CURRENT_TIME;
            event.root = screen->root;
            event.event = view();
            event.same_screen = 1;
            event.state = state;
            xcb_send_event(connection, 0, view(), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        }
        xcb_flush(connection);
    }

    // The key events the host's window receives until a release of `last`
    // and what follows it at once, or the bound (only a guard: a busy
    // machine's X server may be slow); the UI's idle calls run meanwhile.
    std::vector<xcb_key_press_event_t> keysAtParentUntil(xcb_keycode_t last)
    {
        std::vector<xcb_key_press_event_t> keys;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool seen = false;
        int passesAfter = 0;
        while (passesAfter < 10 && std::chrono::steady_clock::now() < deadline) {
            ui->idle();
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                const std::uint8_t type = event->response_type & 0x7f;
                if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                    const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                    if (key->event == parent)
                        keys.push_back(*key);
                    seen = seen || (type == XCB_KEY_RELEASE && key->detail == last);
                }
                std::free(event);
            }
            if (seen)
                ++passesAfter;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return keys;
    }

    // Those of one key, each as press (true) or release (false).
    static std::vector<bool> pressesOf(const std::vector<xcb_key_press_event_t>& keys, xcb_keycode_t code)
    {
        std::vector<bool> found;
        for (const auto& key : keys) {
            if (key.detail == code)
                found.push_back((key.response_type & 0x7f) == XCB_KEY_PRESS);
        }
        return found;
    }

    // Runs the UI's idle calls until the condition holds, or the bound (only
    // a guard: a busy machine's X server may be slow).
    void idleUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            ui->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    lv2host::URIDMap urids;
    std::unique_ptr<PluginInstance> instance;
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t parent = 0;
    std::unique_ptr<PluginUI> ui;
};

TEST_F(PluginX11Test, TheUIsWindowCarriesItsSizeAsItsBaseSizeInItsSizeHints)
{
    openUI();
    ASSERT_FALSE(HasFailure());
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, view(), XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
        nullptr);
    ASSERT_TRUE(reply);
    ASSERT_EQ(xcb_get_property_value_length(reply), 18 * 4);
    std::uint32_t hints[18];
    std::memcpy(hints, xcb_get_property_value(reply), sizeof hints);
    std::free(reply);
    // ICCCM's WM_SIZE_HINTS: flags, x, y, width, height, min, max, increments,
    // aspects, base, gravity.
    constexpr std::uint32_t minimumSize = 1u << 4;
    constexpr std::uint32_t baseSize = 1u << 8;
    const QSize size = ui->widget()->size();
    EXPECT_GE(size.width(), 480);
    EXPECT_GE(size.height(), 800);
    ASSERT_TRUE(hints[0] & baseSize) << "flags " << hints[0];
    EXPECT_EQ(hints[15], static_cast<std::uint32_t>(size.width()));
    EXPECT_EQ(hints[16], static_cast<std::uint32_t>(size.height()));
    // The minimum stays its own: a window manager takes a base size without
    // one as the minimum.
    ASSERT_TRUE(hints[0] & minimumSize) << "flags " << hints[0];
    EXPECT_LT(hints[5], static_cast<std::uint32_t>(size.width()));
    EXPECT_LT(hints[6], static_cast<std::uint32_t>(size.height()));
}

TEST_F(PluginX11Test, KeysTypedThatTheUIDoesNotUseReachTheHostsWindow)
{
    openUI();
    ASSERT_FALSE(HasFailure());
    const xcb_keycode_t q = keycodeOf(keySymQ);
    const xcb_keycode_t space = keycodeOf(keySymSpace);
    ASSERT_NE(q, 0);
    ASSERT_NE(space, 0);

    // Ctrl+Q means nothing to the UI: it reaches the host, press and release.
    type("ctrl+q");
    std::vector<xcb_key_press_event_t> keys = keysAtParentUntil(q);
    EXPECT_EQ(pressesOf(keys, q), (std::vector<bool>{true, false}));
    for (const auto& key : keys) {
        if (key.detail == q && (key.response_type & 0x7f) == XCB_KEY_PRESS) {
            EXPECT_TRUE(key.state & XCB_MOD_MASK_CONTROL);
        }
    }

    // The space bar starts the metronome and stays in the UI; a Ctrl+Q
    // after it shows that everything before has been handled.
    type("space");
    type("ctrl+q");
    keys = keysAtParentUntil(q);
    EXPECT_EQ(pressesOf(keys, space), std::vector<bool>{});
    EXPECT_EQ(pressesOf(keys, q), (std::vector<bool>{true, false}));
    SubdivisionManager& manager = instance->bridge()->subdivisionManager();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!manager.metronomeState().isPlaying && std::chrono::steady_clock::now() < deadline) {
        ui->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(manager.metronomeState().isPlaying);
}

TEST_F(PluginX11Test, KeysTheHostHandsDownDoNotGoBackToIt)
{
    openUI();
    ASSERT_FALSE(HasFailure());
    const xcb_keycode_t q = keycodeOf(keySymQ);
    ASSERT_NE(q, 0);
    // A host that passes its window's keys down to the UI (as suil does) has
    // seen them already; sent back up, they would go round for good. Only
    // the typed Ctrl+Q after it arrives.
    handDown(q, XCB_MOD_MASK_CONTROL);
    type("ctrl+q");
    EXPECT_EQ(pressesOf(keysAtParentUntil(q), q), (std::vector<bool>{true, false}));
}

// Counts the mouse presses Qt hands the UI's window, and the marks made on
// that window: once Qt has read a mark, it has handled what the X server
// sent it before.
class ViewClicks : public QObject, public QAbstractNativeEventFilter {
public:
    ViewClicks(QWindow* view, xcb_connection_t* connection) : view_(view), connection_(connection)
    {
        if (auto* atom =
                xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 12, "TACTIVO_MARK"), nullptr)) {
            mark_ = atom->atom;
            std::free(atom);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ViewClicks() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    void mark()
    {
        const std::uint32_t value = ++marksMade_;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(view_->winId()), mark_,
                            XCB_ATOM_CARDINAL, 32, 1, &value);
        xcb_flush(connection_);
    }

    bool markRead() const { return marksRead_ == marksMade_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_property_notify_event_t*>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
            event->atom == mark_)
            ++marksRead_;
        return false;
    }

    int presses = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWindowType() &&
            (watched == view_ || view_->isAncestorOf(static_cast<QWindow*>(watched))))
            ++presses;
        return false;
    }

private:
    QWindow* view_;
    xcb_connection_t* connection_;
    xcb_atom_t mark_ = XCB_NONE;
    int marksMade_ = 0;
    int marksRead_ = 0;
};

TEST_F(PluginX11Test, ADialogOfTheUIStaysOverTheHostsTopLevelWindowAndHoldsTheUIsClicks)
{
    // The windows the host puts around the one it hands the UI, outermost
    // first, and which of them a window manager marks as its client (-1:
    // none, no window manager). The dialog is transient for that client,
    // else for the window on the root.
    struct Case {
        const char* host;
        int around;
        int managed;
        int transientFor;
    };
    const Case cases[] = {
        {"the handed window on the root", 0, -1, -1},
        {"inside two windows, no window manager", 2, -1, 0},
        {"inside a client in a window manager's frame", 2, 1, 1},
    };
    const xcb_atom_t wmState = [this] {
        auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 8, "WM_STATE"), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    }();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.host);
        std::vector<xcb_window_t> around;
        for (int i = 0; i < test.around; ++i) {
            around.push_back(xcb_generate_id(connection));
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, around.back(), i == 0 ? screen->root : around[i - 1], 0,
                              0, 600, 900, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            if (i == test.managed) {
                const std::uint32_t normal[] = {1, XCB_NONE};
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, around.back(), wmState, wmState, 32, 2, normal);
            }
            xcb_map_window(connection, around.back());
        }
        if (!around.empty())
            xcb_reparent_window(connection, parent, around.back(), 0, 0);
        xcb_flush(connection);
        ASSERT_NO_FATAL_FAILURE(openUI());
        const xcb_window_t expected = test.transientFor < 0 ? parent : around[test.transientFor];

        // As the UI presents its alerts.
        auto* dialog = new QDialog(ui->widget());
        dialog->setWindowModality(Qt::WindowModal);
        dialog->resize(200, 100);
        dialog->open();
        const auto dialogWindow = static_cast<xcb_window_t>(dialog->winId());
        const auto viewable = [&] {
            auto* attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, dialogWindow), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            return viewable;
        };
        idleUntil(viewable);
        ASSERT_TRUE(viewable());
        auto* transient = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, dialogWindow, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        ASSERT_TRUE(transient);
        ASSERT_EQ(xcb_get_property_value_length(transient), 4);
        EXPECT_EQ(*static_cast<xcb_window_t*>(xcb_get_property_value(transient)), expected);
        std::free(transient);

        // A click on the UI beside the dialog does nothing until it closes.
        auto clicks = std::make_unique<ViewClicks>(ui->widget()->windowHandle(), connection);
        const QPoint beside = ui->widget()->mapToGlobal(QPoint(20, 20));
        const std::string click =
            "xdotool mousemove " + std::to_string(beside.x()) + " " + std::to_string(beside.y()) + " click 1";
        for (const bool open : {true, false}) {
            if (!open)
                dialog->reject();
            ASSERT_EQ(std::system(click.c_str()), 0);
            clicks->mark();
            idleUntil([&] { return clicks->markRead(); });
            ASSERT_TRUE(clicks->markRead());
            EXPECT_EQ(clicks->presses, open ? 0 : 1) << (open ? "with the dialog open" : "after it closed");
        }
        clicks.reset();
        delete dialog;
        ui.reset();
        if (!around.empty())
            xcb_reparent_window(connection, parent, screen->root, 0, 0);
        for (const xcb_window_t window : around)
            xcb_destroy_window(connection, window);
        xcb_flush(connection);
    }
}

TEST_F(PluginX11Test, KeysTypedIntoTheUIUnderItsDialogReachTheHostsWindow)
{
    openUI();
    ASSERT_FALSE(HasFailure());
    const xcb_keycode_t q = keycodeOf(keySymQ);
    ASSERT_NE(q, 0);
    auto* dialog = new QDialog(ui->widget());
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    // The dialog takes the keyboard as it shows; only then is the UI's
    // window beneath given it for the typing.
    idleUntil([&] { return QGuiApplication::focusWindow() == dialog->windowHandle(); });
    ASSERT_EQ(QGuiApplication::focusWindow(), dialog->windowHandle());
    type("ctrl+q");
    EXPECT_EQ(pressesOf(keysAtParentUntil(q), q), (std::vector<bool>{true, false}));
    delete dialog;
}

TEST_F(PluginX11Test, AHostThatClosesTheUIFromWithinItsIdleCallTakesItAway)
{
    openUI();
    ASSERT_FALSE(HasFailure());
    // Qt runs the host's GLib main context inside the UI's idle call, so a
    // host's Quit (here a source of that context) may free the UI there,
    // before the idle call returns to the host.
    using Self = std::remove_pointer_t<decltype(this)>;
    g_idle_add(
        [](gpointer test) -> gboolean {
            static_cast<Self*>(test)->ui.reset();
            return G_SOURCE_REMOVE;
        },
        this);
    PluginUI* running = ui.get();
    EXPECT_EQ(running->idle(), 1);
    EXPECT_FALSE(ui);
    // The application the UI made went with it, once Qt had returned.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

} // namespace
} // namespace tactivo::lv2
