/*
 * Builds one grid row for a subdivision: a tinted left block stacking icon, setting dots and
 * volume knob beside the settings toggle, the measure's steps to its right, and a hidden,
 * scrollable settings strip underneath. configure is the entry point. It refreshes the left block,
 * tints and strip only when the subdivision differs from the last one, but it always redraws the
 * steps so page and playback state stay current. The toggle flips viewMode_, and showMode creates
 * the strip on first open; after that, configure keeps the strip in step and fitStrip resizes its
 * scroller. paintEvent fills the rounded background and gives the steps the same fill, shifted
 * into their coordinates.
 */
#include "app/editors/grid/GridSequencerRow.h"

#include "app/editors/EditorAnimations.h"
#include "app/editors/grid/GridSequencerRules.h"
#include "app/editors/grid/GridSequencerSubdivisionSettingsRow.h"
#include "app/editors/grid/GridWidgets.h"
#include "app/screens/main/SubdivisionView.h"
#include "app/store/ControlType.h"
#include "app/store/TactivoActions.h"
#include "platform/ui/AppearanceService.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tactivo {

GridSequencerRow::GridSequencerRow(platform::NotificationCenter& center, DispatchFunction dispatch,
                                   std::shared_ptr<SubdivisionManager> subdivisionManager, QWidget* parent)
    : QWidget(parent), dispatch_(std::move(dispatch)), leftBlock_(new grid::TintPanel),
      icon_(new SubdivisionIcon(dispatch_)), indicators_(new SubdivisionSettingIndicators(dispatch_)),
      knob_(new SubdivisionKnob), settingsButton_(new grid::SymbolButton("slider.horizontal.3", QSize(20, 20))),
      sequencer_(new grid::MeasureSequencerView(center, dispatch_)), settingsBlock_(new grid::TintPanel),
      stripScroller_(new QScrollArea)
{
    const int padding = static_cast<int>(grid::rowPadding);
    auto* row = new QVBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);

    auto* topLine = new QHBoxLayout;
    topLine->setSpacing(static_cast<int>(grid::rowSpacing));
    auto* block = new QHBoxLayout(leftBlock_);
    block->setContentsMargins(4, 4, 4, 4);
    block->setSpacing(10);
    auto* column = new QVBoxLayout;
    icon_->setFixedSize(40, 40);
    indicators_->setFixedWidth(40);
    knob_->setFixedSize(38, 40);
    knob_->setObjectName(QStringLiteral("gridKnob"));
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    column->addWidget(indicators_, 0, Qt::AlignHCenter);
    column->addWidget(knob_, 0, Qt::AlignHCenter);
    block->addLayout(column);
    block->addWidget(settingsButton_, 0, Qt::AlignVCenter);
    leftBlock_->setFixedWidth(static_cast<int>(grid::leftBlockWidth));
    topLine->addWidget(leftBlock_);
    sequencer_->setFixedHeight(static_cast<int>(grid::sequenceHeight));
    sequencer_->setSubdivisionManager(std::move(subdivisionManager));
    topLine->addWidget(sequencer_, 1);
    row->addLayout(topLine);

    auto* blockLayout = new QVBoxLayout(settingsBlock_);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    stripScroller_->setWidgetResizable(true);
    stripScroller_->setFrameShape(QFrame::NoFrame);
    stripScroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripScroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    stripScroller_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    stripScroller_->viewport()->setAutoFillBackground(false);
    blockLayout->addWidget(stripScroller_);
    // Starts hidden to match viewMode_'s initial sequencerRow value; showMode is what reveals it.
    settingsBlock_->hide();
    row->addWidget(settingsBlock_);

    // The knob sends every value it is turned to; the strip's slider keeps
    // the volume rule.
    knob_->setOnChange([this](double value) {
        const auto dispatch = dispatch_;
        // The knob runs 0 to 100 (configure feeds it volumeLevel * 100) while the action takes a
        // fraction, so turning to 75 sends 0.75 for this subdivision's volume control; nothing is
        // sent while dispatch_ is empty.
        if (dispatch)
            dispatch(TactivoActions::sliderChanged(ControlType::volume(subdivision_.subdivisionID),
                                                   static_cast<float>(value / 100.0)));
    });
    connect(settingsButton_, &QAbstractButton::clicked, this, [this] { toggleSettings(); });
    settingsButton_->setAccessibleName(QStringLiteral("Subdivision settings"));
    grid::keepFocusAway(this);
}

void GridSequencerRow::configure(const Subdivision& subdivision, const Metronome& metronome, std::int64_t page,
                                 bool isActivelyRendering)
{
    // configured_ makes the first call always count as a change, even when the incoming
    // subdivision equals the default-constructed subdivision_.
    const bool changed = !configured_ || !(subdivision == subdivision_);
    configured_ = true;
    // Stored before the children are configured, since knobOpacity below reads subdivision_;
    // paintEvent and a strip created later also use this copy.
    subdivision_ = subdivision;
    if (changed) {
        icon_->configure(subdivision);
        indicators_->configure(subdivision, 10.0);
        // Must follow indicators_->configure, whose result rowHeight reports.
        indicators_->setFixedHeight(static_cast<int>(indicators_->rowHeight()));
        // A volumeLevel of 0.4 shows as 40; knobOpacity gives 0.5 while muted and 1.0 otherwise.
        knob_->configure(subdivision.volumeLevel * 100.0, !subdivision.isMuted, knobOpacity());
        const QColor tint = grid::lightTint(subdivision.color);
        leftBlock_->setTint(tint);
        settingsBlock_->setTint(tint);
        // strip_ exists only after the first open, but once created it stays in step even while
        // closed.
        if (strip_) {
            strip_->apply(subdivision);
            fitStrip();
        }
        // Repaints the background, whose gradient follows the subdivision's colour.
        update();
    }
    // The steps are redrawn on every call: showPage reconfigures with an unchanged subdivision
    // only to move the page or the rendering flag.
    SequencerDisplaySettings settings;
    settings.showMeasures = false;
    settings.showBeats = false;
    settings.showLoopedSubdivisionRow = true;
    sequencer_->display(subdivision, metronome, settings, page, isActivelyRendering);
}

void GridSequencerRow::toggleSettings()
{
    viewMode_ = viewMode_ == ViewMode::sequencerRow ? ViewMode::subdivisionSettings : ViewMode::sequencerRow;
    showMode();
}

void GridSequencerRow::showMode()
{
    const bool open = viewMode_ == ViewMode::subdivisionSettings;
    // The strip is built on first open and kept afterwards, so closing it only hides
    // settingsBlock_.
    if (open && !strip_) {
        strip_ = new GridSequencerSubdivisionSettingsRow(dispatch_);
        strip_->setAutoFillBackground(false);
        strip_->apply(subdivision_);
        // QScrollArea takes ownership of the strip, so the row never deletes it itself.
        stripScroller_->setWidget(strip_);
        stripScroller_->widget()->setAutoFillBackground(false);
        // fitStrip reads strip_, so it runs only once strip_ exists, here or in configure.
        fitStrip();
    }
    // The strip fades in and out and the toggle turns: the user's press is
    // the animated change.
    editorAnimation::setVisible(settingsBlock_, open, true);
    // The toggle points one way at 180 degrees while open and the other at 0 while closed.
    settingsButton_->turnTo(open ? 180.0 : 0.0);
}

void GridSequencerRow::fitStrip()
{
    // Tiles come and go with the subdivision: the strip's height follows
    // the tallest one shown, with room for the sideways scroll bar.
    strip_->layout()->invalidate();
    // A strip hint of 120 with a 12-pixel scroll bar hint fixes the scroller at 132.
    stripScroller_->setFixedHeight(strip_->sizeHint().height() +
                                   stripScroller_->horizontalScrollBar()->sizeHint().height());
}

QBrush GridSequencerRow::stepsBackdrop() const
{
    const QPoint at = sequencer_->pos();
    if (const auto gradient = grid::rowGradient(subdivision_.color)) {
        // The row's bottom-to-top gradient is given in the steps' coordinates: with a row 116 high
        // and the steps at y = 8, it runs from (0, 108) to (0, -8), so the steps show the band of
        // colour that lies behind them.
        QLinearGradient fill(QPointF(0, height() - at.y()), QPointF(0, -at.y()));
        fill.setColorAt(0.0, gradient->bottom);
        fill.setColorAt(1.0, gradient->top);
        return fill;
    }
    return grid::plainRowColor(platform::AppearanceService::shared().isDark());
}

void GridSequencerRow::paintEvent(QPaintEvent*)
{
    // The steps draw this fill under themselves, so a light that moves
    // repaints them alone; it follows the row's size, colour and look here.
    sequencer_->setBackdrop(stepsBackdrop());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), grid::cornerRadius, grid::cornerRadius);
    if (const auto gradient = grid::rowGradient(subdivision_.color)) {
        // The gradient's 0 end is the row's bottom edge, so bottom colour sits low and top colour
        // high.
        QLinearGradient fill(QPointF(0, height()), QPointF(0, 0));
        fill.setColorAt(0.0, gradient->bottom);
        fill.setColorAt(1.0, gradient->top);
        painter.fillPath(shape, fill);
    } else {
        painter.fillPath(shape, grid::plainRowColor(platform::AppearanceService::shared().isDark()));
    }
}

} // namespace tactivo
