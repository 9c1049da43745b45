/*
 * Runs private message buses and mock desktop services for tests, and collects what the device
 * services say. A bus publishes its address through an environment variable and owns a main
 * context; a mock started on it subscribes to signals there, so its state changes only while that
 * context runs, mostly inside the bus's timed wait. A mock keeps a reference to its bus and must
 * be destroyed first. Device service lines arrive through a sink and are guarded by a mutex
 * instead.
 */
#include "platform/services/DesktopBus.h"

#include "platform/services/DeviceServiceHost.h"
#include "platform/services/MemoryPressure.h"

#include <signal.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace testsupport {

namespace {

// The Debian interpreter python3-dbusmock is installed for (another python3 first in PATH may not
// have it).
const char kPython[] = "/usr/bin/python3";

const char* AddressVariable(PrivateBus::Kind kind) {
    return kind == PrivateBus::System ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
}

gboolean SetFlag(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    // Makes the timer fire once; the caller holds its own reference, so destroying the source
    // afterwards is still valid.
    return G_SOURCE_REMOVE;
}

// Starts `argv` as a child that ends with the test process, also when the test crashes.
GSubprocess* SpawnChild(const std::vector<const gchar*>& argv, GSubprocessFlags flags, GError** error) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
    // The setup function runs in the child between fork and exec, and the death signal it sets
    // survives the exec. Linux ties that signal to the thread that spawned the child, so a mock
    // launched from a short-lived thread would end with that thread.
    g_subprocess_launcher_set_child_setup(
        launcher, [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
    GSubprocess* child = g_subprocess_launcher_spawnv(launcher, argv.data(), error);
    g_object_unref(launcher);
    return child;
}

// Takes ownership of `error`: the message is copied before the error is freed. The caller's own
// pointer is not reset and must not be used again.
std::string ErrorText(GError* error) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

}  // namespace

PrivateBus::PrivateBus(Kind kind) : m_kind(kind) {
    if (!m_daemon.ok()) {
        m_error = m_daemon.error();
        return;
    }
    // Stays empty when the daemon failed, which tells the destructor that the environment variable
    // was never touched.
    m_address = m_daemon.address();

    const char* variable = AddressVariable(kind);
    // The flag keeps a variable that was set but empty apart from one that was unset, so the
    // destructor can restore either state exactly.
    if (const char* previous = std::getenv(variable)) {
        m_previousAddress = previous;
        m_hadPreviousAddress = true;
    }
    setenv(variable, m_address.c_str(), 1);

    m_context = g_main_context_new();
    g_main_context_push_thread_default(m_context);
    GError* error = nullptr;
    m_connection = g_dbus_connection_new_for_address_sync(
        m_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_main_context_pop_thread_default(m_context);
    if (!m_connection)
        m_error = "cannot connect to the private bus: " + ErrorText(error);
}

// The connection closes while the daemon still runs, since members are destroyed after this body.
// Callbacks already queued are then dispatched without blocking before the context goes.
PrivateBus::~PrivateBus() {
    if (m_connection) {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    if (m_context) {
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        g_main_context_unref(m_context);
    }
    if (!m_address.empty()) {
        if (m_hadPreviousAddress)
            setenv(AddressVariable(m_kind), m_previousAddress.c_str(), 1);
        else
            unsetenv(AddressVariable(m_kind));
    }
}

// Without a context, after a failed daemon start, it checks `done` once and does not wait.
bool PrivateBus::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (!m_context)
        return done();
    bool timedOut = false;
    // The iteration below blocks until some source is ready, so the timer is what wakes it on a
    // silent bus.
    GSource* timer = g_timeout_source_new(static_cast<guint>(timeoutMs));
    g_source_set_callback(timer, SetFlag, &timedOut, nullptr);
    g_source_attach(timer, m_context);
    while (!done() && !timedOut)
        g_main_context_iteration(m_context, TRUE);
    // The callback writes to a local variable, so the timer must leave the context before this
    // returns.
    g_source_destroy(timer);
    g_source_unref(timer);
    // Asked again because the condition may have come true in the same iteration as the timeout.
    return done();
}

// A template not listed here leaves the name empty, and Launch then reports an error without
// starting a process.
BusMock::BusMock(PrivateBus& bus, const std::string& templateName, const std::string& parametersJson) : m_bus(bus) {
    // The templates' bus names.
    if (templateName == "networkmanager")
        m_name = "org.freedesktop.NetworkManager";
    else if (templateName == "notification_daemon")
        m_name = "org.freedesktop.Notifications";
    else if (templateName == "low_memory_monitor")
        m_name = "org.freedesktop.LowMemoryMonitor";
    std::vector<std::string> arguments = {"--template", templateName};
    if (!parametersJson.empty()) {
        arguments.push_back("--parameters");
        arguments.push_back(parametersJson);
    }
    Launch(arguments);
}

BusMock::BusMock(PrivateBus& bus, const std::string& name, const std::string& path, const std::string& interface)
    : m_bus(bus), m_name(name) {
    Launch({name, path, interface});
}

void BusMock::Launch(const std::vector<std::string>& arguments) {
    if (!m_bus.ok() || m_name.empty()) {
        m_error = m_bus.ok() ? "no bus name for the mock" : m_bus.error();
        return;
    }
    GDBusConnection* connection = m_bus.connection();
    // GDBus and GIO deliver callbacks to the context that is thread-default when the subscription
    // or wait is made. Without this push, WaitUntil would never see them. The early return above
    // comes before the push, so push and pop stay paired.
    g_main_context_push_thread_default(m_bus.context());
    // The mock is up when its name has an owner.
    const guint ownerWatch = g_dbus_connection_signal_subscribe(
        connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        m_name.c_str(), G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer self) {
            const gchar* owner = nullptr;
            // The three strings are the name, its old owner and its new owner; `&s` borrows them
            // from `params`, hence the copy into m_owner.
            g_variant_get(params, "(&s&s&s)", nullptr, nullptr, &owner);
            static_cast<BusMock*>(self)->m_owner = owner;
        },
        this, nullptr);

    std::vector<const gchar*> argv = {kPython, "-m", "dbusmock",
                                      m_bus.kind() == PrivateBus::System ? "--system" : "--session"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    // The vector only points into `arguments` and must end with a null pointer for the spawn.
    argv.push_back(nullptr);
    GError* error = nullptr;
    // The mock logs every call on its standard output; the test reads the calls from the bus.
    m_process = SpawnChild(argv, G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error);
    if (m_process) {
        g_subprocess_wait_async(
            m_process, nullptr,
            [](GObject*, GAsyncResult*, gpointer self) { static_cast<BusMock*>(self)->m_exited = true; }, this);
        // Watching for the exit too ends the wait at once when the interpreter fails early,
        // instead of after the full timeout.
        m_bus.WaitUntil([&] { return !m_owner.empty() || m_exited; });
    } else {
        m_error = "python3 -m dbusmock did not start: " + ErrorText(error);
    }
    g_dbus_connection_signal_unsubscribe(connection, ownerWatch);
    if (m_process && m_owner.empty())
        m_error = m_exited ? "the mock of " + m_name + " ended before it took its name (is python3-dbusmock installed?)"
                           : "the mock of " + m_name + " did not take its name in time";
    // Matching on the unique owner name limits the recorded calls to this mock process; the null
    // path accepts any of its objects.
    if (!m_owner.empty()) {
        m_callSignal = g_dbus_connection_signal_subscribe(
            connection, m_owner.c_str(), "org.freedesktop.DBus.Mock", "MethodCalled", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
               gpointer self) {
                const gchar* method = nullptr;
                GVariant* args = nullptr;
                // `@av` returns a new reference, held in m_calls until the destructor releases it.
                g_variant_get(params, "(&s@av)", &method, &args);
                static_cast<BusMock*>(self)->m_calls.emplace_back(method, args);
            },
            this, nullptr);
    }
    g_main_context_pop_thread_default(m_bus.context());
}

BusMock::~BusMock() {
    if (m_callSignal)
        g_dbus_connection_signal_unsubscribe(m_bus.connection(), m_callSignal);
    if (m_process) {
        if (!m_exited)
            g_subprocess_send_signal(m_process, SIGTERM);
        // The wait started at launch reports the end in the test's context: let it in.
        if (!m_bus.WaitUntil([&] { return m_exited; })) {
            g_subprocess_force_exit(m_process);
            // The exit callback writes to this object, so it is given time to run before the
            // object goes.
            m_bus.WaitUntil([&] { return m_exited; });
        }
        g_object_unref(m_process);
    }
    for (auto& call : m_calls)
        g_variant_unref(call.second);
}

// A reply handed out belongs to the caller, who must unref it; on failure `reply` is left
// untouched. A failure overwrites error() but does not change ok().
bool BusMock::Call(const std::string& path, const std::string& interface, const std::string& method, GVariant* params,
                   GVariant** reply) {
    GError* error = nullptr;
    GVariant* result =
        g_dbus_connection_call_sync(m_bus.connection(), m_name.c_str(), path.c_str(), interface.c_str(), method.c_str(),
                                    params, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!result) {
        m_error = method + " on " + path + ": " + ErrorText(error);
        return false;
    }
    if (reply)
        *reply = result;
    else
        g_variant_unref(result);
    return true;
}

bool BusMock::Mock(const std::string& path, const std::string& method, GVariant* params) {
    return Call(path, "org.freedesktop.DBus.Mock", method, params);
}

// The count includes earlier calls: after two recorded calls, waiting for the next one takes a
// `count` of 3.
bool BusMock::WaitForCalls(const std::string& method, size_t count, int timeoutMs) {
    return m_bus.WaitUntil([&] { return calls(method).size() >= count; }, timeoutMs);
}

// The values are borrowed from m_calls and stay valid only while the mock lives.
std::vector<GVariant*> BusMock::calls(const std::string& method) const {
    std::vector<GVariant*> out;
    for (const auto& call : m_calls) {
        if (call.first == method)
            out.push_back(call.second);
    }
    return out;
}

ServiceLines::ServiceLines() {
    platform::SetDeviceServiceLineSink([this](const std::string& line) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_lines.push_back(line);
        }
        // Notifies after the lock is released, so a woken waiter can take it straight away.
        m_said.notify_all();
    });
}

ServiceLines::~ServiceLines() {
    // The sink captures `this` and must not outlive it. It is reset to null, not to an earlier
    // sink, so two of these objects should not overlap.
    platform::SetDeviceServiceLineSink(nullptr);
}

// Lines said before the call count as well, since the predicate is checked before the first sleep.
bool ServiceLines::WaitFor(const std::string& part, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_said.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const std::string& line : m_lines) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    });
}

// Counts lines, not occurrences: a line holding `part` twice adds 1.
int ServiceLines::Count(const std::string& part) const {
    std::lock_guard<std::mutex> guard(m_lock);
    int count = 0;
    for (const std::string& line : m_lines)
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

std::string ServiceLines::All() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::string all;
    for (const std::string& line : m_lines)
        all += line + "\n";
    return all;
}

void QuietMemoryPressure() {
    platform::SetMemoryPressureSource("/nonexistent/tankclient-tests-memory-pressure", 0);
}

namespace {
// The constant exists for its initialiser, which runs during static initialisation, before a test
// can start.
const bool g_quietFromTheStart = (QuietMemoryPressure(), true);
}  // namespace

bool RunServiceEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    // A fixed deadline keeps a stream of events from extending the wait: with 20000 ms allowed and
    // 1500 ms used, the next wait gets at most 18500 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        platform::RunDeviceServiceEvents();
        if (done())
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !platform::WaitForDeviceServiceEvents(static_cast<int>(left.count())))
            return done();
    }
}

}  // namespace testsupport
