#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace tactivo {

// A value that lives elsewhere (the store's state, a settings key), read and
// written through a getter and a setter. Editors make one afresh on every
// apply; a getter may print, so a control reads it once per apply and never
// while painting. A control calls a copy of the setter, so the apply that its
// dispatch runs may replace the control's binding meanwhile.
template <typename T> struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    // A value that nothing writes back.
    static Binding constant(T value)
    {
        return Binding{[value] { return value; }, [](const T&) {}};
    }
};

// A single-column picker's list of rows over one integer: reads [value],
// writes the list's first entry.
template <typename Integer> Binding<std::vector<int>> arrayBinding(Binding<Integer> value)
{
    return Binding<std::vector<int>>{
        [get = value.get] { return std::vector<int>{static_cast<int>(get())}; },
        [set = std::move(value.set)](const std::vector<int>& rows) {
            // A picker without columns reports no row: nothing to write.
            if (!rows.empty())
                set(static_cast<Integer>(rows.front()));
        },
    };
}

} // namespace tactivo
