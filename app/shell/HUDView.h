#pragma once

#include "platform/foundation/Subscription.h"

#include <QImage>
#include <QWidget>

#include <optional>

namespace tactivo {

class HUDPresenter;

// The heads-up card: an optional 40 x 40 picture above a line of black text,
// at least 200 x 200, on a white rounded card with an accent outline, drawn
// at 90 % opacity. Redraws when the presenter's text or picture changes; a
// tap takes the card away.
class HUDView : public QWidget {
public:
    explicit HUDView(HUDPresenter& presenter, QWidget* parent = nullptr);
    ~HUDView() override;

    QSize sizeHint() const override;
    // The card's rectangle inside the widget.
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void contentChanged();
    QFont messageFont() const;

    HUDPresenter& presenter_;
    QString message_;
    std::optional<QImage> image_;
    platform::Subscription messageSubscription_;
    platform::Subscription imageSubscription_;
};

} // namespace tactivo
