/*
 * Declares RouteTypes, a tagged value that names one navigation request by its Kind and carries
 * that kind's fields. RouteCases groups what the TaggedUnion base is given: the 30-case Kind, one
 * payload struct for each case that has fields, a variant over those structs, and the case names.
 * Code builds routes only through the static factories and hands them to a router's route method.
 * description turns a route into text. Controllers, managers and callbacks travel inside as
 * shared_ptr and std::function values.
 */
#pragma once

#include <any>
#include <array>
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
#include "app/store/TaggedUnion.h"
#include "core/model/Subdivision.h"
#include "core/storage/FileSystemItem.h"

namespace tactivo {

// The manager is only held through shared_ptr here, so a forward declaration is enough.
class SubdivisionManager;

namespace platform {
// A screen of the program's controller tree; only the program's UI layer knows it.
class ViewController;
} // namespace platform

// The cases of RouteTypes and their payloads.
struct RouteCases {
    // uint8_t holds all 30 cases. The first 18 cases have payload structs in the same order as
    // Payload's alternatives after std::monostate: showAlert is case 8 and ShowAlert is
    // alternative 9.
    enum class Kind : std::uint8_t {
        presentSafariController,
        pushViewController,
        presentViewController,
        // The double underscore is part of the case name and of its text in names.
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
        // From dismiss through timerEndedDisplay, the 12 cases carry no fields and have no payload
        // struct.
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

    // Each payload struct lists its fields' names in labels, one per field and in declaration
    // order. This matches the "title: …" form shown in description's example.
    struct PresentSafariController {
        std::string urlString;
        static constexpr std::string_view labels[] = {"urlString"};
    };
    // The four controller payloads have the same single field but are distinct types, so each kind
    // keeps its own variant alternative instead of sharing one ambiguous type.
    struct PushViewController {
        std::shared_ptr<platform::ViewController> vc;
        static constexpr std::string_view labels[] = {"vc"};
    };
    struct PresentViewController {
        std::shared_ptr<platform::ViewController> vc;
        static constexpr std::string_view labels[] = {"vc"};
    };
    struct PresentViewControllerNoNavWrapper {
        std::shared_ptr<platform::ViewController> vc;
        static constexpr std::string_view labels[] = {"vc"};
    };
    struct PresentModalViewController {
        std::shared_ptr<platform::ViewController> vc;
        static constexpr std::string_view labels[] = {"vc"};
    };
    struct PresentActivityViewController {
        // The file to share; description prints it through describeURL rather than describe.
        std::filesystem::path url;
        // Type-erased, so any view type fits without this header naming it.
        std::any senderView;
        static constexpr std::string_view labels[] = {"url", "senderView"};
    };
    struct PresentOpenFileViewController {
        std::vector<std::string> types;
        static constexpr std::string_view labels[] = {"types"};
    };
    struct OpenURL {
        std::string url;
        static constexpr std::string_view labels[] = {"url"};
    };
    struct ShowAlert {
        std::string title;
        std::string message;
        static constexpr std::string_view labels[] = {"title", "message"};
    };
    struct ShowTextInputAlert {
        std::string title;
        std::string message;
        std::optional<std::string> defaultText;
        std::optional<KeyboardType> keyboardType;
        std::string buttonTitle;
        std::function<void(const std::string&)> completionBlock;
        static constexpr std::string_view labels[] = {"title",        "message",     "defaultText",
                                                      "keyboardType", "buttonTitle", "completionBlock"};
    };
    struct ShowConfirmationAlert {
        std::string title;
        std::string message;
        std::string buttonTitle;
        // Either callback may be an empty std::function, and calling an empty one throws
        // std::bad_function_call.
        std::function<void(const AlertAction&)> completionBlock;
        std::function<void(const AlertAction&)> cancelBlock;
        static constexpr std::string_view labels[] = {"title", "message", "buttonTitle", "completionBlock",
                                                      "cancelBlock"};
    };
    struct ShowChoicesActionSheet {
        std::string title;
        std::string message;
        // buttonTitles and completionBlocks are separate vectors; the type itself keeps no count
        // tying one length to the other.
        std::vector<std::string> buttonTitles;
        std::vector<std::function<void(const AlertAction&)>> completionBlocks;
        std::function<void(const AlertAction&)> cancelBlock;
        static constexpr std::string_view labels[] = {"title", "message", "buttonTitles", "completionBlocks",
                                                      "cancelBlock"};
    };
    struct ShowMIDIWindow {
        Subdivision subdivision;
        // The member defaults give every numeric and bool field a defined value, 0, false or 0.0,
        // even in a payload built without arguments.
        std::int64_t positionInSequence = 0;
        // Shared with the caller through shared_ptr, so the window and the engine refer to one
        // manager.
        std::shared_ptr<SubdivisionManager> subdivisionManager;
        std::function<void()> configureCallback;
        static constexpr std::string_view labels[] = {"subdivision", "positionInSequence", "subdivisionManager",
                                                      "configureCallback"};
    };
    struct ShowSongPickerWindow {
        std::vector<std::string> songs;
        std::function<void(const std::string&)> callback;
        static constexpr std::string_view labels[] = {"songs", "callback"};
    };
    struct ShowSaveMetronomeWindow {
        std::string defaultText;
        std::vector<FileSystemItem> directories;
        std::optional<std::string> subdirectory;
        static constexpr std::string_view labels[] = {"defaultText", "directories", "subdirectory"};
    };
    struct ShowChooserWindow {
        std::string title;
        std::vector<std::vector<std::string>> data;
        // false unless the factory is given true.
        bool showDoneButton = false;
        std::vector<std::int64_t> initialSelections;
        std::function<void(const std::vector<std::int64_t>&)> callback;
        static constexpr std::string_view labels[] = {"title", "data", "showDoneButton", "initialSelections",
                                                      "callback"};
    };
    struct CountoffDisplay {
        std::int64_t measure = 0;
        std::int64_t beat = 0;
        // Stored as a plain double with no unit or range enforced by this type.
        double delay = 0.0;
        static constexpr std::string_view labels[] = {"measure", "beat", "delay"};
    };
    struct EndCountoff {
        double delay = 0.0;
        static constexpr std::string_view labels[] = {"delay"};
    };

    using Payload =
        std::variant<std::monostate, PresentSafariController, PushViewController, PresentViewController,
                     PresentViewControllerNoNavWrapper, PresentModalViewController, PresentActivityViewController,
                     PresentOpenFileViewController, OpenURL, ShowAlert, ShowTextInputAlert, ShowConfirmationAlert,
                     ShowChoicesActionSheet, ShowMIDIWindow, ShowSongPickerWindow, ShowSaveMetronomeWindow,
                     ShowChooserWindow, CountoffDisplay, EndCountoff>;

    // Defined in RouteTypes.cpp. Its size of 30 matches Kind's 30 cases, with one entry per case
    // in enum order.
    static const std::array<std::string_view, 30> names;
};

// Navigation as data: every presentation, alert, sheet, tab switch and
// heads-up message a router performs. Controllers and callbacks are shared.
class RouteTypes : public TaggedUnion<RouteTypes, RouteCases> {
public:
    // Each factory builds the route of the same-named Kind, with its arguments as that payload
    // struct's fields in label order.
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

    // Routes with no fields; their description is the case name alone.
    static RouteTypes dismiss();
    static RouteTypes walkthrough();
    static RouteTypes help();
    static RouteTypes metronomeMainScreen();
    static RouteTypes savedScreen();
    static RouteTypes showAudioExportWindow();
    static RouteTypes showMIDIExportWindow();
    static RouteTypes exportingProgressDisplay();
    static RouteTypes dismissExportingProgress();
    static RouteTypes beginCalibration();
    static RouteTypes endCalibration();
    static RouteTypes timerEndedDisplay();

    // "showAlert(title: \"Error\", message: \"…\")", "dismiss".
    std::string description() const;

    // Copying and moving the payload's variant instantiates a table per
    // alternative: done once here, not in every file that holds one.
    RouteTypes(const RouteTypes& other);
    // Declared noexcept; RouteTypes.cpp checks at compile time that moving Payload cannot throw.
    RouteTypes(RouteTypes&& other) noexcept;
    RouteTypes& operator=(const RouteTypes& other);
    RouteTypes& operator=(RouteTypes&& other) noexcept;
    ~RouteTypes();

private:
    // The friend declaration lets the base use this class's private members, and the using
    // declaration brings in the base's constructors.
    friend TaggedUnion;
    using TaggedUnion::TaggedUnion;
};

// Lets a route be passed wherever describe is called on a value, giving the same text as
// description().
inline std::string describe(const RouteTypes& value)
{
    return value.description();
}

} // namespace tactivo
