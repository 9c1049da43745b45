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
        t.raises(function() schemes:create("Nope.scheme") end, t.place() .. "error in function 'create'")
    end},
    {"a FreeType font made with 0.7.1's further arguments, its booleans read as 0.7.1 wrote them", function()
        local fonts = CEGUI.FontManager:getSingleton()
        -- An explicit default font: the first font made would be the GUI's until one is set.
        system:setDefaultFont(fonts:get("DejaVuSans-12"))
        local scaled = fonts:createFreeTypeFont("Sys-Scaled", 10, true, "DejaVuSans.ttf", "", true, 800, 600)
        local plain = fonts:createFreeTypeFont("Sys-Plain", 12, false, "DejaVuSans.ttf", "fonts", false)
        -- The 0.7 form is a use of 0.7's forms: booleans now read "True" and "False", as 0.7.1 wrote them.
        t.eq(scaled:getProperty("Antialiased") .. " " .. scaled:getProperty("AutoScaled"), "True True")
        t.eq(plain:getProperty("Antialiased") .. " " .. plain:getProperty("AutoScaled"), "False False")
        t.eq(scaled:getProperty("NativeRes") .. " " .. plain:getProperty("NativeRes"), "w:800 h:600 w:640 h:480")
        t.eq(scaled:getProperty("PointSize"), "10")
        -- Today's form passes as it is.
        local today = fonts:createFreeTypeFont("Sys-Today", 11, true, "DejaVuSans.ttf", "", CEGUI.ASM_Vertical)
        t.eq(today:getProperty("AutoScaled"), "vertical")
        fonts:destroy(scaled)
        fonts:destroy(plain)
        fonts:destroy(today)
    end},
}
