/*
 * A horizontally paged strip of up-down controls and its page-dot indicator. ControlsField moves
 * one wide content widget by an offset. Wheel scrolling sets the offset directly and restarts a
 * short timer, whose timeout reports the page and animates to the nearest page edge, while
 * followPage and resizes keep the offset on the followed page. updateUpDowns rewrites a control's
 * text only when its part of the metronome changed. ControlsPageControl draws one dot per page,
 * and a click moves it to the clicked dot, or one step toward the click, and reports the new page.
 */
#include "app/screens/main/ControlsField.h"

#include "app/screens/common/Look.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tactivo {

ControlsField::ControlsField(const DispatchFunction& dispatch, QWidget* parent)
    : QWidget(parent), content_(new QWidget(this)), restTimer_(new QTimer(this)),
      animation_(new QVariantAnimation(this))
{
    // Each control takes its type from controlsStripOrder by index and lives in the content
    // widget, so it moves with the offset.
    for (std::size_t i = 0; i < upDowns_.size(); ++i)
        upDowns_[i] = new UpDownComponent(controlsStripOrder[i], dispatch, content_);
    restTimer_->setSingleShot(true);
    // Single-shot, and each wheel event restarts it, so it fires 180 ms after the last wheel
    // movement.
    restTimer_->setInterval(180);
    QObject::connect(restTimer_, &QTimer::timeout, this, [this] {
        scrollDidEndDecelerating();
        // The page is reported from where scrolling stopped, then the strip snaps to the nearest
        // page: offset 260 at width 200 rounds 1.3 to 1 and goes to 200. max(1, ...) avoids a
        // division by zero at width 0.
        scrollTo(std::round(offset_ / std::max(1, width())) * width(), true);
    });
    animation_->setDuration(250);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(animation_, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& value) { setOffset(value.toDouble()); });
}

QSizeF ControlsField::contentSize() const
{
    return {static_cast<double>(pageCount) * width(), static_cast<double>(height())};
}

void ControlsField::resizeEvent(QResizeEvent*)
{
    const double w = width();
    const double h = height();
    content_->resize(static_cast<int>(pageCount * w), static_cast<int>(h));
    for (std::size_t i = 0; i < upDowns_.size(); ++i) {
        // Each control is half a page wide, and the edges are rounded from their running totals,
        // so neighbours meet with no gap: at width 375 the first three span 0 to 188, 188 to 375
        // and 375 to 563.
        const int left = static_cast<int>(std::lround(static_cast<double>(i) * w / 2));
        const int right = static_cast<int>(std::lround(static_cast<double>(i + 1) * w / 2));
        upDowns_[i]->setGeometry(left, 0, right - left, static_cast<int>(h));
    }
    // Earlier offsets were measured in the old width, so any animation is dropped and the strip
    // jumps to the followed page at the new width.
    animation_->stop();
    target_ = w * followedPage_;
    setOffset(target_);
}

void ControlsField::updateUpDowns(const Metronome& metronome, const MetronomeState& state)
{
    for (std::size_t i = 0; i < upDowns_.size(); ++i) {
        UpDownComponent& component = *upDowns_[i];
        switch (component.type()) {
        case UpDownControlTypes::tempo:
            // state_ holds the metronome from the previous call. The first call has none, so every
            // control's text is set.
            if (state_ && state_->bpm() == metronome.bpm())
                continue;
            break;
        case UpDownControlTypes::timeSignature:
            if (state_ && state_->timeSignatureNumerators() == metronome.timeSignatureNumerators() &&
                state_->timeSignatureDenominators() == metronome.timeSignatureDenominators())
                continue;
            component.setArrowsHidden(metronome.timeSignatureNumerators().size() > 1);
            break;
        default:
            break;
        }
        // Controls of any other type are rewritten on every call.
        component.setValueText(QString::fromStdString(stepper::valueText(component.type(), metronome, state)));
    }
    state_ = metronome;
}

void ControlsField::followPage(int page, bool animated)
{
    // The followed page is recorded even when it is unchanged and no scroll happens.
    if (page != followedPage_)
        scrollTo(static_cast<double>(width()) * page, animated);
    followedPage_ = page;
}

void ControlsField::scrollDidEndDecelerating()
{
    const std::int64_t page = pageForOffset(offset_, width());
    if (reportPage_)
        reportPage_(static_cast<int>(page));
}

void ControlsField::setOffset(double offset)
{
    offset_ = offset;
    // Content moves left by the offset, rounded to whole pixels.
    content_->move(static_cast<int>(-std::lround(offset)), 0);
}

void ControlsField::scrollTo(double offset, bool animated)
{
    animation_->stop();
    target_ = offset;
    // A hidden widget jumps to the offset instead of animating.
    if (!animated || !isVisible()) {
        setOffset(offset);
        return;
    }
    // Starting from the current offset lets a new scroll take over smoothly from one already
    // running.
    animation_->setStartValue(offset_);
    animation_->setEndValue(offset);
    animation_->start();
}

void ControlsField::wheelEvent(QWheelEvent* event)
{
    // Sideways scrolling (or Shift with a wheel) pages the strip.
    double delta = event->pixelDelta().x();
    if (delta == 0)
        delta = event->angleDelta().x() / 2.0;
    if (delta == 0 && (event->modifiers() & Qt::ShiftModifier))
        delta = event->angleDelta().y() / 2.0;
    if (delta == 0) {
        // Ignored events go on to the parent.
        event->ignore();
        return;
    }
    animation_->stop();
    const double maximum = static_cast<double>(width()) * (pageCount - 1);
    // The offset stays between the first page and the last, at width x (pageCount - 1).
    target_ = std::clamp(offset_ - delta, 0.0, maximum);
    setOffset(target_);
    restTimer_->start();
    event->accept();
}

ControlsPageControl::ControlsPageControl(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void ControlsPageControl::setCurrentPage(int page)
{
    // Out-of-range pages are clamped, and an unchanged page causes no repaint. This path never
    // calls the page action.
    page = std::clamp(page, 0, ControlsField::pageCount - 1);
    if (page == currentPage_)
        return;
    currentPage_ = page;
    update();
}

namespace {
constexpr double dotDiameter = 7.0;
constexpr double dotPitch = 16.0;
} // namespace

QSize ControlsPageControl::sizeHint() const
{
    return {static_cast<int>(dotPitch * ControlsField::pageCount), static_cast<int>(Look::thinRowHeight)};
}

QRectF ControlsPageControl::dotRect(int page) const
{
    // The row of dots is centred, and each dot sits in the middle of its own slot, dotPitch wide.
    const double start = (width() - dotPitch * ControlsField::pageCount) / 2.0;
    const double centreX = start + dotPitch * (page + 0.5);
    return {centreX - dotDiameter / 2, height() / 2.0 - dotDiameter / 2, dotDiameter, dotDiameter};
}

int ControlsPageControl::pageForClick(double x) const
{
    for (int page = 0; page < ControlsField::pageCount; ++page) {
        const QRectF dot = dotRect(page);
        if (x >= dot.center().x() - dotPitch / 2 && x < dot.center().x() + dotPitch / 2)
            return page;
    }
    // A click outside every slot moves one page toward it, staying within the first and last
    // pages.
    const int step = x < dotRect(currentPage_).center().x() ? -1 : 1;
    return std::clamp(currentPage_ + step, 0, ControlsField::pageCount - 1);
}

void ControlsPageControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor current = Look::currentPageDotDynamic().toQColor();
    const QColor other = Look::pageDotDynamic().toQColor();
    for (int page = 0; page < ControlsField::pageCount; ++page) {
        painter.setBrush(page == currentPage_ ? current : other);
        painter.drawEllipse(dotRect(page));
    }
}

void ControlsPageControl::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the widget is ignored, so dragging off cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    const int page = pageForClick(event->position().x());
    if (page == currentPage_)
        return;
    currentPage_ = page;
    update();
    // The page action runs only for a real change and may be unset.
    if (pageAction_)
        pageAction_(page);
}

} // namespace tactivo
