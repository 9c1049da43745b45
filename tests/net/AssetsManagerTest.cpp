#include "net/AssetsManager.h"
#include "foundation/FileSystem.h"
#include "foundation/text/StringConvert.h"
#include "game/script/LuaManager.h"
#include "net/HttpTestServer.h"
#include "net/PatchArchiveWriter.h"
#include "net/PatchLimits.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <sys/mount.h>

namespace fs = std::filesystem;
using nettest::MakePatch;
using nettest::VersionBytes;

namespace {

struct Event {
    int code;
    intptr_t a, b;
    std::wstring name;  // PUWM_UPDATING: the file's name
    int cur = 0;
};

class RecordingManager : public AssetsManager {
public:
    explicit RecordingManager(const std::wstring& root) { m_dataRoot = root; }
    std::vector<Event> events;

protected:
    void OnUpdateEvent(int code, intptr_t a, intptr_t b) override {
        Event e{code, a, b, {}};
        if (code == PUWM_UPDATING) {
            const auto* f = reinterpret_cast<const TUnpackFile*>(a);
            e.name = f->pFileName;
            e.cur = f->iCurFile;
        }
        events.push_back(e);
    }
};

class AssetsManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        fs::create_directories(tmp.path() + "/bundle");
        fs::create_directories(tmp.path() + "/docs");
        SetBundleDirectory((tmp.path() + "/bundle").c_str());
        SetDocumentsDirectory((tmp.path() + "/docs").c_str());
        SetFileRootDirectoryW(nullptr);
        Utf8ToWideString((tmp.path() + "/bundle").c_str(), root);
        base = server.Url() + "/files";
    }
    void TearDown() override {
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }
    void ServerVersion(int v) {
        server.SetFile("versionid.dat", VersionBytes(v));
        server.SetFile("VersionID.dat", VersionBytes(v));
    }
    // Runs Logic until the event `last` has been delivered (bounded).
    void RunUntil(RecordingManager& m, int last) {
        for (int i = 0; i < 2000; ++i) {
            m.Logic();
            for (const Event& e : m.events)
                if (e.code == last)
                    return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "event " << last << " never came";
    }
    std::vector<int> Codes(const RecordingManager& m, bool withDownloads = false) {
        std::vector<int> out;
        for (const Event& e : m.events)
            if (withDownloads || (e.code < PDLWM_STARTDOWNLOAD || e.code > PDLWM_FAILEDDOWNLOAD))
                if (out.empty() || out.back() != e.code || e.code != PUWM_UPDATING)
                    out.push_back(e.code);
        return out;
    }

    testsupport::TempDir tmp;
    nettest::HttpTestServer server;
    std::wstring root;
    std::string base;
};

TEST_F(AssetsManagerTest, CheckReportsSizeAndCount) {
    const struct {
        const char* name;
        int local, newest;
        std::vector<std::pair<std::string, int>> patches;
        intptr_t total;
        intptr_t count;
    } cases[] = {
        {"direct", 5, 8, {{"5_8.7z", 1000}}, 1000, 1},
        {"chain", 5, 8, {{"5_6.7z", 10}, {"6_7.7z", 20}, {"7_8.7z", 30}}, 60, 3},
        {"broken chain", 5, 8, {{"5_6.7z", 10}, {"7_8.7z", 30}}, -1, 1},
        {"one step missing", 5, 6, {}, -1, 0},
        {"up to date", 8, 8, {}, 0, 0},
        {"no local version", -1, 2, {{"0_2.7z", 7}}, 7, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* n : {"5_8.7z", "5_6.7z", "6_7.7z", "7_8.7z", "0_2.7z"})
            server.SetFile(n, "");
        fs::remove(tmp.path() + "/docs/versionid.dat");
        if (c.local >= 0)
            tmp.write("docs/versionid.dat", VersionBytes(c.local));
        ServerVersion(c.newest);
        // A missing patch answers 404: the test server serves only names it holds.
        nettest::HttpTestServer patches;
        for (const auto& p : c.patches)
            patches.SetFile(p.first, std::string(p.second, 'p'));
        patches.SetFile("versionid.dat", VersionBytes(c.newest));
        RecordingManager m(root);
        m.AddPatchUrl((server.Url() + "/nothing").c_str());  // a server that fails is skipped
        m.AddPatchUrl((patches.Url() + "/files").c_str());
        ASSERT_TRUE(m.RequestCheckUpdate());
        RunUntil(m, PUWM_CHECKUPDATE);
        ASSERT_EQ(m.events.size(), 1u);
        EXPECT_EQ(m.events[0].a, c.total);
        EXPECT_EQ(m.events[0].b, c.count);
    }
}

// 5 to 8 over chained patches: 5_8 and 5_7 are missing, 5_6 installs, 6_8 is missing, 6_7
// installs, 7_8 installs.
TEST_F(AssetsManagerTest, UpdatesOverChainedPatches) {
    tmp.write("docs/versionid.dat", VersionBytes(5));
    tmp.write("docs/data/old.txt", "old");
    ServerVersion(8);
    server.SetFile("5_6.7z", MakePatch(6, {{"data\\six.txt", "6"}}, {}, {"data\\old.txt"}));
    server.SetFile("6_7.7z", MakePatch(7, {{"data\\seven.txt", "7"}}, {}, {}));
    server.SetFile("7_8.7z", MakePatch(8, {}, {{"data\\six.txt", "six"}}, {}));
    RecordingManager m(root);
    m.AddPatchUrl(base.c_str());
    ASSERT_TRUE(m.RequestUpdate());
    EXPECT_FALSE(m.RequestUpdate());  // one request at a time
    RunUntil(m, PWM_READYFORRUN);
    const Event& end = m.events.back();
    EXPECT_EQ(end.code, PWM_READYFORRUN);
    EXPECT_EQ(end.a, PUWM_PATCHSUCCESS);
    EXPECT_EQ(end.b, kReadyForRunMark);
    EXPECT_EQ(tmp.read("docs/data/six.txt"), "six");
    EXPECT_EQ(tmp.read("docs/data/seven.txt"), "7");
    EXPECT_FALSE(fs::exists(tmp.path() + "/docs/data/old.txt"));
    EXPECT_EQ(tmp.read("docs/versionid.dat"), VersionBytes(8));
    // Each archive went once it was installed: none holds its room after the run.
    EXPECT_FALSE(fs::exists(tmp.path() + "/docs/patch.tmp"));

    std::vector<std::pair<intptr_t, intptr_t>> tried, raised;
    for (const Event& e : m.events) {
        if (e.code == PWM_READYFORDOWNLOAD)
            tried.push_back({e.a, e.b});
        if (e.code == PUWM_VERSIONUPDATED)
            raised.push_back({e.a, e.b});
    }
    EXPECT_EQ(tried, (std::vector<std::pair<intptr_t, intptr_t>>{{5, 8}, {5, 7}, {5, 6}, {6, 8}, {6, 7}, {7, 8}}));
    EXPECT_EQ(raised, (std::vector<std::pair<intptr_t, intptr_t>>{{5, 6}, {6, 7}, {7, 8}}));
    // Each progress event kept its own file's name although Logic ran after the installer moved on.
    std::vector<std::wstring> names;
    for (const Event& e : m.events)
        if (e.code == PUWM_UPDATING)
            names.push_back(e.name);
    EXPECT_EQ(names,
              (std::vector<std::wstring>{L"data\\six.txt", L"data\\old.txt", L"data\\seven.txt", L"data\\six.txt"}));
}

TEST_F(AssetsManagerTest, DirectPatchEventsInOrder) {
    tmp.write("docs/versionid.dat", VersionBytes(5));
    ServerVersion(8);
    server.SetFile("5_8.7z", MakePatch(8, {{"a.txt", "a"}}, {}, {}));
    RecordingManager m(root);
    m.AddPatchUrl(base.c_str());
    ASSERT_TRUE(m.RequestUpdate());
    RunUntil(m, PWM_READYFORRUN);
    EXPECT_EQ(Codes(m), (std::vector<int>{PWM_READYFORBEGIN, PWM_READYFORDOWNLOAD, PWM_READYFORUPDATE, PUWM_STARTUPDATE,
                                          PUWM_UPDATING, PUWM_ENDUPDATE, PUWM_VERSIONUPDATED, PWM_READYFORRUN}));
    const auto all = Codes(m, true);
    EXPECT_NE(std::find(all.begin(), all.end(), PDLWM_ENDDOWNLOAD), all.end());
}

TEST_F(AssetsManagerTest, MaliciousPatchChangesNothing) {
    tmp.write("docs/versionid.dat", VersionBytes(5));
    tmp.write("docs/data/keep.txt", "keep");
    ServerVersion(6);
    nettest::PatchMembers evil = {{"versionid.dat", VersionBytes(6)},
                                  {"add.txt", nettest::FileList({"data\\fine.txt", "..\\..\\outside.txt"})},
                                  {"modify.txt", nettest::FileList({})},
                                  {"remove.txt", nettest::FileList({"data\\keep.txt"})},
                                  {"add/data/fine.txt", "fine"},
                                  {"add/../../outside.txt", "evil"}};
    server.SetFile("5_6.7z", nettest::Write7z(evil));
    RecordingManager m(root);
    m.AddPatchUrl(base.c_str());
    ASSERT_TRUE(m.RequestUpdate());
    RunUntil(m, PWM_READYFORRUN);
    EXPECT_EQ(m.events.back().a, PUWM_PATCHFAILED);
    EXPECT_EQ(tmp.read("docs/versionid.dat"), VersionBytes(5));
    EXPECT_EQ(tmp.read("docs/data/keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(tmp.path() + "/docs/data/fine.txt"));
    EXPECT_FALSE(fs::exists(tmp.path() + "/outside.txt"));
}

TEST_F(AssetsManagerTest, EndingsWithoutAnInstall) {
    const struct {
        const char* name;
        int local;   // -1: no local version file, -2: an empty one
        int server;  // -1: no version file on the server
        intptr_t result;
        bool begins;
    } cases[] = {
        {"up to date", 8, 8, PUWM_NEWESTVERSION, true},
        {"no local version", -1, 8, PUWM_PATCHFAILED, false},
        {"empty local version", -2, 8, PUWM_PATCHFAILED, false},
        {"no server version", 5, -1, PUWM_DOWNLOADVERFILEFAILED, false},
        {"no patch leaves 5", 5, 8, PUWM_PATCHFAILED, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(tmp.path() + "/docs/versionid.dat");
        if (c.local != -1)
            tmp.write("docs/versionid.dat", c.local >= 0 ? VersionBytes(c.local) : std::string());
        testing::internal::CaptureStdout();
        nettest::HttpTestServer s;
        if (c.server >= 0)
            s.SetFile("VersionID.dat", VersionBytes(c.server));
        RecordingManager m(root);
        m.AddPatchUrl((s.Url() + "/files").c_str());
        ASSERT_TRUE(m.RequestUpdate());
        RunUntil(m, PWM_READYFORRUN);
        EXPECT_EQ(m.events.back().a, c.result);
        const auto codes = Codes(m);
        EXPECT_EQ(codes.front() == PWM_READYFORBEGIN, c.begins);
        // A version file that cannot be read stops every update: the terminal says which.
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said.find("Patch update: the version file " + tmp.path() +
                            "/docs/versionid.dat is missing or shorter than 4 bytes") != std::string::npos,
                  c.local < 0)
            << said;
    }
}

// A patch archive larger than the free space of the documents' file system (a tmpfs of 1 MiB here):
// announced, it is refused before its body; sent without a length, its write fails when the disk
// is full. Either way one line names the sizes on the terminal and in the script log, nothing of
// the archive stays, and the data is as it was.
TEST_F(AssetsManagerTest, AnArchiveLargerThanTheFreeSpaceIsRefusedNamingTheSizes) {
    const std::string docs = tmp.path() + "/docs";
    if (::mount("tmpfs", docs.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{docs};
    CLuaManager::OpenLuaLog();
    ServerVersion(6);
    // Two megabytes that do not compress: the archive alone cannot fit.
    std::string archive(2u << 20, '\0');
    uint32_t x = 12345;
    for (char& c : archive) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    server.SetFile("5_6.7z", archive);
    const struct {
        const char* kind;
        std::string expected;  // the start of the line
    } cases[] = {
        {"files",
         "Download of " + server.Url() + "/files/5_6.7z refused: it brings 2097152 bytes, and " + docs + " has "},
        {"chunked",
         "Download of " + server.Url() + "/chunked/5_6.7z failed: writing " + docs + "/patchtemp.tmp stopped after "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        tmp.write("docs/versionid.dat", VersionBytes(5));
        tmp.write("docs/data/keep.txt", "keep");
        testing::internal::CaptureStdout();
        RecordingManager m(root);
        m.SetVersionUrl(base.c_str());
        m.AddPatchUrl((server.Url() + "/" + c.kind).c_str());
        ASSERT_TRUE(m.RequestUpdate());
        RunUntil(m, PWM_READYFORRUN);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(m.events.back().a, PUWM_PATCHFAILED);
        const size_t at = said.find(c.expected);
        ASSERT_NE(at, std::string::npos) << said;
        const std::string line = said.substr(at, said.find('\n', at) - at);
        // The free space named is what the small file system has.
        const size_t has = line.rfind(" has ");
        ASSERT_NE(has, std::string::npos) << line;
        const long long free = std::atoll(line.c_str() + has + 5);
        EXPECT_GT(free, 0) << line;
        EXPECT_LT(free, 1ll << 20) << line;
        EXPECT_EQ(line.substr(line.size() - 11), " bytes free") << line;
        EXPECT_NE(tmp.read("docs/lua_log.txt").find(":" + line + "\n"), std::string::npos)
            << tmp.read("docs/lua_log.txt");
        EXPECT_EQ(tmp.read("docs/versionid.dat"), VersionBytes(5));
        EXPECT_EQ(tmp.read("docs/data/keep.txt"), "keep");
        for (const char* left : {"patchtemp.tmp", "patch.tmp", "patchstage.tmp"})
            EXPECT_FALSE(fs::exists(docs + "/" + left)) << left;
    }
}

// Without a patch to it, a far-off server version would be walked down one request per version:
// a run asks for a bounded number of patches and then gives up.
TEST_F(AssetsManagerTest, AFarOffServerVersionIsGivenUpAfterABoundedWalk) {
    tmp.write("docs/versionid.dat", VersionBytes(5));
    server.SetFile("VersionID.dat", VersionBytes(2147483646));
    RecordingManager m(root);
    m.AddPatchUrl(base.c_str());
    ASSERT_TRUE(m.RequestUpdate());
    RunUntil(m, PWM_READYFORRUN);
    EXPECT_EQ(m.events.back().a, PUWM_PATCHFAILED);
    size_t patchRequests = 0;
    for (const std::string& request : server.Requests())
        patchRequests += request.find(".7z") != std::string::npos;
    EXPECT_EQ(patchRequests, 1024u);
}

// A version file is a few bytes, a patch no more than announced or accepted: a server sending without
// end is cut off, the update fails, and nothing of what it sent stays on the disk.
TEST_F(AssetsManagerTest, EndlessAnswersAreCutOffAndLeaveNothing) {
    const PatchLimits saved = GetPatchLimits();
    PatchLimits limits;
    limits.maxDownloadBytes = 256 * 1024;
    SetPatchLimits(limits);
    ServerVersion(6);
    server.SetFile("5_6.7z", MakePatch(6, {{"a.txt", "a"}}, {}, {}));
    const struct {
        const char* what;
        std::string versionUrl;
        std::string patchUrl;
        intptr_t result;
    } cases[] = {
        {"endless version file", "", server.Url() + "/endless", PUWM_DOWNLOADVERFILEFAILED},
        {"endless patch", base, server.Url() + "/endless", PUWM_PATCHFAILED},
        {"patch past its announced length", base, server.Url() + "/overrun", PUWM_PATCHFAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tmp.write("docs/versionid.dat", VersionBytes(5));
        RecordingManager m(root);
        m.SetVersionUrl(c.versionUrl.c_str());
        m.AddPatchUrl(c.patchUrl.c_str());
        ASSERT_TRUE(m.RequestUpdate());
        RunUntil(m, PWM_READYFORRUN);
        EXPECT_EQ(m.events.back().a, c.result);
        EXPECT_EQ(tmp.read("docs/versionid.dat"), VersionBytes(5));
        for (const char* left : {"versionid.tmp", "patchtemp.tmp", "patch.tmp", "patchstage.tmp", "a.txt"})
            EXPECT_FALSE(fs::exists(tmp.path() + "/docs/" + left)) << left;
    }
    EXPECT_LT(server.EndlessBytesSent(), 64u << 20);
    SetPatchLimits(saved);
}

// What a run cut short leaves (a partial version file or patch, the last archive, the staging
// folder) goes when the next run starts, and when the client starts.
TEST_F(AssetsManagerTest, LeftoversOfAnInterruptedRunAreRemoved) {
    const auto leave = [this] {
        tmp.write("docs/versionid.tmp", std::string(1000, 'v'));
        tmp.write("docs/patchtemp.tmp", std::string(1000, 'p'));
        tmp.write("docs/patch.tmp", "last archive");
        tmp.write("docs/patchstage.tmp/m0", "staged");
    };
    const auto gone = [this] {
        for (const char* left : {"versionid.tmp", "patchtemp.tmp", "patch.tmp", "patchstage.tmp"})
            EXPECT_FALSE(fs::exists(tmp.path() + "/docs/" + left)) << left;
    };
    tmp.write("docs/versionid.dat", VersionBytes(8));
    ServerVersion(8);
    leave();
    RecordingManager m(root);
    m.AddPatchUrl(base.c_str());
    ASSERT_TRUE(m.RequestUpdate());
    RunUntil(m, PWM_READYFORRUN);
    EXPECT_EQ(m.events.back().a, PUWM_NEWESTVERSION);
    gone();
    leave();
    RemoveGamePatchLeftovers();
    gone();
    EXPECT_EQ(tmp.read("docs/versionid.dat"), VersionBytes(8));
}

TEST_F(AssetsManagerTest, StopFailsThisAndLaterUpdates) {
    tmp.write("docs/versionid.dat", VersionBytes(5));
    ServerVersion(8);
    RecordingManager m(root);
    m.AddPatchUrl(base.c_str());
    m.RequestStop();
    ASSERT_TRUE(m.RequestUpdate());
    RunUntil(m, PWM_READYFORRUN);
    ASSERT_EQ(m.events.size(), 1u);
    EXPECT_EQ(m.events[0].a, PUWM_PATCHFAILED);
    RecordingManager none(root);
    ASSERT_TRUE(none.RequestUpdate());  // no patch URL: nothing is posted
    while (none.IsBusy())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    none.Logic();
    EXPECT_TRUE(none.events.empty());
}

// How long `stop` takes to return, in milliseconds, printed for the record.
long long TimedStop(AssetsManager& m, const char* what) {
    const auto asked = std::chrono::steady_clock::now();
    m.RequestStop();
    const long long took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    std::printf("[ measured ] RequestStop during %s returned after %lld ms\n", what, took);
    return took;
}

bool WaitFor(const std::function<bool()>& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!seen() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return seen();
}

// A stop reaches the check's own transfers wherever they wait on a server that says nothing: the
// version file (headers, then nothing) and the patch size (no answer at all). The stopped check
// reports as one no server answered; the stop does not hold a later check.
TEST_F(AssetsManagerTest, RequestStopEndsACheckWaitingOnASilentServer) {
    tmp.write("docs/versionid.dat", VersionBytes(5));
    ServerVersion(8);
    nettest::HttpTestServer mute;
    mute.SetFile("versionid.dat", VersionBytes(8));
    mute.SetFile("5_8.7z", std::string(1000, 'p'));
    mute.SetUnanswered("5_8.7z");
    const struct {
        std::string what, base, waitFor;
        nettest::HttpTestServer* server;
    } cases[] = {
        {"a check's version file", server.Url() + "/silent", "GET /silent/versionid.dat", &server},
        {"a check's patch size", mute.Url() + "/files", "HEAD /files/5_8.7z", &mute},
    };
    const auto fromSecond = [&] {
        const auto requests = server.Requests();
        return std::count(requests.begin(), requests.end(), "GET /files/versionid.dat");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto secondBefore = fromSecond();
        RecordingManager m(root);
        m.AddPatchUrl(c.base.c_str());
        m.AddPatchUrl(base.c_str());  // never reached: the stop ends the whole check
        ASSERT_TRUE(m.RequestCheckUpdate());
        ASSERT_TRUE(WaitFor([&] {
            const auto requests = c.server->Requests();
            return std::count(requests.begin(), requests.end(), c.waitFor) > 0;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(m.IsBusy());
        // Only a guard against a hang: the transfers are woken, no time-out ends them.
        EXPECT_LT(TimedStop(m, c.what.c_str()), 5000);
        EXPECT_FALSE(m.IsBusy());
        m.Logic();
        ASSERT_EQ(m.events.size(), 1u);
        EXPECT_EQ(m.events[0].code, PUWM_CHECKUPDATE);
        EXPECT_EQ(m.events[0].a, -1);
        EXPECT_EQ(fromSecond(), secondBefore);

        // The next check runs as usual.
        server.SetFile("5_8.7z", std::string(1000, 'p'));
        RecordingManager next(root);
        next.AddPatchUrl(base.c_str());
        ASSERT_TRUE(next.RequestCheckUpdate());
        RunUntil(next, PUWM_CHECKUPDATE);
        EXPECT_EQ(next.events[0].a, 1000);
        EXPECT_EQ(next.events[0].b, 1);
    }
}

// An update's version file search ends with the stop: the next server is not asked.
TEST_F(AssetsManagerTest, RequestStopEndsAnUpdateWaitingOnASilentServer) {
    tmp.write("docs/versionid.dat", VersionBytes(5));
    ServerVersion(8);
    RecordingManager m(root);
    m.AddPatchUrl((server.Url() + "/silent").c_str());
    m.AddPatchUrl((server.Url() + "/silent").c_str());
    ASSERT_TRUE(m.RequestUpdate());
    const auto asked = [&] {
        const auto requests = server.Requests();
        return std::count(requests.begin(), requests.end(), "GET /silent/VersionID.dat");
    };
    ASSERT_TRUE(WaitFor([&] { return asked() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LT(TimedStop(m, "an update's version file"), 5000);
    m.Logic();
    ASSERT_FALSE(m.events.empty());
    EXPECT_EQ(m.events.back().code, PWM_READYFORRUN);
    EXPECT_EQ(m.events.back().a, PUWM_PATCHFAILED);
    EXPECT_EQ(asked(), 1);
    EXPECT_EQ(tmp.read("docs/versionid.dat"), VersionBytes(5));
}

// The install's unpack hears the stop between blocks: a patch whose one file unpacks to 512 MiB,
// stopped once a little of it is staged, ends without the rest being unpacked; the staged part
// goes and the data stay as they were.
TEST_F(AssetsManagerTest, RequestStopEndsABigUnpack) {
    constexpr uint64_t kBig = 512ull << 20;
    tmp.write("docs/versionid.dat", VersionBytes(5));
    ServerVersion(6);
    server.SetFile("5_6.7z", nettest::MakePatchWithLargeFile(6, "data\\big.bin", kBig));
    RecordingManager m(root);
    m.AddPatchUrl(base.c_str());
    ASSERT_TRUE(m.RequestUpdate());
    const std::string stage = tmp.path() + "/docs/patchstage.tmp";
    // The most the staging folder's files held at any time, watched until the run has ended.
    std::atomic<uint64_t> mostStaged{0};
    std::atomic<bool> ended{false};
    std::thread watch([&] {
        while (!ended.load()) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(stage, ec)) {
                const uintmax_t size = fs::file_size(entry.path(), ec);
                if (!ec && size > mostStaged.load())
                    mostStaged.store(size);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const bool staging = WaitFor([&] { return mostStaged.load() >= (1u << 20); });
    const uint64_t stagedAtStop = mostStaged.load();
    EXPECT_LT(TimedStop(m, "a big unpack"), 5000);
    ended.store(true);
    watch.join();
    ASSERT_TRUE(staging);
    // Stopped inside the file, far from its end.
    EXPECT_LT(mostStaged.load(), kBig / 2);
    m.Logic();
    ASSERT_FALSE(m.events.empty());
    EXPECT_EQ(m.events.back().code, PWM_READYFORRUN);
    EXPECT_EQ(m.events.back().a, PUWM_PATCHFAILED);
    for (const Event& e : m.events)
        EXPECT_NE(e.code, PUWM_VERSIONUPDATED);
    EXPECT_FALSE(fs::exists(stage));
    EXPECT_FALSE(fs::exists(tmp.path() + "/docs/data/big.bin"));
    EXPECT_EQ(tmp.read("docs/versionid.dat"), VersionBytes(5));
    std::printf("[ measured ] %llu of %llu bytes were staged when the stop was asked\n",
                static_cast<unsigned long long>(stagedAtStop), static_cast<unsigned long long>(kBig));
}

}  // namespace
