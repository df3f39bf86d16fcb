/*
 * Builds a horizontal strip of fixed-width setting tiles for one subdivision and keeps each tile
 * in tiles_ at the index of its SettingTile::Kind. The constructor creates every control once,
 * wraps each in a tile with an optional caption and a padded vertical divider, and then creates
 * the first volume slider. Each apply() stores the subdivision and builds a
 * SubdivisionSettingsBindingProvider from a copy of it, the dispatch function and the shared
 * animation transaction. It hands every control its binding, then shows or hides tiles by the
 * kinds grid::settingTiles reports. The volume slider is swapped for a new widget whenever the
 * mute state differs from the previous apply, and the old one is deleted through the event loop.
 */
#include "app/editors/grid/GridSequencerSubdivisionSettingsRow.h"

#include "app/editors/EditorLook.h"
#include "app/editors/FormControls.h"
#include "app/editors/SubdivisionSettingsBindingProvider.h"
#include "app/editors/grid/GridWidgets.h"
#include "app/store/ControlType.h"
#include "app/store/TactivoActions.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tactivo {

using grid::SettingTile;

namespace {

// Pixel margin on all four sides of a tile's content column and of its divider holder; at 8, a
// 100-wide tile leaves 84 px for its control.
constexpr int tilePadding = 8;

// A kind's enum value is used directly as an index into tiles_ and into apply's presence array, so
// every kind must map below 7.
std::size_t slot(SettingTile::Kind kind)
{
    return static_cast<std::size_t>(kind);
}

// The sliders and type tiles hold two slider rows or a two-segment control, so they get 200 px.
// Every other tile gets 100 px of framed width, with the divider added outside that width.
double tileWidth(SettingTile::Kind kind)
{
    return kind == SettingTile::Kind::sliders || kind == SettingTile::Kind::type ? 200.0 : 100.0;
}

// An empty title tells makeTile to add no caption label, which is how the sliders tile stays
// uncaptioned. The trailing return covers a value outside the listed kinds.
const char* tileTitle(SettingTile::Kind kind)
{
    switch (kind) {
    case SettingTile::Kind::sliders:
        return "";
    case SettingTile::Kind::muted:
        return "Muted";
    case SettingTile::Kind::sequenced:
        return "Sequenced";
    case SettingTile::Kind::sequenceLength:
        return "Sequence length";
    case SettingTile::Kind::swing:
        return "Swing";
    case SettingTile::Kind::type:
        return "Type";
    case SettingTile::Kind::moreSettings:
        return "More settings";
    }
    return "";
}

// A zero-margin row with equal stretches on both sides, so a fixed-size switch or button sits
// horizontally centred in its tile.
QWidget* centred(QWidget* control)
{
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(control);
    layout->addStretch();
    return holder;
}

} // namespace

GridSequencerSubdivisionSettingsRow::GridSequencerSubdivisionSettingsRow(DispatchFunction dispatch, QWidget* parent)
    : QWidget(parent), dispatch_(std::move(dispatch))
{
    // Every text of a tile in the caption size.
    setFont(editorLook::captionFont());
    // Tiles are added left to right in the order built below, and a trailing stretch keeps them
    // packed to the left.
    auto* strip = new QHBoxLayout(this);
    strip->setContentsMargins(0, 0, 0, 0);

    auto* sliders = new QWidget;
    auto* slidersColumn = new QVBoxLayout(sliders);
    slidersColumn->setContentsMargins(0, 0, 0, 0);
    auto* probabilityRow = new QHBoxLayout;
    probabilityRow->addWidget(new QLabel(QStringLiteral("Prob.")));
    probability_ = new FormSlider;
    probability_->setObjectName(QStringLiteral("gridProbability"));
    probability_->setAccessibleName(QStringLiteral("Prob."));
    probabilityRow->addWidget(probability_);
    // Kept as a member because replaceVolumeSlider removes and adds the slider in this row. The
    // slider itself is created only at the end of the constructor.
    volumeRow_ = new QHBoxLayout;
    volumeRow_->addWidget(new QLabel(QStringLiteral("Vol.")));
    slidersColumn->addLayout(probabilityRow);
    slidersColumn->addLayout(volumeRow_);
    strip->addWidget(makeTile(SettingTile::Kind::sliders, sliders));

    muted_ = new FormSwitch;
    muted_->setObjectName(QStringLiteral("gridMuted"));
    muted_->setAccessibleName(QStringLiteral("Muted"));
    strip->addWidget(makeTile(SettingTile::Kind::muted, centred(muted_)));

    sequenced_ = new FormSwitch;
    // The name reads as the control has always been called.
    sequenced_->setObjectName(QStringLiteral("gridSequenced"));
    sequenced_->setAccessibleName(QStringLiteral("Seqeuncer"));
    strip->addWidget(makeTile(SettingTile::Kind::sequenced, centred(sequenced_)));

    auto* length = new QWidget;
    auto* lengthColumn = new QVBoxLayout(length);
    lengthColumn->setContentsMargins(0, 0, 0, 0);
    lengthNumeral_ = new QLabel;
    lengthNumeral_->setAlignment(Qt::AlignCenter);
    // Indexes into the lengths 1...200; the stepper reaches 1...100.
    lengthStepper_ = new FormStepper(0, 99, 1);
    // The stepper's own number is hidden; apply writes the shown length into lengthNumeral_
    // instead.
    lengthStepper_->valueLabel()->hide();
    lengthStepper_->setObjectName(QStringLiteral("gridSequenceLength"));
    lengthStepper_->setAccessibleName(QStringLiteral("Sequence length"));
    lengthColumn->addWidget(lengthNumeral_);
    lengthColumn->addWidget(centred(lengthStepper_));
    strip->addWidget(makeTile(SettingTile::Kind::sequenceLength, length));

    swing_ = new FormSwitch;
    swing_->setObjectName(QStringLiteral("gridSwing"));
    swing_->setAccessibleName(QStringLiteral("Swing"));
    strip->addWidget(makeTile(SettingTile::Kind::swing, centred(swing_)));

    type_ = new FormSegmentedControl({QStringLiteral("Sound"), QStringLiteral("MIDI")});
    type_->setObjectName(QStringLiteral("gridType"));
    type_->setAccessibleName(QStringLiteral("Subdivision Type"));
    strip->addWidget(makeTile(SettingTile::Kind::type, type_));

    // SymbolButton paints with the link colour when secondary is false, and in the secondary text
    // colour otherwise.
    moreSettings_ = new grid::SymbolButton("dial", QSize(30, 30));
    moreSettings_->setSecondaryColor(false);
    moreSettings_->setAccessibleName(QStringLiteral("More settings"));
    connect(moreSettings_, &QAbstractButton::clicked, this, [this] {
        // subdivision_ is read at click time, so the action names the subdivision last applied.
        // Before any apply, it names the default-constructed Subdivision's ID.
        const auto dispatch = dispatch_;
        if (dispatch)
            dispatch(TactivoActions::linkPressed(ControlType::subdivisionInfo(subdivision_.subdivisionID)));
    });
    strip->addWidget(makeTile(SettingTile::Kind::moreSettings, centred(moreSettings_)));
    strip->addStretch();

    // volume_ is still null here, so this only creates the first slider and nothing is removed.
    replaceVolumeSlider();
    // Runs after every control exists so the recursive walk reaches them all. Sliders made later
    // by replaceVolumeSlider set NoFocus themselves.
    grid::keepFocusAway(this);
}

// A tile is an outer widget holding the fixed-width framed column and the padded divider. The
// stretches above and below centre the content and caption vertically. A second call for the same
// kind overwrites its slot in tiles_.
QWidget* GridSequencerSubdivisionSettingsRow::makeTile(SettingTile::Kind kind, QWidget* content)
{
    auto* tile = new QWidget;
    auto* line = new QHBoxLayout(tile);
    line->setContentsMargins(0, 0, 0, 0);
    auto* framed = new QWidget;
    // For example, the sliders tile is framed at 200 px, and with 8 px padding on each side its
    // content gets 184 px.
    framed->setFixedWidth(static_cast<int>(tileWidth(kind)));
    auto* column = new QVBoxLayout(framed);
    column->setContentsMargins(tilePadding, tilePadding, tilePadding, tilePadding);
    column->addStretch();
    column->addWidget(content);
    const QString title = QString::fromUtf8(tileTitle(kind));
    if (!title.isEmpty()) {
        auto* caption = new QLabel(title);
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        caption->setWordWrap(true);
        column->addWidget(caption);
    }
    column->addStretch();
    line->addWidget(framed);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setObjectName(QStringLiteral("gridTileDivider"));
    auto* dividerHolder = new QWidget;
    auto* dividerLayout = new QHBoxLayout(dividerHolder);
    dividerLayout->setContentsMargins(tilePadding, tilePadding, tilePadding, tilePadding);
    dividerLayout->addWidget(divider);
    line->addWidget(dividerHolder);
    tiles_[slot(kind)] = tile;
    return tile;
}

void GridSequencerSubdivisionSettingsRow::replaceVolumeSlider()
{
    // A fresh slider for each mute state; the old one may still be running
    // its own handler, so it goes from the event loop.
    if (volume_) {
        volume_->hide();
        // Taking it out of the layout at once stops the row reserving space for a widget that is
        // only waiting to be deleted.
        volumeRow_->removeWidget(volume_);
        volume_->deleteLater();
    }
    volume_ = new FormSlider;
    volume_->setObjectName(QStringLiteral("gridVolume"));
    volume_->setAccessibleName(QStringLiteral("Vol."));
    volume_->setFocusPolicy(Qt::NoFocus);
    // The new slider goes after the "Vol." label, the only other item in the row.
    volumeRow_->addWidget(volume_);
}

// On the first call applied_ is false, so the constructor's slider is kept whatever isMuted holds.
// After that, applying isMuted false then true replaces the slider, while applying the same value
// twice keeps it.
void GridSequencerSubdivisionSettingsRow::apply(const Subdivision& subdivision)
{
    const bool muteChanged = applied_ && subdivision.isMuted != subdivision_.isMuted;
    applied_ = true;
    // Stored before the bindings are built, so subdivision() and the more-settings click see the
    // new subdivision as soon as apply returns.
    subdivision_ = subdivision;
    if (muteChanged)
        replaceVolumeSlider();

    // The strip answers with the copy it was applied with.
    const SubdivisionSettingsBindingProvider provider(
        {[copy = subdivision] { return copy; }, dispatch_,
         [transaction = transaction_](const std::function<void()>& change) {
             // The lambda captures the shared transaction by value, so every change a binding
             // makes runs inside the same transaction that decides below whether tile visibility
             // animates.
             editorAnimation::runInside(transaction, change);
         }});
    // Each control gets a fresh binding on every apply, reading the captured copy rather than
    // subdivision_.
    probability_->apply(provider.probabilityBinding());
    // This is the current slider, which may be the one just created above.
    volume_->apply(provider.volumeBinding());
    // While the subdivision is muted, the volume slider is disabled.
    volume_->setEnabled(!subdivision.isMuted);
    muted_->apply(provider.mutedBinding());
    sequenced_->apply(provider.sequencedBinding());
    // The numeral shows the stored length itself, for example 8 for an eight-step sequence.
    lengthNumeral_->setText(QString::number(subdivision.sequenceLengthInSubdivisions));
    lengthStepper_->apply(provider.sequenceLengthBinding());
    swing_->apply(provider.swingsBinding());
    type_->apply(provider.subdivisionTypeBinding());

    // Every slot starts false, and only kinds returned for this subdivision turn true, so a kind
    // listed twice is harmless. All other tiles are hidden, not destroyed.
    std::array<bool, 7> present{};
    for (const SettingTile& tile : grid::settingTiles(subdivision))
        present[slot(tile.kind)] = true;
    // The change fades only while the transaction is active, and otherwise applies at once.
    for (std::size_t index = 0; index < tiles_.size(); ++index)
        editorAnimation::setVisible(tiles_[index], present[index], transaction_->active);
}

// Slots are walked in index order, and each index is cast back to its kind. isHidden reads the
// tile's own hidden flag, so a tile counts as shown even while the whole row is off screen.
std::vector<SettingTile::Kind> GridSequencerSubdivisionSettingsRow::shownTiles() const
{
    std::vector<SettingTile::Kind> shown;
    for (std::size_t index = 0; index < tiles_.size(); ++index) {
        if (!tiles_[index]->isHidden())
            shown.push_back(static_cast<SettingTile::Kind>(index));
    }
    return shown;
}

// Returns the outer tile, divider included, not the control inside it.
QWidget* GridSequencerSubdivisionSettingsRow::tile(SettingTile::Kind kind) const
{
    return tiles_[slot(kind)];
}

} // namespace tactivo
