/*
 * Keeps a fixed-size open-addressed hash set of 64-bit keys. key() hashes text with 64-bit FNV-1a.
 * record and holds probe linearly from the key modulo capacity until they meet the key or a free
 * (zero) slot.
 */
#include "core/model/BarScribe.h"

#include <charconv>

namespace tactivo {

namespace {

constexpr std::uint64_t fnvOffset = 14695981039346656037ull;
constexpr std::uint64_t fnvPrime = 1099511628211ull;

std::uint64_t mix(std::uint64_t hash, std::string_view text)
{
    for (unsigned char c : text) {
        hash ^= c;
        hash *= fnvPrime;
    }
    return hash;
}

std::uint64_t mix(std::uint64_t hash, std::int64_t number)
{
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, number);
    // Hashing the decimal digits makes key(id, beat, click) equal key("id,beat,click") for the
    // same text. Twenty-four characters hold any int64 with its sign.
    return mix(hash, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

// 0 marks a free slot, so no key may hash to it.
std::uint64_t finish(std::uint64_t hash)
{
    return hash == 0 ? 1 : hash;
}

} // namespace

std::uint64_t BarScribe::key(std::string_view subdivisionID, std::int64_t beatInMeasure, std::int64_t click)
{
    std::uint64_t hash = mix(fnvOffset, subdivisionID);
    hash = mix(hash, std::string_view(","));
    hash = mix(hash, beatInMeasure);
    hash = mix(hash, std::string_view(","));
    return finish(mix(hash, click));
}

std::uint64_t BarScribe::key(std::string_view text)
{
    return finish(mix(fnvOffset, text));
}

bool BarScribe::record(std::uint64_t key)
{
    // When a key's home slot is taken, the key goes to the next free slot, wrapping around at
    // capacity.
    std::size_t index = key % capacity;
    for (std::size_t probe = 0; probe < capacity; ++probe) {
        std::uint64_t& slot = slots_[(index + probe) % capacity];
        // A key that is already present returns true without raising count_.
        if (slot == key)
            return true;
        if (slot == 0) {
            // Keep one slot free so lookups of absent keys always end.
            if (count_ + 1 >= capacity)
                return false;
            slot = key;
            ++count_;
            return true;
        }
    }
    return false;
}

bool BarScribe::holds(std::uint64_t key) const
{
    std::size_t index = key % capacity;
    for (std::size_t probe = 0; probe < capacity; ++probe) {
        std::uint64_t slot = slots_[(index + probe) % capacity];
        if (slot == key)
            return true;
        // record always leaves a slot free, and keys are only removed all at once by clear, so a
        // free slot ends every probe chain.
        if (slot == 0)
            return false;
    }
    return false;
}

void BarScribe::clear()
{
    if (count_ == 0)
        return;
    // Skipping the fill when the scribe is empty avoids writing all 1024 slots on each clear of an
    // unused scribe.
    slots_.fill(0);
    count_ = 0;
}

} // namespace tactivo
