#pragma once
// Helpers of the game-object tests: a script host that records the Scene events raised on it, a
// scene whose ground is a plane, and an independent segment/box test.
#include "foundation/StreamSerialize.h"
#include "game/Scene.h"
#include "game/script/LuaManager.h"
#include "game/script/ScriptEvents.h"
#include "world/terrain/Terrain.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace gameworldtest {

using D3D_Engine::_POINT3;

// Streams reach the handler as strings of their bytes; events without one as nil.
inline void PushStreamOrNil(lua_State* L, CStreamSerialize* stream) {
    if (!stream) {
        lua_pushnil(L);
        return;
    }
    const char* p = stream->getCurPtr();
    lua_pushlstring(L, p ? p : "", p ? stream->getRemainSize() : 0);
}

// The game's script host for the test's lifetime, with a handler on every Scene event.
class EventRecorder {
public:
    EventRecorder() {
        CLuaManager::SetStreamPusher(PushStreamOrNil);
        host.reset(new CLuaManager());
        s_current = host.get();
        SetLuaManagerAccessor([]() { return s_current; });
        lua_State* L = host->GetLuaState();
        const char* code = "events = {} function OnScene(t, id, s) events[#events + 1] = { id = id, s = s } end";
        EXPECT_EQ(luaL_dostring(L, code), 0);
        for (int id = 0; id <= ScriptEvent::WAEEnterActEnd; ++id)
            host->RegisterEvent(ScriptEvent::Scene, id, "OnScene");
    }
    ~EventRecorder() {
        SetLuaManagerAccessor(nullptr);
        s_current = nullptr;
        host.reset();
        CLuaManager::SetStreamPusher(nullptr);
    }
    // (id, stream bytes or "nil") in the order raised.
    std::vector<std::pair<int, std::string>> Events() {
        lua_State* L = host->GetLuaState();
        std::vector<std::pair<int, std::string>> out;
        lua_getglobal(L, "events");
        const int count = static_cast<int>(lua_objlen(L, -1));
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L, -1, i);
            lua_getfield(L, -1, "id");
            const int id = static_cast<int>(lua_tointeger(L, -1));
            lua_getfield(L, -2, "s");
            size_t length = 0;
            const char* bytes = lua_tolstring(L, -1, &length);
            out.emplace_back(id, bytes ? std::string(bytes, length) : std::string("nil"));
            lua_pop(L, 3);
        }
        lua_pop(L, 1);
        return out;
    }
    std::vector<int> Ids() {
        std::vector<int> ids;
        for (const auto& e : Events())
            ids.push_back(e.first);
        return ids;
    }

    std::unique_ptr<CLuaManager> host;
    static inline CLuaManager* s_current = nullptr;
};

// The eight raw bytes of an id, low word first.
inline std::string IdBytes(const Int64& id) {
    return std::string(reinterpret_cast<const char*>(&id), 8);
}

// A scene whose ground height is 0.5 x + y, with a terrain or none.
class PlaneScene : public IScene {
public:
    float GetTerrainHeight(float x, float y) override { return 0.5f * x + y; }
    D3D_Engine::CTerrain* GetTerrainPtr() override { return terrain; }
    D3D_Engine::CTerrain* terrain = nullptr;
};

// Slab test of the segment against the box [min, max]: the fraction of the segment at the entry
// point, or -1 for a miss.
inline float SegmentBoxFraction(const _POINT3& a, const _POINT3& b, const _POINT3& min, const _POINT3& max) {
    const float start[3] = {a.x, a.y, a.z}, end[3] = {b.x, b.y, b.z};
    const float lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z};
    float t0 = 0.0f, t1 = 1.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = end[i] - start[i];
        if (std::fabs(d) < 1e-9f) {
            if (start[i] < lo[i] || start[i] > hi[i])
                return -1.0f;
            continue;
        }
        float ta = (lo[i] - start[i]) / d, tb = (hi[i] - start[i]) / d;
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1)
            return -1.0f;
    }
    return t0;
}

}  // namespace gameworldtest
