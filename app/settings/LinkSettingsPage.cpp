/*
 * Shows two Link switches, one for on/off and one for start/stop sync, plus a peer-count line, all
 * read from a shared settings controller. loadView builds the form and starts a one-second timer
 * parented to the form, so the page reads the session again for as long as the form lives. apply
 * redraws both switches and the peer label from the controller. Each switch write goes to the
 * controller and then schedules another apply, because the cells do not redraw by themselves.
 * makeAbletonViewControllerRepresented chooses between this page and an empty one.
 */
#include "app/settings/LinkSettingsPage.h"

#include "app/editors/FormControls.h"
#include "app/editors/SettingsScreenCellSwitch.h"
#include "core/link/ABLLinkSettingsViewController.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace tactivo {

LinkSettingsPage::LinkSettingsPage(std::shared_ptr<ABLLinkSettingsViewController> settings)
    : settings_(std::move(settings))
{ }

// The count is ignored while Link is off. For example, enabled with 3 peers gives "Connected to 3
// apps", and 1 peer gets the singular wording.
QString LinkSettingsPage::peersText(bool enabled, std::size_t peerCount)
{
    if (!enabled)
        return QStringLiteral("Link is off");
    if (peerCount == 0)
        return QStringLiteral("No peers connected");
    if (peerCount == 1)
        return QStringLiteral("Connected to 1 app");
    return QStringLiteral("Connected to %1 apps").arg(peerCount);
}

QWidget* LinkSettingsPage::loadView()
{
    auto* form = new Form;
    auto* link = form->addSection(new FormSection(
        QString(), QStringLiteral("Tempo and beats follow the other programs in the Link session on this network.")));
    auto* enable = new SettingsScreenCellSwitch(QStringLiteral("Ableton Link"));
    link->addRow(enable);
    enable_ = enable->switchControl();
    peers_ = new QLabel;
    peers_->setObjectName(QStringLiteral("linkPeers"));
    link->addRow(QStringLiteral("Peers"), peers_);

    auto* sync = form->addSection(new FormSection(
        QString(), QStringLiteral("Starting and stopping the metronome starts and stops the other programs too.")));
    auto* startStop = new SettingsScreenCellSwitch(QStringLiteral("Start Stop Sync"));
    sync->addRow(startStop);
    startStop_ = startStop;
    startStopSync_ = startStop->switchControl();

    // Both cells are stored before the first apply, so apply's guard lets it through.
    enableCell_ = enable;
    auto* timer = new QTimer(form);
    timer->setInterval(1000);
    // Captures a weak reference, so a tick after the page object is gone does nothing.
    // weak_from_this only works while the page is held by a shared_ptr, as
    // makeAbletonViewControllerRepresented does.
    QObject::connect(timer, &QTimer::timeout, form, [self = weak_from_this()] {
        if (auto page = self.lock())
            static_cast<LinkSettingsPage*>(page.get())->apply();
    });
    timer->start();
    apply();
    return form;
}

void LinkSettingsPage::apply()
{
    // Does nothing before loadView or after the cells are deleted, because the QPointers then read
    // null.
    if (!enableCell_ || !startStop_)
        return;
    auto settings = settings_;
    // The reapply is deferred with the enable cell as its context, so it is dropped if that cell
    // is gone, and it runs only after the click that triggered it has finished.
    auto reapply = [cell = enableCell_, self = weak_from_this()] {
        // The cells show a new value only when applied again.
        QTimer::singleShot(0, cell, [self] {
            if (auto page = self.lock())
                static_cast<LinkSettingsPage*>(page.get())->apply();
        });
    };
    enableCell_->apply(std::nullopt,
                       Binding<bool>{[settings] { return settings->isEnabled(); },
                                     [settings, reapply](const bool& on) {
                                         settings->setEnabled(on);
                                         reapply();
                                     }},
                       false);
    startStop_->apply(std::nullopt,
                      Binding<bool>{[settings] { return settings->isStartStopSyncEnabled(); },
                                    [settings, reapply](const bool& on) {
                                        settings->setStartStopSyncEnabled(on);
                                        reapply();
                                    }},
                      false);
    peers_->setText(peersText(settings->isEnabled(), settings->peerCount()));
}

std::shared_ptr<platform::ViewController>
makeAbletonViewControllerRepresented(std::shared_ptr<ABLLinkSettingsViewController> settings)
{
    // A null controller gives a plain view controller around an empty widget instead of a null
    // pointer, so callers always receive something they can push.
    if (!settings)
        return std::make_shared<platform::ViewController>(new QWidget);
    return std::make_shared<LinkSettingsPage>(std::move(settings));
}

} // namespace tactivo
