#include "app/store/RouteTypes.h"

#include <array>

#include "app/store/ValueDescription.h"

namespace tactivo {

namespace {

constexpr std::array<std::string_view, 30> caseNames = {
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

std::string describeCallbacks(std::size_t count)
{
    std::string text = "[";
    for (std::size_t index = 0; index < count; ++index)
        text += index == 0 ? "(Function)" : ", (Function)";
    return text + "]";
}

} // namespace

RouteTypes RouteTypes::presentSafariController(std::string urlString)
{
    return RouteTypes(Kind::presentSafariController, PresentSafariController{std::move(urlString)});
}

RouteTypes RouteTypes::pushViewController(std::shared_ptr<platform::ViewController> vc)
{
    return RouteTypes(Kind::pushViewController, PushViewController{std::move(vc)});
}

RouteTypes RouteTypes::presentViewController(std::shared_ptr<platform::ViewController> vc)
{
    return RouteTypes(Kind::presentViewController, PresentViewController{std::move(vc)});
}

RouteTypes RouteTypes::presentViewController__NoNavWrapper(std::shared_ptr<platform::ViewController> vc)
{
    return RouteTypes(Kind::presentViewController__NoNavWrapper, PresentViewControllerNoNavWrapper{std::move(vc)});
}

RouteTypes RouteTypes::presentModalViewController(std::shared_ptr<platform::ViewController> vc)
{
    return RouteTypes(Kind::presentModalViewController, PresentModalViewController{std::move(vc)});
}

RouteTypes RouteTypes::presentActivityViewController(std::filesystem::path url, std::any senderView)
{
    return RouteTypes(Kind::presentActivityViewController,
                      PresentActivityViewController{std::move(url), std::move(senderView)});
}

RouteTypes RouteTypes::presentOpenFileViewController(std::vector<std::string> types)
{
    return RouteTypes(Kind::presentOpenFileViewController, PresentOpenFileViewController{std::move(types)});
}

RouteTypes RouteTypes::openURL(std::string url)
{
    return RouteTypes(Kind::openURL, OpenURL{std::move(url)});
}

RouteTypes RouteTypes::showAlert(std::string title, std::string message)
{
    return RouteTypes(Kind::showAlert, ShowAlert{std::move(title), std::move(message)});
}

RouteTypes RouteTypes::showTextInputAlert(std::string title, std::string message,
                                          std::optional<std::string> defaultText,
                                          std::optional<KeyboardType> keyboardType, std::string buttonTitle,
                                          std::function<void(const std::string&)> completionBlock)
{
    return RouteTypes(Kind::showTextInputAlert,
                      ShowTextInputAlert{std::move(title), std::move(message), std::move(defaultText),
                                         std::move(keyboardType), std::move(buttonTitle), std::move(completionBlock)});
}

RouteTypes RouteTypes::showConfirmationAlert(std::string title, std::string message, std::string buttonTitle,
                                             std::function<void(const AlertAction&)> completionBlock,
                                             std::function<void(const AlertAction&)> cancelBlock)
{
    return RouteTypes(Kind::showConfirmationAlert,
                      ShowConfirmationAlert{std::move(title), std::move(message), std::move(buttonTitle),
                                            std::move(completionBlock), std::move(cancelBlock)});
}

RouteTypes RouteTypes::showChoicesActionSheet(std::string title, std::string message,
                                              std::vector<std::string> buttonTitles,
                                              std::vector<std::function<void(const AlertAction&)>> completionBlocks,
                                              std::function<void(const AlertAction&)> cancelBlock)
{
    return RouteTypes(Kind::showChoicesActionSheet,
                      ShowChoicesActionSheet{std::move(title), std::move(message), std::move(buttonTitles),
                                             std::move(completionBlocks), std::move(cancelBlock)});
}

RouteTypes RouteTypes::showMIDIWindow(Subdivision subdivision, std::int64_t positionInSequence,
                                      std::shared_ptr<SubdivisionManager> subdivisionManager,
                                      std::function<void()> configureCallback)
{
    return RouteTypes(Kind::showMIDIWindow,
                      ShowMIDIWindow{std::move(subdivision), positionInSequence, std::move(subdivisionManager),
                                     std::move(configureCallback)});
}

RouteTypes RouteTypes::showSongPickerWindow(std::vector<std::string> songs,
                                            std::function<void(const std::string&)> callback)
{
    return RouteTypes(Kind::showSongPickerWindow, ShowSongPickerWindow{std::move(songs), std::move(callback)});
}

RouteTypes RouteTypes::showSaveMetronomeWindow(std::string defaultText, std::vector<FileSystemItem> directories,
                                               std::optional<std::string> subdirectory)
{
    return RouteTypes(Kind::showSaveMetronomeWindow,
                      ShowSaveMetronomeWindow{std::move(defaultText), std::move(directories), std::move(subdirectory)});
}

RouteTypes RouteTypes::showChooserWindow(std::string title, std::vector<std::vector<std::string>> data,
                                         bool showDoneButton, std::vector<std::int64_t> initialSelections,
                                         std::function<void(const std::vector<std::int64_t>&)> callback)
{
    return RouteTypes(Kind::showChooserWindow, ShowChooserWindow{std::move(title), std::move(data), showDoneButton,
                                                                 std::move(initialSelections), std::move(callback)});
}

RouteTypes RouteTypes::countoffDisplay(std::int64_t measure, std::int64_t beat, double delay)
{
    return RouteTypes(Kind::countoffDisplay, CountoffDisplay{measure, beat, delay});
}

RouteTypes RouteTypes::endCountoff(double delay)
{
    return RouteTypes(Kind::endCountoff, EndCountoff{delay});
}

std::string_view RouteTypes::name(Kind kind)
{
    return caseNames[static_cast<std::size_t>(kind)];
}

std::string RouteTypes::description() const
{
    const std::string_view caseName = name(kind_);
    return std::visit(
        [caseName](const auto& value) -> std::string {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, std::monostate>) {
                return std::string(caseName);
            } else if constexpr (std::is_same_v<Case, PresentSafariController>) {
                return describeCase(caseName, {{"urlString", describe(value.urlString)}});
            } else if constexpr (std::is_same_v<Case, PushViewController>) {
                return describeCase(caseName,
                                    {{"vc", (value.vc ? std::string("(ViewController)") : std::string("nil"))}});
            } else if constexpr (std::is_same_v<Case, PresentViewController>) {
                return describeCase(caseName,
                                    {{"vc", (value.vc ? std::string("(ViewController)") : std::string("nil"))}});
            } else if constexpr (std::is_same_v<Case, PresentViewControllerNoNavWrapper>) {
                return describeCase(caseName,
                                    {{"vc", (value.vc ? std::string("(ViewController)") : std::string("nil"))}});
            } else if constexpr (std::is_same_v<Case, PresentModalViewController>) {
                return describeCase(caseName,
                                    {{"vc", (value.vc ? std::string("(ViewController)") : std::string("nil"))}});
            } else if constexpr (std::is_same_v<Case, PresentActivityViewController>) {
                return describeCase(caseName, {{"url", describeURL(value.url)},
                                               {"senderView", (value.senderView.has_value() ? std::string("(Any)")
                                                                                            : std::string("nil"))}});
            } else if constexpr (std::is_same_v<Case, PresentOpenFileViewController>) {
                return describeCase(caseName, {{"types", describe(value.types)}});
            } else if constexpr (std::is_same_v<Case, OpenURL>) {
                return describeCase(caseName, {{"url", describe(value.url)}});
            } else if constexpr (std::is_same_v<Case, ShowAlert>) {
                return describeCase(caseName, {{"title", describe(value.title)}, {"message", describe(value.message)}});
            } else if constexpr (std::is_same_v<Case, ShowTextInputAlert>) {
                return describeCase(caseName, {{"title", describe(value.title)},
                                               {"message", describe(value.message)},
                                               {"defaultText", describe(value.defaultText)},
                                               {"keyboardType", describe(value.keyboardType)},
                                               {"buttonTitle", describe(value.buttonTitle)},
                                               {"completionBlock", describeCallback()}});
            } else if constexpr (std::is_same_v<Case, ShowConfirmationAlert>) {
                return describeCase(caseName, {{"title", describe(value.title)},
                                               {"message", describe(value.message)},
                                               {"buttonTitle", describe(value.buttonTitle)},
                                               {"completionBlock", describeCallback()},
                                               {"cancelBlock", describeCallback()}});
            } else if constexpr (std::is_same_v<Case, ShowChoicesActionSheet>) {
                return describeCase(caseName, {{"title", describe(value.title)},
                                               {"message", describe(value.message)},
                                               {"buttonTitles", describe(value.buttonTitles)},
                                               {"completionBlocks", describeCallbacks(value.completionBlocks.size())},
                                               {"cancelBlock", describeCallback()}});
            } else if constexpr (std::is_same_v<Case, ShowMIDIWindow>) {
                return describeCase(
                    caseName, {{"subdivision", describe(value.subdivision)},
                               {"positionInSequence", describe(value.positionInSequence)},
                               {"subdivisionManager",
                                (value.subdivisionManager ? std::string("(SubdivisionManager)") : std::string("nil"))},
                               {"configureCallback", describeCallback()}});
            } else if constexpr (std::is_same_v<Case, ShowSongPickerWindow>) {
                return describeCase(caseName, {{"songs", describe(value.songs)}, {"callback", describeCallback()}});
            } else if constexpr (std::is_same_v<Case, ShowSaveMetronomeWindow>) {
                return describeCase(caseName, {{"defaultText", describe(value.defaultText)},
                                               {"directories", describe(value.directories)},
                                               {"subdirectory", describe(value.subdirectory)}});
            } else if constexpr (std::is_same_v<Case, ShowChooserWindow>) {
                return describeCase(caseName, {{"title", describe(value.title)},
                                               {"data", describe(value.data)},
                                               {"showDoneButton", describe(value.showDoneButton)},
                                               {"initialSelections", describe(value.initialSelections)},
                                               {"callback", describeCallback()}});
            } else if constexpr (std::is_same_v<Case, CountoffDisplay>) {
                return describeCase(caseName, {{"measure", describe(value.measure)},
                                               {"beat", describe(value.beat)},
                                               {"delay", describe(value.delay)}});
            } else if constexpr (std::is_same_v<Case, EndCountoff>) {
                return describeCase(caseName, {{"delay", describe(value.delay)}});
            }
        },
        payload_);
}

} // namespace tactivo
