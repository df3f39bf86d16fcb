#pragma once

#include "platform/foundation/Published.h"

#include <QImage>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tactivo {

class RouteTypes;

namespace platform {
class ViewController;
} // namespace platform

// Shows and takes away the heads-up card, each after a delay on the main
// queue. Scheduled steps are never cancelled: each runs at its time, in the
// order of their due times (equal times in the order they were scheduled).
class HUDPresenter {
public:
    // Runs step delaySeconds from now on the main thread.
    using Scheduler = std::function<void(double delaySeconds, std::function<void()> step)>;

    // Schedules on the main queue.
    HUDPresenter();
    explicit HUDPresenter(Scheduler scheduler);
    ~HUDPresenter();
    HUDPresenter(const HUDPresenter&) = delete;
    HUDPresenter& operator=(const HUDPresenter&) = delete;

    // The controller showing the card; null while no card is on screen.
    std::shared_ptr<platform::ViewController> hudVC() const { return hudVC_; }

    platform::Published<std::string>& message() { return message_; }
    platform::Published<std::optional<QImage>>& image() { return image_; }

    // After delay: sets the text and picture; when no card is shown, presents
    // one from presenter and then calls completion at once. A card already
    // shown only changes; completion is then not called.
    void show(std::string message, std::optional<QImage> image, std::shared_ptr<platform::ViewController> presenter,
              std::function<void()> completion, double delay);
    // When a card is shown now: takes it away after delay, if one is shown then.
    void hide(double after);

    // The card a heads-up route asks for (count-off, export, calibration,
    // timer) over top; timerCardShown runs once the timer's card is up.
    void showRoute(const RouteTypes& route, std::shared_ptr<platform::ViewController> top,
                   std::function<void()> timerCardShown);

    // The metronome picture the cards show.
    static std::optional<QImage> metronomePicture();

private:
    void presentCard(const std::shared_ptr<platform::ViewController>& presenter);
    void dismissCard();

    Scheduler scheduler_;
    std::shared_ptr<platform::ViewController> hudVC_;
    platform::Published<std::string> message_;
    platform::Published<std::optional<QImage>> image_;
    // Scheduled steps outlive nothing: they check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tactivo
