#include "net/PlatformBridge.h"

#include "foundation/text/StringConvert.h"
#include "net/PlatformPromotion.h"
#include "platform/DeviceServices.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

const char* const kMVLoginNotification = "kMVLoginNotification";
const char* const kMVStatisticsNotification = "kMVStatisticsNotification";
const char* const kMVActivateNotification = "kMVActivateNotification";
const char* const kMVUpdateNotification = "kMVUpdateNotification";

namespace {

constexpr int kLoginSuccess = 10023;
constexpr int kUpdateAvailable = 7;
constexpr size_t kMaxSavedAccounts = 5;

// Guards both structs below. Readers take a copy under it, so one answer is built from one
// consistent set of values even if another thread replaces the configuration meanwhile.
std::mutex g_settingsLock;
PlatformBridgeSettings g_settings;
StandInAccountConfig g_standIn;

// Borrowed pointer: the platform object owns the implementation and clears this before deleting
// it, so a notification that arrives later finds no owner and is dropped.
std::atomic<CPlatformPromotionImpl*> g_impl{nullptr};
std::atomic<CPlatformObserver*> g_observer{nullptr};
// One login notification is acted on per login attempt.
std::atomic<bool> g_loginLatch{false};

StandInAccountConfig StandIn() {
    std::lock_guard<std::mutex> guard(g_settingsLock);
    return g_standIn;
}

// A missing key and a value that does not start with a number both give 0, which is neither the
// login success code nor the update code, so such a notification never counts as a success.
int ToInt(const NotificationInfo& info, const char* key) {
    auto it = info.find(key);
    return it == info.end() ? 0 : std::atoi(it->second.c_str());
}

std::string Text(const NotificationInfo& info, const char* key) {
    auto it = info.find(key);
    return it == info.end() ? std::string() : it->second;
}

}  // namespace

void SetPlatformBridgeSettings(const PlatformBridgeSettings& settings) {
    std::lock_guard<std::mutex> guard(g_settingsLock);
    g_settings = settings;
}

PlatformBridgeSettings GetPlatformBridgeSettings() {
    std::lock_guard<std::mutex> guard(g_settingsLock);
    return g_settings;
}

void SetStandInAccountConfig(const StandInAccountConfig& config) {
    std::lock_guard<std::mutex> guard(g_settingsLock);
    g_standIn = config;
}

StandInAccountConfig GetStandInAccountConfig() {
    return StandIn();
}

CPlatformPromotionImpl* GetPlatformImpl() {
    return g_impl.load();
}

void SetPlatformImpl(CPlatformPromotionImpl* impl) {
    g_impl.store(impl);
}

void ResetLoginLatch() {
    g_loginLatch.store(false);
}

// ---- Notification centre ------------------------------------------------------------------------

CNotificationCenter& CNotificationCenter::Default() {
    static CNotificationCenter center;
    return center;
}

// Duplicates are not filtered: a handler added twice for one name runs twice per post. Handlers of
// a name run in the order they were added.
void CNotificationCenter::AddObserver(const std::string& name, Handler handler) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_observers.emplace_back(name, std::move(handler));
}

void CNotificationCenter::Post(const std::string& name, const NotificationInfo& info) {
    // The matching handlers are copied under the lock and run after its release. std::mutex is not
    // recursive, so a handler that posted or registered something would otherwise deadlock. A
    // handler removed while the copies are running can still be called once more.
    std::vector<Handler> handlers;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& o : m_observers)
            if (o.first == name)
                handlers.push_back(o.second);
    }
    for (const Handler& h : handlers)
        h(info);
}

void CNotificationCenter::RemoveAll() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_observers.clear();
}

// ---- The bridge -----------------------------------------------------------------------------------

CMarvaneBridge& CMarvaneBridge::Default() {
    static CMarvaneBridge bridge;
    return bridge;
}

// Clears the login state only; the keys given to Setup and the delegate stay in place.
void CMarvaneBridge::Reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_loginScreenShown = false;
    m_isLogged = false;
    m_mvlogin = false;
    m_userId.clear();
    m_password.clear();
    m_userNumId.clear();
    m_userNames.clear();
}

void CMarvaneBridge::Setup(const std::string&, const std::string&, bool, bool, const std::string& appId,
                           const std::string& md5Key, const std::string& appKey) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_md5Key = md5Key;
    m_appId = appId;
    m_appKey = appKey;
}

void CMarvaneBridge::startLogin() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_loginScreenShown = true;
}

void CMarvaneBridge::AnswerPendingLogin() {
    {
        // Testing and clearing the flag in one locked step gives one answer per shown screen,
        // however often this is called. The lock has to end with this block, since both login
        // callbacks below take m_lock again.
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_loginScreenShown)
            return;
        m_loginScreenShown = false;
    }
    // A token wins over a name: with both configured, only the channel login runs.
    const StandInAccountConfig c = StandIn();
    if (!c.loginToken.empty()) {
        std::printf("account stand-in: channel login\n");
        loginCallBack(c.loginToken);
    } else if (!c.accountName.empty()) {
        std::printf("account stand-in: account login as %s\n", c.accountName.c_str());
        gameLoginCallback(c.accountName, c.accountPassword);
    } else {
        if (!c.refusedAccountFile.empty())
            std::printf("account stand-in: the account in %s was not used, the login fails\n",
                        c.refusedAccountFile.c_str());
        else
            std::printf("account stand-in: no account configured (name and password, or token, in account.cfg in the "
                        "documents directory), the login fails\n");
        CNotificationCenter::Default().Post(kMVLoginNotification, {{"code", "-1"}, {"msg", "no account"}});
    }
    std::fflush(stdout);
}

// Builds the reply from the configuration alone; the credentials do not affect it. With the
// default settings a channel login yields code 10023 and a dict of code "10023", userNumId "1001",
// sign "sign" and channelUserId "77". With any other code the dict stays empty and only code and
// message count.
CMarvaneBridge::Reply CMarvaneBridge::PublisherLogin(const std::string& user, const std::string&, bool channelToken) {
    const StandInAccountConfig c = StandIn();
    Reply reply{c.loginCode, c.loginMessage, {}};
    if (c.loginCode == kLoginSuccess) {
        reply.dict = {{"code", std::to_string(c.loginCode)}, {"userNumId", c.userNumId}, {"sign", c.sign}};
        if (channelToken)
            reply.dict["channelUserId"] = c.channelUserId;
    }
    (void)user;
    return reply;
}

void CMarvaneBridge::PostReply(const Reply& reply) {
    if (reply.code == kLoginSuccess)
        CNotificationCenter::Default().Post(kMVLoginNotification, reply.dict);
    else
        CNotificationCenter::Default().Post(kMVLoginNotification,
                                            {{"code", std::to_string(reply.code)}, {"msg", reply.msg}});
}

// Channel login: the publisher is asked with the fixed account from the settings, and the token
// itself only goes into m_userNumId. The reply is posted after the state is stored and the lock
// released.
void CMarvaneBridge::loginResultWithToken(const std::string& token) {
    const PlatformBridgeSettings s = GetPlatformBridgeSettings();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_mvlogin = false;
        m_userNumId = "Zr_" + token;
    }
    const Reply reply = PublisherLogin(s.loginUser, s.loginPassword, true);
    if (reply.code == kLoginSuccess) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_isLogged = true;
        // Both fields get the same value, for example "Zr_77" for channelUserId "77".
        // startLoginStatistics logs in with them later.
        m_userId = m_password = "Zr_" + Text(reply.dict, "channelUserId");
    }
    PostReply(reply);
}

void CMarvaneBridge::gameLoginCallback(const std::string& name, const std::string& password) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_mvlogin = true;
        m_password = password;
    }
    const Reply reply = PublisherLogin(name, password, false);
    if (reply.code != kLoginSuccess) {
        PostReply(reply);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Most recent first, at most five; a known name moves to the front.
        auto it = std::find(m_userNames.begin(), m_userNames.end(), name);
        // A known name is erased first, so the list cannot grow and nothing drops off the end;
        // only a new name in a full list pushes out the oldest. From e, d, c, b, a, a login as f
        // gives f, e, d, c, b, while a login as c gives c, e, d, b, a.
        if (it != m_userNames.end())
            m_userNames.erase(it);
        else if (m_userNames.size() >= kMaxSavedAccounts)
            m_userNames.pop_back();
        m_userNames.insert(m_userNames.begin(), name);
        m_userId = name;
        m_isLogged = true;
    }
    PostReply(reply);
}

std::vector<std::string> CMarvaneBridge::SavedAccountNames() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_userNames;
}

void CMarvaneBridge::logOutCallBack(const std::string&) {
    if (m_delegate)
        m_delegate->logOutCallBack();
}

void CMarvaneBridge::cancelUpdateCallBack() {
    if (m_delegate)
        m_delegate->cancelUpdateCallBack();
}

// Repeats the publisher login with the stored credentials and posts the answer under the login
// name, so the observer handles it like an answer from the login screen. Without a login it posts
// a failure with code -1 instead.
void CMarvaneBridge::startLoginStatistics() {
    std::string user, password;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_isLogged) {
            user.clear();
        } else {
            user = m_userId;
            password = m_password;
        }
    }
    if (user.empty()) {
        CNotificationCenter::Default().Post(kMVLoginNotification, {{"code", "-1"}, {"msg", "用户未登陆"}});
        return;
    }
    const Reply reply = PublisherLogin(user, password, false);
    if (reply.code == kLoginSuccess) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_isLogged = true;
    }
    PostReply(reply);
}

void CMarvaneBridge::startUserLandingStatisticsWithGameServerZone(const std::string&) {
    const StandInAccountConfig c = StandIn();
    CNotificationCenter::Default().Post(kMVStatisticsNotification,
                                        {{"code", std::to_string(c.statisticsCode)}, {"msg", ""}});
}

void CMarvaneBridge::startUserActivation() {
    const StandInAccountConfig c = StandIn();
    CNotificationCenter::Default().Post(kMVActivateNotification,
                                        {{"code", std::to_string(c.activateCode)}, {"msg", ""}});
}

// The answer is posted before this returns. The default updateCode of 0 queues nothing at the
// observer; only 7 leads to an update event, with downLoadUrl as its text.
void CMarvaneBridge::startGameUpdateWithVersion(const std::string&) {
    const StandInAccountConfig c = StandIn();
    CNotificationCenter::Default().Post(
        kMVUpdateNotification, {{"code", std::to_string(c.updateCode)}, {"msg", ""}, {"downLoadUrl", c.updateUrl}});
}

// ---- The observer ---------------------------------------------------------------------------------

bool CPlatformObserver::initialize() {
    CNotificationCenter& center = CNotificationCenter::Default();
    // The handlers keep a raw pointer to this observer, so it must live as long as they stay
    // registered. Calling this twice would register them twice.
    center.AddObserver(kMVLoginNotification, [this](const NotificationInfo& i) { MVlogin(i); });
    center.AddObserver(kMVUpdateNotification, [this](const NotificationInfo& i) { update(i); });
    // Activation and statistics outcomes are read and not reported.
    center.AddObserver(kMVActivateNotification, [](const NotificationInfo&) {});
    center.AddObserver(kMVStatisticsNotification, [](const NotificationInfo&) {});
    return true;
}

void CPlatformObserver::MVlogin(const NotificationInfo& info) {
    CPlatformPromotionImpl* impl = GetPlatformImpl();
    CPlatformPromotion* owner = impl ? impl->m_pOwner : nullptr;
    if (!owner)
        return;  // the implementation was released
    const bool ok = ToInt(info, "code") == kLoginSuccess;
    // The name and password are taken over before the latch is tested, so a success that the latch
    // then stops has still replaced them.
    if (ok)
        owner->SetUserName(Text(info, "userNumId").c_str(), Text(info, "sign").c_str());
    // exchange returns the old value, so only the first notification after a clear gets past this
    // line. A failed login takes the latch too. Once a login was handled, the answer to
    // startLoginStatistics ends here and queues no second result.
    if (g_loginLatch.exchange(true))
        return;
    bool loggedIn = false;
    // The publisher's success is only half of a login: the platform server's answer decides
    // between event code 1 and 0. The request runs on the posting thread, which waits for it.
    if (ok) {
        const std::string name = owner->GetName(), password = owner->GetPassword();
        loggedIn = owner->RequestLogin(name.c_str(), password.c_str(), 0);
    }
    owner->PushEvent(PlatformEvent::LOGIN_RESULT, loggedIn ? 1 : 0, "");
}

void CPlatformObserver::update(const NotificationInfo& info) {
    CPlatformPromotionImpl* impl = GetPlatformImpl();
    if (impl && impl->m_pOwner && ToInt(info, "code") == kUpdateAvailable)
        impl->m_pOwner->PushEvent(PlatformEvent::GAME_UPDATE, 1, Text(info, "downLoadUrl").c_str());
}

// Clears the latch even when no owner is left, so the next login notification is acted on.
void CPlatformObserver::logOutCallBack() {
    CPlatformPromotionImpl* impl = GetPlatformImpl();
    if (impl && impl->m_pOwner)
        impl->m_pOwner->PushEvent(PlatformEvent::LOGOUT, 1, "");
    g_loginLatch.store(false);
}

// ---- The implementation object ------------------------------------------------------------------------

bool CPlatformPromotionImpl::InitSdk() {
    // One observer for the process: a second set-up reuses it.
    CPlatformObserver* observer = g_observer.load();
    // The observer has to be registered before the update check and the activation report below,
    // whose answers are posted during the call itself.
    if (!observer) {
        observer = new CPlatformObserver();
        observer->initialize();
        g_observer.store(observer);
    }
    CMarvaneBridge& bridge = CMarvaneBridge::Default();
    bridge.Setup(m_pOwner->GetChannelID(), m_pOwner->GetGameID(), m_pOwner->DebugFlag(), false, m_pOwner->GetAppID(),
                 GetPlatformBridgeSettings().md5Key, m_pOwner->GetAppKey());
    bridge.startGameUpdateWithVersion(GetVersion());
    bridge.SetDelegate(observer);
    bridge.startUserActivation();
    // The owner is marked as initialized before its callback runs, so code called from
    // OnPlatformInit already sees that state.
    m_pOwner->SetInit(true);
    m_pOwner->OnPlatformInit();
    return true;
}

bool CPlatformPromotionImpl::StartLogin(bool, bool) {
    // Clearing the latch opens a new attempt and must come before the screen is shown, or the
    // result of an earlier attempt would block this one. True means only that the screen was
    // requested; the result arrives later as an event.
    g_loginLatch.store(false);
    CMarvaneBridge::Default().startLogin();
    return true;
}

void CPlatformPromotionImpl::StartLoginStatistics() {
    CMarvaneBridge::Default().startLoginStatistics();
}

void CPlatformPromotionImpl::StartServerZoneStatistics(const std::string& zone) {
    CMarvaneBridge::Default().startUserLandingStatisticsWithGameServerZone(zone);
}

bool CPlatformPromotionImpl::OpenUserCentre() {
    CMarvaneBridge::Default().setUpUser();
    return true;
}
