#include "platform/ui/DoubleClickGuard.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace tactivo::platform {
namespace {

// Counts every press, double click and release that reaches it.
class CountingButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    int presses = 0;
    int doubleClicks = 0;
    int releases = 0;
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        QPushButton::mousePressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        ++doubleClicks;
        QPushButton::mouseDoubleClickEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        ++releases;
        QPushButton::mouseReleaseEvent(event);
    }
};

// A window with a button filling it and a screen over it whose own button
// may close it, as a sheet's Save does.
class DoubleClickGuardTest : public ::testing::Test {
protected:
    DoubleClickGuardTest()
    {
        QApplication::instance()->installEventFilter(guard.get());
        window.resize(300, 300);
        under = new CountingButton(QStringLiteral("Under"), &window);
        under->setGeometry(0, 0, 300, 300);
        QObject::connect(under, &QPushButton::clicked, [this] { ++under->clicks; });
        screen = new QWidget(&window);
        screen->setGeometry(0, 0, 300, 300);
        button = new CountingButton(QStringLiteral("Save"), screen);
        button->setGeometry(100, 130, 100, 40);
        QObject::connect(button, &QPushButton::clicked, [this] {
            ++button->clicks;
            if (closes)
                screen->hide();
        });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void doubleClick(QWindow* target) { QTest::mouseDClick(target, Qt::LeftButton, {}, QPoint(150, 150)); }

    // Shows `popup` (a menu or dialog of its own window) filled by an entry
    // whose click hides it: the second click was queued for it and reaches it
    // hidden, before it is freed.
    static CountingButton* showClosingPopup(QWidget& popup)
    {
        popup.resize(300, 300);
        auto* entry = new CountingButton(QStringLiteral("Duplicate"), &popup);
        entry->setGeometry(0, 0, 300, 300);
        QObject::connect(entry, &QPushButton::clicked, [entry, &popup] {
            ++entry->clicks;
            popup.hide();
        });
        popup.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&popup));
        return entry;
    }

    std::unique_ptr<DoubleClickGuard> guard = std::make_unique<DoubleClickGuard>();
    QWidget window;
    CountingButton* under = nullptr;
    QWidget* screen = nullptr;
    CountingButton* button = nullptr;
    bool closes = true;
};

TEST_F(DoubleClickGuardTest, TheSecondClickOfADoubleClickThatClosedItsScreenReachesNothingBeneath)
{
    doubleClick(window.windowHandle());
    EXPECT_EQ(button->clicks, 1);
    EXPECT_EQ(under->presses + under->doubleClicks + under->releases + under->clicks, 0);

    // The next click is a click of its own.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(150, 150));
    EXPECT_EQ(under->clicks, 1);
}

TEST_F(DoubleClickGuardTest, ADoubleClickOnAWidgetThatStaysReachesItWhole)
{
    closes = false;
    doubleClick(window.windowHandle());
    EXPECT_EQ(button->presses, 2) << "the first press and the double click's";
    EXPECT_EQ(button->doubleClicks, 1);
    EXPECT_EQ(button->releases, 2);
    EXPECT_EQ(button->clicks, 2);
}

TEST_F(DoubleClickGuardTest, TheSecondClickReachesNoWindowTheFirstClosed)
{
    QWidget popup;
    CountingButton* entry = showClosingPopup(popup);
    doubleClick(popup.windowHandle());
    EXPECT_EQ(entry->clicks, 1);
    EXPECT_EQ(entry->presses, 1);
    EXPECT_EQ(entry->releases, 1);
}

// A plug-in's interface inside a host's application: its guard looks after
// its own windows (its menus and dialogs among them) and leaves the host's
// windows their clicks as they come.
TEST_F(DoubleClickGuardTest, AGuardForOneWidgetLooksAfterItsWindowsAlone)
{
    QApplication::instance()->removeEventFilter(guard.get());
    QWidget host;
    DoubleClickGuard::installFor(&host);
    // Not the guarded widget's: both clicks go where they fall.
    doubleClick(window.windowHandle());
    EXPECT_EQ(button->clicks, 1);
    EXPECT_EQ(under->clicks, 1) << "the second click is the click of the widget beneath";

    // A window of a widget in the guarded one, as a menu of the interface.
    QWidget plugIn;
    DoubleClickGuard::installFor(&plugIn);
    QWidget menu(&plugIn, Qt::Window);
    CountingButton* entry = showClosingPopup(menu);
    doubleClick(menu.windowHandle());
    EXPECT_EQ(entry->clicks, 1);
    EXPECT_EQ(entry->presses, 1);
    EXPECT_EQ(entry->releases, 1);
}

} // namespace
} // namespace tactivo::platform
