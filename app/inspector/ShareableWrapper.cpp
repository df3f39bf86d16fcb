/*
 * Paints a share card: a rounded background sized by cardRect(), a header with the icon and the
 * title over the date line, then the subclass's body, drawn by paintBody() into bodyRect() with
 * painting clipped to the card. The subclass's bodyHeight() sets the card's height, so cardRect()
 * and bodyRect() follow the same sums that paintEvent() draws with. dateString() is read again on
 * each paint, and colours depend on the scheme alone.
 */
#include "app/inspector/ShareableWrapper.h"

#include "platform/foundation/Folders.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tactivo {

namespace {

constexpr int headlineSize = 17;
constexpr int dateLineSize = 17;

const QImage& iconImage()
{
    // Loaded once from the resources folder and kept for the program's life; a missing file gives
    // a null image, and paintEvent() then skips the icon but keeps its space.
    static const QImage image(QString::fromStdString((platform::Folders::resources() / "tactivo_icon.png").string()));
    return image;
}

} // namespace

ShareableWrapper::ShareableWrapper(QString title, QString dateString, ColorScheme colorScheme, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), dateString_(std::move(dateString)), colorScheme_(colorScheme)
{
    // Rendered into a transparent image: nothing but the card is filled.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

QFont ShareableWrapper::systemFont(int pixelSize, QFont::Weight weight)
{
    // Starts from the application font so the family follows it; only size and weight are
    // overridden.
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor ShareableWrapper::backgroundColor(ColorScheme scheme)
{
    switch (scheme) {
    case ColorScheme::light:
        return QColor::fromRgbF(0.95f, 0.95f, 0.95f);
    case ColorScheme::dark:
        return QColor::fromRgbF(0.2f, 0.2f, 0.2f);
    case ColorScheme::unspecified:
        break;
    }
    return QColor(Qt::white);
}

QColor ShareableWrapper::primaryColor(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor(Qt::white) : QColor(Qt::black);
}

QColor ShareableWrapper::secondaryColor(ColorScheme scheme)
{
    // Alpha 153 draws the date line at 60% opacity.
    return scheme == ColorScheme::dark ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153);
}

double ShareableWrapper::headerHeight() const
{
    const double texts = QFontMetricsF(systemFont(headlineSize, QFont::DemiBold)).height() +
                         QFontMetricsF(systemFont(dateLineSize)).height();
    // The header is as tall as the padded icon (50 + 2 * 4 = 58) or the two text lines together,
    // whichever is more.
    return std::max(iconSize + 2 * iconPadding, texts);
}

QRectF ShareableWrapper::cardRect() const
{
    const double inner = headerHeight() + spacing;
    const double body = bodyHeight();
    const double available = height() - 2 * cardPadding;
    // Example in a 300-high widget with a 58 header: a body of 100 gives content min(296, 166) =
    // 166 and a card 170 high starting at 65; a negative body height fills all 296, so the card
    // spans the widget.
    const double content = body < 0 ? available : std::min(available, inner + body);
    const double cardHeight = content + 2 * cardPadding;
    // The frame centres a card shorter than itself.
    return QRectF(0, (height() - cardHeight) / 2.0, width(), cardHeight);
}

QRectF ShareableWrapper::bodyRect() const
{
    const QRectF card = cardRect();
    const double top = card.top() + cardPadding + headerHeight() + spacing;
    // A card too short for header and body gives the body zero height, not a negative one.
    return QRectF(card.left() + cardPadding, top, card.width() - 2 * cardPadding,
                  std::max(0.0, card.bottom() - cardPadding - top));
}

void ShareableWrapper::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const QRectF card = cardRect();
    QPainterPath background;
    background.addRoundedRect(card, cornerRadius, cornerRadius);
    painter.fillPath(background, backgroundColor(colorScheme_));

    // Header: the icon, then the title over the date line, centred on it.
    const double header = headerHeight();
    const double headerTop = card.top() + cardPadding;
    const QRectF icon(card.left() + cardPadding + iconPadding, headerTop + (header - iconSize) / 2.0, iconSize,
                      iconSize);
    if (!iconImage().isNull()) {
        painter.save();
        QPainterPath clip;
        clip.addRoundedRect(icon, cornerRadius, cornerRadius);
        painter.setClipPath(clip);
        painter.drawImage(icon, iconImage());
        painter.restore();
    }

    const QFont titleFont = systemFont(headlineSize, QFont::DemiBold);
    const QFont dateFont = systemFont(dateLineSize);
    const double titleHeight = QFontMetricsF(titleFont).height();
    const double dateHeight = QFontMetricsF(dateFont).height();
    const double textLeft = icon.right() + iconPadding + spacing;
    // The two lines together are centred vertically on the header.
    const double textTop = headerTop + (header - titleHeight - dateHeight) / 2.0;
    const double textWidth = std::max(0.0, card.right() - cardPadding - textLeft);
    painter.setFont(titleFont);
    painter.setPen(primaryColor(colorScheme_));
    painter.drawText(QRectF(textLeft, textTop, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, title_);
    painter.setFont(dateFont);
    painter.setPen(secondaryColor(colorScheme_));
    painter.drawText(QRectF(textLeft, textTop + titleHeight, textWidth, dateHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     dateString());

    // Keeps the body's drawing within the card's bounding rectangle.
    painter.setClipRect(card);
    paintBody(painter, bodyRect());
}

} // namespace tactivo
