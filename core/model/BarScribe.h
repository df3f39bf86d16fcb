#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tactivo {

// The scheduler's record of which clicks sounded in the bar that repeated bars
// copy. Keys are the texts "<subdivisionID>,<beatInMeasure>,<click>", held as
// 64-bit hashes in fixed storage so the render thread can record and look up
// without allocating. Only "sounded" is ever recorded, so it is a set.
class BarScribe {
public:
    static constexpr std::size_t capacity = 1024;

    // Hash of the key text, computed without building the text.
    static std::uint64_t key(std::string_view subdivisionID, std::int64_t beatInMeasure, std::int64_t click);
    static std::uint64_t key(std::string_view text);

    // False when the scribe is full (the key is then not recorded).
    bool record(std::uint64_t key);
    bool holds(std::uint64_t key) const;
    void clear();

    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

private:
    std::array<std::uint64_t, capacity> slots_{}; // 0 marks a free slot
    std::size_t count_ = 0;
};

} // namespace tactivo
