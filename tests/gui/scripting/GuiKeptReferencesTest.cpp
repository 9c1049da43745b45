// Values the GUI library's module hands out that point into an object's storage (a window's area,
// its position, its cached rectangles, its geometry buffer, iterators over its properties and
// events) go dead with the object; the library's delete entries free only what a script made with
// new; and setProperty("LookNFeel") is checked as setLookNFeel is.
#include "gui/GuiManagerFixture.h"

#include "support/LuaTestSupport.h"

#include <CEGUI/WindowManager.h>

#include <string>

namespace {

struct KeptReference {
    const char* name;
    const char* keep;  // Lua run on the live window `w` that stores the kept value in `kept`
    const char* use;   // a use of `kept`, as try() reports it
    const char* dead;  // what the use gives once the window is gone
};

const KeptReference kKeptReferences[] = {
    {"area read", "kept = w:getArea()", "return kept.min.x.offset",
     "error in function 'min': argument #1 is a destroyed object"},
    {"area written", "kept = w:getArea()", "kept.max = CEGUI.UVector2(CEGUI.UDim(0, 1), CEGUI.UDim(0, 1))",
     "error in function 'max': argument #1 is a destroyed object"},
    {"position", "kept = w:getPosition()", "return kept.x.scale",
     "error in function 'x': argument #1 is a destroyed object"},
    {"margin", "kept = w:getMargin()", "return kept.top.scale",
     "error in function 'top': argument #1 is a destroyed object"},
    {"clipping rectangle", "kept = w:getClipRect()", "return kept:getWidth()",
     "error in function 'getWidth': argument #1 is a destroyed object"},
    {"move target",
     "w:setMoveTargetPosition(CEGUI.UVector2(CEGUI.UDim(0, 1), CEGUI.UDim(0, 1))) "
     "kept = w:getMoveTargetPosition()",
     "return kept.x.scale", "error in function 'x': argument #1 is a destroyed object"},
    {"ignore rectangles", "w:addIgnoreRect(CEGUI.Rectf(0, 0, 1, 1)) kept = w:getIgnoreRects()", "return kept:size()",
     "error in function 'size'.\n     argument #1 is a deleted 'std::vector<CEGUI::Rect<float> >' object.\n"},
    {"outer rectangle", "kept = w:getUnclippedOuterRect()", "return kept:get():getWidth()",
     "error in function 'get': argument #1 is a destroyed object"},
    {"property iterator", "kept = w:getPropertyIterator()", "kept:next() return kept:key()",
     "error in function 'next': argument #1 is a destroyed object"},
    {"event iterator", "kept = w:getEventIterator()", "return kept:isAtEnd()",
     "error in function 'isAtEnd': argument #1 is a destroyed object"},
    {"geometry buffer", "kept = w:getGeometryBuffer()", "return kept:getVertexCount()",
     "error in function 'getVertexCount': argument #1 is a destroyed object"},
};

// Each kept value works while its window lives and is dead (a script error, no read of freed
// memory) once the window was destroyed and the frame freed it; a window made afterwards, perhaps
// at the same address, is unharmed.
TEST_F(GuiManagerTest, ReferencesIntoADestroyedWindowAreDead) {
    ASSERT_EQ(Run(kLuaTry), "");
    for (const KeptReference& row : kKeptReferences) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Run(std::string("wm = CEGUI.WindowManager:getSingleton()\n"
                                  "w = wm:createWindow('DefaultWindow', 'kept')\n") +
                      row.keep + "\nlive = try(function() " + row.use + " end)"),
                  "");
        EXPECT_EQ(Global("live"), "ok");
        ASSERT_EQ(Run("wm:destroyWindow(w)"), "");
        Windows().cleanDeadPool();
        ASSERT_EQ(Run(std::string("collectgarbage()\n"
                                  "fresh = wm:createWindow('DefaultWindow', 'fresh')\n"
                                  "dead = try(function() ") +
                      row.use + " end)\nfreshArea = try(function() return fresh:getArea().min.x.scale end)\n" +
                      "wm:destroyWindow(fresh)"),
                  "");
        EXPECT_EQ(Global("dead"), row.dead);
        EXPECT_EQ(Global("freshArea"), "ok");
        Windows().cleanDeadPool();
        ASSERT_EQ(Run("kept = nil; collectgarbage()"), "");
    }
}

// An iterator a script let go before its window went is collected as usual; another object later
// made at its address is not taken for it when the window goes.
TEST_F(GuiManagerTest, ACollectedIteratorIsNotItsWindowsPartAnyMore) {
    ASSERT_EQ(Run(kLuaTry), "");
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        w = wm:createWindow('DefaultWindow', 'walked')
        for i = 1, 20 do local it = w:getPropertyIterator() end
        collectgarbage()
        copies = {}
        for i = 1, 20 do copies[i] = CEGUI.UVector2(CEGUI.UDim(0, i), CEGUI.UDim(0, i)) end
        wm:destroyWindow(w)
        local sum = 0
        for i = 1, 20 do sum = sum + copies[i].x.offset end
        total = sum
    )"),
              "");
    EXPECT_EQ(Global("total"), "210");
}

// The entries of the collector's table of the objects it owns.
int CollectorEntries(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    int entries = 0;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pop(L, 1);
        ++entries;
    }
    lua_pop(L, 1);
    return entries;
}

// A hundred thousand iterators let go give the room of the tables that knew them (the collector's
// table, their class's box cache, the window's part owners) back to Lua's heap once the host has
// collected. The tables made anew do their work: an iterator let go is collected, one kept goes dead
// with its window.
TEST_F(GuiManagerTest, IteratorsLetGoGiveTheirRoomBack) {
    lua_State* L = game->GetLuaManager()->GetLuaState();
    ASSERT_EQ(Run(kLuaTry), "");
    ASSERT_EQ(Run("wm = CEGUI.WindowManager:getSingleton()\n"
                  "w = wm:createWindow('DefaultWindow', 'walked')\n"
                  "for i = 1, 10 do local it = w:getPropertyIterator() end"),
              "");
    game->GetLuaManager()->Collect();
    const int before = lua_gc(L, LUA_GCCOUNT, 0);
    const int owned = CollectorEntries(L);
    ASSERT_EQ(Run("for i = 1, 100000 do local it = w:getPropertyIterator() end"), "");
    // The first collection finalizes the iterators' values, the second frees them and the tables' old
    // room.
    game->GetLuaManager()->Collect();
    game->GetLuaManager()->Collect();
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0) - before, 256);  // KB; the tables kept some 5,100
    EXPECT_EQ(CollectorEntries(L), owned);

    ASSERT_EQ(Run("local it = w:getPropertyIterator()\n"
                  "kept = w:getPropertyIterator()\n"
                  "live = try(function() kept:next() return kept:key() end)"),
              "");
    game->GetLuaManager()->Collect();
    EXPECT_EQ(CollectorEntries(L), owned + 1);
    EXPECT_EQ(Global("live"), "ok");
    ASSERT_EQ(Run("wm:destroyWindow(w)"), "");
    Windows().cleanDeadPool();
    ASSERT_EQ(Run("dead = try(function() kept:next() end)"), "");
    EXPECT_EQ(Global("dead"), "error in function 'next': argument #1 is a destroyed object");
}

struct RefusedDelete {
    const char* name;
    const char* call;
    const char* error;
};

const RefusedDelete kRefusedDeletes[] = {
    {"a window through Element", "CEGUI.Element.delete(w)",
     "error in function 'delete': the window is the GUI's (destroy it with WindowManager:destroyWindow)"},
    {"a window through NamedElement", "CEGUI.NamedElement.delete(w)",
     "error in function 'delete': the window is the GUI's (destroy it with WindowManager:destroyWindow)"},
    {"the root window as a method", "root:delete()",
     "error in function 'delete': the window is the GUI's (destroy it with WindowManager:destroyWindow)"},
};

// The library's delete entries free only what the script made with new, and no element in a tree:
// the GUI's windows are refused and stay usable; an element made with new is deleted once out of
// its tree, and its value is dead.
TEST_F(GuiManagerTest, DeleteFreesOnlyWhatAScriptMadeWithNew) {
    ASSERT_EQ(Run(kLuaTry), "");
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        root = wm:createWindow('DefaultWindow', 'root')
        CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
        w = wm:createWindow('DefaultWindow', 'owned')
        root:addChild(w)
    )"),
              "");
    for (const RefusedDelete& row : kRefusedDeletes) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Run(std::string("refused = try(function() ") + row.call + " end)"), "");
        EXPECT_EQ(Global("refused"), row.error);
    }
    ASSERT_EQ(Run(R"(
        alive = w:getName() .. " " .. root:getChildCount()
        made = CEGUI.Element:new()
        local kid = CEGUI.Element:new()
        made:addChild(kid)
        parent = try(function() made:delete() end)
        child = try(function() kid:delete() end)
        made:removeChild(kid)
        kid:delete()
        deleted = try(function() made:delete() end)
        after = try(function() return made:getChildCount() end)
        local collected = CEGUI.Element()
        owned = try(function() collected:delete() end)
        collectgarbage()
    )"),
              "");
    EXPECT_EQ(Global("alive"), "owned 1");
    const std::string inATree =
        "error in function 'delete': the element is in a tree of elements (remove it and its children first)";
    EXPECT_EQ(Global("parent"), inATree);
    EXPECT_EQ(Global("child"), inATree);
    EXPECT_EQ(Global("deleted"), "ok");
    EXPECT_EQ(Global("after"), "error in function 'getChildCount': argument #1 is a destroyed object");
    EXPECT_EQ(Global("owned"), "ok");
    ASSERT_EQ(Run("wm:destroyWindow(root)"), "");
}

// setProperty("LookNFeel", name) with a look that does not exist is refused as setLookNFeel is: the
// window keeps its look and can be destroyed; other properties and existing looks pass.
TEST_F(GuiManagerTest, SetPropertyLookNFeelIsCheckedAsSetLookNFeelIs) {
    ASSERT_EQ(Run(kLuaTry), "");
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        w = wm:createWindow('DefaultWindow', 'looked')
        refused = try(function() w:setProperty("LookNFeel", "No/SuchLook") end)
        look = w:getLookNFeel()
        other = try(function() w:setProperty("Alpha", "0.5") end)
        alpha = w:getAlpha()
    )"),
              "");
    EXPECT_EQ(Global("refused"),
              "error in function 'setProperty': WidgetLook 'No/SuchLook' does not exist (the window keeps its look)");
    EXPECT_EQ(Global("look"), "");
    EXPECT_EQ(Global("other"), "ok");
    EXPECT_EQ(Global("alpha"), "0.5");
    ASSERT_EQ(Run("wm:destroyWindow(w)"), "");
    Windows().cleanDeadPool();
}

}  // namespace
