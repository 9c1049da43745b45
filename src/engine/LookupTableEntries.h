#pragma once
// The entries of the engine's lookup tables (g_TanTable, g_SinTable, g_PowTable, g_SphereTable),
// one function each. The build computes the tables with these functions (engine_tables_gen) and
// compiles them in as data, so that the client's start does not spend some 20 ms and 2 MB of
// fresh pages filling them before main; the tests check the compiled tables against them.
#include <cmath>

namespace D3D_Engine {
namespace lookup {

// The value of pi the tables were always built with.
constexpr double kTablePi = 3.141592654;

// Tangent of i hundredths of a degree.
inline float TanEntry(int i) {
    return static_cast<float>(std::tan(i / 18000.0 * kTablePi));
}

// Sine of i thousandths of a degree.
inline float SinEntry(int i) {
    return static_cast<float>(std::sin(i / 180000.0 * kTablePi));
}

// ((row + 1) / 100) to the power column + 1.
inline float PowEntry(int row, int column) {
    return static_cast<float>(std::pow((row + 1) / 100.0, column + 1));
}

// sqrt(1 - x² - y²) for x = j / 255 · 2 - 1 and y = i / 255 · 2 - 1, 0 outside the unit disc.
inline float SphereEntry(int j, int i) {
    const double x = j / 255.0 * 2.0 - 1.0;
    const double y = i / 255.0 * 2.0 - 1.0;
    const double radicand = 1.0 - x * x - y * y;
    return radicand < 0.0 ? 0.0f : static_cast<float>(std::sqrt(radicand));
}

}  // namespace lookup
}  // namespace D3D_Engine
