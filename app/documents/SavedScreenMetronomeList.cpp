/*
 * Shows one level of the saved-metronome library: the top level with a Default Metronome entry
 * first, or a single folder when subdirectory_ is set. Rows come from the metronomes slice. Each
 * time either subscribed slice publishes, apply filters the list with metronomeEntries and
 * reconciles it with the existing rows: rows are reused by kind and URL, and rows no longer listed
 * are deleted. Folder rows push another list for their folder onto the navigation stack, while
 * file rows are NewMetronomeLink widgets that receive pushInfo for opening info screens. Every
 * change to the library or the selection goes out through dispatch_.
 */
#include "app/documents/SavedScreenMetronomeList.h"

#include "app/documents/MetronomeButtonContent.h"
#include "app/documents/SavedSymbols.h"
#include "app/store/ControlType.h"
#include "app/store/RouteTypes.h"
#include "app/store/TactivoActions.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopupMenus.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tactivo {

namespace {

// First half of a row key in apply. A folder and a file that share a URL get separate rows, and
// the kind determines which class a reused row is cast back to.
enum RowKind { fileRow = 0, folderRow = 1 };

// A folder of the level: its symbol and name; a tap opens it, the context
// menu deletes it.
class FolderRow : public QAbstractButton {
public:
    // Both callbacks receive entry_ as it is at tap time, so a later setEntry changes what open or
    // delete acts on.
    FolderRow(FilesystemRepresentation entry, std::function<void(const FilesystemRepresentation&)> open,
              std::function<void(const FilesystemRepresentation&)> remove)
        : entry_(std::move(entry)), open_(std::move(open)), remove_(std::move(remove))
    {
        setObjectName(QStringLiteral("folderRow"));
        setText(QString::fromStdString(entry_.filename));
        setMinimumHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont font = this->font();
        font.setPixelSize(17);
        setFont(font);
        connect(this, &QAbstractButton::clicked, this, [this] { open_(entry_); });
    }

    // Lets apply reuse this row when the entry under the same URL changes; the label follows the
    // new filename.
    void setEntry(FilesystemRepresentation entry)
    {
        entry_ = std::move(entry);
        setText(QString::fromStdString(entry_.filename));
    }
    const FilesystemRepresentation& entry() const { return entry_; }

    QSize sizeHint() const override { return QSize(200, 44); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (isDown())
            painter.fillRect(rect(), palette().color(QPalette::Midlight));
        const QColor color = palette().color(QPalette::WindowText);
        const int side = 22;
        SavedSymbols::draw(painter, SavedSymbols::Symbol::folder, QRectF(16, (height() - side) / 2.0, side, side),
                           color);
        painter.setPen(color);
        // The text starts after the 16 px margin, the 22 px folder symbol and an 8 px gap, at x
        // 46. It stops 16 px before the right edge and is elided to fit.
        const QRect textFrame = rect().adjusted(16 + side + 8, 0, -16, 0);
        painter.drawText(textFrame, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, textFrame.width()));
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // Parented to the row and deleted on close, so each right-click builds a fresh menu.
        auto* menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("folderContextMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // remove_ receives the entry as it is now; in this list that callback is
        // confirmDeleteFolder, which asks before anything is deleted.
        connect(menu->addAction(QStringLiteral("Delete")), &QAction::triggered, this, [this] { remove_(entry_); });
        platform::answerOncePerPopup(menu);
        menu->popup(event->globalPos());
        event->accept();
    }

private:
    FilesystemRepresentation entry_;
    std::function<void(const FilesystemRepresentation&)> open_;
    std::function<void(const FilesystemRepresentation&)> remove_;
};

// The "Default Metronome" entry: a plain button around the row label.
class DefaultEntry : public QAbstractButton {
public:
    // The content widget ignores the mouse, so presses fall through to this button and it emits
    // clicked.
    explicit DefaultEntry(MetronomeButtonContent* content)
    {
        setObjectName(QStringLiteral("defaultMetronome"));
        setText(QStringLiteral("Default Metronome"));
        setMinimumHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(content);
    }
    QSize sizeHint() const override { return QSize(200, 44); }

protected:
    // Draws only the pressed shading; the label and the selection mark come from the content
    // widget.
    void paintEvent(QPaintEvent*) override
    {
        if (!isDown())
            return;
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Midlight));
    }
};

// File name without its extension, for example "/a/Waltz.json" gives "Waltz"; passed into each
// file row's value.
std::string stemOf(const std::filesystem::path& url)
{
    return url.stem().string();
}

} // namespace

SavedScreenMetronomeList::SavedScreenMetronomeList(std::optional<std::string> subdirectory,
                                                   std::shared_ptr<SelectedMetronomeSlice> selectedMetronomeURL,
                                                   std::shared_ptr<MetronomesSlice> metronomesSlice,
                                                   DispatchFunction dispatch, InfoScreenBuilder infoScreen)
    : subdirectory_(std::move(subdirectory)), selected_(std::move(selectedMetronomeURL)),
      metronomes_(std::move(metronomesSlice)), dispatch_(std::move(dispatch)), infoScreen_(std::move(infoScreen))
{
    // Called before subscribing. apply does nothing until loadView has created rowsLayout_.
    view();
    // Both slices publish on the main thread, from the dispatch that changed them.
    if (selected_)
        subscriptions_.push_back(selected_->slice.subscribe([this](const auto&) { apply(); }));
    if (metronomes_)
        subscriptions_.push_back(metronomes_->slice.subscribe([this](const auto&) { apply(); }));
}

SavedScreenMetronomeList::~SavedScreenMetronomeList() = default;

QString SavedScreenMetronomeList::title() const
{
    // The top level reads "Saved"; inside a folder, the folder name is the title.
    return subdirectory_ ? QString::fromStdString(*subdirectory_) : QStringLiteral("Saved");
}

std::vector<FilesystemRepresentation>
SavedScreenMetronomeList::metronomeEntries(const std::vector<FilesystemRepresentation>& entries,
                                           const std::optional<std::string>& folder)
{
    std::vector<FilesystemRepresentation> result;
    for (const FilesystemRepresentation& entry : entries) {
        // The top level keeps only entries whose subdirectories has exactly one element, such as
        // {"A"}. Inside folder "B", an entry needs at least two elements with the second equal to
        // "B", so both {"A","B"} and {"A","B","C"} show.
        if (!folder) {
            if (entry.subdirectories.size() == 1)
                result.push_back(entry);
            continue;
        }
        if (entry.subdirectories.size() >= 2 && entry.subdirectories[1] == *folder)
            result.push_back(entry);
    }
    return result;
}

std::filesystem::path SavedScreenMetronomeList::defaultMarkerLocation()
{
    // A fixed marker rather than a file in a folder: apply checks the Default entry when the
    // selected path's string equals this one.
    return std::filesystem::path("/DEFAULT");
}

void SavedScreenMetronomeList::selectDefaultMetronome()
{
    if (!dispatch_)
        return;
    dispatch_(TactivoActions::setCurrentMetronomeLocation(defaultMarkerLocation()));
    dispatch_(TactivoActions::setMetronome(Metronome::defaultMetronome()));
    dispatch_(TactivoActions::route(RouteTypes::metronomeMainScreen()));
}

void SavedScreenMetronomeList::openSaveDialog()
{
    if (dispatch_)
        dispatch_(TactivoActions::buttonPressed(ControlType::showSaveMetronomeWindow(subdirectory_)));
}

platform::NavigationController* SavedScreenMetronomeList::navigation() const
{
    // Falls back to host_'s navigation controller when this list has none of its own. It returns
    // null when neither exists, and callers then do nothing.
    if (auto* own = navigationController())
        return own;
    return host_ ? host_->navigationController() : nullptr;
}

void SavedScreenMetronomeList::openFolder(const std::string& folder)
{
    auto* stack = navigation();
    if (!stack)
        return;
    // The new list shares this one's slices, dispatch function and info builder, and filters on
    // the given folder.
    stack->pushViewController(
        std::make_shared<SavedScreenMetronomeList>(folder, selected_, metronomes_, dispatch_, infoScreen_), true);
}

void SavedScreenMetronomeList::confirmDeleteFolder(const FilesystemRepresentation& folder)
{
    if (!dispatch_)
        return;
    // The confirm callback keeps its own copies of the dispatch function and the folder, so
    // answering later does not touch this list. The cancel callback does nothing.
    const DispatchFunction dispatch = dispatch_;
    dispatch_(TactivoActions::route(RouteTypes::showConfirmationAlert(
        "Delete?", "Are you sure you want to delete this folder? All contents will be deleted as well", "Delete",
        [dispatch, folder](const AlertAction&) { dispatch(TactivoActions::deleteFilesystemItem(folder)); },
        [](const AlertAction&) {})));
}

std::shared_ptr<platform::ViewController>
SavedScreenMetronomeList::pushInfo(const Metronome& metronome, const std::optional<std::filesystem::path>& location)
{
    auto* stack = navigation();
    // Returns null and records nothing if there is no stack or no builder, the builder yields
    // null, or the push is refused. Only a screen that was actually pushed goes into
    // lastInfoScreen_.
    if (!stack || !infoScreen_)
        return nullptr;
    auto screen = infoScreen_(metronome, location, dispatch_);
    if (!screen || !stack->pushViewController(screen, true))
        return nullptr;
    lastInfoScreen_ = screen;
    return screen;
}

QWidget* SavedScreenMetronomeList::loadView()
{
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("savedMetronomeList"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    auto* back = new QPushButton(QStringLiteral("‹ Back"));
    back->setObjectName(QStringLiteral("back"));
    back->setFlat(true);
    back->setVisible(subdirectory_.has_value());
    QObject::connect(back, &QPushButton::clicked, [this] {
        auto* stack = navigationController();
        if (!stack)
            return;
        // Popped inside this button's own signal: freed once the signal has returned.
        platform::DispatchQueue::main().async([popped = stack->popViewController(true)] {});
    });
    auto* heading = new QLabel(title());
    heading->setObjectName(QStringLiteral("title"));
    QFont titleFont = heading->font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    heading->setFont(titleFont);
    heading->setAlignment(Qt::AlignCenter);
    // Plain text, so a folder name that looks like markup shows literally.
    heading->setTextFormat(Qt::PlainText);
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("saveButton"));
    save->setFlat(true);
    QObject::connect(save, &QPushButton::clicked, [this] { openSaveDialog(); });
    bar->addWidget(back, 1, Qt::AlignLeft);
    bar->addWidget(heading, 2);
    bar->addWidget(save, 1, Qt::AlignRight);
    column->addLayout(bar);

    auto* content = new QWidget;
    rowsLayout_ = new QVBoxLayout(content);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    // Only the top level gets the Default entry, at layout index 0; apply inserts file and folder
    // rows after it.
    if (!subdirectory_) {
        defaultContent_ = new MetronomeButtonContent(QStringLiteral("Default Metronome"), false, false);
        defaultEntry_ = new DefaultEntry(defaultContent_);
        QObject::connect(defaultEntry_, &QAbstractButton::clicked, [this] { selectDefaultMetronome(); });
        rowsLayout_->addWidget(defaultEntry_);
    }
    // The stretch stays last and keeps the rows packed at the top; apply always inserts rows
    // before it.
    rowsLayout_->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("savedRows"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    return root;
}

QAbstractButton* SavedScreenMetronomeList::makeFolderRow(const FilesystemRepresentation& entry)
{
    // Opening passes the folder's filename as the next level's folder, which metronomeEntries then
    // compares with subdirectories[1].
    return new FolderRow(
        entry, [this](const FilesystemRepresentation& folder) { openFolder(folder.filename); },
        [this](const FilesystemRepresentation& folder) { confirmDeleteFolder(folder); });
}

void SavedScreenMetronomeList::apply()
{
    if (!rowsLayout_)
        return;
    // Read once per pass and handed to every file row, so all rows see the same selection.
    const std::optional<std::filesystem::path> selected =
        selected_ ? selected_->slice.get() : std::optional<std::filesystem::path>();
    if (defaultContent_)
        defaultContent_->set(QStringLiteral("Default Metronome"),
                             selected && selected->string() == defaultMarkerLocation().string(), false);

    const std::vector<FilesystemRepresentation> entries =
        metronomeEntries(metronomes_ ? metronomes_->slice.get() : SharedFileList(), subdirectory_);
    // kept collects this pass's rows by key, while order records display order, which follows
    // entries rather than the map's key order.
    std::map<std::pair<int, std::string>, QAbstractButton*> kept;
    std::vector<QAbstractButton*> order;
    for (const FilesystemRepresentation& entry : entries) {
        const bool folder = entry.filetype == FilesystemRepresentation::FileType::directory;
        const std::pair<int, std::string> key{folder ? folderRow : fileRow, entry.url.string()};
        // The same URL listed twice keeps its first row.
        if (kept.count(key))
            continue;
        QAbstractButton* row = nullptr;
        // A reused row is taken out of rows_, so after the loop rows_ holds exactly the rows to
        // delete.
        if (auto found = rows_.find(key); found != rows_.end()) {
            row = found->second;
            rows_.erase(found);
        }
        if (folder) {
            // The cast follows from the key: rows keyed as folders are only ever made by
            // makeFolderRow.
            if (row)
                static_cast<FolderRow*>(row)->setEntry(entry);
            else
                row = makeFolderRow(entry);
        } else {
            // Built fresh on each pass, so a reused row still gets the new selection and
            // downloaded state.
            MetronomeRowValue value{entry.url, stemOf(entry.url), subdirectory_, selected, entry.downloaded};
            if (row) {
                static_cast<NewMetronomeLink*>(row)->setValue(std::move(value));
            } else {
                row = new NewMetronomeLink(
                    std::move(value), dispatch_,
                    [this](const Metronome& metronome, const std::optional<std::filesystem::path>& location) {
                        // Capturing this routes info screens through this list's navigation and
                        // records them in lastInfoScreen_.
                        return pushInfo(metronome, location);
                    });
            }
        }
        kept[key] = row;
        order.push_back(row);
    }
    // Rows no longer listed go from the event loop, never inside a signal of theirs.
    for (auto& [key, row] : rows_) {
        rowsLayout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rows_ = std::move(kept);
    // The Default entry occupies layout index 0 when present, so the other rows start at 1.
    const int first = defaultEntry_ ? 1 : 0;
    // Relayout happens only when the sequence of row pointers changed. A new row is a new pointer
    // and a dropped row shortens the list, so either one triggers it. Every row is then removed
    // and reinserted at first + index, ahead of the stretch.
    if (order != order_) {
        for (QAbstractButton* row : order)
            rowsLayout_->removeWidget(row);
        for (std::size_t index = 0; index < order.size(); ++index) {
            rowsLayout_->insertWidget(first + int(index), order[index]);
            order[index]->show();
        }
    }
    order_ = std::move(order);
}

std::vector<QAbstractButton*> SavedScreenMetronomeList::rows() const
{
    std::vector<QAbstractButton*> result;
    if (defaultEntry_)
        result.push_back(defaultEntry_);
    result.insert(result.end(), order_.begin(), order_.end());
    return result;
}

MetronomeButtonContent* SavedScreenMetronomeList::defaultEntryContent() const
{
    // Null inside a folder, where no Default entry is built.
    return defaultContent_;
}

} // namespace tactivo
