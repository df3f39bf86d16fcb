#pragma once

#include "app/documents/PlaylistDocument.h"
#include "app/documents/PlaylistMetronomeControls.h"
#include "app/store/FilesystemRepresentation.h"
#include "app/store/SharedFileList.h"
#include "app/store/Middleware.h"
#include "core/model/PlaylistSong.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Published.h"
#include "platform/ui/ViewController.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tactivo {

using FilesystemEntriesSource = platform::Published<SharedFileList>;

// One song of the editor's list. A tap selects it; in edit mode the minus at
// the left deletes it and the grip at the right drags it to another place.
// A removal or move names the song the row showed when it was pressed, and
// acts only while the row still shows it there; the second press of a double
// click neither removes nor moves.
class PlaylistSongRow : public QAbstractButton {
public:
    static constexpr int rowHeight = 44;
    static constexpr int editZone = 44;

    struct Actions {
        std::function<void(int index)> select;
        std::function<void(int index, const PlaylistSong& song)> remove;
        // The destination counts positions before the move.
        std::function<void(int index, const PlaylistSong& song, int destination)> move;
        // Where a drag let go, in the list's own coordinates, as a destination.
        std::function<int(const QPoint& globalPosition)> destinationAt;
    };

    PlaylistSongRow(const Actions& actions, QWidget* parent = nullptr);

    void set(int index, const PlaylistSong& song, bool highlighted, bool editing);
    int index() const { return index_; }
    bool highlighted() const { return highlighted_; }
    QSize sizeHint() const override { return QSize(240, rowHeight); }
    static QColor highlightColor(bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    const Actions& actions_;
    int index_ = 0;
    std::optional<PlaylistSong> song_;
    bool highlighted_ = false;
    bool editing_ = false;
    // A press in edit mode, on the song the row still shows, may act when let go.
    bool armed_ = false;
    bool dragging_ = false;
};

// The playlist editor: the transport panel over the songs. Selecting a song
// opens its saved metronome and makes it the store's current one; every edit
// assigns a new playlist to the document and saves it. The selection and the
// first-load flag are the editor's own and outlive every reload of the document.
class PlaylistView : public QWidget {
public:
    struct Navigation {
        std::function<void()> back;
        std::function<void(std::shared_ptr<platform::ViewController>)> push;
    };

    PlaylistView(std::shared_ptr<PlaylistTransportSource> state, std::shared_ptr<PlaylistDocument> document,
                 std::shared_ptr<FilesystemEntriesSource> metronomes, DispatchFunction dispatch,
                 Navigation navigation = {}, QWidget* parent = nullptr);
    ~PlaylistView() override;

    // A reload: the new document, the selection kept.
    void setDocument(std::shared_ptr<PlaylistDocument> document);
    const std::shared_ptr<PlaylistDocument>& document() const { return document_; }

    std::vector<PlaylistSong> songs() const;
    const std::optional<PlaylistSong>& selectedSong() const { return selectedSong_; }
    bool firstLoad() const { return firstLoad_; }

    void selectSong(const PlaylistSong& song);
    bool hasNextSong() const;
    bool hasPrevSong() const;
    void selectNextSong();
    void selectPrevSong();
    void loadFirstSong();
    void addSong(const FilesystemRepresentation& entry);
    void deleteSongs(const std::set<int>& offsets);
    void moveSongs(const std::set<int>& offsets, int destination);
    // The song at index, only while it is still that song: a list changed
    // since (a removal already made, a reload) leaves it as it is.
    void deleteSong(int index, const PlaylistSong& song);
    void moveSong(int index, const PlaylistSong& song, int destination);

    bool editing() const { return editing_; }
    void setEditing(bool editing);
    void openSongPicker();

    // Where a song's saved metronome lies in the metronomes folder of that
    // store; absent for a sub-folder that is not one plain visible name, or a
    // place that would lie outside that folder. A valid missing sub-folder is
    // created.
    static std::optional<std::filesystem::path> songFileURL(const PlaylistSong& song, bool inCloud);
    // "A/B/Song" for a metronome in folder B of folder A.
    static QString songPickerLabel(const FilesystemRepresentation& entry);
    static PlaylistSong songFor(const FilesystemRepresentation& entry);

    PlaylistMetronomeControls* controls() const { return controls_; }
    std::vector<PlaylistSongRow*> rows() const;
    QLabel* titleLabel() const { return title_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* addButton() const { return add_; }

private:
    // Loads the first of `candidates` whose metronome reads, passing over
    // those that do not; says which songs could not be loaded.
    void selectFirstLoadable(std::vector<PlaylistSong> candidates, std::vector<PlaylistSong> unloadable);
    void edit(std::vector<PlaylistSong> songs);
    void redraw();
    std::optional<int> selectedIndex() const;
    int destinationAt(const QPoint& globalPosition) const;

    std::shared_ptr<PlaylistTransportSource> state_;
    std::shared_ptr<PlaylistDocument> document_;
    std::shared_ptr<FilesystemEntriesSource> metronomes_;
    DispatchFunction dispatch_;
    Navigation navigation_;
    std::optional<PlaylistSong> selectedSong_;
    bool firstLoad_ = true;
    bool editing_ = false;

    PlaylistSongRow::Actions rowActions_;
    PlaylistMetronomeControls* controls_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* add_ = nullptr;
    QWidget* rowsHolder_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<PlaylistSongRow*> rows_;
    std::shared_ptr<platform::ViewController> picker_;
};

// The saved metronome files to add a song from; a choice adds it and closes the picker.
class SongPicker : public platform::ViewController {
public:
    SongPicker(std::vector<FilesystemRepresentation> metronomeItems,
               std::function<void(const FilesystemRepresentation&)> newPlaylistItemChosen);

    void choose(const FilesystemRepresentation& entry);
    std::vector<QAbstractButton*> rows() const { return rows_; }

protected:
    QWidget* loadView() override;

private:
    void close();

    std::vector<FilesystemRepresentation> metronomeItems_;
    std::function<void(const FilesystemRepresentation&)> chosen_;
    std::vector<QAbstractButton*> rows_;
    bool closed_ = false;
};

// What a playlist row opens: blank until its file is loaded, then the editor.
// It loads when first shown and again after every "playlistSaved", keeping
// the editor (and its selection) and handing it each new document. When the
// first load cannot read a playlist, or a save finds the file gone, it says
// so once and closes.
class PlaylistScreenWrapper : public platform::ViewController {
public:
    PlaylistScreenWrapper(std::filesystem::path url, std::shared_ptr<PlaylistTransportSource> state,
                          std::shared_ptr<FilesystemEntriesSource> metronomes, DispatchFunction dispatch);
    ~PlaylistScreenWrapper() override;

    const std::filesystem::path& url() const { return url_; }
    const std::shared_ptr<PlaylistDocument>& playlistDocument() const { return document_; }
    PlaylistView* editor() const { return editor_; }

protected:
    QWidget* loadView() override;

private:
    void load(bool first);
    void deliver(std::shared_ptr<PlaylistDocument> document, bool first);
    void goBack();
    // Pops this screen and every screen above it.
    void close();

    std::filesystem::path url_;
    std::shared_ptr<PlaylistTransportSource> state_;
    std::shared_ptr<FilesystemEntriesSource> metronomes_;
    DispatchFunction dispatch_;
    std::shared_ptr<PlaylistDocument> document_;
    QStackedWidget* pages_ = nullptr;
    QPointer<PlaylistView> editor_;
    platform::ObserverToken savedToken_;
    platform::ObserverToken changedToken_;
    platform::ObserverToken deletedToken_;
    platform::ObserverToken failedToken_;
    bool observing_ = false;
    bool deletedElsewhere_ = false;
};

} // namespace tactivo
