/*
 * Builds the pages of a walkthrough. Each page function stacks a demonstration widget, a title,
 * paragraphs and sometimes a bulleted list in a vertical layout made by page(). The demonstrations
 * are real screen components fed sample subdivisions from walkthroughSamples, wired to a dispatch
 * function that drops every action, so they display but change no state. makeWalkthroughPage picks
 * the builder by screen type, names the page after its screen, and reparents it when a parent is
 * given.
 */
#include "app/editors/walkthrough/WalkthroughPages.h"

#include "app/editors/EditorLook.h"
#include "app/editors/FormControlSizeModifier.h"
#include "app/editors/FormControls.h"
#include "app/editors/walkthrough/MainScreenWireframeView.h"
#include "app/screens/common/Look.h"
#include "app/screens/main/ControlsField.h"
#include "app/screens/main/StartStopButton.h"
#include "app/screens/main/SubdivisionView.h"
#include "app/screens/sequencer/SequencerView.h"
#include "app/store/TactivoActions.h"
#include "core/model/MetronomeState.h"
#include "platform/foundation/Folders.h"
#include "platform/ui/AppearanceService.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tactivo {

namespace {

// What the pages' controls send: nothing, anywhere.
const DispatchFunction& doNothing()
{
    // Created once on first use, and every page's controls share this single function.
    static const DispatchFunction dispatch = [](const TactivoActions&) {};
    return dispatch;
}

constexpr int pagePadding = 16;
constexpr int pageSpacing = 20;

QFont titleFont()
{
    QFont font = QApplication::font();
    // Titles use the application font at a fixed 28 px, whatever the application's size.
    font.setPixelSize(28);
    return font;
}

// Wrapping lets a long title break within the page width instead of widening it.
QLabel* title(const QString& text, Qt::Alignment alignment = Qt::AlignLeft)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("walkthroughTitle"));
    label->setFont(titleFont());
    label->setWordWrap(true);
    label->setAlignment(alignment);
    return label;
}

QLabel* paragraph(const QString& text, Qt::Alignment alignment = Qt::AlignLeft)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("walkthroughParagraph"));
    label->setFont(editorLook::bodyFont());
    label->setWordWrap(true);
    // AlignTop is always added, so wrapped text starts at the top of the label's area.
    label->setAlignment(alignment | Qt::AlignTop);
    return label;
}

// Equal stretches on both sides centre a fixed-size child in the page width.
QWidget* centredRow(QWidget* child)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(child);
    layout->addStretch(1);
    return row;
}

// Adds one bullet item per title, 8 px apart; an empty list gives an empty widget.
QWidget* list(const QStringList& titles)
{
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (const QString& text : titles)
        layout->addWidget(new WalkthroughListItem(text));
    return stack;
}

QWidget* icon()
{
    auto* label = new QLabel;
    label->setFixedSize(200, 200);
    const QImage image(QString::fromStdString((platform::Folders::resources() / "tactivo_icon.png").string()));
    // Without the image the page keeps its place empty.
    if (!image.isNull())
        label->setPixmap(QPixmap::fromImage(image.scaled(200, 200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    label->setObjectName(QStringLiteral("walkthroughIcon"));
    return label;
}

// A panel behind the control row, filled like the main screen's.
class ControlsPanel : public QWidget {
public:
    ControlsPanel()
    {
        // Repaints when the appearance changes, so the dynamic grey is read again in paintEvent.
        connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, this,
                [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(path, Look::mutedGreyDynamic().toQColor());
    }
};

// The outlined box around the sample option rows.
class OptionsPanel : public QWidget {
public:
    OptionsPanel()
    {
        connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, this,
                [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(editorLook::secondaryText().toQColor(), 1.0);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        // The half-pixel inset keeps the 1-pixel outline fully inside the widget's bounds at a
        // corner radius of 8.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// A page's widget and the layout installed on it, which the widget owns.
struct Page {
    QWidget* widget;
    QVBoxLayout* layout;
};

// Only the welcome page asks for a centred stack, which drops the 16-pixel padding. Every page
// begins with a 20-pixel spacer and uses 20-pixel spacing between items.
Page page(bool centredStack)
{
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setSpacing(pageSpacing);
    if (centredStack)
        layout->setContentsMargins(0, 0, 0, 0);
    else
        layout->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    layout->addSpacing(pageSpacing);
    return {widget, layout};
}

QWidget* welcomePage()
{
    Page p = page(true);
    // The icon is centred by its alignment in the column, since its label has a fixed size.
    p.layout->addWidget(icon(), 0, Qt::AlignHCenter);
    p.layout->addWidget(title(QStringLiteral("Welcome to Tactivo!"), Qt::AlignHCenter));
    p.layout->addWidget(paragraph(QStringLiteral("Tactivo is a new kind of metronome..."), Qt::AlignHCenter));
    // The trailing stretch keeps the content at the top when the page is taller than its content.
    p.layout->addStretch(1);
    return p.widget;
}

QWidget* featuresPage()
{
    Page p = page(false);
    auto* wireframe = new MainScreenWireframeView;
    // Fixed at 300×200, the wireframe's own size hint, and centred by the row around it.
    wireframe->setFixedSize(300, 200);
    p.layout->addWidget(centredRow(wireframe));
    p.layout->addWidget(title(QStringLiteral("Features")));
    p.layout->addWidget(paragraph(QStringLiteral("Tactivo has a unique set of features designed to make you a better "
                                                 "musician with a strong sense of rhythm and time.")));
    p.layout->addWidget(paragraph(QStringLiteral("From the \"probability\" feature to custom subdivisions, Tactivo is "
                                                 "an indispensable tool for your practice routine.")));
    p.layout->addWidget(paragraph(QStringLiteral("Here are just a few of the features Tactivo offers:")));
    p.layout->addWidget(
        list({QStringLiteral("Over 40 different samples"), QStringLiteral("Custom subdivisions"),
              QStringLiteral("Every subdivision has its own sequencer"), QStringLiteral("Usage tracker"),
              QStringLiteral("Infinite time signature possibilities, including compound meters")}));
    p.layout->addStretch(1);
    return p.widget;
}

QWidget* slidersPage()
{
    Page p = page(false);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(30);
    layout->addStretch(1);
    // Two samples side by side show a quarter at 0.8 volume and a triplet at probability 75.
    for (const Subdivision& sample : {walkthroughSamples::quarter(), walkthroughSamples::triplet()}) {
        auto* view = new SubdivisionView(doNothing());
        // Probability on the sliders whatever the user chose in the settings.
        view->configure(sample, SubdivisionView::Configuration::verticalRow,
                        SubdivisionView::SliderMode::slidersDoProbability);
        // The width comes from the view's blockWidth after configure, and the height is fixed at
        // 200.
        view->setFixedSize(static_cast<int>(view->blockWidth()), 200);
        layout->addWidget(view);
    }
    layout->addStretch(1);
    p.layout->addWidget(row);
    p.layout->addWidget(title(QStringLiteral("Sliders")));
    p.layout->addWidget(paragraph(QStringLiteral(
        "Each subdivision on the main screen has a slider. By default it sets the probability that the subdivision "
        "plays: at 100% it always plays, at 50% it plays about half the time, at random. A quarter-note subdivision "
        "at 50% sounds on different beats from one bar to the next.")));
    p.layout->addWidget(paragraph(QStringLiteral(
        "Use it to build rhythmic independence: the metronome becomes a hint and a guide rather than a constant "
        "click.")));
    p.layout->addWidget(
        paragraph(QStringLiteral("In the settings you can switch the sliders to control the volume instead.")));
    p.layout->addWidget(paragraph(QStringLiteral(
        "The knob below each slider controls the volume by default, and the probability when the sliders control the "
        "volume.")));
    p.layout->addStretch(1);
    return p.widget;
}

QWidget* controlsPage()
{
    Page p = page(false);
    auto* panel = new ControlsPanel;
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    auto* field = new ControlsField(doNothing());
    // The field is shown with a default Metronome and state, at the row height used elsewhere for
    // tall rows.
    field->setFixedHeight(static_cast<int>(Look::tallRowHeight));
    field->updateUpDowns(Metronome(), MetronomeState());
    // The page is a constant: a scroll of the strip is kept nowhere.
    field->setPageReporter([](int) {});
    panelLayout->addWidget(field);
    p.layout->addWidget(panel);
    p.layout->addWidget(title(QStringLiteral("Controls")));
    p.layout->addWidget(paragraph(QStringLiteral(
        "The row of controls at the top of the screen scrolls sideways to reveal more controls. Some of them can be "
        "tapped or held for more options.")));
    p.layout->addWidget(paragraph(QStringLiteral(
        "Try the audible-for controls: they silence the metronome for a number of bars while you keep the tempo "
        "yourself.")));
    p.layout->addWidget(paragraph(QStringLiteral(
        "The add-subdivision button opens a screen with three categories: common, custom and presets. Custom "
        "subdivisions allow nearly any rhythm, from quarter notes to 7/13 tuplets.")));
    p.layout->addStretch(1);
    return p.widget;
}

QWidget* addSubdivisionPage()
{
    Page p = page(false);
    // The bar stretches across the page width but keeps the height of its own size hint.
    auto* bar = new AddSubdivisionBar(doNothing());
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->setFixedHeight(bar->sizeHint().height());
    p.layout->addWidget(bar);
    p.layout->addWidget(title(QStringLiteral("Add subdivision")));
    p.layout->addWidget(paragraph(QStringLiteral(
        "The \"Add Subdivision\" button above the sliders leads to a screen where you choose a common subdivision, a "
        "preset subdivision (a few claves and other patterns are included) or a custom subdivision.")));
    p.layout->addWidget(paragraph(QStringLiteral(
        "Custom subdivisions are written as fractions: the numerator is how many times the subdivision plays during "
        "the number of beats given by the denominator. 1/1 gives quarter notes, 2/1 eighth notes, and 5/7 five "
        "subdivisions in seven beats.")));
    p.layout->addWidget(paragraph(QStringLiteral(
        "Choose the new subdivision's sound at the bottom of the screen. You can change it later, along with every "
        "other setting, in the subdivision options behind its circle icon.")));
    p.layout->addWidget(paragraph(QStringLiteral("Tap the \"Add\" button in the top right corner to finish and add "
                                                 "the new subdivision to your metronome.")));
    p.layout->addStretch(1);
    return p.widget;
}

QWidget* optionRow(const QString& text, QWidget* control)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(text);
    label->setFont(editorLook::bodyFont());
    layout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(control);
    return row;
}

QWidget* subdivisionOptionsPage()
{
    Page p = page(false);
    auto* panel = new OptionsPanel;
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    panelLayout->setSpacing(8);

    auto* slider = new FormSlider;
    slider->setObjectName(QStringLiteral("walkthroughVolume"));
    FormControlSizeModifier::apply(slider);
    // The slider is held at 0.75 by a constant binding.
    slider->apply(Binding<float>::constant(0.75f));
    // A drag moves the handle after the binding is told: put it back each time.
    QObject::connect(slider, &QSlider::valueChanged, slider, [slider](int) {
        // Blocking the slider's signals stops the re-apply from emitting valueChanged and running
        // this handler again.
        const QSignalBlocker blocker(slider);
        slider->apply(Binding<float>::constant(0.75f));
    });
    auto* toggle = new FormSwitch;
    toggle->setObjectName(QStringLiteral("walkthroughVolumeVariation"));
    // The volume-variation switch is shown on through a constant binding.
    toggle->apply(Binding<bool>::constant(true));
    panelLayout->addWidget(optionRow(QStringLiteral("Volume"), slider));
    panelLayout->addWidget(optionRow(QStringLiteral("Volume variation"), toggle));
    p.layout->addWidget(panel);

    p.layout->addWidget(title(QStringLiteral("Subdivision options")));
    p.layout->addWidget(paragraph(QStringLiteral(
        "Tap the circle icon above a slider to open the subdivision's options: probability, volume, sound, duration "
        "and more. The subdivision can also be removed there.")));
    p.layout->addWidget(paragraph(QStringLiteral(
        "You can also press and hold (right click on macOS) the circle icon to reveal a menu of actions.")));
    p.layout->addWidget(paragraph(QStringLiteral(
        "A coloured dot between the circle icon and the slider on the main screen shows that some of the "
        "subdivision's settings, such as the sequencer, mute or MIDI, are turned on.")));
    p.layout->addStretch(1);
    return p.widget;
}

QWidget* sequencerPage()
{
    Page p = page(false);
    auto* strip = new QScrollArea;
    strip->setObjectName(QStringLiteral("walkthroughSequencerStrip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setFocusPolicy(Qt::NoFocus);
    // Only sideways scrolling is offered, since the strip is exactly as tall as the view.
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The view listens on the default notification centre and drops every action it sends.
    auto* view = new SequencerView(platform::NotificationCenter::defaultCenter(), doNothing());
    const Subdivision sample = walkthroughSamples::sequencedEighths();
    // Actively rendering, so the strip lights the beats of a metronome
    // playing behind the tour.
    view->configure(sample, Metronome(), SequencerDisplaySettings{}, 0, true);
    constexpr int stepWidth = 60;
    // Each step gets 60 px, so the eight-step sample makes a view 480 px wide and 100 high.
    view->setFixedSize(static_cast<int>(sample.sequenceLengthInSubdivisions) * stepWidth, 100);
    strip->setWidget(view);
    // Room for the horizontal bar is added to the height, so a bar that appears does not cover the
    // steps.
    strip->setFixedHeight(100 + strip->horizontalScrollBar()->sizeHint().height());
    p.layout->addWidget(strip);
    p.layout->addWidget(title(QStringLiteral("The sequencer")));
    p.layout->addWidget(paragraph(QStringLiteral("Turn the sequencer on in the subdivision options to make the "
                                                 "subdivision play only in a pattern you choose.")));
    p.layout->addWidget(paragraph(
        QStringLiteral("For example, an eighth-note subdivision can be sequenced to play only the offbeats.")));
    p.layout->addWidget(
        paragraph(QStringLiteral("To practise a specific rhythm, sequence it and play along with it.")));
    p.layout->addStretch(1);
    return p.widget;
}

QWidget* moreFeaturesPage()
{
    Page p = page(false);
    p.layout->addWidget(centredRow(icon()));
    p.layout->addWidget(title(QStringLiteral("More features...")));
    p.layout->addWidget(paragraph(QStringLiteral(
        "There is much more to discover: explore Tactivo and make its features part of your own practice routine.")));
    p.layout->addWidget(paragraph(QStringLiteral("More features:")));
    p.layout->addWidget(list(
        {QStringLiteral("Customizable swing feel"), QStringLiteral("Offset a subdivision by variable amounts"),
         QStringLiteral("Share your settings with others via saved metronomes"), QStringLiteral("Volume variation"),
         QStringLiteral("Random probability of audible bars"), QStringLiteral("Etc...")}));
    p.layout->addStretch(1);
    return p.widget;
}

} // namespace

// A bullet dot beside a wrapped label. The label takes the stretch, so long items wrap rather than
// push the dot.
WalkthroughListItem::WalkthroughListItem(const QString& title, QWidget* parent) : QWidget(parent), title_(title)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* dot = new QWidget;
    dot->setFixedSize(10, 10);
    dot->setObjectName(QStringLiteral("walkthroughBullet"));
    auto* text = new QLabel(title);
    text->setFont(editorLook::bodyFont());
    text->setWordWrap(true);
    layout->addWidget(dot, 0, Qt::AlignVCenter);
    layout->addWidget(text, 1);
    // The dot paints itself: a filled circle in the secondary label colour.
    class Dot : public QObject {
    public:
        using QObject::QObject;

    protected:
        // Only Paint events are taken over: the dot is filled in the secondary text colour and the
        // event is consumed. Every other event passes on to the widget.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() != QEvent::Paint)
                return false;
            auto* widget = static_cast<QWidget*>(watched);
            QPainter painter(widget);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(editorLook::secondaryText().toQColor());
            painter.drawEllipse(QRectF(widget->rect()));
            return true;
        }
    };
    // The filter is parented to the dot, so it is deleted along with it.
    dot->installEventFilter(new Dot(dot));
}

namespace walkthroughSamples {

Subdivision quarter()
{
    // Everything except the volume keeps the Subdivision defaults.
    Subdivision subdivision;
    subdivision.volumeLevel = 0.8f;
    return subdivision;
}

Subdivision triplet()
{
    // Three notes in one beat, at 0.6 volume and a probability of 75.
    Subdivision subdivision;
    subdivision.volumeLevel = 0.6f;
    subdivision.probability = 75;
    subdivision.numerator = 3;
    subdivision.denominator = 1;
    return subdivision;
}

Subdivision sequencedEighths()
{
    Subdivision subdivision;
    subdivision.numerator = 2;
    subdivision.denominator = 1;
    subdivision.isSequenced = true;
    // Cleared first, so only the four steps set below are on, whatever the default sequence holds.
    subdivision.sequencerData.clear();
    for (const std::int64_t step : {0, 1, 4, 7})
        subdivision.sequencerData[step] = true;
    // With eight steps, steps 0, 1, 4 and 7 are on and the other four are off.
    subdivision.sequenceLengthInSubdivisions = 8;
    return subdivision;
}

} // namespace walkthroughSamples

QWidget* makeWalkthroughPage(WalkthroughScreenType type, QWidget* parent)
{
    QWidget* made = nullptr;
    switch (type) {
    case WalkthroughScreenType::welcome:
        made = welcomePage();
        break;
    case WalkthroughScreenType::features:
        made = featuresPage();
        break;
    case WalkthroughScreenType::sliders:
        made = slidersPage();
        break;
    case WalkthroughScreenType::controls:
        made = controlsPage();
        break;
    case WalkthroughScreenType::addSubdivision:
        made = addSubdivisionPage();
        break;
    case WalkthroughScreenType::subdivisionOptions:
        made = subdivisionOptionsPage();
        break;
    case WalkthroughScreenType::sequencer:
        made = sequencerPage();
        break;
    case WalkthroughScreenType::moreFeatures:
        made = moreFeaturesPage();
        break;
    }
    // The name is built from data and size, so it does not rely on a terminating null.
    made->setObjectName(
        QString::fromUtf8(walkthroughScreenName(type).data(), static_cast<int>(walkthroughScreenName(type).size())));
    // With no parent the caller owns the page; otherwise the parent deletes it.
    if (parent)
        made->setParent(parent);
    return made;
}

} // namespace tactivo
