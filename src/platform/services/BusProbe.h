#pragma once
// Whether the desktop's buses answer, learnt on the calling thread without starting any thread
// and within a bound: a connect to the bus's address, the EXTERNAL authentication and the bus's
// first call (Hello), each over a plain socket. SDL connects to both buses as its events start and
// waits for them without a bound; the shell asks here first, on its only thread, so that it can
// hide the silent buses from SDL in the environment while no other thread reads it.
#include "platform/services/DeviceServiceHost.h"

#include <string>

namespace platform {

// How long each bus may take to let the probe in and answer Hello before it counts as silent. A
// bus on the same machine answers within milliseconds; a stopped one never does.
constexpr int kBusProbeBoundMs = 250;

// The bus's address as D-Bus clients find it, without ever starting a bus: the system bus from
// DBUS_SYSTEM_BUS_ADDRESS or its well-known socket, the session bus from DBUS_SESSION_BUS_ADDRESS or
// $XDG_RUNTIME_DIR/bus, never autolaunched (that would leave a daemon of ours running behind the
// player's back). "" when there is none.
std::string DesktopBusAddress(DesktopBus bus);

enum class BusProbeResult {
    kAnswered,  // the bus authenticated the probe and answered Hello, or refused it in words
    kRefused,   // no address can be connected to, or the bus hung up: a D-Bus client learns that at once
    kSilent,    // the bus let the probe connect and did not answer within the bound
};

// Probes `address`: a D-Bus address (unix:path=, unix:abstract=, tcp:, nonce-tcp:) or a list of
// them separated by ';', tried in turn as D-Bus clients try them: the first that lets the probe
// connect decides. Entries of other transports count as refused. Waits `boundMs` at most for the
// bus (a tcp host named rather than numbered is first looked up by the system's resolver).
BusProbeResult ProbeBusAddress(const std::string& address, int boundMs);

// The buses of `buses` (DesktopBus bits) that are silent, each probed at its address with
// `boundMs`. A bus without an address or that refuses is not silent: it holds up nobody.
unsigned ProbeDesktopBuses(unsigned buses, int boundMs);

}  // namespace platform
