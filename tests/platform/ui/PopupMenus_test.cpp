#include "platform/ui/PopupMenus.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tactivo::platform {
namespace {

void mouse(QMenu& menu, QEvent::Type type, QAction* entry)
{
    const QPoint at = menu.actionGeometry(entry).center();
    QMouseEvent event(type, at, menu.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&menu, &event);
}

void click(QMenu& menu, QAction* entry)
{
    mouse(menu, QEvent::MouseButtonPress, entry);
    mouse(menu, QEvent::MouseButtonRelease, entry);
}

// A menu kept for every popup, as a tool button's: each popup answers one choice.
TEST(PopupMenusTest, AMenuAnswersOneChoiceAPopupWhateverReachesItAsItCloses)
{
    QWidget owner;
    owner.resize(200, 200);
    owner.show();
    QMenu menu(&owner);
    std::vector<std::string> chosen;
    QAction* first = menu.addAction(QStringLiteral("Export mic audio"));
    QAction* second = menu.addAction(QStringLiteral("Export both"));
    QObject::connect(first, &QAction::triggered, [&] { chosen.push_back("first"); });
    QObject::connect(second, &QAction::triggered, [&] { chosen.push_back("second"); });
    answerOncePerPopup(&menu);

    menu.popup(owner.mapToGlobal(QPoint(10, 10)));
    click(menu, first);
    // Queued behind the choice on a busy main thread: a double click's
    // second click, a click on the other entry, Return.
    mouse(menu, QEvent::MouseButtonDblClick, first);
    mouse(menu, QEvent::MouseButtonRelease, first);
    click(menu, second);
    QTest::keyClick(&menu, Qt::Key_Return);
    EXPECT_EQ(chosen, (std::vector<std::string>{"first"}));

    menu.popup(owner.mapToGlobal(QPoint(10, 10)));
    click(menu, second);
    EXPECT_EQ(chosen, (std::vector<std::string>{"first", "second"}));
}

} // namespace
} // namespace tactivo::platform
