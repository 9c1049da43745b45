// The client run with a script that replaces what the game manager owns and frees (its script host, input,
// cameras, scene and sound) with nil or another object: a write changes nothing the client uses (the value
// stays the script's own), and the client runs its frames and ends with status 0. A nil there was the
// frame's null script host, another object freed at the end as the field's.
#include "RunningClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HostileFields, WhatTheGameManagerOwnsIsNotTheScriptsToReplace) {
    const std::string fields[] = {"m_pLuaManager", "m_pCameraManager", "m_pInputManager", "m_pSceneManager",
                                  "m_pAudioSystem"};
    std::vector<apptest::ScriptCase> cases;
    for (const std::string& field : fields)
        cases.push_back({"local gm = CGameManager:GetGameManager() pcall(function() gm." + field +
                             " = nil end) pcall(function() gm." + field + " = gm end)",
                         "ok"});
    apptest::ExpectScriptCases("CGameManager:GetGameManager():InitInPut()\n", cases);
}

}  // namespace
