#pragma once

#include "app/editors/Binding.h"

#include <QFrame>
#include <QListView>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QStringListModel;

namespace tactivo {

class QVLabel;

// One column of the picker: a list of rows, one of them current. Typing picks
// nothing (no search by the first letters).
class PickerColumn : public QListView {
public:
    explicit PickerColumn(QWidget* parent = nullptr);

    // Keeps the current row where it can; a column with rows always has one.
    void setRows(const QStringList& rows);
    const QStringList& rows() const { return rows_; }
    // -1 when the column has no rows.
    int selectedRow() const;
    // A pick, as the user's turn of the wheel; ignored for a row the column
    // does not have.
    void selectRow(int row);
    // Stands on the row nearest to `row` and forgets any earlier pick.
    void showNearest(int row);
    // Whether the user has pressed or moved to a row since showNearest.
    bool picked() const { return picked_; }

    void keyboardSearch(const QString& search) override;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    // Stands on a row without picking it.
    void standOn(int row);

    QStringListModel* model_;
    QStringList rows_;
    bool picked_ = false;
    bool selecting_ = false;
};

// What opens in place of the keyboard: a bar with Cancel, the title and Done
// over one column per entry of the items. A popup, so a click elsewhere or
// Escape closes it like Cancel.
class PickerPopup : public QFrame {
public:
    explicit PickerPopup(QWidget* parent = nullptr);

    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* doneButton() const { return done_; }
    QVLabel* titleLabel() const { return title_; }
    const std::vector<PickerColumn*>& columns() const { return columns_; }

    void setItems(const std::vector<QStringList>& items);
    std::vector<int> selectedRows() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* cancel_;
    QVLabel* title_;
    QPushButton* done_;
    QWidget* columnArea_;
    std::vector<PickerColumn*> columns_;
};

// The form row that picks one row per column: the title at the left and the
// value at the right in the secondary colour (or the `content` widget in
// their place). A click opens the picker; nothing is written until Done,
// which writes every column's row into `selections`, also unchanged ones, and
// then runs the done callback. A column the user did not touch writes back the
// index it was given, also one it has no row for, so Done never changes a
// stored value the user did not pick. Cancel writes nothing and leaves the
// columns where they are until the next apply().
class PickerWithKeyboard : public QWidget {
public:
    // `labels`: one caption per column, kept but not shown. `content`, when
    // given, is owned by the row and shown instead of the title and value.
    PickerWithKeyboard(QStringList labels = {}, std::function<void()> doneCallback = {}, QWidget* content = nullptr,
                       QWidget* parent = nullptr);
    ~PickerWithKeyboard() override;

    // Every apply sets the columns from `selections`: an index a column does
    // not have shows the column's nearest row, and entries beyond the columns
    // are ignored.
    void apply(const QString& title, const QString& valueString, const std::vector<QStringList>& items,
               const Binding<std::vector<int>>& selections);

    // What a click on the row does.
    void open();
    bool isEditing() const;

    PickerPopup* popup() const { return popup_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* valueLabel() const { return valueLabel_; }
    QWidget* content() const { return content_; }
    const QStringList& labels() const { return labels_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void cancel();
    void done();
    void placePopup();

    const QStringList labels_;
    const std::function<void()> doneCallback_;
    QLabel* titleLabel_ = nullptr;
    QLabel* valueLabel_ = nullptr;
    QWidget* content_ = nullptr;
    PickerPopup* popup_;
    Binding<std::vector<int>> selections_;
    // The indexes the last apply() read, one per column at most.
    std::vector<int> given_;
};

} // namespace tactivo
