/*
 * Presents and dismisses the heads-up card through a scheduler, by default the main queue. `show`
 * and `hide` post delayed steps; each step first checks the `alive_` token, so steps that fire
 * after the presenter is gone do nothing. The card is a HUDView in a custom-style controller that
 * follows the published message and image. `showRoute` maps each heads-up route kind to a show or
 * a hide.
 */
#include "app/shell/HUDPresenter.h"

#include "app/shell/HUDView.h"
#include "app/store/RouteTypes.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/ViewController.h"

namespace tactivo {

// The default scheduler posts each step to the main queue after `delay` seconds.
HUDPresenter::HUDPresenter()
    : HUDPresenter([](double delay, std::function<void()> step) {
          platform::DispatchQueue::main().asyncAfter(delay, std::move(step));
      })
{ }

HUDPresenter::HUDPresenter(Scheduler scheduler) : scheduler_(std::move(scheduler))
{ }

HUDPresenter::~HUDPresenter()
{
    // Takes away a card still on screen so it does not outlive its presenter.
    dismissCard();
}

void HUDPresenter::show(std::string message, std::optional<QImage> image,
                        std::shared_ptr<platform::ViewController> presenter, std::function<void()> completion,
                        double delay)
{
    // Weak copy: when the presenter is destroyed, `alive_` expires and the step returns without
    // touching `this`.
    std::weak_ptr<bool> alive = alive_;
    scheduler_(delay, [this, alive, message = std::move(message), image = std::move(image),
                       presenter = std::move(presenter), completion = std::move(completion)]() mutable {
        if (!alive.lock())
            return;
        // Published even when a card is already up, so the shown card updates its text and
        // picture.
        message_.set(std::move(message));
        image_.set(std::move(image));
        // A card is already shown: no second card is made, and `completion` is skipped.
        if (hudVC_)
            return;
        presentCard(presenter);
        if (completion)
            completion();
    });
}

void HUDPresenter::hide(double after)
{
    // The check is made now, not when the step runs: a hide requested while only a show is pending
    // is dropped.
    if (!hudVC_)
        return;
    std::weak_ptr<bool> alive = alive_;
    scheduler_(after, [this, alive] {
        if (alive.lock())
            dismissCard();
    });
}

void HUDPresenter::presentCard(const std::shared_ptr<platform::ViewController>& presenter)
{
    auto* card = new HUDView(*this);
    auto controller = std::make_shared<platform::ViewController>(card);
    controller->setModalPresentationStyle(platform::ModalPresentationStyle::custom);
    hudVC_ = controller;
    // With a null presenter, `hudVC_` is still set, so the card counts as shown even though
    // nothing presented it.
    if (presenter)
        presenter->present(controller, false);
}

void HUDPresenter::dismissCard()
{
    if (!hudVC_)
        return;
    // `hudVC_` is cleared before `dismiss` is called, so anything running during the dismissal
    // sees no card.
    std::shared_ptr<platform::ViewController> controller = std::move(hudVC_);
    controller->dismiss(false);
}

void HUDPresenter::showRoute(const RouteTypes& route, std::shared_ptr<platform::ViewController> top,
                             std::function<void()> timerCardShown)
{
    using Kind = RouteTypes::Kind;
    switch (route.kind()) {
    case Kind::countoffDisplay: {
        const auto& countoff = *route.as<RouteTypes::CountoffDisplay>();
        // Measure and beat are zero-based; for example, measure 0, beat 2 reads "Count-off: 1-3".
        const std::string text =
            "Count-off: " + std::to_string(countoff.measure + 1) + "-" + std::to_string(countoff.beat + 1);
        show(text, metronomePicture(), std::move(top), {}, countoff.delay);
        break;
    }
    case Kind::endCountoff:
        // The end of a count-off hides after the route's own delay, not at once.
        hide(route.as<RouteTypes::EndCountoff>()->delay);
        break;
    case Kind::exportingProgressDisplay:
        show("Exporting...", metronomePicture(), std::move(top), {}, 0);
        break;
    case Kind::dismissExportingProgress:
        hide(0);
        break;
    case Kind::beginCalibration:
        show("Calibrating...", std::nullopt, std::move(top), {}, 0);
        break;
    case Kind::endCalibration:
        platform::Console::printLine("End calibration dismiss");
        hide(0);
        break;
    case Kind::timerEndedDisplay:
        show("Metronome timer ended", metronomePicture(), std::move(top), std::move(timerCardShown), 0);
        break;
    // Every other route kind leaves the card alone.
    default:
        break;
    }
}

std::optional<QImage> HUDPresenter::metronomePicture()
{
    // "tab_Metronome2" and "tab_Metronome2.png" name the same picture.
    QImage image(QString::fromStdString((platform::Folders::resources() / "tab_Metronome2.png").string()));
    // When the file is missing or unreadable, there is no picture and cards show text only.
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace tactivo
