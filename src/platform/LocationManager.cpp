/*
 * Runs location updates in rounds over one shared, locked state. A start creates the manager when
 * needed and has it start the provider, whose reports come back through the manager and are stored
 * as fixes or a pending status. LogicLocation later takes that result, stops the updates and calls
 * the callback, then rests until the time-out allows the next start. It acts only after a callback
 * has been stored and a start has succeeded.
 */
#include "platform/LocationManager.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The poller's state. The poll runs on the main thread; the lock also lets a provider report
// from another thread. The callback is always called without the lock held.
struct LocationState {
    // Recursive because locked functions nest: a start holds it while the provider may report a
    // fix from within StartUpdates, which locks again.
    std::recursive_mutex lock;
    std::unique_ptr<LocationManager> manager;
    std::shared_ptr<LocationProvider> provider;
    // True from a start until its result is delivered; false while the poller rests.
    bool running = false;
    int64_t startTime = 0;
    int64_t lastFixTime = 0;
    // A failure waiting for the next poll, in the callback's numbering; 0 means none.
    int status = 0;
    std::vector<std::pair<double, double>> fixes;
    LocationCallback callback = nullptr;
    int64_t timeoutMs = 0;

    std::function<int64_t()> clock;
    bool clockStarted = false;
    int64_t clockBase = 0;
};

// Built at first use, so it does not depend on the order of static initialisation.
LocationState& Location() {
    static LocationState state;
    return state;
}

int64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The start without the poller's own bookkeeping of failed retries; the lock is held.
int StartLocked(LocationState& s) {
    std::shared_ptr<LocationProvider> provider = s.provider;
    if (!provider || !provider->LocationServicesEnabled())
        return 3;
    const int authorization = provider->AuthorizationStatus();
    if (authorization == kLocationAuthorizationRestricted || authorization == kLocationAuthorizationDenied)
        return 2;
    // The manager must be stored before start(): a report made inside it is dropped unless it
    // comes from the stored manager.
    if (!s.manager) {
        s.manager.reset(new LocationManager());
        s.manager->Initialize();
    }
    if (!s.running) {
        s.running = true;
        s.startTime = LocationClock();
        s.manager->start();
    }
    return 0;
}

}  // namespace

// The error code must not be negative, since a negative one means "report the position".
std::shared_ptr<FixedLocationProvider> FixedLocationProvider::Failing(int errorCode) {
    auto provider = std::make_shared<FixedLocationProvider>(0.0, 0.0);
    provider->m_errorCode = errorCode;
    return provider;
}

void FixedLocationProvider::StartUpdates(LocationManager* manager) {
    if (!manager)
        return;
    // Zero is a real failure code (location unknown), so the test is >= 0.
    if (m_errorCode >= 0)
        manager->locationManagerDidFailWithError(m_errorCode);
    else
        manager->locationManagerDidUpdateToLocation(m_latitude, m_longitude);
}

void SetLocationProvider(std::shared_ptr<LocationProvider> provider) {
    LocationState& s = Location();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.provider = std::move(provider);
}

void SetLocationClock(std::function<int64_t()> milliseconds) {
    LocationState& s = Location();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.clock = std::move(milliseconds);
    s.clockStarted = false;
}

// If the first reading is 5000 it returns 1000000, and a reading of 5250 then returns 1000250.
int64_t LocationClock() {
    LocationState& s = Location();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    const int64_t now = s.clock ? s.clock() : SteadyMilliseconds();
    if (!s.clockStarted) {
        s.clockStarted = true;
        s.clockBase = now;
    }
    return now - s.clockBase + 1000000;
}

void LocationManager::Initialize() {
    m_desiredAccuracy = 100.0;
    m_distanceFilter = 5.0;
    LocationState& s = Location();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // The manager keeps its own reference, so stop() reaches the provider that start() used even
    // if another was set meanwhile.
    m_provider = s.provider;
}

void LocationManager::start() {
    if (m_updating || !m_provider)
        return;
    // Counted across all managers, so a session number from a released manager cannot match a new
    // one.
    static std::atomic<uint64_t> sessions{0};
    m_session = ++sessions;
    // Set before StartUpdates, because a report made inside it through ReportLocationFix is
    // accepted only while updating.
    m_updating = true;
    m_provider->StartUpdates(this);
}

void LocationManager::stop() {
    if (!m_updating || !m_provider)
        return;
    m_updating = false;
    m_provider->StopUpdates(this);
}

void LocationManager::locationManagerDidUpdateToLocation(double latitude, double longitude) {
    LocationState& s = Location();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Reports from a manager that is no longer the stored one are ignored.
    if (s.manager.get() != this)
        return;
    const int64_t t = LocationClock();
    // A fix long after the previous one starts a new series.
    if (!s.fixes.empty() && t - s.lastFixTime > 10000)
        s.fixes.clear();
    s.fixes.emplace_back(latitude, longitude);
    s.lastFixTime = t;
}

void LocationManager::locationManagerDidFailWithError(int code) {
    LocationState& s = Location();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.manager.get() != this)
        return;
    // Denied becomes 1, unknown 2 and everything else, such as a network error, 4.
    s.status = code == kLocationErrorDenied ? 1 : (code == kLocationErrorLocationUnknown ? 2 : 4);
    s.fixes.clear();
}

void ReportLocationFix(uint64_t session, double latitude, double longitude) {
    LocationState& s = Location();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // If updates began as session 3 and were restarted as 4, a late fix for 3 is dropped here.
    if (s.manager && s.manager->updating() && s.manager->updateSession() == session)
        s.manager->locationManagerDidUpdateToLocation(latitude, longitude);
}

void ReportLocationFailure(uint64_t session, int code) {
    LocationState& s = Location();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.manager && s.manager->updating() && s.manager->updateSession() == session)
        s.manager->locationManagerDidFailWithError(code);
}

// The pointer is valid only until StopLocation or ResetLocation releases the object.
LocationManager* GetLocationManager() {
    LocationState& s = Location();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return s.manager.get();
}

// The provider and the clock stay set.
void ResetLocation() {
    LocationState& s = Location();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.manager)
        s.manager->stop();
    s.manager.reset();
    s.running = false;
    s.startTime = 0;
    s.lastFixTime = 0;
    s.status = 0;
    s.fixes.clear();
    s.callback = nullptr;
    s.timeoutMs = 0;
}

}  // namespace platform

using platform::LocationState;

int InitializeLocation(LocationCallback callback, float timeoutSeconds) {
    LocationState& s = platform::Location();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.callback = callback;
    const double ms = static_cast<double>(timeoutSeconds) * 1000.0;
    // 2.5 seconds become 2500; zero, negative, infinite and NaN values become 0. The cap keeps the
    // conversion within int64_t.
    s.timeoutMs = std::isfinite(ms) && ms > 0.0 ? static_cast<int64_t>(std::fmin(ms, 1e15)) : 0;
    return platform::StartLocked(s);
}

int StartLocation() {
    LocationState& s = platform::Location();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return platform::StartLocked(s);
}

void StopLocation() {
    LocationState& s = platform::Location();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!s.manager)
        return;
    s.manager->stop();
    s.manager.reset();
    // Updates stopped with the object: the next start must start them again.
    s.running = false;
}

void LogicLocation() {
    LocationState& s = platform::Location();
    std::unique_lock<std::recursive_mutex> lock(s.lock);
    if (!s.callback || !s.manager)
        return;
    // Copied, as the state may change once the lock is released.
    LocationCallback callback = s.callback;
    const int64_t t = platform::LocationClock();

    if (s.running) {
        // A failure takes precedence over fixes, and is cleared so that it is delivered once.
        if (s.status != 0) {
            s.manager->stop();
            s.running = false;
            const int status = s.status;
            s.status = 0;
            lock.unlock();
            callback(0.0, 0.0, status);
            return;
        }
        if (s.fixes.empty())
            return;
        // A lone fix waits until more than 1 ms has passed, leaving room for a second; two or more
        // are delivered at once.
        if (s.fixes.size() == 1 && !(t - s.lastFixTime > 1))
            return;
        s.manager->stop();
        s.running = false;
        double latitude = 0.0;
        double longitude = 0.0;
        // The plain mean: (10, 20) and (12, 24) give (11, 22).
        for (const auto& fix : s.fixes) {
            latitude += fix.first;
            longitude += fix.second;
        }
        latitude /= static_cast<double>(s.fixes.size());
        longitude /= static_cast<double>(s.fixes.size());
        // The fixes stay; a new fix long after them drops them.
        lock.unlock();
        callback(latitude, longitude, 0);
        return;
    }

    // The rest counts from the start of the round, not its delivery: with a time-out of 5000, a
    // round started at 1000000 and delivered at 1003000 restarts at the first poll after 1005000.
    if (t - s.startTime > s.timeoutMs) {
        const int status = platform::StartLocked(s);
        if (status != 0) {
            // A refused start also waits for the time-out before it is tried again.
            s.startTime = t;
            lock.unlock();
            callback(0.0, 0.0, status);
        }
    }
}
