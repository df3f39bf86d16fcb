/*
 * Builds the subdivision settings form once, as sections of rows each recorded in rows_ under a
 * title, and fills it on every apply. apply reads the current metronome, returns early when it and
 * the sound list match the last pass, then sets section visibility from the downbeat and
 * every-beat flags, shows or hides single rows by title through setShown, and hands each visible
 * control a binding from a fresh SubdivisionSettingsBindingProvider. Controls write through those
 * bindings, which only dispatch; the model change comes back through the subdivision manager as a
 * new apply. The remove, match swing and clear colour buttons and the colour dialog dispatch on
 * their own.
 */
#include "app/editors/SubdivisionSettingsScreenView.h"

#include "app/editors/EditorLook.h"
#include "app/editors/FormControlSizeModifier.h"
#include "app/editors/FormControls.h"
#include "app/editors/GeneralMIDIPrograms.h"
#include "app/editors/ObservedSubdivisionManager.h"
#include "app/editors/PickerWithKeyboard.h"
#include "app/editors/SettingsScreenCellSwitch.h"
#include "app/editors/SymbolImages.h"
#include "app/store/TactivoActions.h"
#include "core/model/MetronomeSoundTypes.h"
#include "platform/ui/AppearanceService.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tactivo {

namespace {

// Shown, as the only row of its section, for every-beat subdivisions.
const QString everyBeatNotice = QStringLiteral(
    "This subdivision has limited options because it is a special \"Every Beat\" subdivision that gets played on "
    "each beat regardless of the time signature");

// The rows "first" to "last" as texts.
QStringList numberTexts(int first, int last)
{
    // numberTexts(1, 3) gives "1", "2", "3"; an empty list when first exceeds last.
    QStringList texts;
    for (int value = first; value <= last; ++value)
        texts << QString::number(value);
    return texts;
}

const std::vector<QStringList>& channelItems()
{
    // Shows channels 1 to 16 while the binding's column holds 0 to 15; row 0 reads "1" and stores
    // channel 0.
    static const std::vector<QStringList> items{numberTexts(1, 16)};
    return items;
}

const std::vector<QStringList>& programItems()
{
    // Built once from the patch list; row i here is row i of the binding's column -1 to 127, and
    // programText reads the same list at programNumber + 1.
    static const std::vector<QStringList> items = [] {
        QStringList texts;
        for (const auto& choice : midiPatchChoices())
            texts << QString::fromStdString(choice);
        return std::vector<QStringList>{texts};
    }();
    return items;
}

const std::vector<QStringList>& lengthItems()
{
    // Lengths 1 to 200, row for row with the binding's column: a length of 8 shows at row 7.
    static const std::vector<QStringList> items{numberTexts(1, 200)};
    return items;
}

const std::vector<QStringList>& fractionItems()
{
    // Two columns of 1 to 100 shared by the duration and offset type pickers: 3/2 shows at rows
    // {2, 1}.
    static const std::vector<QStringList> items{numberTexts(1, 100), numberTexts(1, 100)};
    return items;
}

const std::vector<QStringList>& offsetItems()
{
    // Starts at 0, so the row index equals the increment.
    static const std::vector<QStringList> items{numberTexts(0, 100)};
    return items;
}

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(editorLook::captionFont());
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Recoloured now and on each appearance change; with the label as context, the connection ends
    // with the label.
    const auto tint = [label] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, editorLook::secondaryText().toQColor());
        label->setPalette(palette);
    };
    tint();
    QObject::connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, label,
                     tint);
    return label;
}

// A round swatch of the chosen colour; a click opens the colour dialog.
QIcon swatch(const QColor& color)
{
    // The circle is inset by 1.5 so the 1.5-wide grey outline stays inside the 28 by 28 pixmap.
    QPixmap pixmap(28, 28);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(128, 128, 128), 1.5));
    painter.setBrush(color);
    painter.drawEllipse(QRectF(1.5, 1.5, 25, 25));
    return QIcon(pixmap);
}

} // namespace

SubdivisionSettingsScreenView::SubdivisionSettingsScreenView(
    std::shared_ptr<ObservedSubdivisionManager> subdivisionManager, std::string subdivisionID,
    DispatchFunction dispatch, SubdivisionStepStripFactory stepStrip, QWidget* parent)
    : QWidget(parent), subdivisionManager_(std::move(subdivisionManager)), subdivisionID_(std::move(subdivisionID)),
      dispatch_(std::move(dispatch)), stepStripFactory_(std::move(stepStrip))
{
    // Built in the constructor so every control pointer exists before the first apply.
    build();
}

SubdivisionSettingsScreenView::~SubdivisionSettingsScreenView() = default;

Subdivision SubdivisionSettingsScreenView::subdivision() const
{
    return bindings().subdivision();
}

SubdivisionSettingsBindingProvider SubdivisionSettingsScreenView::bindings() const
{
    // A fresh provider each call; the lookup holds the manager and the identifier by value, so
    // bindings taken from it keep working after the form is gone.
    return SubdivisionSettingsBindingProvider({
        [manager = subdivisionManager_, subdivisionID = subdivisionID_]() -> Subdivision {
            if (manager) {
                const Metronome metronome = manager->currentMetronome();
                for (const auto& subdivision : metronome.subdivisions) {
                    if (subdivision.subdivisionID == subdivisionID)
                        return subdivision;
                }
            }
            // Gone: a default one with an identifier that matches nothing.
            return Subdivision();
        },
        dispatch_,
        [transaction = transaction_](const std::function<void()>& change) {
            // Show-or-hide dispatches run inside the form's animation transaction, whose active
            // flag setShown reads.
            editorAnimation::runInside(transaction, change);
        },
    });
}

double SubdivisionSettingsScreenView::offsetInBeats(const Subdivision& subdivision)
{
    // A zero numerator would divide by zero; the increment is then taken as beats.
    if (subdivision.offsetNumerator == 0)
        return static_cast<double>(subdivision.offsetIncrement);
    // The increment counts offset steps, each denominator/numerator beats long: 2 steps of 1/2
    // give 2 · 2 / 1 = 4 beats.
    return static_cast<double>(subdivision.offsetIncrement) * static_cast<double>(subdivision.offsetDenominator) /
           static_cast<double>(subdivision.offsetNumerator);
}

double SubdivisionSettingsScreenView::stripWidth(const Subdivision& subdivision, float measureLength)
{
    const float numerator = static_cast<float>(subdivision.numerator);
    const float denominator = static_cast<float>(subdivision.denominator);
    const float length = static_cast<float>(subdivision.sequenceLengthInSubdivisions);
    // Numerator 2, denominator 1, length 8, no offset: 8 · 1 / 2 = 4 beats.
    const float beats = length * denominator / numerator + static_cast<float>(offsetInBeats(subdivision));
    // Whole bars: 4 beats in a 4-beat measure give 1 bar, 5 beats give 2.
    const float bars = std::ceil(beats / measureLength);
    // 60 points per subdivision across each bar: 1 bar of 2/1 in a 4-beat measure is 60 · 1 · (2 /
    // 1 · 4) = 480.
    const double width =
        static_cast<double>(60.0f * bars) * static_cast<double>(numerator / denominator * measureLength);
    // A zero numerator, denominator or measure length from a stored file.
    if (!std::isfinite(width) || width < 0.0)
        return 0.0;
    return width;
}

QString SubdivisionSettingsScreenView::programText(std::int64_t programNumber)
{
    const auto& choices = midiPatchChoices();
    // A stored number beyond the list shows as itself.
    if (programNumber < -1 || programNumber + 1 >= static_cast<std::int64_t>(choices.size()))
        return QString::number(programNumber);
    return QString::fromStdString(choices[static_cast<std::size_t>(programNumber + 1)]);
}

QString SubdivisionSettingsScreenView::offsetText(std::int64_t offsetIncrement)
{
    // Zero or a negative increment reads "(none)"; 3 reads "3".
    return offsetIncrement < 1 ? QStringLiteral("(none)") : QString::number(offsetIncrement);
}

QWidget* SubdivisionSettingsScreenView::addRow(FormSection* section, const QString& title, QWidget* row,
                                               QWidget* control)
{
    // Titles need not be unique: setShown acts on every row with the title, control() returns the
    // first.
    rows_.push_back(Row{title, section, row, control});
    // Found by its row's title in tests and by accessibility tools.
    if (control->objectName().isEmpty())
        control->setObjectName(title);
    return row;
}

QWidget* SubdivisionSettingsScreenView::titledRow(FormSection* section, const QString& title, QWidget* control)
{
    // The section pairs the title with the control on one line.
    return addRow(section, title, section->addRow(title, control), control);
}

QWidget* SubdivisionSettingsScreenView::captionedRow(FormSection* section, const QString& title, QWidget* field,
                                                     const QString& caption)
{
    // The field sits above its caption; the field, not the stack, is recorded as the row's
    // control.
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(field);
    layout->addWidget(captionLabel(caption, stack));
    return addRow(section, title, section->addRow(stack), field);
}

void SubdivisionSettingsScreenView::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    form_ = new Form(this);
    layout->addWidget(form_);

    // Rows are added in this order, and shownRows reports them in the same order.
    noticeSection_ = form_->addSection(new FormSection);
    auto* notice = new QLabel(everyBeatNotice);
    notice->setWordWrap(true);
    notice->setFont(editorLook::bodyFont());
    addRow(noticeSection_, QStringLiteral("Every beat notice"), noticeSection_->addRow(notice), notice);

    probabilitySection_ = form_->addSection(new FormSection);
    probability_ = new FormSlider;
    titledRow(probabilitySection_, QStringLiteral("Probability"), probability_);

    // The Volume section holds Mute, Volume variation, Max volume, Min volume, % variation and
    // Volume; apply shows either the three variation rows or the single Volume row.
    volumeSection_ = form_->addSection(new FormSection(QStringLiteral("Volume")));
    mute_ = new FormSwitch;
    titledRow(volumeSection_, QStringLiteral("Mute"), mute_);
    volumeVariation_ = new FormSwitch;
    titledRow(volumeSection_, QStringLiteral("Volume variation"), volumeVariation_);
    maxVolume_ = new FormSlider;
    titledRow(volumeSection_, QStringLiteral("Max volume"), maxVolume_);
    minVolume_ = new FormSlider;
    titledRow(volumeSection_, QStringLiteral("Min volume"), minVolume_);
    {
        // The % variation row carries a caption, so it is built by hand; its slider is the
        // recorded control.
        auto* stack = new QWidget;
        auto* stackLayout = new QVBoxLayout(stack);
        stackLayout->setContentsMargins(0, 0, 0, 0);
        stackLayout->setSpacing(4);
        auto* line = new QHBoxLayout;
        auto* title = new QLabel(QStringLiteral("% variation"), stack);
        title->setFont(editorLook::bodyFont());
        variationChance_ = new FormSlider(stack);
        line->addWidget(title);
        line->addStretch(1);
        line->addWidget(variationChance_);
        stackLayout->addLayout(line);
        stackLayout->addWidget(
            captionLabel(QStringLiteral("The liklihood (% chance) that the volume will be varied"), stack));
        addRow(volumeSection_, QStringLiteral("% variation"), volumeSection_->addRow(stack), variationChance_);
    }
    volume_ = new FormSlider;
    titledRow(volumeSection_, QStringLiteral("Volume"), volume_);

    soundSection_ = form_->addSection(new FormSection);
    // Segment 0 is Sound and 1 is MIDI, matching the subdivision type binding's rows.
    subdivisionType_ = new FormSegmentedControl({QStringLiteral("Sound"), QStringLiteral("MIDI")});
    FormControlSizeModifier::apply(subdivisionType_);
    titledRow(soundSection_, QStringLiteral("Subdivision Type"), subdivisionType_);
    // Segment 0 is Internal and 1 External, matching the inverted internal-synth flag in the
    // binding.
    midiDestination_ = new FormSegmentedControl({QStringLiteral("Internal"), QStringLiteral("External")});
    FormControlSizeModifier::apply(midiDestination_);
    titledRow(soundSection_, QStringLiteral("MIDI destination"), midiDestination_);
    midiChannel_ = new PickerWithKeyboard;
    addRow(soundSection_, QStringLiteral("MIDI channel"), soundSection_->addRow(midiChannel_), midiChannel_);
    midiProgram_ = new PickerWithKeyboard;
    addRow(soundSection_, QStringLiteral("MIDI program"), soundSection_->addRow(midiProgram_), midiProgram_);
    sound_ = new PickerWithKeyboard;
    addRow(soundSection_, QStringLiteral("Sound"), soundSection_->addRow(sound_), sound_);

    sequencerSection_ = form_->addSection(new FormSection(QStringLiteral("Sequencer")));
    // Shown instead of Sequenced for MIDI subdivisions, where apply keeps it on and disabled.
    midiSequencer_ = new SettingsScreenCellSwitch(QStringLiteral("MIDI sequencer"));
    addRow(sequencerSection_, QStringLiteral("MIDI sequencer"), sequencerSection_->addRow(midiSequencer_),
           midiSequencer_->switchControl());
    sequenced_ = new SettingsScreenCellSwitch(QStringLiteral("Sequenced"));
    addRow(sequencerSection_, QStringLiteral("Sequenced"), sequencerSection_->addRow(sequenced_),
           sequenced_->switchControl());
    // Not resizable and always with a horizontal bar, so the content keeps the fixed width apply
    // gives it and scrolls when wider than the row.
    stripArea_ = new QScrollArea;
    stripArea_->setFrameShape(QFrame::NoFrame);
    stripArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    stripArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripArea_->setWidgetResizable(false);
    stripArea_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    {
        auto* content = new QWidget;
        auto* contentLayout = new QVBoxLayout(content);
        contentLayout->setContentsMargins(0, 0, 0, 0);
        contentLayout->setSpacing(0);
        contentLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The factory may give no widget; an empty placeholder lets apply size strip_.widget and
        // its parent in every case.
        if (stepStripFactory_)
            strip_ = stepStripFactory_(content);
        if (!strip_.widget)
            strip_.widget = new QWidget(content);
        contentLayout->addWidget(strip_.widget);
        stripArea_->setWidget(content);
    }
    // Room for the 200-high strip plus the horizontal scroll bar.
    stripArea_->setFixedHeight(200 + stripArea_->horizontalScrollBar()->sizeHint().height());
    addRow(sequencerSection_, QStringLiteral("Step strip"), sequencerSection_->addRow(stripArea_), stripArea_);
    sequenceLength_ = new PickerWithKeyboard;
    captionedRow(sequencerSection_, QStringLiteral("Sequence length"), sequenceLength_,
                 QStringLiteral("The length of the sequence in subdivisions"));

    durationSection_ = form_->addSection(new FormSection);
    duration_ = new PickerWithKeyboard({QStringLiteral("Numerator"), QStringLiteral("Denominator")});
    captionedRow(durationSection_, QStringLiteral("Subdivision duration"), duration_,
                 QStringLiteral("Uses the same scheme as used when creating custom subdivisions: subdivisions per "
                                "beat. 2/1 is an 8th note. 3/2 is a quarter note triplet."));

    offsetSection_ = form_->addSection(new FormSection);
    offset_ = new PickerWithKeyboard;
    captionedRow(offsetSection_, QStringLiteral("Offset"), offset_,
                 QStringLiteral("Offsets start the subdivision on a beat other than 1."));
    offsetType_ = new PickerWithKeyboard({QStringLiteral("Numerator"), QStringLiteral("Denominator")});
    captionedRow(offsetSection_, QStringLiteral("Offset type"), offsetType_,
                 QStringLiteral("The offset type uses the same scheme as subdivision duration."));

    swingSection_ = form_->addSection(new FormSection);
    swing_ = new SettingsScreenCellSwitch(QStringLiteral("Swing"));
    addRow(swingSection_, QStringLiteral("Swing"), swingSection_->addRow(swing_), swing_->switchControl());
    swingAmount_ = new FormSlider;
    titledRow(swingSection_, QStringLiteral("Swing amount"), swingAmount_);
    {
        // Flat with link colouring and a pointing cursor, centred between two stretches.
        matchSwing_ = new QPushButton(QStringLiteral("Match swing amount"));
        matchSwing_->setFlat(true);
        // Drawn as a link, like the form's other buttons that act at once.
        matchSwing_->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; }"));
        matchSwing_->setCursor(Qt::PointingHandCursor);
        matchSwing_->setFont(editorLook::bodyFont());
        auto* centred = new QWidget;
        auto* line = new QHBoxLayout(centred);
        line->setContentsMargins(0, 0, 0, 0);
        line->addStretch(1);
        line->addWidget(matchSwing_);
        line->addStretch(1);
        addRow(swingSection_, QStringLiteral("Match swing amount"), swingSection_->addRow(centred), matchSwing_);
        connect(matchSwing_, &QPushButton::clicked, this, [this] { pressMatchSwing(); });
    }

    colorSection_ = form_->addSection(new FormSection);
    {
        auto* line = new QWidget;
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        auto* title = new QLabel(QStringLiteral("Display color"), line);
        title->setFont(editorLook::bodyFont());
        colorSwatch_ = new QToolButton(line);
        colorSwatch_->setAutoRaise(true);
        colorSwatch_->setIconSize(QSize(28, 28));
        colorSwatch_->setToolTip(QStringLiteral("Display color"));
        clearColor_ = new QToolButton(line);
        clearColor_->setAutoRaise(true);
        clearColor_->setIconSize(QSize(22, 22));
        clearColor_->setToolTip(QStringLiteral("Clear color"));
        // The clear icon takes the palette's highlight colour, now and again on each appearance
        // change.
        const auto tint = [this] {
            clearColor_->setIcon(symbols::icon("minus.circle", palette().color(QPalette::Highlight), QSize(22, 22)));
        };
        tint();
        connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, clearColor_,
                tint);
        lineLayout->addWidget(title);
        lineLayout->addStretch(1);
        lineLayout->addWidget(colorSwatch_);
        lineLayout->addWidget(clearColor_);
        // The line goes into the section once; both titles are recorded on it, but Clear color's
        // row is the button itself, so hiding that row hides only the button.
        colorSection_->addRow(line);
        addRow(colorSection_, QStringLiteral("Display color"), line, colorSwatch_);
        addRow(colorSection_, QStringLiteral("Clear color"), clearColor_, clearColor_);
        connect(colorSwatch_, &QToolButton::clicked, this, [this] { openColorDialog(); });
        connect(clearColor_, &QToolButton::clicked, this, [this] { pressClearColor(); });
    }

    removeSection_ = form_->addSection(new FormSection);
    remove_ = new QPushButton(QStringLiteral("Remove subdivision"));
    remove_->setFlat(true);
    // The destructive colour is set as a fixed red rather than from the palette.
    remove_->setStyleSheet(QStringLiteral("QPushButton { color: #ff3b30; border: none; }"));
    remove_->setCursor(Qt::PointingHandCursor);
    remove_->setFont(editorLook::bodyFont());
    addRow(removeSection_, QStringLiteral("Remove subdivision"), removeSection_->addRow(remove_), remove_);
    connect(remove_, &QPushButton::clicked, this, [this] { pressRemove(); });
}

void SubdivisionSettingsScreenView::setShown(const QString& title, bool shown)
{
    // Every row with the title follows; the change is animated only while the transaction is
    // active.
    for (const auto& row : rows_) {
        if (row.title == title)
            editorAnimation::setVisible(row.row, shown, transaction_->active);
    }
}

void SubdivisionSettingsScreenView::apply(const std::vector<std::string>& customSounds)
{
    // Without a manager the form applies to an empty Metronome, and the subdivision lookup finds
    // nothing.
    Metronome metronome = subdivisionManager_ ? subdivisionManager_->currentMetronome() : Metronome();
    // The store changes on every beat while playing; the form only when this does.
    if (appliedMetronome_ && *appliedMetronome_ == metronome && appliedSounds_ == customSounds)
        return;
    // The sounds are stored here and the metronome at the end; both must match for a later apply
    // to return early, and while appliedMetronome_ is empty it never does.
    appliedSounds_ = customSounds;

    // One provider for the whole pass; the flags below come from one lookup, while each binding
    // still reads afresh when called.
    const SubdivisionSettingsBindingProvider provider = bindings();
    const Subdivision subdivision = provider.subdivision();
    const bool downbeat = subdivision.isDownbeat;
    const bool everyBeat = subdivision.isEveryBeat;
    const bool midi = subdivision.midiProperties.useMIDI;
    const bool muted = subdivision.isMuted;
    const bool variation = subdivision.volumeVariation;

    // A downbeat shows only Volume, the sound section and Display color; an every-beat subdivision
    // adds the notice, Probability and Remove.
    noticeSection_->setVisible(everyBeat);
    probabilitySection_->setVisible(!downbeat);
    sequencerSection_->setVisible(!downbeat && !everyBeat);
    durationSection_->setVisible(!downbeat && !everyBeat);
    offsetSection_->setVisible(!downbeat && !everyBeat);
    swingSection_->setVisible(!downbeat && !everyBeat);
    removeSection_->setVisible(!downbeat);

    // Probability is applied only when its section is shown.
    if (!downbeat)
        probability_->apply(provider.probabilityBinding());

    mute_->apply(provider.mutedBinding());
    volumeVariation_->apply(provider.volumeVariationBinding());
    // Muting disables the variation switch and all four sliders, but the Mute switch itself stays
    // enabled.
    volumeVariation_->setEnabled(!muted);
    setShown(QStringLiteral("Max volume"), variation);
    setShown(QStringLiteral("Min volume"), variation);
    setShown(QStringLiteral("% variation"), variation);
    setShown(QStringLiteral("Volume"), !variation);
    // Max volume and the single Volume slider share one binding, so the visible one edits the
    // stored volume level.
    if (variation) {
        maxVolume_->apply(provider.volumeBinding());
        minVolume_->apply(provider.minVolumeBinding());
        variationChance_->apply(provider.volumeVariationChanceBinding());
    } else {
        volume_->apply(provider.volumeBinding());
    }
    for (FormSlider* slider : {maxVolume_, minVolume_, variationChance_, volume_})
        slider->setEnabled(!muted);

    subdivisionType_->apply(provider.subdivisionTypeBinding());
    setShown(QStringLiteral("MIDI destination"), midi);
    setShown(QStringLiteral("MIDI channel"), midi);
    setShown(QStringLiteral("MIDI program"), midi);
    setShown(QStringLiteral("Sound"), !midi);
    if (midi) {
        midiDestination_->apply(provider.midiDestinationBinding());
        const auto channel = provider.midiChannelBinding();
        // The shown channel is the stored one plus one: channel 0 reads "1".
        midiChannel_->apply(QStringLiteral("MIDI channel"), QString::number(channel.get() + 1), channelItems(),
                            arrayBinding(channel));
        midiProgram_->apply(QStringLiteral("MIDI program"), programText(subdivision.midiProperties.programNumber),
                            programItems(), arrayBinding(provider.midiProgramBinding()));
    } else {
        // Readable names line up index for index with the choices the sound binding reads,
        // imported sounds first.
        QStringList names;
        for (const auto& name : SubdivisionSettingsBindingProvider::readableSoundNames(customSounds))
            names << QString::fromStdString(name);
        sound_->apply(QStringLiteral("Sound"), QString::fromStdString(provider.soundName(customSounds)), {names},
                      arrayBinding(provider.soundBinding(customSounds)));
    }

    if (!downbeat && !everyBeat) {
        setShown(QStringLiteral("MIDI sequencer"), midi);
        setShown(QStringLiteral("Sequenced"), !midi);
        if (midi) {
            // For MIDI the sequencer is always on: a constant true binding under a disabled
            // switch, with no caption.
            midiSequencer_->apply(std::nullopt, Binding<bool>::constant(true), true);
        } else {
            const auto sequenced = provider.sequencedBinding();
            const bool on = sequenced.get();
            // The caption explains the switch only while the sequencer is off.
            sequenced_->apply(on ? std::nullopt
                                 : std::optional<QString>(QStringLiteral(
                                       "Turning the sequencer on allows specific subdivisions to be played.")),
                              sequenced, false);
        }
        // A MIDI subdivision always shows the strip and length, even when not sequenced.
        const bool strip = subdivision.isSequenced || midi;
        setShown(QStringLiteral("Step strip"), strip);
        setShown(QStringLiteral("Sequence length"), strip);
        if (strip) {
            const double width = stripWidth(subdivision, metronome.timeSignatureResolvedWithDenominators());
            // Rounded and capped at QWIDGETSIZE_MAX before the int conversion; stripWidth already
            // returns 0 for invalid input.
            const int pixels = static_cast<int>(std::min(std::round(width), double(QWIDGETSIZE_MAX)));
            strip_.widget->setFixedSize(pixels, 200);
            // The scroll area's content is not resized by the area, so it gets the same fixed size
            // as the strip.
            strip_.widget->parentWidget()->setFixedSize(pixels, 200);
            if (strip_.configure)
                strip_.configure(subdivision, metronome);
            sequenceLength_->apply(QStringLiteral("Sequence length"),
                                   QString::number(subdivision.sequenceLengthInSubdivisions), lengthItems(),
                                   arrayBinding(provider.sequenceLengthBinding()));
        }

        // The duration binding already speaks in rows, so it is passed without arrayBinding.
        duration_->apply(QStringLiteral("Subdivision duration"),
                         QStringLiteral("%1/%2").arg(subdivision.numerator).arg(subdivision.denominator),
                         fractionItems(), provider.durationBinding());
        offset_->apply(QStringLiteral("Offset"), offsetText(subdivision.offsetIncrement), offsetItems(),
                       arrayBinding(provider.offsetIncrementBinding()));
        // Shown only when the offset is non-zero in beats; with a zero offset numerator that is
        // the increment alone, so no increment hides it.
        const bool offsetType = offsetInBeats(subdivision) != 0.0;
        setShown(QStringLiteral("Offset type"), offsetType);
        if (offsetType)
            offsetType_->apply(
                QStringLiteral("Offset type"),
                QStringLiteral("%1/%2").arg(subdivision.offsetNumerator).arg(subdivision.offsetDenominator),
                fractionItems(), provider.offsetFractionBinding());

        // A subdivision that cannot swing gets a disabled switch with the caption giving the
        // reason.
        const bool canSwing = subdivision.canSwing();
        swing_->apply(canSwing ? std::nullopt
                               : std::optional<QString>(QStringLiteral(
                                     "Swing only enabled for subdivisions with a numerator divisible by 2")),
                      provider.swingsBinding(), !canSwing);
        // The swing rows follow the flag alone, also under a disabled switch.
        setShown(QStringLiteral("Swing amount"), subdivision.swings);
        setShown(QStringLiteral("Match swing amount"), subdivision.swings);
        if (subdivision.swings)
            swingAmount_->apply(provider.swingAmountBinding());
    }

    // Kept so the colour dialog can read and set the colour between applies.
    colorBinding_ = provider.colorBinding();
    const SubdivisionColorComponents color = colorBinding_.get();
    colorSwatch_->setIcon(swatch(QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                                                  static_cast<float>(color.blue))));
    // Clear color shows only while a colour is stored; none reads black on the swatch.
    setShown(QStringLiteral("Clear color"), subdivision.color.has_value());

    // Stored last, after every control has been applied from it.
    appliedMetronome_ = std::move(metronome);
}

std::vector<SubdivisionSettingsScreenView::ShownRow> SubdivisionSettingsScreenView::shownRows() const
{
    std::vector<ShownRow> shown;
    for (const auto& row : rows_) {
        // isHidden looks only at the widget's own hidden flag, so a row counts while both it and
        // its section are not hidden.
        if (!row.section->isHidden() && !row.row->isHidden())
            shown.push_back(ShownRow{row.title, row.control->isEnabled()});
    }
    return shown;
}

QWidget* SubdivisionSettingsScreenView::control(const QString& title) const
{
    // The first row with the title wins; an unknown title gives null.
    for (const auto& row : rows_) {
        if (row.title == title)
            return row.control;
    }
    return nullptr;
}

void SubdivisionSettingsScreenView::pressRemove()
{
    // The confirmation runs after this form may be gone (the router closes it
    // during the first dispatch): it holds copies, never the form.
    const DispatchFunction dispatch = dispatch_;
    const std::string subdivisionID = subdivisionID_;
    dispatch(TactivoActions::route(RouteTypes::showConfirmationAlert(
        "Remove subdivision?", "Are you sure you want to remove this subdivision?", "Remove",
        [dispatch, subdivisionID](const AlertAction&) {
            // Remove goes first, then the route dismiss, both through the copied dispatch.
            dispatch(TactivoActions::buttonPressed(ControlType::removeButton(subdivisionID)));
            dispatch(TactivoActions::route(RouteTypes::dismiss()));
        },
        [](const AlertAction&) {})));
}

void SubdivisionSettingsScreenView::pressMatchSwing()
{
    // A local copy of dispatch, as in pressRemove, so the call does not go through a member of the
    // form.
    const DispatchFunction dispatch = dispatch_;
    dispatch(TactivoActions::buttonPressed(ControlType::matchSwingButton(subdivisionID_)));
}

void SubdivisionSettingsScreenView::pressClearColor()
{
    const DispatchFunction dispatch = dispatch_;
    // Names the identifier of the current lookup; when the subdivision is gone that is the default
    // one, which matches nothing.
    dispatch(TactivoActions::buttonPressed(ControlType::subdivisionColor(subdivision().subdivisionID, std::nullopt)));
}

void SubdivisionSettingsScreenView::openColorDialog()
{
    // Before the first apply the binding has no getter, and the dialog opens on default
    // components, which read black.
    const SubdivisionColorComponents shown = colorBinding_.get ? colorBinding_.get() : SubdivisionColorComponents{};
    auto* dialog = new QColorDialog(QColor::fromRgbF(static_cast<float>(shown.red), static_cast<float>(shown.green),
                                                     static_cast<float>(shown.blue)),
                                    this);
    dialog->setObjectName(QStringLiteral("subdivisionColorDialog"));
    dialog->setWindowTitle(QStringLiteral("Display color"));
    dialog->setOption(QColorDialog::DontUseNativeDialog, true);
    dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    // The dialog deletes itself through deleteLater when it finishes, not on close.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // The setter of this moment: a later apply may replace the form's binding.
    const auto set = colorBinding_.set;
    connect(dialog, &QColorDialog::colorSelected, dialog, [set](const QColor& chosen) {
        // An invalid colour is ignored; alpha is fixed at 1, so the packed colour's top byte is
        // always 255.
        if (set && chosen.isValid())
            set(SubdivisionColorComponents{chosen.redF(), chosen.greenF(), chosen.blueF(), 1.0});
    });
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    // open() shows the dialog window-modal and returns at once; the choice arrives through
    // colorSelected.
    dialog->open();
}

} // namespace tactivo
