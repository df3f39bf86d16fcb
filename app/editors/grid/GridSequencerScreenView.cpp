/*
 * Builds the grid tab in three layers. GridSequencerScreenHost subscribes to the store's state
 * publisher and passes each state to GridSequencerScreenViewWrapper. The wrapper creates
 * GridSequencerScreenView when the grid tab becomes active, deletes it when another tab is active,
 * sizes it to itself and routes key presses to a KeyCommandController. The screen view compares
 * each state with what it last applied; when the metronome, the tab or the playing flag changed,
 * it redraws the ruler, reconciles its rows by subdivision identifier, shows the page bar if
 * paging is needed and updates START/STOP. Its page number is local: the chevrons change it, and
 * showPage reconfigures every row for the new measure.
 */
#include "app/editors/grid/GridSequencerScreenView.h"

#include "app/editors/EditorAnimations.h"
#include "app/editors/EditorLook.h"
#include "app/effects/SettingsMiddleware.h"
#include "app/editors/SymbolImages.h"
#include "app/editors/grid/GridSequencerRow.h"
#include "app/editors/grid/GridSequencerRules.h"
#include "app/editors/grid/GridWidgets.h"
#include "app/keyboard/KeyCommandController.h"
#include "app/screens/common/Look.h"
#include "app/screens/main/StartStopButton.h"
#include "app/store/ControlType.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "platform/ui/AppearanceService.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tactivo {

namespace {

constexpr int capsulePadding = 8;
constexpr int plusSide = 16;

// The primary foreground: black, or white in the dark appearance.
QColor primaryText()
{
    return platform::AppearanceService::shared().isDark() ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace

// ---- GridAddButton ----

GridAddButton::GridAddButton(QWidget* parent) : QAbstractButton(parent)
{
    setText(QStringLiteral("Add subdivision"));
    setAccessibleName(text());
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GridAddButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Left padding, plus, a 6-pixel gap, the text and right padding: with text 100 wide that is 16
    // + 16 + 6 + 100 + 16 = 154; height is the larger of 16 and the font height, plus 16.
    return QSize(2 * capsulePadding + plusSide + 6 + metrics.horizontalAdvance(text()) + 2 * capsulePadding,
                 std::max(plusSide, metrics.height()) + 2 * capsulePadding);
}

QColor GridAddButton::capsuleColor(bool darkAppearance)
{
    // The secondary foreground of the dark appearance; the panel grey otherwise.
    return darkAppearance ? QColor::fromRgbF(235.0f / 255.0f, 235.0f / 255.0f, 245.0f / 255.0f, 0.6f)
                          : Look::panelBackgroundDynamic().resolved(false).toQColor();
}

void GridAddButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    QPainterPath capsule;
    // A radius of half the height turns both ends into semicircles.
    capsule.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
    painter.fillPath(capsule, capsuleColor(SettingsMiddleware::isDarkAppearance()));
    const QColor ink = primaryText();
    const double left = 2 * capsulePadding;
    // The plus sits 16 in from the left and centred vertically, drawn in the same ink as the text.
    symbols::paint(painter, "plus", QRectF(left, (height() - plusSide) / 2.0, plusSide, plusSide), ink);
    painter.setPen(ink);
    // The text box starts after the plus and its 6-pixel gap, matching the widths summed in
    // sizeHint.
    painter.drawText(QRectF(left + plusSide + 6, 0, width() - left - plusSide - 6, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- GridSequencerScreenView ----

GridSequencerScreenView::GridSequencerScreenView(platform::NotificationCenter& center, DispatchFunction dispatch,
                                                 std::shared_ptr<SubdivisionManager> subdivisionManager,
                                                 QWidget* parent)
    : QWidget(parent), center_(center), dispatch_(std::move(dispatch)),
      subdivisionManager_(std::move(subdivisionManager)), ruler_(new grid::MeasureSequencerView(center, dispatch_)),
      list_(new QScrollArea), addButton_(new GridAddButton), pageBar_(new QWidget),
      previous_(new grid::SymbolButton("chevron.left", QSize(20, 20))), measureLabel_(new QLabel),
      next_(new grid::SymbolButton("chevron.right", QSize(20, 20))), startStop_(new StartStopButton(dispatch_))
{
    auto* screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->setSpacing(0);

    // The main block: ruler and list, 10 in from the top and sides.
    auto* main = new QVBoxLayout;
    main->setContentsMargins(10, 10, 10, 0);
    main->setSpacing(0);
    auto* rulerLine = new QHBoxLayout;
    const int padding = static_cast<int>(grid::rowPadding);
    rulerLine->setContentsMargins(padding, padding, padding, padding);
    // A box layout puts no spacing beside a spacer: the row's 10 between its
    // left block and its steps is added here.
    rulerLine->addSpacing(static_cast<int>(grid::leftBlockWidth + grid::rowSpacing));
    rulerLine->addWidget(ruler_, 1);
    auto* rulerHolder = new QWidget;
    rulerHolder->setLayout(rulerLine);
    rulerHolder->setFixedHeight(static_cast<int>(grid::rulerHeight));
    ruler_->setSubdivisionManager(subdivisionManager_);
    main->addWidget(rulerHolder);

    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout->addLayout(rowsLayout_);
    auto* addLine = new QHBoxLayout;
    addLine->addStretch();
    addLine->addWidget(addButton_);
    addLine->addStretch();
    contentLayout->addLayout(addLine);
    // The trailing stretch keeps rows and the capsule at the top when they are shorter than the
    // viewport.
    contentLayout->addStretch();
    list_->setWidget(content);
    // A resizable content widget follows the viewport's width, so rows stretch across it.
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // While the list scrolls, its bar narrows the rows: the ruler narrows
    // with them, so beats stay over the steps.
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this, rulerLine](int, int maximum) {
        // A maximum above 0 means the list scrolls and its bar takes room on the right, so the
        // ruler's right margin grows by the bar's width; when scrolling stops, the margin returns
        // to 8.
        const int bar = maximum > 0 ? list_->verticalScrollBar()->sizeHint().width() : 0;
        const int edge = static_cast<int>(grid::rowPadding);
        rulerLine->setContentsMargins(edge, edge, edge + bar, edge);
    });
    main->addWidget(list_, 1);
    screen->addLayout(main, 1);

    auto* bar = new QHBoxLayout(pageBar_);
    bar->setContentsMargins(16, 4, 16, 4);
    bar->addStretch();
    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    controls->addWidget(previous_);
    controls->addWidget(measureLabel_);
    controls->addWidget(next_);
    bar->addLayout(controls);
    previous_->setSecondaryColor(false);
    next_->setSecondaryColor(false);
    previous_->setAccessibleName(QStringLiteral("Previous measure"));
    next_->setAccessibleName(QStringLiteral("Next measure"));
    // Stays hidden until apply finds a pattern that does not fit the measure.
    pageBar_->hide();
    screen->addWidget(pageBar_);
    screen->addWidget(startStop_);

    connect(previous_, &QAbstractButton::clicked, this, [this] { showPreviousPage(); });
    connect(next_, &QAbstractButton::clicked, this, [this] { showNextPage(); });
    connect(addButton_, &QAbstractButton::clicked, this, [this] {
        const auto dispatch = dispatch_;
        if (dispatch)
            dispatch(TactivoActions::linkPressed(ControlType::addSubdivision()));
    });
    // Sets the label to "Measure 1" and disables the previous chevron before any row exists.
    showPage();
    grid::keepFocusAway(this);
}

GridSequencerScreenView::~GridSequencerScreenView() = default;

void GridSequencerScreenView::apply(const AppState& state)
{
    const bool active = state.navigationState.activeTab == AppNavigationState::Tab::grid;
    const bool playing = state.appMetronomeState.metronomeState.isPlaying;
    // The store publishes at every beat: what this screen shows changes
    // only with the metronome, the tab or playing.
    if (applied_ && active == isActivelyRendering_ && playing == isPlaying_ &&
        state.appMetronomeState.metronome == metronome_)
        return;
    // Only a change in one of these four values lets a state through the check above.
    applied_ = true;
    isPlaying_ = playing;
    metronome_ = state.appMetronomeState.metronome;
    isActivelyRendering_ = active;

    SequencerDisplaySettings rulerSettings;
    rulerSettings.showMeasures = false;
    rulerSettings.showSubdivision = false;
    rulerSettings.beatHeightFactor = 1.0;
    // The ruler always shows page 0, from the built-in two-clicks-a-beat subdivision rather than
    // any stored layer.
    ruler_->display(grid::headerSubdivision(), metronome_, rulerSettings, 0, isActivelyRendering_);

    const std::vector<Subdivision> regular = grid::regularSubdivisions(metronome_);
    std::vector<std::string> order;
    order.reserve(regular.size());
    for (const Subdivision& subdivision : regular)
        order.push_back(subdivision.subdivisionID);

    // Rows of layers that are gone leave from the event loop: the action
    // that removed them may have come from one of their own controls.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (std::find(order.begin(), order.end(), it->first) == order.end()) {
            if (it->second) {
                it->second->hide();
                rowsLayout_->removeWidget(it->second);
                it->second->deleteLater();
            }
            // A row already destroyed leaves a null QPointer; its entry is still erased.
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    for (const Subdivision& subdivision : regular) {
        // operator[] inserts a null pointer for an unseen identifier, so each new layer gets a row
        // appended at the end of the layout.
        QPointer<GridSequencerRow>& row = rows_[subdivision.subdivisionID];
        if (!row) {
            row = new GridSequencerRow(center_, dispatch_, subdivisionManager_);
            rowsLayout_->addWidget(row);
        }
        // Every row is configured, new or kept, with the current page and rendering flag.
        row->configure(subdivision, metronome_, page_, isActivelyRendering_);
    }
    // Reordering runs only when the identifiers differ from the last applied order: old [a, b]
    // with new [a, c, b] puts a at 0, c at 1 and b at 2. Rows appended above land in place here.
    if (order != order_) {
        for (std::size_t index = 0; index < order.size(); ++index) {
            // Each identifier in order has a row, since the loop above created the missing ones.
            GridSequencerRow* row = rows_[order[index]];
            rowsLayout_->removeWidget(row);
            rowsLayout_->insertWidget(static_cast<int>(index), row);
        }
        order_ = order;
    }

    pageBar_->setVisible(grid::needsPaging(metronome_));
    // START/STOP follows the playing flag, with no input type for this screen.
    startStop_->configure(playing, MetronomeInputType::none);
}

void GridSequencerScreenView::showPreviousPage()
{
    // The page never goes below 0.
    if (page_ == 0)
        return;
    --page_;
    showPage(true);
}

void GridSequencerScreenView::showNextPage()
{
    ++page_;
    showPage(true);
}

void GridSequencerScreenView::showPage(bool animated)
{
    previous_->setEnabled(page_ != 0);
    // Pages count from 0 but are shown from 1.
    measureLabel_->setText(QStringLiteral("Measure %1").arg(page_ + 1));
    QPalette palette = measureLabel_->palette();
    palette.setColor(QPalette::WindowText, editorLook::secondaryText().toQColor());
    measureLabel_->setPalette(palette);
    // Runs in the map's identifier order; screen order does not matter for reconfiguring.
    for (const auto& [id, row] : rows_) {
        if (!row)
            continue;
        // The old measure's steps fade out over the new one's.
        if (animated)
            editorAnimation::fadeOut(&row->sequencer());
        // Each row keeps its stored subdivision; only the page changes.
        row->configure(row->subdivision(), metronome_, page_, isActivelyRendering_);
    }
}

std::vector<GridSequencerRow*> GridSequencerScreenView::rows() const
{
    std::vector<GridSequencerRow*> ordered;
    // Follows order_ for screen order, skipping identifiers whose rows are gone.
    for (const std::string& id : order_) {
        auto it = rows_.find(id);
        if (it != rows_.end() && it->second)
            ordered.push_back(it->second);
    }
    return ordered;
}

GridSequencerRow* GridSequencerScreenView::row(const std::string& subdivisionID) const
{
    auto it = rows_.find(subdivisionID);
    // data() gives null once the row has been destroyed.
    return it == rows_.end() ? nullptr : it->second.data();
}

// ---- GridSequencerScreenViewWrapper ----

GridSequencerScreenViewWrapper::GridSequencerScreenViewWrapper(std::shared_ptr<TactivoStore> store,
                                                               std::shared_ptr<SubdivisionManager> subdivisionManager,
                                                               platform::NotificationCenter& center, QWidget* parent)
    : QWidget(parent), store_(store), subdivisionManager_(std::move(subdivisionManager)), center_(center),
      keyCommands_(std::make_unique<KeyCommandController>())
{
    keyCommands_->mainStore = store;
    // With no store, the key commands get an empty dispatch.
    keyCommands_->dispatch = store ? store->dispatchFunction() : DispatchFunction();
    keyCommands_->inputType = MetronomeInputType::none;
    // Strong focus lets the wrapper receive the key presses it forwards; the rows and the screen
    // keep focus away from themselves.
    setFocusPolicy(Qt::StrongFocus);
}

GridSequencerScreenViewWrapper::~GridSequencerScreenViewWrapper() = default;

void GridSequencerScreenViewWrapper::apply(const AppState& state)
{
    if (state.navigationState.activeTab != AppNavigationState::Tab::grid) {
        if (screen_) {
            screen_->hide();
            // Deletion waits for the event loop, and the QPointer is cleared at once, so the next
            // grid activation builds a fresh screen.
            screen_->deleteLater();
            screen_ = nullptr;
        }
        return;
    }
    if (!screen_) {
        // The store is held weakly; if it is gone, the screen gets an empty dispatch.
        const auto store = store_.lock();
        screen_ = new GridSequencerScreenView(center_, store ? store->dispatchFunction() : DispatchFunction(),
                                              subdivisionManager_, this);
        // The screen is not in a layout, so it is sized here and again in resizeEvent.
        screen_->setGeometry(rect());
        screen_->show();
        // Takes focus so space and other commands reach keyPressEvent at once.
        setFocus(Qt::OtherFocusReason);
    }
    // Runs on every published state while the tab is active; the screen's own comparison skips
    // most of them.
    screen_->apply(state);
}

void GridSequencerScreenViewWrapper::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (screen_)
        screen_->setGeometry(rect());
}

void GridSequencerScreenViewWrapper::keyPressEvent(QKeyEvent* event)
{
    // A held space bar starts or stops once.
    if (event->key() == Qt::Key_Space && event->isAutoRepeat())
        return;
    // Keys the controller does not handle go on to the default QWidget handling.
    if (!keyCommands_->handleKey(event->key(), event->modifiers(), event->timestamp()))
        QWidget::keyPressEvent(event);
}

// ---- GridSequencerScreenHost ----

GridSequencerScreenHost::GridSequencerScreenHost(const std::shared_ptr<TactivoStore>& store,
                                                 const std::shared_ptr<SubdivisionManager>& subdivisionManager,
                                                 platform::NotificationCenter& center)
    : platform::ViewController(new GridSequencerScreenViewWrapper(store, subdivisionManager, center))
{
    // view() is the wrapper passed to the base constructor just above.
    wrapper_ = static_cast<GridSequencerScreenViewWrapper*>(view());
    GridSequencerScreenViewWrapper* wrapper = wrapper_;
    // The subscription lives in stateSubscription_; null states are ignored.
    stateSubscription_ = store->statePublisher().subscribe([wrapper](const std::shared_ptr<const AppState>& state) {
        if (state)
            wrapper->apply(*state);
    });
}

std::shared_ptr<GridSequencerScreenHost> makeGridScreen(const std::shared_ptr<TactivoStore>& store,
                                                        const std::shared_ptr<SubdivisionManager>& subdivisionManager,
                                                        platform::NotificationCenter& center)
{
    return std::make_shared<GridSequencerScreenHost>(store, subdivisionManager, center);
}

} // namespace tactivo
