/*
 * Drives the location poller through its public calls with a clock and a provider that the fixture
 * controls. InitializeLocation takes a callback and a time-out in seconds. The tests then push
 * fixes or errors into the manager, move the clock and call LogicLocation, which decides whether
 * to wait, deliver to the callback or start updates again. Delivered results collect in a
 * file-level list, which SetUp empties. The callback and the poller's state are global, so both
 * SetUp and TearDown reset them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/LocationManager.h"

using platform::LocationManager;

namespace {

struct Result {
    double latitude;
    double longitude;
    int status;
};
// Kept at file level because Record is a plain function without a context argument and cannot
// reach the fixture.
std::vector<Result> g_results;
void Record(double latitude, double longitude, int status) {
    g_results.push_back({latitude, longitude, status});
}

// A location service the test switches and feeds by hand.
class ManualProvider : public platform::LocationProvider {
public:
    bool LocationServicesEnabled() override { return enabled; }
    int AuthorizationStatus() override { return authorization; }
    // Only counts: no fix arrives by itself, so a test decides through Fix when one does.
    void StartUpdates(LocationManager*) override { ++starts; }
    void StopUpdates(LocationManager*) override { ++stops; }

    bool enabled = true;
    int authorization = platform::kLocationAuthorizationWhenInUse;
    int starts = 0;
    int stops = 0;
};

class LocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_results.clear();
        platform::ResetLocation();
        platform::SetLocationClock([this] { return now; });
        platform::SetLocationProvider(provider);
    }
    // The clock lambda captures the fixture, so it has to be taken out before the fixture is
    // destroyed.
    void TearDown() override {
        platform::ResetLocation();
        platform::SetLocationProvider(nullptr);
        platform::SetLocationClock(nullptr);
    }
    // Needs a successful start first. A failed ASSERT here leaves only this helper; the calling
    // test carries on.
    void Fix(double latitude, double longitude) {
        ASSERT_NE(platform::GetLocationManager(), nullptr);
        platform::GetLocationManager()->locationManagerDidUpdateToLocation(latitude, longitude);
    }

    // Milliseconds. Tests move it forward by hand, and the poller sees differences, not this
    // starting value.
    int64_t now = 5000;
    std::shared_ptr<ManualProvider> provider = std::make_shared<ManualProvider>();
};

TEST_F(LocationTest, ServicesOffOrRefusedGiveTheirStatusAndNoPoll) {
    platform::SetLocationProvider(nullptr);  // the default: no location service
    EXPECT_EQ(InitializeLocation(Record, 60.0f), 3);
    EXPECT_EQ(platform::GetLocationManager(), nullptr);
    // 100 s is well past the 60 s time-out, so a poller that was running would have acted by now.
    now += 100000;
    LogicLocation();
    EXPECT_TRUE(g_results.empty());

    platform::SetLocationProvider(provider);
    provider->enabled = false;
    EXPECT_EQ(StartLocation(), 3);
    provider->enabled = true;
    // Both refusals give 2 from StartLocation. The same number passed to the callback means
    // something else: there it stands for an unknown location.
    for (int refused : {platform::kLocationAuthorizationRestricted, platform::kLocationAuthorizationDenied}) {
        provider->authorization = refused;
        EXPECT_EQ(StartLocation(), 2);
    }
    EXPECT_EQ(platform::GetLocationManager(), nullptr);
    // A permission not yet decided does not block the start.
    provider->authorization = platform::kLocationAuthorizationNotDetermined;
    EXPECT_EQ(StartLocation(), 0);
    ASSERT_NE(platform::GetLocationManager(), nullptr);
    EXPECT_EQ(platform::GetLocationManager()->desiredAccuracy(), 100.0);
    EXPECT_EQ(platform::GetLocationManager()->distanceFilter(), 5.0);
    EXPECT_EQ(provider->starts, 1);
    EXPECT_EQ(StartLocation(), 0);  // already running
    EXPECT_EQ(provider->starts, 1);
}

TEST_F(LocationTest, FixesAreAveragedThenThePollerRestsUntilTheTimeOut) {
    ASSERT_EQ(InitializeLocation(Record, 10.0f), 0);
    LogicLocation();  // no fix yet: waits
    EXPECT_TRUE(g_results.empty());

    Fix(10.0, 100.0);
    LogicLocation();  // one fix, not yet older than 1 ms
    EXPECT_TRUE(g_results.empty());
    // The first fix is now exactly 1 ms old, which alone would not be enough; having more than one
    // fix is what triggers delivery. The means are (10 + 20 + 30) / 3 = 20 and (100 + 110 + 120) /
    // 3 = 110.
    now += 1;
    Fix(20.0, 110.0);
    Fix(30.0, 120.0);
    LogicLocation();  // several fixes: delivered at once
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_DOUBLE_EQ(g_results[0].latitude, 20.0);
    EXPECT_DOUBLE_EQ(g_results[0].longitude, 110.0);
    EXPECT_EQ(g_results[0].status, 0);
    EXPECT_EQ(provider->stops, 1);

    now += 9000;  // 9 s after the start: resting
    LogicLocation();
    EXPECT_EQ(g_results.size(), 1u);
    EXPECT_EQ(provider->starts, 1);
    // 1 + 9000 + 1001 = 10002 ms since the start, just over the 10 s time-out.
    now += 1001;  // more than 10 s after the start: updates start again
    LogicLocation();
    EXPECT_EQ(provider->starts, 2);
    EXPECT_EQ(g_results.size(), 1u);

    // A fix more than 10 s after the last one replaces the old series.
    Fix(50.0, 60.0);
    // A single fix is delivered once it is older than 1 ms. Had the three earlier fixes been kept,
    // the mean latitude would be 110 / 4 = 27.5 instead of 50.
    now += 2;
    LogicLocation();
    ASSERT_EQ(g_results.size(), 2u);
    EXPECT_DOUBLE_EQ(g_results[1].latitude, 50.0);
    EXPECT_DOUBLE_EQ(g_results[1].longitude, 60.0);
}

// Denied and unknown location have their own statuses; another code, here 7, falls to 4.
TEST_F(LocationTest, FailuresReachTheCallbackWithZeroPosition) {
    struct Case {
        int code;
        int status;
    } cases[] = {{platform::kLocationErrorDenied, 1}, {platform::kLocationErrorLocationUnknown, 2}, {7, 4}};
    ASSERT_EQ(InitializeLocation(Record, 1.0f), 0);
    for (const Case& c : cases) {
        g_results.clear();
        // A fix is already waiting when the error comes, yet the callback gets zeros: the error
        // wins over the position.
        Fix(1.0, 2.0);
        platform::GetLocationManager()->locationManagerDidFailWithError(c.code);
        now += 5;
        LogicLocation();
        ASSERT_EQ(g_results.size(), 1u);
        EXPECT_EQ(g_results[0].status, c.status);
        EXPECT_EQ(g_results[0].latitude, 0.0);
        EXPECT_EQ(g_results[0].longitude, 0.0);
        now += 1001;
        LogicLocation();  // restart after the time-out
        // The failure dropped the fix: nothing is delivered until a new one comes.
        now += 5;
        LogicLocation();
        EXPECT_EQ(g_results.size(), 1u);
    }
}

TEST_F(LocationTest, ServicesSwitchedOffAreReportedOncePerTimeOut) {
    ASSERT_EQ(InitializeLocation(Record, 2.0f), 0);
    Fix(1.0, 1.0);
    now += 2;
    LogicLocation();
    ASSERT_EQ(g_results.size(), 1u);

    provider->enabled = false;
    // Past the 2 s time-out the poller tries to restart, finds the services off and reports 3
    // instead.
    now += 2001;
    LogicLocation();
    ASSERT_EQ(g_results.size(), 2u);
    EXPECT_EQ(g_results[1].status, 3);
    // Ten frames of 33 ms are 330 ms, still inside the new 2 s wait, so the report is not repeated
    // each frame.
    for (int frame = 0; frame < 10; ++frame) {
        now += 33;
        LogicLocation();
    }
    EXPECT_EQ(g_results.size(), 2u);
    now += 2001;
    LogicLocation();
    EXPECT_EQ(g_results.size(), 3u);

    provider->enabled = true;
    now += 2001;
    LogicLocation();
    // One start at initialization and one now: the attempts made while services were off never
    // reached StartUpdates.
    EXPECT_EQ(provider->starts, 2);
}

TEST_F(LocationTest, StopReleasesTheObjectAndAStartRunsUpdatesAgain) {
    ASSERT_EQ(InitializeLocation(Record, 1.0f), 0);
    StopLocation();
    EXPECT_EQ(platform::GetLocationManager(), nullptr);
    EXPECT_EQ(provider->stops, 1);
    StopLocation();  // nothing left to stop
    LogicLocation();
    EXPECT_TRUE(g_results.empty());

    // Started without a new InitializeLocation: the callback survives the stop, as the delivery
    // below shows.
    EXPECT_EQ(StartLocation(), 0);
    EXPECT_EQ(provider->starts, 2);
    Fix(3.0, 4.0);
    Fix(5.0, 6.0);
    LogicLocation();
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_DOUBLE_EQ(g_results[0].latitude, 4.0);
}

TEST_F(LocationTest, ClockStartsAtOneMillionAndFixedProviderDelivers) {
    // Installing a clock sets its current reading to 1000000, whatever now holds, and later
    // readings add the time passed since.
    platform::SetLocationClock([this] { return now; });
    EXPECT_EQ(platform::LocationClock(), 1000000);
    now += 250;
    EXPECT_EQ(platform::LocationClock(), 1000250);

    platform::SetLocationProvider(std::make_shared<platform::FixedLocationProvider>(31.25, 121.5));
    ASSERT_EQ(InitializeLocation(Record, 30.0f), 0);
    // This provider supplies its fix on starting, without a call to Fix; the 2 ms make that single
    // fix old enough to deliver.
    now += 2;
    LogicLocation();
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_DOUBLE_EQ(g_results[0].latitude, 31.25);
    EXPECT_DOUBLE_EQ(g_results[0].longitude, 121.5);
    EXPECT_EQ(g_results[0].status, 0);

    platform::ResetLocation();
    platform::SetLocationProvider(platform::FixedLocationProvider::Failing(platform::kLocationErrorDenied));
    ASSERT_EQ(InitializeLocation(Record, 30.0f), 0);
    // An error needs no ageing: it is delivered at the first poll, with the clock unmoved.
    LogicLocation();
    ASSERT_EQ(g_results.size(), 2u);
    EXPECT_EQ(g_results[1].status, 1);
}

}  // namespace
