// The plug-in's LV2 entry: the descriptor and its calls. Only
// lv2_descriptor leaves the module.

#include <cstring>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include "auext/lv2/PluginInstance.h"
#include "auext/lv2/PluginTestInterface.h"

namespace {

using tactivo::lv2::PluginInstance;

// The handle is the raw pointer that instantiate released from its unique_ptr, so each host
// callback casts it back to the instance it came from.
PluginInstance* instanceOf(LV2_Handle handle)
{
    return static_cast<PluginInstance*>(handle);
}

PluginInstance::Features featuresOf(const LV2_Feature* const* features)
{
    PluginInstance::Features found;
    const LV2_Options_Option* options = nullptr;
    for (const LV2_Feature* const* feature = features; feature && *feature; ++feature) {
        const char* uri = (*feature)->URI;
        if (std::strcmp(uri, LV2_URID__map) == 0)
            found.map = static_cast<const LV2_URID_Map*>((*feature)->data);
        else if (std::strcmp(uri, LV2_LOG__log) == 0)
            found.log = static_cast<const LV2_Log_Log*>((*feature)->data);
        else if (std::strcmp(uri, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>((*feature)->data);
    }
    // Option keys and types are URIDs, so they can be matched only once a map has been found; the
    // option list ends at the entry whose key is 0.
    if (options && found.map) {
        const LV2_URID maxBlock = found.map->map(found.map->handle, LV2_BUF_SIZE__maxBlockLength);
        const LV2_URID intType = found.map->map(found.map->handle, LV2_ATOM__Int);
        for (const LV2_Options_Option* option = options; option->key != 0; ++option) {
            // Only a 32-bit atom:Int is read, and a value of 0 or -1 leaves the found length as it
            // was.
            if (option->key == maxBlock && option->type == intType && option->size == sizeof(int32_t)) {
                const int32_t value = *static_cast<const int32_t*>(option->value);
                if (value > 0)
                    found.maxBlockLength = static_cast<std::uint32_t>(value);
            }
        }
    }
    return found;
}

// A null bundle path becomes an empty string. When make fails it returns null, and release() hands
// that null to the host as a failed instantiation.
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundlePath, const LV2_Feature* const* features)
{
    auto instance = PluginInstance::make(rate, bundlePath ? bundlePath : "", featuresOf(features));
    return instance.release();
}

void connectPort(LV2_Handle handle, uint32_t port, void* data)
{
    instanceOf(handle)->connectPort(port, data);
}

void activate(LV2_Handle handle)
{
    instanceOf(handle)->activate();
}

void run(LV2_Handle handle, uint32_t frames)
{
    instanceOf(handle)->run(frames);
}

void deactivate(LV2_Handle handle)
{
    instanceOf(handle)->deactivate();
}

void cleanup(LV2_Handle handle)
{
    // This is where the instance is destroyed. Its destructor tears down the main-queue objects.
    delete instanceOf(handle);
}

const void* extensionData(const char* uri)
{
    // Only the test interface URI is answered; every other extension URI gets null.
    if (std::strcmp(uri, TACTIVO_LV2_TEST_INTERFACE_URI) == 0)
        return tactivo::lv2::testInterface();
    return nullptr;
}

// The fields follow LV2_Descriptor's order: the URI, then instantiate through cleanup, then
// extension_data.
const LV2_Descriptor descriptor = {TACTIVO_LV2_URI, instantiate, connectPort,  activate, run,
                                   deactivate,      cleanup,     extensionData};

} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    // Only index 0 names a plug-in. A host listing plug-ins stops at the first null.
    return index == 0 ? &descriptor : nullptr;
}
