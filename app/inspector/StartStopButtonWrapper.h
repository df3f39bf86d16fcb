#pragma once

#include "app/store/Middleware.h"
#include "core/host/MetronomeInputType.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/Subscription.h"

#include <QWidget>

namespace tactivo {

class StartStopButton;

// The start/stop bar rebuilt from the store: it follows the metronome's
// playing flag, so its title and action change as soon as the store's flag
// does, whoever started or stopped the metronome.
class StartStopButtonWrapper : public QWidget {
public:
    // `isPlaying`: a store slice of the metronome's playing flag, which must
    // outlive the wrapper.
    StartStopButtonWrapper(platform::Published<bool>& isPlaying, DispatchFunction dispatch,
                           MetronomeInputType inputType, QWidget* parent = nullptr);
    ~StartStopButtonWrapper() override;

    void setInputType(MetronomeInputType inputType);
    StartStopButton* button() const { return button_; }

private:
    platform::Published<bool>& isPlaying_;
    MetronomeInputType inputType_;
    StartStopButton* button_;
    platform::Subscription subscription_;
};

} // namespace tactivo
