// The downloader against an HTTP server of our own on 127.0.0.1: the header-only request first
// (without the query, 200 required), then the body to a file (fresh or resumed) or to memory, the
// listener's order, stop requests, error answers and a stalled server that times out.
#include "net/HttpDownloader.h"
#include "HttpTestServer.h"
#include "foundation/FileSystem.h"
#include "game/script/LuaManager.h"
#include "net/DownloaderListener.h"
#include "net/PatchLimits.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>

namespace {

using nettest::HttpTestServer;

class RecordingListener : public IDownloaderListener {
public:
    std::vector<std::string> events;
    int pieces = 0;
    CSHttpDownloader* stopAfterFirstPiece = nullptr;
    std::atomic<bool> started{false};  // read by the test's thread while the transfer runs

    void OnStartDownload() override {
        events.push_back("start");
        started = true;
    }
    void OnDownloading() override {
        if (pieces++ == 0)
            events.push_back("data");
        if (stopAfterFirstPiece)
            stopAfterFirstPiece->StopDownload();
    }
    void OnEndDownload() override { events.push_back("end"); }
    void OnStopDownload() override { events.push_back("stop"); }
    void OnFailedDownload() override { events.push_back("failed"); }
};

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 253) % 26);
    return bytes;
}

class HttpDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        SetDocumentsDirectory(tmp.path().c_str());
        SetBundleDirectory(tmp.path().c_str());
        const std::wstring root(tmp.path().begin(), tmp.path().end());
        SetFileRootDirectoryW(root.c_str());
        server.SetFile("small.txt", "hello, downloader");
        server.SetFile("big.bin", big);
    }
    void TearDown() override {
        SetFileRootDirectoryW(nullptr);
        SetDocumentsDirectory(nullptr);
        SetBundleDirectory(nullptr);
    }
    std::string Url(const std::string& path) { return server.Url() + path; }
    std::string ReadFile(const std::string& name) {
        std::ifstream in(tmp.path() + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    testsupport::TempDir tmp;
    HttpTestServer server;
    const std::string big = Pattern(600 * 1024);
    CSHttpDownloader downloader;
    RecordingListener listener;
};

TEST_F(HttpDownloaderTest, MemoryDownloadsWithAndWithoutQuery) {
    ASSERT_EQ(downloader.DownLoad(Url("/files/big.bin?v=2&x=1").c_str(), nullptr, &listener, 1), 1);
    EXPECT_TRUE(downloader.IsCompleted());
    EXPECT_EQ(listener.events, (std::vector<std::string>{"start", "data", "end"}));
    EXPECT_GT(listener.pieces, 1);
    EXPECT_EQ(downloader.GetDownloadedSize(), static_cast<int64_t>(big.size()));
    EXPECT_EQ(downloader.GetDownloadFileSize(), static_cast<int64_t>(big.size()));
    ASSERT_NE(downloader.GetDownloadString(), nullptr);
    EXPECT_EQ(std::string(downloader.GetDownloadString()), big);  // zero-terminated
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"HEAD /files/big.bin", "GET /files/big.bin?v=2&x=1"}));

    // A shorter second download starts at the beginning of the buffer and ends with its zero.
    ASSERT_EQ(downloader.DownLoad(Url("/files/small.txt").c_str(), "", nullptr, 1), 1);
    EXPECT_EQ(std::string(downloader.GetDownloadString()), "hello, downloader");
    EXPECT_EQ(downloader.GetDownloadedSize(), 17);
}

TEST_F(HttpDownloaderTest, FileDownloadFreshAndResumed) {
    ASSERT_EQ(downloader.DownLoad(Url("/files/big.bin").c_str(), "patch/big.bin", &listener, 1), -1)
        << "the folder does not exist yet";
    EXPECT_EQ(listener.events, (std::vector<std::string>{"start"}));  // no end, no failure

    ASSERT_EQ(downloader.DownLoad(Url("/files/big.bin").c_str(), "big.bin", nullptr, 1), 1);
    EXPECT_EQ(ReadFile("big.bin"), big);
    ASSERT_EQ(downloader.DownLoadW(Url("/files/small.txt").c_str(), L"Wide.TXT", nullptr, 1), 1);
    EXPECT_EQ(ReadFile("wide.txt"), "hello, downloader");  // the file layer's lower-case names

    // A partial file resumes from its size; the announced size is the rest's.
    {
        std::ofstream partial(tmp.path() + "/resume.bin", std::ios::binary);
        partial << big.substr(0, 1000);
    }
    server.SetFile("resume.bin", big);
    ASSERT_EQ(downloader.DownLoad(Url("/files/resume.bin").c_str(), "resume.bin", nullptr, 0), 1);
    EXPECT_EQ(ReadFile("resume.bin"), big);
    EXPECT_EQ(downloader.GetDownloadedSize(), static_cast<int64_t>(big.size()));
    EXPECT_EQ(downloader.GetDownloadFileSize(), static_cast<int64_t>(big.size() - 1000));

    // Resuming a missing file is a fresh download; a server without ranges fails the resume
    // instead of appending the whole file again.
    ASSERT_EQ(downloader.DownLoad(Url("/files/small.txt").c_str(), "new.txt", nullptr, 0), 1);
    EXPECT_EQ(ReadFile("new.txt"), "hello, downloader");
    {
        std::ofstream partial(tmp.path() + "/norange.bin", std::ios::binary);
        partial << big.substr(0, 10);
    }
    server.SetFile("norange.bin", big);
    EXPECT_EQ(downloader.DownLoad(Url("/norange/norange.bin").c_str(), "norange.bin", nullptr, 0), -1);
    EXPECT_EQ(ReadFile("norange.bin"), big.substr(0, 10));

    // Only http and https: a file URL is refused by the header-only request.
    EXPECT_EQ(downloader.DownLoad(("file://" + tmp.path() + "/big.bin").c_str(), nullptr, nullptr, 1), -1);
}

TEST_F(HttpDownloaderTest, FailuresAndTheirListenerCalls) {
    // Header-only request answering 404: no listener call at all.
    EXPECT_EQ(downloader.DownLoad(Url("/files/missing.bin").c_str(), nullptr, &listener, 1), -1);
    EXPECT_TRUE(listener.events.empty());
    EXPECT_FALSE(downloader.IsCompleted());

    // The transfer itself answering 500: a failure, not a stored error page.
    EXPECT_EQ(downloader.DownLoad(Url("/headonly/small.txt").c_str(), "page.txt", &listener, 1), -1);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"start", "failed"}));

    // No content length in memory mode: refused.
    listener.events.clear();
    CSHttpDownloader fresh;
    EXPECT_EQ(fresh.DownLoad(Url("/chunked/small.txt").c_str(), nullptr, &listener, 1), -1);
    EXPECT_EQ(fresh.GetDownloadString(), nullptr);
    EXPECT_EQ(listener.events.back(), "failed");

    // A stop request from the listener ends the transfer at its next piece.
    listener.events.clear();
    listener.pieces = 0;
    listener.stopAfterFirstPiece = &downloader;
    EXPECT_EQ(downloader.DownLoad(Url("/files/big.bin").c_str(), "stopped.bin", &listener, 1), -1);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"start", "data", "stop", "failed"}));
    EXPECT_FALSE(downloader.IsCompleted());
    EXPECT_LT(downloader.GetDownloadedSize(), static_cast<int64_t>(big.size()));

    // A stop asked while no transfer runs is not the next one's: the next DownLoad clears it and
    // runs as usual. A download failing before its transfer (404 at the header-only request) does
    // not keep the completion of the one before.
    listener.stopAfterFirstPiece = nullptr;
    listener.events.clear();
    listener.pieces = 0;
    downloader.StopDownload();
    EXPECT_EQ(downloader.DownLoad(Url("/files/small.txt").c_str(), nullptr, &listener, 1), 1);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"start", "data", "end"}));
    EXPECT_TRUE(downloader.IsCompleted());
    EXPECT_EQ(downloader.DownLoad(Url("/files/missing.bin").c_str(), nullptr, nullptr, 1), -1);
    EXPECT_FALSE(downloader.IsCompleted());
    downloader.StopDownload();
    EXPECT_TRUE(downloader.QueryFileSize(Url("/files/small.txt").c_str()));

    // An owner's stop flag holds for a transfer about to begin: it ends at once, before any
    // request or listener call; cleared, the next one runs.
    std::atomic<int> ownerStop{1};
    downloader.HearStop(&ownerStop);
    listener.events.clear();
    const size_t requestsBefore = server.Requests().size();
    EXPECT_EQ(downloader.DownLoad(Url("/files/small.txt").c_str(), nullptr, &listener, 1), -1);
    EXPECT_FALSE(downloader.QueryFileSize(Url("/files/small.txt").c_str()));
    EXPECT_TRUE(listener.events.empty());
    EXPECT_EQ(server.Requests().size(), requestsBefore);
    ownerStop = 0;
    EXPECT_EQ(downloader.DownLoad(Url("/files/small.txt").c_str(), nullptr, &listener, 1), 1);
    downloader.HearStop(nullptr);
}

// Every transfer is capped by what it is for (its size limit, else the client's largest download)
// and by what the header-only request announced: a server announcing more is refused before the
// body, a body running past the cap ends the transfer, and a file written from scratch goes with
// it; a resumed file keeps what it held. Each refusal by the cap is said on the terminal and in
// the script log.
TEST_F(HttpDownloaderTest, TransfersAreCappedByTheirPurposeAndTheAnnouncedLength) {
    CLuaManager::OpenLuaLog();
    const PatchLimits saved = GetPatchLimits();
    PatchLimits limits;
    limits.maxDownloadBytes = 128 * 1024;
    SetPatchLimits(limits);
    {
        std::ofstream partial(tmp.path() + "/partial.bin", std::ios::binary);
        partial << big.substr(0, 1000);
    }
    const struct {
        const char* what;
        const char* url;
        const char* path;  // null: memory
        int64_t limit;     // 0: the default
        int flag;
        int result;
        std::string fileAfter;  // "-": no file
        bool bodyRequested;
    } cases[] = {
        {"endless body to a file", "/endless/small.txt", "endless.bin", 64 * 1024, 1, -1, "-", true},
        {"endless body, the client's largest download", "/endless/small.txt", "endless.bin", 0, 1, -1, "-", true},
        {"body past the announced length", "/overrun/small.txt", "overrun.bin", 0, 1, -1, "-", true},
        {"announced past the limit", "/files/big.bin", "big.bin", 100 * 1024, 1, -1, "-", false},
        {"announced past the client's largest download", "/files/big.bin", "big.bin", 0, 1, -1, "-", false},
        {"announced past the limit, memory", "/files/big.bin", nullptr, 100 * 1024, 1, -1, "-", false},
        {"resumed past the limit", "/files/big.bin", "partial.bin", 100 * 1024, 0, -1, big.substr(0, 1000), false},
        {"exactly the limit", "/files/big.bin", "big.bin", static_cast<int64_t>(big.size()), 1, 1, big, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSHttpDownloader d;
        RecordingListener events;
        d.SetSizeLimit(c.limit);
        const size_t requestsBefore = server.Requests().size();
        testing::internal::CaptureStdout();
        EXPECT_EQ(d.DownLoad(Url(c.url).c_str(), c.path, &events, c.flag), c.result);
        const std::string said = testing::internal::GetCapturedStdout();
        const int64_t cap = c.limit ? c.limit : limits.maxDownloadBytes;
        const size_t refused = said.find("Download of " + Url(c.url) + " refused: it brings ");
        if (c.result < 0 && std::string(c.what).find("body past the announced") == std::string::npos) {
            ASSERT_NE(refused, std::string::npos) << said;
            const std::string line = said.substr(refused, said.find('\n', refused) - refused);
            EXPECT_NE(line.find("and at most " + std::to_string(cap) + " are accepted"), std::string::npos) << line;
            EXPECT_NE(ReadFile("lua_log.txt").find(":" + line + "\n"), std::string::npos) << ReadFile("lua_log.txt");
        }
        EXPECT_LE(d.GetDownloadedSize(), cap);
        if (c.path && c.fileAfter == "-") {
            EXPECT_FALSE(std::filesystem::exists(tmp.path() + "/" + c.path));
        } else if (c.path) {
            EXPECT_EQ(ReadFile(c.path), c.fileAfter);
        }
        const auto requests = server.Requests();
        EXPECT_EQ(requests.size() - requestsBefore, c.bodyRequested ? 2u : 1u);
        EXPECT_EQ(events.events.empty(), !c.bodyRequested);
        if (c.result < 0 && c.bodyRequested) {
            EXPECT_EQ(events.events.back(), "failed");
        }
    }
    // The endless answers ended when the client hung up, far short of their own bound.
    EXPECT_LT(server.EndlessBytesSent(), 64u << 20);
    SetPatchLimits(saved);
}

// A file that takes exactly the room its file system has left is written whole; one byte more is
// refused before its body, naming both sizes, and leaves no file. The room is a tmpfs of 1 MiB,
// whose free bytes are the whole pages it has left, so the room is known to the byte.
TEST_F(HttpDownloaderTest, AFileExactlyTheFreeRoomIsTakenAndOneByteMoreIsRefused) {
    const std::string room = tmp.path() + "/room";
    std::filesystem::create_directories(room);
    if (::mount("tmpfs", room.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{room};
    for (const int extra : {1, 0}) {
        SCOPED_TRACE(extra ? "one byte past the room" : "exactly the room");
        const int64_t free = static_cast<int64_t>(std::filesystem::space(room).available);
        ASSERT_GT(free, 0);
        const std::string body = Pattern(static_cast<size_t>(free + extra));
        server.SetFile("room.bin", body);
        testing::internal::CaptureStdout();
        const int result = downloader.DownLoad(Url("/files/room.bin").c_str(), "room/room.bin", nullptr, 1);
        const std::string said = testing::internal::GetCapturedStdout();
        if (extra) {
            EXPECT_EQ(result, -1);
            EXPECT_NE(said.find("refused: it brings " + std::to_string(free + extra) + " bytes, and " + room + " has " +
                                std::to_string(free) + " bytes free"),
                      std::string::npos)
                << said;
            EXPECT_FALSE(std::filesystem::exists(room + "/room.bin"));
        } else {
            EXPECT_EQ(result, 1) << said;
            EXPECT_TRUE(ReadFile("room/room.bin") == body);
        }
    }
}

TEST_F(HttpDownloaderTest, StalledServerTimesOutWithAnError) {
    downloader.SetTimeouts(5, 1);  // one second below the low-speed limit ends it
    server.SetFile("slow.bin", big);
    EXPECT_EQ(downloader.DownLoad(Url("/stall/slow.bin").c_str(), nullptr, &listener, 1), -1);
    EXPECT_EQ(listener.events.front(), "start");
    EXPECT_EQ(listener.events.back(), "failed");
    EXPECT_EQ(downloader.GetDownloadFileSize(), static_cast<int64_t>(big.size()));
    EXPECT_LT(downloader.GetDownloadedSize(), static_cast<int64_t>(big.size()));
}

// A server that drips a byte every 0.3 s, far above the old limit of one byte a second, is given
// up once its stall time passes below the low-speed limit; and once the client is asked to end,
// a transfer that the server keeps alive that way ends at once, as if stopped.
TEST_F(HttpDownloaderTest, ADrippingServerIsGivenUpAndTheEndRequestStopsIt) {
    // 40 bytes: 12 s of drip, so that a transfer that does not give up ends all the same.
    server.SetFile("drip.bin", std::string(40, 'd'));
    downloader.SetTimeouts(5, 1);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(downloader.DownLoad(Url("/drip/drip.bin").c_str(), "drip.bin", &listener, 1), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
    EXPECT_EQ(listener.events.back(), "failed");
    EXPECT_LT(downloader.GetDownloadedSize(), 40);

    static std::atomic<int> endAsked;
    endAsked.store(0);  // a run before this one in the same process left it asked
    CSHttpDownloader::SetEndRequestCheck([] { return endAsked.load(); });
    RecordingListener events;
    CSHttpDownloader d;
    d.SetTimeouts(5, 120);
    std::future<int> result =
        std::async(std::launch::async, [&] { return d.DownLoad(Url("/drip/drip.bin").c_str(), nullptr, &events, 1); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (d.GetDownloadedSize() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(d.GetDownloadedSize(), 2) << "the drip did not come";
    ASSERT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    endAsked.store(1);
    const bool ended = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    CSHttpDownloader::SetEndRequestCheck(nullptr);
    ASSERT_TRUE(ended) << "the transfer does not hear the end request";
    EXPECT_EQ(result.get(), -1);
    EXPECT_EQ(events.events, (std::vector<std::string>{"start", "data", "stop", "failed"}));
    // Once asked, the client starts no transfer.
    endAsked.store(1);
    CSHttpDownloader::SetEndRequestCheck([] { return endAsked.load(); });
    const size_t requests = server.Requests().size();
    EXPECT_EQ(d.DownLoad(Url("/files/drip.bin").c_str(), nullptr, nullptr, 1), -1);
    CSHttpDownloader::SetEndRequestCheck(nullptr);
    EXPECT_EQ(server.Requests().size(), requests);
}

// A stop from another thread ends a transfer whose server went silent (here long before its
// low-speed limit would): the client's end does not wait for a stalled patch server.
TEST_F(HttpDownloaderTest, AStopEndsATransferWhoseServerWentSilent) {
    struct FirstPiece : IDownloaderListener {
        std::atomic<bool> arrived{false};
        void OnDownloading() override { arrived.store(true); }
    } firstPiece;
    downloader.SetTimeouts(5, 120);
    server.SetFile("slow.bin", big);
    std::future<int> result = std::async(std::launch::async, [&] {
        return downloader.DownLoad(Url("/stall/slow.bin").c_str(), "slow.bin", &firstPiece, 1);
    });
    while (!firstPiece.arrived.load() && result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    }
    ASSERT_TRUE(firstPiece.arrived.load());
    downloader.StopDownload();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the transfer waits for the silent server";
    EXPECT_EQ(result.get(), -1);
    EXPECT_FALSE(downloader.IsCompleted());
}

// A stop from another thread ends a transfer at once wherever it waits: for the body after the
// headers came, for the answer to the header-only request, for the answer to the transfer's
// request. Nothing comes meanwhile, so only the stop can end these (the low-speed limit is far).
TEST_F(HttpDownloaderTest, AStopEndsATransferWaitingOnAServerThatSaysNothing) {
    server.SetFile("quiet.bin", big);
    server.SetUnanswered("mute.bin");
    server.SetFile("mute.bin", big);
    const struct {
        const char* what;
        const char* url;
        const char* path;
        bool headerOnly;      // QueryFileSize on its own
        const char* waitFor;  // the request the server sees before the stop
    } cases[] = {
        {"headers then nothing, to a file", "/silent/quiet.bin", "quiet.bin", false, "GET /silent/quiet.bin"},
        {"headers then nothing, to memory", "/silent/quiet.bin", nullptr, false, "GET /silent/quiet.bin"},
        {"no answer to the header-only request", "/files/mute.bin", nullptr, false, "HEAD /files/mute.bin"},
        {"no answer to QueryFileSize", "/files/mute.bin", nullptr, true, "HEAD /files/mute.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSHttpDownloader d;
        RecordingListener events;
        d.SetTimeouts(5, 120);
        std::future<int> result = std::async(std::launch::async, [&] {
            if (c.headerOnly)
                return d.QueryFileSize(Url(c.url).c_str()) ? 1 : -1;
            return d.DownLoad(Url(c.url).c_str(), c.path, &events, 1);
        });
        const auto seen = [&] {
            const auto requests = server.Requests();
            return std::count(requests.begin(), requests.end(), c.waitFor) > 0;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!seen() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(seen());
        // The client reads what the server sent before it waits: the headers, for a body's wait.
        if (std::string(c.waitFor).compare(0, 4, "GET ") == 0) {
            while (!events.started && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_TRUE(events.started);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        const auto asked = std::chrono::steady_clock::now();
        d.StopDownload();
        // A bound only against a hang: the stop wakes the wait, it does not wait for a time-out.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the stop was not heard";
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
        std::printf("[ measured ] %s: the transfer ended %lld ms after the stop\n", c.what,
                    static_cast<long long>(took.count()));
        EXPECT_EQ(result.get(), -1);
        EXPECT_FALSE(d.IsCompleted());
        if (std::string(c.waitFor).compare(0, 4, "GET ") == 0) {
            EXPECT_EQ(events.events, (std::vector<std::string>{"start", "stop", "failed"}));
        } else {
            EXPECT_TRUE(events.events.empty());  // the header-only request makes no listener call
        }
        // The stop went with the transfer it ended.
        EXPECT_EQ(d.DownLoad(Url("/files/small.txt").c_str(), nullptr, nullptr, 1), 1);
    }
}

TEST_F(HttpDownloaderTest, ScriptListenerRaisesItsEventPerPiece) {
    CDownloaderListener* scriptListener = CDownloaderListener::Create();
    scriptListener->SetEventID(2, 44);
    EXPECT_EQ(scriptListener->GetEventType(), 2);
    EXPECT_EQ(scriptListener->GetEventID(), 44);
    // Without a game script host the notifications go nowhere; the download is unaffected.
    EXPECT_EQ(downloader.DownLoad(Url("/files/small.txt").c_str(), nullptr, scriptListener, 1), 1);
    scriptListener->Release();
}

}  // namespace
