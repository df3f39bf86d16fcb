#include "app/store/TactivoStore.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/foundation/DispatchQueue.h"

template class tactivo::platform::Published<std::shared_ptr<const tactivo::AppState>>;

namespace tactivo {

namespace {

// TACTIVO_TRACE is a comma-separated list of what to trace; "actions" prints
// each dispatched action for checking the program from outside.
bool actionTraceRequested()
{
    const char* value = std::getenv("TACTIVO_TRACE");
    if (value == nullptr)
        return false;
    std::string_view list(value);
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (list.substr(0, comma) == "actions")
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// One write, so the line never mixes with other threads' output; a line break
// in a payload text cannot split it (descriptions escape them).
void traceAction(const TactivoActions& action)
{
    std::string line = action.description();
    line += '\n';
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written <= 0)
            return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace

TactivoStore::TactivoStore(Reducer reducer)
    : state_(nullptr), reducer_(std::move(reducer)), traceActions_(actionTraceRequested())
{ }

std::shared_ptr<TactivoStore> TactivoStore::make(Reducer reducer, std::vector<Middleware> middleware)
{
    std::shared_ptr<TactivoStore> store(new TactivoStore(std::move(reducer)));
    store->composeMiddleware(std::move(middleware));
    store->dispatchFunction_(TactivoActions::initAction());
    return store;
}

void TactivoStore::composeMiddleware(std::vector<Middleware> middleware)
{
    // The store owns the chain, so the innermost step may point at it plainly.
    DispatchFunction next = [this](const TactivoActions& action) { defaultDispatch(action); };
    const std::weak_ptr<TactivoStore> weakStore = weak_from_this();
    for (auto element = middleware.rbegin(); element != middleware.rend(); ++element) {
        DispatchFunction dispatch = [weakStore](const TactivoActions& action) {
            if (auto store = weakStore.lock())
                store->dispatch(action);
        };
        GetState getState = [weakStore]() -> std::shared_ptr<const AppState> {
            if (auto store = weakStore.lock())
                return store->state();
            return nullptr;
        };
        next = (*element)(std::move(dispatch), std::move(getState))(std::move(next));
    }
    dispatchFunction_ = [this, head = std::move(next)](const TactivoActions& action) {
        // Anything learnt on another thread must reach the main queue first.
        assert(platform::DispatchQueue::isMainThread());
        if (traceActions_)
            traceAction(action);
        head(action);
    };
}

void TactivoStore::dispatch(const TactivoActions& action)
{
    dispatchFunction_(action);
}

void TactivoStore::defaultDispatch(const TactivoActions& action)
{
    const std::shared_ptr<const AppState> previous = state_.get();
    state_.set(std::make_shared<const AppState>(reducer_(action, previous.get())));
}

} // namespace tactivo
