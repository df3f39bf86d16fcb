/*
 * Builds the Playlists page and its rows. PlaylistScreenView subscribes to the published list of
 * playlist file entries and keeps one NewPlaylistLink per entry, reusing existing rows and handing
 * them new entries on each publish. Clicking a row outside edit mode opens that entry: a new
 * PlaylistScreenWrapper is built for its url and pushed. The minus in edit mode, or Delete in the
 * context menu, leads to confirmDelete, which dispatches a confirmation alert whose Delete handler
 * dispatches the deletion. "Add" dispatches the addPlaylist button action and nothing else.
 */
#include "app/documents/PlaylistScreenView.h"

#include "app/store/ControlType.h"
#include "app/store/RouteTypes.h"
#include "app/store/TactivoActions.h"
#include "platform/ui/PopupMenus.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tactivo {

namespace {

// Width in pixels of the area at a row's left that acts as the delete minus while editing. The
// name text then starts at 48 px.
constexpr int editZone = 44;

} // namespace

NewPlaylistLink::NewPlaylistLink(FilesystemRepresentation entry,
                                 std::function<void(const FilesystemRepresentation&)> open,
                                 std::function<void(const FilesystemRepresentation&)> remove, QWidget* parent)
    : QAbstractButton(parent), open_(std::move(open)), remove_(std::move(remove))
{
    setObjectName(QStringLiteral("playlistRow"));
    setFixedHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont font = this->font();
    font.setPixelSize(17);
    setFont(font);
    // Clicks never open a playlist while editing. The left-button release override already
    // swallows most of them, and this guard covers any other click that is emitted.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!editing_ && open_)
            open_(entry_);
    });
    set(std::move(entry), false);
}

void NewPlaylistLink::set(FilesystemRepresentation entry, bool editing)
{
    entry_ = std::move(entry);
    editing_ = editing;
    // The row shows the file name without its folder or extension. The tooltip shows the same text
    // in full, since painting may elide it.
    setText(QString::fromStdString(entry_.url.stem().string()));
    setToolTip(text());
    update();
}

void NewPlaylistLink::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pressed shade is drawn first, so the minus, chevron and text sit on top of it.
    if (isDown())
        painter.fillRect(rect(), palette().color(QPalette::Midlight));
    int left = 16;
    if (editing_) {
        // A 22 px circle from x 12 to 34 lies inside the 44 px zone that mouseReleaseEvent treats
        // as the minus.
        const QRectF circle(12, (height() - 22) / 2.0, 22, 22);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 59, 48));
        painter.drawEllipse(circle);
        painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(circle.left() + 6, circle.center().y()),
                         QPointF(circle.right() - 6, circle.center().y()));
        left = editZone + 4;
    }
    // The disclosure chevron of a navigation row.
    const QColor dim = palette().color(QPalette::PlaceholderText);
    painter.setPen(QPen(dim, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The chevron's point is 20 px from the right edge. The text frame stops 36 px from the right,
    // so on a 240 px row with left 16 the text gets 188 px.
    const double x = width() - 20;
    const double y = height() / 2.0;
    painter.drawPolyline(QPolygonF({QPointF(x - 5, y - 7), QPointF(x, y), QPointF(x - 5, y + 7)}));
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect textFrame(left, 0, std::max(0, width() - 36 - left), height());
    painter.drawText(textFrame, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textFrame.width()));
    // A hairline separator indented 16 px, running to the right edge.
    painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
    painter.drawLine(QPointF(16, height() - 0.5), QPointF(width(), height() - 0.5));
}

void NewPlaylistLink::mouseReleaseEvent(QMouseEvent* event)
{
    // Outside edit mode, or for other buttons, the base class handles the release and may emit
    // clicked. In edit mode a left release never emits clicked.
    if (!editing_ || event->button() != Qt::LeftButton) {
        QAbstractButton::mouseReleaseEvent(event);
        return;
    }
    const QPointF position = event->position();
    // Clears the pressed state itself because the base release handler is skipped.
    setDown(false);
    event->accept();
    // The removal may rebuild the list; nothing of this row is used after it.
    if (rect().contains(position.toPoint()) && position.x() < editZone && remove_)
        remove_(entry_);
}

void NewPlaylistLink::contextMenuEvent(QContextMenuEvent* event)
{
    // The Delete action is offered whether or not edit mode is on. The menu deletes itself when
    // closed.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("playlistContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The handler reads entry_ when the action fires. If the list was republished while the menu
    // was open, it uses the row's entry at that moment.
    connect(menu->addAction(QStringLiteral("Delete")), &QAction::triggered, this, [this] {
        if (remove_)
            remove_(entry_);
    });
    platform::answerOncePerPopup(menu);
    menu->popup(event->globalPos());
    event->accept();
}

// Holds the shared sources so that each opened editor gets the same transport state, metronome
// list and dispatch.
PlaylistScreenView::PlaylistScreenView(std::shared_ptr<FilesystemEntriesSource> playlists,
                                       std::shared_ptr<PlaylistTransportSource> metronomeState,
                                       std::shared_ptr<FilesystemEntriesSource> metronomes, DispatchFunction dispatch,
                                       Push push, QWidget* parent)
    : QWidget(parent), playlists_(std::move(playlists)), metronomeState_(std::move(metronomeState)),
      metronomes_(std::move(metronomes)), dispatch_(std::move(dispatch)), push_(std::move(push))
{
    setObjectName(QStringLiteral("playlistScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    edit_ = new QPushButton(QStringLiteral("Edit"));
    edit_->setObjectName(QStringLiteral("editButton"));
    edit_->setFlat(true);
    QObject::connect(edit_, &QPushButton::clicked, this, [this] { setEditing(!editing_); });
    auto* heading = new QLabel(QStringLiteral("Playlists"));
    heading->setObjectName(QStringLiteral("title"));
    QFont titleFont = heading->font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    heading->setFont(titleFont);
    heading->setAlignment(Qt::AlignCenter);
    add_ = new QPushButton(QStringLiteral("Add"));
    add_->setObjectName(QStringLiteral("addButton"));
    add_->setFlat(true);
    QObject::connect(add_, &QPushButton::clicked, this, [this] { addPlaylist(); });
    bar->addWidget(edit_, 1, Qt::AlignLeft);
    bar->addWidget(heading, 2);
    bar->addWidget(add_, 1, Qt::AlignRight);
    column->addLayout(bar);

    auto* content = new QWidget;
    rowsLayout_ = new QVBoxLayout(content);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    // The trailing stretch keeps rows packed at the top. New rows are inserted before it at index
    // rows_.size().
    rowsLayout_->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("playlistRows"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // The list publishes on the main thread, from the dispatch that changed it.
    if (playlists_)
        subscription_ =
            playlists_->subscribe([this](const std::vector<FilesystemRepresentation>& entries) { apply(entries); });
}

PlaylistScreenView::~PlaylistScreenView() = default;

void PlaylistScreenView::apply(const std::vector<FilesystemRepresentation>& entries)
{
    entries_ = entries;
    // Rows are kept and given new entries; surplus rows go from the event loop.
    while (rows_.size() > entries_.size()) {
        NewPlaylistLink* row = rows_.back();
        rows_.pop_back();
        rowsLayout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    while (rows_.size() < entries_.size()) {
        auto* row = new NewPlaylistLink(
            {}, [this](const FilesystemRepresentation& entry) { open(entry); },
            [this](const FilesystemRepresentation& entry) {
                // The row's entry is looked up by equality in the current list, and the first
                // match is the offset asked about. An entry no longer listed leads to no alert.
                for (std::size_t index = 0; index < entries_.size(); ++index)
                    if (entries_[index] == entry) {
                        confirmDelete({int(index)});
                        return;
                    }
            });
        rowsLayout_->insertWidget(int(rows_.size()), row);
        rows_.push_back(row);
    }
    for (std::size_t index = 0; index < entries_.size(); ++index)
        rows_[index]->set(entries_[index], editing_);
}

void PlaylistScreenView::setEditing(bool editing)
{
    editing_ = editing;
    edit_->setText(editing ? QStringLiteral("Done") : QStringLiteral("Edit"));
    // apply keeps rows_ and entries_ the same length, so indexing entries_ by row index stays in
    // range.
    for (std::size_t index = 0; index < rows_.size(); ++index)
        rows_[index]->set(entries_[index], editing_);
}

void PlaylistScreenView::confirmDelete(const std::set<int>& offsets)
{
    // Without a dispatch function no alert can be shown, so nothing is asked.
    if (!dispatch_)
        return;
    // Copies are taken so the alert handlers rely on neither this page's dispatch member nor its
    // list, which may change before the user answers.
    const DispatchFunction dispatch = dispatch_;
    // The entries now: each alert names the playlist it was asked for.
    const std::vector<FilesystemRepresentation> entries = entries_;
    for (int offset : offsets) {
        // Offsets outside the list as it is now are skipped. For example, {0, 5} on a three-entry
        // list shows only one alert.
        if (offset < 0 || std::size_t(offset) >= entries.size())
            continue;
        const FilesystemRepresentation entry = entries[std::size_t(offset)];
        dispatch(TactivoActions::route(RouteTypes::showConfirmationAlert(
            "Delete?", "Are you sure you want to delete this item?", "Delete",
            [page = QPointer<PlaylistScreenView>(this), dispatch, entry](const AlertAction&) {
                // If the page still exists, deleting goes through it so edit mode is left too. If
                // it is gone, the captured dispatch sends the same deletion action.
                if (page)
                    page->deletePlaylist(entry);
                else
                    dispatch(TactivoActions::deleteFilesystemItem(entry));
            },
            [](const AlertAction&) {})));
    }
}

void PlaylistScreenView::deletePlaylist(const FilesystemRepresentation& entry)
{
    // Edit mode is left before the deletion is dispatched, so rows rebuilt from the shorter list
    // come back without minuses.
    setEditing(false);
    if (dispatch_)
        dispatch_(TactivoActions::deleteFilesystemItem(entry));
}

void PlaylistScreenView::addPlaylist()
{
    if (dispatch_)
        dispatch_(TactivoActions::buttonPressed(ControlType::addPlaylist()));
}

void PlaylistScreenView::open(const FilesystemRepresentation& entry)
{
    if (!push_)
        return;
    // Each open builds a new wrapper for the entry's url. lastOpened_ keeps only the most recent
    // one alive from here.
    lastOpened_ = std::make_shared<PlaylistScreenWrapper>(entry.url, metronomeState_, metronomes_, dispatch_);
    push_(lastOpened_);
}

} // namespace tactivo
