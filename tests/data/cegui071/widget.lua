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
}
