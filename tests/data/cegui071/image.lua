-- CEGUI 0.7.1's images by imageset and image, Imageset and ImagesetManager over today's image
-- manager, run as Lua in the script host with the GUI started (tests/gui/cegui071/SurfaceSuitesTest.cpp).
local t = ...
local wm = CEGUI.WindowManager:getSingleton()
local imagesets = CEGUI.ImagesetManager:getSingleton()

return {
    {"an imageset file in 0.7's form, its images by name and their 0.7 sizes", function()
        local set = imagesets:create("suite.imageset")
        t.eq(set:getName(), "SuiteSet")
        t.eq(imagesets:create("suite.imageset"), set)
        t.eq(imagesets:isDefined("SuiteSet"), true)
        t.eq(imagesets:getImageset("SuiteSet"), set)
        local dot = set:getImage("Dot")
        t.eq(dot:getName(), "SuiteSet/Dot")
        t.eq(dot:getImagesetName(), "SuiteSet")
        t.eq(dot:getWidth() .. "x" .. dot:getHeight(), "4x5")
        t.eq(dot:getOffsetX() .. "," .. dot:getOffsetY(), "1,0")
        t.eq(set:getImageCount(), 2)
        t.eq(set:isImageDefined("Dot"), true)
        t.eq(set:isImageDefined("Nope"), false)
        local keys, it = {}, set:getIterator()
        while not it:isAtEnd() do
            keys[#keys + 1] = it:key()
            it:next()
        end
        t.eq(table.concat(keys, ","), "Dot,Line")
        t.raises(function() set:getImage("Nope") end, t.place() .. "error in function 'getImage': " ..
                 "CEGUI::UnknownObjectException: Imageset::getImage - The Image named 'Nope' could not be found")
        imagesets:destroy("SuiteSet")
        t.eq(imagesets:isDefined("SuiteSet"), false)
    end},
    {"an imageset of an image file, its whole picture as full_image", function()
        local pic = imagesets:createFromImageFile("SuitePic", "TaharezLook.png")
        t.eq(pic:getImage("full_image"):getName(), "SuitePic")
        local made = pic:defineImage("Corner", CEGUI.Vector2f(0, 0), CEGUI.Sizef(8, 8), CEGUI.Vector2f(0, 0))
        t.eq(made:getName(), "SuitePic/Corner")
        pic:undefineImage("Corner")
        t.eq(pic:isImageDefined("Corner"), false)
        imagesets:destroy(pic)
        t.eq(imagesets:isDefined("SuitePic"), false)
        t.raises(function() imagesets:get("SuitePic") end, "A Imageset object with the specified name 'SuitePic'")
    end},
    {"a list item's and a window's images by imageset and image", function()
        local item = CEGUI.createListboxTextItem("x")
        item:setSelectionBrushImage("TaharezLook", "MultiListSelectionBrush")
        t.eq(item:getSelectionBrushImage():getName(), "TaharezLook/MultiListSelectionBrush")
        local w = wm:createWindow("DefaultWindow", "Img/W")
        w:setMouseCursor("TaharezLook", "MouseArrow")
        t.eq(w:getMouseCursor():getName(), "TaharezLook/MouseArrow")
        w:setMouseCursor(CEGUI.DefaultMouseCursor)
        t.eq(w:getMouseCursor(), nil)
        wm:destroyWindow(w)
    end},
}
