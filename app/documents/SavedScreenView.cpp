/*
 * Builds the Saved tab from one store. The constructor derives slices for the cloud flag, the
 * selected metronome location, the metronome listing, the playlist files, a files-only copy of the
 * metronome listing and the playlist transport. The root metronome list gets the first three, and
 * loadView hands the rest to the playlists page. loadView stacks the two pages above a bar of two
 * exclusive segment buttons and the cloud notice. setScreenType keeps the stack index and the
 * segments' checked and bold state in step. It relies on the enum's raw values 0 and 1 matching
 * the order in which the pages are added.
 */
#include "app/documents/SavedScreenView.h"

#include "app/documents/PlaylistScreenView.h"
#include "app/documents/SavedSymbols.h"
#include "app/store/TactivoStore.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tactivo {

// The cases mirror the enum's raw values, so any other number, such as 2 or -1, gives no screen
// type instead of an out-of-range cast.
std::optional<ScreenTypes> screenTypeFromRawValue(int rawValue)
{
    switch (rawValue) {
    case 0:
        return ScreenTypes::metronomes;
    case 1:
        return ScreenTypes::playlists;
    default:
        return std::nullopt;
    }
}

SavedInCloudNotice::SavedInCloudNotice(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("cloudNotice"));
    setToolTip(QString::fromUtf8(alertTitle()));
}

const char* SavedInCloudNotice::alertTitle()
{
    return "This data is stored in iCloud.  Visit the Settings page to switch to the local file system.";
}

void SavedInCloudNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Leaves a margin of 2 on each side: at the 32 by 28 size hint, side is 24 and the symbol
    // lands at (4, 2). Below 5 points the side is 0 or less, and draw paints nothing.
    const int side = std::min(width(), height()) - 4;
    SavedSymbols::draw(painter, SavedSymbols::Symbol::icloud,
                       QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side),
                       palette().color(QPalette::PlaceholderText));
}

SavedScreenView::SavedScreenView(const std::shared_ptr<TactivoStore>& store, ScreenTypes screenType,
                                 SavedScreenMetronomeList::InfoScreenBuilder infoScreen)
    : screenType_(screenType)
{
    // Each slice projects one part of the app state and shares the store's updates.
    cloudSlice_ = std::make_shared<StoreSlice<bool>>(
        *store, [](const AppState& state) { return state.savedItemsState.usingCloud; });
    selectedMetronomeURL_ = std::make_shared<SelectedMetronomeSlice>(
        *store, [](const AppState& state) { return state.savedItemsState.currentMetronomeLocation; });
    metronomes_ = std::make_shared<MetronomesSlice>(
        *store, [](const AppState& state) { return state.savedItemsState.metronomes; });
    playlistFiles_ = std::make_shared<MetronomesSlice>(
        *store, [](const AppState& state) { return state.savedItemsState.playlists; });
    // Filtered again only when the listing changed, not for every action.
    struct FilesOnly {
        SharedFileList from;
        SharedFileList files;
    };
    metronomeFiles_ =
        std::make_shared<MetronomesSlice>(*store, [last = std::make_shared<FilesOnly>()](const AppState& state) {
            // When the listing still shares its items with the one filtered last time, the earlier
            // result is returned without walking the entries again.
            if (state.savedItemsState.metronomes.sharesItemsWith(last->from))
                return last->files;
            std::vector<FilesystemRepresentation> files;
            for (const FilesystemRepresentation& entry : state.savedItemsState.metronomes)
                if (entry.filetype == FilesystemRepresentation::FileType::file)
                    files.push_back(entry);
            *last = {state.savedItemsState.metronomes, SharedFileList(std::move(files))};
            return last->files;
        });
    transport_ = std::make_shared<StoreSlice<PlaylistTransportState>>(
        *store, [](const AppState& state) { return PlaylistTransportState::from(state); });
    dispatch_ = store->dispatchFunction();
    // No subdirectory makes this the top level, which also shows the default entry.
    list_ = std::make_shared<SavedScreenMetronomeList>(std::nullopt, selectedMetronomeURL_, metronomes_,
                                                       store->dispatchFunction(), std::move(infoScreen));
    // Pushes from the root level go through this view, because the list itself is only a page
    // inside it.
    list_->setHost(this);
    // Loads the widgets before subscribing, so notice_ is already set by the time a cloud value
    // reaches the callback.
    view();
    subscriptions_.push_back(cloudSlice_->slice.subscribe([this](bool usingCloud) {
        if (notice_)
            notice_->setVisible(usingCloud);
    }));
}

SavedScreenView::~SavedScreenView() = default;

void SavedScreenView::setScreenType(ScreenTypes type)
{
    screenType_ = type;
    // Before loadView there are no pages yet: only the type is stored, and loadView applies it at
    // its end.
    if (pages_)
        pages_->setCurrentIndex(static_cast<int>(type));
    if (metronomesSegment_ && playlistsSegment_) {
        // The chosen segment also reads in bold: the dark palette barely shades a checked button.
        for (auto [segment, shown] : {std::pair{metronomesSegment_, ScreenTypes::metronomes},
                                      std::pair{playlistsSegment_, ScreenTypes::playlists}}) {
            segment->setChecked(type == shown);
            QFont font = segment->font();
            font.setBold(type == shown);
            segment->setFont(font);
        }
    }
}

void SavedScreenView::showCloudNotice()
{
    // Keeps a second tap from stacking another alert over the one already shown.
    if (alertShown_)
        return;
    auto alert = std::make_shared<platform::AlertController>(QString::fromUtf8(SavedInCloudNotice::alertTitle()),
                                                             QString(), platform::AlertController::Style::alert);
    alert->addAction(platform::AlertButton{QStringLiteral("OK"), platform::AlertButton::Style::cancel,
                                           [this] { alertShown_ = false; }});
    // The flag takes present's result, so a presentation that fails leaves later taps free to try
    // again.
    alertShown_ = present(alert, true);
}

QWidget* SavedScreenView::loadView()
{
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("savedScreen"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);

    pages_ = new QStackedWidget;
    // Index 0 matches ScreenTypes::metronomes.
    pages_->addWidget(list_->view());
    // The page shares the slices' lifetime through aliasing pointers to their values.
    playlists_ =
        new PlaylistScreenView(std::shared_ptr<FilesystemEntriesSource>(playlistFiles_, &playlistFiles_->slice),
                               std::shared_ptr<PlaylistTransportSource>(transport_, &transport_->slice),
                               std::shared_ptr<FilesystemEntriesSource>(metronomeFiles_, &metronomeFiles_->slice),
                               dispatch_, [this](std::shared_ptr<platform::ViewController> screen) {
                                   // Without a navigation controller, the screen built by the
                                   // playlists page is not shown.
                                   if (auto* stack = navigationController())
                                       stack->pushViewController(screen, true);
                               });
    pages_->addWidget(playlists_);
    column->addWidget(pages_, 1);

    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("screenTypePicker"));
    auto* bar = new QHBoxLayout(picker);
    bar->setSpacing(4);
    auto* group = new QButtonGroup(picker);
    // Exactly one segment is checked at a time; setScreenType also sets the checks directly.
    group->setExclusive(true);
    // Captures group and bar by reference, so the lambda is only valid inside loadView.
    auto segment = [&](const QString& text, const char* name, ScreenTypes type) {
        auto* button = new QPushButton(text);
        button->setObjectName(QString::fromLatin1(name));
        button->setCheckable(true);
        group->addButton(button);
        QObject::connect(button, &QPushButton::clicked, [this, type] { setScreenType(type); });
        bar->addWidget(button, 1);
        return button;
    };
    metronomesSegment_ = segment(QStringLiteral("Metronomes"), "metronomesSegment", ScreenTypes::metronomes);
    playlistsSegment_ = segment(QStringLiteral("Playlists"), "playlistsSegment", ScreenTypes::playlists);
    notice_ = new SavedInCloudNotice;
    // Stays hidden until the cloud slice reports true.
    notice_->setVisible(false);
    QObject::connect(notice_, &QAbstractButton::clicked, [this] { showCloudNotice(); });
    bar->addWidget(notice_);
    column->addWidget(picker);
    // Now that the pages and segments exist, applies the type given to the constructor.
    setScreenType(screenType_);
    return root;
}

std::shared_ptr<platform::ViewController> makeSavedScreen(const std::shared_ptr<TactivoStore>& store,
                                                          SavedScreenMetronomeList::InfoScreenBuilder infoScreen)
{
    // No store gives no screen; otherwise the tab opens on the metronomes page.
    if (!store)
        return nullptr;
    return std::make_shared<SavedScreenView>(store, ScreenTypes::metronomes, std::move(infoScreen));
}

} // namespace tactivo
