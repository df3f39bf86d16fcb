#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/store/AlertAction.h"
#include "app/store/KeyboardType.h"
#include "core/model/Subdivision.h"
#include "core/storage/FileSystemItem.h"

namespace tactivo {

class SubdivisionManager;

namespace platform {
// A screen of the program's controller tree; only the program's UI layer knows it.
class ViewController;
} // namespace platform

// Navigation as data: every presentation, alert, sheet, tab switch and
// heads-up message a router performs. Controllers and callbacks are shared.
class RouteTypes {
public:
    enum class Kind : std::uint8_t {
        presentSafariController,
        pushViewController,
        presentViewController,
        presentViewController__NoNavWrapper,
        presentModalViewController,
        presentActivityViewController,
        presentOpenFileViewController,
        openURL,
        showAlert,
        showTextInputAlert,
        showConfirmationAlert,
        showChoicesActionSheet,
        showMIDIWindow,
        showSongPickerWindow,
        showSaveMetronomeWindow,
        showChooserWindow,
        countoffDisplay,
        endCountoff,
        dismiss,
        walkthrough,
        help,
        metronomeMainScreen,
        savedScreen,
        showAudioExportWindow,
        showMIDIExportWindow,
        exportingProgressDisplay,
        dismissExportingProgress,
        beginCalibration,
        endCalibration,
        timerEndedDisplay,
    };

    struct PresentSafariController {
        std::string urlString;
    };
    struct PushViewController {
        std::shared_ptr<platform::ViewController> vc;
    };
    struct PresentViewController {
        std::shared_ptr<platform::ViewController> vc;
    };
    struct PresentViewControllerNoNavWrapper {
        std::shared_ptr<platform::ViewController> vc;
    };
    struct PresentModalViewController {
        std::shared_ptr<platform::ViewController> vc;
    };
    struct PresentActivityViewController {
        std::filesystem::path url;
        std::any senderView;
    };
    struct PresentOpenFileViewController {
        std::vector<std::string> types;
    };
    struct OpenURL {
        std::string url;
    };
    struct ShowAlert {
        std::string title;
        std::string message;
    };
    struct ShowTextInputAlert {
        std::string title;
        std::string message;
        std::optional<std::string> defaultText;
        std::optional<KeyboardType> keyboardType;
        std::string buttonTitle;
        std::function<void(const std::string&)> completionBlock;
    };
    struct ShowConfirmationAlert {
        std::string title;
        std::string message;
        std::string buttonTitle;
        std::function<void(const AlertAction&)> completionBlock;
        std::function<void(const AlertAction&)> cancelBlock;
    };
    struct ShowChoicesActionSheet {
        std::string title;
        std::string message;
        std::vector<std::string> buttonTitles;
        std::vector<std::function<void(const AlertAction&)>> completionBlocks;
        std::function<void(const AlertAction&)> cancelBlock;
    };
    struct ShowMIDIWindow {
        Subdivision subdivision;
        std::int64_t positionInSequence = 0;
        std::shared_ptr<SubdivisionManager> subdivisionManager;
        std::function<void()> configureCallback;
    };
    struct ShowSongPickerWindow {
        std::vector<std::string> songs;
        std::function<void(const std::string&)> callback;
    };
    struct ShowSaveMetronomeWindow {
        std::string defaultText;
        std::vector<FileSystemItem> directories;
        std::optional<std::string> subdirectory;
    };
    struct ShowChooserWindow {
        std::string title;
        std::vector<std::vector<std::string>> data;
        bool showDoneButton = false;
        std::vector<std::int64_t> initialSelections;
        std::function<void(const std::vector<std::int64_t>&)> callback;
    };
    struct CountoffDisplay {
        std::int64_t measure = 0;
        std::int64_t beat = 0;
        double delay = 0.0;
    };
    struct EndCountoff {
        double delay = 0.0;
    };

    using Payload =
        std::variant<std::monostate, PresentSafariController, PushViewController, PresentViewController,
                     PresentViewControllerNoNavWrapper, PresentModalViewController, PresentActivityViewController,
                     PresentOpenFileViewController, OpenURL, ShowAlert, ShowTextInputAlert, ShowConfirmationAlert,
                     ShowChoicesActionSheet, ShowMIDIWindow, ShowSongPickerWindow, ShowSaveMetronomeWindow,
                     ShowChooserWindow, CountoffDisplay, EndCountoff>;

    static RouteTypes presentSafariController(std::string urlString);
    static RouteTypes pushViewController(std::shared_ptr<platform::ViewController> vc);
    static RouteTypes presentViewController(std::shared_ptr<platform::ViewController> vc);
    static RouteTypes presentViewController__NoNavWrapper(std::shared_ptr<platform::ViewController> vc);
    static RouteTypes presentModalViewController(std::shared_ptr<platform::ViewController> vc);
    static RouteTypes presentActivityViewController(std::filesystem::path url, std::any senderView);
    static RouteTypes presentOpenFileViewController(std::vector<std::string> types);
    static RouteTypes openURL(std::string url);
    static RouteTypes showAlert(std::string title, std::string message);
    static RouteTypes showTextInputAlert(std::string title, std::string message, std::optional<std::string> defaultText,
                                         std::optional<KeyboardType> keyboardType, std::string buttonTitle,
                                         std::function<void(const std::string&)> completionBlock);
    static RouteTypes showConfirmationAlert(std::string title, std::string message, std::string buttonTitle,
                                            std::function<void(const AlertAction&)> completionBlock,
                                            std::function<void(const AlertAction&)> cancelBlock);
    static RouteTypes showChoicesActionSheet(std::string title, std::string message,
                                             std::vector<std::string> buttonTitles,
                                             std::vector<std::function<void(const AlertAction&)>> completionBlocks,
                                             std::function<void(const AlertAction&)> cancelBlock);
    static RouteTypes showMIDIWindow(Subdivision subdivision, std::int64_t positionInSequence,
                                     std::shared_ptr<SubdivisionManager> subdivisionManager,
                                     std::function<void()> configureCallback);
    static RouteTypes showSongPickerWindow(std::vector<std::string> songs,
                                           std::function<void(const std::string&)> callback);
    static RouteTypes showSaveMetronomeWindow(std::string defaultText, std::vector<FileSystemItem> directories,
                                              std::optional<std::string> subdirectory);
    static RouteTypes showChooserWindow(std::string title, std::vector<std::vector<std::string>> data,
                                        bool showDoneButton, std::vector<std::int64_t> initialSelections,
                                        std::function<void(const std::vector<std::int64_t>&)> callback);
    static RouteTypes countoffDisplay(std::int64_t measure, std::int64_t beat, double delay);
    static RouteTypes endCountoff(double delay);

    static RouteTypes dismiss() { return RouteTypes(Kind::dismiss, std::monostate{}); }
    static RouteTypes walkthrough() { return RouteTypes(Kind::walkthrough, std::monostate{}); }
    static RouteTypes help() { return RouteTypes(Kind::help, std::monostate{}); }
    static RouteTypes metronomeMainScreen() { return RouteTypes(Kind::metronomeMainScreen, std::monostate{}); }
    static RouteTypes savedScreen() { return RouteTypes(Kind::savedScreen, std::monostate{}); }
    static RouteTypes showAudioExportWindow() { return RouteTypes(Kind::showAudioExportWindow, std::monostate{}); }
    static RouteTypes showMIDIExportWindow() { return RouteTypes(Kind::showMIDIExportWindow, std::monostate{}); }
    static RouteTypes exportingProgressDisplay()
    {
        return RouteTypes(Kind::exportingProgressDisplay, std::monostate{});
    }
    static RouteTypes dismissExportingProgress()
    {
        return RouteTypes(Kind::dismissExportingProgress, std::monostate{});
    }
    static RouteTypes beginCalibration() { return RouteTypes(Kind::beginCalibration, std::monostate{}); }
    static RouteTypes endCalibration() { return RouteTypes(Kind::endCalibration, std::monostate{}); }
    static RouteTypes timerEndedDisplay() { return RouteTypes(Kind::timerEndedDisplay, std::monostate{}); }

    Kind kind() const { return kind_; }
    const Payload& payload() const { return payload_; }
    template <class Case> const Case* as() const { return std::get_if<Case>(&payload_); }

    static std::string_view name(Kind kind);
    // "showAlert(title: \"Error\", message: \"…\")", "dismiss".
    std::string description() const;

private:
    RouteTypes(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) { }

    Kind kind_;
    Payload payload_;
};

inline std::string describe(const RouteTypes& value)
{
    return value.description();
}

} // namespace tactivo
