/*
 * Fetches the platform settings, sends signed device and login requests, and turns queued platform
 * events into script events. Every request passes through one HTTP helper, and its JSON reply is
 * parsed and checked before any setting or login field changes. The app key from the settings ends
 * each signed text, so set-up and login load the settings first when the key is empty. Results can
 * be queued from any thread and are handed out one at a time by Logic, where the game's subclass
 * forwards them to Lua. A table of plain functions at the end connects this object to the game
 * manager.
 */
#include "net/PlatformPromotion.h"

#include "foundation/MD5.h"
#include "foundation/StreamSerialize.h"
#include "game/GameManager.h"
#include "game/GamePlatform.h"
#include "game/script/LuaManager.h"
#include "game/script/ScriptEvents.h"
#include "net/HttpDownloader.h"
#include "net/PlatformBridge.h"
#include "platform/DeviceServices.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

using json = nlohmann::json;

namespace {

// Size including the terminating zero: the longest address that is sent has 1023 characters, both
// in HttpGet and in the buffer of SetPlatformConfigUrl.
constexpr size_t kMaxUrl = 1024;

// A reply: its root object, and the text of each number member of it as the reply wrote it. Its
// destructor is json's own, which the library declares noexcept while its freeing of nested values
// may allocate: the analysis sees that through this struct alone.
struct Reply {  // NOLINT(bugprone-exception-escape)
    json root;
    std::map<std::string, std::string> numberTexts;
};

size_t SkipSpace(const std::string& text, size_t i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    return i;
}

// One past the closing quote of the string whose opening quote is at `i`.
size_t StringEnd(const std::string& text, size_t i) {
    // A backslash skips the character after it, so an escaped quote does not end the string. For
    // the six characters "a\"b" starting at 0, the quote at 3 is skipped, the one at 5 closes, and
    // the result is 6. An unclosed string ends at the end of the text.
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return text.size();
}

// One past the end of the value that starts at `i`.
size_t ValueEnd(const std::string& text, size_t i) {
    // The caller must pass an index inside the text, since the first character is read without a
    // check.
    if (text[i] == '"')
        return StringEnd(text, i);
    if (text[i] == '{' || text[i] == '[') {
        int depth = 0;
        while (i < text.size()) {
            const char c = text[i];
            // Strings are skipped whole, so brackets inside them do not count. In {"a":"}"} the
            // brace at 6 is passed over and the one at 8 brings the depth back to 0, giving 9.
            if (c == '"') {
                i = StringEnd(text, i);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i + 1;
            ++i;
        }
        return i;
    }
    // A number or a literal ends at a comma, a closing bracket or white space, so the text cut out
    // by the caller has no trailing blanks.
    while (i < text.size() && std::strchr(",}] \t\r\n", text[i]) == nullptr)
        ++i;
    return i;
}

// The number members of the root object of `text`, which parsed as a whole, with their text as
// written: the parsed value writes 1.50 as 1.5, -0 as 0 and 1e2 as 100.0, and a member read as text
// (the app key signs every request) is what the reply said. A later number member of a name replaces
// an earlier one, as it does in the parsed object (which is read first: a later member of another kind
// is no number there).
std::map<std::string, std::string> RootNumberTexts(const std::string& text) {
    std::map<std::string, std::string> numbers;
    // A UTF-8 byte order mark is skipped, as the JSON parser does; otherwise the opening brace
    // would not be found and no number text would be collected.
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    i = SkipSpace(text, i);
    if (i >= text.size() || text[i] != '{')
        return numbers;
    i = SkipSpace(text, i + 1);
    while (i < text.size() && text[i] == '"') {
        const size_t keyEnd = StringEnd(text, i);
        // The key is decoded by the parser, not copied raw, so that a key written with escapes
        // gets the same name here as in the parsed object.
        const json key = json::parse(text.begin() + i, text.begin() + keyEnd, nullptr, false);
        i = SkipSpace(text, keyEnd);
        if (i >= text.size() || text[i] != ':' || !key.is_string())
            break;
        i = SkipSpace(text, i + 1);
        if (i >= text.size())
            break;
        const size_t end = ValueEnd(text, i);
        // In JSON only a number starts with a minus sign or a digit, so {"appkey":1.50} stores
        // "1.50" under appkey. Members of other kinds are stepped over.
        if (text[i] == '-' || (text[i] >= '0' && text[i] <= '9'))
            numbers[key.get<std::string>()] = text.substr(i, end - i);
        i = SkipSpace(text, end);
        if (i < text.size() && text[i] == ',')
            i = SkipSpace(text, i + 1);
    }
    return numbers;
}

// The reply's root object; false for anything else or an empty object.
bool ParseReply(const std::string& text, Reply& out) {
    // With exceptions turned off, malformed text yields a discarded value instead of a throw. The
    // scan for number texts relies on well-formed input and therefore runs only after these
    // checks.
    out.root = json::parse(text, nullptr, false);
    if (out.root.is_discarded() || !out.root.is_object() || out.root.empty())
        return false;
    out.numberTexts = RootNumberTexts(text);
    return true;
}

// Accepts a number or a string of decimal digits, and leaves out untouched when it returns false.
bool ReadInt(const Reply& reply, const char* name, int& out) {
    auto it = reply.root.find(name);
    if (it == reply.root.end())
        return false;
    if (it->is_number()) {
        const double v = it->get<double>();
        // The range is tested before the cast, because converting a double that does not fit an
        // int is undefined. Fractions are cut off: 7.9 gives 7.
        if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0)
            return false;
        out = static_cast<int>(v);
        return true;
    }
    if (it->is_string()) {
        const std::string s = it->get<std::string>();
        char* end = nullptr;
        const long v = std::strtol(s.c_str(), &end, 10);
        // The whole string must be a number: "12" gives 12, while "12a" stops at the a and is
        // refused. An empty string needs its own test, as strtol consumes nothing and end then
        // points at the terminator.
        if (s.empty() || *end || v < INT32_MIN || v > INT32_MAX)
            return false;
        out = static_cast<int>(v);
        return true;
    }
    return false;
}

// Takes true, false or a number, where any value but 0 is true. A string such as "true" is refused
// and out keeps its value.
bool ReadBool(const Reply& reply, const char* name, bool& out) {
    auto it = reply.root.find(name);
    if (it == reply.root.end())
        return false;
    if (it->is_boolean())
        out = it->get<bool>();
    else if (it->is_number())
        out = it->get<double>() != 0.0;
    else
        return false;
    return true;
}

// A string member gives its text, a number member its digits as the reply wrote them.
bool ReadText(const Reply& reply, const char* name, std::string& out) {
    auto it = reply.root.find(name);
    if (it == reply.root.end())
        return false;
    if (it->is_string()) {
        out = it->get<std::string>();
        return true;
    }
    // The kind is taken from the parsed object, so a number text left by an earlier duplicate is
    // not used when the last member of that name is something else, such as null.
    auto number = reply.numberTexts.find(name);
    if (!it->is_number() || number == reply.numberTexts.end())
        return false;
    out = number->second;
    return true;
}

std::string Sign(const std::string& text) {
    std::string out;
    GetMD5HexString(out, text.data(), text.size());
    return out;
}

}  // namespace

std::string CPlatformPromotion::UrlEncode(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Going through unsigned char keeps bytes from 0x80 up positive, so the shift below stays
    // within the 16 hex digits. A colon, 0x3A, becomes %3A, and a space becomes %20, not a plus
    // sign.
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

CPlatformPromotion::CPlatformPromotion() {
    // This object owns the implementation, while the global pointer only borrows it. A second
    // platform object would take over the registration.
    m_pImpl = new CPlatformPromotionImpl(this);
    SetPlatformImpl(m_pImpl);
}

CPlatformPromotion::~CPlatformPromotion() {
    Release();
}

void CPlatformPromotion::Release() {
    // May be called repeatedly; the destructor relies on that after an explicit release. The
    // global pointer is cleared only if it is still this object's, so a newer object's
    // registration survives.
    if (!m_pImpl)
        return;
    // The observer stops reaching this object before the implementation goes.
    if (GetPlatformImpl() == m_pImpl)
        SetPlatformImpl(nullptr);
    m_pImpl->Shutdown();
    delete m_pImpl;
    m_pImpl = nullptr;
}

// Returns a reference to a member that the next successful request overwrites, so callers must
// parse the reply before asking again. An empty result stands for a refused address, a failed
// download or an empty body.
const std::string& CPlatformPromotion::HttpGet(const std::string& url) {
    if (url.empty() || url.size() >= kMaxUrl)
        return m_strEmpty;
    m_strLastUrl = url;
    CSHttpDownloader downloader;
    if (downloader.DownLoad(url.c_str(), nullptr, nullptr, 1) != 1 || !downloader.GetDownloadString())
        return m_strEmpty;
    m_strReply = downloader.GetDownloadString();
    return m_strReply;
}

bool CPlatformPromotion::LoadPlatformConfig() {
    const std::string& reply = HttpGet(m_strConfigUrl);
    Reply root;
    if (reply.empty() || !ParseReply(reply, root))
        return false;
    // All or nothing: the settings change only when the whole reply was read.
    std::string channel = m_strChannelID, game = m_strGameID, gameKey = m_strGameKey, appId = m_strAppID,
                appKey = m_strAppKey, scheme = m_strAppScheme;
    bool debug = m_bDebug, account = m_bHavePlatformAccount;
    // The results of these reads are ignored on purpose: each local starts with the current
    // setting, so a member that is missing or of the wrong kind leaves it as it was. A true return
    // therefore does not mean that every setting was in the reply.
    ReadText(root, "channelid", channel);
    ReadText(root, "gameid", game);
    ReadText(root, "gamekey", gameKey);
    ReadText(root, "appid", appId);
    ReadText(root, "appkey", appKey);
    ReadBool(root, "debug", debug);
    ReadBool(root, "platformaccount", account);
    ReadText(root, "appscheme", scheme);
    m_strChannelID = channel;
    m_strGameID = game;
    m_strGameKey = gameKey;
    m_strAppID = appId;
    m_strAppKey = appKey;
    m_bDebug = debug;
    m_bHavePlatformAccount = account;
    m_strAppScheme = scheme;
    return true;
}

bool CPlatformPromotion::ReportDevice() {
    const std::string id = std::to_string(GetPlatformID());
    const std::string addr = GetNetworkMac(), device = GetDeviceInfo(), resolution = GetDeviceResolution(),
                      sysVer = GetSystemVersion();
    // The hash covers the raw values in this order, with the app key last; the address carries the
    // same values percent-encoded. Changing the order or hashing the encoded form gives a
    // different signature.
    const std::string sign = Sign(id + addr + device + resolution + sysVer + m_strAppKey);
    const std::string url = m_strReportUrl + "?PlatformID=" + id + "&Mac=" + UrlEncode(addr) +
                            "&Device=" + UrlEncode(device) + "&DeviceResolution=" + UrlEncode(resolution) +
                            "&SystemVersion=" + UrlEncode(sysVer) + "&Sign=" + sign;
    Reply root;
    int code = 0;
    const std::string& reply = HttpGet(url);
    return !reply.empty() && ParseReply(reply, root) && ReadInt(root, "ErrorCode", code) && code == 1;
}

bool CPlatformPromotion::RequestLogin(const char* uin, const char* sessionId, int weiboId) {
    // On a re-login no request is sent and the login counts as successful, so name, session and
    // game server stay as they are.
    if (m_bReLogin)
        return true;
    const std::string u = uin ? uin : "", s = sessionId ? sessionId : "";
    const std::string addr = GetNetworkMac(), device = GetDeviceInfo();
    const std::string id = std::to_string(GetPlatformID()), group = std::to_string(m_nServerGroupID);
    // For group 2, user "1001", session "sign" and platform 3 the signed text begins with
    // 21001sign3, followed by the MAC, the device and the app key.
    const std::string sign = Sign(group + u + s + id + addr + device + m_strAppKey);
    const std::string url = m_strLoginUrl + "?GroupID=" + group + "&Uin=" + UrlEncode(u) +
                            "&SessionID=" + UrlEncode(s) + "&PlatformID=" + id + "&WeiboID=" + std::to_string(weiboId) +
                            "&Mac=" + UrlEncode(addr) + "&Device=" + UrlEncode(device) + "&Sign=" + sign;
    const std::string& reply = HttpGet(url);
    Reply root;
    int code = 0;
    if (reply.empty() || !ParseReply(reply, root) || !ReadInt(root, "ErrorCode", code) || code != 1)
        return false;
    std::string guid, ip;
    int session = 0, port = m_nGameServerPort;
    // A reply without what a login yields is a failure, and changes nothing.
    if (!ReadText(root, "guid", guid) || !ReadInt(root, "session", session))
        return false;
    const bool hasIp = ReadText(root, "ip", ip);
    // An ip is only taken together with a readable port. Without an ip the current game server is
    // kept.
    if (hasIp && !ReadInt(root, "port", port))
        return false;
    // The guid replaces the name that the publisher login had stored. All checks are done by now,
    // so the fields change together.
    m_strName = guid;
    m_nLoginSession = session;
    if (hasIp) {
        m_strGameServerIP = ip;
        m_nGameServerPort = port;
    }
    return true;
}

bool CPlatformPromotion::Initialize(int orientation, bool) {
    if (m_bInitialized) {
        // A repeated call does not set up the SDK again, but still raises the event so that
        // scripts waiting for it go on.
        OnPlatformInit();
        return true;
    }
    m_nOrientation = orientation;
    if (m_strAppKey.empty() && !LoadPlatformConfig())
        return false;
    // The outcome is ignored: a failed device report does not stop the set-up.
    ReportDevice();
    if (!m_pImpl || !m_pImpl->InitSdk())
        return false;
    m_bInitialized = true;
    return true;
}

void CPlatformPromotion::SetPlatformConfigUrl(const char* base) {
    char url[kMaxUrl];
    const int n = std::snprintf(url, sizeof url, "%s/platform.php?PlatformID=%d", base ? base : "", GetPlatformID());
    // snprintf returns the length the full text would have had, so a value of 1024 or more means
    // it was cut off. A null base gives "/platform.php?PlatformID=3" with the default
    // implementation.
    if (n < 0 || static_cast<size_t>(n) >= sizeof url) {
        m_strConfigUrl.clear();  // too long to send
        return;
    }
    m_strConfigUrl = url;
    // A failure here is not reported; Initialize and Login try again as long as the app key is
    // empty.
    LoadPlatformConfig();
}

void CPlatformPromotion::SetInfo(const char* a, const char* loginUrl, const char* c, const char* d,
                                 const char* reportUrl) {
    m_strInfo1 = a ? a : "";
    m_strLoginUrl = loginUrl ? loginUrl : "";
    m_strInfo3 = c ? c : "";
    m_strInfo4 = d ? d : "";
    m_strReportUrl = reportUrl ? reportUrl : "";
}

int CPlatformPromotion::GetPlatformID() const {
    return m_pImpl ? m_pImpl->GetPlatformID() : 0;
}

void CPlatformPromotion::SetServerGroupID(int id) {
    // The new group goes into the next login request as GroupID and into its signature.
    m_nServerGroupID = id;
    if (m_pImpl)
        m_pImpl->StartServerZoneStatistics(std::to_string(id));
}

void CPlatformPromotion::SetUserName(const char* name, const char* password) {
    m_strName = name ? name : "";
    m_strPassword = password ? password : "";
}

bool CPlatformPromotion::IsLogin() const {
    return m_pImpl && m_pImpl->IsLogin();
}

bool CPlatformPromotion::IsGuest() const {
    return m_pImpl && m_pImpl->IsGuest();
}

bool CPlatformPromotion::Login(bool first, bool reLogin) {
    if (m_strAppKey.empty() && !LoadPlatformConfig())
        return false;
    // Stored before the login starts, because RequestLogin reads it later, when the answer to the
    // login screen is handled.
    m_bReLogin = reLogin;
    return m_pImpl && m_pImpl->StartLogin(first, reLogin);
}

bool CPlatformPromotion::EnterPlatform() {
    return m_pImpl && m_pImpl->EnterPlatform();
}

// Only opens the user centre. The logout itself is reported by the store's callback, which queues
// a LOGOUT event.
bool CPlatformPromotion::Logout() {
    if (m_pImpl)
        m_pImpl->OpenUserCentre();
    return true;
}

bool CPlatformPromotion::ShowToolBar(bool) {
    return true;
}

bool CPlatformPromotion::HaveLauncherImage() {
    return true;
}

bool CPlatformPromotion::HandleOpenURL(const char* url) {
    return m_pImpl && m_pImpl->HandleOpenURL(url);
}

void CPlatformPromotion::StartLoginStatistics() {
    if (m_pImpl)
        m_pImpl->StartLoginStatistics();
}

// Can be called from any thread: the event waits in the list until the next pass of Logic. A null
// text is stored as empty.
bool CPlatformPromotion::PushEvent(int type, uint8_t code, const char* text) {
    PlatformEvent event;
    event.type = type;
    event.code = code;
    event.text = text ? text : "";
    m_lock.Lock();
    m_EventList.push_back(std::move(event));
    m_lock.Unlock();
    return true;
}

void CPlatformPromotion::Logic() {
    // A login screen shown by Login answers now, on the main thread; its result is queued below.
    if (m_pImpl)
        CMarvaneBridge::Default().AnswerPendingLogin();
    for (;;) {
        m_lock.Lock();
        if (m_EventList.empty()) {
            m_lock.Unlock();
            return;
        }
        // One event is taken per round and the lock is released before its handler runs, so other
        // threads can keep queueing. Events that a handler adds are still handled in this call, as
        // the loop ends only on an empty list.
        PlatformEvent event = std::move(m_EventList.front());
        m_EventList.pop_front();
        m_lock.Unlock();
        switch (event.type) {
        case PlatformEvent::LOGIN_RESULT:
            OnLoginResult(event.code, event.text.c_str());
            break;
        case PlatformEvent::GAME_UPDATE:
            OnGameUpdate(true, event.text.c_str());
            break;
        case PlatformEvent::LOGOUT:
            OnLogout();
            break;
        default:
            break;
        }
    }
}

// ---- CGamePlatformPromotion -----------------------------------------------------------------------

namespace {

// Without a game manager or a Lua manager the event is dropped silently.
void Raise(int id, CStreamSerialize* stream) {
    CGameManager* game = CGameManager::GetGameManager(1);
    if (CLuaManager* host = game ? game->GetLuaManager() : nullptr)
        host->CallEvent(ScriptEvent::System, id, stream);
}

}  // namespace

void CGamePlatformPromotion::OnPlatformInit() {
    CStreamSerialize stream;
    Raise(ScriptEvent::OnPlatformInit, &stream);
}

void CGamePlatformPromotion::OnLoginResult(uint8_t code, const char* text) {
    CStreamSerialize stream;
    const std::string t = text ? text : "";
    const uint32_t n = static_cast<uint32_t>(t.size());
    // The stream holds the code byte, the text length as four bytes with the lowest first, and the
    // text without a terminator. Code 1 with "ok" gives 01 02 00 00 00 6F 6B; an empty text ends
    // after the length. The script side must read in the same order.
    const unsigned char length[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                     static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
    stream.writeData(&code, 1);
    stream.writeData(length, 4);
    if (n)
        stream.writeData(t.data(), n);
    Raise(ScriptEvent::OnLoginResult, &stream);
}

void CGamePlatformPromotion::OnLeavePlatform() {
    CStreamSerialize stream;
    Raise(ScriptEvent::OnLeavePlatform, &stream);
}

void CGamePlatformPromotion::OnGameContinue() {
    CStreamSerialize stream;
    Raise(ScriptEvent::OnGameContinue, &stream);
}

// Scripts learn only that there is an update; the download address is not put into the stream.
void CGamePlatformPromotion::OnGameUpdate(bool, const char*) {
    CStreamSerialize stream;
    Raise(ScriptEvent::OnGameUpdate, &stream);
}

void CGamePlatformPromotion::OnBecomeActive() {
    if (CGameManager* game = CGameManager::GetGameManager(1))
        game->OnBecomeActive(1);
}

void CGamePlatformPromotion::OnLogout() {
    CStreamSerialize stream;
    Raise(ScriptEvent::OnLogout, &stream);
}

// ---- The game manager's hooks -----------------------------------------------------------------------

namespace {

// These functions use the pointer without a null check, so callers must pass an object that
// CreatePlatform returned and DestroyPlatform has not yet deleted.
CGamePlatformPromotion* CreatePlatform() {
    return new CGamePlatformPromotion();
}
void DestroyPlatform(CGamePlatformPromotion* platform) {
    delete platform;
}
void PlatformViewController(CGamePlatformPromotion* platform, void* controller) {
    platform->SetViewController(controller);
}
void PlatformLogic(CGamePlatformPromotion* platform) {
    platform->Logic();
}
void PlatformBecameActive(CGamePlatformPromotion* platform) {
    // Coming back to the foreground repeats the publisher login with the stored account. It queues
    // a result only if the login latch is clear.
    platform->StartLoginStatistics();
}
bool PlatformOpenURL(CGamePlatformPromotion* platform, const char* url) {
    return platform->HandleOpenURL(url);
}

// The entries are matched by position, so their order must follow the fields of GamePlatformHooks.
const game::GamePlatformHooks kPlatformHooks = {CreatePlatform, DestroyPlatform,      PlatformViewController,
                                                PlatformLogic,  PlatformBecameActive, PlatformOpenURL};

}  // namespace

namespace net {
void InstallGamePlatform() {
    // The table is a constant with static storage, so the pointer stays valid for the whole run.
    game::SetGamePlatformHooks(&kPlatformHooks);
}
}  // namespace net
