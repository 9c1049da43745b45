#pragma once
// Floating-point values to integers in one checked step. A plain cast of a value outside the
// target's range (or of NaN) is undefined behaviour in C++; numbers that come from scripts, files
// or the network can be anything, so every such conversion goes through these: truncation toward
// zero, saturated at the target's range, NaN gives 0. A float argument widens to double exactly.
#include <cstdint>

namespace NumberConversions {

inline int32_t SaturateToInt32(double v) {
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

inline uint32_t SaturateToUInt32(double v) {
    if (!(v == v) || v <= 0.0)
        return 0;
    if (v >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

inline int64_t SaturateToInt64(double v) {
    if (!(v == v))
        return 0;
    if (v >= 9223372036854775807.0)
        return INT64_MAX;
    if (v <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

inline uint64_t SaturateToUInt64(double v) {
    if (!(v == v) || v <= 0.0)
        return 0;
    if (v >= 18446744073709551615.0)
        return UINT64_MAX;
    return static_cast<uint64_t>(v);
}

}  // namespace NumberConversions
