// How punctually the null audio device wakes: each cycle's lateness against
// its absolute deadline over 10 seconds at 48 kHz, 256 frames a cycle.
// Prints the median and the largest lateness in microseconds.

#include "platform/audio/NullAudioDevice.h"
#include "platform/foundation/HostTime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using tactivo::platform::AudioDeviceCycle;
using tactivo::platform::HostTime;

// Records how late each render callback runs against its cycle's host time, in slots allocated up
// front, so the callback itself never allocates and simply stops recording once every slot is
// filled.
class LatenessRecorder : public tactivo::platform::AudioDeviceClient {
public:
    explicit LatenessRecorder(std::size_t capacity) : lateness(capacity) { }
    void renderCycle(const AudioDeviceCycle& cycle) override
    {
        std::uint64_t now = HostTime::now();
        std::size_t at = count.load(std::memory_order_relaxed);
        if (at < lateness.size()) {
            // Lateness is clamped to zero when the callback runs before its deadline, because the
            // unsigned subtraction would otherwise wrap to a huge value.
            lateness[at] = now >= cycle.hostTime ? now - cycle.hostTime : 0;
            lastHostTime = cycle.hostTime;
            if (at == 0)
                firstHostTime = cycle.hostTime;
            // The count is stored after the slot is written; the release here pairs with the
            // acquire in main, so every counted slot is visible there.
            count.store(at + 1, std::memory_order_release);
        }
    }
    std::vector<std::uint64_t> lateness;
    std::atomic<std::size_t> count{0};
    std::uint64_t firstHostTime = 0;
    std::uint64_t lastHostTime = 0;
};

} // namespace

int main()
{
    constexpr double rate = 48000;
    constexpr std::uint32_t frames = 256;
    constexpr int seconds = 10;
    tactivo::platform::NullAudioDevice device(tactivo::platform::NullAudioDevice::Options{});
    std::string error;
    if (!device.open({rate, frames, 0, 2}, error)) {
        std::fprintf(stderr, "cannot open the null device: %s\n", error.c_str());
        return 1;
    }
    // 48000 / 256 is 187.5 cycles a second; over 11 seconds that gives 2062 slots, one second more
    // than the run needs.
    LatenessRecorder recorder(static_cast<std::size_t>(rate / frames * (seconds + 1)));
    if (!device.start(recorder, error)) {
        std::fprintf(stderr, "cannot start the null device: %s\n", error.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // The device is stopped before reading, so the callback no longer writes while main copies and
    // sorts.
    device.stop();

    std::size_t count = recorder.count.load(std::memory_order_acquire);
    std::vector<std::uint64_t> lateness(recorder.lateness.begin(), recorder.lateness.begin() + count);
    std::sort(lateness.begin(), lateness.end());
    auto microseconds = [](std::uint64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1000.0; };
    // Consecutive deadlines should be 256 / 48000 s, about 5.333 ms, apart; for example, 1875
    // cycles span 1874 gaps, about 9.994e9 ns, and drift is the observed span minus this.
    double expectedSpan = (count - 1) * frames / rate * 1e9;
    std::printf("null device timing: %zu cycles of %u frames at %.0f Hz over %d s\n", count, frames, rate, seconds);
    std::printf("deadline jitter: median %.1f us, p99 %.1f us, max %.1f us\n", microseconds(lateness[count / 2]),
                microseconds(lateness[count * 99 / 100]), microseconds(lateness.back()));
    std::printf("deadline drift over the run: %.0f ns\n",
                static_cast<double>(recorder.lastHostTime - recorder.firstHostTime) - expectedSpan);
    return 0;
}
