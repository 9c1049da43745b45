#pragma once
// The account-service side of the platform bridge. The publisher's account service (account
// login, login and server-zone statistics, activation report, update check) and the channel
// store's (login screen, user centre) are closed SDKs elsewhere; here they are a stand-in with the
// same calls and replies, answering from configuration (StandInAccountConfig), and tests drive the
// channel store's callbacks (CMarvaneBridge's loginCallBack, gameLoginCallback, logOutCallBack)
// directly.
//
// CMarvaneBridge drives both services and reports every outcome as a notification;
// CPlatformObserver listens, sends the platform server's login query when an account login
// succeeded and queues the results on CPlatformPromotion (login result, update available, logout).
// The observer acts on one login notification per login attempt: the login latch, an atomic flag
// cleared by StartLogin and by a logout.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CPlatformPromotion;

// Values that were compiled into the bridge; settings with the same defaults.
struct PlatformBridgeSettings {
    std::string md5Key = "Vq7Kd2LmP9xR4tWc8NbZ3hJy6FsG1aQe";  // the channel's md5 key
    std::string loginUser = "Ba_iisy";                        // the channel-token login's account
    std::string loginPassword = "Ba_iisy";
    std::string channelType = "zr";  // the channel store's name at the publisher service
    std::string passwordPageUrl = "https://127.0.0.1/password";
};
void SetPlatformBridgeSettings(const PlatformBridgeSettings& settings);
PlatformBridgeSettings GetPlatformBridgeSettings();

using NotificationInfo = std::map<std::string, std::string>;

// The stand-in services' answers.
struct StandInAccountConfig {
    int loginCode = 10023;  // 10023: success
    std::string loginMessage = "ok";
    std::string userNumId = "1001";
    std::string sign = "sign";
    std::string channelUserId = "77";
    int updateCode = 0;  // 7: an update is available at updateUrl
    std::string updateUrl;
    int statisticsCode = 1;
    int activateCode = 1;
    // What the stand-in's login screen answers startLogin with: the channel store's login with
    // this token when it is set, else the account login with this name and password; with
    // neither, a failed login ("no account"). A client run takes them from the player's
    // account.cfg (AccountSettingsFile.h).
    std::string loginToken;
    std::string accountName;
    std::string accountPassword;
    // The player's account file when it was refused, and why ("DIR/account.cfg (open to other users
    // (mode 644))"): a login then says the account was not used.
    std::string refusedAccountFile;
};
void SetStandInAccountConfig(const StandInAccountConfig& config);
StandInAccountConfig GetStandInAccountConfig();

// Notification names.
extern const char* const kMVLoginNotification;
extern const char* const kMVStatisticsNotification;
extern const char* const kMVActivateNotification;
extern const char* const kMVUpdateNotification;

// A minimal default notification centre: synchronous delivery on the posting thread.
class CNotificationCenter {
public:
    using Handler = std::function<void(const NotificationInfo&)>;
    static CNotificationCenter& Default();
    void AddObserver(const std::string& name, Handler handler);
    void Post(const std::string& name, const NotificationInfo& info);
    void RemoveAll();

private:
    std::mutex m_lock;
    std::vector<std::pair<std::string, Handler>> m_observers;
};

class CPlatformObserver;

class CMarvaneBridge {
public:
    static CMarvaneBridge& Default();

    void Setup(const std::string& channelId, const std::string& gameId, bool testMode, bool isMvlogin,
               const std::string& appId, const std::string& md5Key, const std::string& appKey);
    // Shows the login screen. The stand-in's screen answers from its configuration on the main
    // thread, at the next CPlatformPromotion::Logic, as the channel store's SDK calls back later.
    void startLogin();
    // The answer of a login screen shown by startLogin, once (main thread; Logic calls it).
    void AnswerPendingLogin();
    // Channel store callbacks.
    void loginCallBack(const std::string& token) { loginResultWithToken(token); }
    void quickLogCallBack(const std::string& token) { loginResultWithToken(token); }
    void loginResultWithToken(const std::string& token);
    void gameLoginCallback(const std::string& name, const std::string& password);
    void logOutCallBack(const std::string& info);
    void cancelUpdateCallBack();
    void startLoginStatistics();
    void startUserLandingStatisticsWithGameServerZone(const std::string& zone);
    void startUserActivation();
    void startGameUpdateWithVersion(const std::string& version);
    void setUpUser() {}
    void SetDelegate(CPlatformObserver* observer) { m_delegate = observer; }
    // The saved account names of the account-login mode, most recent first (passwords are never
    // saved).
    std::vector<std::string> SavedAccountNames() const;
    // Back to the state at start (tests).
    void Reset();

private:
    struct Reply {
        int code;
        std::string msg;
        NotificationInfo dict;
    };
    Reply PublisherLogin(const std::string& user, const std::string& password, bool channelToken);
    void PostReply(const Reply& reply);

    mutable std::mutex m_lock;
    bool m_loginScreenShown = false;
    bool m_isLogged = false;
    bool m_mvlogin = false;
    std::string m_md5Key, m_appId, m_appKey;
    std::string m_userId, m_password;
    std::string m_userNumId;
    std::vector<std::string> m_userNames;
    CPlatformObserver* m_delegate = nullptr;
};

class CPlatformObserver {
public:
    // Registers the handlers in the default notification centre.
    bool initialize();
    void MVlogin(const NotificationInfo& info);
    void update(const NotificationInfo& info);
    void logOutCallBack();
    void cancelUpdateCallBack() {}
    void clickCancelButton() {}
};

// The channel implementation CPlatformPromotion owns.
class CPlatformPromotionImpl {
public:
    explicit CPlatformPromotionImpl(CPlatformPromotion* owner) : m_pOwner(owner) {}
    virtual ~CPlatformPromotionImpl() = default;
    virtual bool InitSdk();
    virtual void Shutdown() {}
    virtual bool StartLogin(bool, bool);
    virtual bool EnterPlatform() { return false; }
    virtual bool IsLogin() { return false; }
    virtual bool IsGuest() { return false; }
    virtual int GetPlatformID() { return 3; }
    // The channel store's SDK would take an opened URL; the stand-in takes it and keeps the last
    // one it was handed (tests read it).
    virtual bool HandleOpenURL(const char* url) {
        m_strOpenedURL = url ? url : "";
        return true;
    }
    const std::string& LastOpenedURL() const { return m_strOpenedURL; }

    void StartLoginStatistics();
    void StartServerZoneStatistics(const std::string& zone);
    bool OpenUserCentre();

    CPlatformPromotion* m_pOwner;

private:
    std::string m_strOpenedURL;
};

// The live implementation object through which the observer reaches its owner; null once the
// owner released it.
CPlatformPromotionImpl* GetPlatformImpl();
void SetPlatformImpl(CPlatformPromotionImpl* impl);
// Clears the login latch (tests start from a known state).
void ResetLoginLatch();
