#pragma once
// The fuzz targets' assertion: a promise the code under test breaks ends the run with an abort, so
// that libFuzzer keeps the input that broke it.
#include <cstdlib>

namespace fuzz {

inline void check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace fuzz
