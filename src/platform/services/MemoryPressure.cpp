/*
 * Turns signs of memory shortage into a callback on the main thread. A monitor listens to one
 * source at a time: the low-memory-monitor daemon when its bus name has an owner, else a kernel
 * trigger, else a timed read of the same kernel file. Whichever it is, the signs meet in one
 * reporting step, which counts them and groups them into episodes. Settings, the report count and
 * the current source's name sit in one process-wide state behind a mutex, since other threads set
 * them and wait on them. Path and poll interval are read when the kernel source is taken up, so
 * set them before the services start.
 */
#include "platform/services/MemoryPressure.h"

#include "platform/services/DeviceServiceHost.h"
#include "platform/services/ServiceLoop.h"
#include "platform/services/ServicePart.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>

namespace platform {

namespace {

const char kDefaultPressurePath[] = "/proc/pressure/memory";
const int kDefaultPollMilliseconds = 2000;
// 150 ms of stalls within 2 s: a trigger's threshold and window (a window of whole 2 s is one the
// kernel lets any user set, where it allows triggers at all).
const char kPressureTrigger[] = "some 150000 2000000";
// Equal to the trigger's first number, so polling and triggering use one threshold; change both
// together.
const unsigned long long kStallMicroseconds = 150000;
// Reports closer together than this belong to one episode.
const int64_t kEpisodeQuietMilliseconds = 30000;

// One condition variable serves those waiting for a report count and those waiting for a source
// name, so a change has to wake all of them: waking a single one could pick a waiter whose
// condition is still false.
struct PressureSettings {
    std::mutex lock;
    std::condition_variable reported;
    std::string path = kDefaultPressurePath;
    int pollMilliseconds = kDefaultPollMilliseconds;
    std::function<int64_t()> clock;
    int reports = 0;
    std::string source;
};

PressureSettings& PressureState() {
    static PressureSettings settings;
    return settings;
}

void SetPressureSource(const char* source) {
    PressureSettings& s = PressureState();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.source = source;
    }
    s.reported.notify_all();
}

// The clock is copied under the lock and called after it is released, so a clock of the caller's
// own may use the setters here without deadlock. The default is monotonic: a change of the wall
// clock neither splits nor joins episodes.
int64_t PressureNow() {
    std::function<int64_t()> clock;
    {
        PressureSettings& s = PressureState();
        std::lock_guard<std::mutex> guard(s.lock);
        clock = s.clock;
    }
    if (clock)
        return clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The "total=" of the "some" line: the microseconds some task stalled on memory since boot.
bool ReadStallTotal(const std::string& path, unsigned long long* total) {
    // A file that cannot be opened yields no lines and so ends in false, the same answer as a file
    // without a "some" line.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 5, "some ") != 0)
            continue;
        const size_t at = line.find("total=");
        if (at == std::string::npos)
            return false;
        // Skips the six characters of "total=". For "some avg10=0.00 total=4200" parsing starts at
        // the 4 and gives 4200; with no digit there, `end` stays at the start and the read counts
        // as failed.
        const char* digits = line.c_str() + at + 6;
        char* end = nullptr;
        *total = std::strtoull(digits, &end, 10);
        return end != digits;
    }
    return false;
}

class MemoryMonitor : public services::ServicePart {
public:
    // Made on the thread that starts the services, before their thread runs: what an earlier monitor
    // reported is forgotten before anyone can wait for this one's source or reports.
    explicit MemoryMonitor(std::function<void()> warning) : m_warning(std::move(warning)) {
        PressureSettings& s = PressureState();
        std::lock_guard<std::mutex> guard(s.lock);
        s.reports = 0;
        s.source.clear();
    }

    void Start(services::ServiceLoop& loop) override {
        m_bus = loop.SystemBus();
        if (!m_bus) {
            UseKernel("low-memory-monitor cannot be asked without the system bus");
            return;
        }
        // The two callbacks swap the source whenever the daemon comes or goes, so each has to
        // dismantle what the other set up.
        m_watch = services::WatchName(
            m_bus, "org.freedesktop.LowMemoryMonitor", [this](const char* owner) { UseMonitor(owner); },
            [this]() { UseKernel("low-memory-monitor is not running"); });
    }

    void Stop() override {
        // The name watch goes first, so that no callback of it sets up a new source behind the
        // teardown. The bus pointer is cleared last because unsubscribing needs it.
        services::Unwatch(&m_watch);
        services::Unsubscribe(m_bus, &m_monitorSignal);
        StopKernel();
        m_bus = nullptr;
    }

private:
    void UseMonitor(const char* owner) {
        // Dropping the kernel source keeps one shortage from being reported by both. An earlier
        // subscription is dropped too, as it was tied to the previous owner of the name.
        StopKernel();
        services::Unsubscribe(m_bus, &m_monitorSignal);
        m_monitorSignal = services::SubscribeSignal(m_bus, owner, "org.freedesktop.LowMemoryMonitor",
                                                    "LowMemoryWarning", "/org/freedesktop/LowMemoryMonitor",
                                                    [this](const char*, const char*, GVariant* params) {
                                                        // Reading a variant with a format that doesn't match
                                                        // its type is an error in GLib, so the type is
                                                        // checked before the level is unpacked. Level 0 is
                                                        // not reported.
                                                        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(y)")))
                                                            return;
                                                        guint8 level = 0;
                                                        g_variant_get(params, "(y)", &level);
                                                        if (level > 0)
                                                            Report();
                                                    });
        SetPressureSource("low-memory-monitor");
    }

    void UseKernel(const char* why) {
        services::Unsubscribe(m_bus, &m_monitorSignal);
        StopKernel();
        std::string path;
        int pollMilliseconds = 0;
        {
            // Copied so that the lock isn't held while files are opened or while SetPressureSource
            // takes the same mutex, which is not recursive.
            PressureSettings& s = PressureState();
            std::lock_guard<std::mutex> guard(s.lock);
            path = s.path;
            pollMilliseconds = s.pollMilliseconds;
        }
        const bool triggered = Trigger(path);
        // Polling is tried only when no trigger could be set, so at most one of the two fills
        // m_kernelSource.
        const bool watching = triggered || Poll(path, pollMilliseconds);
        SetPressureSource(triggered ? "kernel trigger" : (watching ? "kernel poll" : "none"));
        if (m_saidKernel)
            return;
        // The line is said once per monitor, however often the daemon comes and goes; the source
        // itself is still switched each time.
        m_saidKernel = true;
        if (watching)
            DeviceServiceSay(std::string(why) + ": memory warnings follow the kernel's memory pressure");
        else
            DeviceServiceSay(std::string(why) + " and the kernel tells no memory pressure (" + path +
                             "): no memory warnings");
    }

    // A trigger on the kernel's pressure file: the kernel wakes us when the stalls pass the threshold.
    bool Trigger(const std::string& path) {
        const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        // Only the kernel's own files take triggers (an ordinary file would just be written over).
        struct statfs fs;
        // Asks the open descriptor rather than the path, so the file checked is the very one
        // written to. The write includes the string's closing zero byte.
        const bool kernelFile =
            fstatfs(fd, &fs) == 0 && (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == CGROUP2_SUPER_MAGIC);
        if (!kernelFile || write(fd, kPressureTrigger, std::strlen(kPressureTrigger) + 1) < 0) {
            close(fd);
            return false;
        }
        // The trigger lives as long as this descriptor is open, so it is kept here and closed in
        // StopKernel.
        m_triggerFd = fd;
        m_kernelSource =
            services::AddFdWatch(fd, static_cast<GIOCondition>(G_IO_PRI | G_IO_ERR), [this](GIOCondition condition) {
                if (condition & G_IO_ERR)
                    return false;  // the trigger is gone
                Report();
                return true;
            });
        return true;
    }

    // The same measure read every so often, where the kernel lets no trigger be set.
    bool Poll(const std::string& path, int pollMilliseconds) {
        unsigned long long total = 0;
        if (!ReadStallTotal(path, &total))
            return false;
        // The total counts from boot, so the first reading serves as a baseline and raises
        // nothing.
        m_lastTotal = total;
        m_kernelSource = services::AddTimer(static_cast<unsigned>(pollMilliseconds), [this, path]() {
            unsigned long long now = 0;
            // A failed read keeps the timer and the old baseline, so the next good read covers the
            // longer gap.
            if (!ReadStallTotal(path, &now))
                return true;
            // From 1000000 to 1200000 is 200000 microseconds of stalls, past 150000, and reports.
            // The first test guards the unsigned subtraction: a total that went down would wrap to
            // a huge difference.
            if (now >= m_lastTotal && now - m_lastTotal >= kStallMicroseconds)
                Report();
            m_lastTotal = now;
            return true;
        });
        return true;
    }

    void StopKernel() {
        // The source is removed before its descriptor is closed, so the loop never polls a closed
        // or reused number.
        services::RemoveSource(&m_kernelSource);
        if (m_triggerFd >= 0)
            close(m_triggerFd);
        m_triggerFd = -1;
    }

    void Report() {
        const int64_t now = PressureNow();
        // The minimum value means no report yet and is tested first, since subtracting it would
        // overflow. Each report restarts the quiet: reports at 0, 20 and 40 s make one warning,
        // one at 70 s still belongs to them, one at 71 s warns again.
        const bool newEpisode =
            m_lastReport == std::numeric_limits<int64_t>::min() || now - m_lastReport > kEpisodeQuietMilliseconds;
        m_lastReport = now;
        if (newEpisode && m_warning)
            services::PostToMainThread(m_warning);
        PressureSettings& s = PressureState();
        {
            std::lock_guard<std::mutex> guard(s.lock);
            // Every report counts, warned about or not. The warning is posted before this, so
            // whoever waited for the count knows it is already on its way.
            ++s.reports;
        }
        s.reported.notify_all();
    }

    std::function<void()> m_warning;
    GDBusConnection* m_bus = nullptr;
    guint m_watch = 0;
    guint m_monitorSignal = 0;
    bool m_saidKernel = false;
    int m_triggerFd = -1;
    GSource* m_kernelSource = nullptr;
    unsigned long long m_lastTotal = 0;
    int64_t m_lastReport = std::numeric_limits<int64_t>::min();
};

}  // namespace

void SetMemoryPressureSource(const std::string& path, int pollMilliseconds) {
    PressureSettings& s = PressureState();
    std::lock_guard<std::mutex> guard(s.lock);
    // Takes effect the next time a monitor turns to the kernel; a trigger or timer already running
    // keeps its path and interval.
    s.path = path.empty() ? kDefaultPressurePath : path;
    s.pollMilliseconds = pollMilliseconds > 0 ? pollMilliseconds : kDefaultPollMilliseconds;
}

void SetMemoryPressureClock(std::function<int64_t()> milliseconds) {
    PressureSettings& s = PressureState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.clock = std::move(milliseconds);
}

bool WaitForMemoryPressureReports(int count, int timeoutMs) {
    PressureSettings& s = PressureState();
    std::unique_lock<std::mutex> lock(s.lock);
    // Returns at once if the count is already reached, so a report made before the call isn't
    // missed. On timeout the result is the condition's last value.
    return s.reported.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.reports >= count; });
}

bool WaitForMemoryPressureSource(const std::string& source, int timeoutMs) {
    PressureSettings& s = PressureState();
    std::unique_lock<std::mutex> lock(s.lock);
    return s.reported.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.source == source; });
}

namespace services {

std::unique_ptr<ServicePart> MakeMemoryMonitor(std::function<void()> warning) {
    return std::unique_ptr<ServicePart>(new MemoryMonitor(std::move(warning)));
}

}  // namespace services

}  // namespace platform
