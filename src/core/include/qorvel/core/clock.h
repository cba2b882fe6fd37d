#pragma once
// Wall-clock time as whole Unix seconds.
#include <chrono>
#include <cstdint>

namespace qorvel {

// Seconds since 1970-01-01 UTC; a clock set before 1970 gives 0.
inline int64_t unix_seconds_now() {
    const auto s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return s < 0 ? 0 : static_cast<int64_t>(s);
}

}  // namespace qorvel
