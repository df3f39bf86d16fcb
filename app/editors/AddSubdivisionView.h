#pragma once

#include "app/editors/CommonSubdivisions.h"
#include "app/editors/FilesystemRepresentationListDownloader.h"
#include "app/editors/SubdivisionFraction.h"
#include "app/store/FilesystemRepresentation.h"
#include "app/store/Middleware.h"
#include "core/model/Subdivision.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/Subscription.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QComboBox;

namespace tactivo {

class AddSubdivisionItemView;
class FormSection;
class NavigationHeader;
class PickerWithKeyboard;
class SubdivisionManager;
class TactivoStore;

namespace platform {
class ViewController;
} // namespace platform

// What "Add" creates: a common note value, a loaded preset as it was
// listed, the custom fraction, or one click on every beat.
struct AddSubdivisionType {
    struct PresetSubdivision {
        Subdivision preset;
        bool operator==(const PresetSubdivision&) const = default;
    };
    struct CustomSubdivision {
        bool operator==(const CustomSubdivision&) const = default;
    };
    struct EveryBeat {
        bool operator==(const EveryBeat&) const = default;
    };

    std::variant<CommonSubdivisions, PresetSubdivision, CustomSubdivision, EveryBeat> value =
        CommonSubdivisions::Quarter;

    bool operator==(const AddSubdivisionType&) const = default;
};

// The full-screen form that adds one subdivision to the current metronome:
// Cancel, "Add Subdivision" and Add over the sound, the custom fraction, the
// common note values, the saved presets (sorted by name as they load) and
// the every-beat row. Choosing changes only the screen's own state; Add
// dispatches the new record and the dismiss, Cancel only the dismiss.
class AddSubdivisionView : public QWidget {
public:
    using FileList = std::vector<FilesystemRepresentation>;

    // The imported sounds' list; `owner` keeps it alive.
    struct Samples {
        platform::Published<FileList>* list = nullptr;
        std::shared_ptr<void> owner;
    };

    AddSubdivisionView(std::shared_ptr<SubdivisionManager> subdivisionManager,
                       std::shared_ptr<FilesystemRepresentationListDownloader> loadedPresets, Samples samplesSlice,
                       DispatchFunction dispatch, std::vector<std::string> selectedSoundTypes,
                       QWidget* parent = nullptr);
    ~AddSubdivisionView() override;

    // The hosted screen the router presents: a new preset loader over a new
    // slice of the store's presets, a new slice of its sounds, and a built-in
    // sound chosen at random.
    static std::shared_ptr<platform::ViewController>
    makeController(const std::shared_ptr<SubdivisionManager>& subdivisionManager, TactivoStore& store,
                   const DispatchFunction& dispatch);

    // The imported sounds' file names, then the built-in choices.
    static std::vector<std::vector<std::string>> soundChoices(const FileList& samples);
    // The record Add sends, before its MIDI channel is chosen.
    static Subdivision makeSubdivision(const AddSubdivisionType& selection, SubdivisionFraction custom,
                                       const std::vector<std::string>& sound);
    // Presets in the order shown: by name, code point by code point, equal
    // names in the order they loaded.
    static std::vector<FileSystemItem> sortedPresets(std::vector<FileSystemItem> items);

    void confirm();
    void cancel();

    // Shows the screen's state and the lists as they are now; never dispatches.
    void apply();

    const AddSubdivisionType& selection() const { return selection_; }
    SubdivisionFraction customSubdivisionState() const { return customSubdivisionState_; }
    const std::vector<std::string>& selectedSoundTypes() const { return selectedSoundTypes_; }

    NavigationHeader* header() const { return header_; }
    QComboBox* soundPicker() const { return soundPicker_; }
    PickerWithKeyboard* customField() const { return customField_; }
    AddSubdivisionItemView* customRow() const { return customRow_; }
    const std::vector<AddSubdivisionItemView*>& commonRows() const { return commonRows_; }
    // In the order shown.
    const std::vector<AddSubdivisionItemView*>& presetRows() const { return presetRows_; }
    AddSubdivisionItemView* everyBeatRow() const { return everyBeatRow_; }
    // The loaded presets in the order their rows show.
    std::vector<FileSystemItem> shownPresets() const;
    FormSection* commonSection() const { return commonSection_; }
    FormSection* presetSection() const { return presetSection_; }
    FormSection* everyBeatSection() const { return everyBeatSection_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct PresetEntry {
        FileSystemItem item;
        AddSubdivisionItemView* row;
    };

    void choose(AddSubdivisionType selection);
    void presetsPublished(const std::vector<FileSystemItem>& items);
    const PresetEntry& insertPreset(const FileSystemItem& item);
    void applyPresetRow(const PresetEntry& entry);
    void clearPresets();
    void applySounds();
    AddSubdivisionItemView* makeRow(QWidget* parent);

    std::shared_ptr<SubdivisionManager> subdivisionManager_;
    std::shared_ptr<FilesystemRepresentationListDownloader> loadedPresets_;
    Samples samples_;
    const DispatchFunction dispatch_;

    std::vector<std::string> selectedSoundTypes_;
    AddSubdivisionType selection_;
    SubdivisionFraction customSubdivisionState_{1, 1};

    NavigationHeader* header_;
    QComboBox* soundPicker_;
    PickerWithKeyboard* customField_;
    AddSubdivisionItemView* customRow_;
    FormSection* commonSection_;
    FormSection* presetSection_;
    FormSection* everyBeatSection_;
    QWidget* presetList_;
    std::vector<AddSubdivisionItemView*> commonRows_;
    std::vector<AddSubdivisionItemView*> presetRows_;
    AddSubdivisionItemView* everyBeatRow_;

    std::vector<PresetEntry> presets_; // sorted as shown
    std::size_t presetsSeen_ = 0;      // of the loader's list
    std::vector<std::vector<std::string>> shownSoundChoices_;
    bool built_ = false;
    std::vector<platform::Subscription> observations_;
};

} // namespace tactivo
