#include "platform/services/LocalNotifications.h"

#include "foundation/ClientFiles.h"
#include "platform/DeviceServices.h"
#include "platform/services/DeviceServiceHost.h"
#include "platform/services/ServiceLoop.h"
#include "platform/services/ServicePart.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {

const char* const kNotificationScheduleFileName = clientfiles::kNotificationSchedule;

namespace {

const char kNotificationsName[] = "org.freedesktop.Notifications";
const char kNotificationsPath[] = "/org/freedesktop/Notifications";
// The freedesktop sound theme's name for a new message: the desktop's default sound for it.
const char kDefaultSound[] = "message-new-instant";
// The schedule is looked at least this often, so that a clock that jumps (a resumed machine, a
// changed time zone) is noticed.
const int64_t kLongestWaitSeconds = 60;

struct ScheduleState {
    std::mutex lock;
    std::vector<ScheduledNotification> entries;
    std::function<int64_t()> clock;
};

ScheduleState& NotificationSchedule() {
    static ScheduleState state;
    return state;
}

int64_t ScheduleNow() {
    ScheduleState& s = NotificationSchedule();
    std::function<int64_t()> clock;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        clock = s.clock;
    }
    return clock ? clock() : static_cast<int64_t>(std::time(nullptr));
}

std::string SchedulePath() {
    const std::string documents = GetDeviceDocumentsDirectory();
    return documents.empty() ? std::string() : documents + "/" + kNotificationScheduleFileName;
}

std::string EscapeBody(const std::string& body) {
    std::string out;
    for (char c : body) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool UnescapeBody(const std::string& text, std::string* body) {
    body->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *body += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\':
            *body += '\\';
            break;
        case 'n':
            *body += '\n';
            break;
        case 'r':
            *body += '\r';
            break;
        case 't':
            *body += '\t';
            break;
        default:
            return false;
        }
    }
    return true;
}

std::string TimeText(int secondsOfDay) {
    char text[16];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", secondsOfDay / 3600, secondsOfDay / 60 % 60, secondsOfDay % 60);
    return text;
}

// Writes the schedule (the lock held) whole.
void SaveLocked(const std::vector<ScheduledNotification>& entries) {
    const std::string path = SchedulePath();
    if (path.empty())
        return;
    std::string text;
    for (const ScheduledNotification& entry : entries)
        text += TimeText(entry.secondsOfDay) + "\t" + std::to_string(entry.nextFiring) + "\t" + EscapeBody(entry.body) +
                "\n";
    if (WriteFileWhole(path, text))
        return;
    DeviceServiceSay("The notification schedule cannot be written to " + path);
}

// The schedule file's notifications; lines that are not one are skipped and said.
std::vector<ScheduledNotification> LoadSchedule(const std::string& path) {
    std::vector<ScheduledNotification> entries;
    std::ifstream in(path);
    std::string line;
    bool saidBadLine = false;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        const size_t first = line.find('\t');
        const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        ScheduledNotification entry;
        bool ok = second != std::string::npos && ParseTimeOfDay(line.substr(0, first), &entry.secondsOfDay) &&
                  UnescapeBody(line.substr(second + 1), &entry.body);
        if (ok) {
            const std::string firing = line.substr(first + 1, second - first - 1);
            char* end = nullptr;
            errno = 0;
            entry.nextFiring = std::strtoll(firing.c_str(), &end, 10);
            ok = !firing.empty() && errno == 0 && *end == '\0';
        }
        if (ok) {
            entries.push_back(entry);
        } else if (!saidBadLine) {
            saidBadLine = true;
            DeviceServiceSay("The notification schedule " + path + " has lines that are not notifications: skipped");
        }
    }
    return entries;
}

bool IsMissingService(const GError* error) {
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED))
        return true;
    const std::string name = services::RemoteErrorName(error);
    return name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner";
}

class NotificationService;
// The running service (the services' thread only).
NotificationService* g_notificationService = nullptr;

class NotificationService : public services::ServicePart {
public:
    explicit NotificationService(const std::string& applicationName) : m_applicationName(applicationName) {}

    void Start(services::ServiceLoop& loop) override {
        m_bus = loop.SessionBus();
        g_notificationService = this;
        const std::string path = SchedulePath();
        if (!path.empty()) {
            std::vector<ScheduledNotification> entries = LoadSchedule(path);
            ScheduleState& s = NotificationSchedule();
            std::lock_guard<std::mutex> guard(s.lock);
            s.entries.swap(entries);
        }
        Check();
    }

    void Stop() override {
        services::RemoveSource(&m_timer);
        g_notificationService = nullptr;
        m_bus = nullptr;
    }

    // Fires what is due (once, however many days it waited), moves it to its next day, and waits
    // for the next.
    void Check() {
        const int64_t now = ScheduleNow();
        std::vector<std::string> due;
        int64_t earliest = 0;
        {
            ScheduleState& s = NotificationSchedule();
            std::lock_guard<std::mutex> guard(s.lock);
            for (ScheduledNotification& entry : s.entries) {
                if (entry.nextFiring <= now) {
                    due.push_back(entry.body);
                    entry.nextFiring = NextLocalOccurrence(now, entry.secondsOfDay);
                }
                if (earliest == 0 || entry.nextFiring < earliest)
                    earliest = entry.nextFiring;
            }
            if (!due.empty())
                SaveLocked(s.entries);
        }
        for (const std::string& body : due)
            Fire(body);
        services::RemoveSource(&m_timer);
        if (earliest != 0) {
            const int64_t wait = std::max<int64_t>(1, std::min(earliest - now, kLongestWaitSeconds));
            m_timer = services::AddTimer(static_cast<unsigned>(wait * 1000), [this]() {
                Check();
                return false;
            });
        }
    }

    // Closes the notifications this run has shown, and those on their way to the server.
    void CloseShown() {
        ++m_cancels;
        for (guint32 id : m_shown)
            Close(id);
        m_shown.clear();
    }

private:
    void Fire(const std::string& body) {
        services::CallMethod(m_bus, kNotificationsName, kNotificationsPath, kNotificationsName, "GetCapabilities",
                             nullptr, "(as)", [this, body](GVariant* reply, const GError* error) {
                                 if (IsMissingService(error)) {
                                     SayMissing();
                                     return;
                                 }
                                 bool markup = false;
                                 if (reply) {
                                     GVariant* capabilities = g_variant_get_child_value(reply, 0);
                                     const gchar** names = g_variant_get_strv(capabilities, nullptr);
                                     for (const gchar** name = names; name && *name; ++name)
                                         markup = markup || g_strcmp0(*name, "body-markup") == 0;
                                     g_free(names);
                                     g_variant_unref(capabilities);
                                 }
                                 Notify(body, markup);
                             });
    }

    void Notify(const std::string& body, bool markup) {
        // The bus carries UTF-8 only; a server that reads markup must see the body's own < and &
        // as text.
        gchar* valid = g_utf8_make_valid(body.c_str(), static_cast<gssize>(body.size()));
        gchar* text = markup ? g_markup_escape_text(valid, -1) : g_strdup(valid);
        g_free(valid);
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(kDefaultSound));
        GVariant* params = g_variant_new("(susssasa{sv}i)", m_applicationName.c_str(), 0u, "",
                                         m_applicationName.c_str(), text, nullptr, &hints, -1);
        g_free(text);
        const unsigned cancels = m_cancels;
        services::CallMethod(m_bus, kNotificationsName, kNotificationsPath, kNotificationsName, "Notify", params, "(u)",
                             [this, cancels](GVariant* reply, const GError* error) {
                                 if (reply) {
                                     guint32 id = 0;
                                     g_variant_get(reply, "(u)", &id);
                                     // Cancelled while it was on its way: it goes at once.
                                     if (cancels != m_cancels)
                                         Close(id);
                                     else
                                         m_shown.push_back(id);
                                 } else if (IsMissingService(error)) {
                                     SayMissing();
                                 } else {
                                     DeviceServiceSay(std::string("The notification service refused a notification: ") +
                                                      (error ? error->message : "no reason given"));
                                 }
                             });
    }

    void Close(guint32 id) {
        services::CallMethod(m_bus, kNotificationsName, kNotificationsPath, kNotificationsName, "CloseNotification",
                             g_variant_new("(u)", id), nullptr, nullptr);
    }

    void SayMissing() {
        if (m_saidMissing)
            return;
        m_saidMissing = true;
        DeviceServiceSay("No notification service (org.freedesktop.Notifications) on the session bus: local "
                         "notifications are not shown");
    }

    std::string m_applicationName;
    GDBusConnection* m_bus = nullptr;
    GSource* m_timer = nullptr;
    std::vector<guint32> m_shown;
    unsigned m_cancels = 0;
    bool m_saidMissing = false;
};

// Runs a change of the schedule where the schedule lives: on the services' thread while they run
// (then the service looks at it again), else here.
void ChangeSchedule(std::function<void(std::vector<ScheduledNotification>&)> change, bool closeShown) {
    auto apply = [change, closeShown]() {
        {
            ScheduleState& s = NotificationSchedule();
            std::lock_guard<std::mutex> guard(s.lock);
            change(s.entries);
            SaveLocked(s.entries);
        }
        if (g_notificationService) {
            if (closeShown)
                g_notificationService->CloseShown();
            g_notificationService->Check();
        }
    };
    services::ServiceLoop* loop = services::CurrentLoop();
    if (!loop || !loop->Post(apply))
        apply();
}

}  // namespace

bool ParseTimeOfDay(const std::string& text, int* secondsOfDay) {
    int parts[3] = {0, 0, 0};
    size_t i = 0;
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != ':')
                return false;
            ++i;
        }
        const size_t start = i;
        while (i < text.size() && i - start < 2 && text[i] >= '0' && text[i] <= '9')
            parts[part] = parts[part] * 10 + (text[i++] - '0');
        if (i == start)
            return false;
    }
    if (i != text.size() || parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
        return false;
    *secondsOfDay = parts[0] * 3600 + parts[1] * 60 + parts[2];
    return true;
}

int64_t NextLocalOccurrence(int64_t now, int secondsOfDay) {
    // The zone is read again: the player may have moved the machine's clock to another one.
    tzset();
    const time_t base = static_cast<time_t>(now);
    for (int days = 0; days <= 2; ++days) {
        struct tm local;
        if (!localtime_r(&base, &local))
            break;
        local.tm_mday += days;
        local.tm_hour = secondsOfDay / 3600;
        local.tm_min = secondsOfDay / 60 % 60;
        local.tm_sec = secondsOfDay % 60;
        local.tm_isdst = -1;  // whatever daylight saving time holds on that day
        const time_t at = mktime(&local);
        if (at != static_cast<time_t>(-1) && static_cast<int64_t>(at) > now)
            return at;
    }
    return now + 24 * 3600;
}

std::vector<ScheduledNotification> ScheduledNotifications() {
    ScheduleState& s = NotificationSchedule();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.entries;
}

void SetNotificationClock(std::function<int64_t()> seconds) {
    ScheduleState& s = NotificationSchedule();
    std::lock_guard<std::mutex> guard(s.lock);
    s.clock = std::move(seconds);
}

void CheckNotificationsNow() {
    ChangeSchedule([](std::vector<ScheduledNotification>&) {}, false);
}

namespace services {

std::unique_ptr<ServicePart> MakeNotificationService(const std::string& applicationName) {
    return std::unique_ptr<ServicePart>(new NotificationService(applicationName));
}

}  // namespace services

}  // namespace platform

void PushNotification(const std::string& body, const std::string& time) {
    int secondsOfDay = 0;
    if (!platform::ParseTimeOfDay(time, &secondsOfDay)) {
        platform::DeviceServiceSay("PushNotification: \"" + time +
                                   "\" is not a time of day (HH:mm:ss): no notification is scheduled");
        return;
    }
    // The body ends where a C text would.
    const std::string text = body.substr(0, body.find('\0'));
    const int64_t nextFiring = platform::NextLocalOccurrence(platform::ScheduleNow(), secondsOfDay);
    platform::ChangeSchedule(
        [=](std::vector<platform::ScheduledNotification>& entries) {
            entries.push_back(platform::ScheduledNotification{secondsOfDay, nextFiring, text});
        },
        false);
}

void CancelNotification() {
    // Every scheduled notification goes, and those shown are closed; there is no badge to clear.
    platform::ChangeSchedule([](std::vector<platform::ScheduledNotification>& entries) { entries.clear(); }, true);
}
