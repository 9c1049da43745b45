// Daily local notifications: the time of day on the local clock, the schedule in the documents
// directory, and the notification service on a private session bus (dbusmock's
// notification-daemon template).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/DeviceServices.h"
#include "platform/services/DesktopBus.h"
#include "platform/services/DeviceServiceHost.h"
#include "platform/services/LocalNotifications.h"
#include "support/TempDir.h"

namespace {

using testsupport::BusMock;
using testsupport::kBusWaitMs;
using testsupport::PrivateBus;

// Seconds since 1970 of a UTC date and time.
int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<int64_t>(timegm(&t));
}

// Central European time, with its daylight saving time (the rules as a POSIX zone: no zone files).
class CentralEuropeanTime {
public:
    CentralEuropeanTime() {
        if (const char* tz = std::getenv("TZ")) {
            m_previous = tz;
            m_hadPrevious = true;
        }
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    ~CentralEuropeanTime() {
        if (m_hadPrevious)
            setenv("TZ", m_previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_previous;
    bool m_hadPrevious = false;
};

TEST(LocalNotifications, TimesOfDayAreReadStrictly) {
    struct Case {
        const char* text;
        int seconds;  // -1: refused
    } cases[] = {
        {"08:30:00", 30600}, {"8:5:3", 29103},  {"23:59:59", 86399}, {"00:00:00", 0},
        {"24:00:00", -1},    {"12:60:00", -1},  {"12:00:60", -1},    {"12:00", -1},
        {"12:00:00:00", -1}, {"", -1},          {"ab:cd:ef", -1},    {" 8:00:00", -1},
        {"08:30:00 ", -1},   {"123:00:00", -1}, {"-1:00:00", -1},    {"08-30-00", -1},
    };
    for (const Case& c : cases) {
        int seconds = -1;
        const bool read = platform::ParseTimeOfDay(c.text, &seconds);
        EXPECT_EQ(read, c.seconds >= 0) << c.text;
        if (read) {
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
}

TEST(LocalNotifications, TheNextFiringIsTheNextTimeTheLocalClockShowsIt) {
    CentralEuropeanTime zone;
    struct Case {
        const char* name;
        int64_t now;
        int secondsOfDay;
        int64_t next;
    } cases[] = {
        {"later today", Utc(2024, 1, 15, 6, 0, 0), 30600, Utc(2024, 1, 15, 7, 30, 0)},
        {"passed today", Utc(2024, 1, 15, 8, 0, 0), 30600, Utc(2024, 1, 16, 7, 30, 0)},
        {"just now", Utc(2024, 1, 15, 7, 30, 0), 30600, Utc(2024, 1, 16, 7, 30, 0)},
        {"midnight", Utc(2024, 1, 15, 22, 59, 59), 0, Utc(2024, 1, 15, 23, 0, 0)},
        {"into summer time", Utc(2024, 3, 30, 12, 0, 0), 30600, Utc(2024, 3, 31, 6, 30, 0)},
        {"back to winter time", Utc(2024, 10, 26, 12, 0, 0), 30600, Utc(2024, 10, 27, 7, 30, 0)},
        // 02:30 does not exist on the morning the clocks go forward: an hour later on the new clock.
        {"a skipped time", Utc(2024, 3, 30, 12, 0, 0), 9000, Utc(2024, 3, 31, 1, 30, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::NextLocalOccurrence(c.now, c.secondsOfDay), c.next) << c.name;
}

class LocalNotificationsTest : public testing::Test {
protected:
    void SetUp() override {
        platform::SetDeviceDocumentsDirectory(docs.path());
        platform::SetNotificationClock([this]() { return now.load(); });
    }
    void TearDown() override {
        platform::StopDeviceServices();
        CancelNotification();
        platform::SetNotificationClock(nullptr);
        platform::SetDeviceDocumentsDirectory("");
    }
    void StartNotifications() {
        platform::DeviceServiceOptions options;
        options.services = platform::kNotificationService;
        options.applicationName = "Tank";
        platform::StartDeviceServices(options);
    }
    std::string Schedule() const { return docs.read(platform::kNotificationScheduleFileName); }
    std::string SchedulePath() const { return docs.path() + "/" + platform::kNotificationScheduleFileName; }
    // The notifications that lines said were refused, over all the lines that said so.
    int64_t RefusedPushes(const std::string& why) const {
        int64_t refused = 0;
        std::istringstream all(lines.All());
        std::string line;
        while (std::getline(all, line)) {
            const std::string head = "PushNotification: ";
            if (line.rfind(head, 0) == 0 && line.find(why) != std::string::npos)
                refused += std::atoll(line.c_str() + head.size());
        }
        return refused;
    }

    CentralEuropeanTime zone;
    testsupport::TempDir docs;
    std::atomic<int64_t> now{Utc(2024, 1, 15, 6, 0, 0)};  // 07:00 in Berlin
    testsupport::ServiceLines lines;
};

TEST_F(LocalNotificationsTest, AMalformedTimeIsSaidAndSchedulesNothing) {
    PushNotification("body", "25:99:99");
    EXPECT_TRUE(lines.WaitFor("PushNotification: \"25:99:99\" is not a time of day (HH:mm:ss)"));
    EXPECT_TRUE(platform::ScheduledNotifications().empty());
}

std::string Text(GVariant* args, int index) {
    GVariant* boxed = g_variant_get_child_value(args, index);
    GVariant* value = g_variant_get_variant(boxed);
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "?";
    g_variant_unref(value);
    g_variant_unref(boxed);
    return text;
}

GVariant* Child(GVariant* args, int index) {
    GVariant* boxed = g_variant_get_child_value(args, index);
    GVariant* value = g_variant_get_variant(boxed);
    g_variant_unref(boxed);
    return value;
}

TEST_F(LocalNotificationsTest, FiresDailyAtItsTimeWithTheBodyAndTheDefaultSound) {
    PrivateBus session(PrivateBus::Session);
    ASSERT_TRUE(session.ok()) << session.error();
    struct Server {
        const char* parameters;
        const char* body;
    } servers[] = {
        // A server that reads markup sees the body's own signs as text.
        {"", "Come back &amp; fight &lt;now&gt;"},
        {"{\"capabilities\": \"body\"}", "Come back & fight <now>"},
    };
    for (const Server& server : servers) {
        SCOPED_TRACE(server.parameters);
        BusMock daemon(session, "notification_daemon", server.parameters);
        ASSERT_TRUE(daemon.ok()) << daemon.error();
        now = Utc(2024, 1, 15, 6, 0, 0);
        StartNotifications();
        PushNotification("Come back & fight <now>", "08:30:00");
        ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
        EXPECT_EQ(Schedule(),
                  "08:30:00\t" + std::to_string(Utc(2024, 1, 15, 7, 30, 0)) + "\tCome back & fight <now>\n");
        EXPECT_TRUE(daemon.calls("Notify").empty());

        now = Utc(2024, 1, 15, 7, 30, 0);
        platform::CheckNotificationsNow();
        ASSERT_TRUE(daemon.WaitForCalls("Notify", 1)) << daemon.error();
        GVariant* args = daemon.calls("Notify")[0];
        EXPECT_EQ(Text(args, 0), "Tank");  // the sender
        EXPECT_EQ(Text(args, 3), "Tank");  // the title
        EXPECT_EQ(Text(args, 4), server.body);
        GVariant* hints = Child(args, 6);
        const char* sound = nullptr;
        ASSERT_TRUE(g_variant_lookup(hints, "sound-name", "&s", &sound));
        EXPECT_STREQ(sound, "message-new-instant");
        g_variant_unref(hints);
        // The next firing is the next day's.
        ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
        EXPECT_EQ(Schedule(),
                  "08:30:00\t" + std::to_string(Utc(2024, 1, 16, 7, 30, 0)) + "\tCome back & fight <now>\n");
        platform::StopDeviceServices();
        CancelNotification();
    }
}

TEST_F(LocalNotificationsTest, OneThatFellDueWhileTheClientWasClosedFiresOnceAtTheNextStart) {
    PrivateBus session(PrivateBus::Session);
    ASSERT_TRUE(session.ok()) << session.error();
    BusMock daemon(session, "notification_daemon");
    ASSERT_TRUE(daemon.ok()) << daemon.error();
    now = Utc(2024, 1, 15, 12, 0, 0);
    StartNotifications();
    PushNotification("Line one\nline\ttwo \\ three", "20:00:00");
    PushNotification("Tomorrow", "07:00:00");
    ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
    platform::StopDeviceServices();

    // Three days later, at 11:00 in Berlin: each notification fell due three times. They are
    // shown once, together, in the order they fell due.
    now = Utc(2024, 1, 18, 10, 0, 0);
    StartNotifications();
    ASSERT_TRUE(daemon.WaitForCalls("Notify", 1)) << daemon.error();
    EXPECT_EQ(Text(daemon.calls("Notify")[0], 4), "Line one\nline\ttwo \\ three\nTomorrow");
    platform::CheckNotificationsNow();
    ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
    EXPECT_EQ(daemon.calls("Notify").size(), 1u);
    EXPECT_EQ(daemon.calls("GetCapabilities").size(), 1u);
    const auto entries = platform::ScheduledNotifications();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].nextFiring, Utc(2024, 1, 18, 19, 0, 0));
    EXPECT_EQ(entries[1].nextFiring, Utc(2024, 1, 19, 6, 0, 0));
    EXPECT_EQ(entries[0].body, "Line one\nline\ttwo \\ three");
}

// The wall clock set back by days: the notification fires at its time on the clock's next day, not
// days later; one only an hour or so ahead (the day the clocks go back) keeps its firing.
TEST_F(LocalNotificationsTest, AClockSetBackDoesNotSilenceADailyNotification) {
    PrivateBus session(PrivateBus::Session);
    ASSERT_TRUE(session.ok()) << session.error();
    BusMock daemon(session, "notification_daemon");
    ASSERT_TRUE(daemon.ok()) << daemon.error();
    now = Utc(2024, 1, 20, 12, 0, 0);
    StartNotifications();
    PushNotification("Daily", "08:30:00");
    ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
    ASSERT_EQ(platform::ScheduledNotifications().at(0).nextFiring, Utc(2024, 1, 21, 7, 30, 0));

    // Set back five days: the next firing is the clock's next 08:30, and it is kept.
    now = Utc(2024, 1, 15, 6, 0, 0);
    platform::CheckNotificationsNow();
    ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
    EXPECT_EQ(platform::ScheduledNotifications().at(0).nextFiring, Utc(2024, 1, 15, 7, 30, 0));
    EXPECT_EQ(Schedule(), "08:30:00\t" + std::to_string(Utc(2024, 1, 15, 7, 30, 0)) + "\tDaily\n");
    now = Utc(2024, 1, 15, 7, 30, 0);
    platform::CheckNotificationsNow();
    ASSERT_TRUE(daemon.WaitForCalls("Notify", 1)) << daemon.error();
    ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
    EXPECT_EQ(platform::ScheduledNotifications().at(0).nextFiring, Utc(2024, 1, 16, 7, 30, 0));
    platform::StopDeviceServices();
    CancelNotification();

    // The day before the clocks go back, the next noon lies 25 hours ahead: it stays.
    now = Utc(2024, 10, 26, 10, 0, 0);  // noon, summer time in Berlin
    StartNotifications();
    PushNotification("Noon", "12:00:00");
    ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
    const int64_t next = platform::ScheduledNotifications().at(0).nextFiring;
    EXPECT_EQ(next, Utc(2024, 10, 27, 11, 0, 0));
    EXPECT_GT(next - now, 24 * 3600);
    platform::CheckNotificationsNow();
    ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
    EXPECT_EQ(platform::ScheduledNotifications().at(0).nextFiring, next);
}

TEST_F(LocalNotificationsTest, CancelDropsTheScheduleAndClosesWhatIsShown) {
    PrivateBus session(PrivateBus::Session);
    ASSERT_TRUE(session.ok()) << session.error();
    BusMock daemon(session, "notification_daemon");
    ASSERT_TRUE(daemon.ok()) << daemon.error();
    StartNotifications();
    PushNotification("Now", "07:00:01");
    PushNotification("Later", "09:00:00");
    now = Utc(2024, 1, 15, 6, 0, 1);
    platform::CheckNotificationsNow();
    ASSERT_TRUE(daemon.WaitForCalls("Notify", 1)) << daemon.error();
    ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));

    CancelNotification();
    ASSERT_TRUE(daemon.WaitForCalls("CloseNotification", 1)) << daemon.error();
    // The id the server gave the one shown (the double's method is declared with a signed id).
    GVariant* id = Child(daemon.calls("CloseNotification")[0], 0);
    const int64_t shown = g_variant_is_of_type(id, G_VARIANT_TYPE_UINT32)  ? g_variant_get_uint32(id)
                          : g_variant_is_of_type(id, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(id)
                                                                           : -1;
    EXPECT_EQ(shown, 1);
    g_variant_unref(id);
    ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
    EXPECT_TRUE(platform::ScheduledNotifications().empty());
    EXPECT_EQ(Schedule(), "");

    now = Utc(2024, 1, 16, 12, 0, 0);
    platform::CheckNotificationsNow();
    ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
    EXPECT_EQ(daemon.calls("Notify").size(), 1u);
}

// Each notification that falls due meanwhile is said too: the player saw nothing of it.
TEST_F(LocalNotificationsTest, WithoutANotificationServiceTheClientSaysSoOnceAndKeepsTheSchedule) {
    PrivateBus session(PrivateBus::Session);
    ASSERT_TRUE(session.ok()) << session.error();
    StartNotifications();
    PushNotification("Nobody listens", "07:30:00");
    const std::string notShown = "A local notification fell due and was not shown: Nobody listens";
    for (int day = 15; day <= 16; ++day) {
        now = Utc(2024, 1, day, 6, 30, 0);
        platform::CheckNotificationsNow();
        ASSERT_TRUE(lines.WaitFor("No notification service (org.freedesktop.Notifications) on the session bus"));
        const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusWaitMs);
        while (lines.Count(notShown) < day - 14 && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
    EXPECT_EQ(lines.Count("No notification service"), 1) << lines.All();
    EXPECT_EQ(lines.Count(notShown), 2) << lines.All();
    ASSERT_EQ(platform::ScheduledNotifications().size(), 1u);
    EXPECT_EQ(platform::ScheduledNotifications()[0].nextFiring, Utc(2024, 1, 17, 6, 30, 0));
}

// The schedule holds what a game plausibly needs: a burst of pushes beyond it, or a body longer
// than a notification holds, is refused and said, while every notification accepted is kept and
// the services stop at once.
TEST_F(LocalNotificationsTest, TheScheduleIsBoundedAndKeepsEveryNotificationItTook) {
    PrivateBus session(PrivateBus::Session);
    ASSERT_TRUE(session.ok()) << session.error();
    StartNotifications();
    PushNotification(std::string(platform::kMostNotificationBodyBytes + 1, 'L'), "08:00:00");
    const int pushes = 2000;
    for (int i = 0; i < pushes; ++i) {
        char time[16];
        std::snprintf(time, sizeof(time), "%02d:%02d:00", 8 + i / 60 % 12, i % 60);
        PushNotification("#" + std::to_string(i) + " " + std::string(1024, 'b'), time);
    }
    ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
    platform::StopDeviceServices();
    EXPECT_EQ(RefusedPushes("not scheduled: the schedule holds at most 64 notifications"),
              pushes - static_cast<int64_t>(platform::kMostNotifications))
        << lines.All();
    EXPECT_EQ(RefusedPushes("not scheduled: a body of 4097 bytes is longer than the 4096 a notification may hold"), 1)
        << lines.All();

    const auto entries = platform::ScheduledNotifications();
    ASSERT_EQ(entries.size(), platform::kMostNotifications);
    std::istringstream file(Schedule());
    std::string line;
    size_t kept = 0;
    while (std::getline(file, line)) {
        ASSERT_LT(kept, entries.size());
        EXPECT_EQ(line.substr(line.rfind('\t') + 1), entries[kept].body);
        EXPECT_EQ(entries[kept].body.rfind("#" + std::to_string(kept) + " ", 0), 0u);
        ++kept;
    }
    EXPECT_EQ(kept, platform::kMostNotifications);

    // Room made again takes pushes again.
    CancelNotification();
    PushNotification("again", "09:00:00");
    ASSERT_EQ(platform::ScheduledNotifications().size(), 1u);
    EXPECT_EQ(Schedule(), "09:00:00\t" + std::to_string(Utc(2024, 1, 15, 8, 0, 0)) + "\tagain\n");
}

// A schedule file far over the bound is read only to it, and what fell due in it is shown as one
// notification; lines that are too long to be a notification are skipped.
TEST_F(LocalNotificationsTest, AScheduleFileIsReadOnlyToItsBound) {
    PrivateBus session(PrivateBus::Session);
    ASSERT_TRUE(session.ok()) << session.error();
    BusMock daemon(session, "notification_daemon");
    ASSERT_TRUE(daemon.ok()) << daemon.error();
    {
        std::ofstream out(SchedulePath());
        out << "08:00:00\t1\t" << std::string(3 * platform::kMostNotificationBodyBytes, 'x') << "\n";
        for (int i = 0; i < 5000; ++i)
            out << "08:00:00\t" << Utc(2024, 1, 10, 7, 0, i % 60) << "\tmissed " << i << "\n";
    }
    StartNotifications();
    ASSERT_TRUE(daemon.WaitForCalls("Notify", 1)) << daemon.error();
    ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
    EXPECT_EQ(daemon.calls("GetCapabilities").size(), 1u);
    ASSERT_EQ(daemon.calls("Notify").size(), 1u);
    const std::string shown = Text(daemon.calls("Notify")[0], 4);
    EXPECT_EQ(shown.rfind("missed 0\nmissed 60\nmissed 1\n", 0), 0u) << shown.substr(0, 80);
    EXPECT_LE(shown.size(), platform::kMostNotificationBodyBytes);
    EXPECT_EQ(platform::ScheduledNotifications().size(), platform::kMostNotifications);
    EXPECT_EQ(lines.Count("The notification schedule " + SchedulePath() +
                          " holds more than 64 notifications: the first 64 are kept"),
              1)
        << lines.All();
    EXPECT_EQ(
        lines.Count("The notification schedule " + SchedulePath() + " has lines that are not notifications: skipped"),
        1)
        << lines.All();
}

// The schedule is only ever a regular file, written beside itself afresh: a FIFO at its name
// holds neither the services' start nor their end and is replaced when the schedule is written;
// a link at the name written beside it is not followed out of the directory.
TEST_F(LocalNotificationsTest, TheScheduleIsOnlyARegularFileInTheDocumentsDirectory) {
    testsupport::TempDir elsewhere;
    const std::string outside = elsewhere.write("outside.txt", "not the client's");
    ASSERT_EQ(symlink(outside.c_str(), (SchedulePath() + ".tmp").c_str()), 0);
    ASSERT_EQ(mkfifo(SchedulePath().c_str(), 0600), 0);
    PrivateBus session(PrivateBus::Session);
    ASSERT_TRUE(session.ok()) << session.error();
    StartNotifications();
    const bool started = platform::SyncDeviceServices(kBusWaitMs);
    if (!started) {  // an open that waits on the FIFO: let it go, so that the test can end
        const int writer = open(SchedulePath().c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close(writer);
    }
    ASSERT_TRUE(started) << "the services' start waited on the FIFO";
    EXPECT_TRUE(
        lines.WaitFor("The notification schedule " + SchedulePath() + " is a FIFO, device or socket: it is not read"));
    PushNotification("Come back", "08:00:00");
    ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
    platform::StopDeviceServices();
    EXPECT_EQ(elsewhere.read("outside.txt"), "not the client's");
    EXPECT_EQ(Schedule(), "08:00:00\t" + std::to_string(Utc(2024, 1, 15, 7, 0, 0)) + "\tCome back\n");
    struct stat st;
    ASSERT_EQ(lstat(SchedulePath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace
