#pragma once

#include "app/store/AppStorageCompat.h"
#include "app/store/Middleware.h"
#include "platform/foundation/Subscription.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QSlider;
class QWidget;

namespace tactivo {

class ABLLinkSettingsViewController;
class AlternateIconStore;
class MetronomeToEngineBridge;
class FormSection;
class SubdivisionManager;
class TactivoStore;

// What the settings page reads from the rest of the program; each has the
// program's own by default.
struct SettingsScreenServices {
    // The app-group settings store (null: unavailable).
    std::function<std::shared_ptr<platform::UserDefaults>()> settings;
    // Where the cloud store is, read at every redraw.
    std::function<std::optional<std::filesystem::path>()> cloudDriveURL;
    // Today's practice time in seconds.
    std::function<double()> timeToday;
    // The App Icon section's record; null: no such section (the plug-in).
    std::shared_ptr<AlternateIconStore> icons;
    // The latency calibration form, given what its bar's back button does;
    // null: the inspector's form.
    std::function<std::shared_ptr<platform::ViewController>(const DispatchFunction&, std::function<void()> back)>
        calibrationForm;
    // The Link manager's settings (null: it offers none).
    std::function<std::shared_ptr<ABLLinkSettingsViewController>()> linkSettings;
    // The usage statistics page.
    std::function<std::shared_ptr<platform::ViewController>(const DispatchFunction&)> usageScreen;
};

// The Settings tab's page: every preference in one grouped form, and the way
// to About, Usage, the downbeat's settings, Link, the walkthrough, the help
// and the export forms. Rows read the settings store at every apply and
// dispatch; bound rows write their key themselves. A change of any key the
// page reads redraws it (never dispatching).
class SettingsScreenView : public platform::ViewController {
public:
    SettingsScreenView(std::shared_ptr<TactivoStore> mainStore, DispatchFunction dispatch,
                       std::shared_ptr<SubdivisionManager> subdivisionManager, SettingsScreenServices services = {});
    ~SettingsScreenView() override;

    // Shows every row from the stored values. Never dispatches.
    void apply();
    // What happens each time the page comes on screen: reads today's usage.
    void appear();
    double todayUsage() const { return todayUsage_; }

    // "All", then "1" to "16"; index i names channel i - 1.
    static const QStringList& channelNames();
    // The Usage footer for a practice time in seconds.
    static QString usageFooter(double seconds);

    // The section with that header ("" for the unheaded ones, in order).
    std::vector<FormSection*> sections() const;
    FormSection* section(const QString& header) const;
    // A row's widget, found by its title.
    QWidget* row(const QString& title) const;
    QLabel* usageFooterLabel() const;

    // The page pushed last by a link, for tests.
    std::shared_ptr<platform::ViewController> lastPushed() const { return lastPushed_.lock(); }

protected:
    QWidget* loadView() override;

private:
    struct Observed;
    void scheduleApply();
    void push(const QString& title, std::shared_ptr<platform::ViewController> page);

    std::shared_ptr<TactivoStore> mainStore_;
    DispatchFunction dispatch_;
    std::shared_ptr<SubdivisionManager> subdivisionManager_;
    SettingsScreenServices services_;
    std::shared_ptr<platform::UserDefaults> settings_;
    std::unique_ptr<Observed> observed_;
    double todayUsage_ = -1.0;
    bool applyScheduled_ = false;

    QPointer<QWidget> page_;
    std::vector<std::function<void()>> rows_;
    std::weak_ptr<platform::ViewController> lastPushed_;
    std::vector<platform::Subscription> subscriptions_;
    std::vector<platform::UserDefaults::ObserverToken> observerTokens_;
};

// The Settings tab's page as the router builds it.
std::shared_ptr<platform::ViewController>
makeSettingsScreen(const std::shared_ptr<TactivoStore>& mainStore, const std::shared_ptr<SubdivisionManager>& manager,
                   std::function<std::shared_ptr<ABLLinkSettingsViewController>()> linkSettings);
// The same with the Link page of the engine bridge's Link manager.
std::shared_ptr<platform::ViewController> makeSettingsScreen(const std::shared_ptr<TactivoStore>& mainStore,
                                                             const std::shared_ptr<SubdivisionManager>& manager,
                                                             std::weak_ptr<MetronomeToEngineBridge> bridge);

} // namespace tactivo
