/*
 * Builds the Usage page as a view controller. loadView assembles a back row, a scrolling form of
 * totals, the graph or a "(No data)" placeholder, a Share and a Reset button, and subscribes to
 * each of five view-model figures; every publication runs apply, which rereads all five and pushes
 * them into the labels and graph. share presents an action sheet whose choices hand off to
 * UsageImageSharing, and resetStatistics dispatches a reset press. The dispatch function and view
 * model given at construction serve the whole page.
 */
#include "app/inspector/UsageScreenView.h"

#include "app/effects/UsageDurationStyle.h"
#include "app/inspector/UsageGraphView.h"
#include "app/inspector/UsageImageSharing.h"
#include "app/inspector/UsageScreenViewModel.h"
#include "app/store/TactivoActions.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tactivo {

namespace {

QString durationText(double seconds)
{
    // A negative figure reads "Not available".
    if (seconds < 0.0)
        return QStringLiteral("Not available");
    return QString::fromStdString(formatUsageDuration(seconds, UsageDurationStyle::compact));
}

QGroupBox* section(QVBoxLayout* page, const char* name)
{
    auto* group = new QGroupBox;
    group->setObjectName(name);
    // Sections land on the page in the order they are made.
    page->addWidget(group);
    return group;
}

QPushButton* centredButton(QGroupBox* group, const QString& text, const char* name)
{
    // The row becomes the group's layout; stretches on both sides centre the button.
    auto* row = new QHBoxLayout(group);
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setFlat(true);
    row->addStretch();
    row->addWidget(button);
    row->addStretch();
    return button;
}

} // namespace

UsageScreenView::UsageScreenView(DispatchFunction dispatch, std::shared_ptr<UsageScreenViewModel> viewModel)
    : dispatch_(std::move(dispatch)), viewModel_(std::move(viewModel))
{
    // Set at construction, so the title is there before loadView runs.
    tabBarItem().title = QStringLiteral("Usage");
}

UsageScreenView::~UsageScreenView() = default;

QWidget* UsageScreenView::loadView()
{
    auto* root = new QWidget;
    root->setObjectName("usageScreen");
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(0, 0, 0, 0);

    // The navigation bar: back to the settings, and the page's title.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 8, 0);
    auto* back = new QPushButton(QStringLiteral("‹ Back"));
    back->setObjectName("back");
    back->setFlat(true);
    QObject::connect(back, &QPushButton::clicked, [this] {
        if (auto* navigation = navigationController())
            navigation->popViewController(true);
    });
    // Decided once, while loading: a page shown outside a navigation controller has no back
    // button. The click checks the controller again.
    back->setVisible(navigationController() != nullptr);
    auto* title = new QLabel(QStringLiteral("Usage"));
    title->setObjectName("title");
    QFont titleFont = title->font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    bar->addWidget(back, 1, Qt::AlignLeft);
    bar->addWidget(title, 2);
    // Stretches of 1, 2 and 1 give both sides of the title the same share of the row.
    bar->addStretch(1);
    outer->addLayout(bar);

    // A form: it scrolls when the window is shorter than its sections.
    auto* scroll = new QScrollArea;
    scroll->setObjectName("form");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget;
    auto* page = new QVBoxLayout(form);
    page->setContentsMargins(16, 8, 16, 16);
    page->setSpacing(16);

    auto* totals = new QVBoxLayout(section(page, "totals"));
    auto addRow = [totals](const QString& label, const char* name) {
        auto* line = new QHBoxLayout;
        auto* value = new QLabel;
        value->setObjectName(name);
        line->addWidget(new QLabel(label));
        line->addStretch();
        line->addWidget(value);
        totals->addLayout(line);
        return value;
    };
    totalTime_ = addRow(QStringLiteral("Total time"), "totalTime");
    timeToday_ = addRow(QStringLiteral("Time today"), "timeToday");

    auto* graphSection = new QVBoxLayout(section(page, "graphSection"));
    graphOrPlaceholder_ = new QStackedWidget;
    // The fixed height holds whichever of graph and placeholder is showing, so switching does not
    // move the sections below.
    graphOrPlaceholder_->setFixedHeight(graphHeight);
    graph_ = new UsageGraphView;
    placeholder_ = new QLabel(QStringLiteral("(No data)"));
    placeholder_->setObjectName("noData");
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setForegroundRole(QPalette::PlaceholderText);
    graphOrPlaceholder_->addWidget(graph_);
    graphOrPlaceholder_->addWidget(placeholder_);
    graphSection->addWidget(graphOrPlaceholder_);

    QObject::connect(centredButton(section(page, "shareSection"), QStringLiteral("Share"), "share"),
                     &QPushButton::clicked, [this] { share(); });

    QPushButton* reset =
        centredButton(section(page, "resetSection"), QStringLiteral("Reset statistics"), "resetStatistics");
    QPalette red = reset->palette();
    red.setColor(QPalette::ButtonText, Qt::red);
    reset->setPalette(red);
    QObject::connect(reset, &QPushButton::clicked, [this] { resetStatistics(); });

    page->addStretch();
    scroll->setWidget(form);
    outer->addWidget(scroll);

    // Each figure publishes on its own; the page follows every one.
    auto redraw = [this](const auto&) { apply(); };
    subscriptions_.push_back(viewModel_->dataPoints.subscribe(redraw));
    subscriptions_.push_back(viewModel_->totalTime.subscribe(redraw));
    subscriptions_.push_back(viewModel_->timeToday.subscribe(redraw));
    subscriptions_.push_back(viewModel_->largestAmount.subscribe(redraw));
    subscriptions_.push_back(viewModel_->average.subscribe(redraw));
    return root;
}

void UsageScreenView::apply()
{
    // Before loadView has made the widgets, a publication changes nothing.
    if (!graph_ || !totalTime_ || !timeToday_ || !graphOrPlaceholder_ || !placeholder_)
        return;
    totalTime_->setText(durationText(viewModel_->totalTime.get()));
    timeToday_->setText(durationText(viewModel_->timeToday.get()));
    auto points = viewModel_->dataPoints.get();
    // Emptiness is read before the points move into the graph, which still gets the empty series
    // so its figures stay current.
    const bool empty = points.empty();
    graph_->apply(std::move(points), viewModel_->largestAmount.get(), viewModel_->average.get());
    // The cast gives both branches of the choice one pointer type.
    graphOrPlaceholder_->setCurrentWidget(empty ? static_cast<QWidget*>(placeholder_) : graph_.data());
}

void UsageScreenView::share()
{
    // Only one sheet at a time; any of its three actions clears the flag.
    if (showShareActionSheet_)
        return;
    auto sheet = std::make_shared<platform::AlertController>(QStringLiteral("Share"),
                                                             QStringLiteral("Share your usage with others"),
                                                             platform::AlertController::Style::actionSheet);
    // The sheet's handlers may outlive the page: they keep the dispatch
    // function and reach the page only through a weak reference.
    std::weak_ptr<ViewController> weakPage = weak_from_this();
    auto closed = [weakPage] {
        if (auto page = std::static_pointer_cast<UsageScreenView>(weakPage.lock()))
            page->showShareActionSheet_ = false;
    };
    // A copy, so the handlers need nothing of the page to share.
    const DispatchFunction dispatch = dispatch_;
    sheet->addAction({QStringLiteral("Today's usage"), platform::AlertButton::Style::defaultStyle, [closed, dispatch] {
                          closed();
                          UsageImageSharing::shareUsageCard(UsageShareCard::today, dispatch);
                      }});
    sheet->addAction({QStringLiteral("Past week"), platform::AlertButton::Style::defaultStyle, [closed, dispatch] {
                          closed();
                          UsageImageSharing::shareUsageCard(UsageShareCard::pastWeek, dispatch);
                      }});
    sheet->addAction({QStringLiteral("Cancel"), platform::AlertButton::Style::cancel, closed});
    auto& popover = sheet->popoverPresentation();
    // Anchored to the Share button found by its object name; without it, no source rectangle is
    // set.
    popover.sourceView = view()->findChild<QPushButton*>("share");
    if (popover.sourceView)
        popover.sourceRect = QRectF(popover.sourceView->rect());
    // The flag takes present's result, so a sheet that was not presented does not block the next
    // share.
    showShareActionSheet_ = present(sheet, true);
}

void UsageScreenView::resetStatistics()
{
    if (dispatch_)
        dispatch_(TactivoActions::buttonPressed(ControlType::resetStats([] {})));
    // Nothing of the page after this: the dispatch has redrawn it already.
}

} // namespace tactivo
