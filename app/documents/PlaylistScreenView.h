#pragma once

#include "app/documents/PlaylistView.h"
#include "app/store/FilesystemRepresentation.h"
#include "app/store/Middleware.h"
#include "platform/foundation/Subscription.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace tactivo {

// One playlist file of the list; a tap opens a fresh editor for it. In edit
// mode the minus at the left asks to delete it.
class NewPlaylistLink : public QAbstractButton {
public:
    NewPlaylistLink(FilesystemRepresentation entry, std::function<void(const FilesystemRepresentation&)> open,
                    std::function<void(const FilesystemRepresentation&)> remove, QWidget* parent = nullptr);

    void set(FilesystemRepresentation entry, bool editing);
    const FilesystemRepresentation& entry() const { return entry_; }
    QSize sizeHint() const override { return QSize(240, 44); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    FilesystemRepresentation entry_;
    std::function<void(const FilesystemRepresentation&)> open_;
    std::function<void(const FilesystemRepresentation&)> remove_;
    bool editing_ = false;
};

// The Playlists page of the Saved tab: every entry of the playlists folder is
// a row, in the listed order; "Add" asks the router for a new playlist and a
// deletion is confirmed first. Rows are rebuilt from the list as it is published.
class PlaylistScreenView : public QWidget {
public:
    using Push = std::function<void(std::shared_ptr<platform::ViewController>)>;

    PlaylistScreenView(std::shared_ptr<FilesystemEntriesSource> playlists,
                       std::shared_ptr<PlaylistTransportSource> metronomeState,
                       std::shared_ptr<FilesystemEntriesSource> metronomes, DispatchFunction dispatch, Push push,
                       QWidget* parent = nullptr);
    ~PlaylistScreenView() override;

    // One confirmation per position, in ascending order.
    void confirmDelete(const std::set<int>& offsets);
    void deletePlaylist(const FilesystemRepresentation& entry);
    void addPlaylist();
    void open(const FilesystemRepresentation& entry);

    bool editing() const { return editing_; }
    void setEditing(bool editing);

    std::vector<NewPlaylistLink*> rows() const { return rows_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* addButton() const { return add_; }
    // The editor a row opened last.
    const std::shared_ptr<PlaylistScreenWrapper>& lastOpened() const { return lastOpened_; }

private:
    void apply(const std::vector<FilesystemRepresentation>& entries);

    std::shared_ptr<FilesystemEntriesSource> playlists_;
    std::shared_ptr<PlaylistTransportSource> metronomeState_;
    std::shared_ptr<FilesystemEntriesSource> metronomes_;
    DispatchFunction dispatch_;
    Push push_;
    bool editing_ = false;
    QPushButton* edit_ = nullptr;
    QPushButton* add_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<NewPlaylistLink*> rows_;
    std::vector<FilesystemRepresentation> entries_;
    std::shared_ptr<PlaylistScreenWrapper> lastOpened_;
    platform::Subscription subscription_;
};

} // namespace tactivo
