/*
 * Builds the first tab: the row of subdivision columns, the screen that lays out, paints and takes
 * keys for all its parts, and the controller that feeds store states to it. Each published state
 * reaches MetronomeScreenView::apply. That call refreshes the indicator, controls field, page dots
 * and start/stop every time, but rebuilds the subdivision row only when the metronome, the
 * downbeat setting or the slider mode changed. The row keeps one column per subdivision identifier
 * and starts listening to the notification center on its first apply with a center. Page changes
 * from the field's scrolling and from the dots both pass through setControlsFieldPage, so the two
 * stay on one page.
 */
#include "app/screens/main/MetronomeMainViewController.h"

#include "app/screens/common/Look.h"
#include "app/screens/main/BeatIndicatorView.h"
#include "app/screens/main/StartStopButton.h"
#include "app/store/EngineNotifications.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainRunner.h"
#include "platform/foundation/UserDefaults.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <set>

namespace tactivo {

namespace {

// False when there are no shared defaults or the key is not set.
bool sharedSetting(const char* key)
{
    const std::shared_ptr<platform::UserDefaults> defaults = sharedDefaults();
    return defaults && defaults->boolForKey(key);
}

} // namespace

// Filters first, then stable_partition moves downbeats to the front and keeps the relative order
// on both sides. Example: [a, D, b] gives [D, a, b] with showDownbeat and [a, b] without it.
std::vector<Subdivision> displayedSubdivisions(const std::vector<Subdivision>& subdivisions, bool showDownbeat)
{
    std::vector<Subdivision> displayed;
    for (const Subdivision& subdivision : subdivisions)
        if (showDownbeat || !subdivision.isDownbeat)
            displayed.push_back(subdivision);
    std::stable_partition(displayed.begin(), displayed.end(),
                          [](const Subdivision& subdivision) { return subdivision.isDownbeat; });
    return displayed;
}

// SubdivisionRow

SubdivisionRow::SubdivisionRow(DispatchFunction dispatch, QWidget* parent)
    : QWidget(parent), scrollArea_(new QScrollArea(this)), content_(new QWidget), dispatch_(std::move(dispatch))
{
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // layoutColumns sizes the content, so it can be wider than the row and scroll sideways.
    scrollArea_->setWidgetResizable(false);
    scrollArea_->setFocusPolicy(Qt::NoFocus);
    // The screen paints the panel behind the columns.
    scrollArea_->setAutoFillBackground(false);
    scrollArea_->viewport()->setAutoFillBackground(false);
    scrollArea_->setWidget(content_);
    // setWidget() turns the content's own fill on.
    content_->setAutoFillBackground(false);
}

// center_ is set only by observe(), so a row that never observed has no tokens to remove.
SubdivisionRow::~SubdivisionRow()
{
    if (center_)
        for (const platform::ObserverToken& token : tokens_)
            center_->removeObserver(token);
}

void SubdivisionRow::observe(platform::NotificationCenter& center)
{
    // Registers once: later applies with any center, even a different one, change nothing.
    if (center_)
        return;
    center_ = &center;
    // One observer for the whole row, handled on the main thread whichever
    // thread posts; each highlight reaches only the column it names.
    tokens_.push_back(center.addObserver(EngineNotifications::subdivisionHighlight, platform::Delivery::mainQueue,
                                         [this](const platform::Notification& note) { highlight(note); }));
    tokens_.push_back(center.addObserver(EngineNotifications::metronomeEnding, platform::Delivery::mainQueue,
                                         [this](const platform::Notification&) {
                                             for (const auto& [id, column] : columns_)
                                                 column->icon().endFlashes();
                                         }));
}

// Drops notes that lack the identifier or the delay, notes naming no current column, and every
// note while "animateSubdivisions" is off. The setting is read on each note, so changing it needs
// no re-apply.
void SubdivisionRow::highlight(const platform::Notification& notification)
{
    const std::string* id = notification.value<std::string>(EngineNotifications::subdivisionIDKey);
    const double* delay = notification.value<double>(EngineNotifications::delayKey);
    if (!id || !delay)
        return;
    const auto found = columns_.find(*id);
    if (found == columns_.end() || !sharedSetting("animateSubdivisions"))
        return;
    found->second->icon().flash(*delay);
}

SubdivisionView* SubdivisionRow::column(const std::string& subdivisionID) const
{
    auto found = columns_.find(subdivisionID);
    return found == columns_.end() ? nullptr : found->second;
}

// Every identifier in order_ got a column in apply() and keeps it until a later apply drops it, so
// no entry here is null.
std::vector<SubdivisionView*> SubdivisionRow::columnsInOrder() const
{
    std::vector<SubdivisionView*> columns;
    for (const std::string& id : order_)
        columns.push_back(column(id));
    return columns;
}

void SubdivisionRow::apply(const std::vector<Subdivision>& displayed, SubdivisionView::SliderMode sliderMode,
                           platform::NotificationCenter* center)
{
    // The first occurrence of an identifier fixes its place; later duplicates are skipped here and
    // again when configuring.
    std::set<std::string> wanted;
    std::vector<std::string> order;
    for (const Subdivision& subdivision : displayed) {
        // Two columns never share one identifier.
        if (!wanted.insert(subdivision.subdivisionID).second)
            continue;
        order.push_back(subdivision.subdivisionID);
    }
    // Columns whose identifier is no longer shown are hidden now and deleted later from the event
    // loop.
    for (auto it = columns_.begin(); it != columns_.end();) {
        if (wanted.count(it->first) == 0) {
            it->second->hide();
            it->second->deleteLater();
            it = columns_.erase(it);
        } else {
            ++it;
        }
    }
    if (center)
        observe(*center);
    for (const std::string& id : order) {
        if (columns_.count(id) == 0) {
            auto* view = new SubdivisionView(dispatch_, content_);
            view->show();
            columns_.emplace(id, view);
        }
    }
    // Columns are reconfigured on every apply, but repositioned only when the identifiers or their
    // order changed.
    const bool changedSet = order != order_;
    order_ = std::move(order);
    displayed_ = displayed;
    sliderMode_ = sliderMode;
    // The layout is recomputed before configuring, because the column configuration depends on its
    // sideBySide flag.
    layout_ = subdivisionRowLayout(width(), height(), static_cast<std::int64_t>(order_.size()));
    const auto configuration =
        layout_.sideBySide ? SubdivisionView::Configuration::sideBySide : SubdivisionView::Configuration::verticalRow;
    std::set<std::string> configured;
    for (const Subdivision& subdivision : displayed_)
        if (configured.insert(subdivision.subdivisionID).second)
            columns_[subdivision.subdivisionID]->configure(subdivision, configuration, sliderMode_);
    if (changedSet)
        layoutColumns();
}

// The scroll area fills the row. A new size can flip sideBySide, so every column is reconfigured
// before the unconditional relayout.
void SubdivisionRow::resizeEvent(QResizeEvent*)
{
    scrollArea_->setGeometry(rect());
    layout_ = subdivisionRowLayout(width(), height(), static_cast<std::int64_t>(order_.size()));
    const auto configuration =
        layout_.sideBySide ? SubdivisionView::Configuration::sideBySide : SubdivisionView::Configuration::verticalRow;
    std::set<std::string> configured;
    for (const Subdivision& subdivision : displayed_)
        if (configured.insert(subdivision.subdivisionID).second)
            columns_[subdivision.subdivisionID]->configure(subdivision, configuration, sliderMode_);
    layoutColumns();
}

// When the layout scrolls, the content is n columns plus n+1 gaps wide. Example: 3 columns of 80
// with spacing 8 give 240 + 32 = 272. Otherwise the content is the row's own width. A scroll bar
// shows only when that width exceeds the row, and then the columns lose the bar's height so they
// are not drawn under it. Columns run left to right, starting one gap in.
void SubdivisionRow::layoutColumns()
{
    layout_ = subdivisionRowLayout(width(), height(), static_cast<std::int64_t>(order_.size()));
    scrollArea_->setHorizontalScrollBarPolicy(layout_.scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const double count = static_cast<double>(order_.size());
    const double contentWidth =
        std::max<double>(layout_.scrolls ? count * layout_.columnWidth + (count + 1) * layout_.spacing : width(), 0.0);
    const bool barShown = layout_.scrolls && contentWidth > width();
    const int columnHeight =
        std::max(0, height() - (barShown ? scrollArea_->horizontalScrollBar()->sizeHint().height() : 0));
    content_->resize(static_cast<int>(std::ceil(contentWidth)), columnHeight);
    double x = layout_.spacing;
    for (const std::string& id : order_) {
        columns_[id]->setGeometry(QRectF(x, 0, layout_.columnWidth, columnHeight).toRect());
        x += layout_.columnWidth + layout_.spacing;
    }
}

// MetronomeScreenView

MetronomeScreenView::MetronomeScreenView(platform::NotificationCenter& center, const DispatchFunction& dispatch,
                                         DispatchFunction hostDispatch, QWidget* parent)
    : QWidget(parent), center_(center), hostDispatch_(std::move(hostDispatch)),
      showVisualMetronome_(true, "showVisualMetronome", sharedDefaults()),
      controlsScrollDirection_(0, "controlsScrollDirection", sharedDefaults()), indicator_(new BeatIndicatorView(this)),
      field_(new ControlsField(dispatch, this)), pageControl_(new ControlsPageControl(this)),
      addBar_(new AddSubdivisionBar(dispatch, this)), row_(new SubdivisionRow(dispatch, this)),
      startStop_(new StartStopButton(dispatch, this))
{
    // Takes the keyboard so handleKey receives the host's commands.
    setFocusPolicy(Qt::StrongFocus);
    // The field's resting page and a click on the dots both go through setControlsFieldPage, which
    // keeps the field, the dots and controlsFieldPage_ together.
    field_->setPageReporter([this](int page) { setControlsFieldPage(page); });
    pageControl_->setPageAction([this](int page) { setControlsFieldPage(page); });
    // Showing or hiding the beat indicator moves everything below it, so the parts are laid out
    // again and repainted.
    showVisualSubscription_ = showVisualMetronome_.subscribe([this](const bool&) {
        layoutParts();
        update();
    });
    // Opens entry on the first stepper whose type is tempo; with no such stepper the note does
    // nothing.
    enterTempoToken_ =
        center_.addObserver("enterTempo", platform::Delivery::mainQueue, [this](const platform::Notification&) {
            for (std::size_t index = 0; index < ControlsField::stepperCount; ++index)
                if (field_->stepper(index).type() == UpDownControlTypes::tempo) {
                    field_->stepper(index).requestEntry();
                    return;
                }
        });
}

MetronomeScreenView::~MetronomeScreenView()
{
    center_.removeObserver(enterTempoToken_);
}

void MetronomeScreenView::setControlsFieldPage(int page)
{
    // Clamps to the five pages: 7 becomes 4 and -1 becomes 0.
    controlsFieldPage_ = std::clamp(page, 0, ControlsField::pageCount - 1);
    field_->followPage(controlsFieldPage_);
    pageControl_->setCurrentPage(controlsFieldPage_);
}

// Does nothing until a first state has been applied.
void MetronomeScreenView::reapply()
{
    if (lastState_)
        apply(*lastState_);
}

void MetronomeScreenView::apply(const AppState& state)
{
    const AppMetronomeState& current = state.appMetronomeState;
    const Metronome& metronome = current.metronome;
    const MetronomeState& metronomeState = current.metronomeState;

    indicator_->setBeats(metronome.timeSignatureNumerators(), metronome.timeSignatureDenominators(),
                         metronomeState.curBeatInMeasure);
    field_->updateUpDowns(metronome, metronomeState);
    // The dots are reset from the screen's page on every apply; the state carries no page.
    pageControl_->setCurrentPage(controlsFieldPage_);
    startStop_->configure(metronomeState.isPlaying, MetronomeInputType::none);

    // The first apply, with no state kept, always counts as a change.
    const bool metronomeChanged = !lastState_ || !(lastState_->appMetronomeState.metronome == metronome);
    const bool showDownbeat = sharedSetting("showDownbeat");
    const auto sliderMode = sharedSetting("slidersDoVolume") ? SubdivisionView::SliderMode::slidersDoVolume
                                                             : SubdivisionView::SliderMode::slidersDoProbability;
    // A beat alone leaves the columns as they are.
    if (metronomeChanged || showDownbeat != lastShowDownbeat_ || sliderMode != lastSliderMode_)
        row_->apply(displayedSubdivisions(metronome.subdivisions, showDownbeat), sliderMode, &center_);
    lastShowDownbeat_ = showDownbeat;
    lastSliderMode_ = sliderMode;
    // The whole state is kept only when the metronome changed. Otherwise only the playback part is
    // refreshed; lastState_ exists here because metronomeChanged is false only when it does.
    if (metronomeChanged)
        lastState_ = state;
    else
        lastState_->appMetronomeState.metronomeState = metronomeState;
}

// The dots' rectangle, widened by 6 on each side.
QRectF MetronomeScreenView::pageControlPanel() const
{
    return QRectF(pageControl_->geometry()).adjusted(-6, 0, 6, 0);
}

void MetronomeScreenView::resizeEvent(QResizeEvent*)
{
    layoutParts();
}

void MetronomeScreenView::showEvent(QShowEvent*)
{
    // The host's key commands need the keyboard once the tab shows.
    setFocus(Qt::OtherFocusReason);
}

// Stacks the top section downward: the optional indicator with 2 above and below, the field, the
// centred dots and their padding. That height is stored for paintEvent's grey band. Start/stop is
// pinned to the bottom, and the row takes what lies between the add bar and start/stop, never
// negative. Example: h 800, y 300 after the add bar and start/stop 60 give 800 - 60 - 8 - 300 =
// 432.
void MetronomeScreenView::layoutParts()
{
    const double w = width();
    const double h = height();
    double y = 0;
    const bool showIndicator = showVisualMetronome_.wrappedValue();
    indicator_->setVisible(showIndicator);
    if (showIndicator) {
        indicator_->setGeometry(QRectF(6, y + 2, w - 12, Look::compactRowHeight).toRect());
        y += 2 + Look::compactRowHeight + 2;
    }
    field_->setGeometry(QRectF(6, y, w - 12, Look::tallRowHeight).toRect());
    y += Look::tallRowHeight;
    const QSize dots = pageControl_->sizeHint();
    pageControl_->setGeometry(QRectF((w - dots.width()) / 2, y, dots.width(), Look::thinRowHeight).toRect());
    y += Look::thinRowHeight + Look::pageControlPadding;
    topSectionHeight_ = y;

    const double spacing = 8;
    const int addHeight = addBar_->sizeHint().height();
    addBar_->setGeometry(QRectF(0, y, w, addHeight).toRect());
    y += addHeight + spacing;
    const int startStopHeight = startStop_->sizeHint().height();
    startStop_->setGeometry(QRectF(0, h - startStopHeight, w, startStopHeight).toRect());
    row_->setGeometry(QRectF(0, y, w, std::max(0.0, h - startStopHeight - spacing - y)).toRect());
}

// Panel colour everywhere, the muted grey band over the top section, then a rounded panel-coloured
// patch behind the dots.
void MetronomeScreenView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Look::panelBackgroundDynamic().toQColor());
    painter.fillRect(QRectF(0, 0, width(), topSectionHeight_), Look::mutedGreyDynamic().toQColor());
    QPainterPath panel;
    panel.addRoundedRect(pageControlPanel(), Look::standardCornerRadius, Look::standardCornerRadius);
    painter.fillPath(panel, Look::panelBackgroundDynamic().toQColor());
}

// Goes through the host's dispatch; with none, a tempo key does nothing.
void MetronomeScreenView::tempoStep(std::int64_t step)
{
    if (hostDispatch_)
        hostDispatch_(TactivoActions::upDownPressed(ControlType::upDown(), UpDownControlTypes::tempo, step));
}

// Up and Down step the tempo by 5; minus, plus and the unshifted '=' step it by 1. Left and Right
// are taken with no action. Digits 1 to 9 without Control send the key command for that digit:
// Key_3 gives '1' + 2, "3". Control+T posts "enterTempo", while plain T feeds the tap tempo with
// the event time.
bool MetronomeScreenView::handleKey(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat,
                                    std::uint64_t eventMillis)
{
    const bool command = modifiers & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Up:
        tempoStep(5);
        return true;
    case Qt::Key_Down:
        tempoStep(-5);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;
    case Qt::Key_Minus:
        tempoStep(-1);
        return true;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        tempoStep(1);
        return true;
    case Qt::Key_Space:
        // A held space bar repeats its key; only the press itself toggles.
        if (!autoRepeat && hostDispatch_)
            hostDispatch_(TactivoActions::sendMetronomeToggleCommand());
        return true;
    case Qt::Key_T:
        if (command) {
            center_.post("enterTempo");
            return true;
        }
        hostTapTempo_.tap(hostDispatch_, eventMillis);
        return true;
    default:
        break;
    }
    if (key >= Qt::Key_1 && key <= Qt::Key_9 && !command) {
        if (hostDispatch_)
            hostDispatch_(
                TactivoActions::keyCommandPressed(std::string(1, static_cast<char>('1' + (key - Qt::Key_1)))));
        return true;
    }
    // Any other key is left for the caller.
    return false;
}

void MetronomeScreenView::keyPressEvent(QKeyEvent* event)
{
    // Keys the host does not take go on to QWidget's default handling.
    if (!handleKey(event->key(), event->modifiers(), event->isAutoRepeat(), event->timestamp()))
        QWidget::keyPressEvent(event);
}

// MetronomeMainViewController

MetronomeMainViewController::MetronomeMainViewController(std::shared_ptr<TactivoStore> store,
                                                         platform::NotificationCenter& center)
    : platform::ViewController(new MetronomeScreenView(center, store->dispatchFunction(), store->dispatchFunction()))
{
    // view() is the MetronomeScreenView handed to the base constructor, so the cast holds.
    screen_ = static_cast<MetronomeScreenView*>(view());
    // The store outlives its screens; hold it weakly all the same.
    std::weak_ptr<TactivoStore> weakStore = store;
    MetronomeScreenView* screen = screen_;
    // Each published state goes straight to apply(); null states are skipped.
    stateSubscription_ = store->statePublisher().subscribe([screen](const std::shared_ptr<const AppState>& state) {
        if (state)
            screen->apply(*state);
    });
}

std::shared_ptr<MetronomeMainViewController> makeMainScreen(const std::shared_ptr<TactivoStore>& store,
                                                            platform::NotificationCenter& center)
{
    return std::make_shared<MetronomeMainViewController>(store, center);
}

} // namespace tactivo
