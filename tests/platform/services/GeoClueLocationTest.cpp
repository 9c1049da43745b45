// The location poller on GeoClue2: a GeoClue double on a private system bus (dbusmock's generic
// objects: the manager, a client and its locations), the poller's statuses and its averaging.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/LocationManager.h"
#include "platform/services/DesktopBus.h"
#include "platform/services/DeviceServiceHost.h"

namespace {

using testsupport::BusMock;
using testsupport::kBusWaitMs;
using testsupport::PrivateBus;

const char kManagerPath[] = "/org/freedesktop/GeoClue2/Manager";
const char kClientPath[] = "/org/freedesktop/GeoClue2/Client/1";
const char kClientInterface[] = "org.freedesktop.GeoClue2.Client";
const char kStartsAndStops[] = "";
// Python that the double runs as the body of Start. The raised exception goes back as a D-Bus
// error carrying the given name, and the poller tells failures apart by that name: AccessDenied
// ends in status 1, Failed below in status 4.
const char kDenies[] = "raise dbus.exceptions.DBusException('Geolocation disabled for UID 1000', "
                       "name='org.freedesktop.DBus.Error.AccessDenied')";
const char kFails[] = "raise dbus.exceptions.DBusException('no sources', name='org.freedesktop.DBus.Error.Failed')";

struct PollResult {
    double latitude;
    double longitude;
    int status;
};
// The location callback takes no context argument, so its results land in a global. It outlives a
// single test, so it has to be cleared before a test or case counts on its size.
std::vector<PollResult> g_polled;
void RecordPoll(double latitude, double longitude, int status) {
    g_polled.push_back({latitude, longitude, status});
}

// GeoClue's manager and one client, whose Start runs `startCode`; `level` is the accuracy it offers.
std::unique_ptr<BusMock> GeoClue(PrivateBus& bus, unsigned level, const char* startCode) {
    auto mock =
        std::make_unique<BusMock>(bus, "org.freedesktop.GeoClue2", kManagerPath, "org.freedesktop.GeoClue2.Manager");
    // A double that did not come up is returned as it is, so callers check ok() before they use
    // it.
    if (!mock->ok())
        return mock;
    // A level of 0 makes the services report location as switched off; the tests that want fixes
    // pass 8.
    mock->Mock(kManagerPath, "AddProperty",
               g_variant_new("(ssv)", "org.freedesktop.GeoClue2.Manager", "AvailableAccuracyLevel",
                             g_variant_new_uint32(level)));
    // The last argument is Python again: what it assigns to ret is the method's reply, here the
    // client's object path to match the "o" signature.
    mock->Mock(kManagerPath, "AddMethod",
               g_variant_new("(sssss)", "org.freedesktop.GeoClue2.Manager", "GetClient", "", "o",
                             (std::string("ret = dbus.ObjectPath('") + kClientPath + "')").c_str()));
    GVariantBuilder props, methods;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    // The properties need to exist with their right types before the services set them. The start
    // values differ from what the fixes test expects, so a property left unset shows up there.
    g_variant_builder_add(&props, "{sv}", "DesktopId", g_variant_new_string(""));
    g_variant_builder_add(&props, "{sv}", "DistanceThreshold", g_variant_new_uint32(0));
    g_variant_builder_add(&props, "{sv}", "RequestedAccuracyLevel", g_variant_new_uint32(0));
    g_variant_builder_add(&props, "{sv}", "Location", g_variant_new_object_path("/"));
    g_variant_builder_init(&methods, G_VARIANT_TYPE("a(ssss)"));
    g_variant_builder_add(&methods, "(ssss)", "Start", "", "", startCode);
    g_variant_builder_add(&methods, "(ssss)", "Stop", "", "", "");
    // Passing the builders by address to g_variant_new consumes them, so neither is cleared
    // afterwards.
    mock->Mock(kManagerPath, "AddObject",
               g_variant_new("(ssa{sv}a(ssss))", kClientPath, kClientInterface, &props, &methods));
    return mock;
}

// A new location object of the double's, announced to the client.
bool Announce(BusMock& mock, int index, double latitude, double longitude) {
    // Use a new index for each call on one double, since dbusmock refuses to add an object at a
    // path it already has.
    const std::string path = "/org/freedesktop/GeoClue2/Location/" + std::to_string(index);
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "Latitude", g_variant_new_double(latitude));
    g_variant_builder_add(&props, "{sv}", "Longitude", g_variant_new_double(longitude));
    g_variant_builder_add(&props, "{sv}", "Accuracy", g_variant_new_double(50.0));
    // The object is added before the signal names it, so that a listener can read its coordinates
    // as soon as it hears of it. The null builder stands for an empty method array.
    if (!mock.Mock(
            kManagerPath, "AddObject",
            g_variant_new("(ssa{sv}a(ssss))", path.c_str(), "org.freedesktop.GeoClue2.Location", &props, nullptr)))
        return false;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
    // LocationUpdated carries the old path, then the new one; "/" means there was no earlier
    // location. EmitSignal wants each argument boxed in a variant.
    g_variant_builder_add(&args, "v", g_variant_new_object_path("/"));
    g_variant_builder_add(&args, "v", g_variant_new_object_path(path.c_str()));
    return mock.Mock(kClientPath, "EmitSignal",
                     g_variant_new("(sssav)", kClientInterface, "LocationUpdated", "oo", &args));
}

// The private bus and the test clock are members, so they outlive TearDown, which stops the
// services while both still exist.
class GeoClueLocation : public testing::Test {
protected:
    void SetUp() override {
        g_polled.clear();
        platform::ResetLocation();
        platform::SetLocationClock([this]() { return now; });
    }
    void TearDown() override {
        platform::StopDeviceServices();
        platform::ResetLocation();
        // The clock function holds a pointer to this fixture and must not stay installed once the
        // fixture is gone.
        platform::SetLocationClock(nullptr);
    }
    void StartLocationService(int searchMilliseconds = 30000) {
        platform::DeviceServiceOptions options;
        options.services = platform::kLocationService;
        options.locationSearchMilliseconds = searchMilliseconds;
        platform::StartDeviceServices(options);
        // The probe has to finish first, because what InitializeLocation answers depends on
        // whether GeoClue was found.
        ASSERT_TRUE(platform::WaitForLocationProbe(kBusWaitMs));
    }
    // Polls as the scripts do, running what the services handed over, until the callback is called.
    bool PollUntilCalledBack() {
        // A result left in g_polled would end this at once, so callers clear it before they start
        // the poller.
        return testsupport::RunServiceEventsUntil([] {
            LogicLocation();
            return !g_polled.empty();
        });
    }
    std::string ClientProperty(BusMock& mock, const char* name) {
        GVariant* reply = nullptr;
        // A failed call returns the error text in place of the value, so the caller's comparison
        // fails and shows the reason.
        if (!mock.Call(kClientPath, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", kClientInterface, name), &reply))
            return mock.error();
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // Printing with type annotations makes the D-Bus type part of the comparison: an unsigned
        // 8 reads "uint32 8", a string keeps its quotes.
        gchar* text = g_variant_print(value, TRUE);
        std::string out = text;
        g_free(text);
        g_variant_unref(value);
        g_variant_unref(reply);
        return out;
    }

    // Milliseconds on the poller's clock. It moves only when a test adds to it, so time-outs do
    // not depend on how fast the test runs.
    int64_t now = 100000;
    testsupport::ServiceLines lines;
    PrivateBus system{PrivateBus::System};
};

TEST_F(GeoClueLocation, WithoutGeoClueOrWithLocationOffTheServicesAreOff) {
    ASSERT_TRUE(system.ok()) << system.error();
    struct Case {
        const char* name;
        bool running;
        const char* line;
    } cases[] = {
        {"missing", false, "GeoClue (org.freedesktop.GeoClue2) is not on the system bus: location services are off"},
        {"switched off", true, "GeoClue offers no accuracy (location is switched off): location services are off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<BusMock> geoclue;
        // Without a double the name has no owner on the bus, which is the "missing" case.
        if (c.running) {
            geoclue = GeoClue(system, 0, kStartsAndStops);
            ASSERT_TRUE(geoclue->ok()) << geoclue->error();
        }
        StartLocationService();
        EXPECT_TRUE(lines.WaitFor(c.line)) << lines.All();
        EXPECT_EQ(InitializeLocation(RecordPoll, 60.0f), 3);
        EXPECT_EQ(platform::GetLocationManager(), nullptr);
        LogicLocation();
        EXPECT_TRUE(g_polled.empty());
        // The services stop before the double goes at the end of the round, and the reset lets the
        // next case initialize anew.
        platform::StopDeviceServices();
        platform::ResetLocation();
    }
}

TEST_F(GeoClueLocation, FixesAreAveragedAndTheClientAsksForWhatThePollerWants) {
    ASSERT_TRUE(system.ok()) << system.error();
    auto geoclue = GeoClue(system, 8, kStartsAndStops);
    ASSERT_TRUE(geoclue->ok()) << geoclue->error();
    StartLocationService();
    ASSERT_EQ(InitializeLocation(RecordPoll, 60.0f), 0);
    // The properties are read only after Start has arrived, when the client has been set up.
    ASSERT_TRUE(geoclue->WaitForCalls("Start", 1)) << geoclue->error();
    EXPECT_EQ(ClientProperty(*geoclue, "DesktopId"), "'tankclient'");
    EXPECT_EQ(ClientProperty(*geoclue, "RequestedAccuracyLevel"), "uint32 8");
    EXPECT_EQ(ClientProperty(*geoclue, "DistanceThreshold"), "uint32 5");

    // The means are (10 + 11 + 12) / 3 = 11 and (20 + 21 + 25) / 3 = 22. The uneven longitudes
    // tell a mean from the middle fix, which would give 21.
    ASSERT_TRUE(Announce(*geoclue, 1, 10.0, 20.0)) << geoclue->error();
    ASSERT_TRUE(Announce(*geoclue, 2, 11.0, 21.0)) << geoclue->error();
    ASSERT_TRUE(Announce(*geoclue, 3, 12.0, 25.0)) << geoclue->error();
    // The clock stands still: a single fix would wait, three are delivered as one mean.
    int fixes = 0;
    // One run may hand over several fixes, so they are summed; a wait that runs out ends the loop.
    // LogicLocation stays out of it, so no fix is delivered before all three are in.
    while (fixes < 3 && platform::WaitForDeviceServiceEvents(kBusWaitMs))
        fixes += platform::RunDeviceServiceEvents();
    ASSERT_EQ(fixes, 3);
    LogicLocation();
    ASSERT_EQ(g_polled.size(), 1u);
    EXPECT_DOUBLE_EQ(g_polled[0].latitude, 11.0);
    EXPECT_DOUBLE_EQ(g_polled[0].longitude, 22.0);
    EXPECT_EQ(g_polled[0].status, 0);
    // Delivered, the updates stop until the time-out.
    EXPECT_TRUE(geoclue->WaitForCalls("Stop", 1)) << geoclue->error();
    // One millisecond past the 60 s given to InitializeLocation. The calls are counted from the
    // double's beginning, so the restart is the second Start.
    now += 60001;
    LogicLocation();
    EXPECT_TRUE(geoclue->WaitForCalls("Start", 2)) << geoclue->error();
}

TEST_F(GeoClueLocation, FailuresReachTheCallbackAsThePollerMapsThem) {
    ASSERT_TRUE(system.ok()) << system.error();
    // A denial lasts: the callback gets 1, and the restart is refused with 2 without asking
    // GeoClue again. After another refusal or a search without a fix the restart goes through.
    // Once the service has gone, the restart answers 3.
    struct Case {
        const char* name;
        const char* startCode;
        int searchMilliseconds;
        bool goesAway;
        int status;         // through the callback
        int restartStatus;  // what the restart after the time-out answers (0: it starts)
    } cases[] = {
        {"the agent denies", kDenies, 30000, false, 1, 2},
        {"the service refuses otherwise", kFails, 30000, false, 4, 0},
        {"no fix in the search time", kStartsAndStops, 200, false, 2, 0},
        {"the service goes away", kStartsAndStops, 30000, true, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_polled.clear();
        // A fresh double for each case starts its call counts at zero.
        auto geoclue = GeoClue(system, 8, c.startCode);
        ASSERT_TRUE(geoclue->ok()) << geoclue->error();
        StartLocationService(c.searchMilliseconds);
        ASSERT_EQ(InitializeLocation(RecordPoll, 10.0f), 0);
        ASSERT_TRUE(geoclue->WaitForCalls("Start", 1)) << geoclue->error();
        // Dropping the double takes its name off the bus. This comes after Start was seen, so the
        // loss hits a running search and not the probe.
        if (c.goesAway)
            geoclue.reset();
        // The test clock stands still here, so the 200 ms search bound passes in real time.
        ASSERT_TRUE(PollUntilCalledBack());
        ASSERT_EQ(g_polled.size(), 1u);
        EXPECT_EQ(g_polled[0].status, c.status);
        EXPECT_EQ(g_polled[0].latitude, 0.0);

        // After the time-out the poller starts again: refused at once, or started.
        now += 10001;
        g_polled.clear();
        // The restart answers 3 only once the services have noticed the loss, so their line is
        // awaited before polling.
        if (c.goesAway) {
            ASSERT_TRUE(lines.WaitFor("GeoClue (org.freedesktop.GeoClue2) is not on the system bus"));
        }
        LogicLocation();
        // A refused restart is told twice: through the callback when LogicLocation tries it, and
        // as the return value when StartLocation is called directly.
        if (c.restartStatus != 0) {
            ASSERT_EQ(g_polled.size(), 1u);
            EXPECT_EQ(g_polled[0].status, c.restartStatus);
            EXPECT_EQ(StartLocation(), c.restartStatus);
        } else {
            EXPECT_TRUE(g_polled.empty());
            EXPECT_TRUE(geoclue->WaitForCalls("Start", 2)) << geoclue->error();
        }
        // The double is null in the case where it went away. Elsewhere the count shows that a
        // refused restart sent no second Start over the bus.
        if (geoclue) {
            EXPECT_EQ(geoclue->calls("Start").size(), c.restartStatus == 0 ? 2u : 1u);
        }
        platform::StopDeviceServices();
        platform::ResetLocation();
    }
}

}  // namespace
