#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tactivo::platform {

// Turns the bytes a source delivers, in pieces of any size, into whole
// messages. A SysEx is kept up to a bound and ends at F7 or at any other
// status byte but a real-time one (F8-FF, which pass through at once): a
// SysEx left open loses itself, never the messages after it. A SysEx past the
// bound, or one cut short, is dropped whole; stray data bytes are dropped.
// Allocates only when made; one thread at a time.
class MIDIMessageAssembler {
public:
    static constexpr std::size_t defaultSysExLimit = 4096;

    explicit MIDIMessageAssembler(std::size_t sysExLimit = defaultSysExLimit);

    // Calls deliver(const std::uint8_t* bytes, std::size_t count) for each
    // message completed by these bytes, in order.
    template <typename Deliver> void feed(const std::uint8_t* bytes, std::size_t count, Deliver&& deliver)
    {
        for (std::size_t i = 0; i < count; ++i)
            if (take(bytes[i]))
                deliver(completed_, completedSize_);
    }

    bool isInSysEx() const { return inSysEx_; }

private:
    // True when a message is complete (completed_, completedSize_).
    bool take(std::uint8_t byte);

    std::size_t sysExLimit_;
    std::vector<std::uint8_t> sysEx_;
    bool inSysEx_ = false;
    bool sysExOverflowed_ = false;

    std::uint8_t message_[3] = {0, 0, 0};
    std::size_t messageSize_ = 0;
    std::size_t messageLength_ = 0; // 0: none under way

    std::uint8_t realTime_ = 0;
    const std::uint8_t* completed_ = nullptr;
    std::size_t completedSize_ = 0;
};

} // namespace tactivo::platform
