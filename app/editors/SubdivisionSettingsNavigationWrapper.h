#pragma once

#include "app/editors/NavigationHeader.h"
#include "app/editors/SubdivisionSettingsScreenView.h"
#include "app/store/Middleware.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace tactivo {

class ObservedSubdivisionManager;
class SubdivisionManager;
class TactivoStore;

namespace platform {
class Subscription;
} // namespace platform

// The full-screen host of the subdivision settings form: a bar titled
// "Downbeat settings" or "Subdivision settings" with Done, over the form. It
// follows the subdivision manager and the whole store (for the imported
// sounds) and re-applies the form on each change; the form skips the changes
// that leave it as it is.
class SubdivisionSettingsNavigationWrapper : public platform::ViewController {
public:
    SubdivisionSettingsNavigationWrapper(std::shared_ptr<ObservedSubdivisionManager> subdivisionManager,
                                         std::string subdivisionID, std::weak_ptr<TactivoStore> mainStore,
                                         DispatchFunction dispatch, SubdivisionStepStripFactory stepStrip = {});
    ~SubdivisionSettingsNavigationWrapper() override;

    // A new wrapper over the engine's subdivision manager, as the router presents it.
    static std::shared_ptr<platform::ViewController> make(const std::shared_ptr<SubdivisionManager>& subdivisionManager,
                                                          const std::string& subdivisionID,
                                                          const std::shared_ptr<TactivoStore>& mainStore,
                                                          DispatchFunction dispatch,
                                                          SubdivisionStepStripFactory stepStrip = {});

    static QString title(const std::string& subdivisionID);
    // The file names of the imported sounds of a state, in list order.
    static std::vector<std::string> customSounds(const AppState& state);

    // Null until the view is loaded.
    SubdivisionSettingsScreenView* screen() const { return screen_; }
    NavigationHeader* header() const { return header_; }

protected:
    QWidget* loadView() override;

private:
    void refresh();

    const std::shared_ptr<ObservedSubdivisionManager> subdivisionManager_;
    const std::string subdivisionID_;
    const std::weak_ptr<TactivoStore> mainStore_;
    const DispatchFunction dispatch_;
    SubdivisionStepStripFactory stepStrip_;
    QPointer<SubdivisionSettingsScreenView> screen_;
    QPointer<NavigationHeader> header_;
    std::unique_ptr<platform::Subscription> stateSubscription_;
    // Shared with the form's connection, which may outlive this controller by a turn of the event loop.
    std::shared_ptr<std::vector<std::string>> sounds_ = std::make_shared<std::vector<std::string>>();
};

} // namespace tactivo
