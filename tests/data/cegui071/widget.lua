-- CEGUI 0.7.1's widget and look entries, run as Lua in the script host with the GUI started
-- (tests/gui/cegui071/SurfaceSuitesTest.cpp): Checkbox, the "Carat" spellings, isTextValid, getStep and the look
-- entries 0.8 renamed.
local t = ...
local wm = CEGUI.WindowManager:getSingleton()

return {
    {"Checkbox is today's ToggleButton", function()
        t.eq(CEGUI.Checkbox, CEGUI.ToggleButton)
        local check = CEGUI.toCheckbox(wm:createWindow("TaharezLook/Checkbox", "Wid/Check"))
        check:setSelected(true)
        t.eq(check:isSelected(), true)
        wm:destroyWindow(check)
    end},
    {"an edit box's caret by the Carat spellings", function()
        local edit = CEGUI.toEditbox(wm:createWindow("TaharezLook/Editbox", "Wid/Edit"))
        edit:setText("hello")
        edit:setCaratIndex(3)
        t.eq(edit:getCaratIndex(), 3)
        t.eq(edit:getCaretIndex(), 3)
        t.eq(edit:isTextValid(), true)
        local multi = CEGUI.toMultiLineEditbox(wm:createWindow("TaharezLook/MultiLineEditbox", "Wid/Multi"))
        multi:setText("one\ntwo")
        multi:setCaratIndex(5)
        t.eq(multi:getCaratIndex(), 5)
        multi:ensureCaratIsVisible()
        wm:destroyWindow(edit)
        wm:destroyWindow(multi)
    end},
    {"a progress bar's step", function()
        local bar = CEGUI.toProgressBar(wm:createWindow("TaharezLook/ProgressBar", "Wid/Bar"))
        bar:setStepSize(0.25)
        t.eq(bar:getStep(), 0.25)
        wm:destroyWindow(bar)
    end},
    {"a look parsed by 0.7's name, its widget components by their suffix", function()
        local looks = CEGUI.WidgetLookManager:getSingleton()
        looks:parseLookNFeelSpecification("suite.looknfeel")
        t.eq(looks:isWidgetLookAvailable("Suite/Look"), true)
        local component = CEGUI.WidgetComponent:new_local("DefaultWindow", "", "__auto_part__", "", true)
        t.eq(component:getWidgetNameSuffix(), "__auto_part__")
        component:setWidgetNameSuffix("__auto_other__")
        t.eq(component:getWidgetName(), "__auto_other__")
        t.raises(function() looks:parseLookNFeelSpecification("nope.looknfeel") end, t.place() .. "error in function")
    end},
    {"isTextValid matches the whole current text as 0.7.1's matcher did", function()
        local edit = CEGUI.toEditbox(wm:createWindow("TaharezLook/Editbox", "Wid/Valid"))
        local combo = CEGUI.toCombobox(wm:createWindow("TaharezLook/Combobox", "Wid/ValidCombo"))
        -- {validation string, text, valid}: 0.7.1 took the first match PCRE found and asked that it be
        -- the whole text, so "a|ab" finds "a" in "ab".
        for _, case in ipairs({
            {"\\d*", "12a", false}, {"\\d*", "12", true}, {"\\d*", "", true},
            {"[a-z]{2,4}", "a", false}, {"[a-z]{2,4}", "abcd", true}, {"[a-z]{2,4}", "abcde", false},
            {"b", "ab", false}, {"a|ab", "ab", false}, {"ab|a", "ab", true},
        }) do
            for _, box in ipairs({edit, combo}) do
                -- Either order of setting them.
                box:setValidationString(".*")
                box:setText(case[2])
                box:setValidationString(case[1])
                local first = box:isTextValid()
                box:setValidationString(".*")
                box:setText("")
                box:setValidationString(case[1])
                box:setText(case[2])
                t.eq(box:getType() .. " '" .. case[1] .. "' '" .. case[2] .. "' " .. tostring(first) .. " " ..
                     tostring(box:isTextValid()),
                     box:getType() .. " '" .. case[1] .. "' '" .. case[2] .. "' " .. tostring(case[3]) .. " " ..
                     tostring(case[3]))
            end
        end
        wm:destroyWindow(edit)
        wm:destroyWindow(combo)
    end},
    {"a drag container's cursor by 0.7's numbers: the default cursor while dragging", function()
        local system = CEGUI.System:getSingleton()
        local sheet = wm:createWindow("DefaultWindow", "Wid/DragSheet")
        local drag = CEGUI.toDragContainer(wm:createWindow("DragContainer", "Wid/DragSheet/Drag"))
        drag:setArea(CEGUI.UVector2(CEGUI.UDim(0, 10), CEGUI.UDim(0, 10)),
                     CEGUI.UVector2(CEGUI.UDim(0, 90), CEGUI.UDim(0, 90)))
        sheet:addChildWindow(drag)
        local before = system:setGUISheet(sheet)
        local cursor = CEGUI.MouseCursor:getSingleton()
        -- Each drag a press of its own, not a double click.
        local timeout = system:getMultiClickTimeout()
        system:setMultiClickTimeout(0.000001)
        -- The cursor shown while the container is dragged.
        local function dragged()
            -- A drop leaves the container where it was dropped.
            drag:setPosition(CEGUI.UVector2(CEGUI.UDim(0, 10), CEGUI.UDim(0, 10)))
            local r = drag:getUnclippedOuterRect()
            local x, y = r.left + 10, r.top + 10
            system:injectMousePosition(x, y)
            system:injectMouseButtonDown(CEGUI.LeftButton)
            system:injectMousePosition(x + 40, y + 40)
            system:injectMousePosition(x + 50, y + 50)
            local shown = drag:isBeingDragged() and cursor:getImage() and cursor:getImage():getName()
            system:injectMouseButtonUp(CEGUI.LeftButton)
            return tostring(shown)
        end
        system:setDefaultMouseCursor("TaharezLook", "MouseArrow")
        drag:setDragCursorImage("TaharezLook", "MouseTarget")
        t.eq(drag:getDragCursorImage():getName(), "TaharezLook/MouseTarget")
        t.eq(dragged(), "TaharezLook/MouseTarget")
        for _, number in ipairs({CEGUI.DefaultMouseCursor, CEGUI.BlankMouseCursor}) do
            drag:setDragCursorImage("TaharezLook", "MouseTarget")
            drag:setDragCursorImage(number)
            t.eq(tostring(number) .. " " .. dragged(), tostring(number) .. " TaharezLook/MouseArrow")
            -- Read back as 0.7.1's DefaultMouseCursor read: the default cursor's image.
            t.eq(drag:getDragCursorImage():getName(), "TaharezLook/MouseArrow")
            -- The default whichever it is when dragged, as 0.7.1's DefaultMouseCursor.
            system:setDefaultMouseCursor("TaharezLook", "MouseMoveCursor")
            t.eq(dragged(), "TaharezLook/MouseMoveCursor")
            system:setDefaultMouseCursor("TaharezLook", "MouseArrow")
        end
        t.raises(function() drag:setDragCursorImage(7) end, t.place() .. "error in function 'setDragCursorImage'")
        system:setMultiClickTimeout(timeout)
        system:setGUISheet(before)
        wm:destroyWindow(sheet)
    end},
    {"a static text's vertical formatting by 0.7's names, read back in them", function()
        local text = wm:createWindow("TaharezLook/StaticText", "Wid/Text")
        for _, value in ipairs({"VertCentred", "BottomAligned", "TopAligned"}) do
            text:setProperty("VertFormatting", value)
            t.eq(text:getProperty("VertFormatting"), value)
        end
        wm:destroyWindow(text)
    end},
}
