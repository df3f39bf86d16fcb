#pragma once

#include <cstdint>
#include <memory>

#include <QPointer>
#include <QWidget>

class QWindow;

namespace tactivo::lv2 {

class PluginEditor;
class PluginInstance;

// One open UI of the plug-in, as a host sees it: the instance's editor in
// the host's X11 window (or in a window of its own without one), driven by
// the host's idle calls, which run Qt's events and the main queue. Opening
// makes the calling thread the main queue's until the UI closes. The host's
// UI thread only.
class PluginUI {
public:
    // The host's resize callback (ui:resize), when it offers one.
    struct HostResize {
        void* handle = nullptr;
        int (*resize)(void* handle, int width, int height) = nullptr;
    };

    // Null, with a line on standard error, when there is no X11 display to
    // embed into or the instance has an editor open already.
    static std::unique_ptr<PluginUI> open(PluginInstance& instance, std::uintptr_t parent, HostResize hostResize);
    ~PluginUI();
    PluginUI(const PluginUI&) = delete;
    PluginUI& operator=(const PluginUI&) = delete;

    // Non-zero once the user closed the UI's own window.
    int idle();
    int show();
    int hide();
    // The host resized its window.
    int resize(int width, int height);

    QWidget* widget() const { return view_; }

private:
    PluginUI(PluginInstance& instance, PluginEditor& editor);

    PluginInstance& instance_;
    PluginEditor& editor_;
    QPointer<QWidget> view_;
    // The host's window as Qt sees it; owned, freed after the view.
    QWindow* parent_ = nullptr;
    bool closedByUser_ = false;
};

} // namespace tactivo::lv2
