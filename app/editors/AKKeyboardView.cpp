/*
 * A piano keyboard widget that draws laidOutOctaves octaves plus a closing C and turns touches and
 * left-button mouse drags into note toggles. Layout is recomputed from the current size on each
 * paint. Hit tests pass a snapshot of geometry to keyboardLayout::noteAt. onKeys_ holds the notes
 * that are on. The delegate, held weakly, hears each switch together with a copy of the whole set.
 * Touch points are tracked by id so a move knows the point it came from. The mouse acts as a
 * single touch. Lifting never changes a key, so keys latch until they are touched again.
 */
#include "app/editors/AKKeyboardView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>

#include <utility>

namespace tactivo {

namespace layout = keyboardLayout;

namespace {

// A key without a MIDI note: halfway to grey, so it reads as unavailable
// whether it is a white or a black key.
QColor dimmed(const QColor& color)
{
    // Averages each channel with 128: white 255 becomes 191 and black 0 becomes 64, while alpha is
    // kept.
    return QColor((color.red() + 128) / 2, (color.green() + 128) / 2, (color.blue() + 128) / 2, color.alpha());
}

} // namespace

AKKeyboardView::AKKeyboardView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_AcceptTouchEvents);
}

AKKeyboardView::AKKeyboardView(int width, int height, int firstOctave, int octaveCount, bool, QWidget* parent)
    : QWidget(parent), octaveCount_(octaveCount), firstOctave_(firstOctave)
{
    setGeometry(0, 0, width, height);
    applyOctaveSize();
    setAttribute(Qt::WA_AcceptTouchEvents);
    update();
}

QSize AKKeyboardView::sizeHint() const
{
    return QSize(1024, 84);
}

void AKKeyboardView::setPolyphonicMode(bool polyphonic)
{
    polyphonicMode_ = polyphonic;
    // Turns every on key off. Each noteOff carries the full set from before the change, and only
    // then is the set cleared.
    const KeySet before = onKeys_;
    for (const std::uint8_t note : before) {
        if (auto delegate = delegate_.lock())
            delegate->noteOff(note, before);
    }
    onKeys_.clear();
    update();
}

void AKKeyboardView::applyOctaveSize()
{
    // Whole-point sizes from the widget's current width and height, so a resize shows up on the
    // next paint or hit test.
    oneOctaveSize_ = layout::octaveSize(width(), height(), octaveCount_);
}

layout::Geometry AKKeyboardView::geometry() const
{
    return layout::Geometry{static_cast<double>(width()),
                            static_cast<double>(height()),
                            oneOctaveSize_,
                            xOffset_,
                            topKeyHeightRatio_,
                            firstOctave_};
}

std::optional<std::uint8_t> AKKeyboardView::noteFromTouchLocation(const QPointF& point)
{
    // Before the first drawing nothing is laid out yet: lay out from the
    // current size; a keyboard without width gives no note.
    if (oneOctaveSize_.width <= 0)
        applyOctaveSize();
    return layout::noteAt(point.x(), point.y(), geometry());
}

void AKKeyboardView::pressAdded(std::uint8_t note)
{
    switchKey(note);
}

void AKKeyboardView::switchKey(std::uint8_t note)
{
    // The toggle happens first, so the set sent to the delegate already includes or excludes this
    // note.
    const layout::Toggle toggle = layout::toggle(onKeys_, note);
    // A copy: the delegate's dispatch may set the keys again meanwhile.
    const KeySet now = onKeys_;
    if (auto delegate = delegate_.lock()) {
        if (toggle == layout::Toggle::switchedOn)
            delegate->noteOn(note, now);
        else
            delegate->noteOff(note, now);
    }
}

QColor AKKeyboardView::keyColor(int semitone, int octaveNumber, const QColor& off) const
{
    // With first octave 4, octave index 5 starts at 9 × 12 + 24 = 132, past 127, so all its keys
    // are dimmed.
    const auto note = layout::playableNote(layout::noteNumber(firstOctave_, octaveNumber, semitone));
    if (!note)
        return dimmed(off);
    return onKeys_.count(*note) ? keyOnColor_ : off;
}

QColor AKKeyboardView::whiteKeyColor(int key, int octaveNumber) const
{
    return keyColor(layout::whiteKeyNotes[static_cast<std::size_t>(key)], octaveNumber, whiteKeyOff_);
}

QColor AKKeyboardView::topKeyColor(int slot, int octaveNumber) const
{
    const int semitone = layout::topKeyNotes[static_cast<std::size_t>(slot)];
    // Slots whose semitone is a natural are painted fully transparent, so the white key beneath
    // shows through.
    if (!layout::isSharp(semitone))
        return QColor::fromRgbF(1, 1, 1, 0);
    return keyColor(semitone, octaveNumber, blackKeyOff_);
}

void AKKeyboardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    applyOctaveSize();
    const int octaves = layout::laidOutOctaves(octaveCount_);
    for (int octave = 0; octave < octaves; ++octave)
        drawOctaveCanvas(painter, octave);
    const double octaveWidth = oneOctaveSize_.width;
    const double octaveHeight = oneOctaveSize_.height;
    const double closingWidth = layout::closingKeyWidth(width(), oneOctaveSize_, octaveCount_);
    // A black backing, then the white face one point in, for the C of the octave after the last,
    // which is semitone 0 at index octaves.
    painter.fillRect(QRectF(octaves * octaveWidth, 0, closingWidth, octaveHeight), Qt::black);
    painter.fillRect(QRectF(octaves * octaveWidth + xOffset_, 1, closingWidth, octaveHeight - 2),
                     whiteKeyColor(0, octaves));
}

void AKKeyboardView::drawOctaveCanvas(QPainter& painter, int octaveIndex)
{
    applyOctaveSize();
    const double octaveWidth = oneOctaveSize_.width;
    const double octaveHeight = oneOctaveSize_.height;
    const double left = octaveIndex * octaveWidth;
    painter.fillRect(QRectF(left, 0, octaveWidth, octaveHeight), Qt::black);
    // Each white key is one point narrower than its seventh and two points shorter, so the black
    // backing shows as the gaps and border.
    for (int key = 0; key < 7; ++key)
        painter.fillRect(QRectF(left + xOffset_ + key * octaveWidth / 7, 1, octaveWidth / 7 - 1, octaveHeight - 2),
                         whiteKeyColor(key, octaveIndex));
    // The black row paints over the white keys; its white slots are clear.
    for (int slot = 0; slot < 28; ++slot)
        painter.fillRect(
            QRectF(left + xOffset_ + slot * octaveWidth / 28, 1, octaveWidth / 28, octaveHeight * topKeyHeightRatio_),
            topKeyColor(slot, octaveIndex));
}

void AKKeyboardView::touchesBegan(const std::vector<QPointF>& locations)
{
    std::vector<std::uint8_t> notes;
    for (const QPointF& location : locations) {
        if (auto note = noteFromTouchLocation(location))
            notes.push_back(*note);
    }
    // Two touches on one key switch it twice.
    for (const std::uint8_t note : notes)
        switchKey(note);
    // Repaints even when no note was hit, which costs only a redraw.
    update();
}

void AKKeyboardView::touchMoved(const std::optional<QPointF>& previous, const QPointF& current)
{
    const auto note = noteFromTouchLocation(current);
    // A move off the keyboard, or onto an unplayable note, switches nothing.
    if (!note)
        return;
    // Entering a key switches it; the key left keeps its state.
    if (!previous || noteFromTouchLocation(*previous) != note) {
        switchKey(*note);
        update();
    }
}

bool AKKeyboardView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        std::vector<QPointF> began;
        std::vector<std::pair<std::optional<QPointF>, QPointF>> moved;
        bool lifted = false;
        for (const QEventPoint& point : touch->points()) {
            // From the screen position: the widget-local one is filled in
            // only on the window system's own events.
            const QPointF location = mapFromGlobal(point.globalPosition());
            switch (point.state()) {
            case QEventPoint::State::Pressed:
                began.push_back(location);
                // Remembered so the point's next update has a previous location; an update with no
                // record moves from nothing and switches the key it lands on.
                touchLocations_[point.id()] = location;
                break;
            case QEventPoint::State::Updated: {
                std::optional<QPointF> previous;
                if (const auto known = touchLocations_.find(point.id()); known != touchLocations_.end())
                    previous = known->second;
                moved.emplace_back(previous, location);
                touchLocations_[point.id()] = location;
                break;
            }
            case QEventPoint::State::Released:
                touchLocations_.erase(point.id());
                // Forgets the point; the key under it stays as it is.
                lifted = true;
                break;
            default:
                break;
            }
        }
        // New presses are applied before moves from the same event.
        if (!began.empty())
            touchesBegan(began);
        for (const auto& [previous, current] : moved)
            touchMoved(previous, current);
        // Lifting changes no key.
        if (lifted)
            update();
        // Taken, so Qt does not also make a mouse press of it.
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
        // Cancelling only drops the tracked points; no key changes.
        touchLocations_.clear();
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void AKKeyboardView::mousePressEvent(QMouseEvent* event)
{
    // Only the left button plays, like a single touch.
    if (event->button() != Qt::LeftButton)
        return;
    lastMousePosition_ = event->position();
    touchesBegan({event->position()});
}

void AKKeyboardView::mouseMoveEvent(QMouseEvent* event)
{
    // buttons() gives the buttons held during the move, while button() is only set for press and
    // release.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF previous = lastMousePosition_;
    lastMousePosition_ = event->position();
    touchMoved(previous, event->position());
}

void AKKeyboardView::mouseReleaseEvent(QMouseEvent* event)
{
    // A release changes no key and only repaints.
    if (event->button() == Qt::LeftButton)
        update();
}

} // namespace tactivo
