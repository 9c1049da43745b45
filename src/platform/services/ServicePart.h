#pragma once
// One desktop service's life on the services' thread: started after the buses are open, stopped
// before they close. Both calls run on the services' thread.
#include <functional>
#include <memory>
#include <string>

namespace platform {
namespace services {

class ServiceLoop;

class ServicePart {
public:
    virtual ~ServicePart() = default;
    virtual void Start(ServiceLoop& loop) = 0;
    virtual void Stop() = 0;
};

// NetworkManager, else the kernel's routes, into the reachability status.
std::unique_ptr<ServicePart> MakeReachabilityWatcher();
// The daily notifications' schedule and the notification service.
std::unique_ptr<ServicePart> MakeNotificationService(const std::string& applicationName);
// low-memory-monitor, else the kernel's memory pressure; `warning` is posted to the main thread
// once per episode.
std::unique_ptr<ServicePart> MakeMemoryMonitor(std::function<void()> warning);

}  // namespace services
}  // namespace platform
