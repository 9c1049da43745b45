#include "platform/services/ServiceLoop.h"

#include "platform/services/BusProbe.h"
#include "platform/services/DeviceServiceHost.h"

#include <glib-unix.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace platform {
namespace services {

namespace {

std::atomic<ServiceLoop*> g_currentLoop{nullptr};

std::string BusAddress(unsigned bus) {
    return DesktopBusAddress(static_cast<DesktopBus>(bus));
}

const char* BusName(unsigned bus) {
    return bus == kSystemBus ? "system" : "session";
}

// A client of the bus that authenticates and says Hello before the connection counts as made.
const GDBusConnectionFlags kBusClientFlags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

// "5 s", "0.3 s".
std::string BoundText(int milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", milliseconds / 1000.0);
    return text;
}

void SaySilentBus(unsigned bus, const std::string& when) {
    DeviceServiceSay(std::string("The ") + BusName(bus) + " bus did not answer " + when +
                     ": the desktop services on it are off");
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

void ServiceLoop::Start(unsigned buses, int connectBoundMs, std::function<void()> onStart, std::function<void()> onStop,
                        unsigned knownSilent, int knownSilentWithinMs) {
    if (m_thread.joinable())
        return;
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    m_cancellable = g_cancellable_new();
    m_onStart = std::move(onStart);
    m_onStop = std::move(onStop);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_accepting = true;
        m_busesSettled = false;
        m_answeringBuses = 0;
        m_askedBuses = buses;
    }
    knownSilent &= buses;
    m_thread = std::thread([this, buses, knownSilent, connectBoundMs, knownSilentWithinMs]() {
        Run(buses, knownSilent, connectBoundMs, knownSilentWithinMs);
    });
}

void ServiceLoop::Run(unsigned buses, unsigned knownSilent, int connectBoundMs, int knownSilentWithinMs) {
    g_main_context_push_thread_default(m_context);
    m_connecting = g_cancellable_new();
    m_connectBoundMs = connectBoundMs;
    m_servicesStarted = false;
    // The buses are connected to while the loop runs, so that a bus that does not answer keeps
    // nothing waiting: the services start without it at the bound, or when the loop stops. One
    // already found silent is not asked again: its Hello, which GLib does not cancel, would hold
    // the end.
    for (unsigned bus : {kSystemBus, kSessionBus}) {
        if (knownSilent & bus)
            SaySilentBus(bus, "within " + BoundText(knownSilentWithinMs));
        else if (buses & bus)
            BeginConnect(bus);
    }
    if (m_connects.empty()) {
        SettleConnects();
    } else {
        m_connectBound = g_timeout_source_new(static_cast<guint>(connectBoundMs > 0 ? connectBoundMs : 0));
        g_source_set_callback(m_connectBound, ConnectBoundPassed, this, nullptr);
        g_source_attach(m_connectBound, m_context);
    }
    g_main_loop_run(m_loop);

    // Stopping: connects still under way are given up, without a word (the services end anyway), and
    // the services start on what answered if they had not yet (what was posted for them needs them,
    // the notification schedule its file).
    GiveUpConnects(nullptr);
    // The services let go first, then what is in flight is cancelled and its replies are let in
    // (they call nothing), then the buses close. A connect given up comes home once cancelled: at
    // once where it waits for the bus to let it in, at GLib's call time-out (25 s) where it waits
    // for the answer to its Hello, which GLib does not cancel.
    if (m_onStop)
        m_onStop();
    RunPosted();
    g_cancellable_cancel(m_cancellable);
    while (m_callsInFlight > 0 || !m_connects.empty())
        g_main_context_iteration(m_context, TRUE);
    for (GDBusConnection** bus : {&m_system, &m_session}) {
        if (*bus) {
            g_dbus_connection_close_sync(*bus, nullptr, nullptr);
            g_object_unref(*bus);
            *bus = nullptr;
        }
    }
    g_object_unref(m_connecting);
    m_connecting = nullptr;
    // Sources still attached (timers, watches) go with the context.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_context_pop_thread_default(m_context);
}

struct ServiceLoop::Connect {
    ServiceLoop* loop;
    unsigned bus;
    bool givenUp = false;
};

void ServiceLoop::BeginConnect(unsigned bus) {
    const std::string address = BusAddress(bus);
    if (address.empty()) {
        DeviceServiceSay(std::string("No ") + BusName(bus) + " bus: the desktop services on it are off");
        NoteAnswer(bus);  // nothing to wait for
        return;
    }
    Connect* connect = new Connect{this, bus};
    m_connects.push_back(connect);
    g_dbus_connection_new_for_address(address.c_str(), kBusClientFlags, nullptr, m_connecting, ConnectEnded, connect);
}

void ServiceLoop::ConnectEnded(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Connect> connect(static_cast<Connect*>(data));
    ServiceLoop* self = connect->loop;
    self->m_connects.erase(std::find(self->m_connects.begin(), self->m_connects.end(), connect.get()));
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
    if (connect->givenUp) {
        // Said when it was given up; the services went on without it.
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
    } else if (bus) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        (connect->bus == kSystemBus ? self->m_system : self->m_session) = bus;
        self->NoteAnswer(connect->bus);
    } else {
        DeviceServiceSay(std::string("The ") + BusName(connect->bus) + " bus cannot be reached (" +
                         (error ? error->message : "no reason given") + "): the desktop services on it are off");
        self->NoteAnswer(connect->bus);
    }
    g_clear_error(&error);
    if (!self->m_servicesStarted && self->m_connects.empty())
        self->SettleConnects();
}

gboolean ServiceLoop::ConnectBoundPassed(gpointer data) {
    ServiceLoop* self = static_cast<ServiceLoop*>(data);
    self->GiveUpConnects(("within " + BoundText(self->m_connectBoundMs)).c_str());
    return G_SOURCE_CONTINUE;  // the source is removed as the services start
}

void ServiceLoop::GiveUpConnects(const char* when) {
    // A bus that does not answer is given up at once, whether or not its connect is cancellable
    // where it waits (a bus can let a client in and never answer its Hello, which GLib does not
    // cancel); its connect comes home later and is dropped.
    for (Connect* connect : m_connects) {
        if (connect->givenUp)
            continue;
        connect->givenUp = true;
        if (when)
            SaySilentBus(connect->bus, when);
    }
    g_cancellable_cancel(m_connecting);
    if (!m_servicesStarted)
        SettleConnects();
}

void ServiceLoop::NoteAnswer(unsigned bus) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_answeringBuses |= bus;
}

void ServiceLoop::SettleConnects() {
    RemoveSource(&m_connectBound);
    StartServices();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_busesSettled = true;
    }
    m_settled.notify_all();
}

unsigned ServiceLoop::WaitForBuses(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_settled.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_busesSettled; });
    return m_askedBuses & ~m_answeringBuses;
}

void ServiceLoop::StartServices() {
    m_servicesStarted = true;
    if (m_onStart)
        m_onStart();
    RunPosted();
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
    m_onStart = nullptr;
    m_onStop = nullptr;
    g_main_loop_unref(m_loop);
    m_loop = nullptr;
    g_main_context_unref(m_context);
    m_context = nullptr;
    g_object_unref(m_cancellable);
    m_cancellable = nullptr;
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

gboolean ServiceLoop::RunPostedThunk(gpointer data) {
    // Before the services start, what is posted for them waits (StartServices runs it).
    ServiceLoop* self = static_cast<ServiceLoop*>(data);
    if (self->m_servicesStarted)
        self->RunPosted();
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
