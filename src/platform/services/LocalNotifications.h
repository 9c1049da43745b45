#pragma once
// Daily local notifications (PushNotification, CancelNotification). Each one fires every day at
// its time of day on the local clock, through the desktop's notification service, with the body
// and the default sound. A desktop client cannot wake itself: notifications fire while it runs,
// and one that fell due while it was closed fires once at the next start. What falls due at once
// (several that fell due while the client was closed, or share a time) is shown as one
// notification, their bodies a line each.
//
// The schedule holds what a game plausibly asks for, as mobile systems bound an application's
// pending notifications: at most kMostNotifications, each body at most kMostNotificationBodyBytes. A push beyond
// either is refused and said in a line (one line for all refused together). Changes are written
// together, a batch at a time, by the services' thread; the last batch is written when the
// services stop. The schedule is kept in the documents directory
// (platform::SetDeviceDocumentsDirectory), one notification a line:
//   HH:MM:SS <tab> next firing, in seconds since 1970 <tab> body (\\, \n, \r and \t escaped)
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

extern const char* const kNotificationScheduleFileName;

// The most notifications the schedule holds (as many as mobile systems keep pending for an
// application), and the longest body in bytes: far more than a reminder's few lines.
constexpr size_t kMostNotifications = 64;
constexpr size_t kMostNotificationBodyBytes = 4096;

// "HH:mm:ss" (one or two digits each; hours 0-23, minutes and seconds 0-59) to seconds into the
// day; false for anything else.
bool ParseTimeOfDay(const std::string& text, int* secondsOfDay);
// The first moment after `now` (seconds since 1970) at which the local clock shows the time of day.
int64_t NextLocalOccurrence(int64_t now, int secondsOfDay);

struct ScheduledNotification {
    int secondsOfDay = 0;
    int64_t nextFiring = 0;
    std::string body;
};
// The schedule as it stands (tests).
std::vector<ScheduledNotification> ScheduledNotifications();

// The clock the schedule reads, in seconds since 1970; null restores the system's clock.
void SetNotificationClock(std::function<int64_t()> seconds);
// Fires what is due at once, instead of at the next check (the clock moved: tests).
void CheckNotificationsNow();

}  // namespace platform
