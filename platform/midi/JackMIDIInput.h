#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/midi/MIDIBackend.h"

namespace tactivo::platform {

// How long a call that reaches a JACK server waits for its answer.
constexpr std::chrono::milliseconds jackServerAnswerLimit{3000};

// Runs `work`, which may wait on a JACK server, as finishedWithin does with
// jackServerAnswerLimit; true when it finished in time. Such works run one at
// a time: when a client open finds its server gone, libjack frees every
// client of the process, also one whose call still waits in another thread.
// A work started inside another (a failed connection closed where it was
// made) runs at once, within the bound of the one around it.
bool reachJackServer(std::function<void()> work);

// Input from one JACK MIDI port through a client of our own, its events put
// together by a MIDIMessageAssembler. RtMidi 5.0's JACK input takes every
// event after an unterminated SysEx for part of it and never delivers again;
// here any status byte ends the SysEx. SysEx, time code, clock and active
// sensing are not passed on, as RtMidi's default filter did. The handler runs
// on the client's process thread. Null with error set when the port cannot be
// connected. Closing the connection waits on the server at most
// jackServerAnswerLimit.
std::unique_ptr<MIDIInputConnection> connectJackMIDIInput(const MIDIEndpoint& source, const std::string& clientName,
                                                          MIDIBackend::InputHandler handler, std::string& error);

} // namespace tactivo::platform
