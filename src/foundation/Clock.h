#pragma once
// The system's clocks: wall-clock time and dates, interval timers on the performance counter,
// and the engine clock (a millisecond clock accumulated from the tick counter) with its stopwatch.
#include <cstdint>
#include <string>

// Local calendar fields of a time value.
struct DateTime {
    int year;   // e.g. 2026
    int month;  // 1..12
    int day;    // 1..31
    int hour;   // 0..23
    int minute;
    int second;
    int weekday;  // 1..7, Monday 1, Sunday 7
    int yearDay;  // 0..365
};

// The current Unix time in whole seconds.
int64_t GetCurrentTime64();
// Fills *out with the local date and time of `time` and returns 1. The record is first set to
// 1900-01-01 00:00:00, weekday 1, day 0, and stays so (result 0) for a time <= 0 or one the
// calendar cannot represent. A null out returns 0.
int TimeToDateTime(int64_t time, DateTime* out);
// Writes the local time as "year-month-day hour:minute:second", numbers without leading zeros
// (2026-3-7 9:5:0). For a time <= 0 the text is left as it was.
void FormatDateTime(int64_t time, std::string& out);

// Time since the first counter reading of the process (see timeGetTime/QueryPerformanceCounter).
double GetMillisecondTimeDouble();
uint64_t GetMillisecondTime();
uint64_t GetMicrosecondTime();

// The engine clock in seconds: the real-time count when `real` is nonzero, else the game-time
// count (the same while the scale is 1.0). It advances by whole milliseconds each time it is read,
// from any thread; 0 outside the clock's life (static initialisation to exit).
double GetMachineTime(int real);

// Measures game time on the engine clock. Belongs to one thread.
class CStopWatch {
public:
    CStopWatch();
    void Reset();
    // Seconds since the start (0 when negative, which prints "Time Error"); reset 1 restarts.
    double GetElapsedTime(int reset);
    // Moves the start so that the watch now reads `seconds`.
    void SetElapsedTime(double seconds);

private:
    int64_t m_start;  // microseconds of engine game time
};
