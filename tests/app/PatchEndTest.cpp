// A patch check or update does not hold the end or the frame: SIGTERM ends a client whose patch
// check waits on a silent server, or whose update unpacks a big patch, in order and at once; a
// script's RequestStop during a check returns at once. The times are printed for the record; the
// bounds are only against a hang.
#include "../net/HttpTestServer.h"
#include "../net/PatchArchiveWriter.h"
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

// The main script the client runs from the documents directory: `setup` once, then `frame` as
// the body of every frame's handler.
void WritePatchMainScript(testsupport::TempDir& documents, const std::string& setup, const std::string& frame) {
    documents.write("gamedata/script/game.lua",
                    setup + "\nfunction OnFrame()\n" + frame +
                        "\n    return true\nend\n"
                        "CGameManager:GetGameManager():RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "
                        "\"OnFrame\")\n");
}

long long PatchEndMillisecondsSince(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
}

bool PatchServerSaw(nettest::HttpTestServer& server, const std::string& request) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const std::vector<std::string> requests = server.Requests();
        if (std::count(requests.begin(), requests.end(), request) > 0)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Sends SIGTERM and expects the ordered end with 143; returns how long the end took.
long long PatchEndWithSigterm(RunningClient& client) {
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.Signal(SIGTERM));
    int status = 0;
    EXPECT_TRUE(client.WaitForEnd(kEndBound, &status)) << "the client still runs:\n" << client.Output();
    const long long took = PatchEndMillisecondsSince(asked);
    EXPECT_TRUE(WIFEXITED(status)) << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << client.Output();
    EXPECT_NE(client.Output().find("SIGTERM asks the client to end: it ends in order"), std::string::npos)
        << client.Output();
    return took;
}

TEST(PatchEnd, ACheckWaitingOnASilentServerDoesNotHoldTheEnd) {
    nettest::HttpTestServer server;
    ASSERT_TRUE(server.ok());
    server.SetFile("versionid.dat", std::string(4, '\x08'));
    testsupport::TempDir documents;
    WritePatchMainScript(documents,
                         "local updater = GameAssetsManager:new_local()\n"
                         "updater:AddPatchUrl('" +
                             server.Url() +
                             "/silent')\n"
                             "updater:RequestCheckUpdate()\n"
                             "print('the check runs') io.stdout:flush()\n",
                         "    updater:Logic()");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless"})) << TANKCLIENT_PATH;
    ASSERT_TRUE(client.WaitForOutput("the check runs", kStartBound)) << client.Output();
    // The headers came, and the server keeps silent.
    ASSERT_TRUE(PatchServerSaw(server, "GET /silent/versionid.dat")) << client.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long long took = PatchEndWithSigterm(client);
    std::printf("[ measured ] the client ended %lld ms after SIGTERM during a patch check\n", took);
    // Only against a hang: a transfer left to its low-speed limit holds the end for half a minute.
    EXPECT_LT(took, 10000);
}

// The frame that calls RequestStop goes on at once: the check's transfer is woken, not waited for.
TEST(PatchEnd, RequestStopDuringACheckReturnsAtOnce) {
    nettest::HttpTestServer server;
    ASSERT_TRUE(server.ok());
    server.SetFile("versionid.dat", std::string(4, '\x08'));
    testsupport::TempDir documents;
    WritePatchMainScript(documents,
                         "local updater = GameAssetsManager:new_local()\n"
                         "updater:AddPatchUrl('" +
                             server.Url() +
                             "/silent')\n"
                             "updater:RequestCheckUpdate()\n"
                             "print('the check runs') io.stdout:flush()\n"
                             "local stopped = false\n",
                         "    if not stopped and io.open('go-stop') then\n"
                         "        print('stopping') io.stdout:flush()\n"
                         "        updater:RequestStop()\n"
                         "        print('stopped') io.stdout:flush()\n"
                         "        stopped = true\n"
                         "    end\n"
                         "    updater:Logic()");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless"})) << TANKCLIENT_PATH;
    ASSERT_TRUE(client.WaitForOutput("the check runs", kStartBound)) << client.Output();
    ASSERT_TRUE(PatchServerSaw(server, "GET /silent/versionid.dat")) << client.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    documents.write("go-stop", "");
    ASSERT_TRUE(client.WaitForOutput("stopping", kEndBound)) << client.Output();
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.WaitForOutput("stopped", kEndBound)) << client.Output();
    const long long took = PatchEndMillisecondsSince(asked);
    std::printf("[ measured ] a script's RequestStop during a patch check returned within %lld ms\n", took);
    EXPECT_LT(took, 10000);  // only against a hang, as above
    PatchEndWithSigterm(client);
}

// SIGTERM a second into the unpack of a patch whose one file unpacks to hundreds of megabytes (a
// few kilobytes of archive): the client ends at once, the staged part goes, the data and the
// version stay as they were. TANKCLIENT_BIG_PATCH_MIB sets the file's size (512 by default).
TEST(PatchEnd, ABigUnpackDoesNotHoldTheEnd) {
    uint64_t mib = 512;
    if (const char* size = std::getenv("TANKCLIENT_BIG_PATCH_MIB"))
        mib = std::max<uint64_t>(16, std::strtoull(size, nullptr, 10));
    const uint64_t bytes = mib << 20;
    nettest::HttpTestServer server;
    ASSERT_TRUE(server.ok());
    server.SetFile("VersionID.dat", nettest::VersionBytes(6));
    server.SetFile("5_6.7z", nettest::MakePatchWithLargeFile(6, "data\\big.bin", bytes));
    testsupport::TempDir documents;
    documents.write("versionid.dat", nettest::VersionBytes(5));
    WritePatchMainScript(documents,
                         "local updater = GameAssetsManager:new_local()\n"
                         "updater:AddPatchUrl('" +
                             server.Url() +
                             "/files')\n"
                             "updater:RequestUpdate()\n"
                             "print('the update runs') io.stdout:flush()\n",
                         "    updater:Logic()");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless"})) << TANKCLIENT_PATH;
    ASSERT_TRUE(client.WaitForOutput("the update runs", kStartBound)) << client.Output();
    ASSERT_TRUE(PatchServerSaw(server, "GET /files/5_6.7z")) << client.Output();
    // The unpack has begun once the archive is in place; a second later the end is asked.
    const std::string stage = documents.path() + "/patchstage.tmp";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(documents.path() + "/patch.tmp") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(fs::exists(documents.path() + "/patch.tmp")) << client.Output();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The most the staging folder held, watched to the end.
    std::atomic<uint64_t> most{0};
    std::atomic<bool> ended{false};
    std::thread watch([&] {
        while (!ended.load()) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(stage, ec)) {
                const uintmax_t size = fs::file_size(entry.path(), ec);
                if (!ec && size > most.load())
                    most.store(size);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const long long took = PatchEndWithSigterm(client);
    ended.store(true);
    watch.join();
    std::printf("[ measured ] the client ended %lld ms after SIGTERM 1 s into the unpack of a %llu MiB patch\n", took,
                static_cast<unsigned long long>(mib));
    EXPECT_LT(most.load(), bytes) << "the file was unpacked to its end";
    EXPECT_FALSE(fs::exists(stage)) << client.Output();
    EXPECT_FALSE(fs::exists(documents.path() + "/data/big.bin"));
    EXPECT_EQ(documents.read("versionid.dat"), nettest::VersionBytes(5));
}

}  // namespace
