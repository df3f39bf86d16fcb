/*
 * Defines the route factories, the case names and the text form of a route. Each factory moves its
 * arguments into the payload struct for its Kind through the base's make, and the twelve kinds
 * without fields are built by make alone. description hands the base's describeWith a formatter
 * for single field values. That formatter turns paths, controllers and managers into short text
 * and sends every other value to its describe overload. The copy, move and destroy members are
 * defaulted here, next to a compile-time check that the payload variant moves without throwing.
 */
#include "app/store/RouteTypes.h"

#include <array>
#include <type_traits>

#include "app/store/ValueDescription.h"

namespace tactivo {

// One name per Kind case, in the enum's order, 30 in all. Each text matches the factory's name,
// including the double underscore of presentViewController__NoNavWrapper, rather than the payload
// struct's name.
const std::array<std::string_view, 30> RouteCases::names = {
    "presentSafariController",
    "pushViewController",
    "presentViewController",
    "presentViewController__NoNavWrapper",
    "presentModalViewController",
    "presentActivityViewController",
    "presentOpenFileViewController",
    "openURL",
    "showAlert",
    "showTextInputAlert",
    "showConfirmationAlert",
    "showChoicesActionSheet",
    "showMIDIWindow",
    "showSongPickerWindow",
    "showSaveMetronomeWindow",
    "showChooserWindow",
    "countoffDisplay",
    "endCountoff",
    "dismiss",
    "walkthrough",
    "help",
    "metronomeMainScreen",
    "savedScreen",
    "showAudioExportWindow",
    "showMIDIExportWindow",
    "exportingProgressDisplay",
    "dismissExportingProgress",
    "beginCalibration",
    "endCalibration",
    "timerEndedDisplay",
};

// Factories take their arguments by value and move them in, so a caller passing temporaries makes
// no extra copies. Each argument lands in the payload field of the same name and position.
RouteTypes RouteTypes::presentSafariController(std::string urlString)
{
    return make<Kind::presentSafariController>(std::move(urlString));
}

RouteTypes RouteTypes::pushViewController(std::shared_ptr<platform::ViewController> vc)
{
    return make<Kind::pushViewController>(std::move(vc));
}

RouteTypes RouteTypes::presentViewController(std::shared_ptr<platform::ViewController> vc)
{
    return make<Kind::presentViewController>(std::move(vc));
}

RouteTypes RouteTypes::presentViewController__NoNavWrapper(std::shared_ptr<platform::ViewController> vc)
{
    return make<Kind::presentViewController__NoNavWrapper>(std::move(vc));
}

RouteTypes RouteTypes::presentModalViewController(std::shared_ptr<platform::ViewController> vc)
{
    return make<Kind::presentModalViewController>(std::move(vc));
}

// senderView is stored type-erased and only moved, never inspected here.
RouteTypes RouteTypes::presentActivityViewController(std::filesystem::path url, std::any senderView)
{
    return make<Kind::presentActivityViewController>(std::move(url), std::move(senderView));
}

RouteTypes RouteTypes::presentOpenFileViewController(std::vector<std::string> types)
{
    return make<Kind::presentOpenFileViewController>(std::move(types));
}

RouteTypes RouteTypes::openURL(std::string url)
{
    return make<Kind::openURL>(std::move(url));
}

RouteTypes RouteTypes::showAlert(std::string title, std::string message)
{
    return make<Kind::showAlert>(std::move(title), std::move(message));
}

// defaultText and keyboardType may be empty optionals; they are stored exactly as given.
RouteTypes RouteTypes::showTextInputAlert(std::string title, std::string message,
                                          std::optional<std::string> defaultText,
                                          std::optional<KeyboardType> keyboardType, std::string buttonTitle,
                                          std::function<void(const std::string&)> completionBlock)
{
    return make<Kind::showTextInputAlert>(std::move(title), std::move(message), std::move(defaultText),
                                          std::move(keyboardType), std::move(buttonTitle), std::move(completionBlock));
}

RouteTypes RouteTypes::showConfirmationAlert(std::string title, std::string message, std::string buttonTitle,
                                             std::function<void(const AlertAction&)> completionBlock,
                                             std::function<void(const AlertAction&)> cancelBlock)
{
    return make<Kind::showConfirmationAlert>(std::move(title), std::move(message), std::move(buttonTitle),
                                             std::move(completionBlock), std::move(cancelBlock));
}

RouteTypes RouteTypes::showChoicesActionSheet(std::string title, std::string message,
                                              std::vector<std::string> buttonTitles,
                                              std::vector<std::function<void(const AlertAction&)>> completionBlocks,
                                              std::function<void(const AlertAction&)> cancelBlock)
{
    return make<Kind::showChoicesActionSheet>(std::move(title), std::move(message), std::move(buttonTitles),
                                              std::move(completionBlocks), std::move(cancelBlock));
}

// The manager pointer is moved in, so the route shares the caller's manager rather than copying
// it. positionInSequence is copied as given.
RouteTypes RouteTypes::showMIDIWindow(Subdivision subdivision, std::int64_t positionInSequence,
                                      std::shared_ptr<SubdivisionManager> subdivisionManager,
                                      std::function<void()> configureCallback)
{
    return make<Kind::showMIDIWindow>(std::move(subdivision), positionInSequence, std::move(subdivisionManager),
                                      std::move(configureCallback));
}

RouteTypes RouteTypes::showSongPickerWindow(std::vector<std::string> songs,
                                            std::function<void(const std::string&)> callback)
{
    return make<Kind::showSongPickerWindow>(std::move(songs), std::move(callback));
}

RouteTypes RouteTypes::showSaveMetronomeWindow(std::string defaultText, std::vector<FileSystemItem> directories,
                                               std::optional<std::string> subdirectory)
{
    return make<Kind::showSaveMetronomeWindow>(std::move(defaultText), std::move(directories), std::move(subdirectory));
}

// showDoneButton is copied and the other arguments are moved; initialSelections is stored without
// checking it against data.
RouteTypes RouteTypes::showChooserWindow(std::string title, std::vector<std::vector<std::string>> data,
                                         bool showDoneButton, std::vector<std::int64_t> initialSelections,
                                         std::function<void(const std::vector<std::int64_t>&)> callback)
{
    return make<Kind::showChooserWindow>(std::move(title), std::move(data), showDoneButton,
                                         std::move(initialSelections), std::move(callback));
}

// measure, beat and delay are stored as given; nothing here checks their range or that delay is
// non-negative.
RouteTypes RouteTypes::countoffDisplay(std::int64_t measure, std::int64_t beat, double delay)
{
    return make<Kind::countoffDisplay>(measure, beat, delay);
}

RouteTypes RouteTypes::endCountoff(double delay)
{
    return make<Kind::endCountoff>(delay);
}

// Each field value goes through the lambda. A path goes through describeURL. A controller or
// manager becomes a fixed placeholder, or "nil" when empty, so the text never shows the object
// itself. Everything else goes through describe: for example, a KeyboardType field shows as
// "numberPad".
std::string RouteTypes::description() const
{
    return describeWith([](const auto& value) {
        using Value = std::decay_t<decltype(value)>;
        // The branch is chosen at compile time for each field type. std::decay_t strips the const
        // reference the lambda receives, so the std::is_same_v tests compare bare types.
        if constexpr (std::is_same_v<Value, std::filesystem::path>)
            return describeURL(value);
        else if constexpr (std::is_same_v<Value, std::shared_ptr<platform::ViewController>>)
            return std::string(value ? "(ViewController)" : "nil");
        else if constexpr (std::is_same_v<Value, std::shared_ptr<SubdivisionManager>>)
            return std::string(value ? "(SubdivisionManager)" : "nil");
        else
            return describe(value);
    });
}

// The move members below are declared noexcept. This check stops the build if a payload field ever
// gains a move that may throw, rather than leaving that declaration untrue.
static_assert(std::is_nothrow_move_constructible_v<RouteTypes::Payload> &&
              std::is_nothrow_move_assignable_v<RouteTypes::Payload>);

RouteTypes::RouteTypes(const RouteTypes& other) = default;
RouteTypes::RouteTypes(RouteTypes&& other) noexcept = default;
RouteTypes& RouteTypes::operator=(const RouteTypes& other) = default;
RouteTypes& RouteTypes::operator=(RouteTypes&& other) noexcept = default;
RouteTypes::~RouteTypes() = default;

// This and the following factories are the payload-less kinds, so make is called with no fields.
RouteTypes RouteTypes::dismiss()
{
    return make<Kind::dismiss>();
}

RouteTypes RouteTypes::walkthrough()
{
    return make<Kind::walkthrough>();
}

RouteTypes RouteTypes::help()
{
    return make<Kind::help>();
}

RouteTypes RouteTypes::metronomeMainScreen()
{
    return make<Kind::metronomeMainScreen>();
}

RouteTypes RouteTypes::savedScreen()
{
    return make<Kind::savedScreen>();
}

RouteTypes RouteTypes::showAudioExportWindow()
{
    return make<Kind::showAudioExportWindow>();
}

RouteTypes RouteTypes::showMIDIExportWindow()
{
    return make<Kind::showMIDIExportWindow>();
}

RouteTypes RouteTypes::exportingProgressDisplay()
{
    return make<Kind::exportingProgressDisplay>();
}

RouteTypes RouteTypes::dismissExportingProgress()
{
    return make<Kind::dismissExportingProgress>();
}

RouteTypes RouteTypes::beginCalibration()
{
    return make<Kind::beginCalibration>();
}

RouteTypes RouteTypes::endCalibration()
{
    return make<Kind::endCalibration>();
}

RouteTypes RouteTypes::timerEndedDisplay()
{
    return make<Kind::timerEndedDisplay>();
}

} // namespace tactivo
