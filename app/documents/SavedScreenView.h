#pragma once

#include "app/documents/PlaylistMetronomeControls.h"
#include "app/documents/SavedScreenMetronomeList.h"
#include "platform/foundation/Subscription.h"
#include "platform/ui/ViewController.h"

#include <QAbstractButton>

#include <memory>
#include <optional>

class QStackedWidget;

namespace tactivo {

class PlaylistScreenView;
class TactivoStore;

// Which page of the Saved tab is shown.
enum class ScreenTypes { metronomes = 0, playlists = 1 };
std::optional<ScreenTypes> screenTypeFromRawValue(int rawValue);

// The cloud symbol beside the page picker while the cloud store is in use; a
// tap explains where the data lives.
class SavedInCloudNotice : public QAbstractButton {
public:
    explicit SavedInCloudNotice(QWidget* parent = nullptr);

    static const char* alertTitle();
    QSize sizeHint() const override { return QSize(32, 28); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The Saved tab: the saved metronomes by folder (folder levels pushed on the
// tab's navigation stack) or the playlists, chosen by the segmented picker at
// the bottom of the root page. It changes nothing itself: every gesture
// dispatches an action or a route.
class SavedScreenView : public platform::ViewController {
public:
    SavedScreenView(const std::shared_ptr<TactivoStore>& store, ScreenTypes screenType = ScreenTypes::metronomes,
                    SavedScreenMetronomeList::InfoScreenBuilder infoScreen = {});
    ~SavedScreenView() override;

    ScreenTypes screenType() const { return screenType_; }
    void setScreenType(ScreenTypes type);
    bool alertShown() const { return alertShown_; }
    void showCloudNotice();

    SavedScreenMetronomeList& metronomeList() const { return *list_; }
    SavedInCloudNotice* cloudNotice() const { return notice_; }
    PlaylistScreenView* playlistList() const { return playlists_; }

protected:
    QWidget* loadView() override;

private:
    std::shared_ptr<StoreSlice<bool>> cloudSlice_;
    std::shared_ptr<SelectedMetronomeSlice> selectedMetronomeURL_;
    std::shared_ptr<MetronomesSlice> metronomes_;
    // The playlists page's: the playlist files, the metronome files without
    // folders, and what the transport panel shows.
    std::shared_ptr<MetronomesSlice> playlistFiles_;
    std::shared_ptr<MetronomesSlice> metronomeFiles_;
    std::shared_ptr<StoreSlice<PlaylistTransportState>> transport_;
    DispatchFunction dispatch_;
    ScreenTypes screenType_;
    bool alertShown_ = false;
    std::shared_ptr<SavedScreenMetronomeList> list_;
    QStackedWidget* pages_ = nullptr;
    QAbstractButton* metronomesSegment_ = nullptr;
    QAbstractButton* playlistsSegment_ = nullptr;
    SavedInCloudNotice* notice_ = nullptr;
    PlaylistScreenView* playlists_ = nullptr;
    std::vector<platform::Subscription> subscriptions_;
};

std::shared_ptr<platform::ViewController> makeSavedScreen(const std::shared_ptr<TactivoStore>& store,
                                                          SavedScreenMetronomeList::InfoScreenBuilder infoScreen);

} // namespace tactivo
