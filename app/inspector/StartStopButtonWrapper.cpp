/*
 * Hosts a StartStopButton edge to edge and keeps it configured from the published playing flag and
 * the current input type. The destructor cancels the subscription before the captured this goes
 * away, and setInputType() reconfigures at once from the flag's current value.
 */
#include "app/inspector/StartStopButtonWrapper.h"

#include "app/screens/main/StartStopButton.h"

#include <QVBoxLayout>

namespace tactivo {

StartStopButtonWrapper::StartStopButtonWrapper(platform::Published<bool>& isPlaying, DispatchFunction dispatch,
                                               MetronomeInputType inputType, QWidget* parent)
    : QWidget(parent), isPlaying_(isPlaying), inputType_(inputType),
      button_(new StartStopButton(std::move(dispatch), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    // The current flag arrives at once.
    subscription_ = isPlaying_.subscribe([this](const bool& playing) { button_->configure(playing, inputType_); });
}

StartStopButtonWrapper::~StartStopButtonWrapper()
{
    subscription_.cancel();
}

void StartStopButtonWrapper::setInputType(MetronomeInputType inputType)
{
    inputType_ = inputType;
    button_->configure(isPlaying_.get(), inputType_);
}

} // namespace tactivo
