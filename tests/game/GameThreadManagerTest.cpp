/*
 * Drives a CGameThreadManager worker against a script host and checks which thread may run Lua at
 * each moment. A script asks for the worker through a binding, the end-of-frame switch hands it
 * the Lua state, the handler runs on the worker's thread, and script frames resume once the state
 * is back. The bindings are plain C functions, so they reach the host and the worker through
 * globals that the fixture fills before each test and clears afterwards. Scripts leave notes
 * tagged with their thread, and the tests compare that list to prove order and ownership.
 */
#include "game/GameThreadManager.h"
#include "game/script/LuaManager.h"
#include "game/script/ScriptEvents.h"

#include "foundation/Win32.h"
#include "support/LuaTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using gametest::ScriptHostTest;

namespace {

// Borrowed pointers: the fixture owns both objects, so these are valid between SetUp and TearDown.
CLuaManager* g_host = nullptr;
CGameThreadManager* g_worker = nullptr;
std::thread::id g_mainThread;
// Set by the test thread and polled by the worker inside a handler, hence atomic.
std::atomic<bool> g_release{false};

std::mutex g_notesLock;
std::vector<std::string> g_notes;  // what the scripts noted, in order, with the thread

void Note(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_notesLock);
    // A thread other than the one that ran SetUp counts as the worker: "work 0" noted there is
    // stored as "work 0@worker".
    g_notes.push_back(text + (std::this_thread::get_id() == g_mainThread ? "@main" : "@worker"));
}

// Returns a copy made under the lock, so a test can inspect it while the worker goes on adding
// notes.
std::vector<std::string> Notes() {
    std::lock_guard<std::mutex> guard(g_notesLock);
    return g_notes;
}

int StartBinding(lua_State* L) {
    // Scripts pass the two event numbers, the handler name and an optional thread count, while
    // start takes the count first: startWorker(2, 7, "Work") becomes start(1, 2, 7, "Work").
    lua_pushinteger(L,
                    g_worker->start(static_cast<int>(luaL_optnumber(L, 4, 1)), static_cast<int>(luaL_checknumber(L, 1)),
                                    static_cast<int>(luaL_checknumber(L, 2)), luaL_checkstring(L, 3)));
    return 1;
}
int StopBinding(lua_State*) {
    g_worker->stop();
    return 0;
}
int SvcBinding(lua_State* L) {
    lua_pushinteger(L, g_worker->svc());
    return 1;
}
int NoteBinding(lua_State* L) {
    Note(luaL_checkstring(L, 1));
    return 0;
}
int SleepBinding(lua_State* L) {
    Sleep(static_cast<DWORD>(luaL_checknumber(L, 1)));
    return 0;
}
// Waits (on the worker) until the test lets it go.
int WaitForReleaseBinding(lua_State*) {
    // Bounded at 20000 sleeps of 1 ms, so a test that never releases the handler still ends.
    for (int i = 0; i < 20000 && !g_release.load(); ++i)
        Sleep(1);
    return 0;
}
int OpenBindings(lua_State* L) {
    lua_register(L, "startWorker", StartBinding);
    lua_register(L, "stopWorker", StopBinding);
    lua_register(L, "svcNow", SvcBinding);
    lua_register(L, "note", NoteBinding);
    lua_register(L, "sleepMs", SleepBinding);
    lua_register(L, "waitForRelease", WaitForReleaseBinding);
    return 0;
}

class ScriptWorker : public ScriptHostTest {
protected:
    void SetUp() override {
        ScriptHostTest::SetUp();
        g_host = host.get();
        g_mainThread = std::this_thread::get_id();
        // The globals outlive a test, so the release flag and the notes of the previous one must
        // be reset.
        g_release = false;
        {
            std::lock_guard<std::mutex> guard(g_notesLock);
            g_notes.clear();
        }
        OpenBindings(L());
        // Has to be installed before the worker is constructed on the next line.
        SetLuaManagerAccessor([]() { return g_host; });
        worker = std::make_unique<CGameThreadManager>();  // finds the host through the accessor
        g_worker = worker.get();
    }
    void TearDown() override {
        // Lets a handler still waiting, as after a failed assertion, leave its loop. The worker is
        // destroyed next, while the globals and the host that its script may use are still there.
        g_release = true;
        worker.reset();
        g_worker = nullptr;
        g_host = nullptr;
        ScriptHostTest::TearDown();
    }

    // One frame as the game manager runs it: native while the worker owns the state, else the
    // frame event; then the end-of-frame switch.
    void Frame() {
        if (host->IsCanNotExecuteLua())
            ++nativeFrames;
        else if (!host->IsExecuting())
            host->CallEvent(ScriptEvent::System, ScriptEvent::GameRunOnce, nullptr);
        // Reached after native frames too. A start requested by this frame's script takes effect
        // here, so one Frame() can both ask for the worker and hand it the state.
        host->EndFrame();
    }

    // Waits until the worker has handed the state back after `runs` runs (bounded).
    void WaitUntilRuns(int runs) {
        for (int i = 0; i < 20000; ++i) {
            // Both conditions count: a finished run does not by itself show that the state has
            // been given back.
            if (worker->GetRunCount() >= runs && !host->IsCanNotExecuteLua())
                return;
            Sleep(1);
        }
        // FAIL leaves this helper but not the calling test, which goes on to its next statement.
        FAIL() << "the worker did not finish";
    }

    std::unique_ptr<CGameThreadManager> worker;
    int nativeFrames = 0;
};

TEST_F(ScriptWorker, HandlerRunsAfterTheStartingFrameWithItsRunNumberThenFramesResume) {
    // The 20 ms sleep gives a worker that starts too early time to show itself: runs must still be
    // empty when the starting frame goes on. The handler reads its run number from the stream, so
    // the first run records "2/7/0".
    ASSERT_EQ(Run(R"(
        frames, runs = 0, {}
        function OnFrame()
          frames = frames + 1
          if startNow then
            startNow = false
            startResult = startWorker(2, 7, "Work")
            sleepMs(20)
            ranDuringStartingFrame = #runs > 0
            note("frame that started")
          end
        end
        function Work(t, id, s)
          note("work " .. int32(s))
          runs[#runs + 1] = t .. "/" .. id .. "/" .. int32(s)
        end
        startNow = true
    )"),
              "");
    host->RegisterEvent(ScriptEvent::System, ScriptEvent::GameRunOnce, "OnFrame");
    Frame();
    WaitUntilRuns(1);  // the test reads the state only once the worker has given it back
    EXPECT_EQ(Eval("startResult"), "1");
    EXPECT_EQ(Eval("ranDuringStartingFrame"), "false");
    Frame();
    EXPECT_EQ(Eval("frames"), "2");  // script-driven again
    EXPECT_EQ(nativeFrames, 0);      // the worker needed no further frame

    // The same worker is started again without a stop in between, so its run number goes on to 1.
    ASSERT_EQ(Run("startNow = true"), "");
    Frame();
    WaitUntilRuns(2);
    EXPECT_EQ(Eval("table.concat(runs, ',')"), "2/7/0,2/7/1");
    EXPECT_EQ(Notes(), (std::vector<std::string>{"frame that started@main", "work 0@worker", "frame that started@main",
                                                 "work 1@worker"}));
    EXPECT_TRUE(host->HasHandler(2, 7));  // until stop
    worker->stop();
    EXPECT_FALSE(host->HasHandler(2, 7));
    EXPECT_EQ(worker->GetThreadCount(), 0);
}

TEST_F(ScriptWorker, MainThreadRunsNoLuaWhileTheWorkerOwnsTheState) {
    ASSERT_EQ(Run(R"(
        function OnFrame() note("frame") if startNow then startNow = false startWorker(2, 1, "Work") end end
        function Work() note("work begins") waitForRelease() note("work ends") end
        function OnMemory() note("memory event") end
        function OnLogin(t, id, s) note("login " .. int32(s)) end
        startNow = true
    )"),
              "");
    host->RegisterEvent(ScriptEvent::System, ScriptEvent::GameRunOnce, "OnFrame");
    host->RegisterEvent(ScriptEvent::System, ScriptEvent::OnMemory, "OnMemory");
    host->RegisterEvent(ScriptEvent::System, ScriptEvent::OnLoginResult, "OnLogin");
    Frame();
    // Two notes mean "frame" and "work begins": from then on the handler sits in waitForRelease
    // and keeps the state.
    for (int i = 0; i < 20000 && Notes().size() < 2; ++i) {
        Frame();
        Sleep(1);
    }
    ASSERT_EQ(Notes().size(), 2u);  // the worker holds the state now
    EXPECT_FALSE(host->CanUseStateOnThisThread());

    // What reaches the main thread meanwhile: memory warnings, platform events, frames, a reload.
    EXPECT_EQ(host->Collect(), 1);
    EXPECT_FALSE(host->CallEvent(ScriptEvent::System, ScriptEvent::OnMemory, nullptr));
    {
        // The stream is gone at the end of this block, long before delivery, so the later "login
        // 5" shows that the queued event does not depend on the caller's object.
        CStreamSerialize stream;
        stream.writeInt(5);
        EXPECT_FALSE(host->CallEvent(ScriptEvent::System, ScriptEvent::OnLoginResult, &stream));
    }
    // This load and the reset below both return 0 and leave the scripts intact: their handlers
    // still run after the release.
    EXPECT_EQ(host->DoFile("gamedata/script/game.lua"), 0);
    EXPECT_EQ(host->Reset(), 0);
    EXPECT_EQ(host->DeliverQueuedEvents(), 0);
    for (int i = 0; i < 3; ++i)
        Frame();
    // The queue survives the delivery attempt and the three native frames.
    EXPECT_EQ(host->GetQueuedEventCount(), 3u);
    EXPECT_EQ(Notes().size(), 2u);

    g_release = true;
    WaitUntilRuns(1);
    // A lower bound, because the polling loop above adds a number of native frames that depends on
    // timing.
    EXPECT_GE(nativeFrames, 3);
    Frame();
    // The queued events run on the main thread in the order they were raised, ahead of the frame's
    // own event.
    EXPECT_EQ(Notes(), (std::vector<std::string>{"frame@main", "work begins@worker", "work ends@worker",
                                                 "memory event@main", "login 5@main", "frame@main"}));
    EXPECT_EQ(host->GetQueuedEventCount(), 0u);
}

TEST_F(ScriptWorker, AFailingHandlerStillReturnsToScriptFrames) {
    ASSERT_EQ(Run(R"(
        frames = 0
        function OnFrame() frames = frames + 1 if frames == 1 then startWorker(2, 3, "Broken") end end
        function Broken() error("worker broke") end
    )"),
              "");
    host->RegisterEvent(ScriptEvent::System, ScriptEvent::GameRunOnce, "OnFrame");
    // Capture starts before the hand-over, since the worker may print its error while the main
    // thread waits.
    testing::internal::CaptureStdout();
    Frame();
    // A run that ends in a Lua error counts too, otherwise this wait would time out.
    WaitUntilRuns(1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("test:4: worker broke\nUnable to call Lua event handler: 'Broken'\n"), std::string::npos) << out;
    Frame();
    Frame();
    EXPECT_EQ(Eval("frames"), "3");
    EXPECT_FALSE(host->IsCanNotExecuteLua());
}

TEST_F(ScriptWorker, StoppingOrDeletingBeforeTheHandOverWithdrawsTheRequest) {
    ASSERT_EQ(Run(R"(
        frames = 0
        function OnFrame()
          frames = frames + 1
          if frames == 1 then startWorker(2, 4, "Work") stopWorker() end
          if frames == 3 then svcResult = svcNow() end       -- would wait for itself: returns at once
          if frames == 4 then zeroThreads = startWorker(2, 4, "Work", 0) end
        end
        function Work() note("work") end
    )"),
              "");
    host->RegisterEvent(ScriptEvent::System, ScriptEvent::GameRunOnce, "OnFrame");
    // Frame 1 starts and stops, frame 3 calls svc, frame 4 asks for zero threads. Had one of these
    // left a request pending, the next frame would have been native and the count would stay below
    // 5.
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(Eval("frames"), "5");  // never native
    EXPECT_EQ(nativeFrames, 0);
    EXPECT_EQ(Eval("svcResult"), "0");
    EXPECT_EQ(Eval("zeroThreads"), "0");
    EXPECT_FALSE(host->HasHandler(2, 4));
    EXPECT_TRUE(Notes().empty());

    // Deleted while it waits for the frame to end (the script's delete): no hang, frames go on.
    ASSERT_EQ(Run("startWorker(2, 5, 'Work')"), "");
    // The script ran outside Frame(), so no end of frame has followed and the switch is merely
    // requested.
    EXPECT_TRUE(host->IsCanNotExecuteLuaNext());
    // Destruction must withdraw the request: otherwise the next end of frame would go native with
    // no worker left to switch back.
    worker.reset();
    g_worker = nullptr;
    EXPECT_FALSE(host->IsCanNotExecuteLuaNext());
    Frame();
    EXPECT_FALSE(host->IsCanNotExecuteLua());
    EXPECT_EQ(Eval("frames"), "6");
    EXPECT_TRUE(Notes().empty());
}

TEST_F(ScriptWorker, DefersToAMainThreadThatIsStillInLua) {
    // Native mode switched on directly from a running script: the worker waits until the main
    // thread has left Lua; events the same script raises meanwhile still run on the main thread.
    ASSERT_EQ(Run(R"(
        function Kick()
          startWorker(2, 6, "Work")
        end
        function Work() note("work") end
        function Inner() note("inner") end
    )"),
              "");
    host->RegisterEvent(2, 8, "Kick");
    host->RegisterEvent(2, 9, "Inner");
    // The lambda captures nothing, so it converts to a Lua C function and has to use g_host.
    lua_register(L(), "nativeNow", [](lua_State*) {
        // With 0 as second argument the switch applies at once, without waiting for the end of a
        // frame.
        g_host->SetCanNotExecuteLua(true, 0);
        Sleep(20);
        // Runs nested and immediately rather than being queued, because the main thread is still
        // inside Lua.
        g_host->CallEvent(2, 9, nullptr);
        Note("main leaves Lua");
        return 0;
    });
    ASSERT_EQ(Run("function Kick2() Kick() nativeNow() end"), "");
    host->RegisterEvent(2, 10, "Kick2");
    // No Frame() is involved: the worker gets its turn when this call has left Lua.
    EXPECT_TRUE(host->CallEvent(2, 10, nullptr));
    WaitUntilRuns(1);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"inner@main", "main leaves Lua@main", "work@worker"}));
}

}  // namespace
