// The program's keyboard over every screen it presents: real key events
// through the window system's path (shortcuts first, then the focused
// widget and up), on the program's own scene, store and router.
#include "app/editors/PickerWithKeyboard.h"
#include "app/shell/SceneDelegate.h"
#include "app/shell/TabShellRouter.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/PresentedKeys.h"
#include "platform/ui/TabBarController.h"
#include "tests/app/shell/SceneTestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace tactivo {
namespace {

// The dispatched actions, as the action trace writes them to standard error.
class ActionTrace {
public:
    // For this object's lifetime, points the process's standard error at a file in a temporary
    // folder, keeping a duplicate of the old descriptor to put back later.
    ActionTrace()
    {
        // Flushed first, so output written before the redirect does not land in the trace file.
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        // O_TRUNC empties the file, so each ActionTrace counts only the actions from its own
        // lifetime.
        const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~ActionTrace()
    {
        // Flushed before restoring, so pending output still goes to the trace file.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    // Lines that start with `prefix` and hold `text`.
    std::size_t count(const std::string& prefix, const std::string& text = {})
    {
        // Flushed so everything written so far is in the file before it is read.
        std::fflush(stderr);
        std::ifstream in(path_);
        std::size_t found = 0;
        for (std::string line; std::getline(in, line);)
            found += line.rfind(prefix, 0) == 0 && line.find(text) != std::string::npos;
        return found;
    }

private:
    // Declared before path_, which is built from its path.
    testing::TemporaryFolder folder_{"tactivo-keys"};
    std::string path_ = (folder_.path() / "trace.txt").string();
    int saved_ = -1;
};

class KeyRoutingTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The last test's folders went after its tear-down, and their watches
        // may have asked for a listing since.
        testing::settleSceneBackgroundWork();
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        ::setenv("TACTIVO_TRACE", "actions", 1);
        ::setenv("TACTIVO_AUDIO", "null", 1);
        // Config and data go to the test's own temporary home. Actions are traced to standard
        // error for ActionTrace, and audio uses the null backend. The defaults are then reset, so
        // nothing from earlier runs is read.
        platform::UserDefaults::resetForTesting();
        // Launched before: no walkthrough.
        SceneDelegate::checkLaunchVersion(std::string(SceneDelegate::buildNumber));
        SceneDelegate::Options options;
        // Audio start is a no-op and media controls are off, so the scene needs neither.
        options.initializeAudio = [](bool) {};
        options.mediaControls = false;
        scene = std::make_unique<SceneDelegate>(options);
        scene->configureScene();
        // Activated so key events go to this window and its shortcuts.
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        // Each trigger of the &Quit menu action adds one to quits, which the tests compare before
        // and after a key.
        for (QAction* action : window()->menuBar()->findChildren<QAction*>())
            if (action->text() == QStringLiteral("&Quit"))
                QObject::connect(action, &QAction::triggered, [this] { ++quits; });
    }
    void TearDown() override
    {
        // The scene goes first. Deferred deletes are then delivered so widgets queued with
        // deleteLater are destroyed before background work is settled and the next test builds its
        // scene.
        scene.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testing::settleSceneBackgroundWork();
        ::unsetenv("TACTIVO_TRACE");
        ::unsetenv("TACTIVO_AUDIO");
        platform::UserDefaults::resetForTesting();
    }

    QMainWindow* window() const { return scene->window(); }
    TactivoStore& store() const { return *scene->mainStore(); }
    // The store's metronome bpm; the keyboard test checks it is unchanged to tell whether a key
    // reached the main screen.
    float tempo() const { return store().state()->appMetronomeState.metronome.bpm(); }

    // The keyboard types into the modal dialog when one is open, else into
    // the main window (whose window passes keys on to an open picker).
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* modal = QApplication::activeModalWidget();
        QTest::keyClick(modal ? modal->windowHandle() : window()->windowHandle(), key, modifiers);
        QApplication::processEvents();
    }

    // What covers the main screen now: a dialog's, a picker's or a presented
    // screen's name, or "" for none.
    static QString covering(QWidget* window)
    {
        // Checked in this order: a popup first, then a modal dialog by its window title, then the
        // top presented screen by its class name.
        if (QApplication::activePopupWidget())
            return QStringLiteral("picker");
        if (QWidget* modal = QApplication::activeModalWidget())
            return modal->windowTitle();
        if (QWidget* screen = platform::PresentedKeys::topScreen(window))
            return QString::fromLatin1(screen->metaObject()->className());
        return {};
    }

    void dispatch(const TactivoActions& action) { store().dispatch(action); }

    testing::TemporaryFolder home{"tactivo-keys-home"};
    std::unique_ptr<SceneDelegate> scene;
    int quits = 0;
};

struct Screen {
    const char* name;
    // Opens this screen over the main window of the test it is given.
    std::function<void(KeyRoutingTest&)> open;
    // What Return presses: a button's text, or "" for nothing.
    const char* returnPresses;
    // Whether Return closes it (a refused Done keeps it).
    bool returnCloses;
    // Whether a text field has the keyboard when it opens: the space bar types.
    bool takesText = false;
};

TEST_F(KeyRoutingTest, EveryPresentedScreenTakesTheKeysItsOwnAndNoneReachesTheMainScreen)
{
    const std::string firstLayer = store().state()->appMetronomeState.metronome.subdivisions.front().subdivisionID;
    // Opens the first layer's settings, focuses the first visible picker on that screen and types
    // F4 to it, leaving what that opens to take the following keys.
    auto openPicker = [firstLayer](KeyRoutingTest& test) {
        test.dispatch(TactivoActions::linkPressed(ControlType::subdivisionInfo(firstLayer)));
        QWidget* screen = platform::PresentedKeys::topScreen(test.window());
        ASSERT_TRUE(screen);
        PickerWithKeyboard* picker = nullptr;
        // Only the first visible one; findChildren also returns hidden pickers.
        for (PickerWithKeyboard* candidate : screen->findChildren<PickerWithKeyboard*>())
            if (!picker && candidate->isVisible())
                picker = candidate;
        ASSERT_TRUE(picker);
        picker->setFocus();
        test.type(Qt::Key_F4);
    };
    const std::vector<Screen> screens{
        {"time signature",
         [](KeyRoutingTest& test) { test.dispatch(TactivoActions::linkPressed(ControlType::timeSignatureButton())); },
         "Done", true},
        {"add subdivision",
         [](KeyRoutingTest& test) { test.dispatch(TactivoActions::linkPressed(ControlType::addSubdivision())); }, "Add",
         true},
        {"subdivision settings",
         [firstLayer](KeyRoutingTest& test) {
             test.dispatch(TactivoActions::linkPressed(ControlType::subdivisionInfo(firstLayer)));
         },
         "Done", true},
        {"walkthrough",
         [](KeyRoutingTest& test) { test.dispatch(TactivoActions::linkPressed(ControlType::walkthrough())); }, "",
         false},
        {"save dialog",
         [](KeyRoutingTest& test) {
             test.dispatch(TactivoActions::buttonPressed(ControlType::showSaveMetronomeWindow(std::nullopt)));
         },
         "Save", true, true},
        {"audio export",
         [](KeyRoutingTest& test) { test.dispatch(TactivoActions::route(RouteTypes::showAudioExportWindow())); },
         nullptr, false},
        {"MIDI export",
         [](KeyRoutingTest& test) { test.dispatch(TactivoActions::route(RouteTypes::showMIDIExportWindow())); },
         nullptr, false},
        {"question alert",
         [](KeyRoutingTest& test) {
             test.dispatch(
                 TactivoActions::route(RouteTypes::showConfirmationAlert("Turn on sequencer?", "", "Turn on", {}, {})));
         },
         "Turn on", true},
        {"tempo entry",
         [](KeyRoutingTest& test) {
             // A tempo entry with 90 filled in, a number pad and a Done button.
             test.dispatch(TactivoActions::route(RouteTypes::showTextInputAlert(
                 "Tempo", "Enter a tempo (1-500)", std::string("90"), KeyboardType::numberPad, "Done", {})));
         },
         "Done", true},
        {"picker", openPicker, "Done", true},
    };
    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Each of these keys is tried on each screen, with a fresh trace and a freshly opened screen
    // for every pair.
    const std::vector<Key> keys{
        {"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Return", Qt::Key_Return, Qt::NoModifier},
        {"Space", Qt::Key_Space, Qt::NoModifier},   {"Up", Qt::Key_Up, Qt::NoModifier},
        {"Down", Qt::Key_Down, Qt::NoModifier},     {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier},
    };
    for (const Screen& screen : screens) {
        for (const Key& key : keys) {
            // Return on the export forms starts an export: its walk presses it.
            if (key.key == Qt::Key_Return && !screen.returnPresses)
                continue;
            SCOPED_TRACE(std::string(screen.name) + ", " + key.name);
            // Created before the screen opens, so the trace holds only this case's actions.
            ActionTrace trace;
            screen.open(*this);
            const QString shown = covering(window());
            ASSERT_FALSE(shown.isEmpty()) << "nothing opened";
            // A dialog or a picker holds the keyboard; a presented screen
            // leaves the space bar to start and stop.
            const bool holdsKeyboard = QApplication::activeModalWidget() || QApplication::activePopupWidget();
            const float tempoBefore = tempo();
            const int quitsBefore = quits;
            QString pressed;
            // The widget whose buttons are watched: the modal dialog if any, else the popup, else
            // the top presented screen.
            QWidget* holder = QApplication::activeModalWidget()   ? QApplication::activeModalWidget()
                              : QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                                  : platform::PresentedKeys::topScreen(window());
            for (QAbstractButton* button : holder->findChildren<QAbstractButton*>())
                // Pressed comes before the click, which may free the button.
                QObject::connect(button, &QAbstractButton::pressed,
                                 [&pressed, text = button->text()] { pressed = text; });

            type(key.key, key.modifiers);

            // Any change of tempo means the key went through to the main screen.
            EXPECT_EQ(tempo(), tempoBefore) << "a key reached the main screen";
            // The program quits over a presented screen as it is; what holds
            // the keyboard closes first.
            const bool closes = key.key == Qt::Key_Escape || (key.modifiers == Qt::ControlModifier && holdsKeyboard) ||
                                (key.key == Qt::Key_Return && screen.returnCloses);
            // Closed means something other than the opened screen now covers the window, or
            // nothing does.
            EXPECT_EQ(covering(window()) != shown, closes) << "showing " << covering(window()).toStdString();
            // Ctrl+Q asks to quit exactly once whatever is shown; no other key asks at all.
            EXPECT_EQ(quits - quitsBefore, key.modifiers == Qt::ControlModifier ? 1 : 0);
            if (key.key == Qt::Key_Return) {
                // Return must press exactly the screen's default button, recognised by its text.
                EXPECT_EQ(pressed, QString::fromUtf8(screen.returnPresses));
            } else if (key.key == Qt::Key_Space || key.key == Qt::Key_Up || key.key == Qt::Key_Down) {
                EXPECT_EQ(pressed, QString()) << "the key pressed a button";
            }
            // Space toggles the metronome only on a presented screen with no text field taking
            // keys; a dialog, a picker or a typing field keeps it.
            const bool startStops = key.key == Qt::Key_Space && !holdsKeyboard && !screen.takesText;
            EXPECT_EQ(trace.count("sendMetronomeToggleCommand"), startStops ? 1u : 0u);

            // Closed for the next case, as a user would.
            while (!covering(window()).isEmpty()) {
                const QString before = covering(window());
                type(Qt::Key_Escape);
                if (covering(window()) == before)
                    break;
            }
            ASSERT_TRUE(covering(window()).isEmpty()) << "left open: " << covering(window()).toStdString();
            // An odd number of toggles leaves the metronome running; stopping it keeps the next
            // case from starting that way.
            if (trace.count("sendMetronomeToggleCommand") % 2)
                dispatch(TactivoActions::sendMetronomeStopCommand());
        }
    }
}

TEST_F(KeyRoutingTest, TheSaveScreenTakesTheTypedNameSpacesIncludedAndReturnSavesIt)
{
    ActionTrace trace;
    // Ctrl+S must open the save screen with its name field focused.
    type(Qt::Key_S, Qt::ControlModifier);
    QWidget* screen = platform::PresentedKeys::topScreen(window());
    ASSERT_TRUE(screen && screen->objectName() == QStringLiteral("saveDialog")) << "Ctrl+S opened no save screen";
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr) << "the keyboard is not in a text field";
    EXPECT_EQ(field->objectName(), QStringLiteral("metronomeNameField"));
    // Each character, the space included, is clicked on the main window's handle; the field must
    // receive all of them.
    for (const char character : std::string("Set list 2"))
        QTest::keyClick(window()->windowHandle(), character);
    QApplication::processEvents();
    EXPECT_EQ(field->text(), QStringLiteral("Set list 2"));
    // The prefix sendMetronome matches toggle, start and stop commands alike.
    EXPECT_EQ(trace.count("sendMetronome"), 0u) << "a space started or stopped the metronome";

    type(Qt::Key_Return);
    // Exactly one buttonPressed line carrying the typed name.
    EXPECT_EQ(trace.count("buttonPressed", "Set list 2"), 1u);
}

TEST_F(KeyRoutingTest, OnEveryTabTheSpaceBarStartsAndStopsAndNeverPressesTheFocusedButton)
{
    auto tabs = scene->router()->tabController();
    // Each tab in turn: select it, focus its first visible enabled button, press Space once.
    for (const auto& controller : tabs->viewControllers()) {
        SCOPED_TRACE(controller->tabBarItem().title.toStdString());
        tabs->setSelectedViewController(controller);
        QApplication::processEvents();
        QWidget* page = controller->view();
        int clicks = 0;
        QAbstractButton* focused = nullptr;
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->isEnabled()) {
                focused = button;
                break;
            }
        }
        ActionTrace trace;
        if (focused) {
            QObject::connect(focused, &QAbstractButton::clicked, [&clicks] { ++clicks; });
            focused->setFocus();
        }
        type(Qt::Key_Space);
        EXPECT_EQ(clicks, 0) << "the space bar pressed " << (focused ? focused->text().toStdString() : "");
        // Whichever command the tab sends, Space must produce exactly one start, stop or toggle.
        EXPECT_EQ(trace.count("sendMetronomeToggleCommand") + trace.count("sendMetronomeStartCommand") +
                      trace.count("sendMetronomeStopCommand"),
                  1u);
        // Stopped again so the next tab begins with a stopped metronome.
        dispatch(TactivoActions::sendMetronomeStopCommand());
        QApplication::processEvents();
    }
}

} // namespace
} // namespace tactivo
