#pragma once
// The bridge between the game and its distribution channel: the channel settings the platform
// server hands out, the device report, the signed login query that turns an account-service
// login into the game server's address and a session, and the account-service results carried
// to the scripts. Results are queued (PushEvent, any thread) and delivered on the main thread by
// Logic, first thing in every frame; each calls a virtual handler that CGamePlatformPromotion
// turns into a script event.
//
// Platform-server queries are GETs whose reply is a JSON object. Query values are URL-encoded;
// the "Sign" parameter is the lower-case MD5 of the raw values concatenated, ending with the
// app key. A URL that would not fit in 1024 bytes is not sent.
#include "foundation/SpinLock.h"

#include <cstdint>
#include <list>
#include <string>

class CPlatformPromotionImpl;

struct PlatformEvent {
    enum { LOGIN_RESULT = 0, GAME_UPDATE = 2, LOGOUT = 3 };
    int type = 0;
    uint8_t code = 0;
    std::string text;
};

class CPlatformPromotion {
public:
    CPlatformPromotion();
    virtual ~CPlatformPromotion();
    CPlatformPromotion(const CPlatformPromotion&) = delete;
    CPlatformPromotion& operator=(const CPlatformPromotion&) = delete;

    // Virtual operations, in slot order.
    virtual bool Login(bool first, bool reLogin = false);
    virtual bool EnterPlatform();
    virtual void OnPlatformInit() {}
    virtual void OnLoginResult(uint8_t /*code*/, const char* /*text*/) {}
    virtual void OnLeavePlatform() {}
    virtual void OnGameContinue() {}
    virtual void OnGameUpdate(bool /*available*/, const char* /*url*/) {}
    virtual void OnBecomeActive() {}
    virtual void OnLogout() {}

    bool Initialize(int orientation, bool flag = false);
    // Shuts the implementation object down and frees it; the operations that need it then
    // answer false or 0.
    void Release();
    void SetPlatformConfigUrl(const char* base);
    void SetInfo(const char* a, const char* loginUrl, const char* c, const char* d, const char* reportUrl);
    void SetAppScheme(const char* scheme) { m_strAppScheme = scheme ? scheme : ""; }
    int GetPlatformID() const;
    void SetServerGroupID(int id);
    void SetCharacterID(const char* id) { m_strCharacterID = id ? id : ""; }
    void SetUserName(const char* name, const char* password);
    void SetUserInfo() {}
    void SetInit(bool init) { m_bInit = init; }
    bool IsInit() const { return m_bInit; }
    bool IsLogin() const;
    bool IsGuest() const;
    const char* GetAppID() const { return m_strAppID.c_str(); }
    const char* GetAppKey() const { return m_strAppKey.c_str(); }
    const char* GetAppScheme() const { return m_strAppScheme.c_str(); }
    const char* GetLoginUrl() const { return m_strLoginUrl.c_str(); }
    const char* GetName() const { return m_strName.c_str(); }
    const char* GetPassword() const { return m_strPassword.c_str(); }
    const char* GetGameServerIP() const { return m_strGameServerIP.c_str(); }
    const char* GetChannelID() const { return m_strChannelID.c_str(); }
    const char* GetGameID() const { return m_strGameID.c_str(); }
    bool HaveManagerServer() const { return m_bHaveManagerServer; }
    bool DebugFlag() const { return m_bDebug; }
    bool ReLoginFlag() const { return m_bReLogin; }
    bool GetHavePlatformAccount() const { return m_bHavePlatformAccount; }
    int GetOrientation() const { return m_nOrientation; }
    int GetGameServerPort() const { return m_nGameServerPort; }
    int GetLoginSession() const { return m_nLoginSession; }
    // The signed login query; see the file comment.
    bool RequestLogin(const char* uin, const char* sessionId, int weiboId = 0);
    bool Logout();
    bool ShowToolBar(bool show = true);
    bool HaveLauncherImage();
    void SetViewController(void* controller) { m_pViewController = controller; }
    bool HandleOpenURL(const char* url);
    // Delivers the queued events in order (main thread).
    void Logic();
    void StartLoginStatistics();
    bool PushEvent(int type, uint8_t code, const char* text);

    // The last URL a query sent (tests and logs; never holds a password).
    const std::string& LastQueryUrl() const { return m_strLastUrl; }

    // Percent-encodes everything but the unreserved characters.
    static std::string UrlEncode(const std::string& value);

protected:
    bool LoadPlatformConfig();
    bool ReportDevice();
    // The reply of a GET into memory; empty on failure (m_strReply keeps the last good one).
    const std::string& HttpGet(const std::string& url);

private:
    bool m_bInit = true;
    int m_nServerGroupID = 0;
    std::string m_strCharacterID, m_strChannelID, m_strGameID, m_strGameKey, m_strAppID, m_strAppKey;
    std::string m_strAppScheme, m_strLoginUrl, m_strName, m_strPassword;
    int m_nLoginSession = 0;
    std::string m_strConfigUrl, m_strReportUrl;
    std::string m_strInfo1, m_strInfo3, m_strInfo4;
    bool m_bHavePlatformAccount = false;
    std::string m_strGameServerIP;
    int m_nGameServerPort = 0;
    int m_nOrientation = 0;
    bool m_bHaveManagerServer = false;
    bool m_bDebug = false;
    bool m_bReLogin = false;
    CPlatformPromotionImpl* m_pImpl = nullptr;
    void* m_pViewController = nullptr;
    std::string m_strReply;
    std::string m_strEmpty;
    std::string m_strLastUrl;
    CSpinLock m_lock;
    std::list<PlatformEvent> m_EventList;
    bool m_bInitialized = false;
};

// The game's promotion: each handler raises its script event (System, id) with its payload.
class CGamePlatformPromotion : public CPlatformPromotion {
public:
    void OnPlatformInit() override;
    void OnLoginResult(uint8_t code, const char* text) override;
    void OnLeavePlatform() override;
    void OnGameContinue() override;
    void OnGameUpdate(bool available, const char* url) override;
    void OnBecomeActive() override;
    void OnLogout() override;
};

namespace net {
// Makes the game manager own a CGamePlatformPromotion as m_Platform (call at start-up, before the
// game manager is made).
void InstallGamePlatform();
}  // namespace net
