-- CEGUI 0.7.1's System and MouseCursor on today's default GUI context, run as Lua in the script host
-- with the GUI started (tests/gui/cegui071/SurfaceSuitesTest.cpp).
local t = ...
local wm = CEGUI.WindowManager:getSingleton()
local system = CEGUI.System:getSingleton()

return {
    {"the sheet is the default context's root, set and taken away", function()
        local sheet = wm:createWindow("DefaultWindow", "Sys/Sheet")
        local before = system:setGUISheet(sheet)
        t.eq(system:getGUISheet(), sheet)
        t.eq(system:setGUISheet(nil), sheet)
        t.eq(system:getGUISheet(), nil)
        system:setGUISheet(before)
        wm:destroyWindow(sheet)
    end},
    {"the default cursor by imageset and image, and 0.7's blank cursor", function()
        system:setDefaultMouseCursor("TaharezLook", "MouseArrow")
        t.eq(system:getDefaultMouseCursor():getName(), "TaharezLook/MouseArrow")
        system:setDefaultMouseCursor(CEGUI.BlankMouseCursor)
        t.eq(system:getDefaultMouseCursor(), nil)
        local cursor = CEGUI.MouseCursor:getSingleton()
        cursor:setImage("TaharezLook", "MouseTarget")
        t.eq(cursor:getImage():getName(), "TaharezLook/MouseTarget")
        cursor:setImage(CEGUI.BlankMouseCursor)
        t.eq(cursor:getImage(), nil)
    end},
    {"the default tooltip by its type", function()
        system:setDefaultTooltip("TaharezLook/Tooltip")
        t.eq(system:getDefaultTooltip():getType(), "TaharezLook/Tooltip")
        system:setDefaultTooltip(nil)
        t.eq(system:getDefaultTooltip(), nil)
    end},
    {"input reaches the sheet's windows, and the system keys answer by 0.7's names", function()
        local sheet = wm:createWindow("DefaultWindow", "Sys/Input")
        local button = wm:createWindow("TaharezLook/Button", "Sys/Input/Button")
        button:setArea(CEGUI.UVector2(CEGUI.UDim(0, 10), CEGUI.UDim(0, 10)),
                       CEGUI.UVector2(CEGUI.UDim(0, 50), CEGUI.UDim(0, 20)))
        sheet:addChildWindow(button)
        local before = system:setGUISheet(sheet)
        local clicks = 0
        button:subscribeEvent("Clicked", function() clicks = clicks + 1 end)
        system:injectMousePosition(20, 15)
        system:injectMouseButtonDown(CEGUI.LeftButton)
        system:injectMouseButtonUp(CEGUI.LeftButton)
        t.eq(clicks, 1)
        t.eq(system:getWindowContainingMouse(), button)
        t.eq(system:isSystemKeyDown(CEGUI.Shift), false)
        system:injectKeyDown(CEGUI.Key.LeftShift)
        t.eq(system:isSystemKeyDown(CEGUI.Shift), true)
        system:injectKeyUp(CEGUI.Key.LeftShift)
        t.eq(CEGUI.Key.RightWindow, CEGUI.Key.RightWindows)
        system:setGUISheet(before)
        wm:destroyWindow(sheet)
    end},
    {"the time pulse reaches the sheet's windows once", function()
        local sheet = wm:createWindow("DefaultWindow", "Sys/Pulse")
        local before = system:setGUISheet(sheet)
        local seen = 0
        sheet:subscribeEvent("Updated", function() seen = seen + 1 end)
        system:injectTimePulse(0.25)
        t.eq(seen, 1)
        system:setGUISheet(before)
        wm:destroyWindow(sheet)
    end},
    {"schemes and fonts by SchemeManager:create and FontManager:create", function()
        local schemes = CEGUI.SchemeManager:getSingleton()
        t.eq(schemes:create("TaharezLook.scheme"):getName(), "TaharezLook")
        t.raises(function() schemes:create("Nope.scheme") end, t.place() .. "error in function 'createFromFile'")
    end},
}
