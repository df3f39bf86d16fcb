/*
 * Wraps one lazily created MIDISynthNode that every member shares. node() builds it on first use
 * from the path soundFontPath() finds, and soundFontReady() asks the node to read that font,
 * printing one console line the first time reading fails. Program changes check their range, the
 * font and the preset before handing the program to the node. Notes, note-offs and All Notes Off
 * go through node_ directly, so they never create the node or read a font. attachToEngine() sets
 * isSetup_ once the node is connected to the main mixer.
 */
#include "core/midi/MIDIBridgeInternal.h"

#include <cstdlib>

#include "core/midi/MIDISynthNode.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioMixerNode.h"
#include "platform/foundation/Console.h"

namespace tactivo {

namespace {

constexpr const char* debianSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";

} // namespace

MIDIBridgeInternal::MIDIBridgeInternal() = default;

MIDIBridgeInternal::~MIDIBridgeInternal() = default;

std::optional<std::filesystem::path> MIDIBridgeInternal::soundFontPath()
{
    // Passing error_code keeps is_regular_file from throwing; a failed check counts as no file.
    std::error_code error;
    // A set, non-empty variable decides alone: if it names no regular file, the Debian bank is not
    // tried. An empty value falls through to the default path.
    if (const char* chosen = std::getenv("TACTIVO_SOUNDFONT"); chosen && *chosen) {
        if (std::filesystem::is_regular_file(chosen, error))
            return std::filesystem::path(chosen);
        return std::nullopt;
    }
    if (std::filesystem::is_regular_file(debianSoundFont, error))
        return std::filesystem::path(debianSoundFont);
    return std::nullopt;
}

const std::shared_ptr<MIDISynthNode>& MIDIBridgeInternal::node()
{
    // Created once and kept, so each later call returns the same node, with or without a path.
    if (!node_)
        node_ = MIDISynthNode::make(soundFontPath());
    return node_;
}

bool MIDIBridgeInternal::soundFontReady()
{
    if (node()->loadSoundFont())
        return true;
    // exchange returns the earlier flag, so only the first failing call prints; later failures
    // return false quietly.
    if (missingSaid_.exchange(true))
        return false;
    // A recorded library error means the synthesizer itself failed; otherwise the font is taken to
    // be missing.
    if (const std::string& reason = node()->synthesizerError(); !reason.empty())
        platform::Console::printLine("The General MIDI synthesizer could not be loaded (" + reason +
                                     "); the internal synthesizer stays silent");
    else
        platform::Console::printLine("No General MIDI sound font found (set TACTIVO_SOUNDFONT or install "
                                     "timgm6mb-soundfont); the internal synthesizer stays silent");
    return false;
}

void MIDIBridgeInternal::prepareForNotes()
{
    // Only the side effect matters: the font is read here instead of on a later call, and the
    // result is dropped.
    soundFontReady();
}

void MIDIBridgeInternal::attachToEngine(platform::AudioEngine& engine)
{
    const auto& synthNode = node();
    engine.attach(synthNode);
    engine.connect(synthNode, engine.mainMixerNode(), std::nullopt);
    // The release store pairs with the acquire load in isSetup(), so a thread that sees true also
    // sees the node attached.
    isSetup_.store(true, std::memory_order_release);
}

void MIDIBridgeInternal::sendProgramChange(std::uint8_t program, std::uint8_t channel)
{
    platform::Console::printLine("Program change...");
    if (program > 127 || channel > 15)
        return;
    if (!soundFontReady())
        return;
    const auto& synthNode = node();
    // Asks for the program in bank 0 of the loaded font.
    if (!synthNode->hasProgram(program)) {
        platform::Console::printLine("Error loading midi: no program " + platform::formatNumber(program) +
                                     " in the sound font");
        return;
    }
    synthNode->programChange(channel, program);
}

void MIDIBridgeInternal::sendVolume(std::uint8_t, std::uint8_t, double)
{ }

void MIDIBridgeInternal::sendNoteOn(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay)
{
    // Uses node_, not node(), so a render-thread call never creates the node; notes sent before
    // one exists are dropped.
    if (!node_ || note > 127 || channel > 15)
        return;
    // Status 0x90 | channel is Note On, so channel 3 gives 0x93; velocity is capped at 127.
    node_->post(static_cast<std::uint8_t>(0x90 | channel), note, velocity > 127 ? 127 : velocity, delay);
}

void MIDIBridgeInternal::sendNoteOff(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay)
{
    if (!node_ || note > 127 || channel > 15)
        return;
    // Status 0x80 | channel is Note Off, so channel 3 gives 0x83.
    node_->post(static_cast<std::uint8_t>(0x80 | channel), note, velocity > 127 ? 127 : velocity, delay);
}

void MIDIBridgeInternal::allNotesOff()
{
    if (node_)
        node_->allNotesOff();
}

void MIDIBridgeInternal::setOutputLatency(double seconds)
{
    node()->setOutputLatency(seconds);
}

} // namespace tactivo
