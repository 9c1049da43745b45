/*
 * Logs the shell's calls as Call entries in one list and lets the static accessor find the current
 * instance. The entry points here add their entry through Record and then fill in their arguments;
 * CallsNamed, Count and Names read the list back. The hooks run inside CreateDevice and RunOnce,
 * so a test can act in the middle of a call.
 */
#include "support/FakeGameManager.h"

#include <algorithm>

namespace testsupport {

namespace {
FakeGameManager* g_current = nullptr;
}

// Remembers the instance it covers: with A alive and B made after it, B is current until it is
// destroyed, then A is again. This relies on instances ending in the reverse order of their
// construction, as scoped ones do.
FakeGameManager::FakeGameManager() : m_previous(g_current) {
    g_current = this;
}

FakeGameManager::~FakeGameManager() {
    if (g_current == this)
        g_current = m_previous;
}

FakeGameManager* FakeGameManager::Current() {
    return g_current;
}

platform::IGameManager* FakeGameManager::Accessor(int) {
    return g_current;
}

// The reference points into the vector and is good only until the next call is recorded, so
// callers fill it in at once.
FakeGameManager::Call& FakeGameManager::Record(const char* name) {
    calls.emplace_back();
    calls.back().name = name;
    return calls.back();
}

void FakeGameManager::SetViewController(void* controller) {
    Record("SetViewController").controller = controller;
    viewController = controller;
}

int FakeGameManager::CreateDevice(void* controller, int width, int height, const RECT*) {
    Call& call = Record("CreateDevice");
    call.controller = controller;
    call.width = width;
    // All arguments are stored before the hook runs, because calls recorded from the hook can move
    // the vector's entries and leave this reference dangling.
    call.height = height;
    if (onCreateDevice)
        onCreateDevice();
    // Read after the hook, so the hook can still choose the result of this very call. A failure
    // leaves deviceCreated as it was.
    if (createDeviceResult)
        deviceCreated = true;
    return createDeviceResult;
}

void FakeGameManager::ReleaseDevice() {
    Record("ReleaseDevice");
    deviceCreated = false;
}

void FakeGameManager::RunOnce() {
    Record("RunOnce");
    if (onRunOnce)
        onRunOnce();
}

void FakeGameManager::Render() {
    Record("Render");
}

void FakeGameManager::FingerBegin(float x, float y) {
    Call& call = Record("FingerBegin");
    call.args[0] = x;
    call.args[1] = y;
}

void FakeGameManager::FingerMove(float x, float y, float previousX, float previousY) {
    Call& call = Record("FingerMove");
    call.args[0] = x;
    call.args[1] = y;
    // The previous position follows the current one, in args[2] and args[3].
    call.args[2] = previousX;
    call.args[3] = previousY;
}

void FakeGameManager::FingerEnd(float x, float y, float previousX, float previousY) {
    Call& call = Record("FingerEnd");
    call.args[0] = x;
    call.args[1] = y;
    call.args[2] = previousX;
    call.args[3] = previousY;
}

void FakeGameManager::FingerCancel() {
    Record("FingerCancel");
}

void FakeGameManager::PointerHover(float x, float y) {
    Call& call = Record("PointerHover");
    call.args[0] = x;
    call.args[1] = y;
}

void FakeGameManager::PointerLeave() {
    Record("PointerLeave");
}

void FakeGameManager::MouseWheel(float x, float y, float steps) {
    Call& call = Record("MouseWheel");
    call.args[0] = x;
    call.args[1] = y;
    call.args[2] = steps;
}

void FakeGameManager::OnBecomeActive(int flag) {
    // The flag is kept in width, as Call has no field of its own for it.
    Record("OnBecomeActive").width = flag;
}

int FakeGameManager::OnMemoryWarning() {
    Record("OnMemoryWarning");
    return 1;
}

void FakeGameManager::HandleOpenURL(const char* url) {
    Record("HandleOpenURL").text = url ? url : "";
}

// Returns copies, which stay valid when more calls are recorded.
std::vector<FakeGameManager::Call> FakeGameManager::CallsNamed(const std::string& name) const {
    std::vector<Call> out;
    for (const Call& call : calls)
        if (call.name == name)
            out.push_back(call);
    return out;
}

int FakeGameManager::Count(const std::string& name) const {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const Call& call) { return call.name == name; }));
}

// For the calls RunOnce, FingerBegin, RunOnce and a skip list of RunOnce, the result is
// FingerBegin alone.
std::vector<std::string> FakeGameManager::Names(const std::vector<std::string>& skip) const {
    std::vector<std::string> out;
    for (const Call& call : calls)
        if (std::find(skip.begin(), skip.end(), call.name) == skip.end())
            out.push_back(call.name);
    return out;
}

}  // namespace testsupport
