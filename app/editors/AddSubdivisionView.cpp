/*
 * Builds the add-subdivision form and keeps its widgets in step with three pieces of screen state:
 * the selection, the custom fraction and the chosen sound. Row clicks, wheel turns and sound picks
 * only change that state and call `apply`. `apply` is the one place that pushes the state into
 * every row, the wheels and the sound picker. Presets arrive in steps from the loader through
 * `presetsPublished` and are inserted into their sorted place. `confirm` builds the record with
 * `makeSubdivision`, tries to give it an unused MIDI channel, and dispatches the add and then the
 * dismiss.
 */
#include "app/editors/AddSubdivisionView.h"

#include "app/editors/AddSubdivisionItemView.h"
#include "app/editors/EditorLook.h"
#include "app/editors/FormControls.h"
#include "app/editors/NavigationHeader.h"
#include "app/editors/PickerWithKeyboard.h"
#include "app/editors/SymbolImages.h"
#include "app/store/StoreSlice.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "core/engine/SubdivisionManager.h"
#include "core/midi/MIDIChannelFinder.h"
#include "core/model/MetronomeSoundTypes.h"
#include "platform/ui/AppearanceService.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/PresentedKeys.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <random>

namespace tactivo {

namespace {

// Combines several lambdas into one visitor for the `std::visit` in `makeSubdivision`.
template <class... Handlers> struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Lets `Overloaded{...}` deduce its handler types from the lambdas passed in.
template <class... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

QString fractionText(SubdivisionFraction fraction)
{
    // For example, {3, 8} becomes "3/8".
    return QString::asprintf("%lld/%lld", static_cast<long long>(fraction.numerator),
                             static_cast<long long>(fraction.denominator));
}

const std::vector<QStringList>& wheelColumns()
{
    // Built once: two columns holding "1" to "100". Row r stands for the value r + 1, which the
    // wheel binding in `apply` relies on.
    static const std::vector<QStringList> columns = [] {
        QStringList values;
        for (int value = 1; value <= 100; ++value)
            values << QString::number(value);
        return std::vector<QStringList>{values, values};
    }();
    return columns;
}

const Subdivision* heldSubdivision(const FileSystemItem& item)
{
    // Null when the item holds no metronome item or holds something other than a `Subdivision`.
    return item.metronomeItem ? std::get_if<Subdivision>(&*item.metronomeItem) : nullptr;
}

// The row fills its form row from edge to edge, so all of it takes clicks.
QWidget* addFullRow(FormSection* section, QWidget* content)
{
    QWidget* row = section->addRow(content);
    row->layout()->setContentsMargins(0, 0, 0, 0);
    return row;
}

// Hosts the screen. Add and Cancel dismiss it from inside their own click,
// which releases this controller: its view then goes from the event loop.
class AddSubdivisionController : public platform::ViewController {
public:
    using ViewController::ViewController;

    // Add and Cancel can end this controller while their click is still running, so a view placed
    // under a parent is deleted later from the event loop instead of at once.
    ~AddSubdivisionController() override
    {
        if (isViewLoaded() && view()->parentWidget())
            view()->deleteLater();
    }

protected:
    void hidePresented() override
    {
        // Checks `isViewLoaded` first so a view that was never loaded is not touched just to hide
        // it.
        if (isViewLoaded())
            view()->hide();
    }
};

} // namespace

AddSubdivisionView::AddSubdivisionView(std::shared_ptr<SubdivisionManager> subdivisionManager,
                                       std::shared_ptr<FilesystemRepresentationListDownloader> loadedPresets,
                                       Samples samplesSlice, DispatchFunction dispatch,
                                       std::vector<std::string> selectedSoundTypes, QWidget* parent)
    : QWidget(parent), subdivisionManager_(std::move(subdivisionManager)), loadedPresets_(std::move(loadedPresets)),
      samples_(std::move(samplesSlice)), dispatch_(std::move(dispatch)),
      selectedSoundTypes_(std::move(selectedSoundTypes))
{
    setAutoFillBackground(true);
    header_ = new NavigationHeader(QStringLiteral("Add Subdivision"),
                                   {QStringLiteral("Cancel"), QString(), [this] { cancel(); }},
                                   {QStringLiteral("Add"), QString(), [this] { confirm(); }}, this);
    platform::PresentedKeys::setRoles(header_->leadingButton(), platform::PresentedKeys::cancelRole);
    platform::PresentedKeys::setRoles(header_->trailingButton(), platform::PresentedKeys::defaultRole);

    auto* form = new Form(this);

    // 1. The sound.
    auto* soundSection = form->addSection(new FormSection);
    auto* soundRow = new QWidget;
    auto* soundLayout = new QHBoxLayout(soundRow);
    soundLayout->setContentsMargins(0, 0, 0, 0);
    auto* speaker = new QLabel(soundRow);
    speaker->setObjectName(QStringLiteral("soundSymbol"));
    // Sized to the rows' padded icon frame (42 by 42) so the speaker lines up with the note icons
    // below it.
    speaker->setFixedSize(AddSubdivisionItemView::iconSide + 2 * AddSubdivisionItemView::iconPadding,
                          AddSubdivisionItemView::iconSide + 2 * AddSubdivisionItemView::iconPadding);
    speaker->setAlignment(Qt::AlignCenter);
    auto* soundTitle = new QLabel(QStringLiteral("Sound"), soundRow);
    soundTitle->setFont(editorLook::bodyFont());
    soundPicker_ = new QComboBox(soundRow);
    soundPicker_->setAccessibleName(QStringLiteral("Sound"));
    // The spoken counts read long: the list, not the row, shows them whole.
    soundPicker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    soundPicker_->setMinimumContentsLength(14);
    soundPicker_->setFont(editorLook::bodyFont());
    soundLayout->addWidget(speaker);
    soundLayout->addWidget(soundTitle);
    soundLayout->addStretch(1);
    soundLayout->addWidget(soundPicker_);
    addFullRow(soundSection, soundRow);
    // Only the user's choice counts: a rebuilt list must not choose.
    connect(soundPicker_, &QComboBox::activated, this, [this](int index) {
        // `activated` comes only from the user; the guard rejects −1 and any index past
        // `shownSoundChoices_`, which mirrors the combo's entries one to one.
        if (index < 0 || static_cast<std::size_t>(index) >= shownSoundChoices_.size())
            return;
        selectedSoundTypes_ = shownSoundChoices_[static_cast<std::size_t>(index)];
        apply();
    });
    const auto tintSpeaker = [speaker] {
        speaker->setPixmap(QPixmap::fromImage(
            symbols::image("speaker.3", speaker->palette().color(QPalette::WindowText),
                           QSize(AddSubdivisionItemView::iconSide, AddSubdivisionItemView::iconSide))));
    };
    // Tinted once now and again on every appearance change. Using `speaker` as the context ends
    // the connection when the label is destroyed.
    tintSpeaker();
    connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, speaker,
            tintSpeaker);

    // 2. The custom fraction, on two wheels.
    auto* customSection = form->addSection(new FormSection);
    customRow_ = new AddSubdivisionItemView;
    // The row is handed to the picker as its content and ignores the mouse, so clicks reach the
    // picker rather than the row's button.
    customRow_->setAttribute(Qt::WA_TransparentForMouseEvents);
    customField_ = new PickerWithKeyboard({QStringLiteral("Numerator"), QStringLiteral("Denominator")}, {}, customRow_);
    addFullRow(customSection, customField_);
    // The wheels reopen at the fraction, not where a cancelled turn left them.
    customField_->popup()->installEventFilter(this);

    // 3. The common note values.
    commonSection_ = form->addSection(new FormSection(QStringLiteral("Common subdivisions")));
    // Rows are made once, in `commonList` order. `apply` pairs `commonRows_[i]` with
    // `commonList()[i]`, so both must keep the same length and order.
    for (const CommonSubdivisions common : CommonSubdivisions::commonList()) {
        AddSubdivisionItemView* row = makeRow(nullptr);
        connect(row, &QAbstractButton::clicked, this, [this, common] { choose({common}); });
        addFullRow(commonSection_, row);
        commonRows_.push_back(row);
    }

    // 4. The saved presets, as they load.
    presetSection_ = form->addSection(new FormSection(QStringLiteral("Preset subdivisions")));
    presetList_ = new QWidget;
    auto* presetLayout = new QVBoxLayout(presetList_);
    presetLayout->setContentsMargins(0, 0, 0, 0);
    presetLayout->setSpacing(0);
    // Hidden until a preset arrives; `presetsPublished` shows or hides it as the list fills or
    // empties.
    addFullRow(presetSection_, presetList_)->setVisible(false);

    // 5. Every beat.
    everyBeatSection_ = form->addSection(new FormSection(
        QString(), QStringLiteral("\"Every beat\" will place a subdivision on each beat regardless of the time "
                                  "signature.  For example, in 4/4 + 4/8, this subdivision will play 4 times in the "
                                  "first segment and 4 times in the second whereas a quarter note would only play 2 "
                                  "times in the second segment.")));
    everyBeatRow_ = makeRow(nullptr);
    connect(everyBeatRow_, &QAbstractButton::clicked, this, [this] { choose({AddSubdivisionType::EveryBeat{}}); });
    addFullRow(everyBeatSection_, everyBeatRow_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(form, 1);

    // Until this flag is set, `apply` returns at once, because it touches every widget built
    // above.
    built_ = true;
    if (loadedPresets_) {
        // The subscriptions live in `observations_` and end when that vector is cleared.
        observations_.push_back(loadedPresets_->filesystemItems().subscribe(
            [this](const std::vector<FileSystemItem>& items) { presetsPublished(items); }));
    }
    if (samples_.list)
        observations_.push_back(samples_.list->subscribe([this](const FileList&) { apply(); }));
    apply();
}

bool AddSubdivisionView::eventFilter(QObject* watched, QEvent* event)
{
    // Queued so `apply` runs after the popup has finished hiding. `apply` hands the wheels a
    // getter that reads `customSubdivisionState_` again.
    if (watched == customField_->popup() && event->type() == QEvent::Hide)
        QMetaObject::invokeMethod(this, &AddSubdivisionView::apply, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

AddSubdivisionView::~AddSubdivisionView()
{
    // Ends the subscriptions before any member or child widget is destroyed, so no published list
    // reaches the view while it is being torn down.
    observations_.clear();
}

std::shared_ptr<platform::ViewController>
AddSubdivisionView::makeController(const std::shared_ptr<SubdivisionManager>& subdivisionManager, TactivoStore& store,
                                   const DispatchFunction& dispatch)
{
    using Slice = StoreSlice<FileList>;
    // Each controller gets its own slices and its own loader, so two screens never share a preset
    // list.
    auto presets = std::make_shared<Slice>(store, [](const AppState& state) { return state.savedItemsState.presets; });
    auto samples = std::make_shared<Slice>(store, [](const AppState& state) { return state.savedItemsState.samples; });
    auto loader = std::make_shared<FilesystemRepresentationListDownloader>(std::move(presets));

    std::vector<std::string> sound;
    const std::vector<std::vector<std::string>> builtIn = MetronomeSoundTypes::getSoundStrings();
    // With no built-in sounds the starting sound stays empty; otherwise the inclusive range 0 to
    // size − 1 picks one at random.
    if (!builtIn.empty()) {
        std::random_device device;
        std::uniform_int_distribution<std::size_t> pick(0, builtIn.size() - 1);
        sound = builtIn[pick(device)];
    }
    // `list` points into the slice, and `owner` holds the slice so that pointer stays valid.
    Samples samplesSlice{&samples->slice, samples};
    auto* screen = new AddSubdivisionView(subdivisionManager, std::move(loader), std::move(samplesSlice), dispatch,
                                          std::move(sound));
    return std::make_shared<AddSubdivisionController>(screen);
}

std::vector<std::vector<std::string>> AddSubdivisionView::soundChoices(const FileList& samples)
{
    std::vector<std::vector<std::string>> choices;
    // Each imported sample becomes a one-entry choice holding its file name, and the built-ins
    // follow. The combo's indexes follow this order.
    for (const FilesystemRepresentation& sample : samples)
        choices.push_back({sample.filename});
    for (auto& builtIn : MetronomeSoundTypes::getSoundStrings())
        choices.push_back(std::move(builtIn));
    return choices;
}

Subdivision AddSubdivisionView::makeSubdivision(const AddSubdivisionType& selection, SubdivisionFraction custom,
                                                const std::vector<std::string>& sound)
{
    Subdivision record;
    std::visit(Overloaded{
                   [&record](CommonSubdivisions common) {
                       record.numerator = common.fraction().numerator;
                       record.denominator = common.fraction().denominator;
                   },
                   [&record](const AddSubdivisionType::PresetSubdivision& preset) {
                       // Every added subdivision keeps an identifier of its own.
                       std::string subdivisionID = std::move(record.subdivisionID);
                       record = preset.preset;
                       record.subdivisionID = std::move(subdivisionID);
                   },
                   [&record, custom](AddSubdivisionType::CustomSubdivision) {
                       record.numerator = custom.numerator;
                       record.denominator = custom.denominator;
                   },
                   [&record](AddSubdivisionType::EveryBeat) { record.isEveryBeat = true; },
               },
               selection.value);
    // The chosen sound replaces any sample name a preset carried.
    record.sampleName = sound;
    return record;
}

std::vector<FileSystemItem> AddSubdivisionView::sortedPresets(std::vector<FileSystemItem> items)
{
    // Byte order of UTF-8 is code-point order.
    std::stable_sort(items.begin(), items.end(),
                     [](const FileSystemItem& lhs, const FileSystemItem& rhs) { return lhs.name() < rhs.name(); });
    return items;
}

void AddSubdivisionView::confirm()
{
    Subdivision record = makeSubdivision(selection_, customSubdivisionState_, selectedSoundTypes_);
    // Without a manager the record is sent with whatever channel it already has.
    if (subdivisionManager_)
        attemptToFindUnusedMIDIChannel(record, *subdivisionManager_);
    // The dismiss may free this screen: nothing of it is touched from here on.
    const DispatchFunction send = dispatch_;
    if (!send)
        return;
    // Add is sent before the dismiss, from the local copy of the dispatch function.
    send(TactivoActions::addSubdivision(std::move(record)));
    send(TactivoActions::route(RouteTypes::dismiss()));
}

void AddSubdivisionView::cancel()
{
    // Copied before the call for the same reason as in `confirm`: the dismiss may free this
    // screen.
    const DispatchFunction send = dispatch_;
    if (send)
        send(TactivoActions::route(RouteTypes::dismiss()));
}

void AddSubdivisionView::choose(AddSubdivisionType selection)
{
    selection_ = std::move(selection);
    apply();
}

AddSubdivisionItemView* AddSubdivisionView::makeRow(QWidget* parent)
{
    auto* row = new AddSubdivisionItemView(parent);
    row->setMinimumHeight(AddSubdivisionItemView::rowHeight);
    return row;
}

void AddSubdivisionView::presetsPublished(const std::vector<FileSystemItem>& items)
{
    // The loader only clears its list or appends to it; an append draws only
    // the new rows.
    if (items.size() < presetsSeen_ || items.empty())
        clearPresets();
    for (std::size_t index = presetsSeen_; index < items.size(); ++index)
        applyPresetRow(insertPreset(items[index]));
    presetsSeen_ = items.size();
    // Row 0 of the section is `presetList_`'s row, shown only while presets exist.
    if (presetSection_->row(0))
        presetSection_->row(0)->setVisible(!presets_.empty());
}

void AddSubdivisionView::clearPresets()
{
    for (PresetEntry& entry : presets_)
        entry.row->deleteLater();
    presets_.clear();
    presetRows_.clear();
    presetsSeen_ = 0;
}

const AddSubdivisionView::PresetEntry& AddSubdivisionView::insertPreset(const FileSystemItem& item)
{
    const std::string name = item.name();
    // After every equal name: equal names keep the order they loaded in.
    const auto position =
        std::upper_bound(presets_.begin(), presets_.end(), name,
                         [](const std::string& value, const PresetEntry& entry) { return value < entry.item.name(); });
    // One index is used for the layout, `presetRows_` and `presets_`, which keeps all three in the
    // same order.
    const auto index = static_cast<std::size_t>(position - presets_.begin());
    AddSubdivisionItemView* row = makeRow(presetList_);
    // Items that hold no `Subdivision` still get a row, but it does nothing when clicked.
    if (const Subdivision* subdivision = heldSubdivision(item)) {
        connect(row, &QAbstractButton::clicked, this,
                [this, preset = *subdivision] { choose({AddSubdivisionType::PresetSubdivision{preset}}); });
    }
    static_cast<QVBoxLayout*>(presetList_->layout())->insertWidget(static_cast<int>(index), row);
    presetRows_.insert(presetRows_.begin() + static_cast<std::ptrdiff_t>(index), row);
    // The returned reference is valid only until the next insert; `presetsPublished` uses it at
    // once.
    return *presets_.insert(position, PresetEntry{item, row});
}

void AddSubdivisionView::applyPresetRow(const PresetEntry& entry)
{
    // The checkmark compares whole `Subdivision` values, so presets with identical contents are
    // all checked together.
    const auto* chosen = std::get_if<AddSubdivisionType::PresetSubdivision>(&selection_.value);
    const Subdivision* subdivision = heldSubdivision(entry.item);
    // Without a preset image, the icon is the glyph for the placeholder fraction 1/1.
    entry.row->apply({QString::fromStdString(entry.item.name()),
                      std::nullopt,
                      {1, 1},
                      subdivision ? subdivision->presetImage : std::nullopt,
                      chosen && subdivision && chosen->preset == *subdivision});
}

std::vector<FileSystemItem> AddSubdivisionView::shownPresets() const
{
    std::vector<FileSystemItem> items;
    for (const PresetEntry& entry : presets_)
        items.push_back(entry.item);
    return items;
}

void AddSubdivisionView::applySounds()
{
    // Without a sample list, only the built-in sounds are offered.
    std::vector<std::vector<std::string>> choices = soundChoices(samples_.list ? samples_.list->get() : FileList{});
    // Blocks the combo's signals while its entries and index are set from code.
    const QSignalBlocker blocker(soundPicker_);
    // The entries are rebuilt only when the choices changed; otherwise only the index is set
    // again.
    if (choices != shownSoundChoices_) {
        shownSoundChoices_ = std::move(choices);
        soundPicker_->clear();
        for (const auto& choice : shownSoundChoices_)
            soundPicker_->addItem(QString::fromStdString(MetronomeSoundTypes::readableSoundString(choice)));
    }
    // A sound that is not among the choices leaves the combo at −1, showing no entry.
    const auto found = std::find(shownSoundChoices_.begin(), shownSoundChoices_.end(), selectedSoundTypes_);
    soundPicker_->setCurrentIndex(
        found == shownSoundChoices_.end() ? -1 : static_cast<int>(found - shownSoundChoices_.begin()));
}

void AddSubdivisionView::apply()
{
    if (!built_)
        return;
    applySounds();

    const bool custom = std::holds_alternative<AddSubdivisionType::CustomSubdivision>(selection_.value);
    const QString customText = custom ? fractionText(customSubdivisionState_) : QString();
    // The getter maps the fraction to wheel rows, so 3/8 gives rows {2, 7}. The setter maps back
    // the other way (rows {2, 7} give 3/8), selects the custom type and ignores fewer than two
    // rows.
    customField_->apply(QStringLiteral("Custom subdivision"), customText, wheelColumns(),
                        Binding<std::vector<int>>{[this] {
                                                      return std::vector<int>{
                                                          static_cast<int>(customSubdivisionState_.numerator - 1),
                                                          static_cast<int>(customSubdivisionState_.denominator - 1)};
                                                  },
                                                  [this](const std::vector<int>& rows) {
                                                      if (rows.size() < 2)
                                                          return;
                                                      selection_ = {AddSubdivisionType::CustomSubdivision{}};
                                                      customSubdivisionState_ = {rows[0] + 1, rows[1] + 1};
                                                      apply();
                                                  }});
    // The fraction appears as the custom row's supplementary label only while the custom type is
    // chosen.
    customRow_->apply({QStringLiteral("Custom Subdivision"),
                       custom ? std::optional<QString>(customText) : std::nullopt,
                       {1, 1},
                       std::nullopt,
                       custom});

    const auto* common = std::get_if<CommonSubdivisions>(&selection_.value);
    for (std::size_t index = 0; index < commonRows_.size(); ++index) {
        const CommonSubdivisions value = CommonSubdivisions::commonList()[index];
        commonRows_[index]->apply(
            {QString::fromUtf8(value.rawValue().data(), static_cast<qsizetype>(value.rawValue().size())), std::nullopt,
             value.fraction(), std::nullopt, common && *common == value});
    }

    // Every preset row is applied again so the checkmark follows the new selection.
    for (const PresetEntry& entry : presets_)
        applyPresetRow(entry);

    everyBeatRow_->apply({QStringLiteral("Every beat"),
                          std::nullopt,
                          {1, 1},
                          std::nullopt,
                          std::holds_alternative<AddSubdivisionType::EveryBeat>(selection_.value)});
}

} // namespace tactivo
