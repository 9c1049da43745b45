// The client run with a start script that keeps values into the GUI library's objects past those
// objects, and breaks the bindings' bookkeeping as far as a script can: each attempt is a script error
// or works on a live object, and the client runs on and ends with status 0.
#include "RunningClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

// Pairs Lua snippets with the text expected from each, "ok" where the script has to succeed and an
// error message otherwise, and hands them with a shared prologue to apptest::ExpectScriptCases.
// Most snippets take a value from a GUI object, destroy the object or entry behind it and then use
// the value; the rest tamper with the bindings' tolua_ubox field, outlive a rectangle or ask for
// too large a texture.
TEST(OutlivedValues, ValuesPastTheirObjectsAndBrokenBookkeepingAreScriptErrorsAndTheClientRunsOn) {
    // The first case keeps a part of a collected rectangle and then creates 2000 others filled
    // with 9: had the memory been reused, the offset would no longer read 7. The iterator loops
    // stop on the very entry that is removed next, so next() would have to step on from a dead
    // element. Plain assignment to tolua_ubox is refused, while rawset bypasses metamethods and
    // succeeds, so that case checks that objects can still be handed to Lua afterwards. The last
    // target needs 16384 x 16384 x 4 = 1073741824 bytes and is refused, after 2048 x 1536 was
    // accepted.
    const std::vector<apptest::ScriptCase> cases = {
        {"local m = CEGUI.URect(CEGUI.UDim(0, 7), CEGUI.UDim(0, 0), CEGUI.UDim(0, 0), CEGUI.UDim(0, 0)).min "
         "collectgarbage() for i = 1, 2000 do CEGUI.URect(CEGUI.UDim(9, 9), CEGUI.UDim(9, 9), CEGUI.UDim(9, 9), "
         "CEGUI.UDim(9, 9)) end collectgarbage() m.x.scale = 1 assert(m.x.offset == 7)",
         "ok"},
        {"local ctx = sys:createGUIContext(sys:getRenderer():getDefaultRenderTarget()) "
         "local cursor = ctx:getMouseCursor() sys:destroyGUIContext(ctx) cursor:setVisible(true)",
         "argument #1 is a destroyed object"},
        {"local fm = CEGUI.FontManager:getSingleton() fm:createFreeTypeFont('Kept', 10, true, 'DejaVuSans.ttf') "
         "fm:createFreeTypeFont('Doomed', 11, true, 'DejaVuSans.ttf') "
         "local it = fm:getIterator() while it:key() ~= 'Doomed' do it:next() end fm:destroy('Doomed') it:next()",
         "argument #1 is a destroyed object"},
        {"local f = CEGUI.WindowFactoryManager:getSingleton() "
         "f:addFalagardWindowMapping('Doomed/Window', 'DefaultWindow', 'NoLook', 'NoRenderer') "
         "local it = f:getFalagardMappingIterator() while it:key() ~= 'Doomed/Window' do it:next() end "
         "f:removeFalagardWindowMapping('Doomed/Window') it:next()",
         "argument #1 is a destroyed object"},
        {"local doomed = root:createChild('DefaultWindow', 'listed') local wm = CEGUI.WindowManager:getSingleton() "
         "local it = wm:getIterator() while it:value() ~= doomed do it:next() end wm:destroyWindow(doomed) it:next()",
         "argument #1 is a destroyed object"},
        {"local w = root:createChild('DefaultWindow', 'evented') w:subscribeEvent('Shown', function() end) "
         "local it = w:getEventIterator() "
         "w:removeEvent(it:key()) it:next()",
         "argument #1 is a destroyed object"},
        {"local looks = CEGUI.WidgetLookManager:getSingleton() looks:parseLookNFeelSpecificationFromString("
         "\"<Falagard version='7'><WidgetLook name='Doomed/Look'><ImagerySection name='x'/></WidgetLook></Falagard>\") "
         "local section = looks:getWidgetLook('Doomed/Look'):getImagerySection('x') "
         "looks:eraseWidgetLook('Doomed/Look') section:getName()",
         "argument #1 is a destroyed object"},
        {"local w = root:createChild('DefaultWindow', 'surfaced') w:setProperty('AutoRenderingSurface', 'true') "
         "local s = w:getRenderingSurface() w:setProperty('AutoRenderingSurface', 'false') s:isRenderingWindow()",
         "argument #1 is a destroyed object"},
        {"getmetatable(root).tolua_ubox = 5", "'tolua_ubox' of the class CEGUI::Window is the bindings' own"},
        {"getmetatable(CGameManager:GetGameManager()).tolua_ubox = 5",
         "'tolua_ubox' of the class CGameManager is the bindings' own"},
        {"rawset(getmetatable(root), 'tolua_ubox', 5) rawset(CEGUI.Window, 'tolua_ubox', 5) "
         "assert(root:createChild('DefaultWindow', 'pushed'):getName() == 'pushed') "
         "assert(CGameManager:GetGameManager() ~= nil)",
         "ok"},
        {"local t = sys:getRenderer():createTextureTarget() t:declareRenderSize(CEGUI.Sizef(2048, 1536)) "
         "assert(t:getTexture():getSize().width == 2048) t:declareRenderSize(CEGUI.Sizef(16384, 16384))",
         "a texture target of 16384 x 16384 of 1073741824 bytes is refused"},
    };
    // sys and root are globals because the snippets use them by name, and a local would not be
    // visible in a separately loaded chunk. Initialize comes first, since the lines after it fetch
    // the CEGUI singletons. New windows are created as children of root, so each needs a name of
    // its own there.
    const std::string script = "local manager = CGameManager:GetGameManager()\n"
                               "CGuiManager:GetGuiManager():Initialize(manager:GetWidth(), manager:GetHeight())\n"
                               "sys = CEGUI.System:getSingleton()\n"
                               "root = CEGUI.WindowManager:getSingleton():createWindow('DefaultWindow', 'outlived')\n";
    apptest::ExpectScriptCases(script, cases);
}

}  // namespace
