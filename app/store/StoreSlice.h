#pragma once

#include <cassert>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/store/AppState.h"
#include "app/store/TactivoStore.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/Subscription.h"

namespace tactivo {

// One projected part of a store's state that is published only when it really
// changes: a screen that depends on that part redraws for its changes, not for
// every action. De-duplication uses T's equality (for AppMetronomeState the
// narrow one that ignores the playing flag and the played time).
//
// Main thread only, like the store. Not copyable: the store subscription
// points at the slice and ends with it.
template <std::equality_comparable T> class StoreSlice {
public:
    using KeyPath = std::function<T(const AppState& state)>;

    // The store's state must be present, which it is once the store exists.
    StoreSlice(TactivoStore& store, KeyPath keyPath) : slice(project(store, keyPath))
    {
        subscribe(store, std::move(keyPath));
    }

    // The metronome slice without recordings: its playback state is always
    // the default, so it changes only with the metronome and the beat.
    explicit StoreSlice(TactivoStore& store) requires std::same_as<T, AppMetronomeState>
        : StoreSlice(store, [](const AppState& state) {
            AppMetronomeState projected = state.appMetronomeState;
            projected.playbackState = PlaybackState{};
            return projected;
        })
    { }

    StoreSlice(const StoreSlice&) = delete;
    StoreSlice& operator=(const StoreSlice&) = delete;

    // The current value; subscribers get it at once and then every change.
    platform::Published<T> slice;

private:
    static T project(TactivoStore& store, const KeyPath& keyPath)
    {
        const std::shared_ptr<const AppState> state = store.state();
        assert(state);
        return state ? keyPath(*state) : T{};
    }

    void subscribe(TactivoStore& store, KeyPath keyPath)
    {
        cancellables.push_back(store.statePublisher().subscribe(
            [this, keyPath = std::move(keyPath)](const std::shared_ptr<const AppState>& state) {
                if (!state)
                    return;
                T projected = keyPath(*state);
                if (previous_ && *previous_ == projected)
                    return;
                previous_ = projected;
                if (!(projected == slice.get()))
                    slice.set(std::move(projected));
            }));
    }

    std::vector<platform::Subscription> cancellables;
    std::optional<T> previous_;
};

} // namespace tactivo
