// run() takes no lock and allocates nothing, whatever the block, while the
// metronome plays audio and MIDI layers.

#include "tests/support/RealtimeCounters.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <vector>

#include "auext/lv2/PluginInstance.h"
#include "auext/lv2/PluginTestInterface.h"
#include "core/host/MetronomeToAuV3Bridge.h"
#include "core/model/Metronome.h"
#include "tests/auext/lv2/LV2TestSupport.h"
#include "tools/lv2host/LV2Host.h"

namespace {

const auto* folders = ::testing::AddGlobalTestEnvironment(new tactivo::testing::PluginFolders);

TEST(PluginRealtime, RunTakesNoLockAndAllocatesNothing)
{
    tactivo::lv2host::URIDMap urids;
    tactivo::lv2::PluginInstance::Features features;
    features.map = urids.mapFeature();
    // The body runs twice, once per metronome named here, with a fresh instance each time; only
    // the "midi" one is expected to put events on the MIDI output.
    for (const char* metronome : {"default", "midi"}) {
        SCOPED_TRACE(metronome);
        auto instance = tactivo::lv2::PluginInstance::make(48000.0, TACTIVO_LV2_BUNDLE_DIR, features);
        ASSERT_TRUE(instance);
        const TactivoLV2TestInterface* test = tactivo::lv2::testInterface();
        ASSERT_EQ(test->loadMetronome(instance.get(), metronome), 0);
        std::vector<float> left(8192);
        std::vector<float> right(8192);
        std::vector<std::uint8_t> atoms(16384);
        // The 16384-byte buffer on port 2 is read back as an atom sequence after each run, so the
        // program changes the plug-in writes can be counted.
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atoms.data());
        instance->connectPort(0, left.data());
        instance->connectPort(1, right.data());
        instance->connectPort(2, atoms.data());
        instance->activate();
        test->start(instance.get());

        // A layer's program, sent from the main side now and then.
        tactivo::Subdivision layer = tactivo::Metronome::MIDIdefaultMetronome().subdivisions.front();
        layer.midiProperties.useMIDI = true;
        long heard = 0;
        long events = 0;
        long programChanges = 0;
        allocations = 0;
        frees = 0;
        locks = 0;
        for (int cycle = 0; cycle < 400; ++cycle) {
            // The block sizes vary. Every fourth cycle is empty, with 0 frames. Other multiples of
            // 3 fill the whole 8192-frame buffer, and the rest take 64 × (cycle % 7 + 1) frames,
            // from 64 to 448. For example, cycle 4 gives 0, cycle 3 gives 8192 and cycle 5 gives
            // 384.
            const std::uint32_t frames = cycle % 4 == 0 ? 0u : (cycle % 3 == 0 ? 8192u : 64u * (cycle % 7 + 1));
            // Before each run the output port is handed its full capacity, less the atom header,
            // as a host does. Without this the sequence would keep the size the previous run left
            // in it.
            sequence->atom.size = static_cast<std::uint32_t>(atoms.size() - sizeof(LV2_Atom));
            // Cycles 1, 51, … 351 each send a layer with a new program number, which makes 8
            // sends. That count is the floor checked below.
            if (cycle % 50 == 1) {
                layer.midiProperties.programNumber = cycle % 128;
                instance->bridge()->loadMIDISubdivision(layer);
            }
            // Only run() sits between these flags, so the loop's own vector and bridge work is not
            // counted.
            counting = true;
            instance->run(frames);
            counting = false;
            for (std::uint32_t i = 0; i < frames; ++i)
                heard += left[i] != 0.0f;
            LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
            {
                ++events;
                // A status byte whose high nibble is 0xC0 is a MIDI program change.
                programChanges += (reinterpret_cast<const std::uint8_t*>(event + 1)[0] & 0xF0) == 0xC0;
            }
        }
        EXPECT_GT(heard, 0);
        EXPECT_GE(programChanges, 8);
        if (std::string(metronome) == "midi") {
            EXPECT_GT(events, 0);
        }
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_EQ(frees.load(), 0);
        EXPECT_EQ(locks.load(), 0);
        test->stop(instance.get());
        // The main queue is drained after stopping, so work posted during the run is executed
        // before the instance is destroyed.
        test->drainMainQueue(instance.get());
    }
}

} // namespace
