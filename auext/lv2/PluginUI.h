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
//
// Sizes travel through the X11 windows, not the deprecated ui:resize: the
// UI's window carries its size and its minimum and base sizes in its size
// hints, which the host reads, and the host resizes that window. Keys the
// UI does not use go on to the host's window, so the host's shortcuts work
// while the UI has the keyboard.
class PluginUI {
public:
    // Null, with a line on standard error, when there is no X11 display to
    // embed into or the instance has an editor open already.
    static std::unique_ptr<PluginUI> open(PluginInstance& instance, std::uintptr_t parent);
    ~PluginUI();
    PluginUI(const PluginUI&) = delete;
    PluginUI& operator=(const PluginUI&) = delete;

    // Non-zero once the user closed the UI's own window, or when the host
    // freed the UI during the call (its GLib main context runs inside Qt's
    // event processing); then nothing of the UI is touched after that.
    int idle();
    int show();
    int hide();

    QWidget* widget() const { return view_; }

private:
    PluginUI(PluginInstance& instance, PluginEditor& editor);

    PluginInstance& instance_;
    PluginEditor& editor_;
    QPointer<QWidget> view_;
    // The host's window as Qt sees it; owned, freed after the view.
    QWindow* parent_ = nullptr;
    bool closedByUser_ = false;
    // False once the UI is being freed.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tactivo::lv2
