#pragma once
// Lets a forked test child run out of address space, so that starting a thread fails.
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceLimitWorks = false;  // the sanitizer runtimes need their reservations
#else
constexpr bool kAddressSpaceLimitWorks = true;
#endif

// Limits this process's address space to a little above what it maps now.
inline void LimitAddressSpace() {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    rlimit rl;
    rl.rlim_cur = rl.rlim_max = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (1ul << 20);
    setrlimit(RLIMIT_AS, &rl);
}
