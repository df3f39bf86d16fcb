// The plug-in's UI module: one X11 UI, embedded in the host's ui:parent
// window, reaching its instance through instance-access. Its size goes by
// the X11 window's size hints and the host's resizing of it (ui:resize is
// deprecated).
#include "auext/lv2/PluginInstance.h"
#include "auext/lv2/PluginUI.h"

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

using tactivo::lv2::PluginInstance;
using tactivo::lv2::PluginUI;

constexpr const char* uiURI = "urn:tactivo:TactivoAU#ui";

PluginUI* uiOf(LV2UI_Handle handle)
{
    return static_cast<PluginUI*>(handle);
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function, LV2UI_Controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    PluginInstance* instance = nullptr;
    std::uintptr_t parent = 0;
    for (const LV2_Feature* const* feature = features; feature && *feature; ++feature) {
        const char* uri = (*feature)->URI;
        if (std::strcmp(uri, LV2_INSTANCE_ACCESS_URI) == 0) {
            instance = static_cast<PluginInstance*>((*feature)->data);
        } else if (std::strcmp(uri, LV2_UI__parent) == 0) {
            parent = reinterpret_cast<std::uintptr_t>((*feature)->data);
        }
    }
    if (!instance) {
        std::fprintf(stderr, "Tactivo UI: the host offers no instance access\n");
        return nullptr;
    }
    // Nothing here may take the host down.
    try {
        auto ui = PluginUI::open(*instance, parent);
        if (!ui)
            return nullptr;
        if (widget)
            *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(ui->widget()->winId()));
        return ui.release();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Tactivo UI: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "Tactivo UI: the UI could not be made\n");
    }
    return nullptr;
}

void cleanup(LV2UI_Handle handle)
{
    delete uiOf(handle);
}

int idle(LV2UI_Handle handle)
{
    return uiOf(handle)->idle();
}

int show(LV2UI_Handle handle)
{
    return uiOf(handle)->show();
}

int hide(LV2UI_Handle handle)
{
    return uiOf(handle)->hide();
}

const void* extensionData(const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface = {idle};
    static const LV2UI_Show_Interface showInterface = {show, hide};
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    if (std::strcmp(uri, LV2_UI__showInterface) == 0)
        return &showInterface;
    return nullptr;
}

const LV2UI_Descriptor descriptor = {uiURI, instantiate, cleanup, nullptr, extensionData};

} // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
