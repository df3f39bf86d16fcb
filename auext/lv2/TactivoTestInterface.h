#pragma once

// What the plug-in offers its own test host through extension_data, under
// TACTIVO_LV2_TEST_INTERFACE_URI. No bundle file names it: hosts never ask
// for it. Every call runs on the main queue and returns once it ran; call
// from a non-real-time thread, never from run().

#include <lv2/core/lv2.h>

#define TACTIVO_LV2_URI "urn:tactivo:TactivoAU"
#define TACTIVO_LV2_TEST_INTERFACE_URI TACTIVO_LV2_URI "#testInterface"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    // Plays `metronome`: NULL or "default" for the default metronome, "midi"
    // for the default MIDI metronome, otherwise the path of a metronome item
    // file. Its sounds are loaded before it returns. 0 on success.
    int (*loadMetronome)(LV2_Handle instance, const char* metronome);
    // The bridge's start and stop, as the UI's button makes them.
    void (*start)(LV2_Handle instance);
    void (*stop)(LV2_Handle instance);
    // Waits until the work queued so far (sound loads, engine events) ran.
    void (*drainMainQueue)(LV2_Handle instance);
    // Whether the metronome plays, as the main side sees it.
    int (*isPlaying)(LV2_Handle instance);
} TactivoLV2TestInterface;

#ifdef __cplusplus
}
#endif
