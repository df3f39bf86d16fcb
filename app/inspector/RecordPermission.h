#pragma once

#include <functional>
#include <memory>

namespace tactivo {

// Asks whether the program may record the microphone. The answer may come on
// any thread, once per request.
class RecordPermission {
public:
    using Answer = std::function<void(bool granted)>;

    virtual ~RecordPermission() = default;
    virtual void request(Answer answer) = 0;

    // The program's. Linux has no per-program microphone permission, so it
    // answers "granted" from a worker thread; TACTIVO_RECORD_PERMISSION=denied
    // makes it answer "denied".
    static std::shared_ptr<RecordPermission> system();
};

} // namespace tactivo
