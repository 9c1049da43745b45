/*
 * Keeps two atomics, the enabled flag and the authorisation status, that the main thread reads
 * without waiting, while the conversation with GeoClue runs as asynchronous D-Bus calls on the
 * services' thread. A start posts the manager's session number to that thread, where a client is
 * obtained, configured and started; LocationUpdated signals then lead to a read of the
 * coordinates, and the result is posted back to the main thread. The session number travels with
 * the replies and is compared with m_session, so an answer that arrives after a stop or a newer
 * start is not reported as a result of the current updates. Separately, a probe combines the list
 * of activatable names, the name watch and the offered accuracy into the enabled flag.
 */
#include "platform/services/GeoClueLocation.h"

#include "platform/services/DeviceServiceHost.h"
#include "platform/services/ServiceLoop.h"

#include <chrono>
#include <cmath>

namespace platform {
namespace services {

namespace {

const char kGeoClue[] = "org.freedesktop.GeoClue2";
const char kGeoClueManagerPath[] = "/org/freedesktop/GeoClue2/Manager";
const char kGeoClueManager[] = "org.freedesktop.GeoClue2.Manager";
const char kGeoClueClient[] = "org.freedesktop.GeoClue2.Client";
const char kGeoClueLocation[] = "org.freedesktop.GeoClue2.Location";
const char kProperties[] = "org.freedesktop.DBus.Properties";
// GClueAccuracyLevel: exact (the poller wants 100 m, which only this level promises).
const guint32 kExactAccuracy = 8;
const guint32 kDistanceThresholdMetres = 5;

// Goes by the D-Bus error name, not the message text. Refused reports errors with another name as
// a network failure and leaves the authorisation as it was.
bool IsDenial(const GError* error) {
    return RemoteErrorName(error) == "org.freedesktop.DBus.Error.AccessDenied";
}

// The limits themselves count as places: 90, 180 passes and 90.5, 0 does not. The finite test also
// catches a coordinate missing from the reply, which LocationUpdated leaves as NAN.
bool IsPlace(double latitude, double longitude) {
    return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90.0 &&
           std::fabs(longitude) <= 180.0;
}

}  // namespace

// What the services' thread knows of GeoClue and of the updates it runs; every member runs there.
class GeoClueLocationProvider::Bus {
public:
    explicit Bus(GeoClueLocationProvider& provider) : m_provider(provider) {}

    void Start(GDBusConnection* bus) {
        m_bus = bus;
        // Without a bus no reply will ever come, so the probe is ended here; otherwise
        // WaitUntilProbed would sit out its whole timeout.
        if (!m_bus) {
            m_provider.m_enabled.store(false);
            DeviceServiceSay("GeoClue cannot be asked without the system bus: location services are off");
            m_provider.SetProbed();
            return;
        }
        // GeoClue usually starts on the first call made to it: being startable counts as being there.
        CallMethod(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                   "ListActivatableNames", nullptr, "(as)", [this](GVariant* reply, const GError*) {
                       if (reply) {
                           GVariant* names = g_variant_get_child_value(reply, 0);
                           const gchar** list = g_variant_get_strv(names, nullptr);
                           for (const gchar** name = list; name && *name; ++name)
                               m_activatable = m_activatable || g_strcmp0(*name, kGeoClue) == 0;
                           // g_variant_get_strv allocates only the array; the strings belong to
                           // `names`, so the array goes with g_free and `names` is released after
                           // the loop has read them.
                           g_free(list);
                           g_variant_unref(names);
                       }
                       // Set on a failed call too: m_activatable then stays false, and Update can
                       // still finish the probe from what the name watch says.
                       m_listed = true;
                       Update();
                   });
        m_watch = WatchName(
            m_bus, kGeoClue, [this](const char* owner) { Appeared(owner); }, [this]() { Vanished(); });
    }

    // With m_session at 0, a reply that comes late no longer matches its session. m_bus is cleared
    // last because the unsubscribing needs it; a Begin that runs afterwards fails at the bus
    // check.
    void Stop() {
        Unwatch(&m_watch);
        Unsubscribe(m_bus, &m_managerSignal);
        Unsubscribe(m_bus, &m_clientSignal);
        RemoveSource(&m_search);
        m_session = 0;
        m_client.clear();
        m_bus = nullptr;
    }

    // Updates for `session`: the client (made once), its settings, its start.
    void Begin(uint64_t session) {
        // Taken over before any check or call, so replies still on their way for an earlier
        // session stop matching from here on.
        m_session = session;
        RemoveSource(&m_search);
        // An empty owner alone is no failure: when the name is activatable, the GetClient call
        // below makes the bus start GeoClue.
        if (!m_bus || (m_owner.empty() && !m_activatable)) {
            Fail(session, kLocationErrorNetwork);
            return;
        }
        if (!m_client.empty()) {
            StartClient(session);
            return;
        }
        CallMethod(m_bus, kGeoClue, kGeoClueManagerPath, kGeoClueManager, "GetClient", nullptr, "(o)",
                   [this, session](GVariant* reply, const GError* error) {
                       if (!reply) {
                           Refused(session, error);
                           return;
                       }
                       const char* path = nullptr;
                       g_variant_get(reply, "(&o)", &path);
                       // The "&o" format borrows the path from the reply, so it is copied here.
                       // The client is kept even when this session has ended meanwhile, for the
                       // next Begin to use; StartClient does the session check.
                       m_client = path;
                       // Two starts in quick succession can both have a GetClient under way;
                       // without this the second reply would overwrite the first subscription's id
                       // and leave it in place. Subscribing comes before StartClient so that the
                       // first location is not missed.
                       Unsubscribe(m_bus, &m_clientSignal);
                       m_clientSignal = SubscribeSignal(
                           m_bus, kGeoClue, kGeoClueClient, "LocationUpdated", path,
                           [this](const char*, const char*, GVariant* params) { LocationUpdated(params); });
                       StartClient(session);
                   });
    }

    void End(uint64_t session) {
        // A stop for older updates must not end newer ones: with session 8 begun, End(7) does
        // nothing.
        if (m_session != session)
            return;
        // Cleared before the Stop call, so signals GeoClue sends before it handles that call are
        // ignored. The client object itself is kept for the next start.
        m_session = 0;
        RemoveSource(&m_search);
        if (!m_client.empty())
            CallMethod(m_bus, kGeoClue, m_client.c_str(), kGeoClueClient, "Stop", nullptr, nullptr, nullptr);
    }

private:
    void Appeared(const char* owner) {
        m_owner = owner;
        // The level known so far came from an earlier owner. Update holds its answer back until
        // this one's level is read or signalled.
        m_levelKnown = false;
        m_watched = true;
        Unsubscribe(m_bus, &m_managerSignal);
        // Location switched on or off in the desktop changes the accuracy GeoClue offers.
        m_managerSignal = SubscribeSignal(m_bus, owner, kProperties, "PropertiesChanged", kGeoClueManagerPath,
                                          [this](const char*, const char*, GVariant* params) {
                                              if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)")))
                                                  return;
                                              GVariant* changed = g_variant_get_child_value(params, 1);
                                              guint32 level = 0;
                                              // The signal also reports other properties of the
                                              // manager; without this key the lookup fails and the
                                              // level stays as it is.
                                              if (g_variant_lookup(changed, "AvailableAccuracyLevel", "u", &level))
                                                  Level(level);
                                              g_variant_unref(changed);
                                          });
        GetProperty(m_bus, kGeoClue, kGeoClueManagerPath, kGeoClueManager, "AvailableAccuracyLevel",
                    [this](GVariant* value) {
                        // A GeoClue that does not tell is taken at its word when it starts.
                        const bool told = value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32);
                        // Update only asks whether the level is above 0, so the fallback of 8
                        // makes the services count as on.
                        Level(told ? g_variant_get_uint32(value) : kExactAccuracy);
                    });
    }

    void Vanished() {
        // Read before m_owner is cleared. It tells a GeoClue that went away, which fails the
        // running updates, from one that was not running yet, where a start may still be waiting
        // for the bus to launch it.
        const bool wasRunning = !m_owner.empty();
        m_owner.clear();
        m_watched = true;
        // A GeoClue that comes back makes new clients.
        m_client.clear();
        Unsubscribe(m_bus, &m_clientSignal);
        Unsubscribe(m_bus, &m_managerSignal);
        if (wasRunning && m_session != 0)
            Fail(m_session, kLocationErrorNetwork);
        Update();
    }

    void Level(guint32 level) {
        m_level = level;
        m_levelKnown = true;
        Update();
    }

    // What the main thread answers, once the probe has heard from the bus.
    void Update() {
        // The answers may come in either order, so each handler calls here and the last one needed
        // gets through. A level is waited for only while GeoClue has an owner.
        if (!m_listed || !m_watched || (!m_owner.empty() && !m_levelKnown))
            return;
        // A running GeoClue is judged by its level alone: level 0 is off even if the name is
        // activatable. One that is not running has no level, so being startable decides.
        const bool enabled = m_owner.empty() ? m_activatable : m_level > 0;
        m_provider.m_enabled.store(enabled);
        // m_saidOff is never cleared, so the line is said once for this object, however often
        // location is switched off and on again.
        if (!enabled && !m_saidOff) {
            m_saidOff = true;
            DeviceServiceSay(
                m_owner.empty()
                    ? "GeoClue (org.freedesktop.GeoClue2) is not on the system bus: location services are off"
                    : "GeoClue offers no accuracy (location is switched off): location services are off");
        }
        m_provider.SetProbed();
    }

    void StartClient(uint64_t session) {
        // The GetClient reply may come after End or after another Begin; starting then would run
        // the client for updates nobody wants.
        if (m_session != session)
            return;
        const char* client = m_client.c_str();
        // GVariants made by g_variant_new_* start with a floating reference, which the "(ssv)"
        // tuple takes over, so nothing is released here.
        auto set = [&](const char* property, GVariant* value) {
            CallMethod(m_bus, kGeoClue, client, kProperties, "Set",
                       g_variant_new("(ssv)", kGeoClueClient, property, value), nullptr, nullptr);
        };
        // The bus keeps the order: GeoClue has the settings before the start.
        set("DesktopId", g_variant_new_string(m_provider.m_desktopId.c_str()));
        set("DistanceThreshold", g_variant_new_uint32(kDistanceThresholdMetres));
        set("RequestedAccuracyLevel", g_variant_new_uint32(kExactAccuracy));
        // The start is where GeoClue asks the desktop's agent, which may ask the player: it takes
        // what it takes, on this thread's loop.
        CallMethod(
            m_bus, kGeoClue, client, kGeoClueClient, "Start", nullptr, nullptr,
            [this, session](GVariant* reply, const GError* error) {
                if (!reply) {
                    Refused(session, error);
                    return;
                }
                // Stored before the session check: the permission was given to the client,
                // whichever updates asked for it.
                m_provider.m_authorization.store(kLocationAuthorizationWhenInUse);
                if (m_session != session)
                    return;
                // The search time is counted from the successful start, so the time a player takes
                // to answer the agent is not taken from it. With the default of 30000 the failure
                // comes 30 seconds after the reply.
                m_search = AddTimer(static_cast<unsigned>(m_provider.m_searchMilliseconds), [this, session]() {
                    // Returning false makes GLib destroy the source, but the reference held in
                    // m_search has to be dropped here. It is set to null before Fail, whose
                    // RemoveSource would otherwise work on a source already released.
                    g_source_unref(m_search);
                    m_search = nullptr;
                    if (m_session == session)
                        Fail(session, kLocationErrorLocationUnknown);
                    return false;
                });
            },
            G_MAXINT);
    }

    // A refused client or start: a denial (the agent's, or GeoClue's own configuration's) is kept.
    void Refused(uint64_t session, const GError* error) {
        // The status is kept even when the updates that asked are over; the failure below goes
        // only to the current ones. A later successful start overwrites the denial.
        if (IsDenial(error))
            m_provider.m_authorization.store(kLocationAuthorizationDenied);
        if (m_session == session)
            Fail(session, IsDenial(error) ? kLocationErrorDenied : kLocationErrorNetwork);
    }

    // A new location: its coordinates are read, and handed to the main thread as a fix of the
    // updates that asked for it.
    void LocationUpdated(GVariant* params) {
        if (m_session == 0 || !g_variant_is_of_type(params, G_VARIANT_TYPE("(oo)")))
            return;
        const char* location = nullptr;
        // The signal carries the old and the new location's paths; the null skips the old one.
        g_variant_get(params, "(&o&o)", nullptr, &location);
        const uint64_t session = m_session;
        CallMethod(m_bus, kGeoClue, location, kProperties, "GetAll", g_variant_new("(s)", kGeoClueLocation), "(a{sv})",
                   [this, session](GVariant* reply, const GError*) {
                       if (!reply || m_session != session)
                           return;
                       GVariant* props = g_variant_get_child_value(reply, 0);
                       // g_variant_lookup leaves its target untouched when the key is missing or
                       // of another type, so NAN remains and IsPlace turns the location down.
                       double latitude = NAN, longitude = NAN;
                       g_variant_lookup(props, "Latitude", "d", &latitude);
                       g_variant_lookup(props, "Longitude", "d", &longitude);
                       g_variant_unref(props);
                       // A location that is not a place is no fix: the search goes on.
                       if (!IsPlace(latitude, longitude))
                           return;
                       // The first place ends the search; later ones take the same path with no
                       // timer waiting.
                       RemoveSource(&m_search);
                       PostToMainThread(
                           [session, latitude, longitude]() { ReportLocationFix(session, latitude, longitude); });
                   });
    }

    // m_session stays set: reporting a failure does not end the updates here. That is left to End,
    // the next Begin or Stop.
    void Fail(uint64_t session, int code) {
        RemoveSource(&m_search);
        PostToMainThread([session, code]() { ReportLocationFailure(session, code); });
    }

    GeoClueLocationProvider& m_provider;
    GDBusConnection* m_bus = nullptr;
    guint m_watch = 0;
    bool m_listed = false;   // the activatable names were read
    bool m_watched = false;  // the name watch answered
    bool m_activatable = false;
    std::string m_owner;  // GeoClue's unique name while it runs
    bool m_levelKnown = false;
    // Meaningful only while m_levelKnown is true and m_owner is not empty.
    guint32 m_level = 0;  // the accuracy GeoClue offers; 0 when location is off
    guint m_managerSignal = 0;
    std::string m_client;  // our client object, once GeoClue made it
    guint m_clientSignal = 0;
    uint64_t m_session = 0;  // the updates wanted (0: none)
    // Holds a reference while a start waits for its first fix, and is null otherwise.
    GSource* m_search = nullptr;
    bool m_saidOff = false;
};

// Bus gets a reference to a provider still under construction, which works because its constructor
// only stores it.
GeoClueLocationProvider::GeoClueLocationProvider(const std::string& desktopId, int searchMilliseconds)
    : m_desktopId(desktopId), m_searchMilliseconds(searchMilliseconds), m_bus(new Bus(*this)) {}

// Defined here, where Bus is a complete type, as the unique_ptr needs to delete it.
GeoClueLocationProvider::~GeoClueLocationProvider() = default;

bool GeoClueLocationProvider::LocationServicesEnabled() {
    return m_enabled.load();
}

int GeoClueLocationProvider::AuthorizationStatus() {
    return m_authorization.load();
}

bool GeoClueLocationProvider::WaitUntilProbed(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_probeLock);
    // The predicate returns at once when the probe is already done and ignores spurious wake-ups;
    // the result is false when the time runs out first.
    return m_probeDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_probed; });
}

void GeoClueLocationProvider::SetProbed() {
    {
        // The flag changes under the lock, so a waiter cannot test it, miss the notification and
        // then sleep through its timeout.
        std::lock_guard<std::mutex> guard(m_probeLock);
        m_probed = true;
    }
    m_probeDone.notify_all();
}

void GeoClueLocationProvider::Start(ServiceLoop& loop) {
    m_bus->Start(loop.SystemBus());
}

void GeoClueLocationProvider::Stop() {
    m_bus->Stop();
}

void GeoClueLocationProvider::StartUpdates(LocationManager* manager) {
    if (!manager)
        return;
    // Only the number crosses to the services' thread, not the manager, which is used on the main
    // thread alone.
    const uint64_t session = manager->updateSession();
    ServiceLoop* loop = CurrentLoop();
    // With no loop, or one that takes no more work, Begin will never run to report a failure, so
    // the manager is told directly.
    if (!loop || !loop->Post([this, session]() { m_bus->Begin(session); }))
        manager->locationManagerDidFailWithError(kLocationErrorNetwork);
}

void GeoClueLocationProvider::StopUpdates(LocationManager* manager) {
    if (!manager)
        return;
    // End compares this with the number Begin was given, so the manager must still return the same
    // session here for the stop to take effect.
    const uint64_t session = manager->updateSession();
    if (ServiceLoop* loop = CurrentLoop())
        loop->Post([this, session]() { m_bus->End(session); });
}

}  // namespace services
}  // namespace platform
