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
        -- The window is 100 wide and 60 high: a scale taken of the wrong side shows.
        t.eq(CEGUI.CoordConverter:windowToScreenX(w, 5), 35)
        t.eq(CEGUI.CoordConverter:windowToScreenX(w, CEGUI.UDim(0.5, 0)), 80)
        t.eq(CEGUI.CoordConverter:windowToScreenY(w, 2), 42)
        t.eq(CEGUI.CoordConverter:windowToScreenY(w, CEGUI.UDim(0.5, 2)), 72)
        local v = CEGUI.CoordConverter:windowToScreen(w, CEGUI.UVector2(CEGUI.UDim(0.5, 1), CEGUI.UDim(0.5, 1)))
        t.eq(v.x .. "," .. v.y, "81,71")
        local r = CEGUI.CoordConverter:windowToScreen(w, CEGUI.URect(CEGUI.UDim(0, 0), CEGUI.UDim(0, 0),
                                                                      CEGUI.UDim(1, 0), CEGUI.UDim(1, 0)))
        t.eq(r:left() .. "," .. r:top() .. "," .. r:right() .. "," .. r:bottom(), "30,40,130,100")
        system:setGUISheet(before)
        wm:destroyWindow(sheet)
    end},
    {"a window's unclipped rectangles read as 0.7.1's Rect, and today's get() still reads them", function()
        local sheet = wm:createWindow("DefaultWindow", "Val/Rects")
        local w = wm:createWindow("TaharezLook/FrameWindow", "Val/Rects/Frame")
        sheet:addChildWindow(w)
        w:setArea(CEGUI.UVector2(CEGUI.UDim(0, 30), CEGUI.UDim(0, 40)),
                  CEGUI.UVector2(CEGUI.UDim(0, 100), CEGUI.UDim(0, 60)))
        local function sides(r) return r.left .. "," .. r.top .. "," .. r.right .. "," .. r.bottom end
        local outer, inner = w:getUnclippedOuterRect(), w:getUnclippedInnerRect()
        local i = inner:get()
        for _, case in ipairs({
            {"outer", outer, "30,40,130,100", 100, 60},
            {"rect(false)", w:getUnclippedRect(false), "30,40,130,100", 100, 60},
            {"inner", inner, i:left() .. "," .. i:top() .. "," .. i:right() .. "," .. i:bottom(), i:getWidth(),
             i:getHeight()},
            {"rect(true)", w:getUnclippedRect(true), sides(inner), i:getWidth(), i:getHeight()},
        }) do
            local name, r, expected, width, height = case[1], case[2], case[3], case[4], case[5]
            t.eq(name .. " " .. sides(r), name .. " " .. expected)
            t.eq(r:getWidth(), width)
            t.eq(r:getHeight(), height)
            t.eq(r:getSize().width .. "x" .. r:getSize().height, width .. "x" .. height)
            t.eq(r:getPosition().x .. "," .. r:getPosition().y, r.left .. "," .. r.top)
        end
        t.eq(outer:isPointInRect(CEGUI.Vector2(31, 41)), true)
        t.eq(outer:isPointInRect(CEGUI.Vector2(29, 41)), false)
        local cut = outer:getIntersection(CEGUI.Rect(0, 0, 50, 50))
        t.eq(cut:getWidth() .. "x" .. cut:getHeight(), "20x10")
        t.eq(sides(outer), "30,40,130,100")
        local today = outer:get()
        t.eq(today:left() .. "," .. today:getWidth(), "30,100")
        -- The rectangle is the window's own: a change is refused with the copy to change instead.
        t.raises(function() outer:setWidth(5) end, t.place() .. "error in function 'setWidth': the rectangle is")
        local copy = CEGUI.Rect(outer:get())
        copy:setWidth(5)
        t.eq(copy:getWidth() .. " " .. outer:getWidth(), "5 100")
        wm:destroyWindow(sheet)
        -- The rectangle went with its window; the copy stays.
        t.eq(outer.left, nil)
        t.raises(function() return outer:getWidth() end, "destroyed object")
        t.eq(copy:getWidth(), 5)
    end},
    {"PropertyHelper's points are today's vectors", function()
        t.eq(CEGUI.PropertyHelper:pointToString(CEGUI.Point(1.5, 2)), "x:1.5 y:2")
        local p = CEGUI.PropertyHelper:stringToPoint(" x:3 y:4.5")
        t.eq(p.x .. "," .. p.y, "3,4.5")
        p = CEGUI.PropertyHelper:stringToPoint("x:7")
        t.eq(p.x .. "," .. p.y, "7,0")
    end},
}
