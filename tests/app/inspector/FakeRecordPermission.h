#pragma once

#include "app/inspector/RecordPermission.h"

#include <thread>

namespace tactivo::testing {

// Answers every request with a fixed answer from a thread of its own, which
// has finished when request() returns; the answer's main-queue work is then
// waiting to run.
class FakeRecordPermission : public RecordPermission {
public:
    explicit FakeRecordPermission(bool granted) : granted(granted) { }

    void request(Answer answer) override
    {
        ++requests;
        std::thread([&answer, this] { answer(granted); }).join();
    }

    bool granted;
    int requests = 0;
};

} // namespace tactivo::testing
