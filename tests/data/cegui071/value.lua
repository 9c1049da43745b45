-- CEGUI 0.7.1's value classes by their 0.7 names and the unified dimensions' 0.7 entries, run as Lua
-- in the script host with the GUI started (tests/gui/cegui071/SurfaceSuitesTest.cpp).
local t = ...
local wm = CEGUI.WindowManager:getSingleton()

return {
    {"the 0.7 names make today's values", function()
        t.eq(tolua.type(CEGUI.colour(1, 0.5, 0, 1)), "CEGUI::Colour")
        t.eq(CEGUI.colour(1, 0.5, 0, 1):getGreen(), 0.5)
        t.eq(tolua.type(CEGUI.Vector2(1, 2)), "CEGUI::Vector2<float>")
        t.eq(CEGUI.Point(3, 4).y, 4)
        t.eq(CEGUI.Size(5, 6).height, 6)
        t.eq(CEGUI.Rect(1, 2, 11, 22):getWidth(), 10)
        t.eq(tolua.type(CEGUI.Vector3(1, 2, 3)), "CEGUI::Vector3<float>")
    end},
    {"a UDim as absolute and relative, a zero base giving its scale", function()
        local u = CEGUI.UDim(0.5, 10)
        t.eq(u:asAbsolute(100), 60)
        t.eq(u:asRelative(100), 0.6)
        t.eq(u:asRelative(0), 0.5)
    end},
    {"a UVector2 and a URect as absolute and relative", function()
        local v = CEGUI.UVector2(CEGUI.UDim(0.5, 10), CEGUI.UDim(0, 20)):asAbsolute(CEGUI.Size(100, 50))
        t.eq(v.x .. "," .. v.y, "60,20")
        local r = CEGUI.URect(CEGUI.UDim(0, 50), CEGUI.UDim(0.5, 0), CEGUI.UDim(1, 0), CEGUI.UDim(1, -5))
        local a = r:asAbsolute(CEGUI.Size(200, 100))
        t.eq(a:left() .. "," .. a:top() .. "," .. a:right() .. "," .. a:bottom(), "50,50,200,95")
        local rel = r:asRelative(CEGUI.Size(200, 100))
        t.eq(rel:left() .. "," .. rel:top() .. "," .. rel:right(), "0.25,0.5,1")
    end},
    {"CoordConverter's window-to-screen entries take numbers and unified dimensions", function()
        local sheet = wm:createWindow("DefaultWindow", "Val/Sheet")
        local w = wm:createWindow("DefaultWindow", "Val/Sheet/W")
        sheet:addChildWindow(w)
        w:setArea(CEGUI.UVector2(CEGUI.UDim(0, 30), CEGUI.UDim(0, 40)), CEGUI.UVector2(CEGUI.UDim(0, 100), CEGUI.UDim(0, 60)))
        local system = CEGUI.System:getSingleton()
        local before = system:setGUISheet(sheet)
        t.eq(CEGUI.CoordConverter:windowToScreenX(w, 5), 35)
        t.eq(CEGUI.CoordConverter:windowToScreenX(w, CEGUI.UDim(0.5, 0)), 80)
        t.eq(CEGUI.CoordConverter:windowToScreenY(w, CEGUI.UDim(0, 2)), 42)
        local r = CEGUI.CoordConverter:windowToScreen(w, CEGUI.URect(CEGUI.UDim(0, 0), CEGUI.UDim(0, 0),
                                                                      CEGUI.UDim(1, 0), CEGUI.UDim(1, 0)))
        t.eq(r:left() .. "," .. r:top() .. "," .. r:right() .. "," .. r:bottom(), "30,40,130,100")
        system:setGUISheet(before)
        wm:destroyWindow(sheet)
    end},
}
