/*
 * Checks calendar conversion, the running time counters and the stopwatch against fixed values or
 * loose bounds. The calendar tests share a fixture that switches the process to UTC and puts the
 * old zone back afterwards. The counter and stopwatch tests read the real clock, so they rely on
 * the order of the reads and on tolerances, not exact times.
 */
#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Runs the calendar tests in UTC, so that expected fields do not depend on the machine's zone.
class ClockInUtc : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        if (tz)
            m_oldTz = tz;
        setenv("TZ", "UTC", 1);
        // The C library rereads TZ here; localtime_r, for one, need not do so by itself.
        tzset();
    }
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from an empty one, so that TearDown restores the right state.
    bool m_hadTz = false;
    std::string m_oldTz;
};

TEST_F(ClockInUtc, TimeToDateTimeFillsCalendarFields) {
    struct Case {
        const char* name;
        int64_t time;
        int result;
        DateTime expected;
    } cases[] = {
        // 2026-03-08 is a Sunday: weekday 7; day of the year 66 (0-based).
        {"sunday", 1772962205, 1, {2026, 3, 8, 9, 30, 5, 7, 66}},
        {"monday", 1773014400, 1, {2026, 3, 9, 0, 0, 0, 1, 67}},
        {"after 2038", 4102444800LL, 1, {2100, 1, 1, 0, 0, 0, 5, 0}},
        {"zero", 0, 0, {1900, 1, 1, 0, 0, 0, 1, 0}},
        {"negative", -5, 0, {1900, 1, 1, 0, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DateTime d;
        // No case expects year 1, so a call that leaves the year unwritten fails, even where the
        // result is 0.
        d.year = 1;
        EXPECT_EQ(TimeToDateTime(c.time, &d), c.result);
        const DateTime& e = c.expected;
        EXPECT_EQ(d.year, e.year);
        EXPECT_EQ(d.month, e.month);
        EXPECT_EQ(d.day, e.day);
        EXPECT_EQ(d.hour, e.hour);
        EXPECT_EQ(d.minute, e.minute);
        EXPECT_EQ(d.second, e.second);
        EXPECT_EQ(d.weekday, e.weekday);
        EXPECT_EQ(d.yearDay, e.yearDay);
    }
    EXPECT_EQ(TimeToDateTime(100, nullptr), 0);
}

TEST_F(ClockInUtc, FormatDateTimeWritesPlainNumbersAndKeepsTextForZero) {
    std::string text = "kept";
    FormatDateTime(0, text);
    EXPECT_EQ(text, "kept");
    FormatDateTime(-1, text);
    EXPECT_EQ(text, "kept");
    FormatDateTime(1772874300, text);  // 2026-03-07 09:05:00
    EXPECT_EQ(text, "2026-3-7 9:5:0");
}

TEST(Clock, CurrentTimeIsUnixSeconds) {
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    int64_t t = GetCurrentTime64();
    EXPECT_LE(std::llabs(t - now), 2);
}

TEST(Clock, CountersAgreeInUnits) {
    double ms = GetMillisecondTimeDouble();
    uint64_t us = GetMicrosecondTime();
    uint64_t ms2 = GetMillisecondTime();
    // ms was read first and is cut to whole milliseconds, so the later counters may equal or pass
    // it but not fall below it.
    EXPECT_GE(us / 1000, static_cast<uint64_t>(ms));
    EXPECT_GE(ms2, static_cast<uint64_t>(ms));
}

TEST(Clock, MachineTimeRealAndGameAgree) {
    double game = GetMachineTime(0);
    double real = GetMachineTime(1);
    // Both advance together by whole milliseconds; the second read may be one tick later.
    EXPECT_GE(real, game);
    EXPECT_LT(real - game, 10.0);  // equal counts; the gap is only the time between the reads
    EXPECT_GE(GetMachineTime(0), real);
}

TEST(StopWatch, ResetAndSetElapsed) {
    CStopWatch w;
    w.SetElapsedTime(2.5);
    double e = w.GetElapsedTime(0);
    EXPECT_GE(e, 2.5);
    EXPECT_LT(e, 60.0);

    // With reset, the next reading counts from the previous one.
    w.SetElapsedTime(100.0);
    EXPECT_GE(w.GetElapsedTime(1), 100.0);
    // The call above restarted the count; without that, this reading would still be at least 100.
    EXPECT_LT(w.GetElapsedTime(1), 60.0);

    w.SetElapsedTime(-3.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(w.GetElapsedTime(0), 0.0);
    // rfind from position 0 matches only at the start, so the captured output must begin with this
    // text. Capture starts after SetElapsedTime, so the text comes from the reading.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Time Error -", 0), 0u);
}

}  // namespace
