#include "app/editors/QVLabel.h"

#include "platform/ui/AppearanceService.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace tactivo {

QVLabel::QVLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    // Repaints by itself when the appearance turns; the colour is read at paint time.
    connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, this,
            qOverload<>(&QWidget::update));
    setText(text);
}

QColor QVLabel::textColor(bool darkAppearance)
{
    return darkAppearance ? QColor(170, 170, 170) : QColor(Qt::black);
}

int QVLabel::basePixelSize() const
{
    return std::max(1, QFontInfo(font()).pixelSize());
}

int QVLabel::fittedPixelSize() const
{
    const int base = basePixelSize();
    const qreal width = contentsRect().width();
    // Nothing to fit: an empty or collapsed label keeps its font.
    if (text().isEmpty() || width <= 0)
        return base;
    QFont trial = font();
    const auto advance = [&](int pixelSize) {
        trial.setPixelSize(pixelSize);
        return QFontMetricsF(trial).horizontalAdvance(text());
    };
    const qreal full = advance(base);
    if (full <= width)
        return base;
    // Text width grows about linearly with the size: start near the answer and
    // step down from there; the floor ends the loop.
    const int floor = std::min(base, static_cast<int>(minimumPixelSize));
    int size = std::clamp(static_cast<int>(base * width / full), floor, base);
    while (size > floor && advance(size) > width)
        --size;
    return size;
}

QSize QVLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

void QVLabel::paintEvent(QPaintEvent*)
{
    if (text().isEmpty())
        return;
    QPainter painter(this);
    QFont drawn = font();
    drawn.setPixelSize(fittedPixelSize());
    painter.setFont(drawn);
    painter.setPen(textColor(platform::AppearanceService::shared().isDark()));
    const QRect box = contentsRect();
    const QString shown = QFontMetricsF(drawn).elidedText(text(), Qt::ElideRight, box.width());
    painter.drawText(box, static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
}

} // namespace tactivo
