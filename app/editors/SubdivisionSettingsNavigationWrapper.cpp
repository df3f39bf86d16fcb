/*
 * Hosts the subdivision settings form under a header with a Done button and keeps it current.
 * loadView builds the header and the SubdivisionSettingsScreenView, then wires two feeds: the
 * observed manager's currentMetronomeChanged signal re-applies the form directly, and the store's
 * state stream replaces the shared list of imported sound names and refreshes only when that list
 * differs. Both feeds end in the form's apply with the same sounds_ list, and the destructor
 * cancels the store subscription, whose callback captures this.
 */
#include "app/editors/SubdivisionSettingsNavigationWrapper.h"

#include "app/editors/NavigationHeader.h"
#include "app/editors/ObservedSubdivisionManager.h"
#include "app/store/TactivoStore.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/Subscription.h"
#include "platform/ui/PresentedKeys.h"

#include <QVBoxLayout>
#include <QWidget>

namespace tactivo {

SubdivisionSettingsNavigationWrapper::SubdivisionSettingsNavigationWrapper(
    std::shared_ptr<ObservedSubdivisionManager> subdivisionManager, std::string subdivisionID,
    std::weak_ptr<TactivoStore> mainStore, DispatchFunction dispatch, SubdivisionStepStripFactory stepStrip)
    : subdivisionManager_(std::move(subdivisionManager)), subdivisionID_(std::move(subdivisionID)),
      mainStore_(std::move(mainStore)), dispatch_(std::move(dispatch)), stepStrip_(std::move(stepStrip))
{ }

SubdivisionSettingsNavigationWrapper::~SubdivisionSettingsNavigationWrapper()
{
    // Cancelled here because the store callback holds this and must not run on a destroyed
    // controller.
    if (stateSubscription_)
        stateSubscription_->cancel();
}

std::shared_ptr<platform::ViewController> SubdivisionSettingsNavigationWrapper::make(
    const std::shared_ptr<SubdivisionManager>& subdivisionManager, const std::string& subdivisionID,
    const std::shared_ptr<TactivoStore>& mainStore, DispatchFunction dispatch, SubdivisionStepStripFactory stepStrip)
{
    // The engine's manager is wrapped so the form can follow metronome changes through the
    // wrapper's signal.
    auto observed =
        std::make_shared<ObservedSubdivisionManager>(ObservedSubdivisionManager::Source::of(subdivisionManager));
    return std::make_shared<SubdivisionSettingsNavigationWrapper>(std::move(observed), subdivisionID, mainStore,
                                                                  std::move(dispatch), std::move(stepStrip));
}

QString SubdivisionSettingsNavigationWrapper::title(const std::string& subdivisionID)
{
    // Only the exact identifier "downbeat" gets the downbeat title; every other identifier reads
    // as a subdivision.
    return subdivisionID == "downbeat" ? QStringLiteral("Downbeat settings") : QStringLiteral("Subdivision settings");
}

std::vector<std::string> SubdivisionSettingsNavigationWrapper::customSounds(const AppState& state)
{
    std::vector<std::string> names;
    names.reserve(state.savedItemsState.samples.size());
    for (const auto& sample : state.savedItemsState.samples)
        names.push_back(sample.filename);
    return names;
}

QWidget* SubdivisionSettingsNavigationWrapper::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("subdivisionSettings"));
    // Presented over the whole window: nothing of the tab below shows through the bar.
    view->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ =
        new NavigationHeader(title(subdivisionID_), {},
                             {QStringLiteral("Done"), QString(), NavigationHeader::dismissAction(dispatch_)}, view);
    // Done is its only way out, for Escape as for Return.
    platform::PresentedKeys::setRoles(header_->trailingButton(),
                                      platform::PresentedKeys::cancelRole | platform::PresentedKeys::defaultRole);
    screen_ = new SubdivisionSettingsScreenView(subdivisionManager_, subdivisionID_, dispatch_, stepStrip_, view);
    layout->addWidget(header_);
    layout->addWidget(screen_, 1);

    // The lambda holds the raw screen pointer and its own copy of the sounds_ pointer, not this;
    // with screen_ as context, Qt drops the connection when the form is destroyed.
    if (subdivisionManager_)
        QObject::connect(subdivisionManager_.get(), &ObservedSubdivisionManager::currentMetronomeChanged, screen_,
                         [screen = screen_.data(), sounds = sounds_] { screen->apply(*sounds); });
    if (auto store = mainStore_.lock()) {
        // The store publishes on every beat while playing: only a new list of
        // sounds is news here, the metronome comes through the manager.
        stateSubscription_ = std::make_unique<platform::Subscription>(
            store->statePublisher().subscribe([this](const std::shared_ptr<const AppState>& state) {
                // A state can arrive after the form is gone, and the QPointer screen_ then reads
                // null.
                if (!state || !screen_)
                    return;
                const auto& samples = state->savedItemsState.samples;
                // The four-iterator std::equal also compares lengths, so adding, removing,
                // renaming or reordering a sample all count as a change.
                const bool same =
                    std::equal(samples.begin(), samples.end(), sounds_->begin(), sounds_->end(),
                               [](const auto& sample, const std::string& name) { return sample.filename == name; });
                if (same)
                    return;
                *sounds_ = customSounds(*state);
                refresh();
            }));
    }
    // Fills the form once on load, without waiting for a signal or a state to arrive.
    refresh();
    return view;
}

void SubdivisionSettingsNavigationWrapper::refresh()
{
    // Does nothing before loadView has built the form or after the form is destroyed.
    if (screen_)
        screen_->apply(*sounds_);
}

} // namespace tactivo
