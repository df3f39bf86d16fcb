/*
 * Builds the save form for a metronome and turns its taps into store actions. The constructor only
 * stores the name, the chosen folder, the folder list and the dispatch function. loadView then
 * builds the widgets, and showFolderRows draws one FolderChoiceRow per name from folderNames,
 * rebuilding them only when the names change. Typing keeps metronomeName_ in step with the field,
 * and a row tap or a new folder sets subdirectory_. saveTapped checks the name with isValidName
 * before it dispatches the save with both values, and error alerts go out as route actions through
 * the same dispatch function.
 */
#include "app/documents/SaveDialogView.h"

#include "app/documents/MetronomeButtonContent.h"
#include "app/documents/SavedSymbols.h"
#include "app/effects/FileSystemGuards.h"
#include "app/screens/common/Look.h"
#include "app/store/ControlType.h"
#include "app/store/RouteTypes.h"
#include "app/store/SettingsProvider.h"
#include "app/store/TactivoActions.h"
#include "core/model/MetronomeItemType.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/AppearanceService.h"
#include "platform/ui/PresentedKeys.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>

namespace tactivo {

namespace {

// Upper bound on a metronome name, counted in grapheme clusters by characterCount rather than in
// bytes or UTF-16 units; the alert in saveTapped quotes the same 1 to 100 range.
constexpr std::size_t longestName = 100;

// A folder name with a checkmark when it is the chosen folder; the whole row
// takes the tap.
class FolderChoiceRow : public QAbstractButton {
public:
    // Created without a parent by showFolderRows; adding it to the folder layout gives it one. The
    // 40 px minimum matches sizeHint, so rows stack at a fixed height.
    FolderChoiceRow(const QString& name, QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("folderChoiceRow"));
        setText(name);
        setMinimumHeight(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont font = this->font();
        font.setPixelSize(17);
        setFont(font);
    }

protected:
    QSize sizeHint() const override { return QSize(200, 40); }

    // Text and checkmark share the row: the text frame starts 12 px in and stops side + 20 = 40 px
    // before the right edge, and the checkmark sits 12 px from that edge. For a 200 px row the
    // text runs from x 12 to 160 and is elided past that, and the checkmark fills x 168 to 188,
    // centred vertically. The checkmark appears only while the "chosen" property set by
    // showFolderRows is true.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (isDown())
            painter.fillRect(rect(), palette().color(QPalette::Midlight));
        const QColor color = palette().color(QPalette::WindowText);
        painter.setPen(color);
        const int side = 20;
        const QRect textFrame = rect().adjusted(12, 0, -(side + 20), 0);
        painter.drawText(textFrame, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, textFrame.width()));
        if (property("chosen").toBool())
            SavedSymbols::draw(painter, SavedSymbols::Symbol::checkmark,
                               QRectF(width() - side - 12, (height() - side) / 2.0, side, side),
                               MetronomeButtonContent::highlightColor(platform::AppearanceService::shared().isDark()));
    }
};

// Parentless group box; the caller's layout takes ownership once it is added.
QGroupBox* section(const QString& header)
{
    auto* box = new QGroupBox(header);
    return box;
}

} // namespace

SaveDialogView::SaveDialogView(std::string metronomeName, std::optional<std::string> subdirectory,
                               std::vector<FileSystemItem> directories, DispatchFunction dispatch)
    : metronomeName_(std::move(metronomeName)), subdirectory_(std::move(subdirectory)),
      directories_(std::move(directories)), dispatch_(std::move(dispatch))
{ }

SaveDialogView::~SaveDialogView() = default;

// Counts the boundaries after position 0. toNextBoundary returns -1 once past the end, so an empty
// string gives 0 and "ab" gives 2 (boundaries at 1 and 2). A letter followed by a combining accent
// is one cluster and counts once.
std::size_t SaveDialogView::characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::size_t count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool SaveDialogView::isValidName(const std::string& name)
{
    // Rejects 0 and anything over longestName before any file name is built.
    const std::size_t count = characterCount(QString::fromStdString(name));
    if (count == 0 || count > longestName)
        return false;
    // The file name drops the characters files cannot hold; what is left must
    // be a name of its own that listings show (no dot-file).
    const std::string filename = MetronomeItemType(MetronomeItemType::metronome).filenameForName(name);
    // The file name built from no characters is the baseline. A filename no longer than it means
    // every character of the name was dropped.
    const std::string bare = MetronomeItemType(MetronomeItemType::metronome).filenameForName("");
    return filename.size() > bare.size() && filename.front() != '.';
}

std::vector<std::string> SaveDialogView::folderNames() const
{
    // Names go through QString so that the sort uses QString ordering rather than std::string byte
    // order. For example, "Zoo" sorts before "apple". Being stable, the sort keeps duplicate names
    // in their directories_ order.
    std::vector<QString> names;
    for (const FileSystemItem& directory : directories_)
        names.push_back(QString::fromStdString(directory.name()));
    // QString compares UTF-16 code units: upper case before lower case.
    std::stable_sort(names.begin(), names.end());
    std::vector<std::string> result;
    for (const QString& name : names)
        result.push_back(name.toStdString());
    return result;
}

void SaveDialogView::holdDuringGesture()
{
    // The no-op task holds a shared_ptr to this dialog until the main queue runs it, which happens
    // after the current click handler has returned. A dispatch that dismisses and releases the
    // dialog therefore cannot destroy it while its own handler is still running.
    platform::DispatchQueue::main().async([self = shared_from_this()] {});
}

void SaveDialogView::saveTapped()
{
    // Without a dispatch function the tap does nothing, not even the name check.
    if (!dispatch_)
        return;
    // Taken before either dispatch, so the dialog outlives whatever the dispatched action does to
    // it during this call.
    holdDuringGesture();
    // Checks metronomeName_, which the name field's textChanged handler keeps current, so the
    // check sees exactly what is typed.
    if (!isValidName(metronomeName_)) {
        dispatch_(
            TactivoActions::route(RouteTypes::showAlert("Error", "Please enter a name between 1 and 100 characters")));
        return;
    }
    // The save carries the chosen folder as it stands, which is nullopt if none was passed in and
    // no row or new folder has been chosen since.
    dispatch_(TactivoActions::buttonPressed(ControlType::saveMetronome(metronomeName_, subdirectory_)));
}

void SaveDialogView::cancelTapped()
{
    if (!dispatch_)
        return;
    holdDuringGesture();
    dispatch_(TactivoActions::route(RouteTypes::dismiss()));
}

void SaveDialogView::askForFolderName()
{
    if (!dispatch_)
        return;
    // Held weakly because the text-input callback runs after the alert closes, possibly once the
    // dialog is gone. In that case lock fails and the name is dropped. weak_from_this yields a
    // ViewController, hence the static cast back.
    std::weak_ptr<ViewController> weak = weak_from_this();
    dispatch_(TactivoActions::route(
        RouteTypes::showTextInputAlert("Folder name", "Enter a name for the new folder", std::string(), std::nullopt,
                                       "Save", [weak](const std::string& name) {
                                           if (auto self = std::static_pointer_cast<SaveDialogView>(weak.lock()))
                                               self->addFolder(name);
                                       })));
}

void SaveDialogView::addFolder(const std::string& name)
{
    // The name becomes one folder of the library: one plain name, nothing that leads elsewhere.
    if (!FileSystemGuards::isPlainFolderName(name)) {
        // A rejected name is reported only when a dispatch function exists; the folder list stays
        // unchanged either way.
        if (dispatch_)
            dispatch_(TactivoActions::route(RouteTypes::showAlert("Error", "Please enter a valid folder name")));
        return;
    }
    // The duplicate check is exact and case-sensitive against directories_, so "Jazz" and "jazz"
    // can both be added.
    for (const FileSystemItem& directory : directories_) {
        if (directory.name() == name) {
            if (dispatch_)
                dispatch_(TactivoActions::route(RouteTypes::showAlert("Error", "That folder name is already taken")));
            return;
        }
    }
    // The new folder becomes the chosen one before the rows are redrawn, so its row shows the
    // checkmark.
    subdirectory_ = name;
    // The folder is added to directories_ only, and from here on it appears in folderNames and the
    // rows.
    directories_.emplace_back(FileSystemItemType::directory(name), std::nullopt, Directory::metronomes,
                              SettingsProvider::useCloud(), name);
    showFolderRows();
}

void SaveDialogView::chooseFolder(const std::string& name)
{
    // Any name is accepted; rows whose text equals it get the checkmark. The rows are not rebuilt,
    // because the names are unchanged.
    subdirectory_ = name;
    showFolderRows();
}

QWidget* SaveDialogView::loadView()
{
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("saveDialog"));
    root->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(root);

    auto* bar = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Save"));
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setFlat(true);
    platform::PresentedKeys::setRoles(cancel, platform::PresentedKeys::cancelRole);
    QObject::connect(cancel, &QPushButton::clicked, [this] { cancelTapped(); });
    bar->addStretch(1);
    bar->addWidget(title, 2);
    bar->addWidget(cancel, 1, Qt::AlignRight);
    column->addLayout(bar);

    auto* form = new QWidget;
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    QGroupBox* nameSection = section(QStringLiteral("Metronome name"));
    auto* nameColumn = new QVBoxLayout(nameSection);
    // Filled from metronomeName_ before the textChanged connection exists, so the initial text
    // does not run the handler.
    nameField_ = new QLineEdit(QString::fromStdString(metronomeName_));
    nameField_->setObjectName(QStringLiteral("metronomeNameField"));
    nameField_->setPlaceholderText(QStringLiteral("Metronome name"));
    QObject::connect(nameField_, &QLineEdit::textChanged,
                     [this](const QString& text) { metronomeName_ = text.toStdString(); });
    nameColumn->addWidget(nameField_);
    formColumn->addWidget(nameSection);
    // The screen takes the keyboard as it opens: the name field then has it,
    // so what the user types (spaces too) goes into the name, and Return saves.
    root->setFocusProxy(nameField_);

    QGroupBox* folderSection = section(QStringLiteral("Folder"));
    auto* folderColumn = new QVBoxLayout(folderSection);
    // Holds only the folder rows, so showFolderRows can rebuild them without touching the New
    // folder button beneath.
    folderRows_ = new QVBoxLayout;
    folderRows_->setSpacing(0);
    folderColumn->addLayout(folderRows_);
    auto* newFolder = new QPushButton(QStringLiteral("New folder"));
    newFolder->setObjectName(QStringLiteral("newFolder"));
    newFolder->setFlat(true);
    QObject::connect(newFolder, &QPushButton::clicked, [this] { askForFolderName(); });
    folderColumn->addWidget(newFolder);
    formColumn->addWidget(folderSection);
    formColumn->addStretch();

    // Only the form scrolls; the title bar and the Save button stay in place.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(form);
    column->addWidget(scroll, 1);

    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("save"));
    const QColor accent = Look::accentBlueColor();
    // Builds the button colour from the red, green and blue components of the accent colour.
    save->setStyleSheet(QStringLiteral("QPushButton { background-color: rgb(%1, %2, %3); color: white; "
                                       "border: none; border-radius: 8px; padding: 11px; font-size: 17px; }")
                            .arg(accent.red())
                            .arg(accent.green())
                            .arg(accent.blue()));
    platform::PresentedKeys::setRoles(save, platform::PresentedKeys::defaultRole);
    QObject::connect(save, &QPushButton::clicked, [this] { saveTapped(); });
    column->addWidget(save);

    // folderRows_ was null until now, so showFolderRows returned at once. Folders added or chosen
    // before the view existed appear here.
    showFolderRows();
    return root;
}

void SaveDialogView::showFolderRows()
{
    if (!folderRows_)
        return;
    const std::vector<std::string> names = folderNames();
    // Rows are reused when the sorted names match the current button texts one for one and in
    // order. Any difference in count, name or order rebuilds them all.
    bool same = names.size() == folderButtons_.size();
    for (std::size_t index = 0; same && index < names.size(); ++index)
        same = folderButtons_[index]->text() == QString::fromStdString(names[index]);
    // Choosing a folder only moves the checkmark: a row is never freed inside its own tap.
    if (!same) {
        for (QAbstractButton* row : folderButtons_) {
            row->hide();
            // Hidden at once so the old row disappears now; deleteLater frees it from the event
            // loop.
            row->deleteLater();
        }
        folderButtons_.clear();
        for (const std::string& name : names) {
            auto* row = new FolderChoiceRow(QString::fromStdString(name), nullptr);
            folderRows_->addWidget(row);
            // The name is captured by value, so each row still chooses its own folder after names
            // is gone.
            QObject::connect(row, &QAbstractButton::clicked, [this, name] { chooseFolder(name); });
            folderButtons_.push_back(row);
        }
    }
    for (QAbstractButton* row : folderButtons_) {
        // Set on every row, reused or new. With duplicate names, every matching row is checked,
        // and with no chosen folder no row is.
        row->setProperty("chosen", subdirectory_ && QString::fromStdString(*subdirectory_) == row->text());
        row->update();
    }
}

} // namespace tactivo
