// The test host's window for the plug-in's UI: a top-level X11 window given
// to the UI as its ui:parent, the UI's idle callback called from this loop.
// Standard input takes "close", "open" and "quit", one a line, so a script
// can close the UI and open it again while the audio goes on.
#include "tools/lv2host/HostUI.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace tactivo::lv2host {

namespace {

// The host window starts at 480 by 800 and keeps that size unless the UI's own window offers a
// base size in its size hints, which open() then applies.
constexpr int initialWidth = 480;
constexpr int initialHeight = 800;
// How often the UI idles, as hosts commonly do.
constexpr auto idlePeriod = std::chrono::milliseconds(16);

// Every status line goes to standard error with the host's prefix, so standard output carries none
// of it.
void say(const char* text)
{
    std::fprintf(stderr, "tactivo-lv2-host: %s\n", text);
}

// The plug-in's X11 UI: its module, descriptor and where it lives.
struct UIModule {
    // The dlopen handle of the UI binary; runHostUI never closes it, so it stays loaded after the
    // loop ends.
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    std::string bundlePath;
    std::string pluginURI;
};

// Walks the plug-in's UIs, skips any not of the X11 UI class, loads each binary and calls
// lv2ui_descriptor from index 0 until it returns null, keeping the descriptor whose URI equals the
// UI's. The first UI that both loads and matches wins. pluginURI is filled even on failure, and
// the result is true only when a descriptor was found.
bool findUI(const HostUISession& session, UIModule& module)
{
    LilvUIs* uis = lilv_plugin_get_uis(session.plugin);
    LilvNode* x11 = lilv_new_uri(session.world, LV2_UI__X11UI);
    LILV_FOREACH(uis, iterator, uis)
    {
        const LilvUI* ui = lilv_uis_get(uis, iterator);
        if (!lilv_ui_is_a(ui, x11))
            continue;
        // The parsed paths are owned here, which is why both are released with lilv_free once
        // dlopen has used them.
        char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
        char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
        const std::string uri = lilv_node_as_uri(lilv_ui_get_uri(ui));
        module.bundlePath = bundle ? bundle : "";
        module.library = binary ? dlopen(binary, RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!module.library)
            std::fprintf(stderr, "tactivo-lv2-host: %s\n", dlerror());
        lilv_free(binary);
        lilv_free(bundle);
        if (!module.library)
            continue;
        using Entry = const LV2UI_Descriptor* (*)(uint32_t);
        auto entry = reinterpret_cast<Entry>(dlsym(module.library, "lv2ui_descriptor"));
        // A missing lv2ui_descriptor symbol leaves entry null, so the loop never runs and the
        // library is closed below.
        for (uint32_t index = 0; entry; ++index) {
            const LV2UI_Descriptor* descriptor = entry(index);
            if (!descriptor)
                break;
            if (uri == descriptor->URI) {
                module.descriptor = descriptor;
                break;
            }
        }
        if (module.descriptor)
            break;
        // Reached only when no descriptor matched, so the handle is released and cleared before
        // the next UI is tried.
        dlclose(module.library);
        module.library = nullptr;
    }
    lilv_node_free(x11);
    lilv_uis_free(uis);
    module.pluginURI = lilv_node_as_uri(lilv_plugin_get_uri(session.plugin));
    return module.descriptor != nullptr;
}

// Given to the UI as its write function with a null controller, so every port value or event the
// UI sends is dropped here.
void writeNothing(LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*)
{ }

// One opening of the UI in a window of the host's.
class HostWindow {
public:
    HostWindow(Display* display, const UIModule& module, const HostUISession& session)
        : display_(display), module_(module), session_(session)
    { }
    ~HostWindow() { close(); }

    // Registering WM_DELETE_WINDOW makes the close button arrive as a ClientMessage, and
    // StructureNotifyMask brings the ConfigureNotify events that drive resized().
    bool open()
    {
        window_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, initialWidth, initialHeight, 0, 0, 0);
        XStoreName(display_, window_, "Tactivo");
        Atom deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display_, window_, &deleteWindow, 1);
        XSelectInput(display_, window_, StructureNotifyMask);
        XMapWindow(display_, window_);
        // The sync makes the window exist on the server before its id is handed to the UI as its
        // parent.
        XSync(display_, False);

        // No ui:resize (deprecated): sizes go by the X11 windows, as in suil.
        const LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_))};
        // instance-access gives the UI the running instance's LV2_Handle.
        const LV2_Feature access{LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(session_.instance)};
        // The idle feature carries no data; it only announces that the host will call the idle
        // interface.
        const LV2_Feature idle{LV2_UI__idleInterface, nullptr};
        std::vector<const LV2_Feature*> features;
        // The host's features are copied first, stopping at the null terminator or a null array;
        // the three added here follow, then the null the list must end with.
        for (const LV2_Feature* const* feature = session_.features; feature && *feature; ++feature)
            features.push_back(*feature);
        features.insert(features.end(), {&parent, &access, &idle, nullptr});

        LV2UI_Widget widget = nullptr;
        const LV2UI_Descriptor* descriptor = module_.descriptor;
        handle_ = descriptor->instantiate(descriptor, module_.pluginURI.c_str(), module_.bundlePath.c_str(),
                                          writeNothing, nullptr, &widget, features.data());
        // On failure the window is destroyed and window_ cleared, so isOpen() stays false and a
        // later "open" can try again.
        if (!handle_) {
            XDestroyWindow(display_, window_);
            XSync(display_, False);
            window_ = 0;
            return false;
        }
        // Both interfaces are optional: without idle, idle() always answers true; without show,
        // show and hide are skipped.
        if (descriptor->extension_data) {
            idle_ = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
            show_ = static_cast<const LV2UI_Show_Interface*>(descriptor->extension_data(LV2_UI__showInterface));
        }
        // The window takes the UI's base size from its window's size hints.
        child_ = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
        // For example, a base size of 400 by 600 resizes the host window to that; its
        // ConfigureNotify then reaches resized(), which sizes the child to match.
        XSizeHints hints{};
        long supplied = 0;
        if (child_ && XGetWMNormalHints(display_, child_, &hints, &supplied) && (hints.flags & PBaseSize) &&
            hints.base_width > 0 && hints.base_height > 0) {
            XResizeWindow(display_, window_, static_cast<unsigned>(hints.base_width),
                          static_cast<unsigned>(hints.base_height));
            XFlush(display_);
        }
        if (show_)
            show_->show(handle_);
        say("UI open");
        return true;
    }

    // Returns at once when no UI is open, so the destructor after an explicit close does nothing.
    // The UI is hidden and cleaned up before its parent window is destroyed.
    void close()
    {
        if (!handle_)
            return;
        if (show_)
            show_->hide(handle_);
        module_.descriptor->cleanup(handle_);
        handle_ = nullptr;
        child_ = 0;
        XDestroyWindow(display_, window_);
        XSync(display_, False);
        window_ = 0;
        say("UI closed");
    }

    bool isOpen() const { return handle_ != nullptr; }
    Window window() const { return window_; }

    // False once the UI asks to be closed.
    bool idle() { return !idle_ || idle_->idle(handle_) == 0; }

    // The host's window was resized: the UI's window follows.
    void resized(int width, int height)
    {
        // Configure events before the UI exists, without a child window, or with a zero size are
        // ignored.
        if (!handle_ || !child_ || width <= 0 || height <= 0)
            return;
        XResizeWindow(display_, child_, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFlush(display_);
    }

private:
    Display* display_;
    const UIModule& module_;
    const HostUISession& session_;
    Window window_ = 0;
    LV2UI_Handle handle_ = nullptr;
    Window child_ = 0; // the UI's own window
    const LV2UI_Idle_Interface* idle_ = nullptr;
    const LV2UI_Show_Interface* show_ = nullptr;
};

// The commands waiting on standard input, whole lines only.
class Commands {
public:
    // Reads whatever standard input holds without blocking (poll timeout 0) and splits off each
    // complete line; a partial line waits in pending_. For example, "clo" then "se\nopen\n" yields
    // nothing, then "close" and "open". At end of input open_ turns false and input is never
    // polled again, though buffered lines are still returned.
    std::vector<std::string> take()
    {
        std::vector<std::string> lines;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        while (open_ && ::poll(&input, 1, 0) > 0) {
            char chunk[256];
            const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (count <= 0) {
                open_ = false;
                break;
            }
            pending_.append(chunk, static_cast<std::size_t>(count));
        }
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            lines.push_back(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
        return lines;
    }

private:
    bool open_ = true;
    std::string pending_;
};

} // namespace

// Each pass handles commands, then X events, then the UI's idle, then sleeps 16 ms. The result
// reports only whether the first open succeeded.
bool runHostUI(const HostUISession& session)
{
    UIModule module;
    if (!findUI(session, module)) {
        say("the plug-in has no X11 UI that loads");
        return false;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        say("no X11 display");
        return false;
    }
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    bool opened = false;
    {
        HostWindow window(display, module, session);
        opened = window.open();
        Commands commands;
        bool running = opened;
        // An empty keepOpen never ends the loop; only "quit", the close button, a failed reopen or
        // the UI itself do.
        while (running && (!session.keepOpen || session.keepOpen())) {
            // "close" leaves the loop running with no UI, and "open" while a UI is open is
            // ignored.
            for (const std::string& command : commands.take()) {
                if (command == "close")
                    window.close();
                else if (command == "open" && !window.isOpen() && !window.open())
                    running = false;
                else if (command == "quit")
                    running = false;
            }
            while (running && XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                // Events are handled only while a UI is open and only for the host window; those
                // for the UI's child window are dropped.
                if (!window.isOpen() || event.xany.window != window.window())
                    continue;
                if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
                    running = false;
                else if (event.type == ConfigureNotify)
                    window.resized(event.xconfigure.width, event.xconfigure.height);
            }
            if (running && window.isOpen() && !window.idle())
                running = false;
            std::this_thread::sleep_for(idlePeriod);
        }
    }
    // The display is closed only after the HostWindow's scope has ended, so its destructor still
    // has a connection for XDestroyWindow.
    XCloseDisplay(display);
    // The module stays loaded: what its UI made lives on with the instance.
    return opened;
}

} // namespace tactivo::lv2host
