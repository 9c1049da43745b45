#pragma once
// Device services: application version, network type, a device identifier, memory in use,
// device model, screen resolution, system version, opening a URL and daily local
// notifications. On this platform the version is a build constant, the network type and the
// notifications come from the desktop's services (services/DeviceServiceHost.h), the identifier
// is a random id made once per install and kept in the documents directory, memory is read from
// /proc, model and system from uname; there is no icon badge.
#include <string>

// The application's version, as the bundle states it.
std::string GetVersion();
// The network type for reaching `host`: NetworkTypeNoNet 0, NetworkType2G 1, NetworkType3G 2,
// NetworkTypeWifi 3, NetworkTypeWan 4; from the reachability status, which the device services
// keep current in the background (the call itself asks nothing and never waits).
int GetNetworkType(const char* host);
// The device identifier: a random id made on first use and kept in the documents directory
// (see platform::SetDeviceDocumentsDirectory); the same text on every later call and start.
std::string GetNetworkMac();
// Resident memory of the process in megabytes; 0.0 when it cannot be read.
double GetUsedMemory();
// The same; 2147483647.0 when it cannot be read.
double GetUseMemory();
// The machine's hardware name (uname).
std::string GetDeviceInfo();
// "%dx%d": the main screen's sides in pixels (each side in points times the scale, truncated),
// the long side first whichever way the screen stands; "0x0" without a screen.
std::string GetDeviceResolution();
// The operating system's version text (uname).
std::string GetSystemVersion();
// Does nothing else; returns `layout`.
int SetVisibleViewLayout(int layout);
// Hands an http or https URL to the desktop's opener (platform/UrlOpener.cpp: xdg-open, run
// without a shell, the URL its one argument) and returns at once: true when the opener started,
// false when the URL is refused (any other) or the opener cannot be run. What came of it is said
// (platform::DeviceServiceSay: standard output and the script log) when the opener ends:
// "OpenUrl: opened URL" when it succeeded, otherwise why it failed (its exit status, the signal
// that ended it).
bool OpenUrl(const std::string& url);
// Schedules a local notification firing every day at `time` ("HH:mm:ss", local time) with the
// body and the default sound (services/LocalNotifications.h); true when scheduled. A malformed
// time, a body over 4096 bytes or a schedule holding 64 already is said in a line and schedules
// nothing (false).
bool PushNotification(const std::string& body, const std::string& time);
// Cancels every scheduled local notification and closes those shown; there is no badge here.
void CancelNotification();

namespace platform {

// The results of GetNetworkType.
enum { NetworkTypeNoNet = 0, NetworkType2G = 1, NetworkType3G = 2, NetworkTypeWifi = 3, NetworkTypeWan = 4 };

// The reachability status GetNetworkType maps: 0 not reachable, 1 Wi-Fi, 2 wide-area network,
// 3 and 4 the slower and faster cellular classes. Default 1 (Wi-Fi) until the device services
// read the desktop's.
void SetReachabilityStatus(int status);
int GetReachabilityStatus();
// Waits up to `timeoutMs` until the status is `status` (tests).
bool WaitForReachabilityStatus(int status, int timeoutMs);

// Where the device identifier and the notification schedule are kept. Until it is set, both
// live only in memory.
void SetDeviceDocumentsDirectory(const std::string& directory);
std::string GetDeviceDocumentsDirectory();
// Writes `bytes` to `path` beside its final name first ("<path>.tmp", made afresh: never opened
// through a link or whatever else stands at that name; then fsync, rename and a sync of the
// folder), so that neither a crash nor a power cut leaves half a file or takes the new one back
// once it returned true; false when it cannot (nothing changed, or, when only the folder's sync
// failed, the new file stands but may not outlive a power cut).
bool WriteFileWhole(const std::string& path, const std::string& bytes);
// The folder sync WriteFileWhole makes after its rename; tests watch it. Null restores the real
// one (fsync of the folder). Returns the previous one.
typedef bool (*FolderSync)(const std::string& folder);
FolderSync SetFolderSyncForTests(FolderSync sync);

// The name of the identifier's file in the documents directory.
extern const char* const kDeviceIdFileName;

// The user-interface idiom: 0 phone (controls in points of half the pixels), 1 tablet (the
// default here: one point per pixel).
void SetUserInterfaceIdiom(int idiom);
int GetUserInterfaceIdiom();

// The main screen as the shell sets it: bounds in points and the scale to pixels. A width or
// height of 0 means no screen.
void SetMainScreen(float widthPoints, float heightPoints, float scale);

// Waits up to `timeoutMs` until every opener OpenUrl started has ended and its outcome is logged;
// true when none is left (tests).
bool WaitForUrlOpeners(int timeoutMs);

// Where the resident memory is read from ("/proc/self/statm"); tests point it elsewhere.
void SetStatmPath(const std::string& path);

}  // namespace platform
