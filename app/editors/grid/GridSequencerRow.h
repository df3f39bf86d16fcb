#pragma once

#include "app/store/Middleware.h"
#include "core/model/Metronome.h"
#include "core/model/Subdivision.h"
#include "platform/foundation/NotificationCenter.h"

#include <QWidget>

#include <memory>

class QScrollArea;

namespace tactivo {

class GridSequencerSubdivisionSettingsRow;
class SubdivisionIcon;
class SubdivisionKnob;
class SubdivisionManager;
class SubdivisionSettingIndicators;

namespace grid {
class MeasureSequencerView;
class SymbolButton;
class TintPanel;
} // namespace grid

// One subdivision on the grid: icon, dots, volume knob and the strip's
// toggle on the left, its steps for the page's measure on the right, the
// settings strip below while open, all on a rounded background in the
// subdivision's colour. The row keeps only whether its strip is open.
class GridSequencerRow : public QWidget {
public:
    enum class ViewMode { sequencerRow, subdivisionSettings };

    GridSequencerRow(platform::NotificationCenter& center, DispatchFunction dispatch,
                     std::shared_ptr<SubdivisionManager> subdivisionManager, QWidget* parent = nullptr);

    // Never dispatches.
    void configure(const Subdivision& subdivision, const Metronome& metronome, std::int64_t page,
                   bool isActivelyRendering);

    ViewMode viewMode() const { return viewMode_; }
    // What the strip's toggle does: opens or closes the strip, sends nothing.
    void toggleSettings();

    const Subdivision& subdivision() const { return subdivision_; }
    SubdivisionIcon& icon() const { return *icon_; }
    SubdivisionSettingIndicators& indicators() const { return *indicators_; }
    SubdivisionKnob& knob() const { return *knob_; }
    grid::SymbolButton& settingsButton() const { return *settingsButton_; }
    grid::MeasureSequencerView& sequencer() const { return *sequencer_; }
    grid::TintPanel& leftBlock() const { return *leftBlock_; }
    // Null until the strip is first opened.
    GridSequencerSubdivisionSettingsRow* strip() const { return strip_; }
    grid::TintPanel* settingsBlock() const { return settingsBlock_; }
    QScrollArea* stripScroller() const { return stripScroller_; }
    double knobOpacity() const { return subdivision_.isMuted ? 0.5 : 1.0; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showMode();
    void fitStrip();
    // The row's fill as the steps lie over it, in their coordinates.
    QBrush stepsBackdrop() const;

    const DispatchFunction dispatch_;
    Subdivision subdivision_;
    bool configured_ = false;
    ViewMode viewMode_ = ViewMode::sequencerRow;
    grid::TintPanel* leftBlock_;
    SubdivisionIcon* icon_;
    SubdivisionSettingIndicators* indicators_;
    SubdivisionKnob* knob_;
    grid::SymbolButton* settingsButton_;
    grid::MeasureSequencerView* sequencer_;
    grid::TintPanel* settingsBlock_;
    QScrollArea* stripScroller_;
    GridSequencerSubdivisionSettingsRow* strip_ = nullptr;
};

} // namespace tactivo
