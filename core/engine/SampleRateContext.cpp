/*
 * A context either owns its two atomic rates or points at outside ones. global() wraps the
 * process-wide pair and is built once, on its first call.
 */
#include "core/engine/SampleRateContext.h"

#include "core/engine/GlobalSampleRate.h"

namespace tactivo {

SampleRateContext::SampleRateContext(double sampleRate, double preferredSampleRate)
    : ownRate_(sampleRate), ownPreferred_(preferredSampleRate), rate_(&ownRate_), preferred_(&ownPreferred_)
{ }

// The own fields stay at zero and go unused, since every read and write reaches the given atomics.
SampleRateContext::SampleRateContext(std::atomic<double>& rate, std::atomic<double>& preferred)
    : ownRate_(0.0), ownPreferred_(0.0), rate_(&rate), preferred_(&preferred)
{ }

SampleRateContext& SampleRateContext::global()
{
    static SampleRateContext context(_globalSampleRate, preferredGlobalSampleRate);
    return context;
}

} // namespace tactivo
