/*
 * Holds one process-wide copy of the patch limits behind a mutex, handed out whole so that a
 * reader never sees a half-written set, and turns a size given as text into bytes.
 */
#include "net/PatchLimits.h"

#include <cstring>
#include <mutex>

namespace {

std::mutex g_limitsLock;
PatchLimits g_limits;

}  // namespace

void SetPatchLimits(const PatchLimits& limits) {
    std::lock_guard<std::mutex> guard(g_limitsLock);
    g_limits = limits;
}

PatchLimits GetPatchLimits() {
    std::lock_guard<std::mutex> guard(g_limitsLock);
    return g_limits;
}

bool ParsePatchSize(const char* text, int64_t* bytes) {
    if (!text || !*text)
        return false;
    constexpr int64_t kMost = int64_t(1) << 62;
    int64_t value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        if (value > (kMost - digit) / 10)  // checked before the sum could pass what int64_t holds
            return false;
        value = value * 10 + digit;
    }
    if (p == text)
        return false;
    int shift = 0;
    if (*p) {
        const char* units = "kKmMgG";
        const char* unit = std::strchr(units, *p);
        if (!unit || p[1])
            return false;
        // Each unit fills two places in the list: 'm' is at 2, so 1 + 2 / 2 gives 2 and a shift of
        // 20.
        shift = 10 * (1 + static_cast<int>(unit - units) / 2);
    }
    // Tested before shifting, so nothing overflows: with G the largest number taken is 2^32.
    if (value < 1 || value > (kMost >> shift))
        return false;
    *bytes = value << shift;
    return true;
}
