#pragma once

#include "app/editors/ObservedSubdivisionManager.h"
#include "app/editors/SubdivisionFraction.h"
#include "app/editors/TimeSignatureScreenViewModel.h"
#include "app/store/Middleware.h"
#include "platform/foundation/Subscription.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QWidget>

#include <memory>
#include <vector>

class QGraphicsOpacityEffect;
class QLabel;
class QToolButton;

namespace tactivo {

class FormSection;
class FormSegmentedControl;
class Metronome;
class NavigationHeader;
class PickerWithKeyboard;

namespace platform {
class ViewController;
} // namespace platform

// One custom segment's row: its delete button, the fraction and the handle
// it is dragged by. The list starts the drag: the text and the handle let
// the mouse through to it.
class TimeSignatureListItem : public QWidget {
public:
    TimeSignatureListItem(SubdivisionFraction item, QWidget* parent = nullptr);

    QToolButton* deleteButton() const { return delete_; }
    QLabel* textLabel() const { return text_; }

    static constexpr int rowHeight = 44;

private:
    QToolButton* delete_;
    QLabel* text_;
};

// One common signature's row: the fraction, and the checkmark when it is the
// chosen one; the chosen row is drawn in the accent colour.
class TimeSignatureCommonRow : public QAbstractButton {
public:
    TimeSignatureCommonRow(SubdivisionFraction fraction, QWidget* parent = nullptr);

    SubdivisionFraction fraction() const { return fraction_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SubdivisionFraction fraction_;
    bool selected_ = false;
};

// The full-screen editor of the metronome's time signature: Cancel, the
// title and Done above the Type control, then either the common signatures
// or the custom segments with the add-segment picker. It draws from its view
// model whenever the model or the subdivision manager announces a change,
// and dispatches only Done's change and the dismiss.
class TimeSignatureScreen : public QWidget {
public:
    TimeSignatureScreen(std::shared_ptr<TimeSignatureScreenViewModel> viewModel,
                        ObservedSubdivisionManager::Source subdivisionManager, DispatchFunction dispatch,
                        QWidget* parent = nullptr);
    ~TimeSignatureScreen() override;

    // The hosted screen the router presents: a new view model from the
    // metronome's lists every time.
    static std::shared_ptr<platform::ViewController>
    makeController(const Metronome& metronome, ObservedSubdivisionManager::Source subdivisionManager,
                   DispatchFunction dispatch);

    // Shows the view model as it is now; never dispatches.
    void apply();

    const std::shared_ptr<TimeSignatureScreenViewModel>& viewModel() const { return viewModel_; }
    NavigationHeader* header() const { return header_; }
    FormSegmentedControl* typeControl() const { return type_; }
    FormSection* customSection() const { return customSection_; }
    FormSection* commonSection() const { return commonSection_; }
    QListWidget* segmentList() const { return segments_; }
    // The row of the segment at that position in the list.
    TimeSignatureListItem* segmentRow(int row) const;
    PickerWithKeyboard* addSegmentField() const { return addSegment_; }
    const std::vector<TimeSignatureCommonRow*>& commonRows() const { return commonRows_; }
    // How often the screen was drawn from its model.
    int applyCount() const { return applies_; }

private:
    void rebuildSegments();
    void segmentsMoved(int start, int end, int destination);
    void tintAddSegment();

    std::shared_ptr<TimeSignatureScreenViewModel> viewModel_;
    const DispatchFunction dispatch_;
    ObservedSubdivisionManager* subdivisionManager_;
    NavigationHeader* header_;
    QGraphicsOpacityEffect* doneDimming_;
    FormSegmentedControl* type_;
    FormSection* customSection_;
    FormSection* addSection_;
    FormSection* commonSection_;
    QListWidget* segments_;
    PickerWithKeyboard* addSegment_;
    QLabel* addSymbol_;
    QLabel* addText_;
    std::vector<TimeSignatureCommonRow*> commonRows_;
    // What the list shows; null until the first apply.
    std::unique_ptr<std::vector<SubdivisionFraction>> shownSegments_;
    platform::Subscription observation_;
    int applies_ = 0;
};

} // namespace tactivo
