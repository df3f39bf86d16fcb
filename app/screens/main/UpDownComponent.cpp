/*
 * Lays out and paints one stepper, and turns its pointer presses into store actions. layoutParts
 * splits the inset frame into a title strip and a down, value and up row, centred when wider than
 * 375 and in thirds otherwise; paintEvent draws into those rects and caches the tinted arrows. A
 * press books a long press on the main queue and a release either cancels it or becomes a tap.
 * Generation counters and a weak alive flag make stale callbacks do nothing. Holds repeat through
 * self-rebooking ticks until stopHold bumps their generation.
 */
#include "app/screens/main/UpDownComponent.h"

#include "app/screens/common/Look.h"
#include "app/screens/common/TactivoStyleKit.h"
#include "app/store/TactivoActions.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainRunner.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace tactivo {

namespace {

// The arrow glyph tinted like a template image.
QImage tintedArrow(bool up, const QSizeF& size, const QColor& tint)
{
    // Fractional sizes round up to at least one pixel, so a 39.2 by 0 frame still gives a 40 by 1
    // image to paint into.
    const QSize pixels(std::max(1, static_cast<int>(std::ceil(size.width()))),
                       std::max(1, static_cast<int>(std::ceil(size.height()))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, size.width(), size.height());
    if (up)
        TactivoStyleKit::drawUpDownUp(painter, frame);
    else
        TactivoStyleKit::drawUpDownDown(painter, frame);
    // SourceIn keeps the drawn glyph's alpha and replaces its colour with the tint, so only the
    // arrow's shape takes the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(frame, tint);
    return image;
}

} // namespace

UpDownComponent::UpDownComponent(UpDownControlTypes type, DispatchFunction dispatch, QWidget* parent)
    : QWidget(parent), type_(type), dispatch_(std::move(dispatch)), title_(QString::fromStdString(stepper::title(type)))
{
    setFocusPolicy(Qt::NoFocus);
}

// Queued callbacks hold weak pointers to alive_ and test them with expired(), which becomes true
// once this object and its alive_ are destroyed.
UpDownComponent::~UpDownComponent()
{
    *alive_ = false;
}

void UpDownComponent::setValueText(const QString& text)
{
    // An unchanged text skips the relayout and repaint, since the value width in the wide layout
    // depends on the text.
    if (text == valueText_)
        return;
    valueText_ = text;
    layoutParts();
    update();
}

void UpDownComponent::setArrowsHidden(bool hidden)
{
    if (hidden == arrowsHidden_)
        return;
    arrowsHidden_ = hidden;
    update();
}

void UpDownComponent::resizeEvent(QResizeEvent*)
{
    layoutParts();
}

void UpDownComponent::layoutParts()
{
    const double inset = Look::upDownButtonInset;
    const QRectF container = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const double w = container.width();
    const double h = container.height();
    const double t = QFontMetricsF(Look::smallSystemFont()).height();
    const QPointF origin = container.topLeft();
    titleRect_ = QRectF(origin, QSizeF(w, t));
    // Example for a width of 500: the value is max(text advance + 12, 100) wide and centred, with
    // a 40-wide down arrow to its left and up arrow to its right.
    if (w > 375.0) {
        titleCentred_ = true;
        const double intrinsic = QFontMetricsF(Look::largeSystemFont()).horizontalAdvance(valueText_) + 12.0;
        const double valueWidth = std::max(intrinsic, 100.0);
        valueRect_ = QRectF(origin.x() + w / 2 - valueWidth / 2, origin.y() + t, valueWidth, h - t);
        downRect_ = QRectF(valueRect_.left() - 40, valueRect_.top(), 40, h - t);
        upRect_ = QRectF(valueRect_.right(), downRect_.top(), 40, downRect_.height());
    } else {
        titleCentred_ = false;
        // Example for a width of 300: down, value and up are each 100 wide across the row under
        // the title.
        downRect_ = QRectF(origin.x(), origin.y() + t, w / 3, h - t);
        upRect_ = QRectF(container.right() - downRect_.width(), downRect_.top(), w / 3, downRect_.height());
        valueRect_ =
            QRectF(downRect_.right(), downRect_.top(), w - downRect_.width() - upRect_.width(), downRect_.height());
    }
}

void UpDownComponent::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    painter.setPen(Qt::white);
    painter.setFont(Look::smallSystemFont());
    painter.drawText(titleRect_, (titleCentred_ ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, title_);

    if (!arrowsHidden_) {
        const QColor tint = Look::arrowGreyDynamic().toQColor();
        // Arrows are 40 by 40 unless the down rect is narrower than 40, in which case they take
        // its whole size.
        const QSizeF glyph = downRect_.width() < 40 ? downRect_.size() : QSizeF(40, 40);
        // The arrow images are only rebuilt when the glyph size or the appearance's tint changes.
        if (arrowSize_ != glyph || arrowTint_ != tint) {
            arrowSize_ = glyph;
            arrowTint_ = tint;
            downArrow_ = tintedArrow(false, glyph, tint);
            upArrow_ = tintedArrow(true, glyph, tint);
        }
        painter.drawImage(QPointF(downRect_.left(), downRect_.center().y() - glyph.height() / 2), downArrow_);
        painter.drawImage(QPointF(upRect_.right() - glyph.width(), upRect_.center().y() - glyph.height() / 2),
                          upArrow_);
    }

    // The value shrinks to fit down to a legible size, then is cut at its
    // tail; without arrows it may use their room (a compound time signature).
    const QRectF valueArea = arrowsHidden_ ? QRectF(downRect_.left(), valueRect_.top(),
                                                    upRect_.right() - downRect_.left(), valueRect_.height())
                                           : valueRect_;
    QFont font = Look::largeSystemFont();
    // Two points of slack inside the value area; a negative width clamps to zero.
    const double available = std::max(0.0, valueArea.width() - 4.0);
    const double natural = QFontMetricsF(font).horizontalAdvance(valueText_);
    // Example: text 200 wide and 100 available at pixel size 40 shrinks to 20, but never below
    // Look::minimumTextPixelSize; an empty text is left alone.
    if (natural > available && natural > 0)
        font.setPixelSize(
            std::max(Look::minimumTextPixelSize, static_cast<int>(font.pixelSize() * available / natural)));
    painter.setFont(font);
    // Text that is still too wide at the floor size is elided at its tail; the half-point slack
    // keeps text that fits only after rounding from being cut.
    const QString shown = QFontMetricsF(font).elidedText(valueText_, Qt::ElideRight, available + 0.5);
    painter.drawText(valueArea, Qt::AlignCenter, shown);
}

UpDownComponent::Part UpDownComponent::partAt(const QPointF& point) const
{
    // With the arrows hidden their rects take no presses, and only valueRect_ counts as the value,
    // even though the text may be painted wider.
    if (!arrowsHidden_ && downRect_.contains(point))
        return Part::down;
    if (!arrowsHidden_ && upRect_.contains(point))
        return Part::up;
    if (valueRect_.contains(point))
        return Part::value;
    return Part::none;
}

bool UpDownComponent::partHasLongPress(Part part) const
{
    if (part == Part::value)
        return true;
    return (part == Part::up || part == Part::down) && stepper::holdRepeats(type_);
}

void UpDownComponent::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Any new press ends a running hold, so a hold never outlives the press that started it.
    stopHold();
    pressedPart_ = partAt(event->position());
    longPressStarted_ = false;
    // Each press gets a fresh generation, and only the long-press callback booked for it can act.
    const std::uint64_t generation = ++pressGeneration_;
    if (pressedPart_ == Part::none || !partHasLongPress(pressedPart_))
        return;
    std::weak_ptr<bool> alive = alive_;
    // The callback does nothing if the widget is gone, if a release or newer press has bumped the
    // generation, or if no part is pressed.
    platform::DispatchQueue::main().asyncAfter(longPressSeconds, [this, alive, generation] {
        if (alive.expired() || generation != pressGeneration_ || pressedPart_ == Part::none)
            return;
        longPressStarted_ = true;
        longPressBegan(pressedPart_);
    });
}

void UpDownComponent::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Part part = pressedPart_;
    pressedPart_ = Part::none;
    // Bumping the generation here cancels a long press still waiting for this press.
    ++pressGeneration_;
    if (longPressStarted_) {
        // A recognised long press swallows the tap.
        longPressStarted_ = false;
        stopHold();
        return;
    }
    // A tap counts only when the release lands on the same part as the press, so dragging off a
    // button cancels it.
    if (part == Part::none || partAt(event->position()) != part)
        return;
    if (part == Part::down)
        stepTapped(-1);
    else if (part == Part::up)
        stepTapped(+1);
    else
        executeValueButtonPress(event->timestamp());
}

void UpDownComponent::longPressBegan(Part part)
{
    // Held arrows start from a base of plus or minus 10; stepper::holdStep turns it into each
    // tick's step using the repeat count.
    if (part == Part::up)
        startHold(+10);
    else if (part == Part::down)
        startHold(-10);
    else if (part == Part::value)
        executeValueButtonLongPress();
}

void UpDownComponent::stepTapped(std::int64_t step)
{
    send(TactivoActions::upDownPressed(ControlType::upDown(), type_, step));
}

void UpDownComponent::startHold(std::int64_t baseStep)
{
    // One stepper never repeats twice: a new hold replaces a running one.
    stopHold();
    timerRepeats_ = 0;
    holdBaseStep_ = baseStep;
    // The first tick runs at once, so a hold steps at the moment the long press is recognised.
    holdTick(++holdGeneration_);
}

void UpDownComponent::holdTick(std::uint64_t generation)
{
    // A tick from an earlier hold, or one after stopHold, stops here and books nothing more, which
    // ends its chain.
    if (generation != holdGeneration_)
        return;
    ++timerRepeats_;
    // The next repeat is booked first: nothing of this stepper is read once
    // its step is dispatched.
    std::weak_ptr<bool> alive = alive_;
    platform::DispatchQueue::main().asyncAfter(holdIntervalSeconds, [this, alive, generation] {
        if (!alive.expired())
            holdTick(generation);
    });
    send(TactivoActions::upDownPressed(ControlType::upDown(), type_,
                                       stepper::holdStep(type_, holdBaseStep_, timerRepeats_)));
}

void UpDownComponent::stopHold()
{
    ++holdGeneration_;
}

void UpDownComponent::executeValueButtonPress(std::uint64_t eventMillis)
{
    switch (type_) {
    case UpDownControlTypes::timeSignature:
        send(TactivoActions::linkPressed(ControlType::timeSignatureButton()));
        return;
    case UpDownControlTypes::tempo:
        tapTempo_.tap(dispatch_, eventMillis);
        return;
    // Kinds other than time signature and tempo open the typed entry.
    default:
        requestEntry();
    }
}

void UpDownComponent::executeValueButtonLongPress()
{
    // For bar counts a long press dispatches the inaudible-bars button instead of asking for text.
    if (type_ == UpDownControlTypes::audibleBars || type_ == UpDownControlTypes::inaudibleBars)
        send(TactivoActions::buttonPressed(ControlType::inaudibleBarsButton()));
    else
        requestEntry();
}

void UpDownComponent::requestEntry()
{
    // Tap tempo has no typed entry, and without a dispatch there is nowhere to send one.
    if (type_ == UpDownControlTypes::tapTempo || !dispatch_)
        return;
    const StepperEntry entry = stepper::entry(type_);
    // The entry may be answered after this stepper is gone: keep only values.
    auto completion = [dispatch = dispatch_, kind = type_,
                       rejection = entry.rejectionMessage](const std::string& text) {
        // An accepted entry may carry several values and each is dispatched in order; a rejected
        // one shows an alert with the kind's message; an ignored one does nothing.
        const StepperEntryResult result = stepper::parseEntry(kind, text);
        switch (result.outcome) {
        case StepperEntryResult::Outcome::accepted:
            for (const UpDownValueType& value : result.values)
                dispatch(TactivoActions::upDownValueEntered(ControlType::upDown(), value));
            break;
        case StepperEntryResult::Outcome::rejected:
            dispatch(TactivoActions::route(RouteTypes::showAlert("Not valid", rejection)));
            break;
        case StepperEntryResult::Outcome::ignored:
            break;
        }
    };
    send(TactivoActions::buttonPressed(
        ControlType::upDownValueButton(entry.title, entry.message, std::string(), entry.keyboardType, completion)));
}

void UpDownComponent::send(const TactivoActions& action) const
{
    if (dispatch_)
        dispatch_(action);
}

} // namespace tactivo
