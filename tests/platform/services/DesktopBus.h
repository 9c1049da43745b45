#pragma once
// Private desktop buses for the device services' tests: a dbus-daemon of the test's own (the
// client finds it through DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS while it lives), and
// test doubles of the desktop's services on it (python-dbusmock, its templates or its generic
// objects), driven through the doubles' own control interface.
#include <gio/gio.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/BusDaemon.h"

namespace testsupport {

// How long a test waits for what it expects before it gives up: generous, for a loaded machine.
constexpr int kBusWaitMs = 20000;

class PrivateBus {
public:
    enum Kind { System, Session };
    explicit PrivateBus(Kind kind);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // False (with the reason in error()) when the daemon could not start.
    bool ok() const { return m_connection != nullptr; }
    const std::string& error() const { return m_error; }
    Kind kind() const { return m_kind; }
    const std::string& address() const { return m_address; }
    // The test's own connection to the bus (its signals dispatch in context()).
    GDBusConnection* connection() const { return m_connection; }
    GMainContext* context() const { return m_context; }

    // Runs the test's context until `done` holds or `timeoutMs` pass; returns `done()`.
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kBusWaitMs);

    // Stops the daemon: it lets clients connect and never answers them. Resume lets it go on.
    void Pause() { m_daemon.Pause(); }
    void Resume() { m_daemon.Resume(); }

private:
    Kind m_kind;
    BusDaemon m_daemon;
    std::string m_address;
    std::string m_error;
    std::string m_previousAddress;
    bool m_hadPreviousAddress = false;
    GMainContext* m_context = nullptr;
    GDBusConnection* m_connection = nullptr;
};

// A python-dbusmock process on a private bus, owning a bus name.
class BusMock {
public:
    // A mock from one of dbusmock's templates ("networkmanager", "notification_daemon",
    // "low_memory_monitor"), with its parameters as JSON.
    BusMock(PrivateBus& bus, const std::string& templateName, const std::string& parametersJson = "");
    // A generic mock: `name` owned, one object at `path` with `interface`.
    BusMock(PrivateBus& bus, const std::string& name, const std::string& path, const std::string& interface);
    ~BusMock();
    BusMock(const BusMock&) = delete;
    BusMock& operator=(const BusMock&) = delete;

    // False (with the reason in error()) when the mock did not come up on the bus.
    bool ok() const { return !m_owner.empty(); }
    const std::string& error() const { return m_error; }
    const std::string& name() const { return m_name; }

    // A method call on the mock's `path`; false (and the error in error()) when it fails. The reply
    // is handed to `reply` when given. `params` may be floating.
    bool Call(const std::string& path, const std::string& interface, const std::string& method, GVariant* params,
              GVariant** reply = nullptr);
    // The mock's control interface (org.freedesktop.DBus.Mock) on `path`.
    bool Mock(const std::string& path, const std::string& method, GVariant* params);

    // Waits until `method` was called `count` times on the mock (any object) since it started;
    // the arguments of every call so far are in calls(method).
    bool WaitForCalls(const std::string& method, size_t count, int timeoutMs = kBusWaitMs);
    // Each call's arguments (an "av" value each), in order.
    std::vector<GVariant*> calls(const std::string& method) const;

private:
    void Launch(const std::vector<std::string>& arguments);

    PrivateBus& m_bus;
    std::string m_name;
    std::string m_owner;
    std::string m_error;
    GSubprocess* m_process = nullptr;
    bool m_exited = false;
    guint m_callSignal = 0;
    std::vector<std::pair<std::string, GVariant*>> m_calls;
};

// The lines the device services say while it lives.
class ServiceLines {
public:
    ServiceLines();
    ~ServiceLines();
    ServiceLines(const ServiceLines&) = delete;
    ServiceLines& operator=(const ServiceLines&) = delete;

    // Waits until a line holding `part` was said.
    bool WaitFor(const std::string& part, int timeoutMs = kBusWaitMs);
    // How many lines said so far hold `part`.
    int Count(const std::string& part) const;
    std::string All() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_said;
    std::vector<std::string> m_lines;
};

// Points the memory monitor at no pressure at all: every test of this binary starts so (a loaded
// test machine's own memory pressure must not reach the shell tests' games), and the memory tests
// put it back so when they end.
void QuietMemoryPressure();

// Runs what the device services handed to the main thread until `done` holds (checked after each
// batch) or `timeoutMs` pass; returns `done()`.
bool RunServiceEventsUntil(const std::function<bool()>& done, int timeoutMs = kBusWaitMs);

}  // namespace testsupport
