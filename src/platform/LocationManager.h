#pragma once
// The location poller: it starts location updates, collects the position fixes, and when the
// scripts poll it (LogicLocation, every frame) hands the mean of the fixes, or a failure, to a
// callback; then it rests until the time-out and starts again.
//
// The fixes come from a LocationProvider: the desktop's location service (GeoClue2, installed by
// the device services, see services/GeoClueLocation.h) while they run. Without one, the services
// are off and every start answers 3. Tests drive their own provider and clock.
#include <cstdint>
#include <functional>
#include <memory>

// Called with (latitude, longitude, status); status 0 success, 1 access denied, 2 not
// authorised or no position found, 3 location services off, 4 any other failure.
typedef void (*LocationCallback)(double latitude, double longitude, int status);

// Stores the callback and the time-out (seconds, kept as milliseconds), then StartLocation.
int InitializeLocation(LocationCallback callback, float timeoutSeconds);
// 3 when location services are off, 2 when access is restricted or denied; else creates the
// location object when missing, starts updates unless they run, notes the start time; 0.
int StartLocation();
// Stops updates and releases the location object, when there is one.
void StopLocation();
// The poll; see LocationManager.cpp.
void LogicLocation();

namespace platform {

// The error codes a provider reports; scripts and stored settings know these values.
enum { kLocationErrorLocationUnknown = 0, kLocationErrorDenied = 1, kLocationErrorNetwork = 2 };
// Authorisation states.
enum {
    kLocationAuthorizationNotDetermined = 0,
    kLocationAuthorizationRestricted = 1,
    kLocationAuthorizationDenied = 2,
    kLocationAuthorizationAlways = 3,
    kLocationAuthorizationWhenInUse = 4
};

class LocationManager;

// What stands in for the system's location service.
class LocationProvider {
public:
    virtual ~LocationProvider() = default;
    virtual bool LocationServicesEnabled() = 0;
    virtual int AuthorizationStatus() = 0;
    // From StartUpdates until StopUpdates the provider reports to `manager` through
    // locationManagerDidUpdateToLocation / locationManagerDidFailWithError, on the main thread
    // (possibly from within StartUpdates). A provider that learns of fixes elsewhere notes the
    // manager's updateSession() in StartUpdates and hands them to the main thread for
    // ReportLocationFix / ReportLocationFailure, which drop what comes after the updates stopped.
    virtual void StartUpdates(LocationManager* manager) = 0;
    virtual void StopUpdates(LocationManager* manager) = 0;
};

// Services on and authorised; each start of updates reports the configured position, or the
// configured failure.
class FixedLocationProvider : public LocationProvider {
public:
    FixedLocationProvider(double latitude, double longitude) : m_latitude(latitude), m_longitude(longitude) {}
    static std::shared_ptr<FixedLocationProvider> Failing(int errorCode);

    bool LocationServicesEnabled() override { return true; }
    int AuthorizationStatus() override { return kLocationAuthorizationWhenInUse; }
    void StartUpdates(LocationManager* manager) override;
    void StopUpdates(LocationManager*) override {}

private:
    double m_latitude;
    double m_longitude;
    int m_errorCode = -1;
};

// Null: location services off (the default).
void SetLocationProvider(std::shared_ptr<LocationProvider> provider);
// The time base of the location clock in milliseconds; null restores the monotonic clock.
// Setting it starts the location clock again.
void SetLocationClock(std::function<int64_t()> milliseconds);
// Milliseconds since the first reading, plus 1000000.
int64_t LocationClock();

// The delegate of the location service.
class LocationManager {
public:
    LocationManager() = default;
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    // Accuracy of one hundred metres and a distance filter of 5 metres.
    void Initialize();
    void start();
    void stop();
    void locationManagerDidUpdateToLocation(double latitude, double longitude);
    void locationManagerDidFailWithError(int code);

    double desiredAccuracy() const { return m_desiredAccuracy; }
    double distanceFilter() const { return m_distanceFilter; }
    // The number of the latest start of updates (unique in the process; 0 before the first).
    uint64_t updateSession() const { return m_session; }
    bool updating() const { return m_updating; }

private:
    std::shared_ptr<LocationProvider> m_provider;
    double m_desiredAccuracy = 0.0;
    double m_distanceFilter = 0.0;
    bool m_updating = false;
    uint64_t m_session = 0;
};

// The location object while one exists (for providers and tests), else null.
LocationManager* GetLocationManager();
// Forgets the callback, the object, the fixes and the state (shutdown and tests).
void ResetLocation();

// A fix or a failure of the updates started as `session` (main thread): handed to the location
// object while those updates still run, else dropped.
void ReportLocationFix(uint64_t session, double latitude, double longitude);
void ReportLocationFailure(uint64_t session, int code);

}  // namespace platform
