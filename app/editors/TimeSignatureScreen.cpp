/*
 * Builds the time signature editor on top of a shared view model. The layout is a navigation
 * header with Cancel and Done, a Common/Custom segmented control, and a form that shows either the
 * common signature rows or the custom segment list with its add-segment picker. User actions go
 * straight to the view model's setters. The model's announcements, the subdivision manager's
 * change signal and appearance changes all call apply, which redraws every control from the model.
 * The segment list is rebuilt only when the model's segments differ from the copy kept in
 * shownSegments_. A drag reorder is handed to the model after the drop is over, and the list is
 * then rebuilt from the moved segments.
 */
#include "app/editors/TimeSignatureScreen.h"

#include "app/editors/EditorLook.h"
#include "app/editors/FormControls.h"
#include "app/editors/NavigationHeader.h"
#include "app/editors/PickerWithKeyboard.h"
#include "app/editors/SymbolImages.h"
#include "app/screens/common/Look.h"
#include "core/model/Metronome.h"
#include "platform/ui/AppearanceService.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/PresentedKeys.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace tactivo {

namespace {

// Formats a fraction as numerator/denominator; for example {6, 8} gives "6/8". Both parts are cast
// to long long so they always match %lld.
QString segmentText(SubdivisionFraction fraction)
{
    return QString::asprintf("%lld/%lld", static_cast<long long>(fraction.numerator),
                             static_cast<long long>(fraction.denominator));
}

// Looked up again on each call. The delete icons only change colour when their rows are rebuilt,
// which the appearance handler forces.
QColor deleteRed()
{
    return platform::AppearanceService::shared().isDark() ? QColor(255, 69, 58) : QColor(255, 59, 48);
}

// Read on every paint, so the handle follows the appearance without a rebuild.
QColor handleGrey()
{
    return platform::AppearanceService::shared().isDark() ? QColor(99, 99, 102) : QColor(174, 174, 178);
}

// The three lines a row is dragged by.
class ReorderHandle : public QWidget {
public:
    explicit ReorderHandle(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(24, 24);
        // Presses fall through to the list underneath, which starts the drag.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(handleGrey(), 2.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        painter.setPen(pen);
        // Three 2-pixel bars at y 7, 12 and 17, running from x 3 to 21 inside the fixed 24 by 24
        // box.
        for (const qreal y : {7.0, 12.0, 17.0})
            painter.drawLine(QPointF(3, y), QPointF(21, y));
    }
};

// Hosts the screen. Done and Cancel dismiss it from inside their own click,
// which releases this controller: its view then goes from the event loop,
// not under the button still handling the click.
class TimeSignatureScreenController : public platform::ViewController {
public:
    using ViewController::ViewController;

    ~TimeSignatureScreenController() override
    {
        // Still in the window's tree, so the base class leaves it alone.
        if (isViewLoaded() && view()->parentWidget())
            view()->deleteLater();
    }

protected:
    // Hides the view instead of removing it from its parent, and does nothing when no view was
    // loaded.
    void hidePresented() override
    {
        if (isViewLoaded())
            view()->hide();
    }
};

} // namespace

// ---- TimeSignatureListItem ----

TimeSignatureListItem::TimeSignatureListItem(SubdivisionFraction item, QWidget* parent)
    : QWidget(parent), delete_(new QToolButton(this)), text_(new QLabel(segmentText(item), this))
{
    // Order is delete button, text, stretch, handle; the stretch pushes the handle to the right
    // edge.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    delete_->setAutoRaise(true);
    delete_->setIconSize(QSize(22, 22));
    // The icon is drawn at 44 by 44, twice the 22-pixel icon size it is shown at.
    delete_->setIcon(symbols::icon("minus.circle", deleteRed(), QSize(44, 44)));
    delete_->setCursor(Qt::PointingHandCursor);
    delete_->setToolTip(QStringLiteral("Delete"));
    text_->setFont(editorLook::bodyFont());
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(delete_);
    layout->addWidget(text_);
    layout->addStretch(1);
    layout->addWidget(new ReorderHandle(this));
    // Lets the list's transparent base show through the row.
    setAttribute(Qt::WA_TranslucentBackground);
}

// ---- TimeSignatureCommonRow ----

TimeSignatureCommonRow::TimeSignatureCommonRow(SubdivisionFraction fraction, QWidget* parent)
    : QAbstractButton(parent), fraction_(fraction)
{
    setText(segmentText(fraction));
    setFont(editorLook::bodyFont());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TimeSignatureCommonRow::setSelected(bool selected)
{
    // apply calls this for every common row each time; returning early avoids repainting rows
    // whose state did not change.
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

QSize TimeSignatureCommonRow::sizeHint() const
{
    // The width is the text plus 40 pixels, which leaves room for the checkmark. The height is the
    // 44-pixel row height minus the form's vertical padding above and below.
    return QSize(fontMetrics().horizontalAdvance(text()) + 40,
                 TimeSignatureListItem::rowHeight - 2 * editorLook::rowVerticalPadding);
}

void TimeSignatureCommonRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color =
        selected_ ? Look::linkBlueDynamic().resolved(platform::AppearanceService::shared().isDark()).toQColor()
                  : palette().color(QPalette::WindowText);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (selected_) {
        // The checkmark is at most 22 pixels and shrinks in shorter rows. It is right-aligned and
        // centred vertically; with a height of 30, side is 22 and the box top is 4.
        const int side = std::min(height(), 22);
        const QRectF box(width() - side, (height() - side) / 2.0, side, side);
        symbols::paint(painter, "checkmark", box, color);
    }
}

// ---- TimeSignatureScreen ----

TimeSignatureScreen::TimeSignatureScreen(std::shared_ptr<TimeSignatureScreenViewModel> viewModel,
                                         ObservedSubdivisionManager::Source subdivisionManager,
                                         DispatchFunction dispatch, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), dispatch_(std::move(dispatch)),
      subdivisionManager_(new ObservedSubdivisionManager(std::move(subdivisionManager), this))
{
    setAutoFillBackground(true);
    // The header lambdas capture copies instead of this. The shared model stays alive through
    // done() even if the first dispatch releases the screen.
    const std::shared_ptr<TimeSignatureScreenViewModel> model = viewModel_;
    const DispatchFunction send = dispatch_;
    header_ = new NavigationHeader(QStringLiteral("Time signature"),
                                   {QStringLiteral("Cancel"), QString(),
                                    [send] {
                                        // With no dispatch function, Cancel does nothing.
                                        if (send)
                                            TimeSignatureScreenViewModel::cancel(send);
                                    }},
                                   {QStringLiteral("Done"), QString(),
                                    [model, send] {
                                        if (send)
                                            model->done(send);
                                    }},
                                   this);
    platform::PresentedKeys::setRoles(header_->leadingButton(), platform::PresentedKeys::cancelRole);
    platform::PresentedKeys::setRoles(header_->trailingButton(), platform::PresentedKeys::defaultRole);
    // Dims Done to half opacity; apply turns the effect on only while canFinish is false.
    doneDimming_ = new QGraphicsOpacityEffect(header_->trailingButton());
    doneDimming_->setOpacity(0.5);
    header_->trailingButton()->setGraphicsEffect(doneDimming_);

    type_ = new FormSegmentedControl({QStringLiteral("Common"), QStringLiteral("Custom")}, this);
    // Removes any maximum width so the control can widen across its row.
    type_->setMaximumWidth(QWIDGETSIZE_MAX);
    type_->setAccessibleName(QStringLiteral("Type"));

    auto* form = new Form(this);
    customSection_ = form->addSection(new FormSection(QStringLiteral("Custom time signature segments")));
    segments_ = new QListWidget;
    segments_->setObjectName(QStringLiteral("timeSignatureSegments"));
    segments_->setFrameShape(QFrame::NoFrame);
    segments_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    segments_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    segments_->setSelectionMode(QAbstractItemView::SingleSelection);
    // With internal-move drag and drop, a drop reorders rows inside the list's own model, and the
    // rowsMoved connection below picks that up.
    segments_->setDragEnabled(true);
    segments_->setDragDropMode(QAbstractItemView::InternalMove);
    segments_->setDefaultDropAction(Qt::MoveAction);
    segments_->setDropIndicatorShown(true);
    // As tall as its rows: the form scrolls, the list does not.
    segments_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    segments_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    {
        QPalette palette = segments_->palette();
        // A transparent base lets the section's background show behind the rows.
        palette.setColor(QPalette::Base, Qt::transparent);
        segments_->setPalette(palette);
    }
    // The list is row 0 of the custom section; rebuildSegments hides that row when there are no
    // segments.
    customSection_->addRow(segments_);

    addSection_ = form->addSection(new FormSection);
    auto* addContent = new QWidget;
    auto* addLayout = new QHBoxLayout(addContent);
    addLayout->setContentsMargins(0, 0, 0, 0);
    addSymbol_ = new QLabel(addContent);
    addText_ = new QLabel(QStringLiteral("Add segment"), addContent);
    addText_->setFont(editorLook::bodyFont());
    addLayout->addStretch(1);
    addLayout->addWidget(addSymbol_);
    addLayout->addWidget(addText_);
    addLayout->addStretch(1);
    // Presses pass through the label content to the picker that holds it.
    addContent->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The picker's callback appends the pair read from the model's addSegmentBinding rows.
    addSegment_ = new PickerWithKeyboard(
        {QStringLiteral("Numerator"), QStringLiteral("Denominator")}, [model] { model->addSegment(); }, addContent);
    addSection_->addRow(addSegment_);

    commonSection_ = form->addSection(new FormSection(QStringLiteral("Common time signatures")));
    // Each row captures its own fraction by value. A click calls setMode and then
    // setSelectedTimeSignature, and each call announces, so apply runs twice per click.
    for (const SubdivisionFraction& fraction : TimeSignatureScreenViewModel::commonTimeSignatures()) {
        auto* row = new TimeSignatureCommonRow(fraction);
        connect(row, &QAbstractButton::clicked, this, [model, fraction] {
            model->setMode(TimeSignatureScreenViewModel::Mode::common);
            model->setSelectedTimeSignature(fraction);
        });
        commonSection_->addRow(row);
        commonRows_.push_back(row);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    auto* typeRow = new QHBoxLayout;
    typeRow->setContentsMargins(16, 8, 16, 8);
    typeRow->addWidget(type_);
    layout->addLayout(typeRow);
    layout->addWidget(form, 1);

    // The list's drop moves the row in its model; the segments follow once
    // the drop is over, and the list is then rebuilt from them.
    connect(segments_->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int end, const QModelIndex&, int destination) {
                // The list's rows have already moved, so the segments must be brought into the
                // same order.
                segmentsMoved(start, end, destination);
            });
    observation_ = viewModel_->observe([this] { apply(); });
    // Redrawn on the manager's announcement; nothing is read from it.
    connect(subdivisionManager_, &ObservedSubdivisionManager::currentMetronomeChanged, this,
            &TimeSignatureScreen::apply);
    connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, this, [this] {
        // Clearing the cache makes apply rebuild every segment row, so the delete icons pick up
        // the new red. tintAddSegment re-colours the plus symbol and its label.
        shownSegments_.reset();
        tintAddSegment();
        apply();
    });
    // The first apply always builds the list, because shownSegments_ starts out null.
    tintAddSegment();
    apply();
}

TimeSignatureScreen::~TimeSignatureScreen() = default;

std::shared_ptr<platform::ViewController>
TimeSignatureScreen::makeController(const Metronome& metronome, ObservedSubdivisionManager::Source subdivisionManager,
                                    DispatchFunction dispatch)
{
    // The model is built fresh from the metronome's lists, and its constructor chooses Common or
    // Custom.
    auto model = std::make_shared<TimeSignatureScreenViewModel>(metronome.timeSignatureNumerators(),
                                                                metronome.timeSignatureDenominators());
    auto* screen = new TimeSignatureScreen(std::move(model), std::move(subdivisionManager), std::move(dispatch));
    return std::make_shared<TimeSignatureScreenController>(screen);
}

void TimeSignatureScreen::apply()
{
    // Counts draws for applyCount.
    ++applies_;
    using Mode = TimeSignatureScreenViewModel::Mode;
    const TimeSignatureScreenViewModel& model = *viewModel_;
    const bool custom = model.mode() == Mode::custom;
    const std::shared_ptr<TimeSignatureScreenViewModel> shared = viewModel_;
    // Segment index 0 is Common and 1 is Custom, the reverse of the enum's values, so the index is
    // mapped explicitly instead of being cast.
    type_->apply(Binding<std::int64_t>{
        [shared] { return std::int64_t{shared->mode() == Mode::common ? 0 : 1}; },
        [shared](const std::int64_t& index) { shared->setMode(index == 0 ? Mode::common : Mode::custom); }});

    customSection_->setVisible(custom);
    addSection_->setVisible(custom);
    commonSection_->setVisible(!custom);
    // Rebuilds only when the segments changed. Switching mode or moving the picker leaves the
    // existing rows and their widgets in place.
    if (!shownSegments_ || *shownSegments_ != model.customSegments())
        rebuildSegments();
    // Marks the row equal to the model's selection. In Custom mode the section is hidden, but the
    // rows are still updated.
    for (TimeSignatureCommonRow* row : commonRows_)
        row->setSelected(row->fraction() == model.selectedTimeSignature());

    // The picker columns are rebuilt on every apply: 100 numerator texts and 104 denominator
    // texts.
    std::vector<QStringList> columns(2);
    for (const std::string& text : TimeSignatureScreenViewModel::numeratorChoices())
        columns[0] << QString::fromStdString(text);
    for (const std::string& text : TimeSignatureScreenViewModel::denominatorChoices())
        columns[1] << QString::fromStdString(text);
    addSegment_->apply(
        QStringLiteral("Add segment"), QString(), columns,
        Binding<std::vector<int>>{[shared] { return shared->addSegmentBinding(); },
                                  [shared](const std::vector<int>& rows) { shared->setAddSegmentBinding(rows); }});

    // When the model cannot finish, Done is disabled and drawn at half opacity. When it can, the
    // effect is off and Done is drawn at full opacity.
    const bool canFinish = model.canFinish();
    header_->trailingButton()->setEnabled(canFinish);
    doneDimming_->setEnabled(!canFinish);
    update();
}

TimeSignatureListItem* TimeSignatureScreen::segmentRow(int row) const
{
    QListWidgetItem* item = segments_->item(row);
    // Returns null for a position outside the list. The cast relies on rebuildSegments having set
    // a TimeSignatureListItem as each item's widget.
    return item ? static_cast<TimeSignatureListItem*>(segments_->itemWidget(item)) : nullptr;
}

void TimeSignatureScreen::rebuildSegments()
{
    const std::vector<SubdivisionFraction>& segments = viewModel_->customSegments();
    // The cache is copied before the list changes, so the next apply compares against exactly what
    // is shown.
    shownSegments_ = std::make_unique<std::vector<SubdivisionFraction>>(segments);
    // The old rows' widgets go from the event loop: a delete button may be
    // the one whose click led here.
    segments_->clear();
    for (std::size_t index = 0; index < segments.size(); ++index) {
        auto* item = new QListWidgetItem(segments_);
        // Rows are positions: equal segments stand apart by their index.
        item->setData(Qt::UserRole, static_cast<qulonglong>(index));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        // Width 0 leaves the width to the list; the height is always 44.
        item->setSizeHint(QSize(0, TimeSignatureListItem::rowHeight));
        auto* row = new TimeSignatureListItem(segments[index]);
        const std::shared_ptr<TimeSignatureScreenViewModel> model = viewModel_;
        // The index is fixed when the row is built. This stays correct because any change to the
        // segments triggers a rebuild, which reconnects every row.
        connect(row->deleteButton(), &QToolButton::clicked, this, [model, index] { model->removeSegments({index}); });
        segments_->setItemWidget(item, row);
    }
    // The list is exactly as tall as its rows; for example, 3 segments make it 132 pixels.
    segments_->setFixedHeight(static_cast<int>(segments.size()) * TimeSignatureListItem::rowHeight);
    // No segment: the section shows its header alone.
    customSection_->row(0)->setVisible(!segments.empty());
}

void TimeSignatureScreen::segmentsMoved(int start, int end, int destination)
{
    // The list mirrors the segments until the drop is over, so the rows that
    // moved are the segments' positions, and its destination counts rows
    // before the moved ones left, as the segments' move does.
    std::set<std::size_t> offsets;
    // For example, dragging the first of three rows below the last gives start 0, end 0 and
    // destination 3. The model then moves segment 0 to position 2.
    for (int row = start; row <= end; ++row)
        offsets.insert(static_cast<std::size_t>(row));
    const auto target = static_cast<std::size_t>(destination);
    // After the drop, outside the list's own handling of it; the list is then
    // rebuilt from the segments, whatever they read.
    QMetaObject::invokeMethod(
        this,
        [this, offsets, target] {
            // Forces a rebuild even if the segments read the same as before the move, because the
            // list's rows were already rearranged by the drop.
            shownSegments_.reset();
            const std::shared_ptr<TimeSignatureScreenViewModel> model = viewModel_;
            model->moveSegments(offsets, target);
        },
        Qt::QueuedConnection);
}

void TimeSignatureScreen::tintAddSegment()
{
    // Resolves the accent for the current appearance; this runs at construction and on every
    // appearance change.
    const QColor accent = Look::linkBlueDynamic().resolved(platform::AppearanceService::shared().isDark()).toQColor();
    addSymbol_->setPixmap(QPixmap::fromImage(symbols::image("plus", accent, QSize(22, 22))));
    QPalette palette = addText_->palette();
    palette.setColor(QPalette::WindowText, accent);
    addText_->setPalette(palette);
}

} // namespace tactivo
