#include "platform/services/ServiceLoop.h"

#include "platform/services/DeviceServiceHost.h"

#include <glib-unix.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <utility>

namespace platform {
namespace services {

namespace {

std::atomic<ServiceLoop*> g_currentLoop{nullptr};

// The bus addresses as D-Bus clients find them, without ever starting a bus: the session bus is
// taken from the environment or the user's runtime directory, never autolaunched (that would
// leave a daemon of ours running behind the player's back).
std::string SystemBusAddress() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (address && *address)
        return address;
    return "unix:path=/var/run/dbus/system_bus_socket";
}

std::string SessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        const std::string path = std::string(runtime) + "/bus";
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return "unix:path=" + path;
    }
    return std::string();
}

GDBusConnection* OpenBus(const std::string& address, const char* which, GCancellable* cancellable) {
    if (address.empty()) {
        DeviceServiceSay(std::string("No ") + which + " bus: the desktop services on it are off");
        return nullptr;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, &error);
    if (!bus) {
        DeviceServiceSay(std::string("The ") + which + " bus cannot be reached (" +
                         (error ? error->message : "no reason given") + "): the desktop services on it are off");
        g_clear_error(&error);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

struct PendingCall {
    ServiceLoop* loop;
    CallDone done;
};

void CallFinished(GObject* source, GAsyncResult* result, gpointer data) {
    PendingCall* call = static_cast<PendingCall*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (!cancelled && call->done)
        call->done(reply, error);
    if (reply)
        g_variant_unref(reply);
    g_clear_error(&error);
    if (call->loop)
        call->loop->CallEnded();
    delete call;
}

}  // namespace

ServiceLoop* CurrentLoop() {
    return g_currentLoop.load();
}

void SetCurrentLoop(ServiceLoop* loop) {
    g_currentLoop.store(loop);
}

ServiceLoop::~ServiceLoop() {
    Stop();
}

void ServiceLoop::Start(std::function<void()> onStart, std::function<void()> onStop) {
    if (m_thread.joinable())
        return;
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    m_cancellable = g_cancellable_new();
    m_onStop = std::move(onStop);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_accepting = true;
    }
    m_thread = std::thread([this, onStart]() { Run(onStart); });
}

void ServiceLoop::Run(std::function<void()> onStart) {
    g_main_context_push_thread_default(m_context);
    if (onStart)
        onStart();
    g_main_loop_run(m_loop);

    // Stopping: the services let go first, then what is in flight is cancelled and its replies
    // are let in (they call nothing), then the buses close.
    if (m_onStop)
        m_onStop();
    RunPosted();
    g_cancellable_cancel(m_cancellable);
    while (m_callsInFlight > 0)
        g_main_context_iteration(m_context, TRUE);
    for (GDBusConnection** bus : {&m_system, &m_session}) {
        if (*bus) {
            g_dbus_connection_close_sync(*bus, nullptr, nullptr);
            g_object_unref(*bus);
            *bus = nullptr;
        }
    }
    m_systemAsked = m_sessionAsked = false;
    // Sources still attached (timers, watches) go with the context.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_context_pop_thread_default(m_context);
}

void ServiceLoop::Stop() {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_accepting = false;
    }
    // The loop quits from its own thread, once it runs (a quit before it runs would be lost).
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_loop, nullptr);
    g_source_attach(quit, m_context);
    g_source_unref(quit);
    m_thread.join();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_tasks.clear();
        m_wakePending = false;
    }
    m_onStop = nullptr;
    g_main_loop_unref(m_loop);
    m_loop = nullptr;
    g_main_context_unref(m_context);
    m_context = nullptr;
    g_object_unref(m_cancellable);
    m_cancellable = nullptr;
}

GDBusConnection* ServiceLoop::SystemBus() {
    if (!m_systemAsked) {
        m_systemAsked = true;
        m_system = OpenBus(SystemBusAddress(), "system", m_cancellable);
    }
    return m_system;
}

GDBusConnection* ServiceLoop::SessionBus() {
    if (!m_sessionAsked) {
        m_sessionAsked = true;
        m_session = OpenBus(SessionBusAddress(), "session", m_cancellable);
    }
    return m_session;
}

bool ServiceLoop::Post(std::function<void()> task) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_accepting)
            return false;
        m_tasks.push_back(std::move(task));
        wake = !m_wakePending;
        m_wakePending = true;
    }
    // The tasks themselves stay in our own locked queue; GLib only carries the wake-up, as an idle
    // source (never run inline, also when posted from the loop's own thread).
    if (wake) {
        GSource* idle = g_idle_source_new();
        g_source_set_priority(idle, G_PRIORITY_DEFAULT);
        g_source_set_callback(idle, RunPostedThunk, this, nullptr);
        g_source_attach(idle, m_context);
        g_source_unref(idle);
    }
    return true;
}

gboolean ServiceLoop::RunPostedThunk(gpointer self) {
    static_cast<ServiceLoop*>(self)->RunPosted();
    return G_SOURCE_REMOVE;
}

void ServiceLoop::RunPosted() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_tasks.empty()) {
                m_wakePending = false;
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

void CallMethod(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
                GVariant* params, const char* replyType, CallDone done, int timeoutMs) {
    ServiceLoop* loop = CurrentLoop();
    if (!bus || !loop) {
        if (params)
            g_variant_unref(g_variant_ref_sink(params));
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, "no bus");
        if (done)
            done(nullptr, error);
        g_error_free(error);
        return;
    }
    loop->CallStarted();
    g_dbus_connection_call(bus, name, path, interface, method, params, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                           G_DBUS_CALL_FLAGS_NONE, timeoutMs, loop->Cancellable(), CallFinished,
                           new PendingCall{loop, std::move(done)});
}

void GetProperty(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* property,
                 std::function<void(GVariant* value)> done) {
    CallMethod(bus, name, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, property),
               "(v)", [done](GVariant* reply, const GError*) {
                   if (!reply) {
                       done(nullptr);
                       return;
                   }
                   GVariant* value = nullptr;
                   g_variant_get(reply, "(v)", &value);
                   done(value);
                   g_variant_unref(value);
               });
}

namespace {

template <class F>
void DeleteCallback(gpointer data) {
    delete static_cast<F*>(data);
}

gboolean TimerFired(gpointer data) {
    return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean FdReady(gint, GIOCondition condition, gpointer data) {
    return (*static_cast<std::function<bool(GIOCondition)>*>(data))(condition) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void SignalArrived(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* member,
                   GVariant* params, gpointer data) {
    (*static_cast<SignalHandler*>(data))(path, member, params);
}

struct NameWatch {
    std::function<void(const char*)> appeared;
    std::function<void()> vanished;
};

void NameAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    static_cast<NameWatch*>(data)->appeared(owner);
}

void NameVanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<NameWatch*>(data)->vanished();
}

GSource* Attach(GSource* source) {
    ServiceLoop* loop = CurrentLoop();
    g_source_attach(source, loop ? loop->Context() : nullptr);
    return source;
}

}  // namespace

GSource* AddTimer(unsigned milliseconds, std::function<bool()> fn) {
    GSource* source = g_timeout_source_new(milliseconds);
    using F = std::function<bool()>;
    g_source_set_callback(source, TimerFired, new F(std::move(fn)), DeleteCallback<F>);
    return Attach(source);
}

GSource* AddFdWatch(int fd, GIOCondition condition, std::function<bool(GIOCondition)> fn) {
    GSource* source = g_unix_fd_source_new(fd, condition);
    using F = std::function<bool(GIOCondition)>;
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(FdReady)),
                          new F(std::move(fn)), DeleteCallback<F>);
    return Attach(source);
}

void RemoveSource(GSource** source) {
    if (!*source)
        return;
    g_source_destroy(*source);
    g_source_unref(*source);
    *source = nullptr;
}

guint SubscribeSignal(GDBusConnection* bus, const char* sender, const char* interface, const char* member,
                      const char* path, SignalHandler fn) {
    if (!bus)
        return 0;
    return g_dbus_connection_signal_subscribe(bus, sender, interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                              SignalArrived, new SignalHandler(std::move(fn)),
                                              DeleteCallback<SignalHandler>);
}

void Unsubscribe(GDBusConnection* bus, guint* id) {
    if (bus && *id)
        g_dbus_connection_signal_unsubscribe(bus, *id);
    *id = 0;
}

guint WatchName(GDBusConnection* bus, const char* name, std::function<void(const char* owner)> appeared,
                std::function<void()> vanished) {
    if (!bus)
        return 0;
    return g_bus_watch_name_on_connection(bus, name, G_BUS_NAME_WATCHER_FLAGS_NONE, NameAppeared, NameVanished,
                                          new NameWatch{std::move(appeared), std::move(vanished)},
                                          DeleteCallback<NameWatch>);
}

void Unwatch(guint* id) {
    if (*id)
        g_bus_unwatch_name(*id);
    *id = 0;
}

std::string RemoteErrorName(const GError* error) {
    if (!error || !g_dbus_error_is_remote_error(error))
        return std::string();
    gchar* name = g_dbus_error_get_remote_error(error);
    std::string out = name ? name : "";
    g_free(name);
    return out;
}

}  // namespace services
}  // namespace platform
