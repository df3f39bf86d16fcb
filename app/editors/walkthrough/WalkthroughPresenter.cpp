/*
 * Builds the walkthrough screen: a header with Close, a page area and a row of Prev, Next and Done
 * buttons. The presenter subscribes to the view model's screen index; each new index builds a
 * fresh page and hands it to the page area. The page area replaces the old page at once and slides
 * a snapshot of it out while the new one slides in. Arrow keys reach the view model through key
 * commands set from outside, which matchKeyCommand looks up.
 */
#include "app/editors/walkthrough/WalkthroughPresenter.h"

#include "app/editors/EditorLook.h"
#include "app/editors/NavigationHeader.h"
#include "app/editors/SymbolImages.h"
#include "app/editors/walkthrough/WalkthroughPages.h"
#include "app/screens/common/Look.h"
#include "app/store/RouteTypes.h"
#include "app/store/TactivoActions.h"
#include "platform/ui/AppearanceService.h"
#include "platform/ui/PresentedKeys.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tactivo {

// Scans in order and returns the first entry whose key and modifiers match, or null. The pointer
// points into the vector, so it holds only while that vector is unchanged.
const WalkthroughKeyCommand* matchKeyCommand(const std::vector<WalkthroughKeyCommand>& commands, int key,
                                             Qt::KeyboardModifiers modifiers)
{
    // X reports arrows with the keypad flag; it tells nothing here.
    const Qt::KeyboardModifiers exact = modifiers & ~Qt::KeypadModifier;
    for (const WalkthroughKeyCommand& command : commands) {
        if (command.key == key && command.modifiers == exact)
            return &command;
    }
    return nullptr;
}

// ---- WalkthroughPageArea ----

WalkthroughPageArea::WalkthroughPageArea(QWidget* parent)
    : QWidget(parent), outgoing_(new QLabel(this)), slide_(new QVariantAnimation(this))
{
    outgoing_->hide();
    // The snapshot is raised above the new page, so it must let clicks pass through to the live
    // controls beneath.
    outgoing_->setAttribute(Qt::WA_TransparentForMouseEvents);
    slide_->setStartValue(0.0);
    slide_->setEndValue(1.0);
    slide_->setDuration(slideMilliseconds);
    slide_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toDouble();
        place();
    });
    // Dropping the pixmap frees the snapshot once the slide has ended.
    connect(slide_, &QVariantAnimation::finished, this, [this] {
        progress_ = 1.0;
        outgoing_->hide();
        outgoing_->setPixmap(QPixmap());
        place();
    });
}

bool WalkthroughPageArea::isSliding() const
{
    return slide_->state() == QAbstractAnimation::Running;
}

void WalkthroughPageArea::show(QWidget* page, WalkthroughViewModel::Transition transition, bool animated)
{
    // Stopping first means a quick second change cancels the running slide instead of stacking a
    // second one.
    slide_->stop();
    outgoing_->hide();
    if (scroll_) {
        // A snapshot is taken only when it can be seen; a hidden or zero-width area shows the new
        // page in place with no slide.
        if (animated && isVisible() && width() > 0) {
            outgoing_->setPixmap(scroll_->grab());
            outgoing_->resize(size());
            outgoing_->show();
        }
        // The old page goes now: nothing of it outlives its turn.
        delete scroll_.data();
    }
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("walkthroughPageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFocusPolicy(Qt::NoFocus);
    // The scroll area takes ownership of the page, so deleting it deletes the page as well.
    scroll->setWidget(page);
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    // The arrows belong to the tour: no control of a page takes the keyboard.
    page->setFocusPolicy(Qt::NoFocus);
    for (QWidget* child : page->findChildren<QWidget*>())
        child->setFocusPolicy(Qt::NoFocus);
    scroll_ = scroll;
    page_ = page;
    direction_ = transition == WalkthroughViewModel::Transition::forward ? 1 : -1;
    // With no snapshot the new page starts in its final place and no slide runs.
    progress_ = outgoing_->isVisible() ? 0.0 : 1.0;
    place();
    scroll->show();
    outgoing_->raise();
    if (outgoing_->isVisible())
        slide_->start();
}

void WalkthroughPageArea::place()
{
    const int w = width();
    // forward: in from the trailing (right) edge, out to the leading (left) edge.
    const int incoming = static_cast<int>(direction_ * (1.0 - progress_) * w);
    const int leaving = static_cast<int>(-direction_ * progress_ * w);
    if (scroll_)
        scroll_->setGeometry(incoming, 0, w, height());
    outgoing_->move(leaving, 0);
}

void WalkthroughPageArea::resizeEvent(QResizeEvent*)
{
    // This keeps the page at the area's width and keeps a slide in its place mid-way.
    place();
}

// ---- WalkthroughPresenter ----

namespace {

// The link colour of the appearance, so the row reads in dark as in light.
void tint(QToolButton* button, const char* symbol)
{
    // This runs at creation and again on each appearance change, so the colour is read fresh every
    // time.
    const QColor color = Look::linkBlueDynamic().toQColor();
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, color);
    button->setPalette(palette);
    if (symbol)
        button->setIcon(symbols::icon(symbol, color, QSize(17, 17)));
}

QToolButton* rowButton(const QString& text, const char* symbol, bool symbolAfter, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(editorLook::bodyFont());
    button->setCursor(Qt::PointingHandCursor);
    tint(button, symbol);
    // The button is the connection's context, so the connection ends when the button is destroyed.
    QObject::connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, button,
                     [button, symbol] { tint(button, symbol); });
    if (symbol) {
        button->setIconSize(QSize(17, 17));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // The chevron after "Next": a right-to-left button puts its icon last.
        if (symbolAfter)
            button->setLayoutDirection(Qt::RightToLeft);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    return button;
}

} // namespace

WalkthroughPresenter::WalkthroughPresenter(DispatchFunction dispatch, std::shared_ptr<WalkthroughViewModel> viewModel,
                                           QWidget* parent)
    : QWidget(parent), dispatch_(std::move(dispatch)), viewModel_(std::move(viewModel))
{
    setObjectName(QStringLiteral("walkthrough"));
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    header_ =
        new NavigationHeader(QStringLiteral("Walkthrough"), {},
                             {QStringLiteral("Close"), QString(), NavigationHeader::dismissAction(dispatch_)}, this);
    header_->trailingButton()->setFocusPolicy(Qt::NoFocus);
    platform::PresentedKeys::setRoles(header_->trailingButton(), platform::PresentedKeys::cancelRole);
    area_ = new WalkthroughPageArea(this);

    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(16, 16, 16, 16);
    previous_ = rowButton(QStringLiteral("Prev"), "chevron.left", false, row);
    next_ = rowButton(QStringLiteral("Next"), "chevron.right", true, row);
    done_ = rowButton(QStringLiteral("Done"), nullptr, false, row);
    platform::PresentedKeys::setRoles(done_, platform::PresentedKeys::defaultRole);
    rowLayout->addWidget(previous_);
    rowLayout->addStretch(1);
    rowLayout->addWidget(next_);
    rowLayout->addWidget(done_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(area_, 1);
    layout->addWidget(row);

    // The lambdas hold their own copy of the shared pointer, so the model stays alive for as long
    // as the buttons can fire.
    const std::shared_ptr<WalkthroughViewModel> model = viewModel_;
    connect(previous_, &QToolButton::clicked, this, [model] { model->previous(); });
    connect(next_, &QToolButton::clicked, this, [model] { model->next(); });
    // An empty dispatch makes Done do nothing.
    connect(done_, &QToolButton::clicked, this, [send = dispatch_] {
        if (send)
            send(TactivoActions::route(RouteTypes::dismiss()));
    });

    // The first value arrives at once: the first page, without a slide.
    indexSubscription_ =
        viewModel_->screenIndex.subscribe([this](const std::int64_t& index) { showIndex(index, shownIndex_ >= 0); });
}

WalkthroughPresenter::~WalkthroughPresenter() = default;

QToolButton* WalkthroughPresenter::closeButton() const
{
    return header_->trailingButton();
}

void WalkthroughPresenter::showIndex(std::int64_t index, bool animated)
{
    // at() throws on an index outside the list.
    const auto& screens = allWalkthroughScreens();
    // Only next() and previous() move the index, both within bounds.
    const WalkthroughScreenType type = screens.at(static_cast<std::size_t>(index));
    // For example, with three screens, index 2 is the last one: Prev shows, Next hides and Done
    // shows.
    const bool last = index + 1 == static_cast<std::int64_t>(screens.size());
    previous_->setVisible(index != 0);
    next_->setVisible(!last);
    done_->setVisible(last);
    // The buttons are updated even for a repeated index, but the page is rebuilt only when the
    // index changes.
    if (index == shownIndex_)
        return;
    shownIndex_ = index;
    // The transition is read when the page is shown, so the view model must set it before it moves
    // the index.
    area_->show(makeWalkthroughPage(type), viewModel_->transitionType.get(), animated);
}

void WalkthroughPresenter::keyPressEvent(QKeyEvent* event)
{
    // A matched key is consumed even when its action is empty. Any other key goes to the base
    // class.
    if (const WalkthroughKeyCommand* command = matchKeyCommand(keyCommands_, event->key(), event->modifiers())) {
        const auto action = command->action;
        if (action)
            action();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WalkthroughPresenter::showEvent(QShowEvent* event)
{
    // Taking focus on each show lets the arrow keys reach keyPressEvent, since every control on
    // the screen refuses focus.
    QWidget::showEvent(event);
    // The arrows work before any click.
    setFocus(Qt::OtherFocusReason);
}

} // namespace tactivo
