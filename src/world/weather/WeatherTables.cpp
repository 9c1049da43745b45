/*
 * Blends environment records and finds which two time slots surround a time of day. Blending
 * copies the record to a flat float array and back, which relies on the header's size and layout
 * assertions.
 */
#include "world/weather/WeatherTables.h"

#include <cmath>
#include <cstring>

namespace D3D_Engine {

void TEnvironmentData::ToFloats(float (&out)[kFloatCount]) const {
    std::memcpy(out, this, sizeof(out));
}

void TEnvironmentData::FromFloats(const float (&in)[kFloatCount]) {
    std::memcpy(static_cast<void*>(this), in, sizeof(in));
}

void TEnvironmentData::Lerp(const TEnvironmentData& other, float w) {
    float a[kFloatCount], b[kFloatCount];
    ToFloats(a);
    other.ToFloats(b);
    for (size_t i = 0; i < kFloatCount; ++i)
        a[i] = a[i] * (1.0f - w) + b[i] * w;
    FromFloats(a);
}

TEnvironmentData TEnvironmentData::Zero() {
    TEnvironmentData d;
    const float zero[kFloatCount] = {};
    d.FromFloats(zero);
    return d;
}

float TimeSlotPair::FirstWeight() const {
    return 1.0f - (f - std::floor(f));
}

bool ComputeTimeSlots(float t, int n, TimeSlotPair& out) {
    // Written as a negated comparison so that NaN is refused too.
    if (n < 1 || !(t >= 0.0f) || t > 1.0f)
        return false;
    if (t == 1.0f)
        t = 0.0f;
    const float f = t * static_cast<float>(n);
    int i = static_cast<int>(std::floor(f));
    if (i >= n)  // rounding just below 1
        i = n - 1;
    int j;
    // With n = 4, t = 0.625 gives f = 2.5 and slots 2 and 3, half each; t = 0.875 gives f = 3.5
    // and slots 3 and 0.
    if (f == static_cast<float>(i))
        j = i;
    else if (f < static_cast<float>(n - 1))
        j = i + 1;
    else
        j = 0;
    out.first = i;
    out.second = j;
    out.f = f;
    return true;
}

}  // namespace D3D_Engine
