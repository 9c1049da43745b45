#pragma once
// The desktop's services behind the device functions, each spoken to over D-Bus from a thread of
// its own (a GLib main context), never from the frame thread:
//   - reachability (GetNetworkType): NetworkManager on the system bus, kept current by its
//     signals; without it, the kernel's routes, kept current by route and link changes;
//   - local notifications (PushNotification, CancelNotification): the freedesktop notification
//     service on the session bus, fired while the client runs, the schedule kept in the
//     documents directory so that one that fell due while the client was closed fires at the
//     next start;
//   - location (StartLocation and the poller): GeoClue2 on the system bus;
//   - memory warnings: low-memory-monitor on the system bus, else the kernel's memory pressure.
// A service that is missing is said in one line, and its entries answer as for "off" or "not
// reachable". What a service hands to the frame thread waits in a queue that the shell runs once
// a frame (RunDeviceServiceEvents).
#include <functional>
#include <string>

namespace platform {

enum DeviceService : unsigned {
    kReachabilityService = 1,
    kNotificationService = 2,
    kLocationService = 4,
    kMemoryWarningService = 8,
    kAllDeviceServices = 15
};

// The desktop's two buses, as bits.
enum DesktopBus : unsigned { kSystemBus = 1, kSessionBus = 2, kBothDesktopBuses = 3 };

// How long a bus may take to let a client in and answer its first call before it counts as not
// answering. A bus on the same machine answers within milliseconds; a stopped one never does.
constexpr int kBusAnswerBoundMs = 5000;

struct DeviceServiceOptions {
    // The services to start (DeviceService bits).
    unsigned services = kAllDeviceServices;
    // The sender and title of the notifications.
    std::string applicationName = "Tank";
    // The name the location service and the desktop's agent know the client by (its desktop
    // file's name, without ".desktop").
    std::string desktopId = "tankclient";
    // How long a start of location updates waits for its first fix before it fails as "location
    // not determined".
    int locationSearchMilliseconds = 30000;
    // The application's memory warning, run on the main thread from RunDeviceServiceEvents, at
    // most once per memory-pressure episode.
    std::function<void()> memoryWarning;
    // How long the services' thread waits for a bus to answer before the services on it are off.
    int busAnswerMilliseconds = kBusAnswerBoundMs;
    // The buses (DesktopBus bits) the caller found silent within `silentWithinMilliseconds`
    // (ProbeDesktopBuses): the services on them are off from the start, said as for a bus that did
    // not answer within that bound, and the services never connect to them.
    unsigned silentBuses = 0;
    int silentWithinMilliseconds = 0;
};

// Starts the services' thread and the chosen services (the location service becomes the
// location poller's provider). Returns at once: the buses are connected to on the services'
// thread, and the services start there once each bus answered, refused or kept silent past
// `busAnswerMilliseconds`. A second start while running does nothing.
void StartDeviceServices(const DeviceServiceOptions& options);
// Stops them (a connect still under way is given up), joins their thread, drops what they handed
// over and was not run yet.
void StopDeviceServices();
bool DeviceServicesRunning();
// For an end without the main thread (platform/EndGrace.h), from another thread: the services stop
// on their own thread as at StopDeviceServices (the notification schedule saved, the buses
// closed) and it is joined; nothing the main thread may be using is taken away.
void StopDeviceServiceThreadForEnd();

// Waits up to `timeoutMs` until the services know whether each bus they asked for answers (it
// answered, refused, or kept silent past their bound). Returns the buses that have not answered:
// a client of the desktop's buses that waits without a bound of its own would wait on them for
// good. 0 when the services are not running.
unsigned WaitForDesktopBuses(int timeoutMs);
// The environment variable that gives D-Bus clients the bus's address.
const char* DesktopBusVariable(DesktopBus bus);

// Waits up to `timeoutMs` until what was handed to the services' thread before the call has run
// (tests); true at once when the services are not running.
bool SyncDeviceServices(int timeoutMs);
// Waits up to `timeoutMs` until the location service knows whether GeoClue is there (tests);
// false also when the location service is not running.
bool WaitForLocationProbe(int timeoutMs);

// Runs on the calling (main) thread what the services handed over since the last call, in order;
// returns how many.
int RunDeviceServiceEvents();
// Waits up to `timeoutMs` until something waits for RunDeviceServiceEvents (tests).
bool WaitForDeviceServiceEvents(int timeoutMs);

// One line about the services (a service missing, a malformed request, a refused URL): printed
// to standard output, written to the log while one is set (the script log, for the script author
// who asked), and handed to the sink while one is set (tests wait for the lines they expect).
void DeviceServiceSay(const std::string& line);
void SetDeviceServiceLineSink(std::function<void(const std::string&)> sink);
// The log: called with each line from any thread; null (the default) for none.
typedef void (*DeviceServiceLog)(const char* line);
void SetDeviceServiceLog(DeviceServiceLog log);

namespace services {
// Queues `task` for RunDeviceServiceEvents; any thread.
void PostToMainThread(std::function<void()> task);
}  // namespace services

}  // namespace platform
