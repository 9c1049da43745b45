#include "platform/services/LocalNotifications.h"

#include "foundation/ClientFiles.h"
#include "foundation/RegularFile.h"
#include "foundation/text/Utf8.h"
#include "platform/DeviceServices.h"
#include "platform/services/DeviceServiceHost.h"
#include "platform/services/ServiceLoop.h"
#include "platform/services/ServicePart.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <utility>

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
// A daily notification's period. A day of the local clock may be an hour longer (when daylight
// saving time ends): a firing computed again then keeps its time.
const int64_t kSecondsInADay = 24 * 3600;
// The longest line of a schedule file: the time, the firing and a body of the most bytes, each of
// them escaped.
const size_t kLongestScheduleLine = 40 + 2 * kMostNotificationBodyBytes;

struct ScheduleState {
    std::mutex lock;
    std::vector<ScheduledNotification> entries;
    std::function<int64_t()> clock;
    // The schedule file the entries were read from (they are read again when the documents
    // directory changes), and whether they changed since it was written.
    std::string loadedFrom;
    bool loaded = false;
    bool dirty = false;
    // A look at the schedule is on its way to the services' thread: changes made until it runs
    // are written together.
    bool lookPending = false;
    // A cancel asks the service to close what it showed.
    bool closeShown = false;
    // Pushes refused and not said yet: for a full schedule, and for a body too long (with the
    // longest such body). A run of refusals is said as it starts, then once more in a sum when it
    // ends (a push taken, a cancel, the services stopping), not once for each look at them.
    size_t refusedFull = 0;
    size_t refusedLong = 0;
    size_t longestRefused = 0;
    bool refusalsSaid = false;
    bool refusalRunEnded = false;
    bool saidWriteFailure = false;
    // One writer of the file at a time, so that an older schedule never lands after a newer one.
    std::mutex writing;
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

// Reads one line of at most `most` bytes into `line` (without its end); false at the file's end.
// A longer line is read to its end and left empty, with `tooLong` set.
bool ReadScheduleLine(FILE* file, size_t most, std::string* line, bool* tooLong) {
    line->clear();
    *tooLong = false;
    int c;
    while ((c = std::getc(file)) != EOF && c != '\n') {
        if (line->size() < most)
            *line += static_cast<char>(c);
        else
            *tooLong = true;
    }
    if (*tooLong)
        line->clear();
    return c != EOF || !line->empty() || *tooLong;
}

// One line of the schedule file; false when it is not a notification.
bool ParseScheduleLine(const std::string& line, ScheduledNotification* entry) {
    const size_t first = line.find('\t');
    const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos || !ParseTimeOfDay(line.substr(0, first), &entry->secondsOfDay) ||
        !UnescapeBody(line.substr(second + 1), &entry->body) || entry->body.size() > kMostNotificationBodyBytes)
        return false;
    const std::string firing = line.substr(first + 1, second - first - 1);
    char* end = nullptr;
    errno = 0;
    entry->nextFiring = std::strtoll(firing.c_str(), &end, 10);
    return !firing.empty() && errno == 0 && *end == '\0';
}

// The schedule file's notifications, as many as a schedule holds; lines that are not one are
// skipped, and what is left out is said.
std::vector<ScheduledNotification> LoadSchedule(const std::string& path) {
    std::vector<ScheduledNotification> entries;
    // The regular file only, opened without a wait: a FIFO there would hold the services (and the
    // client's end) in open. Whatever stands there is replaced when the schedule is next written.
    FILE* file = OpenRegularFile(path, "rb", true);
    if (!file) {
        if (errno != ENOENT)
            DeviceServiceSay("The notification schedule " + path + " is " + RegularFileFailure(errno) +
                             ": it is not read");
        return entries;
    }
    std::string line;
    bool tooLong = false;
    bool badLines = false;
    bool leftOut = false;
    while (ReadScheduleLine(file, kLongestScheduleLine, &line, &tooLong)) {
        if (line.empty() && !tooLong)
            continue;
        if (entries.size() == kMostNotifications) {
            leftOut = true;
            break;
        }
        ScheduledNotification entry;
        if (!tooLong && ParseScheduleLine(line, &entry))
            entries.push_back(std::move(entry));
        else
            badLines = true;
    }
    std::fclose(file);
    if (badLines)
        DeviceServiceSay("The notification schedule " + path + " has lines that are not notifications: skipped");
    if (leftOut)
        DeviceServiceSay("The notification schedule " + path + " holds more than " +
                         std::to_string(kMostNotifications) + " notifications: the first " +
                         std::to_string(kMostNotifications) + " are kept");
    return entries;
}

// The schedule as the documents directory in force holds it: read again when that directory
// changed (the lock held).
std::vector<ScheduledNotification>& LoadedEntriesLocked(ScheduleState& s) {
    const std::string path = SchedulePath();
    if (!s.loaded || path != s.loadedFrom) {
        s.entries = path.empty() ? std::vector<ScheduledNotification>() : LoadSchedule(path);
        s.loadedFrom = path;
        s.loaded = true;
        s.dirty = false;
    }
    return s.entries;
}

// Writes the schedule whole when it changed since it was last written. Any thread; the file is
// written outside the schedule's lock.
void SaveIfChanged() {
    ScheduleState& s = NotificationSchedule();
    std::lock_guard<std::mutex> writing(s.writing);
    std::string path;
    std::string text;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.dirty)
            return;
        s.dirty = false;
        path = s.loadedFrom;
        for (const ScheduledNotification& entry : s.entries)
            text += TimeText(entry.secondsOfDay) + "\t" + std::to_string(entry.nextFiring) + "\t" +
                    EscapeBody(entry.body) + "\n";
    }
    if (path.empty())
        return;
    const bool written = WriteFileWhole(path, text);
    bool say = false;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        say = !written && !s.saidWriteFailure;
        s.saidWriteFailure = !written;
    }
    if (say)
        DeviceServiceSay("The notification schedule cannot be written to " + path +
                         ": notifications are kept only while the client runs");
}

// Says the pushes refused and not said yet, in a line for each reason: at the start of a run of
// refusals, and when it ends (or `last`, the services stopping).
void SayRefusedPushes(bool last) {
    ScheduleState& s = NotificationSchedule();
    size_t full = 0, tooLong = 0, longest = 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        const bool ended = s.refusalRunEnded || last;
        if (s.refusalsSaid && !ended)
            return;
        std::swap(full, s.refusedFull);
        std::swap(tooLong, s.refusedLong);
        std::swap(longest, s.longestRefused);
        s.refusalsSaid = !ended && (full > 0 || tooLong > 0);
        s.refusalRunEnded = false;
    }
    if (full > 0)
        DeviceServiceSay(
            "PushNotification: " + std::to_string(full) + (full == 1 ? " notification was" : " notifications were") +
            " not scheduled: the schedule holds at most " + std::to_string(kMostNotifications) + " notifications");
    if (tooLong > 0)
        DeviceServiceSay("PushNotification: " + std::to_string(tooLong) +
                         (tooLong == 1 ? " notification was" : " notifications were") + " not scheduled: a body of " +
                         std::to_string(longest) + " bytes is longer than the " +
                         std::to_string(kMostNotificationBodyBytes) + " a notification may hold");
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
        {
            // A look posted to a loop that went before this one ran there or was let go.
            ScheduleState& s = NotificationSchedule();
            std::lock_guard<std::mutex> guard(s.lock);
            s.lookPending = false;
        }
        Check();
    }

    void Stop() override {
        SayRefusedPushes(true);
        SaveIfChanged();
        services::RemoveSource(&m_timer);
        g_notificationService = nullptr;
        m_bus = nullptr;
    }

    // Fires what is due, once however many days it waited, and all that is due at once folded
    // into one notification; moves each to its next day and waits for the next.
    void Check() {
        const int64_t now = ScheduleNow();
        std::vector<std::pair<int64_t, const std::string*>> due;
        std::string body;
        int64_t earliest = 0;
        {
            ScheduleState& s = NotificationSchedule();
            std::lock_guard<std::mutex> guard(s.lock);
            for (ScheduledNotification& entry : LoadedEntriesLocked(s)) {
                if (entry.nextFiring <= now) {
                    due.emplace_back(entry.nextFiring, &entry.body);
                    entry.nextFiring = NextLocalOccurrence(now, entry.secondsOfDay);
                    s.dirty = true;
                } else if (entry.nextFiring - now > kSecondsInADay) {
                    // More than a day ahead: the clock was set back since it was computed. The
                    // notification fires every day, so its next firing is the clock's next one.
                    const int64_t next = NextLocalOccurrence(now, entry.secondsOfDay);
                    if (next < entry.nextFiring) {
                        entry.nextFiring = next;
                        s.dirty = true;
                    }
                }
                if (earliest == 0 || entry.nextFiring < earliest)
                    earliest = entry.nextFiring;
            }
            body = FoldedBody(due);
        }
        if (!due.empty())
            Fire(body);
        SaveIfChanged();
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
    // The bodies of what fell due together, in the order they fell due, each once, as many whole
    // ones as one notification holds (the first always).
    static std::string FoldedBody(std::vector<std::pair<int64_t, const std::string*>>& due) {
        std::stable_sort(due.begin(), due.end(),
                         [](const std::pair<int64_t, const std::string*>& a,
                            const std::pair<int64_t, const std::string*>& b) { return a.first < b.first; });
        std::string body;
        std::vector<const std::string*> taken;
        for (const auto& firing : due) {
            const std::string& text = *firing.second;
            if (std::any_of(taken.begin(), taken.end(), [&](const std::string* t) { return *t == text; }))
                continue;
            if (!taken.empty() && body.size() + 1 + text.size() > kMostNotificationBodyBytes)
                break;
            body += (taken.empty() ? "" : "\n") + text;
            taken.push_back(&text);
        }
        return body;
    }

    void Fire(const std::string& body) {
        services::CallMethod(m_bus, kNotificationsName, kNotificationsPath, kNotificationsName, "GetCapabilities",
                             nullptr, "(as)", [this, body](GVariant* reply, const GError* error) {
                                 if (IsMissingService(error)) {
                                     SayNotShown(body);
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
                             [this, cancels, body](GVariant* reply, const GError* error) {
                                 if (reply) {
                                     guint32 id = 0;
                                     g_variant_get(reply, "(u)", &id);
                                     // Cancelled while it was on its way: it goes at once.
                                     if (cancels != m_cancels)
                                         Close(id);
                                     else
                                         m_shown.push_back(id);
                                 } else if (IsMissingService(error)) {
                                     SayNotShown(body);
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

    // The service missing is said once; each notification that fell due meanwhile is said too
    // (its first line), since the player saw nothing of it.
    void SayNotShown(const std::string& body) {
        if (!m_saidMissing) {
            m_saidMissing = true;
            DeviceServiceSay("No notification service (org.freedesktop.Notifications) on the session bus: local "
                             "notifications are not shown");
        }
        DeviceServiceSay("A local notification fell due and was not shown: " + FirstLine(body));
    }

    // Up to the first line break, at most kShownBytes bytes (whole UTF-8 characters), "..." where cut.
    static std::string FirstLine(const std::string& body) {
        const size_t kShownBytes = 80;
        size_t end = std::min(body.find('\n'), body.size());
        const bool cut = end > kShownBytes || end < body.size();
        end = std::min(end, kShownBytes);
        if (end < body.size())
            end = utf8::CharacterStart(body.data(), end);
        return body.substr(0, end) + (cut ? "..." : "");
    }

    std::string m_applicationName;
    GDBusConnection* m_bus = nullptr;
    GSource* m_timer = nullptr;
    std::vector<guint32> m_shown;
    unsigned m_cancels = 0;
    bool m_saidMissing = false;
};

// Looks at the schedule where it lives, once for all the changes made until the look runs: on
// the services' thread while they run (the service fires what is due and closes what a cancel
// asked it to), else here. Either way the changed schedule is written and the refused pushes said.
void LookAtSchedule() {
    ScheduleState& s = NotificationSchedule();
    services::ServiceLoop* loop = services::CurrentLoop();
    if (loop) {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.lookPending)
            return;
        s.lookPending = true;
    }
    auto look = [](bool onServicesThread) {
        ScheduleState& state = NotificationSchedule();
        bool closeShown = false;
        {
            std::lock_guard<std::mutex> guard(state.lock);
            state.lookPending = false;
            std::swap(closeShown, state.closeShown);
        }
        SayRefusedPushes(!onServicesThread);
        if (onServicesThread && g_notificationService) {
            if (closeShown)
                g_notificationService->CloseShown();
            g_notificationService->Check();
        }
        SaveIfChanged();
    };
    if (!loop || !loop->Post([look]() { look(true); }))
        look(false);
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
    return LoadedEntriesLocked(s);
}

void SetNotificationClock(std::function<int64_t()> seconds) {
    ScheduleState& s = NotificationSchedule();
    std::lock_guard<std::mutex> guard(s.lock);
    s.clock = std::move(seconds);
}

void CheckNotificationsNow() {
    LookAtSchedule();
}

namespace services {

std::unique_ptr<ServicePart> MakeNotificationService(const std::string& applicationName) {
    return std::unique_ptr<ServicePart>(new NotificationService(applicationName));
}

}  // namespace services

}  // namespace platform

bool PushNotification(const std::string& body, const std::string& time) {
    int secondsOfDay = 0;
    if (!platform::ParseTimeOfDay(time, &secondsOfDay)) {
        platform::DeviceServiceSay("PushNotification: \"" + time +
                                   "\" is not a time of day (HH:mm:ss): no notification is scheduled");
        return false;
    }
    bool scheduled = false;
    // The body ends where a C text would.
    const size_t length = std::min(body.size(), body.find('\0'));
    const int64_t now = platform::ScheduleNow();
    {
        platform::ScheduleState& s = platform::NotificationSchedule();
        std::lock_guard<std::mutex> guard(s.lock);
        std::vector<platform::ScheduledNotification>& entries = platform::LoadedEntriesLocked(s);
        if (length > platform::kMostNotificationBodyBytes || entries.size() >= platform::kMostNotifications) {
            if (length > platform::kMostNotificationBodyBytes) {
                ++s.refusedLong;
                s.longestRefused = std::max(s.longestRefused, length);
            } else {
                ++s.refusedFull;
            }
            // Within a run of refusals already said, nothing changed to look at: the sum is said
            // when the run ends.
            if (s.refusalsSaid)
                return false;
        } else {
            entries.push_back(platform::ScheduledNotification{
                secondsOfDay, platform::NextLocalOccurrence(now, secondsOfDay), body.substr(0, length)});
            s.dirty = true;
            s.refusalRunEnded = s.refusalsSaid;
            scheduled = true;
        }
    }
    platform::LookAtSchedule();
    return scheduled;
}

void CancelNotification() {
    // Every scheduled notification goes, and those shown are closed; there is no badge to clear.
    {
        platform::ScheduleState& s = platform::NotificationSchedule();
        std::lock_guard<std::mutex> guard(s.lock);
        std::vector<platform::ScheduledNotification>& entries = platform::LoadedEntriesLocked(s);
        s.dirty = s.dirty || !entries.empty();
        entries.clear();
        s.closeShown = true;
        s.refusalRunEnded = s.refusalsSaid;
    }
    platform::LookAtSchedule();
}
