// What the client holds once its device is created, as the main script and a platform server see
// it: the manager singletons made in their order before the main script runs, and the screen
// reported with its long side first. Headless: no X server is needed.
#include "RunningClient.h"
#include "net/HttpTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

// The managers CreateDevice makes, by the names the singleton registry prints as each is made, in
// the order they are made.
const char* const kManagers[] = {
    "15CResouceManager",   "14CEffectManager", "23CMetaResouceDataManager",
    "17CEffectLastRender", "14ElementFactory", "19CRelativePosManager",
    "9TrailPool",          "12CMetaManager",   "14CObjectManager",
    "11CGuiManager",       "13CImageManager",
};

TEST(DeviceCreation, MakesEveryManagerInItsOrderBeforeTheMainScriptRuns) {
    testsupport::TempDir documents;
    documents.write("gamedata/script/game.lua",
                    "print('main script: icon images ' .. tostring(CImageManager:GetImageManager(false) ~= nil) ..\n"
                    "      ', screen ' .. AppVersion.GetDeviceResolution())\n"
                    "io.stdout:flush()\n"
                    "os.exit(0)\n");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless", "--size", "1136x640"})) << TANKCLIENT_PATH;
    ASSERT_TRUE(client.WaitForOutput("main script:", kStartBound)) << client.Output();
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << client.Output();
    const std::string& out = client.Output();
    EXPECT_NE(out.find("main script: icon images true, screen 1136x640"), std::string::npos) << out;
    size_t at = 0;
    for (const char* manager : kManagers) {
        const size_t made = out.find(std::string("Singleton created:") + manager + "\n", at);
        ASSERT_NE(made, std::string::npos) << "not made, or not after the one before it: " << manager << "\n" << out;
        at = made;
    }
    EXPECT_LT(at, out.find("main script:")) << out;
}

// The device report a platform server gets names the screen as the script does: 1136x640 for the
// default screen (a landscape one), the long side first whichever way the screen stands.
TEST(DeviceCreation, TheDeviceReportNamesTheScreenLongSideFirst) {
    for (const char* size : {"1136x640", "640x1136"}) {
        SCOPED_TRACE(size);
        nettest::HttpTestServer platformServer;
        ASSERT_TRUE(platformServer.ok());
        platformServer.SetFile("platform.php", R"({"appkey":"k"})");
        platformServer.SetFile("report.php", R"({"ErrorCode":1})");
        testsupport::TempDir documents;
        RunningClient client;
        ASSERT_TRUE(client.Start(documents.path(),
                                 {"--headless", "--size", size, "--platform", platformServer.Url() + "/files/"}))
            << TANKCLIENT_PATH;
        // The sample reports the device before it signs in (without an account the sign-in fails).
        ASSERT_TRUE(client.WaitForOutput("platform: sign-in", kStartBound)) << client.Output();
        std::string report;
        for (const std::string& request : platformServer.Requests())
            if (request.rfind("GET /files/report.php?", 0) == 0)
                report = request;
        ASSERT_FALSE(report.empty()) << "no device report\n" << client.Output();
        EXPECT_NE(report.find("&DeviceResolution=1136x640&"), std::string::npos) << report;
    }
}

}  // namespace
