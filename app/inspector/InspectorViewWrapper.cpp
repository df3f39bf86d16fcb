/*
 * Holds an InspectorView filling its whole area and feeds it a new LiveInspectorViewModel, built
 * from the stored source, for each delivered running flag. rebuild does the same with the flag's
 * current value.
 */
#include "app/inspector/InspectorViewWrapper.h"

#include "app/inspector/InspectorView.h"

#include <QVBoxLayout>

namespace tactivo {

InspectorViewWrapper::InspectorViewWrapper(platform::Published<bool>& isRunningSlice,
                                           LiveInspectorViewModel::Source source, QWidget* parent)
    : QWidget(parent), isRunningSlice_(isRunningSlice), source_(std::move(source))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new InspectorView(this);
    layout->addWidget(view_);

    platform::Published<bool>::Options changes;
    // Repeated equal flags are dropped, so only a real change replaces the model; rebuild bypasses
    // this.
    changes.removeDuplicates = true;
    // The current flag arrives at once and builds the first view model.
    subscription_ = isRunningSlice_.subscribe([this](const bool& isRunning) { build(isRunning); }, changes);
}

InspectorViewWrapper::~InspectorViewWrapper()
{
    // Stops flag deliveries before the view is torn down.
    subscription_.cancel();
}

void InspectorViewWrapper::rebuild()
{
    build(isRunningSlice_.get());
}

void InspectorViewWrapper::build(bool isRunning)
{
    view_->setViewModel(std::make_shared<LiveInspectorViewModel>(source_), isRunning);
}

} // namespace tactivo
