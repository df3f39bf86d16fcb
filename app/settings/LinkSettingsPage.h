#pragma once

#include "app/editors/FormControls.h"
#include "app/editors/SettingsScreenCellSwitch.h"
#include "platform/ui/ViewController.h"

#include <QLabel>
#include <QPointer>

#include <memory>

class QTimer;

namespace tactivo {

class ABLLinkSettingsViewController;

// The Link settings as a page of our own: Link on or off, start/stop sync and
// the peers connected. The peer line follows the session while the page shows.
class LinkSettingsPage : public platform::ViewController {
public:
    explicit LinkSettingsPage(std::shared_ptr<ABLLinkSettingsViewController> settings);

    // Reads the session again.
    void apply();

    FormSwitch* enableSwitch() const { return enable_; }
    FormSwitch* startStopSyncSwitch() const { return startStopSync_; }
    QLabel* peersLabel() const { return peers_; }

    static QString peersText(bool enabled, std::size_t peerCount);

protected:
    QWidget* loadView() override;

private:
    std::shared_ptr<ABLLinkSettingsViewController> settings_;
    QPointer<SettingsScreenCellSwitch> enableCell_;
    QPointer<SettingsScreenCellSwitch> startStop_;
    QPointer<FormSwitch> enable_;
    QPointer<FormSwitch> startStopSync_;
    QPointer<QLabel> peers_;
};

// The Link page the settings push: the manager's page when it offers one,
// otherwise an empty page.
std::shared_ptr<platform::ViewController>
makeAbletonViewControllerRepresented(std::shared_ptr<ABLLinkSettingsViewController> settings);

} // namespace tactivo
