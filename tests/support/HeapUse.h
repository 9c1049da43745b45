#pragma once
// The native heap in use, for tests that calls repeated many times leave it where it was. Under
// AddressSanitizer the allocator is the sanitizer's own, which mallinfo2 does not see: there such a
// test runs a small round only and leaves any leak to LeakSanitizer, which reports it at exit.
#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define CLIENT_TEST_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CLIENT_TEST_SANITIZER_HEAP 1
#endif
#endif

namespace testsupport {

#ifdef CLIENT_TEST_SANITIZER_HEAP
constexpr bool kHeapInUseIsMeasured = false;
#else
constexpr bool kHeapInUseIsMeasured = true;
#endif

// Bytes of the native heap in use now.
inline size_t HeapInUse() {
    return mallinfo2().uordblks;
}

}  // namespace testsupport
