#pragma once

// Counts every allocation, free and mutex lock made on a thread that sets
// `counting`, by replacing the global operators new/delete and interposing
// pthread_mutex_lock/trylock. Include it in exactly one file of a test program:
// it defines those replacements for the whole program.

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local bool counting = false;
std::atomic<long> allocations{0};
std::atomic<long> frees{0};
std::atomic<long> locks{0};

void* allocate(std::size_t size)
{
    if (counting)
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* pointer = std::malloc(size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}

void release(void* pointer)
{
    if (pointer && counting)
        frees.fetch_add(1, std::memory_order_relaxed);
    std::free(pointer);
}

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* pointer) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    release(pointer);
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    static auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    if (counting)
        locks.fetch_add(1, std::memory_order_relaxed);
    return real(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    static auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
    if (counting)
        locks.fetch_add(1, std::memory_order_relaxed);
    return real(mutex);
}
