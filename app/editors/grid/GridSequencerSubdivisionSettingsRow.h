#pragma once

#include "app/editors/EditorAnimations.h"
#include "app/editors/FormControls.h"
#include "app/editors/grid/GridSequencerRules.h"
#include "app/store/Middleware.h"
#include "core/model/Subdivision.h"

#include <QPointer>
#include <QWidget>

#include <array>

class QLabel;
class QHBoxLayout;

namespace tactivo {

namespace grid {
class SymbolButton;
}

// The strip of setting tiles under an open grid row. Each control reads the
// subdivision it was last applied with and sends one store action through
// the settings bindings; tiles that do not apply are hidden, never deleted,
// as a tile's own dispatch re-applies the strip.
class GridSequencerSubdivisionSettingsRow : public QWidget {
public:
    explicit GridSequencerSubdivisionSettingsRow(DispatchFunction dispatch, QWidget* parent = nullptr);

    // Never dispatches.
    void apply(const Subdivision& subdivision);
    const Subdivision& subdivision() const { return subdivision_; }

    // The tiles shown, in order, as their kinds.
    std::vector<grid::SettingTile::Kind> shownTiles() const;
    QWidget* tile(grid::SettingTile::Kind kind) const;

    FormSlider* probabilitySlider() const { return probability_; }
    FormSlider* volumeSlider() const { return volume_; }
    FormSwitch* mutedSwitch() const { return muted_; }
    FormSwitch* sequencedSwitch() const { return sequenced_; }
    FormStepper* lengthStepper() const { return lengthStepper_; }
    QLabel* lengthNumeral() const { return lengthNumeral_; }
    FormSwitch* swingSwitch() const { return swing_; }
    FormSegmentedControl* typePicker() const { return type_; }
    grid::SymbolButton* moreSettingsButton() const { return moreSettings_; }

private:
    QWidget* makeTile(grid::SettingTile::Kind kind, QWidget* content);
    void replaceVolumeSlider();

    const DispatchFunction dispatch_;
    // Set while an animated control dispatches: tiles the rebuild shows or
    // hides fade.
    const editorAnimation::SharedTransaction transaction_ = std::make_shared<editorAnimation::Transaction>();
    Subdivision subdivision_;
    bool applied_ = false;
    std::array<QWidget*, 7> tiles_{};
    QHBoxLayout* volumeRow_ = nullptr;
    FormSlider* probability_ = nullptr;
    QPointer<FormSlider> volume_;
    FormSwitch* muted_ = nullptr;
    FormSwitch* sequenced_ = nullptr;
    QLabel* lengthNumeral_ = nullptr;
    FormStepper* lengthStepper_ = nullptr;
    FormSwitch* swing_ = nullptr;
    FormSegmentedControl* type_ = nullptr;
    grid::SymbolButton* moreSettings_ = nullptr;
};

} // namespace tactivo
