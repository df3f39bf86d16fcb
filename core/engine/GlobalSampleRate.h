#pragma once

#include <atomic>

namespace tactivo {

// The one process-wide rate (frames per second) at which the engine makes
// every format and counts every sample position. Written on the main thread
// while nothing renders; read everywhere, the render thread included. The
// variables are atomics only so that such reads are not data races; every
// access is relaxed and costs what a plain double does.
extern std::atomic<double> _globalSampleRate;
// The rate asked of the audio session before it is activated.
extern std::atomic<double> preferredGlobalSampleRate;

void setGlobalSampleRate(double sampleRate);
double getGlobalSampleRate();

} // namespace tactivo
