#pragma once

#include "app/inspector/LiveInspectorViewModel.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/Subscription.h"

#include <QWidget>

#include <memory>

namespace tactivo {

class InspectorView;

// Holds the timeline and gives it a new view model, with fresh subscriptions
// and a fresh copy of the event store, at every change of the running flag
// and at every rebuild of the screen around it.
class InspectorViewWrapper : public QWidget {
public:
    // `isRunningSlice`: the metronome's playing flag (a store slice), which
    // must outlive the wrapper.
    InspectorViewWrapper(platform::Published<bool>& isRunningSlice, LiveInspectorViewModel::Source source,
                         QWidget* parent = nullptr);
    ~InspectorViewWrapper() override;

    // The screen holding it was rebuilt.
    void rebuild();

    InspectorView* inspectorView() const { return view_; }

private:
    void build(bool isRunning);

    platform::Published<bool>& isRunningSlice_;
    LiveInspectorViewModel::Source source_;
    InspectorView* view_ = nullptr;
    platform::Subscription subscription_;
};

} // namespace tactivo
