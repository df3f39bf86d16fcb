#include "platform/midi/MIDIMessageAssembler.h"

#include <algorithm>

namespace tactivo::platform {

namespace {

// Bytes in a message that starts with this status byte (not F0, not F7).
std::size_t lengthOf(std::uint8_t status)
{
    if (status < 0xF0)
        return (status & 0xE0) == 0xC0 ? 2 : 3; // program change and channel pressure have one data byte
    switch (status) {
    case 0xF1: // time code quarter frame
    case 0xF3: // song select
        return 2;
    case 0xF2: // song position
        return 3;
    default: // tune request and the undefined F4, F5
        return 1;
    }
}

} // namespace

MIDIMessageAssembler::MIDIMessageAssembler(std::size_t sysExLimit) : sysExLimit_(std::max<std::size_t>(sysExLimit, 2))
{
    sysEx_.reserve(sysExLimit_);
}

bool MIDIMessageAssembler::take(std::uint8_t byte)
{
    if (byte >= 0xF8) {
        // Real-time bytes may come anywhere, even inside another message.
        realTime_ = byte;
        completed_ = &realTime_;
        completedSize_ = 1;
        return true;
    }
    if (byte == 0xF7) {
        if (!inSysEx_)
            return false;
        inSysEx_ = false;
        if (sysExOverflowed_)
            return false;
        sysEx_.push_back(byte);
        completed_ = sysEx_.data();
        completedSize_ = sysEx_.size();
        return true;
    }
    if (byte & 0x80) {
        // A status byte ends what was under way: an open SysEx or a message
        // short of its data is dropped.
        inSysEx_ = false;
        messageLength_ = 0;
        if (byte == 0xF0) {
            inSysEx_ = true;
            sysExOverflowed_ = false;
            sysEx_.clear();
            sysEx_.push_back(byte);
            return false;
        }
        message_[0] = byte;
        messageSize_ = 1;
        const std::size_t length = lengthOf(byte);
        if (length == 1) {
            completed_ = message_;
            completedSize_ = 1;
            return true;
        }
        messageLength_ = length;
        return false;
    }
    if (inSysEx_) {
        // Room is kept for the closing F7; past the bound the SysEx is lost.
        if (sysEx_.size() + 1 < sysExLimit_)
            sysEx_.push_back(byte);
        else
            sysExOverflowed_ = true;
        return false;
    }
    if (messageLength_ == 0)
        return false;
    message_[messageSize_++] = byte;
    if (messageSize_ < messageLength_)
        return false;
    messageLength_ = 0;
    completed_ = message_;
    completedSize_ = messageSize_;
    return true;
}

} // namespace tactivo::platform
