/*
 * Declares ControlType, a tagged union over 72 control kinds built on the TaggedUnion base.
 * ControlTypeCases supplies its Kind enum, its payload structs, the Payload variant and the
 * kind-to-payload mapping. payloadIndex ties each Kind to one variant alternative: kinds with
 * their own payload are listed by name, and the rest are split by position around Kind::help into
 * SubdivisionControl and std::monostate. Callers build values through the static factories, which
 * take exactly the fields of the kind's payload; subdivisionID() and description() read them back.
 * Because names follows Kind's order, Kind, names and payloadIndex must change together.
 */
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/store/KeyboardType.h"
#include "app/store/TaggedUnion.h"
#include "core/model/Metronome.h"
#include "core/storage/FileSystemItem.h"

namespace tactivo {

// The cases of ControlType and their payloads.
struct ControlTypeCases {
    // Declaration order: the cases with payload, then the plain ones.
    enum class Kind : std::uint8_t {
        probability,
        volumeVariation,
        muted,
        volume,
        minVolume,
        sound,
        duration,
        offsetIncrement,
        offsetFraction,
        swings,
        swingAmount,
        matchSwing,
        matchSwingButton,
        sequencer,
        sequenceLength,
        sequenceRepeatType,
        removeButton,
        useMIDI,
        midiVolumeToVelocity,
        midiInternalSynth,
        midiChannel,
        midiPatch,
        reorderSubdivision,
        subdivisionColor,
        resetStats,
        subdivisionInfo,
        subdivisionSlider,
        subdivisionKnob,
        upDownValueButton,
        metronomeInfo,
        saveMetronome,
        showSaveMetronomeWindow,
        exportMetronomeItemData,
        renameItem,
        playlistScreen,
        navigateToDirectory,
        playlistAddSongButton,
        // This is the first plain case, and payloadIndex's default branch compares against it. A
        // new plain case must therefore go at or after here, and a new case that needs a
        // subdivision identifier must go before it.
        help,
        about,
        walkthrough,
        abletonLink,
        theme,
        usage,
        disableAutolock,
        playInBackground,
        mixWithOthers,
        hapticFeedback,
        insertEveryBeat,
        downbeatSettings,
        showDownbeat,
        showVisualMetronome,
        animateSubdivisions,
        sliderMode,
        presets,
        inspectorShowTab,
        inspectorShowPeakLines,
        inspectorPeakAmplicationFactor,
        inspectorInputType,
        inspectorMidiChannel,
        wheelShowTab,
        gridShowTab,
        exportAll,
        exportAudio,
        exportMIDI,
        exportLength,
        addSubdivision,
        timeSignatureButton,
        inaudibleBarsButton,
        upDown,
        saveFolderRadio,
        addPlaylist,
        // This is the last of the 72 cases, which fit the uint8_t underlying type. A new case also
        // needs the names array resized to match.
        midiPatchButton,
    };

    // This payload serves probability to swingAmount, matchSwingButton to midiPatch, and
    // subdivisionInfo to subdivisionKnob: the kinds before help that payloadIndex's switch does
    // not name.
    struct SubdivisionControl {
        std::string subdivisionID;
        // Each labels array here and below lists its struct's fields by name in declaration order,
        // so the two must be kept in step when a field changes.
        static constexpr std::string_view labels[] = {"subdivisionID"};
    };
    struct MatchSwing {
        std::string subdivisionID;
        // Defaults to false when the struct is built without it; the matchSwing factory always
        // passes a value.
        bool applyToAll = false;
        static constexpr std::string_view labels[] = {"subdivisionID", "applyToAll"};
    };
    struct ReorderSubdivision {
        std::string subdivisionID;
        // Signed 64-bit, so negative values can be stored; it is zero when not set.
        std::int64_t moveBy = 0;
        static constexpr std::string_view labels[] = {"subdivisionID", "moveBy"};
    };
    struct SubdivisionColor {
        std::string subdivisionID;
        // An absent color is a distinct state from every number, 0 included.
        std::optional<std::int64_t> color;
        static constexpr std::string_view labels[] = {"subdivisionID", "color"};
    };
    struct ResetStats {
        // May be empty; calling an empty std::function throws std::bad_function_call.
        std::function<void()> callback;
        static constexpr std::string_view labels[] = {"callback"};
    };
    struct UpDownValueButton {
        std::string title;
        std::string message;
        // Absent and empty text are different values.
        std::optional<std::string> defaultText;
        std::optional<KeyboardType> keyboardType;
        std::function<void(const std::string&)> completionBlock;
        static constexpr std::string_view labels[] = {"title", "message", "defaultText", "keyboardType",
                                                      "completionBlock"};
    };
    struct MetronomeInfo {
        std::optional<Metronome> metronome;
        static constexpr std::string_view labels[] = {"metronome"};
    };
    struct SaveMetronome {
        std::string title;
        std::optional<std::string> subdirectory;
        static constexpr std::string_view labels[] = {"title", "subdirectory"};
    };
    struct ShowSaveMetronomeWindow {
        // Absent here differs from an empty string, as in SaveMetronome.
        std::optional<std::string> subdirectory;
        static constexpr std::string_view labels[] = {"subdirectory"};
    };
    struct ExportMetronomeItemData {
        AnyMetronomeItem metronomeItem;
        // Holds any copy-constructible type; reading it needs std::any_cast to the exact stored
        // type.
        std::any senderView;
        static constexpr std::string_view labels[] = {"metronomeItem", "senderView"};
    };
    struct RenameItem {
        // A FileSystemItem despite the field's name.
        FileSystemItem metronomeItem;
        static constexpr std::string_view labels[] = {"metronomeItem"};
    };
    struct PlaylistScreen {
        FileSystemItem playlist;
        static constexpr std::string_view labels[] = {"playlist"};
    };
    struct NavigateToDirectory {
        std::string directory;
        static constexpr std::string_view labels[] = {"directory"};
    };
    struct PlaylistAddSongButton {
        std::vector<std::string> songs;
        std::function<void(const std::string&)> callback;
        static constexpr std::string_view labels[] = {"songs", "callback"};
    };

    using Payload =
        std::variant<std::monostate, SubdivisionControl, MatchSwing, ReorderSubdivision, SubdivisionColor, ResetStats,
                     UpDownValueButton, MetronomeInfo, SaveMetronome, ShowSaveMetronomeWindow, ExportMetronomeItemData,
                     RenameItem, PlaylistScreen, NavigateToDirectory, PlaylistAddSongButton>;

    // The controls of one subdivision share one shape; the rest have their own.
    static constexpr std::size_t payloadIndex(Kind kind)
    {
        using tagged::indexOf;
        // For example, Kind::subdivisionColor hits its named case and gets SubdivisionColor's
        // index. Kind::volume is not named and comes before help, so it gets SubdivisionControl's.
        // Kind::theme is not named and comes at or after help, so it gets std::monostate's.
        switch (kind) {
        case Kind::matchSwing:
            return indexOf<Payload, MatchSwing>;
        case Kind::reorderSubdivision:
            return indexOf<Payload, ReorderSubdivision>;
        case Kind::subdivisionColor:
            return indexOf<Payload, SubdivisionColor>;
        case Kind::resetStats:
            return indexOf<Payload, ResetStats>;
        case Kind::upDownValueButton:
            return indexOf<Payload, UpDownValueButton>;
        case Kind::metronomeInfo:
            return indexOf<Payload, MetronomeInfo>;
        case Kind::saveMetronome:
            return indexOf<Payload, SaveMetronome>;
        case Kind::showSaveMetronomeWindow:
            return indexOf<Payload, ShowSaveMetronomeWindow>;
        case Kind::exportMetronomeItemData:
            return indexOf<Payload, ExportMetronomeItemData>;
        case Kind::renameItem:
            return indexOf<Payload, RenameItem>;
        case Kind::playlistScreen:
            return indexOf<Payload, PlaylistScreen>;
        case Kind::navigateToDirectory:
            return indexOf<Payload, NavigateToDirectory>;
        case Kind::playlistAddSongButton:
            return indexOf<Payload, PlaylistAddSongButton>;
        default:
            // The comparison uses the scoped enum's declaration order, so matchSwingButton and
            // subdivisionKnob land on SubdivisionControl, and midiPatchButton on std::monostate.
            return kind < Kind::help ? indexOf<Payload, SubdivisionControl> : indexOf<Payload, std::monostate>;
        }
    }

    // Defined in ControlType.cpp; entries follow Kind's declaration order.
    static const std::array<std::string_view, 72> names;
};

// Names the control a generic control action comes from. Controls of one
// subdivision carry its identifier, controls that open a dialog carry what the
// dialog needs, stand-alone controls carry nothing. Consumers match on kind()
// and read the payload; values are never compared as a whole.
class ControlType : public TaggedUnion<ControlType, ControlTypeCases> {
public:
    // Factories take their payload fields by value, so callers can move strings and callbacks in.
    static ControlType probability(std::string subdivisionID);
    static ControlType volumeVariation(std::string subdivisionID);
    static ControlType muted(std::string subdivisionID);
    static ControlType volume(std::string subdivisionID);
    static ControlType minVolume(std::string subdivisionID);
    static ControlType sound(std::string subdivisionID);
    static ControlType duration(std::string subdivisionID);
    static ControlType offsetIncrement(std::string subdivisionID);
    static ControlType offsetFraction(std::string subdivisionID);
    static ControlType swings(std::string subdivisionID);
    static ControlType swingAmount(std::string subdivisionID);
    // applyToAll goes into MatchSwing alongside the identifier, which subdivisionID() still finds.
    static ControlType matchSwing(std::string subdivisionID, bool applyToAll);
    static ControlType matchSwingButton(std::string subdivisionID);
    static ControlType sequencer(std::string subdivisionID);
    static ControlType sequenceLength(std::string subdivisionID);
    static ControlType sequenceRepeatType(std::string subdivisionID);
    static ControlType removeButton(std::string subdivisionID);
    static ControlType useMIDI(std::string subdivisionID);
    static ControlType midiVolumeToVelocity(std::string subdivisionID);
    static ControlType midiInternalSynth(std::string subdivisionID);
    static ControlType midiChannel(std::string subdivisionID);
    static ControlType midiPatch(std::string subdivisionID);
    static ControlType reorderSubdivision(std::string subdivisionID, std::int64_t moveBy);
    static ControlType subdivisionColor(std::string subdivisionID, std::optional<std::int64_t> color);
    // Declared among the subdivision factories but carries no identifier; subdivisionID() returns
    // null for it.
    static ControlType resetStats(std::function<void()> callback);
    static ControlType subdivisionInfo(std::string subdivisionID);
    static ControlType subdivisionSlider(std::string subdivisionID);
    static ControlType subdivisionKnob(std::string subdivisionID);
    // Parameter order matches UpDownValueButton's fields and labels.
    static ControlType upDownValueButton(std::string title, std::string message, std::optional<std::string> defaultText,
                                         std::optional<KeyboardType> keyboardType,
                                         std::function<void(const std::string&)> completionBlock);
    static ControlType metronomeInfo(std::optional<Metronome> metronome);
    static ControlType saveMetronome(std::string title, std::optional<std::string> subdirectory);
    static ControlType showSaveMetronomeWindow(std::optional<std::string> subdirectory);
    static ControlType exportMetronomeItemData(AnyMetronomeItem metronomeItem, std::any senderView);
    static ControlType renameItem(FileSystemItem metronomeItem);
    static ControlType playlistScreen(FileSystemItem playlist);
    static ControlType navigateToDirectory(std::string directory);
    static ControlType playlistAddSongButton(std::vector<std::string> songs,
                                             std::function<void(const std::string&)> callback);

    // Plain kinds from here on carry std::monostate.
    static ControlType help();
    static ControlType about();
    static ControlType walkthrough();
    static ControlType abletonLink();
    static ControlType theme();
    static ControlType usage();
    static ControlType disableAutolock();
    static ControlType playInBackground();
    static ControlType mixWithOthers();
    static ControlType hapticFeedback();
    static ControlType insertEveryBeat();
    static ControlType downbeatSettings();
    static ControlType showDownbeat();
    static ControlType showVisualMetronome();
    static ControlType animateSubdivisions();
    static ControlType sliderMode();
    static ControlType presets();
    static ControlType inspectorShowTab();
    static ControlType inspectorShowPeakLines();
    static ControlType inspectorPeakAmplicationFactor();
    static ControlType inspectorInputType();
    static ControlType inspectorMidiChannel();
    static ControlType wheelShowTab();
    static ControlType gridShowTab();
    static ControlType exportAll();
    static ControlType exportAudio();
    static ControlType exportMIDI();
    static ControlType exportLength();
    static ControlType addSubdivision();
    static ControlType timeSignatureButton();
    static ControlType inaudibleBarsButton();
    static ControlType upDown();
    static ControlType saveFolderRadio();
    static ControlType addPlaylist();
    static ControlType midiPatchButton();

    // The subdivision identifier of a control that belongs to one subdivision, else null.
    const std::string* subdivisionID() const;

    // "probability(subdivisionID: \"…\")", "upDown".
    std::string description() const;

    // Copying and moving the payload's variant instantiates a table per
    // alternative: done once here, not in every file that holds one.
    ControlType(const ControlType& other);
    // noexcept relies on the static_assert in ControlType.cpp that every Payload alternative moves
    // without throwing.
    ControlType(ControlType&& other) noexcept;
    ControlType& operator=(const ControlType& other);
    ControlType& operator=(ControlType&& other) noexcept;
    ~ControlType();

private:
    // Gives the TaggedUnion base access to ControlType's private members.
    friend TaggedUnion;
    using TaggedUnion::TaggedUnion;
};

// Lets code that calls describe on any value, such as the generic lambda in description(), format
// a ControlType too.
inline std::string describe(const ControlType& value)
{
    return value.description();
}

} // namespace tactivo
