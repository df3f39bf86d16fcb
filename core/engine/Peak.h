#pragma once

#include <cstdint>

namespace tactivo {

// Where the loudest 512-frame block of a buffer starts and how loud it is.
struct Peak {
    // Start of every block maximum and of the running peak; read afresh at
    // each use, so it may be changed process-wide.
    static inline float min = -10000.0f;

    double time = 0.0;              // seconds from the buffer's start to the block
    std::int64_t framePosition = 0; // first frame of that block
    float amplitude = 1.0f;         // highest absolute sample found
};

} // namespace tactivo
