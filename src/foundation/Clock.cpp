/*
 * Reads three sources of time: the system's wall clock, the performance counter and an engine
 * clock built up from timeGetTime. The engine clock moves forward only when read: ReadEngineClock
 * adds the ticks since the previous read to both of its counts under the lock. A static object
 * starts and stops it, and outside that span readings are 0. CStopWatch keeps a start value in
 * game time and gets its result by subtraction.
 */
#include "foundation/Clock.h"

#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cstdio>

#include "foundation/Win32.h"

int64_t GetCurrentTime64() {
    timeval tv;
    if (gettimeofday(&tv, nullptr) != 0)
        return 0;
    return static_cast<int64_t>(tv.tv_sec);
}

int TimeToDateTime(int64_t time, DateTime* out) {
    if (!out)
        return 0;
    *out = DateTime{1900, 1, 1, 0, 0, 0, 1, 0};
    if (time <= 0)
        return 0;
    // The full 64-bit value is converted, so dates after 2038 stay right.
    time_t t = static_cast<time_t>(time);
    tm local;
    if (!localtime_r(&t, &local))
        return 0;
    // tm counts years from 1900 and months from 0, so 126 and 2 become 2026 and 3.
    out->year = local.tm_year + 1900;
    out->month = local.tm_mon + 1;
    out->day = local.tm_mday;
    out->hour = local.tm_hour;
    out->minute = local.tm_min;
    out->second = local.tm_sec;
    out->weekday = local.tm_wday == 0 ? 7 : local.tm_wday;
    out->yearDay = local.tm_yday;
    return 1;
}

void FormatDateTime(int64_t time, std::string& out) {
    if (time <= 0)
        return;
    DateTime d;
    TimeToDateTime(time, &d);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d-%d-%d %d:%d:%d", d.year, d.month, d.day, d.hour, d.minute, d.second);
    out = buf;
}

namespace {

double PerformanceFrequency() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    return frequency;
}

// A counter of 2500000 at a frequency of 1000000 with scale 1000 gives 2500 ms; dividing as
// doubles keeps the fraction.
double CounterTimes(double scale) {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / PerformanceFrequency() * scale;
}

// The engine clock. Its fields are constant-initialised (all zero), so a reading before the
// clock's start in static initialisation sees "not initialised" and returns 0.
struct EngineClock {
    CRITICAL_SECTION lock;
    bool initialised;
    DWORD lastTick;
    uint64_t gameTime;  // microseconds
    uint64_t realTime;  // microseconds
    float scale;
};

EngineClock g_engineClock;

struct EngineClockLifetime {
    EngineClockLifetime() {
        timeBeginPeriod(1);
        EnterCriticalSection(&g_engineClock.lock);
        // Without this first tick the first reading would add the whole tick count as elapsed
        // time.
        g_engineClock.lastTick = timeGetTime();
        g_engineClock.gameTime = 0;
        g_engineClock.realTime = 0;
        g_engineClock.scale = 1.0f;
        g_engineClock.initialised = true;
        LeaveCriticalSection(&g_engineClock.lock);
    }
    ~EngineClockLifetime() {
        EnterCriticalSection(&g_engineClock.lock);
        g_engineClock.initialised = false;
        g_engineClock.gameTime = 0;
        g_engineClock.realTime = 0;
        LeaveCriticalSection(&g_engineClock.lock);
        timeEndPeriod(1);
    }
};

EngineClockLifetime g_engineClockLifetime;

// Advances the engine clock to now and returns the chosen count in microseconds.
uint64_t ReadEngineClock(int real) {
    EnterCriticalSection(&g_engineClock.lock);
    uint64_t result = 0;
    if (g_engineClock.initialised) {
        DWORD t = timeGetTime();
        // Unsigned 32-bit subtraction stays right when the tick counter wraps: from 4294967290 to
        // 10 it gives 16 ms, or 16000 microseconds. Widening before the multiplication keeps long
        // gaps from overflowing.
        uint64_t d = static_cast<uint64_t>(static_cast<DWORD>(t - g_engineClock.lastTick)) * 1000;
        g_engineClock.lastTick = t;
        g_engineClock.realTime += d;
        if (g_engineClock.scale == 1.0f)
            g_engineClock.gameTime += d;
        else
            g_engineClock.gameTime += static_cast<uint64_t>(static_cast<float>(d) * g_engineClock.scale);
        result = real ? g_engineClock.realTime : g_engineClock.gameTime;
    }
    LeaveCriticalSection(&g_engineClock.lock);
    return result;
}

}  // namespace

double GetMillisecondTimeDouble() {
    return CounterTimes(1000.0);
}

uint64_t GetMillisecondTime() {
    return static_cast<uint64_t>(CounterTimes(1000.0));
}

uint64_t GetMicrosecondTime() {
    return static_cast<uint64_t>(CounterTimes(1000000.0));
}

double GetMachineTime(int real) {
    return static_cast<double>(ReadEngineClock(real)) / 1000000.0;
}

CStopWatch::CStopWatch() {
    Reset();
}

void CStopWatch::Reset() {
    m_start = static_cast<int64_t>(ReadEngineClock(0));
}

double CStopWatch::GetElapsedTime(int reset) {
    // One reading serves both the result and the restart, so no time is lost between two laps.
    int64_t now = static_cast<int64_t>(ReadEngineClock(0));
    double e = static_cast<double>(now - m_start) / 1000000.0;
    if (reset == 1)
        m_start = now;
    // Happens when the clock reads 0 after its end, or after SetElapsedTime with a negative value:
    // a start of 5000000 against 0 gives -5.0, which is printed and returned as 0.
    if (e < 0) {
        std::printf("Time Error %f\n", e);
        std::fflush(stdout);
    }
    return e > 0 ? e : 0;
}

void CStopWatch::SetElapsedTime(double seconds) {
    // At a clock of 1000000, 2.5 seconds put the start at -1500000; the signed start allows that.
    m_start = static_cast<int64_t>(ReadEngineClock(0)) - static_cast<int64_t>(seconds * 1000000.0);
}
