/*
 * Qt widgets for one subdivision. SubdivisionView owns an icon disc, a row of setting dots, a
 * vertical slider and a knob. Its configure() passes a Subdivision's state into each part and lays
 * them out again when needed. The slider and knob report drags through onChange callbacks, which
 * SubdivisionView turns into volume or probability actions according to the slider mode. The icon
 * and the dots open the subdivision's info on a left click and share one context menu, whose
 * triggers dispatch store actions. The icon also lights its border during scheduled flash spans.
 * It wakes itself on the main queue at each lighting or clearing, using a weak alive flag and a
 * token so that a destroyed icon or a replaced wake-up is skipped.
 */
#include "app/screens/main/SubdivisionView.h"

#include "app/screens/common/Look.h"
#include "app/store/TactivoActions.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/PopupMenus.h"

#include <QContextMenuEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace tactivo {

namespace {

// Equal channels of 2/3, used for the muted dot and the slider outline.
const QColor systemLightGray = QColor::fromRgbF(2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0);

// Reads 0xRRGGBB from the low 24 bits and ignores higher bits. For example, 0xFF8000 gives (1.0,
// about 0.502, 0.0).
Color packedColor(std::int64_t packed)
{
    return Color::rgb(static_cast<double>((packed >> 16) & 0xFF) / 255.0,
                      static_cast<double>((packed >> 8) & 0xFF) / 255.0, static_cast<double>(packed & 0xFF) / 255.0);
}

std::string newSubdivisionID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// The crossed-out speaker over a muted icon.
void drawMutedSpeaker(QPainter& painter, const QRectF& frame)
{
    // s is half the frame's shorter side, and every point is offset from the centre in multiples
    // of s, so the speaker and its strike-through scale with the frame. The stroke never goes
    // below 1.5 px.
    const double s = std::min(frame.width(), frame.height()) * 0.5;
    const QPointF c = frame.center();
    QPainterPath speaker;
    speaker.moveTo(c.x() - s * 0.5, c.y() - s * 0.18);
    speaker.lineTo(c.x() - s * 0.22, c.y() - s * 0.18);
    speaker.lineTo(c.x() + s * 0.12, c.y() - s * 0.45);
    speaker.lineTo(c.x() + s * 0.12, c.y() + s * 0.45);
    speaker.lineTo(c.x() - s * 0.22, c.y() + s * 0.18);
    speaker.lineTo(c.x() - s * 0.5, c.y() + s * 0.18);
    speaker.closeSubpath();
    const QColor ink = Look::labelTextDynamic().toQColor();
    painter.fillPath(speaker, ink);
    QPen pen(ink, std::max(1.5, s * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawLine(QPointF(c.x() - s * 0.55, c.y() - s * 0.55), QPointF(c.x() + s * 0.55, c.y() + s * 0.55));
}

} // namespace

// Entries come in a fixed order. Mute or Unmute is always first. A sequencer toggle follows only
// for subdivisions that are not MIDI, downbeat or every-beat. A downbeat stops there. Every other
// subdivision also gets Duplicate, Move up, Move down and Remove. Each trigger captures the ID and
// flag values as they were when the list was built, and sends the opposite of the captured flag.
// send drops actions when no dispatch function is set.
std::vector<SubdivisionMenuEntry> subdivisionContextMenuEntries(const Subdivision& subdivision,
                                                                const DispatchFunction& dispatch)
{
    std::vector<SubdivisionMenuEntry> entries;
    const std::string id = subdivision.subdivisionID;
    auto send = [dispatch](TactivoActions action) {
        if (dispatch)
            dispatch(action);
    };
    entries.push_back({subdivision.isMuted ? "Unmute" : "Mute", [send, id, muted = subdivision.isMuted] {
                           send(TactivoActions::switchChanged(ControlType::muted(id), !muted));
                       }});
    if (!subdivision.midiProperties.useMIDI && !subdivision.isDownbeat && !subdivision.isEveryBeat)
        entries.push_back({subdivision.isSequenced ? "Disable sequencer" : "Enable sequencer",
                           [send, id, sequenced = subdivision.isSequenced] {
                               send(TactivoActions::switchChanged(ControlType::sequencer(id), !sequenced));
                           }});
    if (subdivision.isDownbeat)
        return entries;
    // The copy keeps every setting but gets a fresh ID, so it is added as a separate subdivision.
    entries.push_back({"Duplicate", [send, subdivision] {
                           Subdivision copy = subdivision;
                           copy.subdivisionID = newSubdivisionID();
                           send(TactivoActions::addSubdivision(copy));
                       }});
    entries.push_back(
        {"Move up", [send, id] { send(TactivoActions::buttonPressed(ControlType::reorderSubdivision(id, -1))); }});
    entries.push_back(
        {"Move down", [send, id] { send(TactivoActions::buttonPressed(ControlType::reorderSubdivision(id, 2))); }});
    // Removal dispatches only from the confirm handler of the alert; the cancel handler does
    // nothing.
    entries.push_back(
        {"Remove subdivision", [send, id] {
             send(TactivoActions::route(RouteTypes::showConfirmationAlert(
                 "Remove subdivision?", "Are you sure you want to remove this subdivision?", "Remove",
                 [send, id](const AlertAction&) { send(TactivoActions::buttonPressed(ControlType::removeButton(id))); },
                 [](const AlertAction&) {})));
         }});
    return entries;
}

void showSubdivisionContextMenu(QWidget* parent, const Subdivision& subdivision, const DispatchFunction& dispatch,
                                const QPoint& globalPosition)
{
    // The menu is parented to the widget and deletes itself when closed. Each trigger is moved
    // into a connection whose context is the menu, so the connections end with it.
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (SubdivisionMenuEntry& entry : subdivisionContextMenuEntries(subdivision, dispatch))
        QObject::connect(menu->addAction(QString::fromStdString(entry.title)), &QAction::triggered, menu,
                         [trigger = std::move(entry.trigger)] { trigger(); });
    platform::answerOncePerPopup(menu);
    // popup() returns at once rather than waiting for a choice.
    menu->popup(globalPosition);
}

// SubdivisionIcon

SubdivisionIcon::SubdivisionIcon(DispatchFunction dispatch, QWidget* parent)
    : QWidget(parent), dispatch_(std::move(dispatch))
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

// Pending wake-ups hold a weak pointer to alive_ and return once it has expired, which happens as
// the icon is destroyed. They therefore never use this after destruction.
SubdivisionIcon::~SubdivisionIcon()
{
    *alive_ = false;
}

// The subdivision is always stored, but the label and image are rebuilt only on a change or on the
// first call, when labelText_ is still empty. A downbeat reads "D" and any other subdivision reads
// "numerator/denominator", for example "3/8". Resetting label_ makes the next paint measure the
// new text.
void SubdivisionIcon::configure(const Subdivision& subdivision)
{
    const bool changed = !(subdivision == subdivision_) || labelText_.isEmpty();
    subdivision_ = subdivision;
    if (!changed)
        return;
    labelText_ = subdivision.isDownbeat
                     ? QStringLiteral("D")
                     : QStringLiteral("%1/%2").arg(subdivision.numerator).arg(subdivision.denominator);
    Look::NoteValueImage note =
        Look::noteValueImage(subdivision.numerator, subdivision.denominator, subdivision.presetImage);
    image_ = std::move(note.image);
    if (image_)
        imageInset_ = note.inset;
    label_.reset();
    update();
}

// Repaints only when the factor actually changes.
void SubdivisionIcon::setOpacityFactor(double factor)
{
    if (factor != opacityFactor_) {
        opacityFactor_ = factor;
        update();
    }
}

// A transparent colour tells paintEvent to skip the ring. A lit ring uses the subdivision's own
// colour when it has one.
QColor SubdivisionIcon::borderColor() const
{
    if (!lit_)
        return Qt::transparent;
    if (subdivision_.color)
        return packedColor(*subdivision_.color).toQColor();
    return Look::infoButtonDynamic().toQColor();
}

// A flash starts after a delay clamped to zero and lasts two flashSeconds. flashSpans_ stays
// sorted and non-overlapping. lower_bound finds the first span that ends at or after the new
// start, and the loop absorbs each following span that starts by the new end. Both tests are
// inclusive, so spans that only touch also merge. For example, an existing [1, 3] and a new [2, 4]
// become one [1, 4].
void SubdivisionIcon::flash(double delay)
{
    const double from = platform::DispatchQueue::mainRunner()->now() + std::max(0.0, delay);
    Span span{from, from + 2 * flashSeconds};
    // Overlapping flashes make one span: the border stays lit between them
    // and only its lighting and clearing are drawn.
    auto at = std::lower_bound(flashSpans_.begin(), flashSpans_.end(), span.from,
                               [](const Span& existing, double time) { return existing.until < time; });
    while (at != flashSpans_.end() && at->from <= span.until) {
        span.from = std::min(span.from, at->from);
        span.until = std::max(span.until, at->until);
        at = flashSpans_.erase(at);
    }
    flashSpans_.insert(at, span);
    refreshFlash();
    wakeForNextFlashChange();
}

// Drops spans that have ended; the icon is lit while the earliest remaining span has begun. It
// repaints only when lit_ flips.
void SubdivisionIcon::refreshFlash()
{
    const double now = platform::DispatchQueue::mainRunner()->now();
    while (!flashSpans_.empty() && flashSpans_.front().until <= now)
        flashSpans_.erase(flashSpans_.begin());
    const bool lit = !flashSpans_.empty() && flashSpans_.front().from <= now;
    if (lit != lit_) {
        lit_ = lit;
        update();
    }
}

// The next change is the end of the current span when lit, or the start of the next one when not.
void SubdivisionIcon::wakeForNextFlashChange()
{
    // A hidden icon (another tab) sleeps; showing it catches up.
    if (flashSpans_.empty() || !isVisible())
        return;
    const double now = platform::DispatchQueue::mainRunner()->now();
    const Span& next = flashSpans_.front();
    const double change = next.from <= now ? next.until : next.from;
    // A wake-up already due by then finds the change itself.
    if (wakeAt_ && *wakeAt_ <= change)
        return;
    // Bumping the token makes any later-due wake-up already queued return without acting, so only
    // the earliest wake-up does the work.
    wakeAt_ = change;
    const std::uint64_t token = ++wakeToken_;
    std::weak_ptr<bool> alive = alive_;
    // The delay is never negative, because change is at or after now in both branches.
    platform::DispatchQueue::main().asyncAfter(change - now, [this, alive, token] {
        if (alive.expired() || token != wakeToken_)
            return;
        wakeAt_.reset();
        refreshFlash();
        wakeForNextFlashChange();
    });
}

// Wake-ups stop while hidden, so showing the icon drops or lights spans that passed in the
// meantime and schedules the next change.
void SubdivisionIcon::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshFlash();
    wakeForNextFlashChange();
}

// Clearing the spans and the wake time and bumping the token cancels every queued wake-up. A
// repaint happens only if the border was lit.
void SubdivisionIcon::endFlashes()
{
    flashSpans_.clear();
    wakeAt_.reset();
    ++wakeToken_;
    if (!lit_)
        return;
    lit_ = false;
    update();
}

// The layout is cached in label_ until configure, a resize, or a font, palette or style change
// resets it. Text wider than the widget at 17 px shrinks in proportion, but not below
// Look::minimumTextPixelSize. For example, width 30 and a natural width of 40 give 17 × 30 / 40 =
// 12.75, truncated to 12.
const SubdivisionIcon::LabelLayout& SubdivisionIcon::labelLayout() const
{
    if (label_)
        return *label_;
    LabelLayout layout;
    layout.font.setPixelSize(17);
    const double width = this->width();
    const double natural = QFontMetricsF(layout.font).horizontalAdvance(labelText_);
    if (natural > width && natural > 0)
        layout.font.setPixelSize(std::max(Look::minimumTextPixelSize, static_cast<int>(17 * width / natural)));
    layout.text.setText(labelText_);
    layout.text.setTextFormat(Qt::PlainText);
    layout.text.setPerformanceHint(QStaticText::AggressiveCaching);
    layout.text.prepare(QTransform(), layout.font);
    // Centred in the disc the way drawText(rect, Qt::AlignCenter) places it.
    const QFontMetricsF metrics(layout.font);
    layout.origin = QPointF((width - layout.text.size().width()) / 2, (height() - metrics.height()) / 2);
    label_ = std::move(layout);
    return *label_;
}

// The font size and the centred origin both depend on the width and height.
void SubdivisionIcon::resizeEvent(QResizeEvent*)
{
    label_.reset();
}

void SubdivisionIcon::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        label_.reset();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

// A muted subdivision draws its disc, content and ring at half opacity, then its speaker at the
// full block opacity. The image is scaled to fit inside the inset, keeping its aspect ratio, and
// centred. Without an image the cached label is drawn instead.
void SubdivisionIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    painter.setOpacity(opacityFactor_ * (subdivision_.isMuted ? 0.5 : 1.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(187, 187, 187));
    painter.drawEllipse(bounds);
    if (image_) {
        const QRectF target = bounds.adjusted(imageInset_, imageInset_, -imageInset_, -imageInset_);
        QSizeF size = image_->size();
        size.scale(target.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(target.center() - QPointF(size.width() / 2, size.height() / 2), size), *image_);
    } else {
        const LabelLayout& label = labelLayout();
        painter.setFont(label.font);
        painter.setPen(Qt::black);
        painter.drawStaticText(label.origin, label.text);
    }
    const QColor border = borderColor();
    if (border.alpha() > 0) {
        painter.setPen(QPen(border, 2.0));
        painter.setBrush(Qt::NoBrush);
        // Insetting by 1 keeps the 2 px pen inside the widget's bounds.
        painter.drawEllipse(bounds.adjusted(1, 1, -1, -1));
    }
    if (subdivision_.isMuted) {
        painter.setOpacity(opacityFactor_);
        drawMutedSpeaker(painter, bounds);
    }
}

void SubdivisionIcon::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !dispatch_)
        return;
    // The tappable area is the circle.
    const QPointF offset = event->position() - QRectF(rect()).center();
    // A release counts only inside a circle whose radius is half the width, so the square's
    // corners are ignored.
    if (std::hypot(offset.x(), offset.y()) <= width() / 2.0)
        dispatch_(TactivoActions::linkPressed(ControlType::subdivisionInfo(subdivision_.subdivisionID)));
}

void SubdivisionIcon::contextMenuEvent(QContextMenuEvent* event)
{
    showSubdivisionContextMenu(this, subdivision_, dispatch_, event->globalPos());
}

// SubdivisionSettingIndicators

SubdivisionSettingIndicators::SubdivisionSettingIndicators(DispatchFunction dispatch, QWidget* parent)
    : QWidget(parent), dispatch_(std::move(dispatch))
{
    setFocusPolicy(Qt::NoFocus);
}

// Repaints only when the subdivision or the diameter changes.
void SubdivisionSettingIndicators::configure(const Subdivision& subdivision, double diameter)
{
    const bool changed = !(subdivision == subdivision_) || diameter != diameter_;
    subdivision_ = subdivision;
    diameter_ = diameter;
    if (changed)
        update();
}

void SubdivisionSettingIndicators::setOpacityFactor(double factor)
{
    if (factor != opacityFactor_) {
        opacityFactor_ = factor;
        update();
    }
}

// Dots come in this order: sequenced (shown only when not MIDI), MIDI, muted and every-beat. That
// is at most four dots. An empty list means nothing is drawn, and clicks and the context menu do
// nothing.
std::vector<QColor> SubdivisionSettingIndicators::dotColors() const
{
    std::vector<QColor> colors;
    const bool midi = subdivision_.midiProperties.useMIDI;
    if (subdivision_.isSequenced && !midi)
        colors.push_back(Look::accentBlueColor());
    if (midi)
        colors.push_back(QColor(52, 199, 89));
    if (subdivision_.isMuted)
        colors.push_back(systemLightGray);
    if (subdivision_.isEveryBeat)
        colors.push_back(QColor(133, 28, 13));
    return colors;
}

void SubdivisionSettingIndicators::paintEvent(QPaintEvent*)
{
    const std::vector<QColor> colors = dotColors();
    if (colors.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacityFactor_);
    painter.setPen(Qt::NoPen);
    // Dots are capped at 20 px with 2 px gaps and centred in the widget. For example, two 10 px
    // dots span 22 px starting at (width − 22) / 2. The empty case has already returned, so size −
    // 1 cannot wrap.
    const double d = std::min(diameter_, 20.0);
    const double total = d * static_cast<double>(colors.size()) + 2.0 * static_cast<double>(colors.size() - 1);
    double x = (width() - total) / 2.0;
    for (const QColor& color : colors) {
        painter.setBrush(color);
        painter.drawEllipse(QRectF(x, height() / 2.0 - d / 2, d, d));
        x += d + 2.0;
    }
}

void SubdivisionSettingIndicators::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && dispatch_ && !dotColors().empty())
        dispatch_(TactivoActions::linkPressed(ControlType::subdivisionInfo(subdivision_.subdivisionID)));
}

void SubdivisionSettingIndicators::contextMenuEvent(QContextMenuEvent* event)
{
    if (!dotColors().empty())
        showSubdivisionContextMenu(this, subdivision_, dispatch_, event->globalPos());
}

// SubdivisionVerticalSlider

SubdivisionVerticalSlider::SubdivisionVerticalSlider(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

// Skips the repaint when all four inputs are unchanged.
void SubdivisionVerticalSlider::configure(double value, std::optional<std::int64_t> color, bool enabled, double opacity)
{
    if (value == value_ && color == color_ && enabled == enabled_ && opacity == opacity_)
        return;
    value_ = value;
    color_ = color;
    enabled_ = enabled;
    opacity_ = opacity;
    update();
}

// Returns {bottom, top}. Without a colour the bottom is the darker gray. With one, the top is the
// colour and the bottom is it lightened by −30, or the colour itself if that yields nothing.
std::pair<QColor, QColor> SubdivisionVerticalSlider::fillColors() const
{
    if (!color_)
        return {QColor::fromRgbF(0.3f, 0.3f, 0.3f), QColor::fromRgbF(0.6f, 0.6f, 0.6f)};
    const Color top = packedColor(*color_);
    const Color bottom = top.lightened(-30).value_or(top);
    return {bottom.toQColor(), top.toQColor()};
}

// The top edge is 100 and the bottom is 0, clamped. For example, height 200 and y 50 give 75. A
// zero height keeps the current value instead of dividing by zero.
double SubdivisionVerticalSlider::valueAt(double y) const
{
    if (height() <= 0)
        return value_;
    return std::clamp(100.0 - y / height() * 100.0, 0.0, 100.0);
}

// A disabled slider ignores touches. Otherwise the value jumps to the touched point, repaints and
// reports at once.
void SubdivisionVerticalSlider::touch(double y)
{
    if (!enabled_)
        return;
    value_ = valueAt(y);
    update();
    if (onChange_)
        onChange_(value_);
}

void SubdivisionVerticalSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        touch(event->position().y());
}

void SubdivisionVerticalSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        touch(event->position().y());
}

// Fills are clipped to the rounded shape; the fill rises from the bottom in proportion to the
// value, with a gradient from bottom to top. The outline is drawn with clipping off, so its full
// stroke shows.
void SubdivisionVerticalSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const QRectF bounds(rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.setClipPath(shape);
    painter.fillRect(bounds, Look::sliderBackgroundDynamic().toQColor());
    const double filled = std::clamp(value_, 0.0, 100.0) / 100.0 * bounds.height();
    if (filled > 0) {
        const QRectF fill(bounds.left(), bounds.bottom() - filled, bounds.width(), filled);
        const auto [bottom, top] = fillColors();
        QLinearGradient gradient(fill.bottomLeft(), fill.topLeft());
        gradient.setColorAt(0, bottom);
        gradient.setColorAt(1, top);
        painter.fillRect(fill, gradient);
    }
    painter.setClipping(false);
    painter.setPen(QPen(systemLightGray, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

// SubdivisionKnob

SubdivisionKnob::SubdivisionKnob(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void SubdivisionKnob::configure(double value, bool enabled, double opacity)
{
    // An outside change during a drag leaves the drag's own reference alone.
    if (value == value_ && enabled == enabled_ && opacity == opacity_)
        return;
    value_ = value;
    enabled_ = enabled;
    opacity_ = opacity;
    update();
}

// A startDragValue_ of −1 means no drag is under way, so the first call of a drag captures the
// starting value. Each pixel moved upward adds 1, clamped to 0–100. For example, starting at 40,
// 25 px up gives 65 and 80 px up gives 100.
void SubdivisionKnob::dragChanged(double startY, double currentY)
{
    if (startDragValue_ == -1.0)
        startDragValue_ = value_;
    value_ = std::clamp(startDragValue_ + (startY - currentY), 0.0, 100.0);
    update();
    if (onChange_)
        onChange_(value_);
}

void SubdivisionKnob::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !enabled_)
        return;
    pressY_ = event->position().y();
    // Zero movement captures the starting value and reports it once, unchanged.
    dragChanged(pressY_, pressY_);
}

void SubdivisionKnob::mouseMoveEvent(QMouseEvent* event)
{
    // Moves only continue a drag that a press started while the knob was enabled.
    if ((event->buttons() & Qt::LeftButton) && enabled_ && startDragValue_ != -1.0)
        dragChanged(pressY_, event->position().y());
}

void SubdivisionKnob::mouseReleaseEvent(QMouseEvent* event)
{
    // Restoring the sentinel ends the drag, even if the knob was disabled meanwhile.
    if (event->button() == Qt::LeftButton)
        startDragValue_ = -1.0;
}

void SubdivisionKnob::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    // The knob sits inside a padding of 4.
    const QRectF area = QRectF(rect()).adjusted(4, 4, -4, -4);
    const double w = area.width();
    const QPointF centre = area.center();
    const double radius = w / 2;
    const QColor ink = Look::knobDynamic().toQColor();

    QPen track(ink, 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    track.setMiterLimit(10);
    painter.setPen(track);
    painter.setBrush(Qt::NoBrush);
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    // Qt arc angles run counter-clockwise from three o'clock. Starting at −60 and sweeping 300
    // degrees leaves a 60-degree gap centred on the bottom.
    arc.arcMoveTo(circle, -60);
    arc.arcTo(circle, -60, 300);
    painter.drawPath(arc);

    QPen pointer(ink, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pointer.setMiterLimit(10);
    painter.setPen(pointer);
    const double theta = pointerAngle(std::clamp(value_, 0.0, 100.0)) * M_PI / 180.0;
    const QPointF direction(std::cos(theta), std::sin(theta));
    // The pointer runs from a fifth of the width out to the rim, along the angle pointerAngle
    // gives for the clamped value.
    painter.drawLine(centre + direction * (w / 5), centre + direction * (w / 2));
}

// SubdivisionView

SubdivisionView::SubdivisionView(const DispatchFunction& dispatch, QWidget* parent)
    : QWidget(parent), dispatch_(dispatch), icon_(new SubdivisionIcon(dispatch, this)),
      indicators_(new SubdivisionSettingIndicators(dispatch, this)), slider_(new SubdivisionVerticalSlider(this)),
      knob_(new SubdivisionKnob(this))
{
    // The slider sends volume in slidersDoVolume mode and probability otherwise; the knob always
    // sends the other one.
    slider_->setOnChange([this](double value) {
        if (sliderEnabled_)
            send(sliderMode_ == SliderMode::slidersDoVolume, value);
    });
    knob_->setOnChange([this](double value) {
        if (knobEnabled_)
            send(sliderMode_ != SliderMode::slidersDoVolume, value);
    });
}

// The 0–100 control value is scaled to a 0–1 level. For example, 75 becomes 0.75.
void SubdivisionView::send(bool volume, double value) const
{
    if (!dispatch_)
        return;
    const std::string& id = subdivision_.subdivisionID;
    const float level = static_cast<float>(value) / 100.0f;
    dispatch_(TactivoActions::sliderChanged(volume ? ControlType::volume(id) : ControlType::probability(id), level));
}

void SubdivisionView::configure(const Subdivision& subdivision, Configuration layout, SliderMode sliderMode)
{
    // Layout is redone only when the configuration changes or one of the flags that decide the
    // indicator dots changes.
    const bool relayout = layout != layout_ || subdivision.isSequenced != subdivision_.isSequenced ||
                          subdivision.isMuted != subdivision_.isMuted ||
                          subdivision.isEveryBeat != subdivision_.isEveryBeat ||
                          subdivision.midiProperties.useMIDI != subdivision_.midiProperties.useMIDI;
    subdivision_ = subdivision;
    layout_ = layout;
    sliderMode_ = sliderMode;

    const double block = blockOpacity();
    icon_->configure(subdivision);
    icon_->setOpacityFactor(block);
    indicators_->configure(subdivision, 10.0);
    indicators_->setOpacityFactor(block);

    const bool volumeMode = sliderMode == SliderMode::slidersDoVolume;
    const double volume = static_cast<double>(subdivision.volumeLevel) * 100.0;
    const double probability = static_cast<double>(subdivision.probability);
    double sliderValue = volumeMode ? volume : probability;
    const double knobValue = volumeMode ? probability : volume;
    sliderEnabled_ = true;
    knobEnabled_ = true;
    // Muting pins the slider at 100 and disables both controls, which then draw at half opacity.
    // On a downbeat, volume mode disables the knob; otherwise the slider is pinned at 100 and
    // disabled. The knob always shows its real value.
    if (subdivision.isMuted) {
        sliderValue = 100.0;
        sliderEnabled_ = false;
        knobEnabled_ = false;
    } else if (subdivision.isDownbeat) {
        if (volumeMode) {
            knobEnabled_ = false;
        } else {
            sliderValue = 100.0;
            sliderEnabled_ = false;
        }
    }
    slider_->configure(sliderValue, subdivision.color, sliderEnabled_, block * (sliderEnabled_ ? 1.0 : 0.5));
    knob_->configure(knobValue, knobEnabled_, block * (knobEnabled_ ? 1.0 : 0.5));
    if (relayout)
        layoutParts();
}

void SubdivisionView::resizeEvent(QResizeEvent*)
{
    layoutParts();
}

// The vertical row stacks the icon, dots, slider and knob in a 40-wide column with 10 px gaps. The
// slider takes whatever height is left, and never less than zero. For example, height 300 with a
// 10 px dot row gives a 180 px slider and starts at y 0. The horizontal row puts a full-height
// slider on the left and centres the stack in the remaining width. With 80 − 34 = 46 of width, the
// stack starts at x 37.
void SubdivisionView::layoutParts()
{
    const double h = height();
    const double indicatorHeight = indicators_->rowHeight();
    if (layout_ == Configuration::verticalRow) {
        const double spacing = 10.0;
        const double sliderHeight = std::max(0.0, h - 40 - indicatorHeight - 40 - 3 * spacing);
        const double total = 40 + indicatorHeight + sliderHeight + 40 + 3 * spacing;
        double y = (h - total) / 2;
        icon_->setGeometry(QRectF(0, y, 40, 40).toRect());
        y += 40 + spacing;
        indicators_->setGeometry(QRectF(0, y, 40, indicatorHeight).toRect());
        y += indicatorHeight + spacing;
        slider_->setGeometry(QRectF(6, y, 28, sliderHeight).toRect());
        y += sliderHeight + spacing;
        knob_->setGeometry(QRectF(0, y, 40, 40).toRect());
    } else {
        const double spacing = 8.0;
        slider_->setGeometry(QRectF(0, 0, 28, h).toRect());
        const double stackX = 28 + 6;
        const double stackWidth = 80 - stackX;
        const double total = 40 + spacing + indicatorHeight + spacing + 40;
        // In a row too short for the stack the icon stays whole; the knob gives way.
        double y = std::max(0.0, (h - total) / 2);
        const double x = stackX + (stackWidth - 40) / 2;
        icon_->setGeometry(QRectF(x, y, 40, 40).toRect());
        y += 40 + spacing;
        indicators_->setGeometry(QRectF(x, y, 40, indicatorHeight).toRect());
        y += indicatorHeight + spacing;
        knob_->setGeometry(QRectF(x, y, 40, 40).toRect());
    }
}

} // namespace tactivo
