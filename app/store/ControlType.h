#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/store/KeyboardType.h"
#include "core/model/Metronome.h"
#include "core/storage/FileSystemItem.h"

namespace tactivo {

// Names the control a generic control action comes from. Controls of one
// subdivision carry its identifier, controls that open a dialog carry what the
// dialog needs, stand-alone controls carry nothing. Consumers match on kind()
// and read the payload; values are never compared as a whole.
class ControlType {
public:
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
        midiPatchButton,
    };

    struct SubdivisionControl {
        std::string subdivisionID;
    };
    struct MatchSwing {
        std::string subdivisionID;
        bool applyToAll = false;
    };
    struct ReorderSubdivision {
        std::string subdivisionID;
        std::int64_t moveBy = 0;
    };
    struct SubdivisionColor {
        std::string subdivisionID;
        std::optional<std::int64_t> color;
    };
    struct ResetStats {
        std::function<void()> callback;
    };
    struct UpDownValueButton {
        std::string title;
        std::string message;
        std::optional<std::string> defaultText;
        std::optional<KeyboardType> keyboardType;
        std::function<void(const std::string&)> completionBlock;
    };
    struct MetronomeInfo {
        std::optional<Metronome> metronome;
    };
    struct SaveMetronome {
        std::string title;
        std::optional<std::string> subdirectory;
    };
    struct ShowSaveMetronomeWindow {
        std::optional<std::string> subdirectory;
    };
    struct ExportMetronomeItemData {
        AnyMetronomeItem metronomeItem;
        std::any senderView;
    };
    struct RenameItem {
        FileSystemItem metronomeItem;
    };
    struct PlaylistScreen {
        FileSystemItem playlist;
    };
    struct NavigateToDirectory {
        std::string directory;
    };
    struct PlaylistAddSongButton {
        std::vector<std::string> songs;
        std::function<void(const std::string&)> callback;
    };

    using Payload =
        std::variant<std::monostate, SubdivisionControl, MatchSwing, ReorderSubdivision, SubdivisionColor, ResetStats,
                     UpDownValueButton, MetronomeInfo, SaveMetronome, ShowSaveMetronomeWindow, ExportMetronomeItemData,
                     RenameItem, PlaylistScreen, NavigateToDirectory, PlaylistAddSongButton>;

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
    static ControlType resetStats(std::function<void()> callback);
    static ControlType subdivisionInfo(std::string subdivisionID);
    static ControlType subdivisionSlider(std::string subdivisionID);
    static ControlType subdivisionKnob(std::string subdivisionID);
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

    static ControlType help() { return ControlType(Kind::help, std::monostate{}); }
    static ControlType about() { return ControlType(Kind::about, std::monostate{}); }
    static ControlType walkthrough() { return ControlType(Kind::walkthrough, std::monostate{}); }
    static ControlType abletonLink() { return ControlType(Kind::abletonLink, std::monostate{}); }
    static ControlType theme() { return ControlType(Kind::theme, std::monostate{}); }
    static ControlType usage() { return ControlType(Kind::usage, std::monostate{}); }
    static ControlType disableAutolock() { return ControlType(Kind::disableAutolock, std::monostate{}); }
    static ControlType playInBackground() { return ControlType(Kind::playInBackground, std::monostate{}); }
    static ControlType mixWithOthers() { return ControlType(Kind::mixWithOthers, std::monostate{}); }
    static ControlType hapticFeedback() { return ControlType(Kind::hapticFeedback, std::monostate{}); }
    static ControlType insertEveryBeat() { return ControlType(Kind::insertEveryBeat, std::monostate{}); }
    static ControlType downbeatSettings() { return ControlType(Kind::downbeatSettings, std::monostate{}); }
    static ControlType showDownbeat() { return ControlType(Kind::showDownbeat, std::monostate{}); }
    static ControlType showVisualMetronome() { return ControlType(Kind::showVisualMetronome, std::monostate{}); }
    static ControlType animateSubdivisions() { return ControlType(Kind::animateSubdivisions, std::monostate{}); }
    static ControlType sliderMode() { return ControlType(Kind::sliderMode, std::monostate{}); }
    static ControlType presets() { return ControlType(Kind::presets, std::monostate{}); }
    static ControlType inspectorShowTab() { return ControlType(Kind::inspectorShowTab, std::monostate{}); }
    static ControlType inspectorShowPeakLines() { return ControlType(Kind::inspectorShowPeakLines, std::monostate{}); }
    static ControlType inspectorPeakAmplicationFactor()
    {
        return ControlType(Kind::inspectorPeakAmplicationFactor, std::monostate{});
    }
    static ControlType inspectorInputType() { return ControlType(Kind::inspectorInputType, std::monostate{}); }
    static ControlType inspectorMidiChannel() { return ControlType(Kind::inspectorMidiChannel, std::monostate{}); }
    static ControlType wheelShowTab() { return ControlType(Kind::wheelShowTab, std::monostate{}); }
    static ControlType gridShowTab() { return ControlType(Kind::gridShowTab, std::monostate{}); }
    static ControlType exportAll() { return ControlType(Kind::exportAll, std::monostate{}); }
    static ControlType exportAudio() { return ControlType(Kind::exportAudio, std::monostate{}); }
    static ControlType exportMIDI() { return ControlType(Kind::exportMIDI, std::monostate{}); }
    static ControlType exportLength() { return ControlType(Kind::exportLength, std::monostate{}); }
    static ControlType addSubdivision() { return ControlType(Kind::addSubdivision, std::monostate{}); }
    static ControlType timeSignatureButton() { return ControlType(Kind::timeSignatureButton, std::monostate{}); }
    static ControlType inaudibleBarsButton() { return ControlType(Kind::inaudibleBarsButton, std::monostate{}); }
    static ControlType upDown() { return ControlType(Kind::upDown, std::monostate{}); }
    static ControlType saveFolderRadio() { return ControlType(Kind::saveFolderRadio, std::monostate{}); }
    static ControlType addPlaylist() { return ControlType(Kind::addPlaylist, std::monostate{}); }
    static ControlType midiPatchButton() { return ControlType(Kind::midiPatchButton, std::monostate{}); }

    Kind kind() const { return kind_; }
    const Payload& payload() const { return payload_; }
    // The payload when it is of that shape, else null.
    template <class Case> const Case* as() const { return std::get_if<Case>(&payload_); }
    // The subdivision identifier of a control that belongs to one subdivision, else null.
    const std::string* subdivisionID() const;

    static std::string_view name(Kind kind);
    // "probability(subdivisionID: \"…\")", "upDown".
    std::string description() const;

private:
    ControlType(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) { }

    Kind kind_;
    Payload payload_;
};

inline std::string describe(const ControlType& value)
{
    return value.description();
}

} // namespace tactivo
