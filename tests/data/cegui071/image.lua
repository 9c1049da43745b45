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
    {"an image file the client cannot read fails the call that loads it, with the file and why", function()
        -- rle.tga is run-length coded, as four of 0.7.1's stock pictures are: the client does not read it.
        local why = "failed to load image 'rle.tga': TGA image type 10 (run-length coded true colour) with colour map " ..
                    "type 0 (only uncompressed true colour, type 2, is read)"
        for _, case in ipairs({
            {"createFromImageFile", function() return imagesets:createFromImageFile("SuiteRle", "rle.tga") end,
             function() return imagesets:isDefined("SuiteRle") end},
            {"create", function() return imagesets:create("rle.imageset") end,
             function() return imagesets:isDefined("rle") end},
        }) do
            local entry, call, made = case[1], case[2], case[3]
            t.raises(call, "error in function '" .. entry .. "': Direct3D9Texture::loadFromFile - ")
            t.raises(call, why)
            -- The imageset is taken back: 0.7.1 made none.
            t.eq(entry .. " " .. tostring(made()), entry .. " false")
        end
        -- A scheme and a pixmap font naming such an imageset fail the same way; they stay made.
        local fonts = CEGUI.FontManager:getSingleton()
        for _, case in ipairs({
            {"create", function() return CEGUI.SchemeManager:getSingleton():create("rle.scheme") end,
             function() return CEGUI.SchemeManager:getSingleton():isDefined("RleScheme") end},
            {"create", function() return fonts:create("rle.font") end, function() return fonts:isDefined("RleFont") end},
            {"createPixmapFont", function() return fonts:createPixmapFont("RleMade", "rlemade.imageset", "", false, 640, 480) end,
             function() return fonts:isDefined("RleMade") end},
        }) do
            local entry, call, made = case[1], case[2], case[3]
            t.raises(call, "error in function '" .. entry .. "': Direct3D9Texture::loadFromFile - ")
            t.eq(entry .. " " .. tostring(made()), entry .. " true")
        end
        -- A file that loads still does, after the failures.
        local pic = imagesets:createFromImageFile("SuiteAfter", "TaharezLook.png")
        t.eq(pic:getImage("full_image"):getName(), "SuiteAfter")
        imagesets:destroy(pic)
    end},
}
