// CEGUI 0.7.1's script surface run as Lua: one suite a concern (tests/data/cegui071/<concern>.lua) for
// every concern the client builds in (the table of gui/cegui071/SurfaceChunks.h), each case a function
// run in the script host with the GUI started and TaharezLook loaded. A suite is called with the
// helpers `t`: eq(actual, expected), raises(f, text) (f raises an error that starts with `text`, or
// holds it when `text` names no place) and place() (the "file:line: " of the line that calls it, which
// an error raised for that line starts with).
#include "gui/GuiManagerFixture.h"
#include "gui/cegui071/SurfaceChunks.h"

#include <lua.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr char kSuiteLayout[] = R"(<?xml version="1.0" ?>
<GUILayout>
 <Window Type="DefaultGUISheet" Name="Suite">
  <Window Type="DefaultWindow" Name="Suite/Panel">
   <Property Name="UnifiedAreaRect" Value="{{0,0},{0,0},{1,0},{1,0}}"/>
   <Window Type="TaharezLook/Button" Name="Suite/Panel/Button">
    <Property Name="UnifiedAreaRect" Value="{{0,10},{0,10},{0,110},{0,40}}"/>
   </Window>
  </Window>
 </Window>
</GUILayout>)";

// A layout that imports the one above with a prefix of its own.
constexpr char kImportingLayout[] = R"(<?xml version="1.0" ?>
<GUILayout>
 <Window Type="DefaultWindow" Name="Host">
  <Window Type="DefaultWindow" Name="Host/Inner">
   <LayoutImport Filename="suite.layout" Prefix="Left_"/>
  </Window>
 </Window>
</GUILayout>)";

// The helpers, in Lua: what a failed check says names the suite's line.
constexpr char kHelpers[] = R"lua(
local place = ...
local t = {place = place}
function t.eq(actual, expected)
    if actual ~= expected then
        error("expected " .. tostring(expected) .. ", got " .. tostring(actual), 2)
    end
end
function t.raises(f, text)
    local ok, err = pcall(f)
    if ok then error("no error, where one with '" .. text .. "' was expected", 2) end
    err = tostring(err)
    local found = text:find("^[^ ]+:%d+: ") and err:sub(1, #text) == text or err:find(text, 1, true)
    if not found then error("the error '" .. err .. "' is not one with '" .. text .. "'", 2) end
end
return t
)lua";

// place(): "file:line: " of the Lua function that called it.
int PlaceOfCaller(lua_State* L) {
    lua_Debug ar;
    if (lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar) && ar.currentline > 0)
        lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
    else
        lua_pushliteral(L, "");
    return 1;
}

// The concerns the client builds in: "window" of the chunk named "=cegui071/window.lua".
std::vector<std::string> Concerns() {
    std::vector<std::string> concerns;
    for (std::size_t i = 0; i < gui::cegui071::kConcernChunkCount; ++i) {
        std::string name = gui::cegui071::kConcernChunks[i]->name;
        name = name.substr(name.rfind('/') + 1);
        concerns.push_back(name.substr(0, name.size() - std::string(".lua").size()));
    }
    return concerns;
}

class Cegui071SurfaceSuitesTest : public GuiManagerTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        Start(256, 256, 256, 256);
        if (HasFatalFailure())
            return;
        tmp.write("gamedata/gui/layouts/suite.layout", kSuiteLayout);
        tmp.write("gamedata/gui/layouts/importing.layout", kImportingLayout);
        tmp.write("gamedata/gui/imagesets_pvr/suite.imageset",
                  "<Imageset Name='SuiteSet' Imagefile='TaharezLook.png' NativeHorzRes='800' NativeVertRes='600'>"
                  "<Image Name='Dot' XPos='2' YPos='3' Width='4' Height='5' XOffset='1'/>"
                  "<Image Name='Line' XPos='0' YPos='0' Width='8' Height='1'/></Imageset>");
        tmp.write("gamedata/gui/looknfeel/suite.looknfeel",
                  "<Falagard version='7'><WidgetLook name='Suite/Look'><ImagerySection name='x'/></WidgetLook>"
                  "</Falagard>");
        // A run-length coded TGA (image type 10), as four of 0.7.1's stock pictures are, which the
        // client does not read; an imageset, a pixmap font and a scheme in 0.7's form naming it.
        const unsigned char rle[] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 8, 0x83, 1, 2, 3, 255};
        tmp.write("gamedata/gui/imagesets_pvr/rle.tga", std::string(reinterpret_cast<const char*>(rle), sizeof rle));
        for (const char* set : {"rle", "rlefont", "rlemade", "rlescheme"})
            tmp.write(std::string("gamedata/gui/imagesets_pvr/") + set + ".imageset",
                      std::string("<Imageset Name='") + set +
                          "' Imagefile='rle.tga'><Image Name='A' XPos='0' YPos='0' Width='2' Height='2'/></Imageset>");
        tmp.write("gamedata/gui/fonts/rle.font",
                  "<Font Name='RleFont' Filename='rlefont.imageset' Type='Pixmap'><Mapping Codepoint='65' Image='A'/>"
                  "</Font>");
        tmp.write("gamedata/gui/schemes/rle.scheme",
                  "<GUIScheme Name='RleScheme'><Imageset Filename='rlescheme.imageset'/></GUIScheme>");
        ASSERT_EQ(Run("CEGUI.SchemeManager:getSingleton():create('TaharezLook.scheme')"), "");
    }
};

TEST_P(Cegui071SurfaceSuitesTest, EveryCaseOfTheConcernPasses) {
    const std::string concern = GetParam();
    std::ifstream in(std::string(CLIENT_TEST_DATA) + "/cegui071/" + concern + ".lua", std::ios::binary);
    ASSERT_TRUE(in) << concern;
    const std::string suite((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    lua_State* L = game->GetLuaManager()->GetLuaState();
    const int top = lua_gettop(L);
    // The suite's chunk name is not the surface's own form ("cegui071/x.lua"), so that its errors are
    // told from the surface's.
    const std::string chunk = "=tests/cegui071/" + concern + ".lua";
    ASSERT_EQ(luaL_loadbuffer(L, kHelpers, sizeof(kHelpers) - 1, "=helpers"), 0);
    lua_pushcfunction(L, &PlaceOfCaller);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
    ASSERT_EQ(luaL_loadbuffer(L, suite.data(), suite.size(), chunk.c_str()), 0) << lua_tostring(L, -1);
    lua_insert(L, -2);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
    ASSERT_TRUE(lua_istable(L, -1)) << concern << ": the suite returns no table of cases";
    const int cases = static_cast<int>(lua_objlen(L, -1));
    EXPECT_GT(cases, 0) << concern;
    for (int i = 1; i <= cases; ++i) {
        lua_rawgeti(L, -1, i);
        lua_rawgeti(L, -1, 1);
        const std::string name = lua_isstring(L, -1) ? lua_tostring(L, -1) : "case " + std::to_string(i);
        lua_pop(L, 1);
        lua_rawgeti(L, -1, 2);
        if (lua_pcall(L, 0, 0, 0) != 0) {
            const char* error = lua_tostring(L, -1);
            ADD_FAILURE() << concern << ": " << name << "\n" << (error ? error : "(an error that is not a string)");
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

INSTANTIATE_TEST_SUITE_P(Concerns, Cegui071SurfaceSuitesTest, ::testing::ValuesIn(Concerns()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
