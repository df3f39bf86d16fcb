#pragma once

#include "app/store/Middleware.h"
#include "core/model/PlaybackState.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/Subscription.h"

#include <QWidget>

class QMenu;
class QToolButton;

namespace tactivo {

// The recordings' export menu, laid over the top right of the timeline. It is
// offered only while takes exist and the metronome is stopped.
class PlaybackControls : public QWidget {
public:
    // Both slices must outlive the controls.
    PlaybackControls(platform::Published<PlaybackState>& playbackState, platform::Published<bool>& isPlaying,
                     DispatchFunction dispatch, QWidget* parent = nullptr);
    ~PlaybackControls() override;

    // The menu's button; hidden while the menu is not offered.
    QToolButton* exportButton() const { return button_; }
    QMenu* exportMenu() const { return menu_; }

private:
    void refresh();
    void applyAppearance();

    platform::Published<PlaybackState>& playbackState_;
    platform::Published<bool>& isPlaying_;
    DispatchFunction dispatch_;
    QToolButton* button_;
    QMenu* menu_;
    platform::Subscription playbackSubscription_;
    platform::Subscription playingSubscription_;
};

} // namespace tactivo
