#pragma once
// The game's 64-bit integer value as scripts hold it: two 32-bit words, the low word (unsigned)
// first and the high word (signed) second; ordered by the high word as signed, then the low word
// as unsigned. Arithmetic wraps modulo 2^64. Scripts make it from 32-bit numbers (or from text
// through GenSceneObjectID and the streams); object ids and masks cross the script boundary whole,
// all 64 bits in and out, so that ids that differ only above bit 31 stay two objects.
#include <cmath>
#include <cstdint>

struct Int64 {
    uint32_t m_uLow = 0;
    int32_t m_iHigh = 0;

    Int64() = default;
    Int64(const Int64& other) = default;
    Int64& operator=(const Int64& other) = default;
    // The number extended by sign.
    Int64(int value) { Set(static_cast<int64_t>(value)); }

    static Int64 FromValue(int64_t value) {
        Int64 result;
        result.Set(value);
        return result;
    }

    int64_t Value() const {
        return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(m_iHigh)) << 32) | m_uLow);
    }
    void Set(int64_t value) {
        const uint64_t bits = static_cast<uint64_t>(value);
        m_uLow = static_cast<uint32_t>(bits);
        m_iHigh = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
    }

    void SetValue(int value) { Set(static_cast<int64_t>(value)); }
    void SetValue(unsigned int value) { Set(static_cast<int64_t>(value)); }
    // Truncated toward zero; a value outside the 64-bit range (or NaN) leaves the number as it is.
    // The range is [-2^63, 2^63): both bounds are exact doubles, and -2^63 itself is in it (a bound
    // written as -2^63 - 1 rounds back to -2^63 in doubles and would shut it out).
    void SetValue(double value) {
        if (std::isfinite(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0)
            Set(static_cast<int64_t>(value));
    }
    // Through single precision first: SetValue(16777217) stores 16777216.
    void SetValue(float value) { SetValue(static_cast<double>(value)); }

    bool operator==(const Int64& other) const { return m_uLow == other.m_uLow && m_iHigh == other.m_iHigh; }
    bool operator==(int value) const { return *this == Int64(value); }
    bool operator<(const Int64& other) const {
        return m_iHigh != other.m_iHigh ? m_iHigh < other.m_iHigh : m_uLow < other.m_uLow;
    }
    Int64 operator+(const Int64& other) const {
        return FromValue(static_cast<int64_t>(static_cast<uint64_t>(Value()) + static_cast<uint64_t>(other.Value())));
    }
    Int64 operator-(const Int64& other) const {
        return FromValue(static_cast<int64_t>(static_cast<uint64_t>(Value()) - static_cast<uint64_t>(other.Value())));
    }
    Int64 operator*(const Int64& other) const {
        return FromValue(static_cast<int64_t>(static_cast<uint64_t>(Value()) * static_cast<uint64_t>(other.Value())));
    }
    // Truncated toward zero; a division by zero, and -2^63 / -1, give 0 instead of trapping.
    Int64 operator/(const Int64& other) const {
        const int64_t divisor = other.Value();
        if (divisor == 0 || (divisor == -1 && Value() == INT64_MIN))
            return Int64(0);
        return FromValue(Value() / divisor);
    }

    double toDouble() const { return static_cast<double>(Value()); }
    float toFloat() const { return static_cast<float>(Value()); }
    int toInt() const { return static_cast<int32_t>(m_uLow); }
    unsigned int toUInt() const { return m_uLow; }
};

static_assert(sizeof(Int64) == 8, "Int64 is two 32-bit words");
