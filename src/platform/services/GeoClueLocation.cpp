#include "platform/services/GeoClueLocation.h"

#include "platform/services/DeviceServiceHost.h"
#include "platform/services/ServiceLoop.h"

#include <chrono>
#include <cmath>

namespace platform {
namespace services {

namespace {

const char kGeoClue[] = "org.freedesktop.GeoClue2";
const char kManagerPath[] = "/org/freedesktop/GeoClue2/Manager";
const char kManagerInterface[] = "org.freedesktop.GeoClue2.Manager";
const char kClientInterface[] = "org.freedesktop.GeoClue2.Client";
const char kLocationInterface[] = "org.freedesktop.GeoClue2.Location";
// GClueAccuracyLevel: exact (the poller wants 100 m, which only this level promises).
const guint32 kExactAccuracy = 8;
const guint32 kDistanceThresholdMetres = 5;

bool IsDenial(const GError* error) {
    return RemoteErrorName(error) == "org.freedesktop.DBus.Error.AccessDenied";
}

bool IsFix(double latitude, double longitude) {
    return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90.0 &&
           std::fabs(longitude) <= 180.0;
}

}  // namespace

// What the services' thread knows of GeoClue and of the updates it runs.
struct GeoClueLocationProvider::Bus {
    GDBusConnection* bus = nullptr;
    guint watch = 0;
    bool listed = false;     // the activatable names were read
    bool watched = false;    // the name watch answered
    bool activatable = false;
    std::string owner;       // GeoClue's unique name while it runs
    bool levelKnown = false;
    guint32 level = 0;       // the accuracy GeoClue can give; 0 when location is off
    guint managerSignal = 0;
    std::string client;      // our client object, once GeoClue made it
    guint clientSignal = 0;
    uint64_t session = 0;    // the updates wanted (0: none)
    GSource* search = nullptr;
    bool saidOff = false;

    void Fail(uint64_t failed, int code) {
        RemoveSource(&search);
        PostToMainThread([failed, code]() { ReportLocationFailure(failed, code); });
    }
};

GeoClueLocationProvider::GeoClueLocationProvider(const std::string& desktopId, int searchMilliseconds)
    : m_desktopId(desktopId), m_searchMilliseconds(searchMilliseconds), m_bus(new Bus()) {}

GeoClueLocationProvider::~GeoClueLocationProvider() = default;

bool GeoClueLocationProvider::LocationServicesEnabled() {
    return m_enabled.load();
}

int GeoClueLocationProvider::AuthorizationStatus() {
    return m_authorization.load();
}

bool GeoClueLocationProvider::WaitUntilProbed(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_probeLock);
    return m_probeDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_probed; });
}

void GeoClueLocationProvider::SetProbed() {
    {
        std::lock_guard<std::mutex> guard(m_probeLock);
        m_probed = true;
    }
    m_probeDone.notify_all();
}

void GeoClueLocationProvider::Start(ServiceLoop& loop) {
    Bus& b = *m_bus;
    b.bus = loop.SystemBus();
    auto update = [this]() {
        Bus& b = *m_bus;
        if (!b.listed || !b.watched || (!b.owner.empty() && !b.levelKnown))
            return;
        const bool enabled = b.owner.empty() ? b.activatable : b.level > 0;
        m_enabled.store(enabled);
        if (!enabled && !b.saidOff) {
            b.saidOff = true;
            DeviceServiceSay(b.owner.empty() ? "GeoClue (org.freedesktop.GeoClue2) is not on the system bus: "
                                               "location services are off"
                                             : "GeoClue offers no accuracy (location is switched off): location "
                                               "services are off");
        }
        SetProbed();
    };
    if (!b.bus) {
        m_enabled.store(false);
        DeviceServiceSay("GeoClue cannot be asked without the system bus: location services are off");
        SetProbed();
        return;
    }
    // GeoClue usually starts on the first call made to it: being startable counts as being there.
    CallMethod(b.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames",
               nullptr, "(as)", [this, update](GVariant* reply, const GError*) {
                   Bus& b = *m_bus;
                   if (reply) {
                       GVariant* names = g_variant_get_child_value(reply, 0);
                       const gchar** list = g_variant_get_strv(names, nullptr);
                       for (const gchar** name = list; name && *name; ++name)
                           b.activatable = b.activatable || g_strcmp0(*name, kGeoClue) == 0;
                       g_free(list);
                       g_variant_unref(names);
                   }
                   b.listed = true;
                   update();
               });
    b.watch = WatchName(
        b.bus, kGeoClue,
        [this, update](const char* owner) {
            Bus& b = *m_bus;
            b.owner = owner;
            b.levelKnown = false;
            b.watched = true;
            Unsubscribe(b.bus, &b.managerSignal);
            b.managerSignal = SubscribeSignal(b.bus, owner, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                              kManagerPath, [this, update](const char*, const char*, GVariant* params) {
                                                  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)")))
                                                      return;
                                                  GVariant* changed = g_variant_get_child_value(params, 1);
                                                  guint32 level = 0;
                                                  if (g_variant_lookup(changed, "AvailableAccuracyLevel", "u", &level)) {
                                                      m_bus->level = level;
                                                      m_bus->levelKnown = true;
                                                      update();
                                                  }
                                                  g_variant_unref(changed);
                                              });
            GetProperty(b.bus, kGeoClue, kManagerPath, kManagerInterface, "AvailableAccuracyLevel",
                        [this, update](GVariant* value) {
                            Bus& b = *m_bus;
                            // A GeoClue that does not tell is taken at its word when it starts.
                            const bool told = value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32);
                            b.level = told ? g_variant_get_uint32(value) : kExactAccuracy;
                            b.levelKnown = true;
                            update();
                        });
        },
        [this, update]() {
            Bus& b = *m_bus;
            const bool wasRunning = !b.owner.empty();
            b.owner.clear();
            b.watched = true;
            // A GeoClue that comes back makes new clients.
            b.client.clear();
            Unsubscribe(b.bus, &b.clientSignal);
            Unsubscribe(b.bus, &b.managerSignal);
            if (wasRunning && b.session != 0)
                b.Fail(b.session, kLocationErrorNetwork);
            update();
        });
}

void GeoClueLocationProvider::Stop() {
    Bus& b = *m_bus;
    Unwatch(&b.watch);
    Unsubscribe(b.bus, &b.managerSignal);
    Unsubscribe(b.bus, &b.clientSignal);
    RemoveSource(&b.search);
    b.session = 0;
    b.client.clear();
    b.bus = nullptr;
}

void GeoClueLocationProvider::StartUpdates(LocationManager* manager) {
    if (!manager)
        return;
    const uint64_t session = manager->updateSession();
    ServiceLoop* loop = CurrentLoop();
    auto begin = [this, session]() {
        Bus& b = *m_bus;
        b.session = session;
        RemoveSource(&b.search);
        if (!b.bus || (b.owner.empty() && !b.activatable)) {
            b.Fail(session, kLocationErrorNetwork);
            return;
        }
        auto start = [this, session]() {
            Bus& b = *m_bus;
            if (b.session != session)
                return;
            const char* client = b.client.c_str();
            auto set = [&](const char* property, GVariant* value) {
                CallMethod(b.bus, kGeoClue, client, "org.freedesktop.DBus.Properties", "Set",
                           g_variant_new("(ssv)", kClientInterface, property, value), nullptr, nullptr);
            };
            // The bus keeps the order: GeoClue sees the settings before the start.
            set("DesktopId", g_variant_new_string(m_desktopId.c_str()));
            set("DistanceThreshold", g_variant_new_uint32(kDistanceThresholdMetres));
            set("RequestedAccuracyLevel", g_variant_new_uint32(kExactAccuracy));
            CallMethod(b.bus, kGeoClue, client, kClientInterface, "Start", nullptr, nullptr,
                       [this, session](GVariant* reply, const GError* error) {
                           Bus& b = *m_bus;
                           if (!reply) {
                               if (IsDenial(error))
                                   m_authorization.store(kLocationAuthorizationDenied);
                               if (b.session == session)
                                   b.Fail(session, IsDenial(error) ? kLocationErrorDenied : kLocationErrorNetwork);
                               return;
                           }
                           m_authorization.store(kLocationAuthorizationWhenInUse);
                           if (b.session != session)
                               return;
                           b.search = AddTimer(static_cast<unsigned>(m_searchMilliseconds), [this, session]() {
                               Bus& b = *m_bus;
                               g_source_unref(b.search);
                               b.search = nullptr;
                               if (b.session == session)
                                   b.Fail(session, kLocationErrorLocationUnknown);
                               return false;
                           });
                       });
        };
        if (!b.client.empty()) {
            start();
            return;
        }
        CallMethod(b.bus, kGeoClue, kManagerPath, kManagerInterface, "GetClient", nullptr, "(o)",
                   [this, session, start](GVariant* reply, const GError* error) {
                       Bus& b = *m_bus;
                       if (!reply) {
                           if (IsDenial(error))
                               m_authorization.store(kLocationAuthorizationDenied);
                           if (b.session == session)
                               b.Fail(session, IsDenial(error) ? kLocationErrorDenied : kLocationErrorNetwork);
                           return;
                       }
                       const char* path = nullptr;
                       g_variant_get(reply, "(&o)", &path);
                       b.client = path;
                       Unsubscribe(b.bus, &b.clientSignal);
                       b.clientSignal = SubscribeSignal(
                           b.bus, kGeoClue, kClientInterface, "LocationUpdated", path,
                           [this](const char*, const char*, GVariant* params) {
                               Bus& b = *m_bus;
                               if (b.session == 0 || !g_variant_is_of_type(params, G_VARIANT_TYPE("(oo)")))
                                   return;
                               const char* location = nullptr;
                               g_variant_get(params, "(&o&o)", nullptr, &location);
                               const uint64_t fixSession = b.session;
                               CallMethod(b.bus, kGeoClue, location, "org.freedesktop.DBus.Properties", "GetAll",
                                          g_variant_new("(s)", kLocationInterface), "(a{sv})",
                                          [this, fixSession](GVariant* reply, const GError*) {
                                              Bus& b = *m_bus;
                                              if (!reply || b.session != fixSession)
                                                  return;
                                              GVariant* props = g_variant_get_child_value(reply, 0);
                                              double latitude = NAN, longitude = NAN;
                                              g_variant_lookup(props, "Latitude", "d", &latitude);
                                              g_variant_lookup(props, "Longitude", "d", &longitude);
                                              g_variant_unref(props);
                                              // A location that is not a place is no fix; the
                                              // search goes on.
                                              if (!IsFix(latitude, longitude))
                                                  return;
                                              RemoveSource(&b.search);
                                              PostToMainThread([fixSession, latitude, longitude]() {
                                                  ReportLocationFix(fixSession, latitude, longitude);
                                              });
                                          });
                           });
                       start();
                   });
    };
    if (!loop || !loop->Post(begin))
        manager->locationManagerDidFailWithError(kLocationErrorNetwork);
}

void GeoClueLocationProvider::StopUpdates(LocationManager* manager) {
    if (!manager)
        return;
    const uint64_t session = manager->updateSession();
    ServiceLoop* loop = CurrentLoop();
    if (!loop)
        return;
    loop->Post([this, session]() {
        Bus& b = *m_bus;
        if (b.session != session)
            return;
        b.session = 0;
        RemoveSource(&b.search);
        if (!b.client.empty())
            CallMethod(b.bus, kGeoClue, b.client.c_str(), kClientInterface, "Stop", nullptr, nullptr, nullptr);
    });
}

}  // namespace services
}  // namespace platform
