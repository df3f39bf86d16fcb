/*
 * Implements a saved-metronome row as a button whose label is painted by a child
 * MetronomeButtonContent, with a context menu of gestures. Every gesture goes through
 * loadFileSystemItem. That function decodes the row's file on a background queue, then either
 * dispatches an error alert or runs the gesture's continuation on the main queue with a fresh
 * FileSystemItem. Most continuations capture the dispatch function or copied values. Info captures
 * the row through a QPointer, so a row deleted in the meantime is skipped.
 */
#include "app/documents/NewMetronomeLink.h"

#include "app/documents/MetronomeButtonContent.h"
#include "app/documents/MetronomeDocument.h"
#include "app/store/ControlType.h"
#include "app/store/RouteTypes.h"
#include "app/store/SettingsProvider.h"
#include "app/store/TactivoActions.h"
#include "core/storage/StorageFiles.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopupMenus.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace tactivo {

bool MetronomeRowValue::isCurrentMetronome() const
{
    // Compares the paths as strings without normalising them, so two different spellings of one
    // file do not count as current.
    return highlightedURL && highlightedURL->string() == url.string();
}

NewMetronomeLink::NewMetronomeLink(MetronomeRowValue value, DispatchFunction dispatch, InfoPresenter presentInfo,
                                   QWidget* parent)
    : QAbstractButton(parent), value_(std::move(value)), dispatch_(std::move(dispatch)),
      presentInfo_(std::move(presentInfo)), content_(new MetronomeButtonContent({}, false, false, this))
{
    setObjectName(QStringLiteral("metronomeRow"));
    // The child ignores the mouse, so presses and clicks reach this button.
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    // The opacity effect is set only here; applyValue casts graphicsEffect() back to this type, so
    // nothing else may replace it.
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(44);
    connect(this, &QAbstractButton::clicked, this, [this] { openLoadedMetronome(); });
    applyValue();
}

NewMetronomeLink::~NewMetronomeLink() = default;

void NewMetronomeLink::setValue(MetronomeRowValue value)
{
    // An equal value skips all work; a changed one updates the content, the opacity and the button
    // text together.
    if (value == value_)
        return;
    value_ = std::move(value);
    applyValue();
}

void NewMetronomeLink::applyValue()
{
    content_->set(QString::fromStdString(value_.filename), value_.isCurrentMetronome(), value_.needsDownload());
    // A row that is not downloaded is drawn at 0.6 opacity; a downloaded one is drawn at full
    // opacity.
    static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(value_.opacity());
    setText(QString::fromStdString(value_.filename));
}

void NewMetronomeLink::loadFileSystemItem(std::function<void(const FileSystemItem& item)> then) const
{
    platform::Console::printLine("Loading: " + StorageFiles::fileURLString(value_.url));
    // A fresh document is made for each gesture; the lambda's copy keeps it alive while openNow
    // runs on the background queue.
    auto document = std::make_shared<MetronomeDocument>(value_.url);
    platform::DispatchQueue::global(platform::QualityOfService::background)
        .async([document, subdirectory = value_.subdirectory, then = std::move(then), dispatch = dispatch_,
                filename = value_.filename] {
            // openNow also succeeds on a folder without loading anything, so the absent metronome
            // is checked as well; both cases end in the error alert.
            if (!document->openNow() || !document->metronome) {
                // A truncated or half-synced file: the gesture must not just do nothing.
                platform::DispatchQueue::main().async([dispatch, filename] {
                    if (dispatch)
                        dispatch(TactivoActions::route(
                            RouteTypes::showAlert("Error", "There was an error opening \"" + filename +
                                                               "\": it is not a readable metronome")));
                });
                return;
            }
            // Only the decoded value is carried over to the main queue.
            Metronome metronome = std::move(*document->metronome);
            document->close({});
            platform::DispatchQueue::main().async([metronome = std::move(metronome), subdirectory, then] {
                // The store choice as it is when the item is made.
                const FileSystemItem item(FileSystemItemType::file(), AnyMetronomeItem(metronome),
                                          Directory::metronomes, SettingsProvider::useCloud(), subdirectory);
                then(item);
            });
        });
}

void NewMetronomeLink::openLoadedMetronome()
{
    loadFileSystemItem([dispatch = dispatch_](const FileSystemItem& item) {
        // The variant is checked rather than assumed; an item holding anything other than a
        // Metronome does nothing.
        const auto* metronome = item.metronomeItem ? std::get_if<Metronome>(&*item.metronomeItem) : nullptr;
        if (!metronome || !dispatch)
            return;
        dispatch(TactivoActions::setCurrentMetronomeLocation(item.url()));
        dispatch(TactivoActions::setMetronome(*metronome));
        dispatch(TactivoActions::route(RouteTypes::metronomeMainScreen()));
    });
}

void NewMetronomeLink::showMetronomeInfo()
{
    loadFileSystemItem([row = QPointer<NewMetronomeLink>(this)](const FileSystemItem& item) {
        if (!row)
            return;
        // The loaded item is kept on the row, so linkItem() reports what the info screen was
        // given.
        row->linkItem_ = item;
        const auto* metronome = item.metronomeItem ? std::get_if<Metronome>(&*item.metronomeItem) : nullptr;
        if (row->presentInfo_)
            row->infoScreen_ =
                metronome ? row->presentInfo_(*metronome, item.url()) : row->presentInfo_(Metronome(), std::nullopt);
    });
}

bool NewMetronomeLink::linkActive() const
{
    // A screen that was pushed and later popped has no navigation controller, so this turns false
    // once the user goes back, even though infoScreen_ still holds the screen.
    return infoScreen_ && infoScreen_->navigationController() != nullptr;
}

std::optional<FileSystemItem> NewMetronomeLink::itemForOwnFile(const FileSystemItem& loaded,
                                                               const std::filesystem::path& url)
{
    // Names a copy of the loaded item after the file's stem and keeps the copy only if its
    // exactURL equals the row's path after lexical normalisation. For example, a row at a/b/Tune.x
    // gives a copy named Tune, which is returned only if exactURL yields a/b/Tune.x again.
    FileSystemItem own = loaded;
    own.setName(url.stem().string());
    const std::optional<std::filesystem::path> location = own.exactURL();
    if (!location || location->lexically_normal() != url.lexically_normal())
        return std::nullopt;
    return own;
}

void NewMetronomeLink::renameLoadedItem()
{
    loadFileSystemItem([dispatch = dispatch_, url = value_.url](const FileSystemItem& item) {
        if (!dispatch)
            return;
        // The rename replaces the file its item names; only the row's own one may be that.
        if (std::optional<FileSystemItem> own = itemForOwnFile(item, url)) {
            dispatch(TactivoActions::buttonPressed(ControlType::renameItem(*own)));
            return;
        }
        // With no matching item, the rename is dropped and only logged.
        platform::Console::printLine("No name leads to " + StorageFiles::fileURLString(url) + "; not renamed");
    });
}

void NewMetronomeLink::duplicateLoadedItem()
{
    loadFileSystemItem([dispatch = dispatch_](const FileSystemItem& item) {
        if (dispatch)
            dispatch(TactivoActions::duplicateMetronomeItem(item));
    });
}

void NewMetronomeLink::shareLoadedItem()
{
    loadFileSystemItem([dispatch = dispatch_, value = value_](const FileSystemItem& item) {
        if (!item.metronomeItem || !dispatch)
            return;
        // The sender is the row's value, not a view: the sheet is anchored at the tab.
        dispatch(TactivoActions::buttonPressed(ControlType::exportMetronomeItemData(*item.metronomeItem, value)));
    });
}

void NewMetronomeLink::confirmDeleteLoadedItem()
{
    loadFileSystemItem([dispatch = dispatch_, url = value_.url](const FileSystemItem& item) {
        if (!dispatch)
            return;
        std::function<void(const AlertAction&)> confirmed;
        // Both branches only build the confirmation handler; nothing is deleted until the alert's
        // Delete button runs it.
        if (std::optional<FileSystemItem> own = itemForOwnFile(item, url)) {
            confirmed = [dispatch, own = *own](const AlertAction&) {
                dispatch(TactivoActions::deleteMetronomeItem(own));
            };
        } else {
            // No item names the file (a name of characters files cannot hold,
            // or a file two folders down): it is removed by its place.
            FilesystemRepresentation entry;
            entry.filename = url.filename().string();
            entry.url = url;
            confirmed = [dispatch, entry](const AlertAction&) {
                dispatch(TactivoActions::deleteFilesystemItem(entry));
            };
        }
        dispatch(TactivoActions::route(RouteTypes::showConfirmationAlert(
            "Delete?", "Are you sure you want to delete this item?", "Delete", confirmed, [](const AlertAction&) {})));
    });
}

QMenu* NewMetronomeLink::makeContextMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowContextMenu"));
    // Pairs of title and member pointer, in menu order; each action calls its member on this row.
    const std::pair<const char*, void (NewMetronomeLink::*)()> entries[] = {
        {"Info", &NewMetronomeLink::showMetronomeInfo},         {"Rename", &NewMetronomeLink::renameLoadedItem},
        {"Duplicate", &NewMetronomeLink::duplicateLoadedItem},  {"Share", &NewMetronomeLink::shareLoadedItem},
        {"Delete", &NewMetronomeLink::confirmDeleteLoadedItem},
    };
    for (const auto& [title, gesture] : entries) {
        QAction* action = menu->addAction(QString::fromUtf8(title));
        // The member pointer is copied into the lambda; the connection's context is this row, so
        // the connection ends when the row is destroyed.
        connect(action, &QAction::triggered, this, [this, gesture = gesture] { (this->*gesture)(); });
    }
    platform::answerOncePerPopup(menu);
    return menu;
}

void NewMetronomeLink::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu();
    // The menu deletes itself when it closes, so the menu built on each right-click does not pile
    // up under the row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void NewMetronomeLink::paintEvent(QPaintEvent*)
{
    // Only the pressed state paints a background; the label itself is drawn by the child content.
    if (!isDown())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Midlight));
}

} // namespace tactivo
