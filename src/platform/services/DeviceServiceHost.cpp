/*
 * Keeps the one running set of device services and carries work between their thread and the main
 * thread. StartDeviceServices builds a host from the chosen parts and gives its loop raw pointers
 * to them, so the loop has to stop before the host is destroyed. Results travel the other way
 * through PostToMainThread into a locked queue, which RunDeviceServiceEvents empties. That queue
 * and the line sink live outside the host, so they can be used while no services run.
 */
#include "platform/services/DeviceServiceHost.h"

#include "platform/LocationManager.h"
#include "platform/services/GeoClueLocation.h"
#include "platform/services/ServiceLoop.h"
#include "platform/services/ServicePart.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

// What the services hand to the main thread.
struct MainThreadQueue {
    // Guards `tasks`. It is held only to add, swap out or test for tasks, never while one runs.
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
};

MainThreadQueue& MainQueue() {
    static MainThreadQueue queue;
    return queue;
}

// `lock` guards `sink` alone; `log` is atomic and is read without it.
struct LineSink {
    std::mutex lock;
    std::function<void(const std::string&)> sink;
    std::atomic<DeviceServiceLog> log{nullptr};
};

LineSink& ServiceLineSink() {
    static LineSink lines;
    return lines;
}

// The running services (main thread only).
struct ServiceHost {
    // Declared first, so it is destroyed last, after the parts and the location provider.
    services::ServiceLoop loop;
    std::vector<std::unique_ptr<services::ServicePart>> parts;
    std::shared_ptr<services::GeoClueLocationProvider> location;
};

std::unique_ptr<ServiceHost>& RunningHost() {
    static std::unique_ptr<ServiceHost> host;
    return host;
}

}  // namespace

namespace services {

void PostToMainThread(std::function<void()> task) {
    MainThreadQueue& queue = MainQueue();
    {
        // The inner scope releases the lock before the notify, so a woken waiter does not block on
        // it at once.
        std::lock_guard<std::mutex> guard(queue.lock);
        queue.tasks.push_back(std::move(task));
    }
    queue.ready.notify_all();
}

}  // namespace services

void StartDeviceServices(const DeviceServiceOptions& options) {
    std::unique_ptr<ServiceHost>& host = RunningHost();
    if (host)
        return;
    host.reset(new ServiceHost());
    if (options.services & kReachabilityService)
        host->parts.push_back(services::MakeReachabilityWatcher());
    if (options.services & kNotificationService)
        host->parts.push_back(services::MakeNotificationService(options.applicationName));
    if (options.services & kMemoryWarningService)
        host->parts.push_back(services::MakeMemoryMonitor(options.memoryWarning));
    if (options.services & kLocationService) {
        host->location =
            std::make_shared<services::GeoClueLocationProvider>(options.desktopId, options.locationSearchMilliseconds);
        SetLocationProvider(host->location);
    }
    // Non-owning pointers, copied into both callbacks below. Location comes last, so it starts
    // after the other parts and, through the reverse walk, stops before them.
    std::vector<services::ServicePart*> parts;
    for (const auto& part : host->parts)
        parts.push_back(part.get());
    if (host->location)
        parts.push_back(host->location.get());
    // Reachability, location and memory warnings ask the system bus, notifications the session bus.
    unsigned buses = 0;
    // Only buses that a chosen service needs are asked for: notifications alone give 2,
    // reachability with notifications gives 1 | 2 = 3.
    if (options.services & (kReachabilityService | kLocationService | kMemoryWarningService))
        buses |= kSystemBus;
    if (options.services & kNotificationService)
        buses |= kSessionBus;
    services::ServiceLoop* loop = &host->loop;
    services::SetCurrentLoop(loop);
    loop->Start(
        buses, options.busAnswerMilliseconds,
        [parts, loop]() {
            for (services::ServicePart* part : parts)
                part->Start(*loop);
        },
        [parts]() {
            for (auto it = parts.rbegin(); it != parts.rend(); ++it)
                (*it)->Stop();
        },
        options.silentBuses, options.silentWithinMilliseconds);
}

void StopDeviceServices() {
    std::unique_ptr<ServiceHost>& host = RunningHost();
    if (!host)
        return;
    // Must come before host.reset(), because the stop callback still uses the parts through raw
    // pointers.
    host->loop.Stop();
    services::SetCurrentLoop(nullptr);
    if (host->location)
        SetLocationProvider(nullptr);
    host.reset();
    // What was handed over may call into what is going away with the services' owner.
    MainThreadQueue& queue = MainQueue();
    // Declared outside the locked scope, so the dropped tasks and whatever they captured are
    // destroyed after the queue's lock is released.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        dropped.swap(queue.tasks);
    }
}

void StopDeviceServiceThreadForEnd() {
    // Only the services' own thread acts: the host and what it handed to the main thread stay.
    if (std::unique_ptr<ServiceHost>& host = RunningHost())
        host->loop.Stop();
}

bool SyncDeviceServices(int timeoutMs) {
    std::unique_ptr<ServiceHost>& host = RunningHost();
    if (!host)
        return true;
    struct Done {
        std::mutex lock;
        std::condition_variable ran;
        bool done = false;
    };
    // Shared with the posted task, which may run after this call has timed out and returned; its
    // copy keeps the lock and flag alive.
    auto done = std::make_shared<Done>();
    if (!host->loop.Post([done]() {
            {
                std::lock_guard<std::mutex> guard(done->lock);
                done->done = true;
            }
            done->ran.notify_all();
        }))
        return true;
    std::unique_lock<std::mutex> lock(done->lock);
    return done->ran.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done->done; });
}

bool WaitForLocationProbe(int timeoutMs) {
    std::unique_ptr<ServiceHost>& host = RunningHost();
    return host && host->location && host->location->WaitUntilProbed(timeoutMs);
}

bool DeviceServicesRunning() {
    return RunningHost() != nullptr;
}

unsigned WaitForDesktopBuses(int timeoutMs) {
    std::unique_ptr<ServiceHost>& host = RunningHost();
    return host ? host->loop.WaitForBuses(timeoutMs) : 0;
}

const char* DesktopBusVariable(DesktopBus bus) {
    return bus == kSystemBus ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
}

int RunDeviceServiceEvents() {
    MainThreadQueue& queue = MainQueue();
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        // Swapping lets tasks run unlocked, so a task may post another. With three queued and one
        // posting a fourth, this call returns 3 and the fourth waits for the next call.
        tasks.swap(queue.tasks);
    }
    for (auto& task : tasks)
        task();
    return static_cast<int>(tasks.size());
}

bool WaitForDeviceServiceEvents(int timeoutMs) {
    MainThreadQueue& queue = MainQueue();
    std::unique_lock<std::mutex> lock(queue.lock);
    return queue.ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !queue.tasks.empty(); });
}

void DeviceServiceSay(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    LineSink& lines = ServiceLineSink();
    // Loaded once, so the pointer tested is the pointer called even if another thread changes it
    // meanwhile.
    if (const DeviceServiceLog log = lines.log.load())
        log(line.c_str());
    // Held while the sink runs: a sink must not call DeviceServiceSay or SetDeviceServiceLineSink,
    // which take this same non-recursive lock.
    std::lock_guard<std::mutex> guard(lines.lock);
    if (lines.sink)
        lines.sink(line);
}

void SetDeviceServiceLog(DeviceServiceLog log) {
    ServiceLineSink().log.store(log);
}

void SetDeviceServiceLineSink(std::function<void(const std::string&)> sink) {
    LineSink& lines = ServiceLineSink();
    // Waits for a sink call in progress, so once this returns the previous sink is no longer
    // running.
    std::lock_guard<std::mutex> guard(lines.lock);
    lines.sink = std::move(sink);
}

}  // namespace platform
