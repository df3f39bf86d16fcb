/*
 * Holds the process-wide sample rate and the preferred rate, both starting at 44100 frames per
 * second.
 */
#include "core/engine/GlobalSampleRate.h"

namespace tactivo {

std::atomic<double> _globalSampleRate{44100.0};
std::atomic<double> preferredGlobalSampleRate{44100.0};

void setGlobalSampleRate(double sampleRate)
{
    _globalSampleRate.store(sampleRate, std::memory_order_relaxed);
}

double getGlobalSampleRate()
{
    return _globalSampleRate.load(std::memory_order_relaxed);
}

} // namespace tactivo
