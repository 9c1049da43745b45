#include "net/PlatformPromotion.h"
#include "foundation/FileSystem.h"
#include "foundation/MD5.h"
#include "net/HttpTestServer.h"
#include "net/PlatformBridge.h"
#include "platform/DeviceServices.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the handlers receive.
class RecordingPromotion : public CPlatformPromotion {
public:
    // One string per handler call, in arrival order, so a single comparison checks count, order
    // and arguments. A login with code 1 and empty text is stored as "login 1 ", with the trailing
    // space.
    std::vector<std::string> calls;
    void OnPlatformInit() override { calls.push_back("init"); }
    void OnLoginResult(uint8_t code, const char* text) override {
        calls.push_back("login " + std::to_string(code) + " " + text);
    }
    // The bool is not recorded, so no expectation here depends on it.
    void OnGameUpdate(bool, const char* url) override { calls.push_back(std::string("update ") + url); }
    void OnLogout() override { calls.push_back("logout"); }
};

std::string Md5(const std::string& s) {
    std::string out;
    GetMD5HexString(out, s.data(), s.size());
    return out;
}

class PlatformPromotionTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test goes on without a server.
    // The gameid is a number in this reply and ErrorCode a string in the login reply; both forms
    // have to be accepted.
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        SetDocumentsDirectory(tmp.path().c_str());
        SetStandInAccountConfig(StandInAccountConfig());
        CMarvaneBridge::Default().Reset();
        ResetLoginLatch();
        base = server.Url() + "/files";
        server.SetFile("platform.php", R"({"channelid":"c1","gameid":9,"gamekey":"gk","appid":"a1",)"
                                       R"("appkey":"k","debug":1,"platformaccount":true,"appscheme":"tank"})");
        server.SetFile("report.php", R"({"ErrorCode":1})");
        server.SetFile("login.php", R"({"ErrorCode":"1","guid":"g","session":5,"ip":"127.0.0.1","port":4000})");
    }
    // Runs before the fixture's members are destroyed, so the documents directory is unset while
    // the temporary directory still exists.
    void TearDown() override { SetDocumentsDirectory(nullptr); }
    // Counts the requests seen since the fixture was built, not since the last call. rfind with
    // position 0 matches only at the start, and the comparison adds 0 or 1, so a prefix without
    // its query string counts a request whatever its parameters.
    int Requests(const std::string& prefix) {
        int n = 0;
        for (const std::string& r : server.Requests())
            n += r.rfind(prefix, 0) == 0;
        return n;
    }

    testsupport::TempDir tmp;
    nettest::HttpTestServer server;
    std::string base;
};

TEST_F(PlatformPromotionTest, SettingsInitializeAndASecondInitialize) {
    RecordingPromotion p;
    p.SetInfo("", (base + "/login.php").c_str(), "", "", (base + "/report.php").c_str());
    p.SetPlatformConfigUrl(base.c_str());
    EXPECT_STREQ(p.GetAppKey(), "k");
    EXPECT_STREQ(p.GetAppID(), "a1");
    EXPECT_STREQ(p.GetGameID(), "9");
    EXPECT_STREQ(p.GetAppScheme(), "tank");
    EXPECT_TRUE(p.DebugFlag());
    EXPECT_TRUE(p.GetHavePlatformAccount());
    EXPECT_EQ(Requests("GET /files/platform.php?PlatformID=3"), 1);

    // Initialize reports to the server once and calls the init handler directly, with no Logic in
    // between.
    ASSERT_TRUE(p.Initialize(2));
    EXPECT_EQ(p.GetOrientation(), 2);
    EXPECT_EQ(Requests("GET /files/platform.php"), 1);  // settings already loaded
    EXPECT_EQ(Requests("GET /files/report.php?PlatformID=3&Mac="), 1);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"init"}));
    // A second Initialize calls the handler again, giving two entries, but the report count stays
    // at 1.
    ASSERT_TRUE(p.Initialize(1));
    EXPECT_EQ(p.calls.size(), 2u);
    EXPECT_EQ(Requests("GET /files/report.php"), 1);
}

// No reply is stored under /missing, so there are no settings. Initialize must then fail before
// its side effects: neither the report, although its URL is set, nor the init handler may happen.
TEST_F(PlatformPromotionTest, InitializeWithoutSettingsFails) {
    RecordingPromotion p;
    p.SetInfo("", "", "", "", (base + "/report.php").c_str());
    p.SetPlatformConfigUrl((server.Url() + "/missing").c_str());
    EXPECT_FALSE(p.Initialize(0));
    EXPECT_EQ(Requests("GET /files/report.php"), 0);
    EXPECT_TRUE(p.calls.empty());
}

TEST_F(PlatformPromotionTest, LoginQueryIsSignedOverRawValuesAndEncoded) {
    RecordingPromotion p;
    p.SetPlatformConfigUrl(base.c_str());
    p.SetInfo("", (base + "/login.php").c_str(), "", "", "");
    p.SetServerGroupID(12);
    ASSERT_TRUE(p.RequestLogin("u &x", "s=1"));
    const std::string mac = GetNetworkMac(), device = GetDeviceInfo();
    // The signed text is group 12, user "u &x", session "s=1", platform 3, then the MAC, the
    // device and the app key "k", joined without separators. The values go in raw: hashing
    // "u%20%26x" instead would give another signature. WeiboID is sent but is not part of the
    // hash.
    const std::string sign = Md5("12u &xs=13" + mac + device + "k");
    const std::string expected =
        base + "/login.php?GroupID=12&Uin=u%20%26x&SessionID=s%3D1&PlatformID=3&WeiboID=0&Mac=" +
        CPlatformPromotion::UrlEncode(mac) + "&Device=" + CPlatformPromotion::UrlEncode(device) + "&Sign=" + sign;
    EXPECT_EQ(p.LastQueryUrl(), expected);
    EXPECT_STREQ(p.GetName(), "g");
    EXPECT_EQ(p.GetLoginSession(), 5);
    EXPECT_STREQ(p.GetGameServerIP(), "127.0.0.1");
    EXPECT_EQ(p.GetGameServerPort(), 4000);

    // Without "ip" the address stays; a refused login changes nothing.
    server.SetFile("login.php", R"({"ErrorCode":1,"guid":"h","session":"6"})");
    // This reply gives the session as the string "6", which must be read as the number 6.
    ASSERT_TRUE(p.RequestLogin("u", "s"));
    EXPECT_STREQ(p.GetName(), "h");
    EXPECT_EQ(p.GetLoginSession(), 6);
    EXPECT_EQ(p.GetGameServerPort(), 4000);
    // Refused in turn: an error code other than 1, a root that is not an object, an empty object,
    // text that is not JSON, and a success code without a guid. In the last case session 9 must
    // not be stored on its own, so 6 remains.
    for (const char* reply :
         {R"({"ErrorCode":0,"guid":"z","session":9})", "[1]", "{}", "not json", R"({"ErrorCode":1,"session":9})"}) {
        server.SetFile("login.php", reply);
        EXPECT_FALSE(p.RequestLogin("u", "s")) << reply;
        EXPECT_STREQ(p.GetName(), "h");
        EXPECT_EQ(p.GetLoginSession(), 6);
    }
    // A re-login sends nothing.
    EXPECT_TRUE(p.Login(true, true));
    // Counted after Login, so the comparison covers RequestLogin alone, which still returns true.
    const int before = Requests("GET /files/login.php");
    EXPECT_TRUE(p.RequestLogin("u", "s"));
    EXPECT_EQ(Requests("GET /files/login.php"), before);
}

// A number read as text is its digits as the reply wrote them: the app key signs every request.
TEST_F(PlatformPromotionTest, NumbersReadAsTextKeepTheirDigitsAsWritten) {
    // In the last row the nested appkey 7 is skipped, and the brace and escaped quote inside a
    // string must not end the inner object early. The escaped name spells appid, so 4.00 replaces
    // 3, just as "g" replaces 2 for gameid.
    const struct {
        const char* reply;
        const char *key, *id, *game;
    } cases[] = {
        {R"({"appkey": 1.50, "appid": -0, "gameid": 1e2})", "1.50", "-0", "1e2"},
        {R"({"appkey":-2.5E-3,"appid":12345678901234567890123,"gameid":0.0})", "-2.5E-3", "12345678901234567890123",
         "0.0"},
        // Members inside other values are not the root's; a later member of a name replaces the earlier.
        {"\xEF\xBB\xBF"
         R"( {"x": {"appkey": 7, "s": "}\""}, "appkey": 1.0, "appid": 3,
           "app\u0069d": 4.00, "gameid": 2, "gameid": "g"})",
         "1.0", "4.00", "g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        server.SetFile("platform.php", c.reply);
        // A new object for each case, so settings from the previous reply cannot carry over.
        RecordingPromotion p;
        p.SetInfo("", (base + "/login.php").c_str(), "", "", "");
        p.SetPlatformConfigUrl(base.c_str());
        EXPECT_STREQ(p.GetAppKey(), c.key);
        EXPECT_STREQ(p.GetAppID(), c.id);
        EXPECT_STREQ(p.GetGameID(), c.game);
        ASSERT_TRUE(p.RequestLogin("u", "s"));
        // The leading 0 is the server group, which is not set here. The key is hashed as text, so
        // shortening 1.50 to 1.5 would change the signature.
        const std::string sign = Md5("0us3" + GetNetworkMac() + GetDeviceInfo() + c.key);
        EXPECT_NE(p.LastQueryUrl().find("&Sign=" + sign), std::string::npos) << p.LastQueryUrl();
    }
}

TEST_F(PlatformPromotionTest, AnOverlongConfigUrlIsNotSent) {
    RecordingPromotion p;
    p.SetPlatformConfigUrl((base + "/" + std::string(1100, 'a')).c_str());
    EXPECT_STREQ(p.GetAppKey(), "");
    // The prefix covers every path, so a shortened URL sent in place of the long one would fail
    // here too.
    EXPECT_EQ(Requests("GET"), 0);
}

TEST_F(PlatformPromotionTest, EventsAreDeliveredInOrderAndOthersDropped) {
    RecordingPromotion p;
    p.PushEvent(PlatformEvent::LOGIN_RESULT, 1, "");
    // An event number without a handler leaves no gap: the events queued around it still arrive in
    // their order.
    p.PushEvent(9, 1, "dropped");
    p.PushEvent(PlatformEvent::LOGOUT, 1, "");
    p.PushEvent(PlatformEvent::GAME_UPDATE, 1, "http://127.0.0.1/new");
    p.Logic();
    EXPECT_EQ(p.calls, (std::vector<std::string>{"login 1 ", "logout", "update http://127.0.0.1/new"}));
    p.calls.clear();
    // Delivery empties the queue, so a second Logic brings nothing.
    p.Logic();
    EXPECT_TRUE(p.calls.empty());
}

TEST_F(PlatformPromotionTest, BridgeLoginLatchUpdateAndLogout) {
    RecordingPromotion p;
    p.SetPlatformConfigUrl(base.c_str());
    p.SetInfo("", (base + "/login.php").c_str(), "", "", (base + "/report.php").c_str());
    StandInAccountConfig config;
    config.updateCode = 7;
    config.updateUrl = "http://127.0.0.1/update";
    SetStandInAccountConfig(config);
    ASSERT_TRUE(p.Initialize(0));
    p.Logic();
    EXPECT_EQ(p.calls, (std::vector<std::string>{"init", "update http://127.0.0.1/update"}));
    p.calls.clear();

    // Two successful logins after one StartLogin: one query, one event; the second only
    // replaces the stored name.
    ASSERT_TRUE(p.Login(true));
    CMarvaneBridge::Default().loginCallBack("tok");
    CMarvaneBridge::Default().loginCallBack("tok");
    EXPECT_EQ(Requests("GET /files/login.php"), 1);
    EXPECT_STREQ(p.GetName(), "1001");
    p.Logic();
    EXPECT_EQ(p.calls, (std::vector<std::string>{"login 1 "}));
    p.calls.clear();

    // A logout re-arms the latch; a failed publisher login gives a failed login without a query.
    CMarvaneBridge::Default().logOutCallBack("");
    config.loginCode = 10022;
    SetStandInAccountConfig(config);
    // This callback gets through without another Login because the logout re-armed the latch. The
    // query count stays at 1, since the publisher's refusal ends the login first.
    CMarvaneBridge::Default().loginCallBack("tok");
    p.Logic();
    EXPECT_EQ(p.calls, (std::vector<std::string>{"logout", "login 0 "}));
    EXPECT_EQ(Requests("GET /files/login.php"), 1);

    // After Release the bridge no longer reaches the object.
    p.Release();
    EXPECT_EQ(p.GetPlatformID(), 0);
    EXPECT_FALSE(p.Login(true));
    CMarvaneBridge::Default().logOutCallBack("");
    p.calls.clear();
    p.Logic();
    EXPECT_TRUE(p.calls.empty());
}

TEST_F(PlatformPromotionTest, TheStandInLoginScreenAnswersLoginAtTheNextLogicFromItsConfiguration) {
    RecordingPromotion p;
    p.SetPlatformConfigUrl(base.c_str());
    p.SetInfo("", (base + "/login.php").c_str(), "", "", (base + "/report.php").c_str());
    ASSERT_TRUE(p.Initialize(0));
    p.Logic();
    p.calls.clear();
    struct Case {
        const char* what;
        std::string token, name, password;
        int loginCode;
        std::string event;
        int queries;           // login queries sent to the platform server
        std::string userName;  // the game login's guid after a query that succeeded
        std::vector<std::string> savedAccounts;
    };
    const Case cases[] = {
        {"channel token", "tok", "", "", 10023, "login 1 ", 1, "g", {}},
        {"account", "", "ann", "pw", 10023, "login 1 ", 1, "g", {"ann"}},
        {"token before account", "tok", "ann", "pw", 10023, "login 1 ", 1, "g", {}},
        {"publisher refuses", "tok", "", "", 10022, "login 0 ", 0, "", {}},
        {"nothing configured", "", "", "", 10023, "login 0 ", 0, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMarvaneBridge::Default().Reset();
        // The object is shared by all cases, so the name is cleared; otherwise "g" from an earlier
        // case would still be there when a refused login expects an empty one.
        p.SetUserName("", "");
        StandInAccountConfig config;
        config.loginToken = c.token;
        config.accountName = c.name;
        config.accountPassword = c.password;
        config.loginCode = c.loginCode;
        SetStandInAccountConfig(config);
        const int before = Requests("GET /files/login.php");
        // Login returns true even in the cases that end in "login 0 ": it tells that the login was
        // started, and the outcome comes as an event.
        ASSERT_TRUE(p.Login(true));
        // The screen answers later, on the thread that runs Logic, not inside Login.
        EXPECT_EQ(Requests("GET /files/login.php"), before);
        p.Logic();
        EXPECT_EQ(p.calls, (std::vector<std::string>{c.event}));
        // Requests add up over the cases, so only the difference from the count before this login
        // is compared.
        EXPECT_EQ(Requests("GET /files/login.php") - before, c.queries);
        EXPECT_EQ(p.GetName(), c.userName);
        EXPECT_EQ(CMarvaneBridge::Default().SavedAccountNames(), c.savedAccounts);
        p.calls.clear();
        // One answer per login: the next frame brings nothing.
        p.Logic();
        EXPECT_TRUE(p.calls.empty());
    }
    p.Release();
}

TEST_F(PlatformPromotionTest, NotLoggedInStatisticsGiveAFailedLogin) {
    // Becoming active after Initialize but before any login.
    RecordingPromotion p;
    p.SetPlatformConfigUrl(base.c_str());
    ASSERT_TRUE(p.Initialize(0));
    p.Logic();
    p.calls.clear();
    p.StartLoginStatistics();
    p.Logic();
    EXPECT_EQ(p.calls, (std::vector<std::string>{"login 0 "}));
}

// Has no fixture, so it resets the shared bridge itself, before and after.
TEST(PlatformBridge, SavedAccountsKeepFiveNamesAndNoPasswords) {
    CMarvaneBridge& bridge = CMarvaneBridge::Default();
    bridge.Reset();
    SetStandInAccountConfig(StandInAccountConfig());
    for (const char* n : {"e", "d", "c", "b", "a"})
        bridge.gameLoginCallback(n, "pw");
    // The newest name goes first, so the loop leaves a, b, c, d, e; adding "new" makes six and
    // drops e, the oldest.
    bridge.gameLoginCallback("new", "pw");
    EXPECT_EQ(bridge.SavedAccountNames(), (std::vector<std::string>{"new", "a", "b", "c", "d"}));
    // A name already in the list moves to the front instead of appearing twice, so nothing is
    // dropped.
    bridge.gameLoginCallback("c", "pw");
    EXPECT_EQ(bridge.SavedAccountNames(), (std::vector<std::string>{"c", "new", "a", "b", "d"}));
    EXPECT_EQ(GetPlatformBridgeSettings().md5Key, "Vq7Kd2LmP9xR4tWc8NbZ3hJy6FsG1aQe");
    bridge.Reset();
}

}  // namespace
