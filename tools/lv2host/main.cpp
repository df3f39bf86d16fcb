// tactivo-lv2-host: runs the plug-in from LV2_PATH in this process, as a host
// would, and writes what it rendered.
//
//   tactivo-lv2-host [--rate R] [--block N] [--seconds S] [--metronome default|midi|FILE]
//                    [--no-start] [--stop-at S] [--out FILE.wav] [--midi] [--ui]
//
// Without --ui the blocks run as fast as they render; with --ui the plug-in's
// UI opens in this process and the blocks run in real time on a thread of
// their own while it is open.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tools/lv2host/HostUI.h"
#include "tools/lv2host/LV2Host.h"

using namespace tactivo::lv2host;

namespace {

struct Arguments {
    double rate = 48000.0;
    std::uint32_t block = 256;
    double seconds = 4.0;
    std::string metronome = "default";
    bool start = true;
    double stopAt = -1.0;
    std::string out;
    bool midi = false;
    bool ui = false;
};

bool parse(int argc, char** argv, Arguments& arguments)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* given = nullptr;
        if (option == "--rate" && (given = value()))
            arguments.rate = std::atof(given);
        else if (option == "--block" && (given = value()))
            arguments.block = static_cast<std::uint32_t>(std::atol(given));
        else if (option == "--seconds" && (given = value()))
            arguments.seconds = std::atof(given);
        else if (option == "--metronome" && (given = value()))
            arguments.metronome = given;
        else if (option == "--stop-at" && (given = value()))
            arguments.stopAt = std::atof(given);
        else if (option == "--out" && (given = value()))
            arguments.out = given;
        else if (option == "--no-start")
            arguments.start = false;
        else if (option == "--midi")
            arguments.midi = true;
        else if (option == "--ui")
            arguments.ui = true;
        else {
            std::fprintf(stderr, "tactivo-lv2-host: unknown or incomplete option %s\n", option.c_str());
            return false;
        }
    }
    return arguments.rate > 0.0 && arguments.block > 0 && arguments.seconds >= 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (!parse(argc, argv, arguments))
        return 2;
    LV2World world;
    auto instance = LV2Instance::make(world, arguments.rate, std::max<std::uint32_t>(arguments.block, 8192));
    if (!instance) {
        std::fprintf(stderr, "tactivo-lv2-host: the plug-in could not be loaded from LV2_PATH\n");
        return 1;
    }
    const TactivoLV2TestInterface* test = instance->testInterface();
    if (!test) {
        std::fprintf(stderr, "tactivo-lv2-host: the plug-in offers no test interface\n");
        return 1;
    }
    if (test->loadMetronome(instance->handle(), arguments.metronome.c_str()) != 0) {
        std::fprintf(stderr, "tactivo-lv2-host: no metronome %s\n", arguments.metronome.c_str());
        return 1;
    }
    instance->activate();
    if (arguments.start)
        test->start(instance->handle());

    const auto total = static_cast<std::uint64_t>(arguments.seconds * arguments.rate);
    const auto stopFrame =
        arguments.stopAt >= 0.0 ? static_cast<std::uint64_t>(arguments.stopAt * arguments.rate) : total;
    std::vector<float> left;
    std::vector<float> right;
    left.reserve(total);
    right.reserve(total);

    // With a UI, quitting it ends the audio too: a script's walk may take
    // longer than it planned on a loaded machine, so it asks for ample
    // seconds and quits when it is done.
    std::atomic<bool> uiEnded{false};
    auto renderAll = [&](bool realTime) {
        const auto began = std::chrono::steady_clock::now();
        // How far the blocks fell behind the clock: a script comparing what
        // was rendered with the clock of its clicks allows for it.
        double behindMost = 0.0;
        bool stopped = false;
        while (instance->framesRun() < total && !uiEnded.load()) {
            if (!stopped && instance->framesRun() >= stopFrame) {
                test->stop(instance->handle());
                stopped = true;
            }
            std::uint64_t next = std::min<std::uint64_t>(total, instance->framesRun() + arguments.block);
            if (!stopped && instance->framesRun() < stopFrame)
                next = std::min(next, stopFrame);
            instance->render(next - instance->framesRun(), arguments.block, left, &right);
            if (realTime) {
                const auto due =
                    began + std::chrono::duration<double>(static_cast<double>(instance->framesRun()) / arguments.rate);
                behindMost =
                    std::max(behindMost, std::chrono::duration<double>(std::chrono::steady_clock::now() - due).count());
                std::this_thread::sleep_until(due);
            }
        }
        if (realTime)
            std::fprintf(stderr, "tactivo-lv2-host: at most %.3f s behind the clock\n", behindMost);
    };

    if (arguments.ui) {
        std::atomic<bool> done{false};
        std::thread audio([&] {
            renderAll(true);
            done = true;
        });
        HostUISession session;
        session.world = world.world();
        session.plugin = instance->plugin();
        session.instance = instance->lilvInstance();
        session.features = instance->features();
        session.keepOpen = [&] { return !done.load(); };
        if (runHostUI(session))
            uiEnded = true;
        else
            std::fprintf(stderr, "tactivo-lv2-host: no UI could be opened; rendering without one\n");
        audio.join();
    } else {
        renderAll(false);
    }
    test->drainMainQueue(instance->handle());
    instance->deactivate();

    if (arguments.midi) {
        for (const MIDIEvent& event : instance->midiEvents()) {
            std::printf("MIDI %llu", static_cast<unsigned long long>(event.frame));
            for (std::uint8_t byte : event.bytes)
                std::printf(" %02x", byte);
            std::printf("\n");
        }
    }
    if (!arguments.out.empty() && !writeWav(arguments.out, arguments.rate, left, right)) {
        std::fprintf(stderr, "tactivo-lv2-host: %s could not be written\n", arguments.out.c_str());
        return 1;
    }
    std::printf("frames %llu\n", static_cast<unsigned long long>(instance->framesRun()));
    return 0;
}
