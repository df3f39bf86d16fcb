/*
 * Draws the metronome as a wheel, with one ring for each subdivision that is neither a downbeat
 * nor an every-beat layer. A cached static layer holds the gradient background, the beat indicator
 * and the ring circles. Each paint draws over it the clock arm, optional polygons, the nodes and
 * the step numbers. A beat notification starts the arm sweeping from the angle currently drawn.
 * requestFrames then schedules repaints of the dial area at about 60 per second while the arm
 * moves or a ring is dragged. Pressing a node and moving it turns its ring, and release dispatches
 * a shift. A short press instead toggles a step, opens the MIDI editor or asks to turn the
 * sequencer on.
 */
#include "app/screens/wheel/CircleScreenView.h"

#include "app/screens/main/StartStopButton.h"
#include "app/store/EngineNotifications.h"
#include "app/store/RouteTypes.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoActions.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/PopupMenus.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace tactivo {

namespace {

// A file may carry any sequence length; past this a ring is a solid band of
// nodes anyway, and drawing more would stall the screen.
constexpr std::int64_t maximumNodesPerRing = 1024;
// Delay in seconds between scheduled frames, about sixty per second.
constexpr double frameInterval = 1.0 / 60.0;
// Extra reach in logical pixels beyond a node's radius in which a press still hits the node.
constexpr double touchSlop = 4.0;
// Node pictures per device pixel along each axis, and how many are kept.
constexpr int spritePhases = 4;
// Past so many (about 5 MB) further looks are drawn directly.
constexpr std::size_t maximumNodeSprites = 1024;

// Device pixels from a node picture's edge to the pixel holding its centre:
// the primary node's ring with its pen, and a pixel of antialiasing.
int spriteMargin(qreal ratio)
{
    // 15.5 is the ringed node's reach: a ring of radius 15 plus half of its 1-wide pen. At ratio 2
    // this gives ceil(31) + 1 = 32, so a sprite is 65 device pixels square with its centre at
    // pixel 32.
    return static_cast<int>(std::ceil(15.5 * ratio)) + 1;
}

std::shared_ptr<platform::UserDefaults> settingsStoreOr(std::shared_ptr<platform::UserDefaults> store)
{
    // A null store falls back to the shared defaults.
    return store ? store : sharedDefaults();
}

QColor ringColor(const Subdivision& subdivision)
{
    // A subdivision with no colour gets a light grey ring.
    if (!subdivision.color)
        return QColor::fromRgbF(2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0);
    // The colour is read as red in bits 16–23, green in 8–15 and blue in 0–7; any higher bits are
    // dropped.
    const auto rgb = static_cast<std::uint32_t>(*subdivision.color);
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

QColor systemGrey()
{
    return QColor::fromRgbF(0.5, 0.5, 0.5);
}

QColor activeNodeColor(const Subdivision& subdivision)
{
    // Active steps use the ring's colour, or red when the subdivision has no colour.
    return subdivision.color ? ringColor(subdivision) : QColor(Qt::red);
}

bool stepIsActive(const Subdivision& subdivision, std::int64_t index)
{
    // For MIDI subdivisions only the notes count: a step is active when at least one note sits at
    // it, and sequencerData is ignored. A missing entry is inactive in both cases.
    if (subdivision.midiProperties.useMIDI) {
        const auto found = subdivision.midiProperties.midiNotes.find(index);
        return found != subdivision.midiProperties.midiNotes.end() && !found->second.empty();
    }
    const auto found = subdivision.sequencerData.find(index);
    return found != subdivision.sequencerData.end() && found->second;
}

bool allowsDrag(const Subdivision& subdivision)
{
    // Only sequenced or MIDI rings can be turned by dragging; the others are drawn faint.
    return subdivision.isSequenced || subdivision.midiProperties.useMIDI;
}

std::int64_t nodeCount(const Subdivision& subdivision, double resolved)
{
    // A zero, negative, NaN or infinite length draws no nodes. The negated comparison also catches
    // NaN.
    if (!(resolved > 0.0) || !std::isfinite(resolved))
        return 0;
    // For example, a length of 5000 draws 1024 nodes, and a negative length draws none.
    return std::clamp<std::int64_t>(subdivision.sequenceLengthInSubdivisions, 0, maximumNodesPerRing);
}

QPen whitePen()
{
    QPen pen(Qt::white, 1.0);
    // Flat caps and miter joins keep the arm's ends and the polygon corners sharp.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

} // namespace

void drawTranslucentInHalves(QPainter& painter, const QPointF& centre, double reach, const std::function<void()>& draw)
{
    // Qt's raster engine hands a translucent fill of more than about a
    // hundred spans to its thread pool, and a node's disc and ring are that
    // big: waking the pool for each of them every frame costs more than the
    // drawing. Each half under a clip on whole pixels stays on this thread.
    const QTransform device = painter.deviceTransform();
    // A transform counts as whole pixels only when it is a pure translation by integer offsets, so
    // the clip rectangles below line up with device pixels.
    const bool wholePixels = device.type() <= QTransform::TxTranslate && device.dx() == std::floor(device.dx()) &&
                             device.dy() == std::floor(device.dy());
    // Opaque drawing, a scaled or fractional transform, or an existing clip draws once. The halves
    // would replace the caller's clip, and they turn clipping off at the end.
    if (painter.opacity() >= 1.0 || !wholePixels || painter.hasClipping()) {
        draw();
        return;
    }
    // The bounding box extends one pixel past the reach on every side so that the antialiased
    // edges fall inside.
    const int left = static_cast<int>(std::floor(centre.x() - reach)) - 1;
    const int right = static_cast<int>(std::ceil(centre.x() + reach)) + 1;
    const int top = static_cast<int>(std::floor(centre.y() - reach)) - 1;
    const int bottom = static_cast<int>(std::ceil(centre.y() + reach)) + 1;
    // The split row: the top half ends just above it and the bottom half starts at it, so no row
    // is drawn twice.
    const int middle = static_cast<int>(std::floor(centre.y()));
    painter.setClipRect(QRect(left, top, right - left, middle - top));
    draw();
    painter.setClipRect(QRect(left, middle, right - left, bottom - middle));
    draw();
    // Clipping is left off afterwards, which is why callers that already clip are excluded above.
    painter.setClipping(false);
}

namespace {

// A node's disc, and the primary node's ring around it.
void paintNode(QPainter& painter, const QPointF& at, const QColor& fill, bool ringed)
{
    constexpr double radius = CircleScreenView::nodeDiameter / 2.0;
    // The ringed node's reach covers its ring and half the ring's pen; a plain node reaches only
    // to its disc.
    drawTranslucentInHalves(painter, at, ringed ? 15.5 : radius, [&] {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(at, radius, radius);
        // The brush is cleared before the ring so that the ring does not fill over the disc.
        painter.setBrush(Qt::NoBrush);
        if (ringed) {
            painter.setPen(QPen(systemGrey(), 1.0));
            painter.drawEllipse(at, 15.0, 15.0);
        }
    });
}

} // namespace

CircleScreenView::CircleScreenView(platform::NotificationCenter& center,
                                   std::shared_ptr<platform::UserDefaults> settingsStore,
                                   const DispatchFunction& dispatch, QWidget* parent)
    : QWidget(parent), center_(center), dispatch_(dispatch),
      showSubdivisionCircles_(true, "wheelShowSubdivisionCircles", settingsStoreOr(settingsStore)),
      showSubdivisionShapes_(false, "wheelShowSubdivisionShapes", settingsStoreOr(settingsStore)),
      highlightPrimaryNode_(true, "wheelHighlightPrimaryNode", settingsStoreOr(settingsStore)),
      circleDirection_(CircleDirection::counterClockwise, "wheelCircleDirection", settingsStoreOr(settingsStore)),
      beatIndicatorMode_(BeatIndicatorMode::spokes, "wheelBeatIndicatorMode", settingsStoreOr(settingsStore)),
      startStop_(new StartStopButton(dispatch, this))
{
    // Each paint starts by covering the whole widget with the static layer, so Qt need not erase
    // it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    // Any display setting change only rebuilds the static layer; the per-frame parts read the
    // settings at each paint.
    auto redraw = [this](const auto&) { invalidateStaticLayer(); };
    settingSubscriptions_.push_back(showSubdivisionCircles_.subscribe(redraw));
    settingSubscriptions_.push_back(showSubdivisionShapes_.subscribe(redraw));
    settingSubscriptions_.push_back(highlightPrimaryNode_.subscribe(redraw));
    settingSubscriptions_.push_back(circleDirection_.subscribe(redraw));
    settingSubscriptions_.push_back(beatIndicatorMode_.subscribe(redraw));

    // Delivery is synchronous, so the arm's new sweep is set while the notification is being
    // posted.
    beatToken_ = center_.addObserver(EngineNotifications::beatChanged, platform::Delivery::synchronous,
                                     [this](const platform::Notification& notification) { beatChanged(notification); });
    endingToken_ = center_.addObserver(EngineNotifications::metronomeEnding, platform::Delivery::synchronous,
                                       [this](const platform::Notification&) { metronomeEnding(); });
    // The arm's start time comes from the main runner's clock, the same clock that
    // displayedArmDegrees and isAnimating read.
    arm_.start = now();
}

CircleScreenView::~CircleScreenView()
{
    *alive_ = false;
    center_.removeObserver(beatToken_);
    center_.removeObserver(endingToken_);
}

void CircleScreenView::apply(const AppState& state)
{
    // The store publishes every beat; only a new metronome redraws the
    // layer under the frames, and starting or stopping the node numbers.
    const bool metronomeChanged = !(state.appMetronomeState.metronome == metronome_);
    const bool playingChanged = state.appMetronomeState.metronomeState.isPlaying != isPlaying_;
    if (metronomeChanged) {
        metronome_ = state.appMetronomeState.metronome;
        // The ring list is cached for paintEvent and rebuilt only when the metronome changes.
        rings_ = wheelSubdivisions();
    }
    isPlaying_ = state.appMetronomeState.metronomeState.isPlaying;
    // The button is configured on every state, whether or not playing changed.
    startStop_->configure(isPlaying_, MetronomeInputType::none);
    // invalidateStaticLayer already calls update, so a metronome change needs no second repaint.
    if (metronomeChanged)
        invalidateStaticLayer();
    else if (playingChanged)
        update();
}

void CircleScreenView::invalidateStaticLayer()
{
    staticLayerValid_ = false;
    update();
}

double CircleScreenView::now() const
{
    return platform::DispatchQueue::mainRunner()->now();
}

double CircleScreenView::displayedArmDegrees() const
{
    // displayedAngle interpolates from `from` to `to` over the span from start to start plus
    // duration, at the current time.
    return displayedAngle(arm_.from, arm_.to, arm_.start, arm_.duration, now());
}

bool CircleScreenView::isAnimating() const
{
    // An arm whose ends are equal is at rest, whatever the time.
    return arm_.from != arm_.to && now() < arm_.start + arm_.duration;
}

void CircleScreenView::beatChanged(const platform::Notification& notification)
{
    const MetronomeState* state = notification.value<MetronomeState>(EngineNotifications::metronomeStateKey);
    // A notification without a metronome state is ignored.
    if (!state)
        return;
    // armSweep is given the current target; when it returns nothing, the arm keeps its sweep.
    const std::optional<ArmSweep> sweep = armSweep(metronome_, state->curBeatInMeasure, arm_.to);
    if (!sweep)
        return;
    // The drawn angle is read before arm_ is replaced, so an interrupted sweep continues from
    // where it is shown instead of jumping.
    const double from = displayedArmDegrees();
    arm_ = Arm{from, sweep->target, now(), sweep->duration};
    // The arm goes on from where it is drawn: the next frame shows the change.
    requestFrames();
}

void CircleScreenView::metronomeEnding()
{
    // Both ends are set to 0, so the arm rests at zero at once and isAnimating is false; a plain
    // update shows it.
    arm_ = Arm{0.0, 0.0, now(), arm_.duration};
    update();
}

void CircleScreenView::requestFrames()
{
    // A hidden wheel (another tab) draws nothing: its arm is worked out from
    // the clock when it is shown again.
    if (frameScheduled_ || !isVisible())
        return;
    // Only one frame is pending at a time. frame() clears this flag before it decides whether to
    // ask for another.
    frameScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    // The callback holds only a weak reference to the alive flag, so a view destroyed before the
    // delay ends is not touched.
    platform::DispatchQueue::main().asyncAfter(frameInterval, [alive, this] {
        const auto living = alive.lock();
        if (living && *living)
            frame();
    });
}

void CircleScreenView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A sweep still running when the view is shown again resumes its frames; a finished one is
    // already correct at the next paint.
    if (isAnimating())
        requestFrames();
}

void CircleScreenView::frame()
{
    // The flag is cleared first so that the requestFrames call below can schedule the next frame.
    frameScheduled_ = false;
    updateDial();
    // Frames stop once the sweep has ended and no drag is under way.
    if (isAnimating() || (drag_ && drag_->dragging))
        requestFrames();
}

QRect CircleScreenView::dialRepaintRect() const
{
    const QRectF area = dialArea();
    // The outer ring's primary circles and the node numbers reach past the
    // dial's square; the start/stop button below keeps its own picture.
    const QRectF square = dialSquare(area.size()).translated(area.topLeft()).adjusted(-24, -24, 24, 24);
    // Intersecting with the area above the button keeps the button out of each frame's repaint.
    return square.toAlignedRect() & QRect(0, 0, width(), height() - buttonHeight());
}

void CircleScreenView::updateDial()
{
    update(dialRepaintRect());
}

QRectF CircleScreenView::dialArea() const
{
    // An 8-pixel gap sits above the button, and the height is clamped at zero for very short
    // widgets.
    const QRectF above(0, 0, width(), std::max(0.0, height() - buttonHeight() - 8.0));
    return above.adjusted(dialInset, dialInset, -dialInset, -dialInset);
}

void CircleScreenView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The height is measured once per resize and cached for buttonHeight.
    buttonHeight_ = startStop_->sizeHint().height();
    startStop_->setGeometry(0, height() - *buttonHeight_, width(), *buttonHeight_);
    invalidateStaticLayer();
}

int CircleScreenView::buttonHeight() const
{
    // Measured when the button is laid out: every frame asks for it.
    return buttonHeight_ ? *buttonHeight_ : startStop_->sizeHint().height();
}

std::vector<Subdivision> CircleScreenView::wheelSubdivisions() const
{
    std::vector<Subdivision> list;
    for (const Subdivision& subdivision : metronome_.subdivisions) {
        // Downbeat and every-beat layers get no ring. Ring indices count only the remaining
        // layers, so they differ from indices into metronome_.subdivisions.
        if (!subdivision.isDownbeat && !subdivision.isEveryBeat)
            list.push_back(subdivision);
    }
    return list;
}

double CircleScreenView::ringDragTurn(std::size_t ring, const Subdivision& subdivision) const
{
    // Only the dragged ring turns, and only after the pointer has moved past the drag distance.
    if (!drag_ || !drag_->dragging || drag_->ring != ring)
        return 0.0;
    const double resolved = metronome_.timeSignatureResolvedWithDenominators();
    const std::int64_t count = nodeCount(subdivision, resolved);
    const double radius = ringRadius(dialSquare(dialArea().size()).width(), wheelSubdivisions().size(), ring);
    const double angle = nodeAngle(subdivision, drag_->node, count, offsetInBeats(subdivision), resolved);
    // dragTurn converts the drag offset into degrees, using the pressed node's angle and its
    // ring's radius.
    return dragTurn(angle, radius, drag_->offset, circleDirection());
}

std::vector<WheelNode> CircleScreenView::nodes() const
{
    std::vector<WheelNode> list;
    const QRectF area = dialArea();
    const QRectF square = dialSquare(area.size()).translated(area.topLeft());
    const std::vector<Subdivision> rings = wheelSubdivisions();
    const double resolved = metronome_.timeSignatureResolvedWithDenominators();
    const double degrees = displayedArmDegrees();
    for (std::size_t ring = 0; ring < rings.size(); ++ring) {
        const Subdivision& subdivision = rings[ring];
        const std::int64_t count = nodeCount(subdivision, resolved);
        const double radius = ringRadius(square.width(), rings.size(), ring);
        // ringTurn combines the arm angle, scaled to this ring's sequence length, with any drag
        // turn.
        const double turn =
            ringTurn(degrees, resolved, sequenceLengthInBeats(subdivision), ringDragTurn(ring, subdivision));
        const double offset = offsetInBeats(subdivision);
        for (std::int64_t i = 0; i < count; ++i) {
            const double angle = turn + nodeAngle(subdivision, i, count, offset, resolved);
            // Nodes are listed ring by ring, each ring in step order; nodeAt depends on this
            // order.
            list.push_back(WheelNode{ring, i, pointOnCircle(square.center(), radius, angle, circleDirection())});
        }
    }
    return list;
}

std::optional<WheelNode> CircleScreenView::nodeAt(const QPointF& point) const
{
    const std::vector<WheelNode> all = nodes();
    // Outer rings and later nodes lie in front.
    for (auto node = all.rbegin(); node != all.rend(); ++node) {
        // A hit is within half a node's diameter plus the 4-pixel slop of its centre.
        if (QLineF(node->centre, point).length() <= nodeDiameter / 2.0 + touchSlop)
            return *node;
    }
    return std::nullopt;
}

void CircleScreenView::paintStaticLayer(QPainter& painter)
{
    const QPointF middle = rect().center();
    // A grey centre fades to black at half the widget's width.
    QRadialGradient gradient(middle, width() / 2.0, middle, 25.0);
    gradient.setColorAt(0.0, QColor::fromRgbF(1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0));
    gradient.setColorAt(1.0, Qt::black);
    painter.fillRect(rect(), gradient);

    const QRectF area = dialArea();
    // A dial with no room gets only the gradient.
    if (area.width() <= 0 || area.height() <= 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(area.topLeft());
    const QRectF square = dialSquare(area.size());
    QPen pen = whitePen();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen);
    // The beat indicator is drawn at half opacity; opacity is restored before the rings are drawn.
    painter.setOpacity(0.5);
    // The painter is translated to the dial area's corner, so the square and the path are in dial
    // coordinates.
    painter.drawPath(beatIndicatorPath(metronome_, square.width() / 2.0, square, QRectF(QPointF(0, 0), area.size()),
                                       circleDirection(), beatIndicatorMode(), 14.0));
    painter.setOpacity(1.0);
    if (!showSubdivisionCircles())
        return;
    const std::vector<Subdivision> rings = wheelSubdivisions();
    for (std::size_t ring = 0; ring < rings.size(); ++ring) {
        const double radius = ringRadius(square.width(), rings.size(), ring);
        // Each ring uses the white pen's width and caps, in its subdivision's colour.
        pen.setColor(ringColor(rings[ring]));
        painter.setPen(pen);
        painter.drawEllipse(square.center(), radius, radius);
    }
}

const QImage* CircleScreenView::nodeSprite(const QColor& fill, bool ringed, bool faint, int phaseX, int phaseY,
                                           qreal ratio)
{
    // Sprites are drawn for a single pixel ratio, so a changed ratio drops them all.
    if (ratio != spriteRatio_) {
        nodeSprites_.clear();
        spriteRatio_ = ratio;
    }
    // The key packs the ARGB colour into the low 32 bits, ringed into bit 32, faint into bit 33,
    // phaseX from bit 34 and phaseY from bit 38. Phases 0–3 fit in their four-bit fields.
    const std::uint64_t key = std::uint64_t(fill.rgba()) | std::uint64_t(ringed) << 32 | std::uint64_t(faint) << 33 |
                              std::uint64_t(phaseX) << 34 | std::uint64_t(phaseY) << 38;
    auto found = nodeSprites_.find(key);
    if (found != nodeSprites_.end())
        return &found->second;
    // When the cache is full, null tells drawNode to paint directly; existing entries stay in the
    // cache.
    if (nodeSprites_.size() >= maximumNodeSprites)
        return nullptr;
    const int margin = spriteMargin(ratio);
    // An odd size of 2·margin+1 puts the centre pixel at index margin.
    QImage image(2 * margin + 1, 2 * margin + 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // With the ratio set, the painter works in logical units, which is why the point below is
    // divided by the ratio.
    image.setDevicePixelRatio(ratio);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Faintness is built into the sprite, so drawNode copies it at full opacity.
        painter.setOpacity(faint ? 0.2 : 1.0);
        // The node's centre is offset by quarters of a device pixel; phaseX 1, for example, places
        // it at margin + 0.25.
        const QPointF at((margin + double(phaseX) / spritePhases) / ratio,
                         (margin + double(phaseY) / spritePhases) / ratio);
        paintNode(painter, at, fill, ringed);
    }
    return &nodeSprites_.emplace(key, std::move(image)).first->second;
}

void CircleScreenView::drawNode(QPainter& painter, const QPointF& centre, const QColor& fill, bool ringed, bool faint)
{
    // Antialiased discs cost more than the rest of a frame together; a node
    // is copied from a picture drawn once for its look and its position within
    // a device pixel (to a quarter of one).
    const qreal ratio = devicePixelRatioF();
    const QPointF device = centre * ratio;
    const auto place = [](double coordinate, int& whole) {
        const double floor = std::floor(coordinate);
        // For example, device x 10.9 gives floor 10 and 0.9·4 = 3.6, which rounds to 4 =
        // spritePhases, so the phase becomes 0 and the whole pixel 11. Device x 10.3 gives phase 1
        // at pixel 10.
        int phase = static_cast<int>(std::lround((coordinate - floor) * spritePhases));
        whole = static_cast<int>(floor);
        if (phase == spritePhases) {
            phase = 0;
            ++whole;
        }
        return phase;
    };
    int x = 0;
    int y = 0;
    const int phaseX = place(device.x(), x);
    const int phaseY = place(device.y(), y);
    // The centre is in widget coordinates while the painter is translated to the dial, so results
    // are mapped back through the inverse world transform.
    const QTransform toPainter = painter.worldTransform().inverted();
    const QImage* sprite = nodeSprite(fill, ringed, faint, phaseX, phaseY, ratio);
    if (!sprite) {
        // The direct path applies faintness through the painter's opacity and resets it to 1
        // afterwards.
        painter.setOpacity(faint ? 0.2 : 1.0);
        paintNode(painter, toPainter.map(centre), fill, ringed);
        painter.setOpacity(1.0);
        return;
    }
    const int margin = spriteMargin(ratio);
    // The image's corner goes to the whole device pixel (x − margin, y − margin), converted to
    // logical units and then to painter coordinates, so its centre pixel lands on (x, y).
    painter.drawImage(toPainter.map(QPointF(x - margin, y - margin) / ratio), *sprite);
}

void CircleScreenView::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    // The layer is also rebuilt when the widget's size or pixel ratio changes its pixel size.
    if (!staticLayerValid_ || staticLayer_.size() != size() * ratio) {
        staticLayer_ = QPixmap(size() * ratio);
        staticLayer_.setDevicePixelRatio(ratio);
        staticLayer_.fill(Qt::black);
        QPainter layer(&staticLayer_);
        paintStaticLayer(layer);
        staticLayerValid_ = true;
    }
    QPainter painter(this);
    // The whole layer is copied at each paint, because the widget is marked as painting every
    // pixel itself.
    painter.drawPixmap(0, 0, staticLayer_);

    const QRectF area = dialArea();
    if (area.width() <= 0 || area.height() <= 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(area.topLeft());
    const QSizeF size = area.size();
    const QRectF square = dialSquare(size);
    const QPointF centre = square.center();
    const CircleDirection direction = circleDirection();
    const double degrees = displayedArmDegrees();
    const QPen pen = whitePen();

    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen);
    painter.drawLine(clockArmLine(size, degrees, direction));

    // Every frame draws these: no copy of the metronome's layers per frame.
    const std::vector<Subdivision>& rings = rings_;
    const double resolved = metronome_.timeSignatureResolvedWithDenominators();
    QFont labelFont = font();
    labelFont.setPixelSize(12);
    painter.setFont(labelFont);
    // Step numbers are shown only while stopped.
    const bool showLabels = !isPlaying_;
    for (std::size_t ring = 0; ring < rings.size(); ++ring) {
        const Subdivision& subdivision = rings[ring];
        const double radius = ringRadius(square.width(), rings.size(), ring);
        QPen ringPen = pen;
        ringPen.setColor(ringColor(subdivision));

        const std::int64_t count = nodeCount(subdivision, resolved);
        const double offset = offsetInBeats(subdivision);
        const double dragTurnDegrees = ringDragTurn(ring, subdivision);
        const double turn = ringTurn(degrees, resolved, sequenceLengthInBeats(subdivision), dragTurnDegrees);
        std::vector<double> angles;
        angles.reserve(static_cast<std::size_t>(count));
        for (std::int64_t i = 0; i < count; ++i)
            angles.push_back(nodeAngle(subdivision, i, count, offset, resolved));

        // While its ring is dragged, each node's unturned position is shown as a white circle of
        // radius 5.
        if (drag_ && drag_->ring == ring && !drag_->offset.isNull()) {
            painter.setPen(pen);
            for (const double angle : angles)
                painter.drawEllipse(pointOnCircle(centre, radius, angle, direction), 5.0, 5.0);
        }
        QPolygonF polygon;
        for (const double angle : angles)
            polygon << pointOnCircle(centre, radius, turn + angle, direction);
        // When the shapes setting is on, the ring's polygon is drawn in the ring's colour.
        if (showSubdivisionShapes() && !polygon.isEmpty()) {
            painter.setPen(ringPen);
            painter.drawPolygon(polygon);
        }

        // A node is faint when its ring cannot be dragged or its subdivision is muted.
        const bool faint = !allowsDrag(subdivision) || subdivision.isMuted;
        const QColor active = activeNodeColor(subdivision);
        for (std::int64_t i = 0; i < count; ++i) {
            // The polygon holds count points in step order, so point i is node i.
            const QPointF at = polygon[static_cast<int>(i)];
            const bool ringed = highlightPrimaryNode() && i == 0;
            // drawNode takes widget coordinates, so the dial offset removed by the translation is
            // added back.
            drawNode(painter, at + area.topLeft(), stepIsActive(subdivision, i) ? active : systemGrey(), ringed, faint);
            if (showLabels) {
                // The number fades with its node.
                painter.setOpacity(faint ? 0.2 : 1.0);
                painter.setPen(Qt::white);
                // The label box is one node diameter square, set up and to the left of the node;
                // TextDontClip lets the number reach past it.
                const QRectF label(at.x() - nodeDiameter / 2.0 - nodeDiameter / 1.5,
                                   at.y() - nodeDiameter / 2.0 - nodeDiameter / 1.5, nodeDiameter, nodeDiameter);
                painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, QString::number(i + 1));
                painter.setOpacity(1.0);
            }
        }
    }
}

void CircleScreenView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Any earlier drag is dropped. A press on no node leaves none, so the following moves and the
    // release do nothing here.
    drag_.reset();
    if (const std::optional<WheelNode> node = nodeAt(event->position()))
        drag_ = Drag{node->ring, node->index, event->position(), QSizeF(0, 0), false};
}

void CircleScreenView::mouseMoveEvent(QMouseEvent* event)
{
    if (!drag_)
        return;
    const std::vector<Subdivision> rings = wheelSubdivisions();
    // Moves on rings that cannot be turned are ignored, but the press stays recorded so that
    // release can still treat it as a tap.
    if (drag_->ring >= rings.size() || !allowsDrag(rings[drag_->ring]))
        return;
    const QPointF moved = event->position() - drag_->pressPoint;
    // Until the Manhattan distance reaches the drag distance this is still a press; once dragging,
    // any move counts.
    if (!drag_->dragging && moved.manhattanLength() < QApplication::startDragDistance())
        return;
    drag_->dragging = true;
    drag_->offset = QSizeF(moved.x(), moved.y());
    // The dial is repainted at once, and frames keep running for as long as the drag lasts.
    updateDial();
    requestFrames();
}

void CircleScreenView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !drag_)
        return QWidget::mouseReleaseEvent(event);
    // Releasing a drag applies the shift instead of tapping.
    if (drag_->dragging) {
        endDrag();
        return;
    }
    const Drag pressed = *drag_;
    drag_.reset();
    const std::vector<Subdivision> rings = wheelSubdivisions();
    const QPointF moved = event->position() - pressed.pressPoint;
    // A release far from the press point, which can happen on a ring that cannot be dragged, is
    // not a tap.
    if (pressed.ring >= rings.size() || moved.manhattanLength() >= QApplication::startDragDistance())
        return;
    // Taps are ignored while the metronome plays.
    if (!isPlaying_)
        tapNode(rings[pressed.ring], pressed.node);
}

void CircleScreenView::tapNode(const Subdivision& subdivision, std::int64_t position)
{
    if (subdivision.isDownbeat || subdivision.isEveryBeat || !dispatch_)
        return;
    if (subdivision.midiProperties.useMIDI) {
        // The MIDI window opens at the tapped step, with an empty completion.
        dispatch_(TactivoActions::route(RouteTypes::showMIDIWindow(subdivision, position, subdivisionManager_, [] {})));
        return;
    }
    if (subdivision.isSequenced) {
        const auto found = subdivision.sequencerData.find(position);
        // A missing entry toggles the step on; an existing entry is flipped.
        const bool value = found == subdivision.sequencerData.end() ? true : !found->second;
        dispatch_(TactivoActions::changeSequencerData(subdivision.subdivisionID, position, value));
        return;
    }
    // A ring that is neither MIDI nor sequenced asks for the sequencer to be turned on.
    if (activatePromptHandler_)
        activatePromptHandler_(subdivision.subdivisionID);
}

void CircleScreenView::endDrag()
{
    const std::vector<Subdivision> rings = wheelSubdivisions();
    std::vector<TactivoActions> actions;
    if (drag_->ring < rings.size()) {
        const Subdivision& subdivision = rings[drag_->ring];
        const double resolved = metronome_.timeSignatureResolvedWithDenominators();
        // The turn is read before drag_ is reset, because ringDragTurn reads it.
        const double turn = ringDragTurn(drag_->ring, subdivision);
        const std::int64_t count = nodeCount(subdivision, resolved);
        std::vector<double> angles;
        for (std::int64_t i = 0; i < count; ++i)
            angles.push_back(nodeAngle(subdivision, i, count, offsetInBeats(subdivision), resolved));
        // dragShift converts the final turn into a step shift, using the node angles.
        const std::int64_t shift = dragShift(turn, angles);
        platform::Console::print("Stopped dragging at:", turn, ":", shift);
        // Sequencer and MIDI data are shifted by the same amount, whichever of the two the ring
        // uses.
        actions = {TactivoActions::shiftSequencerData(subdivision.subdivisionID, shift),
                   TactivoActions::shiftMIDIData(subdivision.subdivisionID, shift)};
    }
    // The drag is cleared before dispatching, so the re-apply draws the ring unturned.
    drag_.reset();
    update();
    // The first action re-applies this screen, and a tab change in between
    // would free it: the second goes through a copy, not a member.
    if (!dispatch_)
        return;
    const DispatchFunction dispatch = dispatch_;
    for (const TactivoActions& action : actions)
        dispatch(action);
}

QMenu* CircleScreenView::openNodeMenu(const QPointF& point)
{
    const std::optional<WheelNode> node = nodeAt(point);
    const std::vector<Subdivision> rings = wheelSubdivisions();
    if (!node || node->ring >= rings.size())
        return nullptr;
    auto* menu = new QMenu(QStringLiteral("Subdivision"), this);
    // The menu deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::string subdivisionID = rings[node->ring].subdivisionID;
    QAction* options = menu->addAction(QStringLiteral("Subdivision options"));
    // The ID is captured by value, since the ring list may change before the action fires.
    connect(options, &QAction::triggered, this, [this, subdivisionID] {
        if (dispatch_)
            dispatch_(TactivoActions::linkPressed(ControlType::subdivisionInfo(subdivisionID)));
    });
    platform::answerOncePerPopup(menu);
    menu->popup(mapToGlobal(point.toPoint()));
    // Null when no node is hit, so the caller passes the event on.
    return menu;
}

void CircleScreenView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!openNodeMenu(event->pos()))
        QWidget::contextMenuEvent(event);
}

} // namespace tactivo
