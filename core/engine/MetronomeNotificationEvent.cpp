/*
 * Builds each kind of notification from its plain fields, one factory per payload alternative.
 * Each factory wraps its case in the Payload variant. kind() is read from the variant's index, so
 * the Kind enum must list the cases in the same order as the variant.
 */
#include "core/engine/MetronomeNotificationEvent.h"

namespace tactivo {

// The state is copied into the event, so later changes to the caller's state do not reach the
// delegate.
MetronomeNotificationEvent MetronomeNotificationEvent::beatChanged(const MetronomeState& metronomeState)
{
    return MetronomeNotificationEvent(BeatChanged{metronomeState});
}

// The identifier is taken by value and moved in, so a caller that passes an rvalue avoids a second
// string copy.
MetronomeNotificationEvent MetronomeNotificationEvent::highlightSubdivision(std::string subdivisionID, double delay)
{
    return MetronomeNotificationEvent(HighlightSubdivision{std::move(subdivisionID), delay});
}

MetronomeNotificationEvent MetronomeNotificationEvent::subdivisionPassed(std::string subdivisionID, double delay,
                                                                         std::int64_t positionInCycle)
{
    return MetronomeNotificationEvent(SubdivisionPassed{std::move(subdivisionID), delay, positionInCycle});
}

// measure and beat both count from 0.
MetronomeNotificationEvent MetronomeNotificationEvent::countoffBeat(std::int64_t measure, std::int64_t beat,
                                                                    double delay)
{
    return MetronomeNotificationEvent(CountoffBeat{measure, beat, delay});
}

MetronomeNotificationEvent MetronomeNotificationEvent::endCountoff(double delay)
{
    return MetronomeNotificationEvent(EndCountoff{delay});
}

MetronomeNotificationEvent MetronomeNotificationEvent::metronomeTimerIncremented(std::int64_t elapsedSeconds)
{
    return MetronomeNotificationEvent(MetronomeTimerIncremented{elapsedSeconds});
}

// This case and the other field-less cases carry no data; only their kind tells them apart.
MetronomeNotificationEvent MetronomeNotificationEvent::metronomeStarted()
{
    return MetronomeNotificationEvent(MetronomeStarted{});
}

MetronomeNotificationEvent MetronomeNotificationEvent::metronomeStopped()
{
    return MetronomeNotificationEvent(MetronomeStopped{});
}

MetronomeNotificationEvent MetronomeNotificationEvent::playbackStarted()
{
    return MetronomeNotificationEvent(PlaybackStarted{});
}

MetronomeNotificationEvent MetronomeNotificationEvent::playbackStopped()
{
    return MetronomeNotificationEvent(PlaybackStopped{});
}

MetronomeNotificationEvent MetronomeNotificationEvent::playbackFilesCreated()
{
    return MetronomeNotificationEvent(PlaybackFilesCreated{});
}

MetronomeNotificationEvent MetronomeNotificationEvent::metronomeTimerEnded()
{
    return MetronomeNotificationEvent(MetronomeTimerEnded{});
}

// Carries the session tempo the metronome took.
MetronomeNotificationEvent MetronomeNotificationEvent::linkTempoTaken(float bpm)
{
    return MetronomeNotificationEvent(LinkTempoTaken{bpm});
}

} // namespace tactivo
