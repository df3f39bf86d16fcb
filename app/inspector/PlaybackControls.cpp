/*
 * Builds the overlay's export button and its menu, with one action per export type; each action
 * dispatches a playback export command. The button shows only while playback files exist and the
 * metronome is not playing. Both published slices are subscribed to, and each change re-runs
 * refresh, which also closes an open menu once export is no longer offered. The icon and style
 * sheet are rebuilt from the accent colour at construction and on every appearance change, and the
 * destructor cancels both subscriptions.
 */
#include "app/inspector/PlaybackControls.h"

#include "app/screens/common/Look.h"
#include "app/store/TactivoActions.h"
#include "core/engine/inspector/PlaybackExportType.h"
#include "platform/ui/AppearanceService.h"
#include "platform/ui/PopupMenus.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace tactivo {

namespace {

// A box open at the top with an arrow leaving it upwards: "share".
QIcon shareIcon(const QColor& color)
{
    constexpr int side = 18;
    // 36 by 36 device pixels at a ratio of 2 give an 18-point icon, and the coordinates below are
    // in those 18 logical units.
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath box;
    // The box's top edge stops at 6.5 and 11.5, leaving a gap where the arrow's shaft, at x 9,
    // leaves the box.
    box.moveTo(6.5, 7.0);
    box.lineTo(3.5, 7.0);
    box.lineTo(3.5, 16.5);
    box.lineTo(14.5, 16.5);
    box.lineTo(14.5, 7.0);
    box.lineTo(11.5, 7.0);
    painter.drawPath(box);
    // The shaft runs from above the box down into it, and the two strokes after it form the arrow
    // head at its top.
    painter.drawLine(QPointF(9.0, 1.5), QPointF(9.0, 11.0));
    painter.drawLine(QPointF(6.0, 4.5), QPointF(9.0, 1.5));
    painter.drawLine(QPointF(12.0, 4.5), QPointF(9.0, 1.5));
    painter.end();
    return QIcon(pixmap);
}

struct Entry {
    const char* title;
    PlaybackExportType type;
};

// The order here is the menu's order, and each title is shown exactly as written.
constexpr Entry entries[] = {
    {"Export mic audio", PlaybackExportType::micAudioOnly},
    {"Export mic audio + metronome audio (both stereo)", PlaybackExportType::micAudioAndMetronomeAudioBothStereo},
    {"Export mic audio + metronome audio (separate channels)",
     PlaybackExportType::micAudioAndMetronomeAudioSeparateChannels},
};

} // namespace

PlaybackControls::PlaybackControls(platform::Published<PlaybackState>& playbackState,
                                   platform::Published<bool>& isPlaying, DispatchFunction dispatch, QWidget* parent)
    : QWidget(parent), playbackState_(playbackState), isPlaying_(isPlaying), dispatch_(std::move(dispatch)),
      button_(new QToolButton(this)), menu_(new QMenu(button_))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(button_);
    button_->setText(QStringLiteral("Export audio"));
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setCursor(Qt::PointingHandCursor);
    button_->setMenu(menu_);
    for (const Entry& entry : entries) {
        QAction* action = menu_->addAction(QString::fromUtf8(entry.title));
        // Copied so that each action's lambda holds its own type by value, not a reference to the
        // loop's entry.
        const PlaybackExportType type = entry.type;
        connect(action, &QAction::triggered, this, [this, type] {
            // The dispatch may rebuild the screen around these controls.
            if (const DispatchFunction dispatch = dispatch_)
                dispatch(TactivoActions::sendPlaybackExportCommand(type));
        });
    }
    platform::answerOncePerPopup(menu_);
    applyAppearance();
    connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, this,
            [this] { applyAppearance(); });

    playbackSubscription_ = playbackState_.subscribe([this](const PlaybackState&) { refresh(); });
    playingSubscription_ = isPlaying_.subscribe([this](const bool&) { refresh(); });
}

PlaybackControls::~PlaybackControls()
{
    // Cancelled in the destructor's body, before the members are destroyed, so that no callback
    // reaches refresh on a widget being torn down.
    playbackSubscription_.cancel();
    playingSubscription_.cancel();
}

void PlaybackControls::refresh()
{
    // Both conditions are read fresh from the slices on every change to either of them.
    const bool offered = playbackState_.get().hasPlaybackFiles && !isPlaying_.get();
    button_->setVisible(offered);
    // Closing the menu explicitly, as well as hiding the button, means an open menu can't stay up
    // once export is withdrawn, for example when playing starts.
    if (!offered)
        menu_->close();
}

void PlaybackControls::applyAppearance()
{
    // The label stands on a pale patch in both appearances: it keeps the
    // accent colour that reads on it.
    const QColor accent = Look::accentBlueColor();
    button_->setIcon(shareIcon(accent));
    button_->setIconSize(QSize(18, 18));
    // The background is white at alpha 153 of 255 (60%), and the menu indicator is hidden so only
    // the icon and the label show.
    button_->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255, 255, 255, 153); color: %1;"
                                          " border: none; padding: 4px; }"
                                          "QToolButton::menu-indicator { image: none; width: 0; }")
                               .arg(accent.name()));
}

} // namespace tactivo
