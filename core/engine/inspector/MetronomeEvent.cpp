/*
 * Builds an inspector event with a freshly generated random UUID string as its id and the type
 * moved in.
 */
#include "core/engine/inspector/MetronomeEvent.h"

#include <utility>

#include "core/model/RandomUUID.h"

namespace tactivo {

MetronomeEvent::MetronomeEvent(MetronomeEventType type, double samplePosition, double lengthInSamples)
    : id(makeRandomUUIDString()), type(std::move(type)), samplePosition(samplePosition),
      lengthInSamples(lengthInSamples)
{ }

} // namespace tactivo
