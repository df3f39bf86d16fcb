/*
 * Implements the playlist editor and the screens around it. PlaylistView shows the songs of a
 * PlaylistDocument as PlaylistSongRow rows under a PlaylistMetronomeControls panel. Every add,
 * delete or move writes a new Playlist into the document, redraws and calls saveInBackground.
 * Selecting a song finds its metronome file, opens it and dispatches it to the store, skipping
 * songs that do not load and naming them in one alert. SongPicker lists metronome entries for
 * addSong. PlaylistScreenWrapper loads the document, reloads after save notifications and pops
 * itself when its file is deleted or the first load fails.
 */
#include "app/documents/PlaylistView.h"

#include "app/documents/MetronomeDocument.h"
#include "app/store/SettingsProvider.h"
#include "app/store/TactivoActions.h"
#include "core/storage/FileSystemItem.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/StorageFiles.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/AppearanceService.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopupMenus.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tactivo {

namespace {

namespace fs = std::filesystem;

QHBoxLayout* barLayout()
{
    // Shared by every bar on these screens, so their margins match.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    return bar;
}

QPushButton* barButton(const QString& text, const char* name)
{
    // A flat push button with an object name so it can be found by name.
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    return button;
}

QLabel* barTitle(const QString& text)
{
    // Plain text keeps a playlist name from being read as markup. The ignored horizontal policy
    // lets a long name shrink instead of widening the bar.
    auto* heading = new QLabel(text);
    heading->setObjectName(QStringLiteral("title"));
    QFont font = heading->font();
    font.setPixelSize(17);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    heading->setTextFormat(Qt::PlainText);
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return heading;
}

// Component by component: `inner` is `outer` or lies below it.
bool liesWithin(const fs::path& inner, const fs::path& outer)
{
    auto at = inner.begin();
    // Empty components of outer are skipped. For inner /a/b/c, outer /a/b gives true, and outer
    // /a/bc gives false because "b" and "bc" differ as whole components.
    for (const fs::path& part : outer) {
        if (part.empty())
            continue;
        if (at == inner.end() || *at != part)
            return false;
        ++at;
    }
    return true;
}

void drawCheckmark(QPainter& painter, const QRectF& box, const QColor& color)
{
    // A short stroke from the middle of the left edge down to the bottom at 38% of the width, then
    // a long stroke up to the top-right corner.
    QPen pen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath path;
    path.moveTo(box.left(), box.center().y());
    path.lineTo(box.left() + box.width() * 0.38, box.bottom());
    path.lineTo(box.right(), box.top());
    painter.drawPath(path);
}

} // namespace

// ---- PlaylistSongRow ----

PlaylistSongRow::PlaylistSongRow(const Actions& actions, QWidget* parent) : QAbstractButton(parent), actions_(actions)
{
    // Every row has the same fixed height, which lets destinationAt turn a y coordinate into a row
    // boundary by division.
    setObjectName(QStringLiteral("songRow"));
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont font = this->font();
    font.setPixelSize(17);
    setFont(font);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A click selects the row's index as it was last set. The select action then looks the
        // song up in the current list.
        if (!editing_ && actions_.select)
            actions_.select(index_);
    });
}

void PlaylistSongRow::set(int index, const PlaylistSong& song, bool highlighted, bool editing)
{
    // A press under way was meant for the song shown: once the row shows
    // another, letting go does nothing.
    if (index != index_ || !song_ || !(*song_ == song)) {
        armed_ = false;
        dragging_ = false;
        if (isDown())
            setDown(false);
    }
    // The index and song are what actions report, so delete and move can check they still match
    // the list.
    index_ = index;
    song_ = song;
    highlighted_ = highlighted;
    editing_ = editing;
    setText(QString::fromStdString(song.songName()));
    setToolTip(text());
    update();
}

QColor PlaylistSongRow::highlightColor(bool dark)
{
    // The light value is the same blue as the transport panel's accent colour. Dark mode uses a
    // brighter blue.
    return dark ? QColor(10, 132, 255) : QColor(26, 73, 152);
}

void PlaylistSongRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pressed shade also stays during a drag, even when the pointer has left the row.
    if (isDown() || dragging_)
        painter.fillRect(rect(), palette().color(QPalette::Midlight));
    const QColor color = highlighted_ ? highlightColor(platform::AppearanceService::shared().isDark())
                                      : palette().color(QPalette::WindowText);
    int left = 16;
    int right = width() - 16;
    if (editing_) {
        // The delete minus, red as the platform's.
        const QRectF circle(12, (height() - 22) / 2.0, 22, 22);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 59, 48));
        painter.drawEllipse(circle);
        painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(circle.left() + 6, circle.center().y()),
                         QPointF(circle.right() - 6, circle.center().y()));
        left = editZone + 4;
        // The grip.
        painter.setPen(QPen(palette().color(QPalette::PlaceholderText), 1.5, Qt::SolidLine, Qt::FlatCap));
        // Three 20 px lines, 5 px apart, centred vertically and drawn 14 to 34 px from the right
        // edge.
        for (int line = -1; line <= 1; ++line)
            painter.drawLine(QPointF(width() - 34, height() / 2.0 + line * 5.0),
                             QPointF(width() - 14, height() / 2.0 + line * 5.0));
        // In edit mode the text stops at the 44 px grip zone on the right. That is the same zone
        // where a press starts a drag.
        right = width() - editZone;
    } else if (highlighted_) {
        // Outside edit mode, a selected row shows a checkmark at the right, and its text stops 42
        // px from the edge.
        drawCheckmark(painter, QRectF(width() - 34, height() / 2.0 - 6, 16, 12), color);
        right = width() - 42;
    }
    painter.setPen(color);
    const QRect textFrame(left, 0, std::max(0, right - left), height());
    painter.drawText(textFrame, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textFrame.width()));
    painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
    painter.drawLine(QPointF(16, height() - 0.5), QPointF(width(), height() - 0.5));
}

void PlaylistSongRow::mousePressEvent(QMouseEvent* event)
{
    // The second press of a double click: its first release may already have
    // removed the song it meant, and the row shows the next one.
    armed_ = editing_ && event->button() == Qt::LeftButton && event->type() != QEvent::MouseButtonDblClick;
    // A drag starts only from a left press in the rightmost editZone pixels. On a 300 px row, that
    // means x ≥ 256.
    dragging_ = armed_ && event->position().x() >= width() - editZone;
    QAbstractButton::mousePressEvent(event);
}

void PlaylistSongRow::mouseMoveEvent(QMouseEvent* event)
{
    // The closed-hand cursor shows only for a grip drag, and unsetCursor in the release handler
    // clears it.
    if (dragging_)
        setCursor(Qt::ClosedHandCursor);
    QAbstractButton::mouseMoveEvent(event);
}

void PlaylistSongRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!editing_ || event->button() != Qt::LeftButton) {
        // A plain press and release: the button's own click.
        QAbstractButton::mouseReleaseEvent(event);
        return;
    }
    // Taking and clearing both flags means a release with no armed press, or a second release,
    // acts on nothing.
    const bool armed = std::exchange(armed_, false);
    const bool wasDragging = std::exchange(dragging_, false);
    unsetCursor();
    const QPointF position = event->position();
    const QPoint global = event->globalPosition().toPoint();
    setDown(false);
    event->accept();
    // There is no action if the press began while not editing, was the second press of a double
    // click, or set() changed the song after it.
    if (!armed || !song_)
        return;
    // Each action may give this row another song; nothing of the row is used after it.
    const int index = index_;
    const PlaylistSong song = *song_;
    // A drag ends at the boundary under the release point wherever the pointer is, even outside
    // this row. The move action ignores drops before or after the dragged row.
    if (wasDragging) {
        if (actions_.move && actions_.destinationAt)
            actions_.move(index, song, actions_.destinationAt(global));
        return;
    }
    // A tap counts as the minus only when released inside the row and within its left 44 px.
    if (rect().contains(position.toPoint()) && position.x() < editZone && actions_.remove)
        actions_.remove(index, song);
}

void PlaylistSongRow::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("songContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The song the menu was opened on, wherever the list has moved since.
    if (song_)
        connect(menu->addAction(QStringLiteral("Delete")), &QAction::triggered, this,
                [this, index = index_, song = *song_] {
                    if (actions_.remove)
                        actions_.remove(index, song);
                });
    platform::answerOncePerPopup(menu);
    menu->popup(event->globalPos());
    event->accept();
}

// ---- PlaylistView ----

PlaylistView::PlaylistView(std::shared_ptr<PlaylistTransportSource> state, std::shared_ptr<PlaylistDocument> document,
                           std::shared_ptr<FilesystemEntriesSource> metronomes, DispatchFunction dispatch,
                           Navigation navigation, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), document_(std::move(document)), metronomes_(std::move(metronomes)),
      dispatch_(std::move(dispatch)), navigation_(std::move(navigation))
{
    setObjectName(QStringLiteral("playlistView"));
    // Select reads the song list at click time and ignores an index that is now out of range.
    rowActions_.select = [this](int index) {
        const std::vector<PlaylistSong> list = songs();
        if (index >= 0 && std::size_t(index) < list.size())
            selectSong(list[std::size_t(index)]);
    };
    rowActions_.remove = [this](int index, const PlaylistSong& song) { deleteSong(index, song); };
    // Dropping row 2 at boundary 2 (just above it) or 3 (just below it) keeps the order, so no
    // edit and no save follow.
    rowActions_.move = [this](int index, const PlaylistSong& song, int destination) {
        if (destination != index && destination != index + 1)
            moveSong(index, song, destination);
    };
    // Drops are measured against this view's rows holder, so every row uses the same coordinates.
    rowActions_.destinationAt = [this](const QPoint& global) { return destinationAt(global); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* bar = barLayout();
    auto* back = barButton(QStringLiteral("‹ Back"), "back");
    QObject::connect(back, &QPushButton::clicked, this, [this] {
        if (navigation_.back)
            navigation_.back();
    });
    title_ = barTitle(QString());
    edit_ = barButton(QStringLiteral("Edit"), "editButton");
    QObject::connect(edit_, &QPushButton::clicked, this, [this] { setEditing(!editing_); });
    add_ = barButton(QStringLiteral("Add"), "addButton");
    QObject::connect(add_, &QPushButton::clicked, this, [this] { openSongPicker(); });
    bar->addWidget(back);
    bar->addWidget(title_, 1);
    bar->addWidget(edit_);
    bar->addWidget(add_);
    column->addLayout(bar);

    // The arrows are wired once to this view's own previous and next handlers.
    controls_ = new PlaylistMetronomeControls(
        state_, dispatch_, [this] { selectPrevSong(); }, [this] { selectNextSong(); });
    column->addWidget(controls_);

    rowsHolder_ = new QWidget;
    rowsHolder_->setObjectName(QStringLiteral("songRows"));
    rowsLayout_ = new QVBoxLayout(rowsHolder_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    rowsLayout_->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(rowsHolder_);
    column->addWidget(scroll, 1);
    // Draws the first state: the title, an empty selection and one row per song, if a document was
    // given.
    redraw();
}

PlaylistView::~PlaylistView() = default;

void PlaylistView::setDocument(std::shared_ptr<PlaylistDocument> document)
{
    // The selected song is kept and matched by value against the new document's songs. If it is no
    // longer listed, nothing is highlighted.
    document_ = std::move(document);
    redraw();
}

std::vector<PlaylistSong> PlaylistView::songs() const
{
    // Returns a copy, so callers may edit it freely before handing it to edit().
    if (!document_ || !document_->playlist)
        return {};
    return document_->playlist->songs;
}

std::optional<int> PlaylistView::selectedIndex() const
{
    if (!selectedSong_)
        return std::nullopt;
    const std::vector<PlaylistSong> list = songs();
    // The first equal song wins. In A, B, A with A selected, the index is 0.
    const auto found = std::find(list.begin(), list.end(), *selectedSong_);
    if (found == list.end())
        return std::nullopt;
    return int(found - list.begin());
}

std::optional<fs::path> PlaylistView::songFileURL(const PlaylistSong& song, bool inCloud)
{
    // A playlist file may come from anyone: its folder must be one plain, visible name.
    if (const std::optional<std::string>& folder = song.subdirectory()) {
        if (!StorageFiles::isPlainPathComponent(*folder) || folder->front() == '.')
            return std::nullopt;
    }
    // Only the name is set on the metronome, so FileSystemItem can derive the file location from
    // the name and folder.
    Metronome metronome;
    metronome.metronomeName = song.songName();
    const FileSystemItem item(FileSystemItemType::file(), AnyMetronomeItem(std::move(metronome)), Directory::metronomes,
                              inCloud, song.subdirectory());
    const std::optional<fs::path> url = item.url();
    const std::optional<fs::path> folder =
        MetronomeFileSystemInterface::urlForDirectory(Directory::metronomes, inCloud, std::nullopt, false);
    if (!url || !folder)
        return std::nullopt;
    std::error_code error;
    // Both paths go through weakly_canonical, so symlinks in the existing part of a path are
    // followed. The song's file must then lie strictly below the metronomes folder; a path that
    // resolves to the folder itself or outside it gives nullopt.
    const fs::path resolvedFolder = fs::weakly_canonical(*folder, error);
    if (error)
        return std::nullopt;
    const fs::path resolved = fs::weakly_canonical(*url, error);
    if (error || resolved == resolvedFolder || !liesWithin(resolved, resolvedFolder))
        return std::nullopt;
    return url;
}

namespace {

// "Slow/Lullaby" for a song in folder Slow.
std::string songLabel(const PlaylistSong& song)
{
    return song.subdirectory() ? *song.subdirectory() + "/" + song.songName() : song.songName();
}

void tellUnloadable(const DispatchFunction& dispatch, const std::vector<PlaylistSong>& songs)
{
    // Nothing is shown when no songs failed or there is no dispatch.
    if (!dispatch || songs.empty())
        return;
    std::string names;
    // For songs A and, in folder Slow, B, this builds "A", "Slow/B" under the plural title and
    // wording. A single song gets the singular forms.
    for (std::size_t index = 0; index < songs.size(); ++index)
        names += (index == 0 ? "\"" : ", \"") + songLabel(songs[index]) + "\"";
    dispatch(TactivoActions::route(RouteTypes::showAlert(
        songs.size() == 1 ? "Song not loaded" : "Songs not loaded",
        names + (songs.size() == 1 ? " could not be loaded: its metronome" : " could not be loaded: their metronomes") +
            " may have been renamed or deleted.")));
}

} // namespace

void PlaylistView::selectSong(const PlaylistSong& song)
{
    // A single candidate: if it fails, the alert names just that song.
    selectFirstLoadable({song}, {});
}

void PlaylistView::selectFirstLoadable(std::vector<PlaylistSong> candidates, std::vector<PlaylistSong> unloadable)
{
    // Candidates run out only after each one has failed. The alert then names them all in the
    // order tried.
    if (candidates.empty()) {
        tellUnloadable(dispatch_, unloadable);
        return;
    }
    const PlaylistSong song = candidates.front();
    candidates.erase(candidates.begin());
    const std::optional<fs::path> url = songFileURL(song, SettingsProvider::useCloud());
    // A song whose file cannot even be located is recorded, and the rest are tried at once,
    // without opening anything.
    if (!url) {
        unloadable.push_back(song);
        selectFirstLoadable(std::move(candidates), std::move(unloadable));
        return;
    }
    // The document is captured in both callbacks so it stays alive until it is closed on the main
    // queue.
    auto document = std::make_shared<MetronomeDocument>(*url);
    document->open([document, url = *url, song, candidates = std::move(candidates), unloadable = std::move(unloadable),
                    view = QPointer<PlaylistView>(this)](bool) mutable {
        // Everything after this runs on the main queue, where the view and dispatch are used.
        platform::DispatchQueue::main().async([document, url, song, candidates = std::move(candidates),
                                               unloadable = std::move(unloadable), view]() mutable {
            // If the view is gone, the document is closed and the remaining candidates are dropped
            // without an alert.
            if (!view) {
                document->close({});
                return;
            }
            // Whether a metronome came back counts, not the open's flag.
            if (!document->metronome) {
                document->close({});
                unloadable.push_back(song);
                view->selectFirstLoadable(std::move(candidates), std::move(unloadable));
                return;
            }
            const DispatchFunction dispatch = view->dispatch_;
            // Read before stop is dispatched, since stopping changes what the state reports.
            const bool wasPlaying = view->state_ && view->state_->get().isPlaying;
            view->selectedSong_ = song;
            if (dispatch) {
                // The order is stop, then the new file location, then the metronome itself.
                dispatch(TactivoActions::sendMetronomeStopCommand());
                dispatch(TactivoActions::setCurrentMetronomeLocation(url));
                dispatch(TactivoActions::setMetronome(*document->metronome));
                // Started on a later turn, after the new metronome is in place.
                if (wasPlaying)
                    platform::DispatchQueue::main().async(
                        [dispatch] { dispatch(TactivoActions::sendMetronomeStartCommand(MetronomeInputType::none)); });
            }
            // The QPointer is checked again, since the dispatches above run before this point.
            if (view)
                view->redraw();
            document->close({});
            // The alert follows a successful load and names only the songs skipped before it.
            tellUnloadable(dispatch, unloadable);
        });
    });
}

bool PlaylistView::hasNextSong() const
{
    const std::vector<PlaylistSong> list = songs();
    if (list.empty())
        return false;
    const std::optional<int> index = selectedIndex();
    // With nothing selected and songs listed, Next is offered because it highlights the first
    // song. With 3 songs and index 2 selected, it is not offered.
    return !index || std::size_t(*index) + 1 != list.size();
}

bool PlaylistView::hasPrevSong() const
{
    const std::optional<int> index = selectedIndex();
    // Previous is offered only when a selected song is listed and is not first.
    return index && *index != 0;
}

void PlaylistView::selectNextSong()
{
    const std::vector<PlaylistSong> list = songs();
    if (const std::optional<int> index = selectedIndex()) {
        // Onwards round the list, passing over songs that do not load.
        std::vector<PlaylistSong> candidates;
        // With 4 songs and index 2 selected, the candidates are 3, 0, 1. The list wraps past the
        // end, so the current song is tried only when it is the only one.
        for (std::size_t step = 1; step < list.size(); ++step)
            candidates.push_back(list[(std::size_t(*index) + step) % list.size()]);
        if (candidates.empty())
            candidates.push_back(list[std::size_t(*index)]);
        selectFirstLoadable(std::move(candidates), {});
        return;
    }
    // Nothing listed is selected: the first song is only highlighted.
    selectedSong_ = list.empty() ? std::nullopt : std::optional<PlaylistSong>(list.front());
    redraw();
}

void PlaylistView::selectPrevSong()
{
    const std::vector<PlaylistSong> list = songs();
    if (const std::optional<int> index = selectedIndex()) {
        // Back towards the first song, passing over songs that do not load.
        std::vector<PlaylistSong> candidates;
        // With index 2 selected, the candidates are 1 then 0, with no wrap. From index 0 the first
        // song is loaded again.
        for (int earlier = *index - 1; earlier >= 0; --earlier)
            candidates.push_back(list[std::size_t(earlier)]);
        if (candidates.empty())
            candidates.push_back(list.front());
        selectFirstLoadable(std::move(candidates), {});
        return;
    }
    selectedSong_ = list.empty() ? std::nullopt : std::optional<PlaylistSong>(list.front());
    redraw();
}

void PlaylistView::loadFirstSong()
{
    const std::vector<PlaylistSong> list = songs();
    // Only the first call loads a song. The flag clears even for an empty list, so songs added
    // later are not auto-selected.
    if (firstLoad_ && !list.empty())
        selectSong(list.front());
    firstLoad_ = false;
}

PlaylistSong PlaylistView::songFor(const FilesystemRepresentation& entry)
{
    std::optional<std::string> folder;
    // Only the second element of subdirectories becomes the folder, and deeper levels are dropped.
    // Entries with fewer than two elements give a song with no folder.
    if (entry.subdirectories.size() >= 2)
        folder = entry.subdirectories[1];
    return PlaylistSong(entry.url.stem().string(), std::move(folder));
}

QString PlaylistView::songPickerLabel(const FilesystemRepresentation& entry)
{
    std::string label;
    // Joins every level from the second one down, so a file two folders deep shows
    // "Slow/Fast/Lullaby". songFor keeps only "Slow".
    for (std::size_t index = 1; index < entry.subdirectories.size(); ++index)
        label += entry.subdirectories[index] + "/";
    return QString::fromStdString(label + entry.url.stem().string());
}

void PlaylistView::addSong(const FilesystemRepresentation& entry)
{
    std::vector<PlaylistSong> list = songs();
    // New songs always go at the end of the list.
    list.push_back(songFor(entry));
    edit(std::move(list));
}

void PlaylistView::deleteSongs(const std::set<int>& offsets)
{
    std::vector<PlaylistSong> list = songs();
    // Erasing from the highest offset down keeps the lower offsets valid. {1, 3} on five songs
    // erases 3, then 1.
    for (auto offset = offsets.rbegin(); offset != offsets.rend(); ++offset)
        if (*offset >= 0 && std::size_t(*offset) < list.size())
            list.erase(list.begin() + *offset);
    edit(std::move(list));
}

void PlaylistView::deleteSong(int index, const PlaylistSong& song)
{
    const std::vector<PlaylistSong> list = songs();
    // Acts only if that index still holds that song, so an action from a row showing an older list
    // changes nothing.
    if (index >= 0 && std::size_t(index) < list.size() && list[std::size_t(index)] == song)
        deleteSongs({index});
}

void PlaylistView::moveSong(int index, const PlaylistSong& song, int destination)
{
    const std::vector<PlaylistSong> list = songs();
    if (index >= 0 && std::size_t(index) < list.size() && list[std::size_t(index)] == song)
        moveSongs({index}, destination);
}

void PlaylistView::moveSongs(const std::set<int>& offsets, int destination)
{
    std::vector<PlaylistSong> list = songs();
    std::vector<PlaylistSong> moved;
    std::vector<PlaylistSong> kept;
    int before = 0;
    for (std::size_t index = 0; index < list.size(); ++index) {
        // The destination counts positions in the list before removal. Each moved song above it
        // shifts the insertion point up by one.
        if (offsets.count(int(index))) {
            moved.push_back(list[index]);
            if (int(index) < destination)
                ++before;
        } else {
            kept.push_back(list[index]);
        }
    }
    // For A B C D E with offsets {1} and destination 4, moved is B, before is 1, kept is A C D E
    // and at is 3, giving A C D B E.
    const int at = std::clamp(destination - before, 0, int(kept.size()));
    kept.insert(kept.begin() + at, moved.begin(), moved.end());
    edit(std::move(kept));
}

void PlaylistView::edit(std::vector<PlaylistSong> songs)
{
    if (!document_)
        return;
    // The name and cloud flag are taken from the current playlist. Without one, the name is empty
    // and inCloud is false.
    Playlist playlist(document_->playlist ? document_->playlist->playlistName : std::string(), std::move(songs));
    playlist.inCloud = document_->playlist && document_->playlist->inCloud;
    document_->playlist = std::move(playlist);
    // The edit is drawn before the save is queued, and the save's notification reloads the file
    // afterwards.
    redraw();
    document_->saveInBackground();
}

void PlaylistView::setEditing(bool editing)
{
    editing_ = editing;
    edit_->setText(editing ? QStringLiteral("Done") : QStringLiteral("Edit"));
    redraw();
}

void PlaylistView::openSongPicker()
{
    if (!navigation_.push)
        return;
    // The picker lists the metronomes published at the moment it opens.
    std::vector<FilesystemRepresentation> items =
        metronomes_ ? metronomes_->get().items() : std::vector<FilesystemRepresentation>{};
    picker_ = std::make_shared<SongPicker>(
        std::move(items), [view = QPointer<PlaylistView>(this)](const FilesystemRepresentation& entry) {
            if (view)
                view->addSong(entry);
        });
    navigation_.push(picker_);
}

int PlaylistView::destinationAt(const QPoint& globalPosition) const
{
    const int y = rowsHolder_->mapFromGlobal(globalPosition).y();
    const int count = int(rows_.size());
    // Rounds to the nearest row boundary. With row height h, any y from h/2 up to just under 3h/2
    // gives 1. The result is clamped to 0 through the row count, so drops above or below the rows
    // land at the ends.
    return std::clamp((y + PlaylistSongRow::rowHeight / 2) / PlaylistSongRow::rowHeight, 0, count);
}

std::vector<PlaylistSongRow*> PlaylistView::rows() const
{
    return rows_;
}

void PlaylistView::redraw()
{
    const std::vector<PlaylistSong> list = songs();
    title_->setText(document_ && document_->playlist ? QString::fromStdString(document_->playlist->playlistName)
                                                     : QString());
    // The panel's arrows follow hasPrevSong and hasNextSong, so they change with each redraw of
    // the selection.
    controls_->setSong(selectedSong_ ? std::optional<std::string>(selectedSong_->songName()) : std::nullopt,
                       hasPrevSong(), hasNextSong());
    // Rows are kept and given new songs; surplus rows go from the event loop,
    // since one of them may be running the action that removed its song.
    while (rows_.size() > list.size()) {
        PlaylistSongRow* row = rows_.back();
        rows_.pop_back();
        rowsLayout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    while (rows_.size() < list.size()) {
        auto* row = new PlaylistSongRow(rowActions_);
        rowsLayout_->insertWidget(int(rows_.size()), row);
        rows_.push_back(row);
    }
    for (std::size_t index = 0; index < list.size(); ++index)
        rows_[index]->set(int(index), list[index], selectedSong_ && list[index] == *selectedSong_, editing_);
}

// ---- SongPicker ----

SongPicker::SongPicker(std::vector<FilesystemRepresentation> metronomeItems,
                       std::function<void(const FilesystemRepresentation&)> newPlaylistItemChosen)
    : metronomeItems_(std::move(metronomeItems)), chosen_(std::move(newPlaylistItemChosen))
{
    view();
}

void SongPicker::choose(const FilesystemRepresentation& entry)
{
    // Set by the first close. It stops a second choice, for example from a double click, from
    // adding the song twice.
    if (closed_)
        return;
    if (chosen_)
        chosen_(entry);
    close();
}

void SongPicker::close()
{
    closed_ = true;
    auto* stack = navigationController();
    // closed_ is set even when this picker is not on top, so later choices still do nothing.
    if (!stack || stack->topViewController().get() != this)
        return;
    // Popped inside a row's own signal: freed once the signal has returned.
    platform::DispatchQueue::main().async([popped = stack->popViewController(true)] {});
}

QWidget* SongPicker::loadView()
{
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("songPicker"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = barLayout();
    auto* back = barButton(QStringLiteral("‹ Back"), "back");
    QObject::connect(back, &QPushButton::clicked, root, [this] { close(); });
    bar->addWidget(back);
    // Escape goes back as Back does, as on the presented screens.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), root);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(escape, &QShortcut::activated, root, [this] { close(); });
    bar->addWidget(barTitle(QStringLiteral("Add playlist song")), 1);
    // Balances the back button so the title stays centred.
    auto* spacer = new QWidget;
    spacer->setFixedWidth(back->sizeHint().width());
    bar->addWidget(spacer);
    column->addLayout(bar);

    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    for (const FilesystemRepresentation& entry : metronomeItems_) {
        // Rows are flat push buttons styled as left-aligned list rows.
        auto* row = new QPushButton(PlaylistView::songPickerLabel(entry));
        row->setObjectName(QStringLiteral("songPickerRow"));
        row->setFlat(true);
        row->setMinimumHeight(44);
        row->setStyleSheet(QStringLiteral("text-align: left; padding-left: 16px;"));
        QFont font = row->font();
        font.setPixelSize(17);
        row->setFont(font);
        // Each row captures its entry by value, so the choice does not depend on metronomeItems_
        // after the list is built.
        QObject::connect(row, &QPushButton::clicked, root, [this, entry] { choose(entry); });
        list->addWidget(row);
        rows_.push_back(row);
    }
    list->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    return root;
}

// ---- PlaylistScreenWrapper ----

PlaylistScreenWrapper::PlaylistScreenWrapper(fs::path url, std::shared_ptr<PlaylistTransportSource> state,
                                             std::shared_ptr<FilesystemEntriesSource> metronomes,
                                             DispatchFunction dispatch)
    : url_(std::move(url)), state_(std::move(state)), metronomes_(std::move(metronomes)), dispatch_(std::move(dispatch))
{ }

PlaylistScreenWrapper::~PlaylistScreenWrapper()
{
    // Observers exist only after loadView, so a wrapper whose view was never loaded removes none.
    if (observing_) {
        platform::NotificationCenter::defaultCenter().removeObserver(savedToken_);
        platform::NotificationCenter::defaultCenter().removeObserver(changedToken_);
        platform::NotificationCenter::defaultCenter().removeObserver(deletedToken_);
        platform::NotificationCenter::defaultCenter().removeObserver(failedToken_);
    }
}

QWidget* PlaylistScreenWrapper::loadView()
{
    pages_ = new QStackedWidget;
    pages_->setObjectName(QStringLiteral("playlistScreen"));
    // Until the document arrives, the page shows only a Back button. The editor is added as a
    // second page when it does.
    auto* blank = new QWidget;
    auto* column = new QVBoxLayout(blank);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = barLayout();
    auto* back = barButton(QStringLiteral("‹ Back"), "back");
    QObject::connect(back, &QPushButton::clicked, blank, [this] { goBack(); });
    bar->addWidget(back);
    bar->addStretch(1);
    column->addLayout(bar);
    column->addStretch(1);
    pages_->addWidget(blank);

    // Whichever playlist was saved, this one's file is read again.
    savedToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        PlaylistDocument::savedNotification, platform::Delivery::mainQueue,
        [this](const platform::Notification&) { load(false); });
    // The edit was not written; the reload after it shows the other version.
    changedToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        PlaylistDocument::changedElsewhereNotification, platform::Delivery::mainQueue,
        [this](const platform::Notification& notification) {
            const auto* changed = notification.value<fs::path>("url");
            // Notices for other files, and changes when there is no dispatch, are ignored.
            if (!changed || *changed != url_ || !dispatch_)
                return;
            dispatch_(TactivoActions::route(RouteTypes::showAlert(
                "Playlist changed elsewhere", "\"" + url_.stem().string() +
                                                  "\" was changed by another program. Your last change was not "
                                                  "saved; the playlist now shows the other version.")));
        });
    // The edit stays shown, and the next edit that saves writes it too.
    failedToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        PlaylistDocument::saveFailedNotification, platform::Delivery::mainQueue,
        [this](const platform::Notification& notification) {
            const auto* failed = notification.value<fs::path>("url");
            const auto* reason = notification.value<std::string>("reason");
            // A failure without a url, without a reason or for another file shows nothing.
            if (!failed || *failed != url_ || !reason || !dispatch_)
                return;
            dispatch_(TactivoActions::route(RouteTypes::showAlert("Error", "Error saving this file: " + *reason)));
        });
    // Nothing is left to show or to save to: said once, and the editor goes.
    deletedToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        PlaylistDocument::deletedElsewhereNotification, platform::Delivery::mainQueue,
        [this](const platform::Notification& notification) {
            const auto* deleted = notification.value<fs::path>("url");
            // deletedElsewhere_ makes sure that repeated deletion notices raise a single alert and
            // close once.
            if (!deleted || *deleted != url_ || deletedElsewhere_)
                return;
            deletedElsewhere_ = true;
            if (dispatch_)
                dispatch_(TactivoActions::route(RouteTypes::showAlert(
                    "Playlist deleted elsewhere", "\"" + url_.stem().string() +
                                                      "\" was deleted or moved while it was open. Your changes since "
                                                      "then were not saved, and the playlist has been closed.")));
            close();
        });
    // Set before the first load, so the destructor removes the four observers once they exist.
    observing_ = true;
    load(true);
    return pages_;
}

void PlaylistScreenWrapper::load(bool first)
{
    // If counts are started 3, pending 0 when the read begins, and an edit starts a save during
    // the read, started becomes 4 and this delivery is dropped. That save's notification then
    // calls load(false) again.
    const PlaylistDocument::SaveCounts atStart = PlaylistDocument::saveCounts(url_);
    // Held weakly, so a load still running does not keep a closed screen alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    PlaylistDocument::loadForDisplay(
        url_,
        [weak, atStart, first](std::shared_ptr<PlaylistDocument> document) {
            auto self = std::static_pointer_cast<PlaylistScreenWrapper>(weak.lock());
            if (!self)
                return;
            // Read while a save was on its way, or before the latest edit: the
            // file may be older than what is shown. The save's own notice reloads.
            if (atStart.pending != 0 || PlaylistDocument::saveCounts(self->url_).started != atStart.started)
                return;
            self->deliver(std::move(document), first);
        },
        [weak, first] {
            // A reload that fails keeps what is shown; an opening that fails
            // would leave a blank screen, so it says so and goes, as opening
            // a metronome does.
            auto self = std::static_pointer_cast<PlaylistScreenWrapper>(weak.lock());
            // Only the first load can close the screen, and only while no editor exists yet.
            if (!self || !first || self->editor_)
                return;
            if (self->dispatch_)
                self->dispatch_(TactivoActions::route(
                    RouteTypes::showAlert("Error", "There was an error opening \"" + self->url_.stem().string() +
                                                       "\": it is not a readable playlist")));
            self->close();
        });
}

void PlaylistScreenWrapper::deliver(std::shared_ptr<PlaylistDocument> document, bool first)
{
    document_ = std::move(document);
    // A reload swaps the document in. The selection and edit mode stay as they were, and no song
    // is loaded.
    if (editor_) {
        editor_->setDocument(document_);
    } else {
        PlaylistView::Navigation navigation;
        navigation.back = [this] { goBack(); };
        navigation.push = [this](std::shared_ptr<platform::ViewController> screen) {
            if (auto* stack = navigationController())
                stack->pushViewController(screen, true);
        };
        // The first delivery builds the editor, shows it in place of the blank page and loads the
        // first song.
        editor_ = new PlaylistView(state_, document_, metronomes_, dispatch_, std::move(navigation));
        pages_->addWidget(editor_);
        pages_->setCurrentWidget(editor_);
        editor_->loadFirstSong();
    }
    if (first)
        platform::Console::printLine("Loaded playlist: " + StorageFiles::fileURLString(url_));
}

void PlaylistScreenWrapper::close()
{
    auto* stack = navigationController();
    if (!stack)
        return;
    const auto& screens = stack->viewControllers();
    // Does nothing unless this screen is on the navigation stack.
    if (std::find_if(screens.begin(), screens.end(), [this](const auto& screen) { return screen.get() == this; }) ==
        screens.end())
        return;
    // This screen and whatever was opened from it; freed on a later turn, as this may run inside one of them.
    std::vector<std::shared_ptr<platform::ViewController>> popped;
    // Pops from the top down to and including this screen, so a song picker pushed from it goes
    // too.
    while (auto top = stack->popViewController(true)) {
        popped.push_back(top);
        if (top.get() == this)
            break;
    }
    // Holding the popped screens until a later turn keeps them alive while the calling code, which
    // may belong to one of them, finishes.
    platform::DispatchQueue::main().async([popped = std::move(popped)] {});
}

void PlaylistScreenWrapper::goBack()
{
    auto* stack = navigationController();
    // Back acts only when this screen is on top, so it does nothing while the song picker covers
    // it.
    if (!stack || stack->topViewController().get() != this)
        return;
    // Popped inside its own button's signal: freed once the signal has returned.
    platform::DispatchQueue::main().async([popped = stack->popViewController(true)] {});
}

} // namespace tactivo
