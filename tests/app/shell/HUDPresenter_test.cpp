/*
 * Checks HUDPresenter against a manual clock. The presenter schedules every step through the
 * function it is given, and the fixture turns that into posts on a ManualRunner, so each test
 * moves time by hand. A show presents a card on the root controller after its delay and calls its
 * completion once. A later show while a card is up only updates text and picture, and a hide
 * schedules a dismissal. Further tests cover the order of steps due together, tap dismissal, card
 * size and colours, and steps that outlive the presenter.
 */
#include "app/shell/HUDPresenter.h"

#include "app/shell/HUDView.h"
#include "platform/foundation/ManualRunner.h"
#include "platform/ui/ViewController.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

using platform::ViewController;

class HUDPresenterTest : public ::testing::Test {
protected:
    // Each scheduled step is posted to clock with its delay, so nothing runs until the test calls
    // advance or runPending.
    HUDPresenterTest()
        : presenter([this](double delay, std::function<void()> step) { clock.post(std::move(step), delay); })
    {
        // A shown 800 by 600 root gives the card a window to centre on and to be painted in.
        root->view()->resize(800, 600);
        root->view()->show();
    }

    std::string message() { return presenter.message().get(); }

    platform::ManualRunner clock;
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    // Declared after clock, so it is built after, and destroyed before, the runner its lambda
    // posts to.
    HUDPresenter presenter;
};

TEST_F(HUDPresenterTest, ShowPresentsTheCardAfterItsDelayAndCallsTheCompletionOnce)
{
    int completions = 0;
    presenter.show(
        "Exporting...", std::nullopt, root, [&] { ++completions; }, 0.5);
    // At 0.49 s the 0.5 s delay has not passed: no card and an empty message. The next 0.01 s
    // reaches it.
    clock.advance(0.49);
    EXPECT_EQ(presenter.hudVC(), nullptr);
    EXPECT_EQ(message(), "");
    clock.advance(0.01);
    ASSERT_NE(presenter.hudVC(), nullptr);
    EXPECT_EQ(root->presentedViewController(), presenter.hudVC());
    EXPECT_EQ(presenter.hudVC()->modalPresentationStyle(), platform::ModalPresentationStyle::custom);
    EXPECT_EQ(message(), "Exporting...");
    EXPECT_EQ(completions, 1);
}

TEST_F(HUDPresenterTest, ASecondShowReplacesTextAndPictureWithoutPresentingOrCompleting)
{
    presenter.show("Count-off: 1-1", std::nullopt, root, {}, 0);
    clock.runPending();
    const auto card = presenter.hudVC();
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    int completions = 0;
    // A second show, delay 0, over a card already shown: the card object must stay the same and
    // this completion must never run.
    presenter.show(
        "Count-off: 1-2", picture, root, [&] { ++completions; }, 0);
    clock.runPending();
    EXPECT_EQ(presenter.hudVC(), card);
    EXPECT_EQ(root->presentedViewController(), card);
    EXPECT_EQ(message(), "Count-off: 1-2");
    EXPECT_EQ(presenter.image().get(), picture);
    EXPECT_EQ(completions, 0);
}

TEST_F(HUDPresenterTest, AHideWhileNoCardIsShownLeavesAPendingShowToStay)
{
    presenter.show("Calibrating...", std::nullopt, root, {}, 1.0);
    // The hide falls due at 0.5 s, before the card appears at 1.0 s; the test expects it to leave
    // that later card in place.
    presenter.hide(0.5);
    clock.advance(5.0);
    ASSERT_NE(presenter.hudVC(), nullptr) << "the card came later and stays";
    presenter.hide(0.1);
    clock.advance(0.1);
    EXPECT_EQ(presenter.hudVC(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(HUDPresenterTest, StepsDueTogetherRunInTheOrderTheyWereScheduled)
{
    presenter.show("first", std::nullopt, root, {}, 0);
    clock.runPending();
    const auto firstCard = presenter.hudVC();
    // Hide and show both fall due at 0.2 s. The hide runs first, so the first card goes and a new
    // one is presented with the new text.
    presenter.hide(0.2);
    presenter.show("second", std::nullopt, root, {}, 0.2);
    clock.advance(0.2);
    ASSERT_NE(presenter.hudVC(), nullptr) << "hidden, then shown anew";
    EXPECT_NE(presenter.hudVC(), firstCard);
    EXPECT_EQ(message(), "second");
}

TEST_F(HUDPresenterTest, ATapOnTheCardDismissesItAndALaterHideFindsNothing)
{
    presenter.show("Count-off: 1-4", std::nullopt, root, {}, 0);
    clock.runPending();
    // Scheduled before the tap and due after it; by then it must find no card.
    presenter.hide(0.1);
    QWidget* card = presenter.hudVC()->view();
    const QPointF centre = QRectF(card->rect()).center();
    // A press and a release at the card's centre, sent straight to the card widget.
    QMouseEvent press(QEvent::MouseButtonPress, centre, card->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, card->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(card, &press);
    QCoreApplication::sendEvent(card, &release);
    clock.runPending();
    EXPECT_EQ(presenter.hudVC(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    clock.advance(0.1); // the earlier hide: nothing left to do
    EXPECT_EQ(presenter.hudVC(), nullptr);
}

TEST_F(HUDPresenterTest, TheCardIsAtLeast200SquareCentredOverTheWindowAndFollowsTheText)
{
    presenter.show("Metronome timer ended", std::nullopt, root, {}, 0);
    clock.runPending();
    QWidget* card = presenter.hudVC()->view();
    EXPECT_GE(card->width(), 200);
    EXPECT_GE(card->height(), 200);
    EXPECT_EQ(card->geometry().center(), root->view()->rect().center());
    // 120 W characters, which must widen the card already shown past 400.
    presenter.show(std::string(120, 'W'), std::nullopt, root, {}, 0);
    clock.runPending();
    EXPECT_GT(card->width(), 400) << "a longer text widens the shown card";
}

TEST_F(HUDPresenterTest, TheCardIsWhiteWithAnAccentOutlineAtNinetyPercent)
{
    presenter.show("Exporting...", std::nullopt, root, {}, 0);
    clock.runPending();
    QWidget* card = presenter.hudVC()->view();
    const QImage shot = card->grab().toImage();
    const QRect frame = static_cast<HUDView*>(card)->cardRect().toRect();
    // Sampled 20 pixels below the card's top edge, inside the card. 0.9 of 255 is 229.5, hence an
    // alpha of 230 within 2.
    const QColor inside = shot.pixelColor(frame.center().x(), frame.top() + 20);
    EXPECT_NEAR(inside.alpha(), 230, 2) << "white drawn at 0.9";
    EXPECT_EQ(inside.red(), 255);
    // On the card's top edge, where the outline is drawn.
    const QColor edge = shot.pixelColor(frame.center().x(), frame.top());
    EXPECT_GT(edge.blue(), edge.red() + 40) << "the accent outline";
    // The widget's corner, outside the card's rectangle.
    EXPECT_EQ(shot.pixelColor(0, 0).alpha(), 0) << "clear around the card";
}

TEST_F(HUDPresenterTest, StepsScheduledBeforeThePresenterIsGoneDoNothing)
{
    auto shortLived = std::make_unique<HUDPresenter>(
        [this](double delay, std::function<void()> step) { clock.post(std::move(step), delay); });
    shortLived->show("late", std::nullopt, root, {}, 1.0);
    // The presenter is destroyed while its show step still waits on the clock; reaching the step's
    // time must present nothing.
    shortLived.reset();
    clock.advance(1.0);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

} // namespace
} // namespace tactivo
