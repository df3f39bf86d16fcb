#pragma once

#include <atomic>

namespace tactivo {

// The rate (frames per second) one engine instance makes its formats and
// decodes its sounds at, and the rate it asks of its device. The program has
// one, the process-wide rate of GlobalSampleRate.h; each plug-in instance owns
// another, so two instances at different host rates never see each other's.
// Written on the main thread while nothing renders; read anywhere (relaxed).
class SampleRateContext {
public:
    // A context of its own, starting at the given rates.
    explicit SampleRateContext(double sampleRate = 44100.0, double preferredSampleRate = 44100.0);
    SampleRateContext(const SampleRateContext&) = delete;
    SampleRateContext& operator=(const SampleRateContext&) = delete;

    // The process-wide rate: getGlobalSampleRate() and setGlobalSampleRate().
    static SampleRateContext& global();

    double sampleRate() const { return rate_->load(std::memory_order_relaxed); }
    void setSampleRate(double sampleRate) { rate_->store(sampleRate, std::memory_order_relaxed); }
    double preferredSampleRate() const { return preferred_->load(std::memory_order_relaxed); }
    void setPreferredSampleRate(double sampleRate) { preferred_->store(sampleRate, std::memory_order_relaxed); }

private:
    SampleRateContext(std::atomic<double>& rate, std::atomic<double>& preferred);

    std::atomic<double> ownRate_;
    std::atomic<double> ownPreferred_;
    std::atomic<double>* rate_;
    std::atomic<double>* preferred_;
};

} // namespace tactivo
