#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace tactivo {

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

template <class T> using ZeroedArray = std::unique_ptr<T[], FreeDeleter>;

// Large fixed tables whose default state is all zero bytes, taken from
// calloc: a fresh block is zero already, so each page is first touched when
// its table is used, not all at once here (an export made hundreds of page
// faults for tables it never used). T's defaults must stay zero bytes.
template <class T> ZeroedArray<T> makeZeroedArray(std::size_t count)
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= alignof(std::max_align_t));
    void* block = std::calloc(count, sizeof(T));
    if (!block)
        throw std::bad_alloc();
    return ZeroedArray<T>(static_cast<T*>(block));
}

} // namespace tactivo
