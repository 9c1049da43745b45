#pragma once
// The script host of the binding tests: what the scripts started through the packages (the game's
// managers, the engine) is taken down with the host, in the client's shutdown order.
#include "support/LuaTestSupport.h"
#include "support/TestTeardown.h"

namespace scripttest {

class ScriptBindingTest : public gametest::ScriptHostTest {
protected:
    void TearDown() override {
        gametest::ScriptHostTest::TearDown();
        testsupport::ReleaseGameState();
    }
};

}  // namespace scripttest
