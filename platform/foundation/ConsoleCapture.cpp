/*
 * Collects Console and SystemLog lines for tests. Each capture's State sits on a process-wide
 * registry stack while the capture lives, and the take functions append to the top state under
 * that state's own mutex. The registry lock is released before a state's lock is taken, so the two
 * are never held together.
 */
#include "platform/foundation/ConsoleCapture.h"

#include <algorithm>
#include <mutex>

namespace tactivo::platform {

struct ConsoleCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> consoleLines;
    std::vector<std::string> systemLogLines;
};

namespace {

// The live captures, innermost last. Leaked so that lines printed during
// static destruction still find it.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<ConsoleCapture::State>> captures;
};

Registry& registry()
{
    static Registry* instance = new Registry;
    return *instance;
}

std::shared_ptr<ConsoleCapture::State> innermost()
{
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    // The copied shared_ptr keeps the state alive should its capture be destroyed before the line
    // is added.
    return shared.captures.empty() ? nullptr : shared.captures.back();
}

} // namespace

ConsoleCapture::ConsoleCapture() : state_(std::make_shared<State>())
{
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.captures.push_back(state_);
}

ConsoleCapture::~ConsoleCapture()
{
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    // Removes by identity, so captures destroyed out of order leave the others in place.
    std::erase(shared.captures, state_);
}

std::vector<std::string> ConsoleCapture::lines() const
{
    std::lock_guard lock(state_->mutex);
    // A copy, so the caller reads it without holding the lock.
    return state_->consoleLines;
}

std::vector<std::string> ConsoleCapture::systemLogLines() const
{
    std::lock_guard lock(state_->mutex);
    return state_->systemLogLines;
}

void ConsoleCapture::clear()
{
    std::lock_guard lock(state_->mutex);
    state_->consoleLines.clear();
    state_->systemLogLines.clear();
}

bool ConsoleCapture::takeConsoleLine(std::string_view line)
{
    auto state = innermost();
    if (!state)
        return false;
    std::lock_guard lock(state->mutex);
    state->consoleLines.emplace_back(line);
    return true;
}

bool ConsoleCapture::takeSystemLogLine(std::string_view line)
{
    auto state = innermost();
    if (!state)
        return false;
    std::lock_guard lock(state->mutex);
    state->systemLogLines.emplace_back(line);
    return true;
}

} // namespace tactivo::platform
