/*
 * Draws the heads-up card as a widget. It subscribes to its presenter's published message and
 * image, and on each change resizes, re-centres itself in its parent and repaints. The card is a
 * white rounded rectangle with a blue outline, with the picture above the centred text. A left
 * click inside the card asks the presenter to hide at once.
 */
#include "app/shell/HUDView.h"

#include "app/screens/common/Look.h"
#include "app/shell/HUDPresenter.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tactivo {

namespace {

constexpr qreal padding = 16;
constexpr qreal spacing = 8;
constexpr qreal imageSide = 40;
constexpr qreal minimumSide = 200;

} // namespace

HUDView::HUDView(HUDPresenter& presenter, QWidget* parent) : QWidget(parent), presenter_(presenter)
{
    // The card is drawn on a clear background.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    messageSubscription_ = presenter_.message().subscribe([this](const std::string& message) {
        message_ = QString::fromStdString(message);
        contentChanged();
    });
    imageSubscription_ = presenter_.image().subscribe([this](const std::optional<QImage>& image) {
        image_ = image;
        contentChanged();
    });
}

HUDView::~HUDView() = default;

QFont HUDView::messageFont() const
{
    QFont font = Look::smallSystemFont();
    font.setPixelSize(17);
    return font;
}

QSize HUDView::sizeHint() const
{
    // Example: text 100 wide and 20 high, with a picture: content height 20+40+8 = 68; width
    // max(200, 100+32) = 200, height max(200, 68+32) = 200; the hint is 202×202.
    const QFontMetricsF metrics(messageFont());
    const qreal textWidth = metrics.horizontalAdvance(message_);
    qreal contentHeight = metrics.height();
    if (image_)
        contentHeight += imageSide + spacing;
    const qreal width = std::max(minimumSide, std::max(textWidth, imageSide) + 2 * padding);
    const qreal height = std::max(minimumSide, contentHeight + 2 * padding);
    // Two extra pixels around the card; `cardRect` takes them back off and centres the card in the
    // widget.
    return QSize(int(std::ceil(width)) + 2, int(std::ceil(height)) + 2);
}

QRectF HUDView::cardRect() const
{
    const QSize hint = sizeHint();
    QRectF card(0, 0, hint.width() - 2, hint.height() - 2);
    card.moveCenter(QRectF(rect()).center());
    return card;
}

void HUDView::contentChanged()
{
    // Presented as a centred child: keep it centred at its new size.
    if (QWidget* host = parentWidget()) {
        // Bounded by the host's size, so the card never grows past its parent.
        QRect frame(QPoint(0, 0), sizeHint().boundedTo(host->size()));
        frame.moveCenter(host->rect().center());
        setGeometry(frame);
    }
    updateGeometry();
    update();
}

void HUDView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF card = cardRect();

    painter.save();
    painter.setOpacity(0.9);
    QPainterPath shape;
    // The half-pixel inset keeps the 1-pixel outline inside the card's rectangle.
    shape.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), Look::standardCornerRadius, Look::standardCornerRadius);
    painter.fillPath(shape, Qt::white);
    QPen outline(Look::accentBlueColor(), 1);
    outline.setJoinStyle(Qt::MiterJoin);
    painter.strokePath(shape, outline);
    painter.restore();

    const QFont font = messageFont();
    const QFontMetricsF metrics(font);
    qreal contentHeight = metrics.height() + (image_ ? imageSide + spacing : 0);
    // Picture and text are stacked as one block, centred vertically in the card.
    qreal y = card.center().y() - contentHeight / 2;
    if (image_) {
        painter.drawImage(QRectF(card.center().x() - imageSide / 2, y, imageSide, imageSide), *image_);
        y += imageSide + spacing;
    }
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(card.left(), y, card.width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop, message_);
}

void HUDView::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left click inside the card counts; clicks in the widget's clear margin are ignored.
    if (event->button() == Qt::LeftButton && cardRect().contains(event->position()))
        presenter_.hide(0);
}

} // namespace tactivo
