/*
 * Paints the label of a saved metronome row: the document symbol at the left, an optional cloud
 * and checkmark packed in from the right, and the title elided into the space between them. set
 * stores new state and repaints only when something changed. foregroundColor picks one colour that
 * is used for the symbols and the text alike.
 */
#include "app/documents/MetronomeButtonContent.h"

#include "app/documents/SavedSymbols.h"
#include "app/screens/common/Look.h"
#include "platform/ui/AppearanceService.h"

#include <QFontMetrics>
#include <QPainter>

namespace tactivo {

namespace {

// Layout in pixels: each symbol is a 22-pixel square, symbols sit 8 pixels apart, and there is a
// 16-pixel inset at both ends.
constexpr int symbolSide = 22;
constexpr int symbolSpacing = 8;
constexpr int margin = 16;

} // namespace

MetronomeButtonContent::MetronomeButtonContent(QString title, bool highlighted, bool needsDownload, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), highlighted_(highlighted), needsDownload_(needsDownload)
{
    QFont font = this->font();
    font.setPixelSize(17);
    setFont(font);
}

void MetronomeButtonContent::set(QString title, bool highlighted, bool needsDownload)
{
    // Identical values return early, so a rebuild that passes the same state causes no repaint.
    if (title == title_ && highlighted == highlighted_ && needsDownload == needsDownload_)
        return;
    title_ = std::move(title);
    highlighted_ = highlighted;
    needsDownload_ = needsDownload;
    update();
}

QColor MetronomeButtonContent::highlightColor(bool dark)
{
    return dark ? QColor(10, 132, 255) : Look::accentBlueColor();
}

QColor MetronomeButtonContent::foregroundColor() const
{
    if (highlighted_)
        return highlightColor(platform::AppearanceService::shared().isDark());
    return palette().color(QPalette::WindowText);
}

QSize MetronomeButtonContent::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The width reserves room for three symbols whether or not they are shown, plus both margins
    // and the title. For a 100-pixel title that is 32 + 3 × 30 + 100 = 222. The height is at least
    // 44.
    return QSize(2 * margin + 3 * (symbolSide + symbolSpacing) + metrics.horizontalAdvance(title_),
                 std::max(44, metrics.height() + 16));
}

void MetronomeButtonContent::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor color = foregroundColor();
    const int middle = height() / 2;
    QRectF symbol(margin, middle - symbolSide / 2.0, symbolSide, symbolSide);
    SavedSymbols::draw(painter, SavedSymbols::Symbol::doc, symbol, color);

    // The right edge moves left past each symbol drawn, cloud first, so when both appear the
    // checkmark sits inside the cloud and the title ends before both.
    qreal right = width() - margin;
    if (needsDownload_) {
        SavedSymbols::draw(painter, SavedSymbols::Symbol::icloud,
                           QRectF(right - symbolSide, middle - symbolSide / 2.0, symbolSide, symbolSide), color);
        right -= symbolSide + symbolSpacing;
    }
    if (highlighted_) {
        SavedSymbols::draw(painter, SavedSymbols::Symbol::checkmark,
                           QRectF(right - symbolSide, middle - symbolSide / 2.0, symbolSide, symbolSide), color);
        right -= symbolSide + symbolSpacing;
    }
    const qreal left = symbol.right() + symbolSpacing;
    painter.setPen(color);
    painter.setFont(font());
    const QRectF textFrame(left, 0, std::max<qreal>(0, right - left), height());
    painter.drawText(textFrame, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font()).elidedText(title_, Qt::ElideRight, int(textFrame.width())));
}

} // namespace tactivo
