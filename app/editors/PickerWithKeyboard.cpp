/*
 * The form row that opens a popup of list columns, one per item list, and writes the chosen rows
 * back only on Done. PickerColumn tells a user's move from the code's own by raising `selecting_`
 * around every move it makes, so `picked_` turns true only for a press, click or key. PickerPopup
 * keeps one column per item list, reusing columns across calls, and turns Return into Done.
 * PickerWithKeyboard::apply fills the popup and remembers the indexes it was given; open places
 * and shows the popup; done replaces each untouched column's row with its given index, writes the
 * binding and runs the callback.
 */
#include "app/editors/PickerWithKeyboard.h"

#include "app/editors/EditorLook.h"
#include "app/editors/QVLabel.h"
#include "platform/ui/AppearanceService.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStringListModel>
#include <QVBoxLayout>

#include <algorithm>

namespace tactivo {

namespace {

// The height of the wheels the platform shows in place of the keyboard, and of its bar.
constexpr int columnsHeight = 216;
// placePopup takes the widest of the row, this and 140 per column: a 200-wide row with two columns
// gets max(200, 320, 280) = 320.
constexpr int barHeight = 44;
constexpr int minimumPopupWidth = 320;

} // namespace

// ---- PickerColumn ----

PickerColumn::PickerColumn(QWidget* parent) : QListView(parent), model_(new QStringListModel(this))
{
    // The model is a child of the view, so it goes with the column.
    setModel(model_);
    // A press on the row already shown picks it too.
    connect(this, &QAbstractItemView::pressed, this, [this] { picked_ = true; });
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(editorLook::bodyFont());
}

// Equal rows return at once, so a repeated apply with the same items keeps the current row and
// `picked_` as they are.
void PickerColumn::setRows(const QStringList& rows)
{
    if (rows == rows_)
        return;
    // Read before the reset, which clears the current index; `selecting_` keeps the reset from
    // counting as a pick. With the old row 5 and three new rows the column stands on 2; with no
    // old row (-1) it stands on 0.
    const int kept = selectedRow();
    rows_ = rows;
    selecting_ = true;
    model_->setStringList(rows_);
    selecting_ = false;
    // A wheel with rows always stands on one: the old one where it still exists.
    if (!rows_.isEmpty())
        standOn(std::clamp(kept, 0, static_cast<int>(rows_.size()) - 1));
}

int PickerColumn::selectedRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Marks a pick even when the row was already current, where no currentChanged arrives.
void PickerColumn::selectRow(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    standOn(row);
    picked_ = true;
}

// Raising `selecting_` makes the currentChanged that setCurrentIndex sends leave `picked_` alone.
void PickerColumn::standOn(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    const QModelIndex index = model_->index(row);
    selecting_ = true;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    selecting_ = false;
    scrollTo(index, QAbstractItemView::PositionAtCenter);
}

// `picked_` is cleared after standOn, and also when there are no rows, so a column counts as
// untouched until the user moves it.
void PickerColumn::showNearest(int row)
{
    if (!rows_.isEmpty())
        standOn(std::clamp(row, 0, static_cast<int>(rows_.size()) - 1));
    picked_ = false;
}

// Every current-row change not made by standOn or setRows, such as an arrow key or a click, is a
// pick.
void PickerColumn::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    if (!selecting_)
        picked_ = true;
}

// Left empty so that QListView's search by first letters never moves the current row.
void PickerColumn::keyboardSearch(const QString&)
{
    // Typing turns no wheel.
}

// ---- PickerPopup ----

PickerPopup::PickerPopup(QWidget* parent)
    : QFrame(parent, Qt::Popup), cancel_(new QPushButton(tr("Cancel"), this)), title_(new QVLabel(QString(), this)),
      done_(new QPushButton(tr("Done"), this)), columnArea_(new QWidget(this))
{
    // Qt::Popup, passed in the constructor, makes a click outside close the frame; the bar and the
    // column area have fixed heights, stacked without spacing.
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setFixedHeight(barHeight);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    cancel_->setFlat(true);
    done_->setFlat(true);
    QFont bold = editorLook::bodyFont();
    bold.setBold(true);
    done_->setFont(bold);
    cancel_->setFont(editorLook::bodyFont());
    title_->setFont(editorLook::bodyFont());
    title_->setAlignment(Qt::AlignCenter);
    // The title takes the space between the buttons and shrinks within it.
    title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    barLayout->addWidget(cancel_);
    barLayout->addWidget(title_, 1);
    barLayout->addWidget(done_);
    layout->addWidget(bar);
    auto* columnsLayout = new QHBoxLayout(columnArea_);
    columnsLayout->setContentsMargins(0, 0, 0, 0);
    columnsLayout->setSpacing(0);
    columnArea_->setFixedHeight(columnsHeight);
    layout->addWidget(columnArea_);
}

// Surplus columns are hidden and deleted later in the event loop, never at once; new ones join the
// column area's layout, and every column then keeps its row where setRows can.
void PickerPopup::setItems(const std::vector<QStringList>& items)
{
    while (columns_.size() > items.size()) {
        PickerColumn* column = columns_.back();
        columns_.pop_back();
        column->hide();
        column->deleteLater();
    }
    while (columns_.size() < items.size()) {
        auto* column = new PickerColumn(columnArea_);
        columnArea_->layout()->addWidget(column);
        columns_.push_back(column);
    }
    for (std::size_t index = 0; index < items.size(); ++index)
        columns_[index]->setRows(items[index]);
}

// One entry per column, -1 for a column without rows.
std::vector<int> PickerPopup::selectedRows() const
{
    std::vector<int> rows;
    rows.reserve(columns_.size());
    for (const PickerColumn* column : columns_)
        rows.push_back(column->selectedRow());
    return rows;
}

// Escape goes to QFrame, whose default handling closes a popup; every other key is accepted here,
// so none reaches the row beneath.
void PickerPopup::keyPressEvent(QKeyEvent* event)
{
    // Escape closes like Cancel and Return confirms like Done; nothing else
    // typed does anything.
    if (event->matches(QKeySequence::Cancel)) {
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
    // Only a plain Return or keypad Enter that is not auto-repeated confirms, so a held key clicks
    // Done once.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) == Qt::NoModifier &&
        !event->isAutoRepeat())
        done_->click();
}

// ---- PickerWithKeyboard ----

PickerWithKeyboard::PickerWithKeyboard(QStringList labels, std::function<void()> doneCallback, QWidget* content,
                                       QWidget* parent)
    : QWidget(parent), labels_(std::move(labels)), doneCallback_(std::move(doneCallback)), content_(content),
      popup_(new PickerPopup(this))
{
    // With `content` the two labels stay null, which apply checks before writing them.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, editorLook::rowVerticalPadding, 0, editorLook::rowVerticalPadding);
    if (content_) {
        content_->setParent(this);
        layout->addWidget(content_);
    } else {
        titleLabel_ = new QLabel(this);
        valueLabel_ = new QLabel(this);
        titleLabel_->setFont(editorLook::bodyFont());
        valueLabel_->setFont(editorLook::bodyFont());
        editorLook::useSecondaryText(valueLabel_);
        // The label is the connection's context, so the connection ends with it.
        connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, valueLabel_,
                [label = valueLabel_] { editorLook::useSecondaryText(label); });
        layout->addWidget(titleLabel_);
        layout->addStretch(1);
        layout->addWidget(valueLabel_);
    }
    // Strong focus lets the row take Tab focus and receive the Alt+arrow and F4 keys.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(popup_->cancelButton(), &QPushButton::clicked, this, &PickerWithKeyboard::cancel);
    connect(popup_->doneButton(), &QPushButton::clicked, this, &PickerWithKeyboard::done);
}

PickerWithKeyboard::~PickerWithKeyboard() = default;

void PickerWithKeyboard::apply(const QString& title, const QString& valueString, const std::vector<QStringList>& items,
                               const Binding<std::vector<int>>& selections)
{
    // Indexes beyond the columns are dropped; showNearest clamps each one to its column, but
    // `given_` keeps the unclamped values. Given {7} for a column of three rows, the column stands
    // on 2 and `given_` stays {7}.
    selections_ = selections;
    popup_->setItems(items);
    std::vector<int> indexes = selections_.get ? selections_.get() : std::vector<int>{};
    const std::vector<PickerColumn*>& columns = popup_->columns();
    indexes.resize(std::min(indexes.size(), columns.size()));
    for (std::size_t index = 0; index < indexes.size(); ++index)
        columns[index]->showNearest(indexes[index]);
    given_ = std::move(indexes);
    popup_->titleLabel()->setText(title);
    if (titleLabel_) {
        titleLabel_->setText(title);
        valueLabel_->setText(valueString);
    }
}

// Placed before showing; each current row is centred again once the popup is shown, and focus goes
// to the first column so the arrow keys move it.
void PickerWithKeyboard::open()
{
    if (popup_->isVisible())
        return;
    placePopup();
    popup_->show();
    for (PickerColumn* column : popup_->columns()) {
        if (column->currentIndex().isValid())
            column->scrollTo(column->currentIndex(), QAbstractItemView::PositionAtCenter);
    }
    if (!popup_->columns().empty())
        popup_->columns().front()->setFocus();
}

bool PickerWithKeyboard::isEditing() const
{
    return popup_->isVisible();
}

// The popup opens under the row's bottom-left corner. If that runs past the screen's bottom it
// moves above the row, but never above the screen's top, and x is clamped so its right edge stays
// on screen; max() keeps the range valid when the popup is wider than the screen.
void PickerWithKeyboard::placePopup()
{
    const int width = std::max({this->width(), minimumPopupWidth, 140 * static_cast<int>(popup_->columns().size())});
    popup_->resize(width, popup_->sizeHint().height());
    QPoint at = mapToGlobal(QPoint(0, height()));
    // Above the row when there is no room below it.
    if (const QScreen* shown = screen()) {
        const QRect available = shown->availableGeometry();
        if (at.y() + popup_->height() > available.bottom())
            at.setY(std::max(available.top(), mapToGlobal(QPoint(0, 0)).y() - popup_->height()));
        at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() - width)));
    }
    popup_->move(at);
}

// Nothing is written: `selections_` and `given_` stay as apply set them.
void PickerWithKeyboard::cancel()
{
    // The wheels stay turned until the next apply() sets them again.
    popup_->hide();
}

// Only columns with a given index are checked; a later column writes its current row. Given {7, 1}
// with two columns the user moved only the second, to 2, Done writes {7, 2}.
void PickerWithKeyboard::done()
{
    std::vector<int> rows = popup_->selectedRows();
    for (std::size_t index = 0; index < std::min(rows.size(), given_.size()); ++index) {
        if (!popup_->columns()[index]->picked())
            rows[index] = given_[index];
    }
    popup_->hide();
    // Copies: writing the binding dispatches, and the rebuild it runs may
    // apply this row again, or release it, before the setter returns.
    const Binding<std::vector<int>> selections = selections_;
    const std::function<void()> callback = doneCallback_;
    if (selections.set)
        selections.set(rows);
    if (callback)
        callback();
}

// Opens on release inside the row only, so a press dragged off the row does nothing.
void PickerWithKeyboard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        open();
    QWidget::mouseReleaseEvent(event);
}

void PickerWithKeyboard::keyPressEvent(QKeyEvent* event)
{
    // A list's keys open it: the space bar starts and stops the metronome,
    // and Return is the screen's default button.
    const bool altArrow =
        event->modifiers() == Qt::AltModifier && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up);
    if (altArrow || (event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier))
        open();
    else
        QWidget::keyPressEvent(event);
}

} // namespace tactivo
