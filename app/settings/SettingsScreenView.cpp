/*
 * Builds the main settings page and keeps it in step with the settings store. loadView creates
 * every section once and records, in rows_, one refresh closure for each row whose value can
 * change. apply runs all of these closures, so each row reads its value again from the store or
 * from an observed value. Most edits go out as dispatched actions; a few rows write their observed
 * stored value directly. Changes to observed values and to the directly read keys call
 * scheduleApply, which merges a burst of changes into one deferred apply. Showing the page calls
 * appear, which fetches today's usage before applying. Pushed pages are wrapped with a bar whose
 * back button pops the navigation stack on a later event-loop turn.
 */
#include "app/settings/SettingsScreenView.h"

#include "app/editors/EditorLook.h"
#include "app/editors/FormControls.h"
#include "app/editors/NavigationHeader.h"
#include "app/editors/PickerWithKeyboard.h"
#include "app/editors/SettingsScreenCellButton.h"
#include "app/editors/SettingsScreenCellSwitch.h"
#include "app/editors/SubdivisionSettingsNavigationWrapper.h"
#include "app/effects/UsageDurationStyle.h"
#include "app/effects/UsageInterface.h"
#include "app/inspector/InspectorCalibrationView.h"
#include "app/inspector/UsageScreenView.h"
#include "app/inspector/UsageScreenViewModel.h"
#include "app/settings/AboutScreenView.h"
#include "app/settings/AppIconChoice.h"
#include "app/settings/LinkSettingsPage.h"
#include "app/store/ControlType.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "core/host/MetronomeToEngineBridge.h"
#include "core/link/ABLLinkManager.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "platform/foundation/Console.h"
#include "platform/ui/NavigationController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tactivo {

// Each member wraps one stored key together with the default used when the key is absent; for
// example, inspectorInputType defaults to 1 and inspectorMidiChannel to -1. They are built on the
// same store as settings_, and loadView subscribes to every one of them.
struct SettingsScreenView::Observed {
    explicit Observed(const std::shared_ptr<platform::UserDefaults>& store)
        : inspectorInputType(1, "inspectorInputType", store), inspectorMidiChannel(-1, "inspectorMidiChannel", store),
          showWheelTab(true, "showWheelTab", store), showSubdivisionCircles(true, "wheelShowSubdivisionCircles", store),
          showSubdivisionShapes(false, "wheelShowSubdivisionShapes", store),
          highlightPrimaryNode(true, "wheelHighlightPrimaryNode", store),
          circleDirection(0, "wheelCircleDirection", store), wheelBeatIndicatorMode(1, "wheelBeatIndicatorMode", store),
          inspectorPeakAmplificationFactor(0.7, "inspectorPeakAmplificationFactor", store),
          inspectorMidiLatencyCompensation(0, "inspectorMidiLatencyCompensation", store),
          tempoHoldRoundToTens(true, "tempoHoldRoundToTens", store),
          controlsScrollDirection(0, "controlsScrollDirection", store), masterVolume(1.0f, "masterVolume", store),
          useCloud(false, "useCloud", store)
    { }

    AppStorageCompat<std::int64_t> inspectorInputType;
    AppStorageCompat<std::int64_t> inspectorMidiChannel;
    AppStorageCompat<bool> showWheelTab;
    AppStorageCompat<bool> showSubdivisionCircles;
    AppStorageCompat<bool> showSubdivisionShapes;
    AppStorageCompat<bool> highlightPrimaryNode;
    AppStorageCompat<std::int64_t> circleDirection;
    AppStorageCompat<std::int64_t> wheelBeatIndicatorMode;
    AppStorageCompat<double> inspectorPeakAmplificationFactor;
    AppStorageCompat<std::int64_t> inspectorMidiLatencyCompensation;
    AppStorageCompat<bool> tempoHoldRoundToTens;
    AppStorageCompat<std::int64_t> controlsScrollDirection;
    AppStorageCompat<float> masterVolume;
    AppStorageCompat<bool> useCloud;
};

namespace {

// Keys the rows read straight from the settings store; their changes redraw
// the page as the observed values' do.
constexpr const char* directlyReadKeys[] = {
    "keepScreenOn",      "playInBackground",       "mixWithOthers",
    "useHapticFeedback", "showDownbeat",           "insertEveryBeatOnTimeSignatureChange",
    "slidersDoVolume",   "showVisualMetronome",    "animateSubdivisions",
    "showInspectorTab",  "inspectorShowPeakLines", "showGridTab",
};

// One switch row: the visible title, an optional caption (null for none), the store key it reads,
// and a function giving the control type sent when the switch changes.
struct SwitchRow {
    const char* title;
    const char* caption;
    const char* key;
    ControlType (*type)();
};

// Both overloads turn the projected value's getter and setter into a Binding; the setter is
// wrapped in a lambda that takes the value by const reference.
Binding<bool> bindingOf(const AppStorageCompat<bool>& value)
{
    auto projected = value.projectedValue();
    return Binding<bool>{projected.get, [set = projected.set](const bool& on) { set(on); }};
}

Binding<std::int64_t> bindingOf(const AppStorageCompat<std::int64_t>& value)
{
    auto projected = value.projectedValue();
    return Binding<std::int64_t>{projected.get, [set = projected.set](const std::int64_t& number) { set(number); }};
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(editorLook::captionFont());
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    QPalette palette = label->palette();
    // The secondary colour goes through the palette's WindowText role, which QLabel uses for its
    // text.
    palette.setColor(QPalette::WindowText, editorLook::secondaryText().toQColor());
    label->setPalette(palette);
    return label;
}

// A row-wide button: the title, a spacer and a chevron, as links and pushes show.
QPushButton* linkButton(const QString& title)
{
    auto* button = new QPushButton;
    button->setObjectName(title);
    button->setAccessibleName(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, editorLook::rowVerticalPadding, 0, editorLook::rowVerticalPadding);
    auto* label = new QLabel(title, button);
    label->setFont(editorLook::bodyFont());
    // The title and the chevron ignore the mouse, so clicks on them reach the button underneath.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* chevron = new QLabel(QStringLiteral("\u203A"), button);
    QFont font = editorLook::bodyFont();
    font.setPixelSize(22);
    chevron->setFont(font);
    QPalette palette = chevron->palette();
    palette.setColor(QPalette::WindowText, editorLook::secondaryText().toQColor());
    chevron->setPalette(palette);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label);
    layout->addStretch();
    layout->addWidget(chevron);
    // The minimum height is the label's hint plus the vertical padding above and below, the same
    // padding set as the layout's margins.
    button->setMinimumHeight(label->sizeHint().height() + 2 * editorLook::rowVerticalPadding);
    return button;
}

// A maximumWidth of 0 leaves the control's width alone; a positive value caps it. The stretch
// before the control pushes it to the right edge.
QWidget* settingsRow(const QString& title, QWidget* control, int maximumWidth = 0)
{
    auto* row = new QWidget;
    row->setObjectName(title);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, editorLook::rowVerticalPadding, 0, editorLook::rowVerticalPadding);
    auto* label = new QLabel(title, row);
    label->setFont(editorLook::bodyFont());
    layout->addWidget(label);
    layout->addStretch();
    if (maximumWidth > 0)
        control->setMaximumWidth(maximumWidth);
    layout->addWidget(control);
    return row;
}

// What a pushed page's back button does.
std::function<void()> popAction(std::weak_ptr<platform::ViewController> navigation)
{
    return [navigation = std::move(navigation)] {
        // Popping frees the bar: leave its click first.
        QTimer::singleShot(0, [navigation] {
            // The stack is held weakly and cast back to a NavigationController, so a click does
            // nothing if the stack is gone or is of another type.
            if (auto stack = std::dynamic_pointer_cast<platform::NavigationController>(navigation.lock()))
                stack->popViewController(true);
        });
    };
}

// A page pushed on the settings stack: a bar with the way back and the
// title over the page itself.
class PushedPage : public platform::ViewController {
public:
    // Holds the content strongly and the navigation stack weakly, so a page sitting on the stack
    // does not keep the stack itself alive.
    PushedPage(QString title, std::shared_ptr<platform::ViewController> content,
               std::weak_ptr<platform::ViewController> navigation)
        : title_(std::move(title)), content_(std::move(content)), navigation_(std::move(navigation))
    { }

    const std::shared_ptr<platform::ViewController>& content() const { return content_; }

protected:
    QWidget* loadView() override
    {
        auto* page = new QWidget;
        page->setObjectName(title_ + QStringLiteral(" page"));
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new NavigationHeader(
            title_, {QStringLiteral("Settings"), QStringLiteral("chevron.left"), popAction(navigation_)},
            {QString(), QString(), {}}, page));
        // The content's own view fills the rest of the column, with stretch 1 below the header.
        column->addWidget(content_->view(), 1);
        return page;
    }

private:
    QString title_;
    std::shared_ptr<platform::ViewController> content_;
    std::weak_ptr<platform::ViewController> navigation_;
};

// Calls the page's appear() whenever its view comes on screen.
class AppearanceWatch : public QObject {
public:
    // The watch is a child of the view and dies with it. Only Show events on that same view
    // trigger the callback, and returning false lets every event continue as usual.
    AppearanceWatch(QWidget* view, std::function<void()> appeared) : QObject(view), appeared_(std::move(appeared))
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent())
            appeared_();
        return false;
    }

private:
    std::function<void()> appeared_;
};

} // namespace

SettingsScreenView::SettingsScreenView(std::shared_ptr<TactivoStore> mainStore, DispatchFunction dispatch,
                                       std::shared_ptr<SubdivisionManager> subdivisionManager,
                                       SettingsScreenServices services)
    : mainStore_(std::move(mainStore)), dispatch_(std::move(dispatch)),
      subdivisionManager_(std::move(subdivisionManager)), services_(std::move(services))
{
    // Each missing service gets a default here, so later code calls these four without null
    // checks. linkSettings, calibrationForm and icons have no default and are checked where they
    // are used.
    if (!services_.settings)
        services_.settings = &sharedDefaults;
    if (!services_.cloudDriveURL)
        services_.cloudDriveURL = &MetronomeFileSystemInterface::iCloudDriveURL;
    if (!services_.timeToday)
        services_.timeToday = &UsageInterface::fetchTimeToday;
    if (!services_.usageScreen)
        services_.usageScreen = [](const DispatchFunction& dispatch) -> std::shared_ptr<platform::ViewController> {
            return std::make_shared<UsageScreenView>(dispatch, std::make_shared<UsageScreenViewModel>());
        };
    // Observed has to be built after settings_ is known, because it wraps the same store.
    settings_ = services_.settings();
    observed_ = std::make_unique<Observed>(settings_);
}

SettingsScreenView::~SettingsScreenView()
{
    // Removes the observers added for the directly read keys, so the store keeps no callbacks from
    // this view after it is gone.
    if (settings_) {
        for (auto token : observerTokens_)
            settings_->removeObserver(token);
    }
}

const QStringList& SettingsScreenView::channelNames()
{
    // Built on the first call only: "All" at index 0, then channels 1 to 16 at indices 1 to 16, 17
    // entries in all.
    static const QStringList names = [] {
        QStringList list{QStringLiteral("All")};
        for (int channel = 1; channel <= 16; ++channel)
            list << QString::number(channel);
        return list;
    }();
    return names;
}

QString SettingsScreenView::usageFooter(double seconds)
{
    // Anything under 30 seconds shows no footer. For example, 45 seconds gives the compact
    // duration text followed by " today".
    if (seconds < 30.0)
        return QString();
    return QString::fromStdString(formatUsageDuration(seconds, UsageDurationStyle::compact)) + QStringLiteral(" today");
}

void SettingsScreenView::scheduleApply()
{
    // applyScheduled_ merges any number of changes within one event-loop turn into a single apply.
    // The flag is cleared before apply runs, so changes made during apply schedule another one.
    // Using page_ as the timer's context drops the call if the page is deleted.
    if (!page_ || applyScheduled_)
        return;
    applyScheduled_ = true;
    QTimer::singleShot(0, page_, [self = weak_from_this()] {
        if (auto strong = self.lock()) {
            auto* view = static_cast<SettingsScreenView*>(strong.get());
            view->applyScheduled_ = false;
            view->apply();
        }
    });
}

void SettingsScreenView::appear()
{
    // Today's usage is fetched only here, so the usage footer changes each time the page is shown,
    // not on every redraw.
    todayUsage_ = services_.timeToday();
    apply();
}

void SettingsScreenView::push(const QString& title, std::shared_ptr<platform::ViewController> page)
{
    // lastPushed_ is recorded even when there is no navigation controller, so the most recently
    // made page is still kept.
    lastPushed_ = page;
    platform::NavigationController* navigation = navigationController();
    if (!navigation)
        return;
    // shared_from_this requires the navigation controller to be owned by a shared_ptr.
    std::weak_ptr<platform::ViewController> stack = navigation->shared_from_this();
    navigation->pushViewController(std::make_shared<PushedPage>(title, std::move(page), stack), true);
}

QWidget* SettingsScreenView::loadView()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPage"));
    // page_ marks the view as loaded; apply, scheduleApply and the lookups all do nothing while it
    // is null.
    page_ = page;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Settings"), page);
    QFont titleFont = editorLook::titleFont();
    titleFont.setPixelSize(30);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setContentsMargins(20, 12, 20, 4);
    column->addWidget(title);
    auto* form = new Form(page);
    column->addWidget(form, 1);

    const auto settings = settings_;
    const DispatchFunction dispatch = dispatch_;
    const auto self = weak_from_this();
    // With no store, every switch reads as off.
    auto boolRead = [settings](const char* key) { return settings ? settings->boolForKey(key) : false; };

    // A switch made this way reads its key from the store on every apply and writes by dispatching
    // switchChanged with the row's control type. The store therefore changes only through the
    // action, and the redraw comes from the key's observer.
    auto addSwitch = [&](FormSection* section, const SwitchRow& spec) {
        auto* cell = new SettingsScreenCellSwitch(QString::fromUtf8(spec.title));
        cell->setObjectName(QString::fromUtf8(spec.title));
        section->addRow(cell);
        std::optional<QString> note;
        if (spec.caption)
            note = QString::fromUtf8(spec.caption);
        rows_.push_back([cell, note, spec, boolRead, dispatch] {
            cell->apply(note,
                        Binding<bool>{[boolRead, key = spec.key] { return boolRead(key); },
                                      [dispatch, type = spec.type](const bool& on) {
                                          dispatch(TactivoActions::switchChanged(type(), on));
                                      }},
                        false);
        });
    };
    // Unlike addSwitch, this reads and writes the observed stored value directly through its
    // projected binding.
    auto addBoundSwitch = [&](FormSection* section, const QString& titleText, std::optional<QString> note,
                              const AppStorageCompat<bool>& value) {
        auto* cell = new SettingsScreenCellSwitch(titleText);
        cell->setObjectName(titleText);
        section->addRow(cell);
        rows_.push_back([cell, note, value] { cell->apply(note, bindingOf(value), false); });
    };
    // The page is made inside the click handler, so every click builds a fresh controller.
    auto addPush = [&](FormSection* section, const QString& label,
                       std::function<std::shared_ptr<platform::ViewController>()> make) {
        auto* button = linkButton(label);
        auto* row = section->addRow(button);
        QObject::connect(button, &QPushButton::clicked, page, [self, label, make] {
            if (auto strong = self.lock())
                static_cast<SettingsScreenView*>(strong.get())->push(label, make());
        });
        return row;
    };
    // These rows only dispatch linkPressed with their control type; they keep no state, so they
    // add no refresh closure.
    auto addLinkPressed = [&](FormSection* section, const QString& label, ControlType type) {
        auto* button = linkButton(label);
        section->addRow(button);
        QObject::connect(button, &QPushButton::clicked, page,
                         [dispatch, type] { dispatch(TactivoActions::linkPressed(type)); });
    };

    // Help, About, Walkthrough.
    auto* top = form->addSection(new FormSection);
    addLinkPressed(top, QStringLiteral("Help"), ControlType::help());
    addPush(top, QStringLiteral("About"), [dispatch] { return std::make_shared<AboutScreenView>(dispatch); });
    addLinkPressed(top, QStringLiteral("Walkthrough"), ControlType::walkthrough());

    // Usage, with today's time below.
    auto* usage = form->addSection(new FormSection);
    usage->setObjectName(QStringLiteral("usageSection"));
    addPush(usage, QStringLiteral("Usage"), [dispatch, make = services_.usageScreen] { return make(dispatch); });
    // The footer text comes from todayUsage_, which only appear refreshes.
    rows_.push_back([usage, self] {
        if (auto strong = self.lock())
            usage->setFooter(usageFooter(static_cast<SettingsScreenView*>(strong.get())->todayUsage_));
    });

    // iCloud: the cloud folder is looked for at every redraw.
    auto* cloud = form->addSection(new FormSection(QStringLiteral("iCloud")));
    auto* cloudCell = new SettingsScreenCellSwitch(QStringLiteral("iCloud sync"));
    cloudCell->setObjectName(QStringLiteral("iCloud sync"));
    cloud->addRow(cloudCell);
    // cloudDrive is called on every apply, so the note and the switch follow the cloud folder
    // appearing or vanishing without the page being reloaded.
    rows_.push_back([cloudCell, boolRead, settings, dispatch, cloudDrive = services_.cloudDriveURL] {
        const bool available = cloudDrive().has_value();
        QString note = QStringLiteral("Use iCloud to store metronomes, playlists, and samples. ");
        if (!available)
            note += QStringLiteral("To enable this feature, please make sure that you have iCloud Drive on your "
                                   "device configured and Tactivo has permission to access the drive.");
        // !available is passed as the cell's last argument, which the other switch rows set to
        // false.
        cloudCell->apply(note,
                         Binding<bool>{[boolRead] { return boolRead("useCloud"); },
                                       [settings, dispatch](const bool& on) {
                                           // The migration direction depends on the stored value
                                           // before the change: if the value was on, files migrate
                                           // to local, otherwise to the cloud. The migration is
                                           // dispatched before setUseCloud.
                                           const bool before = settings ? settings->boolForKey("useCloud") : false;
                                           const TactivoActions migration =
                                               before ? TactivoActions::migrateSavedFilesToLocal()
                                                      : TactivoActions::migrateSavedFilesToCloud();
                                           platform::Console::printLine(before ? ".migrateSavedFilesToLocal"
                                                                               : ".migrateSavedFilesToCloud");
                                           dispatch(migration);
                                           dispatch(TactivoActions::setUseCloud(on));
                                       }},
                         !available);
    });

    auto* device = form->addSection(new FormSection(QStringLiteral("Device Settings")));
    // The four device switches all follow the addSwitch path: read by key, write through
    // switchChanged.
    for (const SwitchRow& spec : {
             SwitchRow{"Disable auto-lock", "Disabling auto-lock prevents the screen from darkening or turning off",
                       "keepScreenOn", &ControlType::disableAutolock},
             SwitchRow{"Play in background", nullptr, "playInBackground", &ControlType::playInBackground},
             SwitchRow{"Mix with other audio",
                       "Allow Tactivo to mix with other audio sources (note: lock screen playback controls will not be "
                       "available if this is enabled)",
                       "mixWithOthers", &ControlType::mixWithOthers},
             SwitchRow{"Haptic feedback", "Use haptic feecback for control row", "useHapticFeedback",
                       &ControlType::hapticFeedback},
         })
        addSwitch(device, spec);

    auto* downbeat = form->addSection(new FormSection);
    addSwitch(downbeat, {"Show downbeat", "Show a slider/button for the downbeat on the main screen", "showDownbeat",
                         &ControlType::showDownbeat});
    auto* downbeatLink = linkButton(QStringLiteral("Downbeat settings"));
    downbeat->addRow(downbeatLink);
    QObject::connect(downbeatLink, &QPushButton::clicked, page, [self, dispatch] {
        auto strong = self.lock();
        if (!strong)
            return;
        auto* view = static_cast<SettingsScreenView*>(strong.get());
        // Its Done asks the router to dismiss, so it is presented from this page.
        auto form = SubdivisionSettingsNavigationWrapper::make(view->subdivisionManager_, "downbeat", view->mainStore_,
                                                               dispatch);
        // lastPushed_ is set even when make returns null; only a non-null form is presented.
        view->lastPushed_ = form;
        if (form)
            view->present(form, true);
    });

    auto* everyBeat = form->addSection(new FormSection);
    addSwitch(everyBeat, {"Auto-add 'Every beat'",
                          "When on, a special 'Every beat' subdivision is automatically added when changing the time "
                          "signature to something including a denominator other than 4",
                          "insertEveryBeatOnTimeSignatureChange", &ControlType::insertEveryBeat});

    auto* metronome = form->addSection(new FormSection(QStringLiteral("Metronome screen")));
    {
        // The caption sits below the picker line in its own stacked widget. The inner row's
        // margins are cleared so the padding is not doubled.
        auto* sliders = new QWidget;
        sliders->setObjectName(QStringLiteral("Sliders"));
        auto* stack = new QVBoxLayout(sliders);
        stack->setContentsMargins(0, editorLook::rowVerticalPadding, 0, editorLook::rowVerticalPadding);
        auto* picker = new FormSegmentedControl({QStringLiteral("Probability"), QStringLiteral("Volume")});
        picker->setMinimumWidth(200);
        auto* line = settingsRow(QStringLiteral("Sliders"), picker, 250);
        line->layout()->setContentsMargins(0, 0, 0, 0);
        stack->addWidget(line);
        stack->addWidget(caption(QStringLiteral("Controls whether the sliders on the main screen control volume or "
                                                "probability. The knob below the slider will do the opposite."),
                                 sliders));
        metronome->addRow(sliders);
        // Picker index 1 means slidersDoVolume is on. A choice dispatches segmentedChanged with
        // the index instead of writing the key.
        rows_.push_back([picker, boolRead, dispatch] {
            picker->apply(
                Binding<std::int64_t>{[boolRead] { return std::int64_t(boolRead("slidersDoVolume") ? 1 : 0); },
                                      [dispatch](const std::int64_t& value) {
                                          dispatch(TactivoActions::segmentedChanged(ControlType::sliderMode(), value));
                                      }});
        });
    }
    addSwitch(metronome, {"Visual beat indicator", "When on, the visual beat on the main screen is shown",
                          "showVisualMetronome", &ControlType::showVisualMetronome});
    addSwitch(metronome, {"Animate subdivisions",
                          "When on, the subdivisions icons above the sliders on the main screen animate when a "
                          "subdivision is played",
                          "animateSubdivisions", &ControlType::animateSubdivisions});
    addBoundSwitch(metronome, QStringLiteral("Round tempo to 10s on hold"),
                   QStringLiteral("When on, holding the tempo up/down arrows will round the current tempo to the "
                                  "nearest multiple of 10"),
                   observed_->tempoHoldRoundToTens);

    auto* link = form->addSection(new FormSection);
    addPush(link, QStringLiteral("Ableton Link"), [linkSettings = services_.linkSettings] {
        return makeAbletonViewControllerRepresented(linkSettings ? linkSettings() : nullptr);
    });

    // Inspector.
    auto* inspector = form->addSection(new FormSection(QStringLiteral("Inspector")));
    addSwitch(inspector, {"Show inspector tab", nullptr, "showInspectorTab", &ControlType::inspectorShowTab});
    addSwitch(inspector, {"Show peak lines", "Show peak lines when metronome is stopped", "inspectorShowPeakLines",
                          &ControlType::inspectorShowPeakLines});
    {
        auto* peak = new QWidget;
        peak->setObjectName(QStringLiteral("Peak factor"));
        auto* stack = new QVBoxLayout(peak);
        stack->setContentsMargins(0, editorLook::rowVerticalPadding, 0, editorLook::rowVerticalPadding);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(QStringLiteral("peakFactorSlider"));
        // The slider works in hundredths: a stored 0.7 shows as 70, and moving the slider to 55
        // writes 0.55.
        slider->setRange(0, 100);
        slider->setSingleStep(1);
        slider->setPageStep(10);
        slider->setMinimumWidth(150);
        auto* line = settingsRow(QStringLiteral("Peak factor"), slider, 250);
        line->layout()->setContentsMargins(0, 0, 0, 0);
        stack->addWidget(line);
        stack->addWidget(caption(QStringLiteral("The multiplication factor that determines a peak.  Lower values will "
                                                "tend to find more peaks."),
                                 peak));
        inspector->addRow(peak);
        const auto factor = observed_->inspectorPeakAmplificationFactor;
        // Only the user's moves write: apply blocks the signal.
        QObject::connect(slider, &QSlider::valueChanged, page,
                         [factor](int value) { factor.setWrappedValue(value / 100.0); });
        rows_.push_back([slider, factor] {
            const QSignalBlocker blocker(slider);
            // Rounds instead of truncating, because a value times 100 can fall just below the
            // whole number it was set from. The QSignalBlocker keeps this setValue from writing
            // back through the valueChanged connection.
            slider->setValue(int(std::lround(factor.wrappedValue() * 100.0)));
        });
    }
    {
        auto* picker = new FormSegmentedControl({QStringLiteral("Audio"), QStringLiteral("MIDI")});
        picker->setAccessibleName(QStringLiteral("Input type"));
        picker->setMinimumWidth(160);
        inspector->addRow(settingsRow(QStringLiteral("Input type"), picker));
        // The input type is stored 1-based (1 for Audio, 2 for MIDI, in the picker's order), while
        // the picker index is 0-based. With no store the value reads as -1.
        auto readInputType = [settings] { return settings ? settings->integerForKey("inspectorInputType") : -1; };

        auto* channel = new PickerWithKeyboard;
        channel->setObjectName(QStringLiteral("MIDI channel"));
        auto* channelRow = inspector->addRow(channel);
        // The MIDI latency stepper covers -2000 to 5000 frames in steps of 50.
        auto* latency = new FormStepper(-2000, 5000, 50);
        latency->setObjectName(QStringLiteral("midiLatencyStepper"));
        auto* latencyRow = inspector->addRow(settingsRow(QStringLiteral("MIDI latency (frames)"), latency));
        // The calibration form has a bar of its own, with the way back.
        auto* calibrationButton = linkButton(QStringLiteral("Latency calibration"));
        auto* calibrationRow = inspector->addRow(calibrationButton);
        QObject::connect(calibrationButton, &QPushButton::clicked, page,
                         [self, dispatch, make = services_.calibrationForm] {
                             auto strong = self.lock();
                             if (!strong)
                                 return;
                             auto* view = static_cast<SettingsScreenView*>(strong.get());
                             platform::NavigationController* navigation = view->navigationController();
                             std::weak_ptr<platform::ViewController> stack;
                             if (navigation)
                                 stack = navigation->shared_from_this();
                             std::shared_ptr<platform::ViewController> form;
                             // A calibrationForm service builds the form when one is given;
                             // otherwise a default calibration view is wrapped in a plain
                             // controller. Either way the back entry uses popAction on the current
                             // stack, which does nothing if there is no stack.
                             if (make) {
                                 form = make(dispatch, popAction(stack));
                             } else {
                                 form = std::make_shared<platform::ViewController>(new InspectorCalibrationView(
                                     dispatch, InspectorCalibrationView::latencySetting(),
                                     InspectorCalibrationView::peakFactorSetting(), nullptr,
                                     {QStringLiteral("Settings"), QStringLiteral("chevron.left"), popAction(stack)}));
                             }
                             view->lastPushed_ = form;
                             if (navigation)
                                 navigation->pushViewController(form, true);
                         });
        const auto latencyValue = observed_->inspectorMidiLatencyCompensation;

        // Reads the input type again on each apply. Value 2 shows the channel and latency rows and
        // hides calibration; any other value does the reverse and skips the MIDI rows' bindings.
        rows_.push_back([=] {
            const std::int64_t inputType = readInputType();
            picker->apply(Binding<std::int64_t>{[inputType] { return inputType - 1; },
                                                [dispatch](const std::int64_t& index) {
                                                    // A change of input type first stops the metronome,
                                                    // then stores the new type, 1-based.
                                                    dispatch(TactivoActions::sendMetronomeStopCommand());
                                                    dispatch(TactivoActions::segmentedChanged(
                                                        ControlType::inspectorInputType(), index + 1));
                                                }});
            const bool midi = inputType == 2;
            channelRow->setVisible(midi);
            latencyRow->setVisible(midi);
            calibrationRow->setVisible(!midi);
            if (!midi)
                return;
            // The stored channel is -1 for all channels or 0 to 15, so adding 1 gives the list
            // index; for example, a stored 9 shows "10". With no store the index is 0.
            std::int64_t index = settings ? settings->integerForKey("inspectorMidiChannel") + 1 : 0;
            // A channel outside the list shows as all channels.
            if (index < 0 || index >= channelNames().size())
                index = 0;
            channel->apply(
                QStringLiteral("MIDI channel"), channelNames().at(int(index)), {channelNames()},
                arrayBinding(Binding<std::int64_t>{
                    [index] { return index; },
                    [dispatch](const std::int64_t& chosen) {
                        dispatch(TactivoActions::sendMetronomeStopCommand());
                        platform::Console::printLine("Listen on MIDI Channel: " + std::to_string(chosen - 1));
                        dispatch(TactivoActions::segmentedChanged(ControlType::inspectorMidiChannel(), chosen - 1));
                    }}));
            // The latency stepper reads and writes its observed stored value directly.
            latency->apply(bindingOf(latencyValue));
        });
    }

    auto* circle = form->addSection(new FormSection(QStringLiteral("Circle view")));
    addSwitch(circle, {"Show wheel tab", nullptr, "showWheelTab", &ControlType::wheelShowTab});
    addBoundSwitch(circle, QStringLiteral("Show subdivision circles"), std::nullopt, observed_->showSubdivisionCircles);
    addBoundSwitch(circle, QStringLiteral("Show subdivision geometric shapes"), std::nullopt,
                   observed_->showSubdivisionShapes);
    addBoundSwitch(circle, QStringLiteral("Highlight primary node"), std::nullopt, observed_->highlightPrimaryNode);
    {
        // Titled by the way the arm and the rings turn on screen (the nodes
        // are laid out the other way, so the turn brings each to the top).
        auto* direction = new FormSegmentedControl({QStringLiteral("Clockwise"), QStringLiteral("Counterclockwise")});
        direction->setAccessibleName(QStringLiteral("Direction"));
        direction->setMinimumWidth(220);
        circle->addRow(settingsRow(QStringLiteral("Direction"), direction));
        auto* indicator =
            new FormSegmentedControl({QStringLiteral("None"), QStringLiteral("Spokes"), QStringLiteral("Ticks")});
        indicator->setAccessibleName(QStringLiteral("Type"));
        indicator->setMinimumWidth(200);
        circle->addRow(settingsRow(QStringLiteral("Beat indicator"), indicator));
        const auto directionValue = observed_->circleDirection;
        const auto indicatorValue = observed_->wheelBeatIndicatorMode;
        // Both pickers read and write their observed values directly, with the stored number used
        // as the segment index.
        rows_.push_back([=] {
            direction->apply(bindingOf(directionValue));
            indicator->apply(bindingOf(indicatorValue));
        });
    }

    auto* grid = form->addSection(new FormSection(QStringLiteral("Grid view")));
    addSwitch(grid, {"Show grid tab", nullptr, "showGridTab", &ControlType::gridShowTab});

    auto* exports = form->addSection(new FormSection(QStringLiteral("Export")));
    struct ExportRow {
        const char* title;
        const char* caption;
        ControlType (*type)();
    };
    for (const ExportRow& spec : {
             ExportRow{"Export metronomes", "Export all metronomes in one bundle", &ControlType::exportAll},
             ExportRow{"Export audio", "Export an audio file from the current metronome", &ControlType::exportAudio},
             ExportRow{"Export MIDI", "Export a MIDI file from the current metronome", &ControlType::exportMIDI},
         }) {
        // Each export button dispatches buttonPressed with its control type. The buttons have no
        // state to refresh, so no row closure is added.
        auto* cell = new SettingsScreenCellButton(
            QString::fromUtf8(spec.title), QString::fromUtf8(spec.caption),
            [dispatch, type = spec.type] { dispatch(TactivoActions::buttonPressed(type())); });
        cell->button()->setObjectName(QString::fromUtf8(spec.title));
        exports->addRow(cell);
    }

    // The App Icon section appears only when an icon store is supplied.
    if (services_.icons) {
        auto* icon = form->addSection(new FormSection(QStringLiteral("App Icon")));
        auto* content = new AppIconSection(services_.icons);
        content->setObjectName(QStringLiteral("appIconSection"));
        icon->addRow(content);
        rows_.push_back([content] { content->apply(); });
    }

    // Redraw on any change of what the rows show, whoever wrote it.
    auto redraw = [self] {
        if (auto strong = self.lock())
            static_cast<SettingsScreenView*>(strong.get())->scheduleApply();
    };
    const Observed& observed = *observed_;
    // The subscriptions are stored in subscriptions_ alongside the view, one for each observed
    // value.
    subscriptions_.push_back(observed.inspectorInputType.subscribe([redraw](const std::int64_t&) { redraw(); }));
    subscriptions_.push_back(observed.inspectorMidiChannel.subscribe([redraw](const std::int64_t&) { redraw(); }));
    subscriptions_.push_back(observed.showWheelTab.subscribe([redraw](const bool&) { redraw(); }));
    subscriptions_.push_back(observed.showSubdivisionCircles.subscribe([redraw](const bool&) { redraw(); }));
    subscriptions_.push_back(observed.showSubdivisionShapes.subscribe([redraw](const bool&) { redraw(); }));
    subscriptions_.push_back(observed.highlightPrimaryNode.subscribe([redraw](const bool&) { redraw(); }));
    subscriptions_.push_back(observed.circleDirection.subscribe([redraw](const std::int64_t&) { redraw(); }));
    subscriptions_.push_back(observed.wheelBeatIndicatorMode.subscribe([redraw](const std::int64_t&) { redraw(); }));
    subscriptions_.push_back(
        observed.inspectorPeakAmplificationFactor.subscribe([redraw](const double&) { redraw(); }));
    subscriptions_.push_back(
        observed.inspectorMidiLatencyCompensation.subscribe([redraw](const std::int64_t&) { redraw(); }));
    subscriptions_.push_back(observed.tempoHoldRoundToTens.subscribe([redraw](const bool&) { redraw(); }));
    subscriptions_.push_back(observed.controlsScrollDirection.subscribe([redraw](const std::int64_t&) { redraw(); }));
    subscriptions_.push_back(observed.masterVolume.subscribe([redraw](const float&) { redraw(); }));
    subscriptions_.push_back(observed.useCloud.subscribe([redraw](const bool&) { redraw(); }));
    // Keys read straight from the store have no observed wrapper, so they are watched through
    // store observers whose tokens the destructor removes.
    if (settings_) {
        for (const char* key : directlyReadKeys)
            observerTokens_.push_back(
                settings_->addObserver(key, [redraw](const std::optional<platform::PropertyList>&) { redraw(); }));
    }

    // The watch becomes a child of the page, so it is freed together with the page.
    new AppearanceWatch(page, [self] {
        if (auto strong = self.lock())
            static_cast<SettingsScreenView*>(strong.get())->appear();
    });
    // An initial apply fills every row before the page is first shown.
    apply();
    return page;
}

void SettingsScreenView::apply()
{
    if (!page_)
        return;
    // Runs the closures in the order they were recorded, which is the order of the rows on the
    // page.
    for (const auto& row : rows_)
        row();
}

std::vector<FormSection*> SettingsScreenView::sections() const
{
    if (!page_)
        return {};
    // The form's classes have no meta-object of their own: test each widget.
    std::vector<FormSection*> found;
    for (QWidget* widget : page_->findChildren<QWidget*>()) {
        if (auto* section = dynamic_cast<FormSection*>(widget))
            found.push_back(section);
    }
    return found;
}

FormSection* SettingsScreenView::section(const QString& header) const
{
    for (FormSection* candidate : sections()) {
        // Returns the first section, in findChildren order, whose header text matches exactly, or
        // null when none matches.
        if (candidate->headerLabel()->text() == header)
            return candidate;
    }
    return nullptr;
}

QWidget* SettingsScreenView::row(const QString& title) const
{
    // Searches by object name; the row builders set each row's object name to its title.
    return page_ ? page_->findChild<QWidget*>(title) : nullptr;
}

QLabel* SettingsScreenView::usageFooterLabel() const
{
    // Finds the usage section by its object name and returns its footer label, or null before the
    // page is loaded.
    auto* usage =
        page_ ? dynamic_cast<FormSection*>(page_->findChild<QWidget*>(QStringLiteral("usageSection"))) : nullptr;
    return usage ? usage->footerLabel() : nullptr;
}

std::shared_ptr<platform::ViewController>
makeSettingsScreen(const std::shared_ptr<TactivoStore>& mainStore, const std::shared_ptr<SubdivisionManager>& manager,
                   std::function<std::shared_ptr<ABLLinkSettingsViewController>()> linkSettings)
{
    SettingsScreenServices services;
    auto icons = FileAlternateIconStore::standard();
    // The window shows the icon chosen at an earlier start.
    if (icons->alternateIconName())
        icons->applyWindowIcon();
    services.icons = std::move(icons);
    services.linkSettings = std::move(linkSettings);
    // The store's own dispatch function is used for every action the page sends.
    return std::make_shared<SettingsScreenView>(mainStore, mainStore->dispatchFunction(), manager, std::move(services));
}

std::shared_ptr<platform::ViewController> makeSettingsScreen(const std::shared_ptr<TactivoStore>& mainStore,
                                                             const std::shared_ptr<SubdivisionManager>& manager,
                                                             std::weak_ptr<MetronomeToEngineBridge> bridge)
{
    // This overload looks up the Link settings through a weak bridge only when the Link page is
    // opened, so a bridge that is gone by then gives the empty page.
    return makeSettingsScreen(mainStore, manager,
                              [bridge = std::move(bridge)]() -> std::shared_ptr<ABLLinkSettingsViewController> {
                                  auto strong = bridge.lock();
                                  return strong ? strong->linkManager().settingsViewController() : nullptr;
                              });
}

} // namespace tactivo
