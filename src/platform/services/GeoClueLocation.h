#pragma once
// The location poller's provider on the desktop: GeoClue2 on the system bus.
//
// Services are on while GeoClue is on the bus (or can be started by it) and offers some accuracy;
// missing, or offering none (location switched off), they are off: starts answer 3, and the
// client says so in one line. Authorisation is not determined until a start: GeoClue asks the
// desktop's agent then; a start the agent (or GeoClue's own configuration) refuses fails as a
// denial, and later starts answer 2. A start that gets no fix within the search time fails as
// "location not determined"; any other failure of the service (it goes away, refuses otherwise)
// as another failure. The client asks for exact accuracy (the poller's 100 m needs it) and a
// distance threshold of 5 m.
#include "platform/LocationManager.h"
#include "platform/services/ServicePart.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
namespace services {

class GeoClueLocationProvider : public LocationProvider, public ServicePart {
public:
    // `desktopId`: the name GeoClue and the agent know the client by. `searchMilliseconds`: how
    // long a start waits for its first fix.
    explicit GeoClueLocationProvider(const std::string& desktopId, int searchMilliseconds = 30000);
    ~GeoClueLocationProvider() override;

    // LocationProvider (main thread; answers from what the services' thread last learnt).
    bool LocationServicesEnabled() override;
    int AuthorizationStatus() override;
    void StartUpdates(LocationManager* manager) override;
    void StopUpdates(LocationManager* manager) override;

    // ServicePart (services' thread).
    void Start(ServiceLoop& loop) override;
    void Stop() override;

    // Waits up to `timeoutMs` until the services' thread knows whether GeoClue is there (tests).
    bool WaitUntilProbed(int timeoutMs);

private:
    class Bus;
    void SetProbed();

    std::string m_desktopId;
    int m_searchMilliseconds;
    // Until the first probe ends, the services count as on: the start finds out.
    std::atomic<bool> m_enabled{true};
    std::atomic<int> m_authorization{kLocationAuthorizationNotDetermined};
    std::mutex m_probeLock;
    std::condition_variable m_probeDone;
    bool m_probed = false;
    // The services' thread's side.
    std::unique_ptr<Bus> m_bus;
};

}  // namespace services
}  // namespace platform
