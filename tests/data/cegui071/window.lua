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
    {"a layout's import puts its own prefix after the load's before the imported windows' names", function()
        for _, case in ipairs({{"", "Left_Suite/Panel/Button"}, {"P_", "P_Left_Suite/Panel/Button"}}) do
            local root = wm:loadWindowLayout("importing.layout", case[1])
            local button = wm:getWindow(case[2])
            t.eq(button:getName(), case[2])
            t.eq(button:isAncestor(wm:getWindow(case[1] .. "Host/Inner")), true)
            t.eq(wm:isWindowPresent(case[1] .. "Suite/Panel/Button"), false)
            wm:destroyWindow(root)
        end
    end},
    {"a handler's error under a surface entry reaches the script with the handler's place only", function()
        local w = wm:createWindow("DefaultWindow", "W/Handled")
        local line
        w:subscribeEvent("Sized", function()
            line = t.place() error("boom")
        end)
        local ok, err = pcall(w.setArea, w, CEGUI.UVector2(CEGUI.UDim(0, 1), CEGUI.UDim(0, 2)),
                              CEGUI.UVector2(CEGUI.UDim(0, 30), CEGUI.UDim(0, 40)))
        t.eq(ok, false)
        t.eq(err, line .. "boom")
        -- The library finished the call: the window has its new size.
        t.eq(w:getPixelSize().width, 30)
        wm:destroyWindow(w)
    end},
    {"a type nothing registers: what is wrong with its name where a scheme of its look is loaded", function()
        -- {type, what the error says, what it no longer says}
        for _, case in ipairs({
            {"TaharezLook/ListBox", "The type 'TaharezLook/Listbox' is: window types are told apart by case.",
             "Have you forgotten"},
            {"TaharezLook/Lisbox", "types, none of this name: check its spelling.", "Have you forgotten"},
            {"NoLook/Button", "Have you forgotten to load a scheme", "none of this name"},
        }) do
            for _, name in ipairs({"W/Typo", false}) do
                local ok, err = pcall(function() if name then wm:createWindow(case[1], name) else
                                                     wm:createWindow(case[1]) end end)
                t.eq(ok, false)
                t.eq(err:find(case[2], 1, true) ~= nil and err:find(case[3], 1, true) == nil, true)
                -- The library's place in its own sources is no part of it.
                t.eq(err:find("%.cpp:%d") == nil and err:find("in function 'CEGUI", 1, true) == nil, true)
                t.eq(err:find("^tests/cegui071/window%.lua:%d+: error in function 'createWindow': " ..
                              "CEGUI::UnknownObjectException: ") ~= nil, true)
            end
        end
    end},
}
