#pragma once
// The thread the device services talk to the desktop from: a GLib main context of its own, the
// system and session bus connections made on it, and a small async call helper. Nothing here runs
// on the frame thread except Post, which only queues.
//
// Only the platform layer's own sources include this header (it names GLib types); the rest of
// the client sees the services through DeviceServiceHost.h and the device functions.
#include <gio/gio.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {
namespace services {

class ServiceLoop {
public:
    ServiceLoop() = default;
    ~ServiceLoop();
    ServiceLoop(const ServiceLoop&) = delete;
    ServiceLoop& operator=(const ServiceLoop&) = delete;

    // Starts the thread; `onStart` runs on it first, `onStop` on it last, before the buses close.
    void Start(std::function<void()> onStart, std::function<void()> onStop);
    // Runs `onStop`, cancels what is still in flight, closes the buses and joins the thread.
    void Stop();

    // Queues `task` for the loop's thread; false (and the task dropped) when the loop is not
    // running. Tasks run in the order they were posted.
    bool Post(std::function<void()> task);

    // On the loop's thread only: the bus, opened on the first ask; null when it cannot be reached
    // (said once, in one line).
    GDBusConnection* SystemBus();
    GDBusConnection* SessionBus();
    // Cancelled when the loop stops: every call made through CallMethod uses it.
    GCancellable* Cancellable() const { return m_cancellable; }
    GMainContext* Context() const { return m_context; }

    // Counts the calls in flight, so that Stop can let their replies (cancelled) come home.
    void CallStarted() { ++m_callsInFlight; }
    void CallEnded() { --m_callsInFlight; }

private:
    void Run(std::function<void()> onStart);
    void RunPosted();
    static gboolean RunPostedThunk(gpointer self);

    std::thread m_thread;
    std::mutex m_lock;
    std::deque<std::function<void()>> m_tasks;
    bool m_accepting = false;
    bool m_wakePending = false;
    std::function<void()> m_onStop;

    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GCancellable* m_cancellable = nullptr;
    GDBusConnection* m_system = nullptr;
    GDBusConnection* m_session = nullptr;
    bool m_systemAsked = false;
    bool m_sessionAsked = false;
    int m_callsInFlight = 0;  // loop thread only
};

// The loop the services run on while they run (set by the host), else null.
ServiceLoop* CurrentLoop();
void SetCurrentLoop(ServiceLoop* loop);

// One asynchronous method call on the loop's thread; `done` runs there with the reply (null on an
// error) and the error (null on success). Cancelled calls (the loop stopping) do not call `done`.
// `params` may be floating (it is consumed).
using CallDone = std::function<void(GVariant* reply, const GError* error)>;
void CallMethod(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
                GVariant* params, const char* replyType, CallDone done, int timeoutMs = 10000);
// org.freedesktop.DBus.Properties.Get of one property; `done` receives the value (unboxed) or null.
void GetProperty(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* property,
                 std::function<void(GVariant* value)> done);

// Sources on the current loop's context. `fn` returns true to keep the source; RemoveSource
// destroys one (and clears the pointer) whether it already ended or not.
GSource* AddTimer(unsigned milliseconds, std::function<bool()> fn);
GSource* AddFdWatch(int fd, GIOCondition condition, std::function<bool(GIOCondition)> fn);
void RemoveSource(GSource** source);

// A signal subscription on the loop's thread; null arguments match anything. `fn` receives the
// signal's parameters.
using SignalHandler = std::function<void(const char* path, const char* member, GVariant* params)>;
guint SubscribeSignal(GDBusConnection* bus, const char* sender, const char* interface, const char* member,
                      const char* path, SignalHandler fn);
void Unsubscribe(GDBusConnection* bus, guint* id);

// Watches a bus name: `appeared` with the owner's unique name, `vanished` when it has none (also
// first, when it has none at the start).
guint WatchName(GDBusConnection* bus, const char* name, std::function<void(const char* owner)> appeared,
                std::function<void()> vanished);
void Unwatch(guint* id);

// The remote error's D-Bus name ("org.freedesktop.DBus.Error.AccessDenied"), or "".
std::string RemoteErrorName(const GError* error);

}  // namespace services
}  // namespace platform
