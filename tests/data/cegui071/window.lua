-- CEGUI 0.7.1's window entries, run as Lua in the script host with the GUI started
-- (tests/gui/cegui071/SurfaceSuitesTest.cpp): windows by their full names, children and ancestors by name, the
-- 0.7 spellings. Each case is a function; `t` has eq(actual, expected), raises(f, text) and place().
local t = ...
local wm = CEGUI.WindowManager:getSingleton()

return {
    {"a layout's windows answer to their full names", function()
        local root = wm:loadWindowLayout("suite.layout")
        t.eq(root:getName(), "Suite")
        local button = wm:getWindow("Suite/Panel/Button")
        t.eq(button:getName(), "Suite/Panel/Button")
        t.eq(wm:isWindowPresent("Suite/Panel/Button"), true)
        t.eq(wm:isWindowPresent("Suite/Panel/Nope"), false)
        t.eq(wm:isWindowPresent(42), false)
        -- Today's path from the root still reaches it.
        t.eq(root:getChild("Panel/Button"), button)
        wm:destroyWindow(root)
        t.eq(wm:isWindowPresent("Suite/Panel/Button"), false)
    end},
    {"a layout loaded with a prefix names its windows with it, and the next one without", function()
        local a = wm:loadWindowLayout("suite.layout", "One_")
        t.eq(a:getName(), "One_Suite")
        t.eq(wm:getWindow("One_Suite/Panel"):getParent(), a)
        local b = wm:loadWindowLayout("suite.layout")
        t.eq(b:getName(), "Suite")
        wm:destroyWindow(a)
        wm:destroyWindow(b)
    end},
    {"an unknown name is the library's error at the script's line", function()
        t.raises(function() wm:getWindow("Nope") end, t.place() .. "error in function 'getWindow': " ..
                 "CEGUI::UnknownObjectException: WindowManager::getWindow - A Window object with the name 'Nope' " ..
                 "does not exist within the system")
        t.raises(function() wm:destroyWindow("Nope") end, "error in function 'destroyWindow': ")
    end},
    {"windows made by full name, children added and found by it", function()
        local parent = wm:createWindow("DefaultWindow", "W/Parent")
        local child = wm:createWindow("DefaultGUISheet", "W/Parent/Child")
        t.eq(child:getType(), "DefaultWindow")
        parent:addChildWindow("W/Parent/Child")
        t.eq(parent:isChild("W/Parent/Child"), true)
        t.eq(parent:getChild("W/Parent/Child"), child)
        t.eq(child:isAncestor("W/Parent"), true)
        t.eq(parent:getChildRecursive("W/Parent/Child"), child)
        parent:removeChildWindow("W/Parent/Child")
        t.eq(parent:isChild("W/Parent/Child"), false)
        wm:destroyWindow(child)
        wm:destroyWindow(parent)
    end},
    {"a rename keeps the window found by its new full name only", function()
        local w = wm:createWindow("DefaultWindow", "R/Old")
        wm:renameWindow("R/Old", "R/New")
        t.eq(w:getName(), "R/New")
        t.eq(wm:isWindowPresent("R/Old"), false)
        t.eq(wm:getWindow("R/New"), w)
        local other = wm:createWindow("DefaultWindow", "R/Other")
        t.raises(function() other:rename("R/New") end, "CEGUI::AlreadyExistsException")
        t.eq(other:getName(), "R/Other")
        wm:destroyWindow(w)
        wm:destroyWindow(other)
    end},
    {"an auto window is found by its owner's full name and its suffix", function()
        local frame = wm:createWindow("TaharezLook/FrameWindow", "A/Frame")
        t.eq(wm:getWindow("A/Frame__auto_titlebar__"), frame:getChild("__auto_titlebar__"))
        t.eq(wm:isWindowPresent("A/Frame__auto_nothing__"), false)
        wm:destroyWindow(frame)
    end},
    {"isVisible and isDisabled take 0.7's localOnly", function()
        local parent = wm:createWindow("DefaultWindow", "V/Parent")
        local child = wm:createWindow("DefaultWindow", "V/Parent/Child")
        parent:addChildWindow(child)
        parent:hide()
        parent:disable()
        t.eq(child:isVisible(), true)
        t.eq(child:isVisible(true), true)
        t.eq(child:isVisible(false), false)
        t.eq(child:isDisabled(), false)
        t.eq(child:isDisabled(false), true)
        wm:destroyWindow(parent)
    end},
    {"sizes are taken as 0.7's UVector2 or today's USize", function()
        local w = wm:createWindow("DefaultWindow", "S/Sized")
        w:setSize(CEGUI.UVector2(CEGUI.UDim(0, 30), CEGUI.UDim(0.5, 4)))
        t.eq(w:getSize().x.offset, 30)
        t.eq(w:getSize().y.scale, 0.5)
        w:setSize(CEGUI.USize(CEGUI.UDim(0, 7), CEGUI.UDim(0, 8)))
        t.eq(w:getSize().y.offset, 8)
        w:setArea(CEGUI.UVector2(CEGUI.UDim(0, 1), CEGUI.UDim(0, 2)), CEGUI.UVector2(CEGUI.UDim(0, 9), CEGUI.UDim(0, 10)))
        t.eq(w:getSize().x.offset, 9)
        wm:destroyWindow(w)
    end},
}
