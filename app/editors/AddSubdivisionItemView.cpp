/*
 * Draws and sizes one selectable row of the add-subdivision lists. `noteIcon` supplies the glyph,
 * and `apply` stores the model, fetching a new icon only when the fraction or image name changed.
 * `sizeHint` adds the parts up from left to right. `paintEvent` places them from the right edge
 * inward (checkmark, then the supplementary label) and gives the title whatever width is left,
 * elided. A change of appearance repaints the row, because painting reads the dark flag and the
 * palette.
 */
#include "app/editors/AddSubdivisionItemView.h"

#include "app/editors/EditorLook.h"
#include "app/editors/SymbolImages.h"
#include "app/screens/common/Look.h"
#include "platform/ui/AppearanceService.h"

#include <QPainter>

#include <map>
#include <utility>

namespace tactivo {

namespace {

// The platform's default spacing between the row's parts.
constexpr qreal partSpacing = 8.0;
// Used both by `sizeHint` and by painting, and `sizeHint` reserves this room even on rows that are
// not chosen.
constexpr qreal checkmarkSide = 20.0;

// The note glyphs are drawn once: a long preset list shows the same few.
QImage noteIcon(SubdivisionFraction fraction, const std::optional<std::string>& imageName)
{
    // A named image is fetched on every call; only the plain glyphs, keyed by numerator and
    // denominator, are kept.
    if (imageName) {
        Look::NoteValueImage image = Look::noteValueImage(fraction.numerator, fraction.denominator, imageName);
        return image.image ? std::move(*image.image) : QImage();
    }
    // Keys compare as pairs, so 1/4 and 2/8 are separate entries. A null image is stored too, so a
    // fraction with no glyph is not asked for again. The map is never cleared.
    static std::map<std::pair<std::int64_t, std::int64_t>, QImage> glyphs;
    const auto key = std::make_pair(fraction.numerator, fraction.denominator);
    auto found = glyphs.find(key);
    if (found == glyphs.end()) {
        Look::NoteValueImage image = Look::noteValueImage(fraction.numerator, fraction.denominator, std::nullopt);
        found = glyphs.emplace(key, image.image ? std::move(*image.image) : QImage()).first;
    }
    return found->second;
}

} // namespace

AddSubdivisionItemView::AddSubdivisionItemView(QWidget* parent) : QAbstractButton(parent)
{
    setFont(editorLook::bodyFont());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, this,
            [this] { update(); });
}

void AddSubdivisionItemView::apply(const Model& model)
{
    // `iconLoaded_` starts false so the first `apply` loads an icon even when the model equals the
    // default `model_` (1/1, no image name).
    const bool iconChanged =
        !iconLoaded_ || !(model.fraction == model_.fraction) || model.imageName != model_.imageName;
    iconLoaded_ = true;
    model_ = model;
    if (iconChanged)
        icon_ = noteIcon(model_.fraction, model_.imageName);
    setText(model_.title);
    setAccessibleName(model_.title);
    update();
}

QSize AddSubdivisionItemView::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Example: the padded icon is 30 + 2·6 = 42, then 8 of spacing plus a 100-wide title gives
    // 150, and the checkmark's 8 + 20 brings it to 178. The qreal sum is truncated to int.
    int width = iconSide + 2 * iconPadding + partSpacing + metrics.horizontalAdvance(model_.title);
    if (model_.suplementaryLabel)
        width += partSpacing + metrics.horizontalAdvance(*model_.suplementaryLabel);
    width += partSpacing + checkmarkSide;
    return QSize(width, rowHeight);
}

QSize AddSubdivisionItemView::minimumSizeHint() const
{
    // Only the padded icon is required; the title may elide to nothing.
    return QSize(iconSide + 2 * iconPadding, rowHeight);
}

QRectF AddSubdivisionItemView::paddedIconFrame() const
{
    const qreal side = iconSide + 2 * iconPadding;
    // Centred vertically: at height 50, the y is (50 − 42) / 2 = 4, giving the frame (0, 4, 42,
    // 42).
    return QRectF(0, (height() - side) / 2.0, side, side);
}

QRectF AddSubdivisionItemView::iconFrame() const
{
    // Inset by the padding on every side: (6, 10, 30, 30) at height 50.
    return paddedIconFrame().adjusted(iconPadding, iconPadding, -iconPadding, -iconPadding);
}

bool AddSubdivisionItemView::hitButton(const QPoint& position) const
{
    // The empty space between the parts counts too.
    return rect().contains(position);
}

void AddSubdivisionItemView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor secondary = editorLook::secondaryText().toQColor();
    const QColor primary = palette().color(QPalette::WindowText);

    if (platform::AppearanceService::shared().isDark()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(secondary);
        painter.drawEllipse(paddedIconFrame());
    }
    // Stretched into its frame, as the row's icon always is.
    if (!icon_.isNull())
        painter.drawImage(iconFrame(), icon_);

    // `right` shrinks as parts are placed. Example: width 300, chosen, label 60 wide: the
    // checkmark takes 280–300, the label 212–272, and the title gets 50–204.
    qreal right = width();
    if (model_.isChosen) {
        const QRectF box(right - checkmarkSide, (height() - checkmarkSide) / 2.0, checkmarkSide, checkmarkSide);
        symbols::paint(painter, "checkmark", box, primary);
        right = box.left() - partSpacing;
    }
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    if (model_.suplementaryLabel) {
        const qreal textWidth = metrics.horizontalAdvance(*model_.suplementaryLabel);
        painter.setPen(secondary);
        painter.drawText(QRectF(right - textWidth, 0, textWidth, height()), Qt::AlignRight | Qt::AlignVCenter,
                         *model_.suplementaryLabel);
        right -= textWidth + partSpacing;
    }
    const qreal left = paddedIconFrame().right() + partSpacing;
    painter.setPen(primary);
    painter.drawText(QRectF(left, 0, std::max<qreal>(0, right - left), height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(model_.title, Qt::ElideRight, std::max<qreal>(0, right - left)));
}

} // namespace tactivo
