#include "app/screens/sequencer/SequencerView.h"

#include "app/screens/common/Look.h"
#include "app/store/ControlType.h"
#include "app/store/EngineNotifications.h"
#include "app/store/RouteTypes.h"
#include "app/store/TactivoActions.h"
#include "platform/foundation/DispatchQueue.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTransform>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace tactivo {

namespace {

constexpr double framesPerSecond = 60.0;
// Qt hands a blended fill of 96 or more scanlines to its thread pool, and
// waits for it: the picture is drawn in bands of fewer device rows.
constexpr int bandRows = 48;

// A border is centred on the cell's edge or just inside it: a pixel around
// the cell holds all of it.
QRect cellArea(const SequencerCell& cell)
{
    return cell.rect.adjusted(-1.0, -1.0, 1.0, 1.0).toAlignedRect();
}

QPen borderPen()
{
    QPen pen(Qt::black, 1.0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

} // namespace

SequencerView::SequencerView(platform::NotificationCenter& center, DispatchFunction dispatch, QWidget* parent)
    : QWidget(parent), center_(center), dispatch_(std::move(dispatch))
{
    beatToken_ = center_.addObserver(
        EngineNotifications::beatChanged, platform::Delivery::synchronous, [this](const platform::Notification& note) {
            if (!settings_.showBeats || !isActivelyRendering_)
                return;
            if (const MetronomeState* state = note.value<MetronomeState>(EngineNotifications::metronomeStateKey))
                showBeat(state->curBeatInMeasure);
        });
    endingToken_ = center_.addObserver(
        EngineNotifications::metronomeEnding, platform::Delivery::synchronous, [this](const platform::Notification&) {
            later(1.0, [this] { setHighlight(settings_.showBeats ? -1 : activeBeat_, -1); });
        });
    passedToken_ = center_.addObserver(
        EngineNotifications::subdivisionPassed, platform::Delivery::synchronous,
        [this](const platform::Notification& note) {
            const auto* event = note.value<MetronomeNotificationEvent>(EngineNotifications::eventKey);
            const auto* passed = event ? event->as<MetronomeNotificationEvent::SubdivisionPassed>() : nullptr;
            if (!passed || passed->subdivisionID != subdivision_.subdivisionID)
                return;
            const std::int64_t position = passed->positionInCycle;
            later(passed->delay, [this, position] { setHighlight(activeBeat_, position); });
        });
}

SequencerView::~SequencerView()
{
    *alive_ = false;
    center_.removeObserver(beatToken_);
    center_.removeObserver(endingToken_);
    center_.removeObserver(passedToken_);
}

void SequencerView::later(double delay, std::function<void()> change)
{
    // Lights due within one frame of the display change together at its end:
    // one wake-up and one repaint a frame, however many layers click in it.
    double wait = std::isfinite(delay) ? std::max(delay, 0.0) : 0.0;
    if (const auto runner = platform::DispatchQueue::mainRunner()) {
        const double now = runner->now();
        // A light due on a frame's edge is not put off to the next one.
        const double frame = std::ceil((now + wait) * framesPerSecond - 1e-6);
        wait = std::max(0.0, frame / framesPerSecond - now);
    }
    std::weak_ptr<bool> alive = alive_;
    platform::DispatchQueue::main().asyncAfter(wait, [alive, change = std::move(change)] {
        const auto living = alive.lock();
        if (!living || !*living)
            return;
        change();
    });
}

void SequencerView::setHighlight(std::int64_t beat, std::int64_t index)
{
    if (beat == activeBeat_ && index == activeIndex_)
        return;
    const QRegion changed = changedArea(activeBeat_, activeIndex_, beat, index);
    activeBeat_ = beat;
    activeIndex_ = index;
    // A beat still waiting for its frame repaints from the one last shown.
    if (!beatRepaintDue_)
        requestedBeat_ = beat;
    repaintArea(changed);
}

void SequencerView::showBeat(std::int64_t beat)
{
    // Painted at once, a beat would cost a frame of its own beside the one
    // its click's steps light in.
    if (beat == activeBeat_)
        return;
    activeBeat_ = beat;
    if (beatRepaintDue_)
        return;
    beatRepaintDue_ = true;
    later(0.0, [this] {
        beatRepaintDue_ = false;
        const QRegion changed = changedArea(requestedBeat_, activeIndex_, activeBeat_, activeIndex_);
        requestedBeat_ = activeBeat_;
        repaintArea(changed);
    });
}

void SequencerView::repaintArea(const QRegion& changed)
{
    if (outOfSight())
        return;
    // A light moving to the next cell changes one rectangle, which Qt marks
    // for less than a region.
    if (changed.rectCount() == 1)
        update(changed.boundingRect());
    else if (!changed.isEmpty())
        update(changed);
}

bool SequencerView::outOfSight() const
{
    QRect area = rect();
    for (const QWidget* widget = this; !widget->isWindow() && widget->parentWidget(); widget = widget->parentWidget()) {
        area.translate(widget->pos());
        area &= widget->parentWidget()->rect();
        if (area.isEmpty())
            return true;
    }
    return false;
}

QRegion SequencerView::changedArea(std::int64_t beatBefore, std::int64_t indexBefore, std::int64_t beat,
                                   std::int64_t index) const
{
    cellGeometry();
    const std::array<std::int64_t, 4> move{beatBefore, indexBefore, beat, index};
    const auto known = moveAreas_.find(move);
    if (known != moveAreas_.end())
        return known->second;
    QRegion area;
    const auto add = [&area](const QHash<std::int64_t, QRegion>& areas, std::int64_t before, std::int64_t after) {
        // A light that stayed where it was needs no new drawing.
        if (before == after)
            return;
        for (const std::int64_t key : {before, after}) {
            const auto found = areas.constFind(key);
            if (found != areas.cend())
                area += *found;
        }
    };
    add(beatAreas_, beatBefore, beat);
    add(stepAreas_, indexBefore, index);
    moveAreas_.emplace(move, area);
    return area;
}

void SequencerView::configure(const Subdivision& subdivision, const Metronome& metronome,
                              const SequencerDisplaySettings& settings, std::int64_t page, bool isActivelyRendering)
{
    if (pictureValid_ && subdivision == subdivision_ && metronome == metronome_ && settings == settings_ &&
        page == page_ && isActivelyRendering == isActivelyRendering_)
        return;
    subdivision_ = subdivision;
    metronome_ = metronome;
    settings_ = settings;
    page_ = page;
    isActivelyRendering_ = isActivelyRendering;
    pictureValid_ = false;
    geometry_.reset();
    updateGeometry();
    update();
}

const SequencerLayout& SequencerView::cellGeometry() const
{
    // configure() drops it when anything else it reads changes.
    const bool dark = Look::isDarkAppearance();
    if (!geometry_ || geometrySize_ != size() || geometryDark_ != dark) {
        geometry_ = layoutSequencer(settings_, subdivision_, metronome_, page_, width(), height(),
                                    SequencerHighlight{-1, -1, dark});
        geometrySize_ = size();
        geometryDark_ = dark;
        beatAreas_.clear();
        stepAreas_.clear();
        moveAreas_.clear();
        for (const SequencerCell& cell : geometry_->beats)
            beatAreas_[cell.index] += cellArea(cell);
        for (const SequencerCell& cell : geometry_->steps)
            stepAreas_[cell.position] += cellArea(cell);
    }
    return *geometry_;
}

SequencerLayout SequencerView::currentLayout() const
{
    SequencerLayout layout = cellGeometry();
    for (SequencerCell& cell : layout.beats)
        if (cell.index == activeBeat_)
            cell.fill = layout.litBeatFill;
    for (SequencerCell& cell : layout.steps)
        if (cell.position == activeIndex_)
            cell.fill = layout.litStepFill;
    return layout;
}

QSize SequencerView::sizeHint() const
{
    return QSize(480, 120);
}

void SequencerView::setBackdrop(const QBrush& backdrop)
{
    if (backdrop == backdrop_)
        return;
    backdrop_ = backdrop;
    // Opaque, Qt paints nothing behind it when a light changes.
    setAttribute(Qt::WA_OpaquePaintEvent, opaque());
    pictureValid_ = false;
    update();
}

void SequencerView::drawCell(QPainter& painter, const SequencerCell& cell, const QColor& fill, const QColor& text,
                             const QRect& band)
{
    // The painter's state is put back by hand: saving and restoring it for
    // every cell was a fifth of a changed light's drawing.
    const qreal opacity = painter.opacity();
    painter.setOpacity(opacity * cell.opacity);
    painter.fillRect(cell.rect, fill);
    static const QPen border = borderPen();
    painter.setPen(border);
    // Inside the edge: the stroke's centre moves half a point in.
    const QRectF edge = cell.borderInside ? cell.rect.adjusted(0.5, 0.5, -0.5, -0.5) : cell.rect;
    switch (cell.openEdge) {
    case SequencerCell::OpenEdge::none:
        painter.drawRect(edge);
        break;
    case SequencerCell::OpenEdge::trailing:
        painter.drawLine(edge.topLeft(), edge.topRight());
        painter.drawLine(edge.bottomLeft(), edge.bottomRight());
        painter.drawLine(edge.topLeft(), edge.bottomLeft());
        break;
    case SequencerCell::OpenEdge::leading:
        painter.drawLine(edge.topLeft(), edge.topRight());
        painter.drawLine(edge.bottomLeft(), edge.bottomRight());
        painter.drawLine(edge.topRight(), edge.bottomRight());
        break;
    }
    painter.setPen(text);
    auto caption = captions_.find(cell.label);
    if (caption == captions_.end()) {
        caption = captions_.insert(cell.label, QStaticText(cell.label));
        caption->setTextFormat(Qt::PlainText);
        caption->setPerformanceHint(QStaticText::AggressiveCaching);
        caption->prepare(QTransform(), painter.font());
    }
    const QRectF box = cell.rect.adjusted(2.0, 0.0, 0.0, 0.0);
    // As a caption drawn into the box: cut at its edge only when it does not fit.
    const QSizeF size = caption->size();
    const bool cut = size.width() > box.width() || size.height() > box.height();
    if (cut)
        painter.setClipRect(box, Qt::IntersectClip);
    painter.drawStaticText(box.topLeft(), *caption);
    if (cut)
        painter.setClipRect(band);
    painter.setOpacity(opacity);
}

void SequencerView::drawIntoPicture(const QRegion& area, std::int64_t beat, std::int64_t index)
{
    QPainter painter(&picture_);
    const SequencerLayout& layout = cellGeometry();
    const QColor text = sequencerPrimaryText(pictureDark_);
    QFont caption = font();
    caption.setPixelSize(12);
    painter.setFont(caption);
    const int band = std::max(1, static_cast<int>(bandRows / picture_.devicePixelRatio()));
    // Part by part and band by band, each with the few cells it touches.
    for (const QRect& part : area) {
        for (int top = part.top(); top <= part.bottom(); top += band) {
            const QRect clip(part.left(), top, part.width(), std::min(band, part.bottom() + 1 - top));
            painter.setClipRect(clip);
            painter.setOpacity(1.0);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(clip, opaque() ? backdrop_ : QBrush(Qt::transparent));
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            const QRectF bounds = QRectF(clip).adjusted(-1, -1, 1, 1);
            // A measure is never lit; a beat by its index, a step by its position.
            const auto drawRow = [&](const std::vector<SequencerCell>& cells, std::int64_t SequencerCell::*key,
                                     std::int64_t lit, const QColor& litFill) {
                for (const SequencerCell& cell : cells)
                    if (cell.rect.intersects(bounds))
                        drawCell(painter, cell, cell.*key == lit ? litFill : cell.fill, text, clip);
            };
            painter.setOpacity(layout.opacity);
            drawRow(layout.measures, &SequencerCell::index, -1, layout.litBeatFill);
            drawRow(layout.beats, &SequencerCell::index, beat, layout.litBeatFill);
            painter.setOpacity(layout.opacity * layout.subdivisionRowOpacity);
            drawRow(layout.steps, &SequencerCell::position, index, layout.litStepFill);
        }
    }
}

bool SequencerView::lightsOverPicture(qreal ratio) const
{
    // A cell's pixels hold its neighbours' borders as well: kept for one
    // state, they are right only while no other row's light can reach them.
    const SequencerLayout& layout = cellGeometry();
    return (layout.beats.empty() || layout.steps.empty()) && ratio == std::round(ratio);
}

const QPixmap& SequencerView::litPatch(std::size_t cell)
{
    const SequencerLayout& layout = cellGeometry();
    const bool steps = !layout.steps.empty();
    const std::vector<SequencerCell>& cells = steps ? layout.steps : layout.beats;
    litPatches_.resize(cells.size());
    QPixmap& patch = litPatches_[cell];
    const QRect area = cellArea(cells[cell]) & rect();
    if (!patch.isNull() || area.isEmpty())
        return patch;
    const qreal ratio = picture_.devicePixelRatio();
    const QRect pixels(area.topLeft() * ratio, area.size() * ratio);
    // Drawn lit in the picture and taken out: the picture gets its unlit
    // pixels back.
    QPixmap unlit = picture_.copy(pixels);
    unlit.setDevicePixelRatio(ratio);
    const std::int64_t key = steps ? cells[cell].position : cells[cell].index;
    drawIntoPicture(area, steps ? -1 : key, steps ? key : -1);
    patch = picture_.copy(pixels);
    patch.setDevicePixelRatio(ratio);
    QPainter painter(&picture_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(area.topLeft(), unlit);
    return patch;
}

void SequencerView::paintEvent(QPaintEvent* event)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const bool dark = Look::isDarkAppearance();
    if (!pictureValid_ || picture_.size() != pixels || picture_.devicePixelRatio() != ratio || pictureDark_ != dark) {
        picture_ = QPixmap(pixels);
        picture_.setDevicePixelRatio(ratio);
        // Filled opaque, a picture over a backdrop keeps no alpha channel.
        picture_.fill(opaque() ? Qt::black : Qt::transparent);
        pictureDark_ = dark;
        pictureValid_ = true;
        pictureUnlit_ = lightsOverPicture(ratio);
        litPatches_.clear();
        if (pictureUnlit_)
            drawIntoPicture(QRegion(rect()), -1, -1);
        else
            drawIntoPicture(QRegion(rect()), activeBeat_, activeIndex_);
    } else if (!pictureUnlit_ && (pictureBeat_ != activeBeat_ || pictureIndex_ != activeIndex_)) {
        drawIntoPicture(changedArea(pictureBeat_, pictureIndex_, activeBeat_, activeIndex_), activeBeat_, activeIndex_);
    }
    pictureBeat_ = activeBeat_;
    pictureIndex_ = activeIndex_;
    QPainter painter(this);
    const QRegion& region = event->region();
    // One rectangle at a time: Qt copies a picture straight only inside a
    // rectangular clip, which a one-rectangle paint already has.
    const bool oneRectangle = region.rectCount() == 1;
    // The lit cells' kept pixels go over the picture last: a lit cell's area
    // covers the border it shares with its neighbours.
    struct Lit {
        QRect area;
        std::size_t cell;
    };
    QVarLengthArray<Lit, 8> lit;
    if (pictureUnlit_) {
        const SequencerLayout& layout = cellGeometry();
        const bool steps = !layout.steps.empty();
        const std::vector<SequencerCell>& cells = steps ? layout.steps : layout.beats;
        const std::int64_t key = steps ? activeIndex_ : activeBeat_;
        for (std::size_t i = 0; key >= 0 && i < cells.size(); ++i) {
            if ((steps ? cells[i].position : cells[i].index) != key)
                continue;
            const QRect area = cellArea(cells[i]) & rect();
            if (!region.intersects(area))
                continue;
            if (!litPatch(i).isNull())
                lit.append(Lit{area, i});
        }
    }
    // See-through, a lit cell's kept pixels would let the unlit picture
    // show through them: there they go alone.
    QRegion seeThroughPicture;
    if (!opaque() && !lit.isEmpty()) {
        seeThroughPicture = region;
        for (const Lit& cell : lit)
            seeThroughPicture -= cell.area;
    }
    for (const QRect& whole : lit.isEmpty() || opaque() ? region : seeThroughPicture) {
        // Columns a lit cell covers from top to bottom at either end are
        // copied once, from its patch.
        QRect part = whole;
        for (const Lit& cell : lit) {
            if (cell.area.top() > part.top() || cell.area.bottom() < part.bottom())
                continue;
            if (cell.area.left() <= part.left() && cell.area.right() >= part.left())
                part.setLeft(cell.area.right() + 1);
            else if (cell.area.right() >= part.right() && cell.area.left() <= part.right())
                part.setRight(cell.area.left() - 1);
        }
        if (part.isEmpty())
            continue;
        if (!oneRectangle)
            painter.setClipRect(part);
        painter.drawPixmap(part, picture_, QRectF(QRectF(part).topLeft() * ratio, QSizeF(part.size()) * ratio));
    }
    for (const Lit& cell : lit) {
        const QPixmap& patch = litPatches_[cell.cell];
        for (const QRect& whole : region) {
            const QRect part = whole & cell.area;
            if (part.isEmpty())
                continue;
            if (!oneRectangle)
                painter.setClipRect(part);
            painter.drawPixmap(
                part, patch,
                QRectF(QPointF(part.topLeft() - cell.area.topLeft()) * ratio, QSizeF(part.size()) * ratio));
        }
    }
}

void SequencerView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    for (const SequencerCell& cell : cellGeometry().steps) {
        if (cell.rect.contains(event->position())) {
            tapStep(cell.index);
            return;
        }
    }
}

void SequencerView::changeEvent(QEvent* event)
{
    // The captions follow the widget's font.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        pictureValid_ = false;
        captions_.clear();
    }
    QWidget::changeEvent(event);
}

void SequencerView::tapStep(std::int64_t index)
{
    const std::int64_t length = subdivision_.sequenceLengthInSubdivisions;
    if (!dispatch_ || length <= 0 || index < 0)
        return;
    const std::int64_t position = index % length;
    if (subdivision_.midiProperties.useMIDI) {
        if (subdivisionManager_)
            dispatch_(
                TactivoActions::route(RouteTypes::showMIDIWindow(subdivision_, position, subdivisionManager_, [] {})));
        return;
    }
    if (subdivision_.isSequenced) {
        const auto found = subdivision_.sequencerData.find(position);
        const bool value = found == subdivision_.sequencerData.end() ? true : !found->second;
        dispatch_(TactivoActions::changeSequencerData(subdivision_.subdivisionID, position, value));
        return;
    }
    const DispatchFunction dispatch = dispatch_;
    const std::string subdivisionID = subdivision_.subdivisionID;
    dispatch_(TactivoActions::route(RouteTypes::showConfirmationAlert(
        "Turn on sequencer?", "Would you like to turn on the sequencer for this subdivision?", "Turn on sequencer",
        [dispatch, subdivisionID](const AlertAction&) {
            dispatch(TactivoActions::switchChanged(ControlType::sequencer(subdivisionID), true));
        },
        [](const AlertAction&) {})));
}

} // namespace tactivo
