// The plug-in's instances as a host runs them: 48000 Hz, 256-frame run()
// calls, the default and a heavy metronome, one and eight instances on one
// audio thread. Prints how many times faster than real time the run() calls
// went (by the thread's CPU time: a busy machine's waits do not count), the share of one core each instance takes, the heap each instance
// holds, and the ratio to the click engine rendering the same metronome
// through its unit directly (the plug-in's own cost on top).
#include <malloc.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include "auext/lv2/PluginInstance.h"
#include "bench/HeavyMetronome.h"
#include "core/engine/SubdivisionManager.h"
#include "core/host/MetronomeToAuV3Bridge.h"
#include "core/host/TactivoAudioUnit.h"
#include "core/model/Metronome.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/DispatchQueue.h"

using namespace tactivo;
using tactivo::bench::heavyMetronome;

namespace {

constexpr double sampleRate = 48000.0;
constexpr std::uint32_t block = 256;
constexpr double seconds = 120.0;

struct URIDs {
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle handle, const char* uri) {
                         auto& ids = static_cast<URIDs*>(handle)->ids;
                         return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
                     }};
};

void playOn(MetronomeToAuV3Bridge& bridge, const Metronome& metronome)
{
    platform::DispatchQueue::main().sync([&] {
        SubdivisionManager& manager = bridge.subdivisionManager();
        manager.currentMetronome = metronome;
        for (const Subdivision& subdivision : manager.currentMetronome.get().subdivisions)
            manager.loadSound(subdivision, subdivision.sampleName, false);
    });
    for (int round = 0; round < 3; ++round) {
        platform::DispatchQueue::global(platform::QualityOfService::background).waitUntilIdle();
        platform::DispatchQueue::main().waitUntilIdle();
    }
    platform::DispatchQueue::main().sync([&] { bridge.start(MetronomeInputType::none, false, -1, -1); });
}

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Figures {
    double realTime = 0.0;  // audio seconds per CPU second, per instance
    double coreShare = 0.0; // CPU seconds per audio second, per instance
    double kilobytes = 0.0; // heap per instance
};

struct Port {
    std::vector<float> left = std::vector<float>(block);
    std::vector<float> right = std::vector<float>(block);
    std::vector<std::uint8_t> atoms = std::vector<std::uint8_t>(8192);
};

Figures pluginFigures(const Metronome& metronome, int count)
{
    URIDs urids;
    lv2::PluginInstance::Features features;
    features.map = &urids.map;
    features.maxBlockLength = block;
    std::vector<std::unique_ptr<lv2::PluginInstance>> instances;
    std::vector<Port> ports(static_cast<std::size_t>(count));
    malloc_trim(0);
    const std::size_t before = mallinfo2().uordblks;
    for (int i = 0; i < count; ++i) {
        auto instance = lv2::PluginInstance::make(sampleRate, TACTIVO_LV2_BUNDLE_DIR, features);
        if (!instance)
            return {};
        instance->connectPort(0, ports[i].left.data());
        instance->connectPort(1, ports[i].right.data());
        instance->connectPort(2, ports[i].atoms.data());
        instance->activate();
        playOn(*instance->bridge(), metronome);
        instances.push_back(std::move(instance));
    }
    const std::size_t after = mallinfo2().uordblks;

    const auto calls = static_cast<std::int64_t>(seconds * sampleRate / block);
    const double cpuStart = threadSeconds();
    for (std::int64_t call = 0; call < calls; ++call) {
        for (int i = 0; i < count; ++i) {
            reinterpret_cast<LV2_Atom*>(ports[i].atoms.data())->size =
                static_cast<std::uint32_t>(ports[i].atoms.size() - sizeof(LV2_Atom));
            instances[i]->run(block);
        }
    }
    const double cpu = threadSeconds() - cpuStart;
    Figures figures;
    figures.realTime = seconds * count / cpu;
    figures.coreShare = cpu / count / seconds;
    figures.kilobytes = static_cast<double>(after > before ? after - before : 0) / 1024.0 / count;
    return figures;
}

// The same metronome through the engine's unit alone, at the same rate and block.
double engineRealTime(const Metronome& metronome)
{
    MetronomeToAuV3Bridge::Options options;
    options.sampleRate = sampleRate;
    auto bridge = std::make_shared<MetronomeToAuV3Bridge>(options);
    TactivoAudioUnit unit(sampleRate);
    unit.setSubdivisionManager(bridge->sharedSubdivisionManager());
    bridge->setUnit(nullptr);
    playOn(*bridge, metronome);
    std::vector<float> left(block), right(block);
    float* buffers[] = {left.data(), right.data()};
    const auto calls = static_cast<std::int64_t>(seconds * sampleRate / block);
    const double start = threadSeconds();
    for (std::int64_t call = 0; call < calls; ++call)
        unit.render(static_cast<double>(call * block), 0, block, buffers, 2);
    const double cpu = threadSeconds() - start;
    unit.setSubdivisionManager(nullptr);
    return seconds / cpu;
}

} // namespace

int main()
{
    struct Row {
        const char* name;
        Metronome metronome;
    };
    const Row rows[] = {{"default", Metronome::defaultMetronome()}, {"heavy", heavyMetronome()}};
    for (const Row& row : rows) {
        double reference = 0.0;
        Figures one;
        Figures eight;
        {
            platform::ConsoleCapture quiet;
            reference = engineRealTime(row.metronome);
            one = pluginFigures(row.metronome, 1);
            eight = pluginFigures(row.metronome, 8);
        }
        std::printf("%s, engine's unit alone: %.0fx real time\n", row.name, reference);
        for (const auto& [count, figures] : {std::pair{1, one}, std::pair{8, eight}}) {
            std::printf("%s, %d instance%s: %.0fx real time each, %.3f%% of a core each, %.0f KB each, "
                        "%.2f of the engine's speed\n",
                        row.name, count, count == 1 ? "" : "s", figures.realTime, figures.coreShare * 100.0,
                        figures.kilobytes, reference > 0.0 ? figures.realTime / reference : 0.0);
        }
    }
    return 0;
}
