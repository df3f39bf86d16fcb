/*
 * A view controller that shows one metronome's name, tempo, time signature and subdivision count,
 * with a share button and a load button. Both buttons act only by dispatching store actions, and
 * nothing happens when no dispatch function was given. The widgets are built on demand in
 * loadView. share and load are public, so they also work without the buttons.
 */
#include "app/shell/MetronomeInfoView.h"

#include "app/store/TactivoActions.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/NavigationController.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace tactivo {

MetronomeInfoView::MetronomeInfoView(Metronome metronome, DispatchFunction dispatch,
                                     std::optional<std::filesystem::path> location)
    : metronome_(std::move(metronome)), dispatch_(std::move(dispatch)), location_(std::move(location))
{
    // The tab title is set at construction, so it is there before the view is ever loaded.
    tabBarItem().title = QString::fromStdString(metronome_.metronomeName);
}

std::shared_ptr<platform::ViewController> MetronomeInfoView::makeController(const Metronome& metronome,
                                                                            const DispatchFunction& dispatch)
{
    // No location is passed, so loading from this controller sets the current location to none.
    return std::make_shared<MetronomeInfoView>(metronome, dispatch);
}

QString MetronomeInfoView::tempoText(const Metronome& metronome)
{
    char text[64];
    // One decimal place: a bpm of 120 shows as "120.0".
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(metronome.bpm()));
    return QString::fromLatin1(text);
}

QString MetronomeInfoView::subdivisionCountText(const Metronome& metronome)
{
    return QString::number(static_cast<qlonglong>(metronome.subdivisions.size()));
}

void MetronomeInfoView::share()
{
    // Hands the metronome, wrapped as a generic item, to the export action together with this
    // controller as a std::any.
    if (dispatch_)
        dispatch_(TactivoActions::buttonPressed(
            ControlType::exportMetronomeItemData(AnyMetronomeItem(metronome_), std::any(this))));
}

void MetronomeInfoView::load()
{
    if (!dispatch_)
        return;
    // The saved list's checkmark follows what is loaded, not the file loaded before.
    dispatch_(TactivoActions::setCurrentMetronomeLocation(location_));
    // The metronome is set after its location, and the confirmation alert is routed last.
    dispatch_(TactivoActions::setMetronome(metronome_));
    dispatch_(TactivoActions::route(RouteTypes::showAlert("Loaded", "The metronome has been loaded")));
}

QWidget* MetronomeInfoView::loadView()
{
    auto* root = new QWidget;
    root->setObjectName("metronomeInfo");
    auto* column = new QVBoxLayout(root);

    // The navigation bar: back to the page below, and the metronome's name.
    auto* bar = new QHBoxLayout;
    auto* back = new QPushButton(QStringLiteral("‹ Back"));
    back->setObjectName("back");
    back->setFlat(true);
    QObject::connect(back, &QPushButton::clicked, [this] {
        // Popped inside this button's own signal: freed once the signal has returned.
        if (auto* navigation = navigationController())
            platform::DispatchQueue::main().async([popped = navigation->popViewController(true)] {});
    });
    // Checked once, when the view is built: outside a navigation stack there is nowhere to go back
    // to.
    back->setVisible(navigationController() != nullptr);
    auto* title = new QLabel(QString::fromStdString(metronome_.metronomeName));
    title->setObjectName("title");
    QFont titleFont = title->font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    // Stretch factors of 1, 2 and 1 give the title the middle half of the bar, so it stays centred
    // whatever the back button's width.
    bar->addWidget(back, 1, Qt::AlignLeft);
    bar->addWidget(title, 2);
    bar->addStretch(1);
    column->addLayout(bar);

    // Each button sits in its own group box between two stretches. The button is returned so the
    // caller can connect it, and the column's layout takes over the widgets.
    auto centredButton = [column](const QString& text, const char* name) {
        auto* group = new QGroupBox;
        auto* row = new QHBoxLayout(group);
        auto* button = new QPushButton(text);
        button->setObjectName(name);
        button->setFlat(true);
        row->addStretch();
        row->addWidget(button);
        row->addStretch();
        column->addWidget(group);
        return button;
    };

    QObject::connect(centredButton(QStringLiteral("Share this metronome"), "share"), &QPushButton::clicked,
                     [this] { share(); });

    auto* rows = new QGroupBox;
    auto* form = new QVBoxLayout(rows);
    // The caption sits on the left in the placeholder colour and the value on the right; the
    // object name labels the value.
    auto addRow = [form](const QString& label, const QString& value, const char* name) {
        auto* line = new QHBoxLayout;
        auto* caption = new QLabel(label);
        caption->setForegroundRole(QPalette::PlaceholderText);
        auto* shown = new QLabel(value);
        shown->setObjectName(name);
        line->addWidget(caption);
        line->addStretch();
        line->addWidget(shown);
        form->addLayout(line);
    };
    addRow(QStringLiteral("Tempo"), tempoText(metronome_), "tempo");
    addRow(QStringLiteral("Time signature"), QString::fromStdString(metronome_.timeSignatureString()), "timeSignature");
    addRow(QStringLiteral("Number of subdivisions"), subdivisionCountText(metronome_), "subdivisionCount");
    column->addWidget(rows);

    QObject::connect(centredButton(QStringLiteral("Load this metronome"), "load"), &QPushButton::clicked,
                     [this] { load(); });
    // The final stretch keeps everything at the top of a taller window.
    column->addStretch();
    return root;
}

} // namespace tactivo
