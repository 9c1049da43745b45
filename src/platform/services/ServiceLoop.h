#pragma once
// The thread the device services talk to the desktop from: a GLib main context of its own, the
// system and session bus connections made on it, and a small async call helper. Nothing here runs
// on the frame thread except Post, which only queues.
//
// Only the platform layer's own sources include this header (it names GLib types); the rest of
// the client sees the services through DeviceServiceHost.h and the device functions.
#include <gio/gio.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace services {

class ServiceLoop {
public:
    ServiceLoop() = default;
    ~ServiceLoop();
    ServiceLoop(const ServiceLoop&) = delete;
    ServiceLoop& operator=(const ServiceLoop&) = delete;

    // Starts the thread. There the buses of `buses` (DesktopBus bits) are connected to without
    // waiting; `onStart` runs once each has answered or refused, or at `connectBoundMs` (a bus
    // that has not answered by then is off, said in one line), and the tasks posted meanwhile run
    // after it. `onStop` runs last, before the buses close. The buses of `buses` also in
    // `knownSilent` were found silent within `knownSilentWithinMs` before: they are off at once,
    // said as for a bus given up at the bound, and not connected to.
    void Start(unsigned buses, int connectBoundMs, std::function<void()> onStart, std::function<void()> onStop,
               unsigned knownSilent = 0, int knownSilentWithinMs = 0);
    // Gives up the connects still under way, quietly (a bus that does not answer holds up nothing), runs
    // `onStart` if it has not run yet, then `onStop`, cancels what is still in flight, closes the
    // buses and joins the thread.
    void Stop();
    // Any thread: waits up to `timeoutMs` until each bus asked for has answered, refused or been
    // given up; returns the buses asked for that have not answered (refused ones count as
    // answered: they hold up nobody).
    unsigned WaitForBuses(int timeoutMs);

    // Queues `task` for the loop's thread; false (and the task dropped) when the loop is not
    // running. Tasks run in the order they were posted, after `onStart`.
    bool Post(std::function<void()> task);

    // On the loop's thread only: the bus; null when it was not asked for or could not be reached.
    GDBusConnection* SystemBus() const { return m_system; }
    GDBusConnection* SessionBus() const { return m_session; }
    // Cancelled when the loop stops: every call made through CallMethod uses it.
    GCancellable* Cancellable() const { return m_cancellable; }
    GMainContext* Context() const { return m_context; }

    // Counts the calls in flight, so that Stop can let their replies (cancelled) come home.
    void CallStarted() { ++m_callsInFlight; }
    void CallEnded() { --m_callsInFlight; }

private:
    struct Connect;
    void Run(unsigned buses, unsigned knownSilent, int connectBoundMs, int knownSilentWithinMs);
    void BeginConnect(unsigned bus);
    static void ConnectEnded(GObject* source, GAsyncResult* result, gpointer data);
    static gboolean ConnectBoundPassed(gpointer self);
    // `when` completes "The ... bus did not answer ..."; null says nothing.
    void GiveUpConnects(const char* when);
    void NoteAnswer(unsigned bus);
    void SettleConnects();
    void StartServices();
    void RunPosted();
    static gboolean RunPostedThunk(gpointer self);

    std::thread m_thread;
    std::mutex m_lock;
    std::deque<std::function<void()>> m_tasks;
    bool m_accepting = false;
    bool m_wakePending = false;
    std::function<void()> m_onStart;
    std::function<void()> m_onStop;
    // What the buses did, for WaitForBuses (under m_lock).
    std::condition_variable m_settled;
    bool m_busesSettled = false;
    unsigned m_askedBuses = 0;
    unsigned m_answeringBuses = 0;

    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GCancellable* m_cancellable = nullptr;
    // Loop thread only from here on.
    GCancellable* m_connecting = nullptr;
    GSource* m_connectBound = nullptr;
    int m_connectBoundMs = 0;
    std::vector<Connect*> m_connects;  // under way, given up or not
    bool m_servicesStarted = false;
    GDBusConnection* m_system = nullptr;
    GDBusConnection* m_session = nullptr;
    int m_callsInFlight = 0;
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
