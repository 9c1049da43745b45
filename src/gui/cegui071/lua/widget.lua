-- CEGUI 0.7.1's widget and look entries on 0.8.7's: Checkbox, the "Carat" spellings, isTextValid,
-- ProgressBar:getStep, DragContainer:setDragCursorImage(imageset, image), and the look
-- entries 0.8 renamed.
local S, base = ...
local C, names, define, fail, imageName = CEGUI, S.names, S.define, S.fail, S.imageName
local ipairs, type = base.ipairs, base.type

C.Checkbox = C.Checkbox or C.ToggleButton

for _, className in ipairs({"CEGUI::Editbox", "CEGUI::Combobox", "CEGUI::MultiLineEditbox"}) do
    define(className, "getCaratIndex", function()
        return function(self) return self:getCaretIndex() end
    end)
    define(className, "setCaratIndex", function()
        return function(self, index) return self:setCaretIndex(index) end
    end)
end
define("CEGUI::MultiLineEditbox", "ensureCaratIsVisible", function()
    return function(self) return self:ensureCaretIsVisible() end
end)
-- isTextValid: the whole current text against the validation string, as 0.7.1 matched it when asked
-- (today's box answers from the state its last change left).
for _, className in ipairs({"CEGUI::Editbox", "CEGUI::Combobox"}) do
    define(className, "isTextValid", function()
        return function(self)
            local valid, why = names.textValid(self)
            if valid == nil then fail("isTextValid", why) end
            return valid
        end
    end)
end

-- setDragCursorImage(imageset, image): the image "imageset/image"; 0.7's DefaultMouseCursor (-1): no
-- image of its own, so that the default cursor shows while dragging (whichever it is then), as
-- today's container does without one; BlankMouseCursor (0) likewise: today a drag cursor is an
-- image or the default.
define("CEGUI::DragContainer", "setDragCursorImage", function(original)
    return function(self, a, b)
        if type(a) == "string" and type(b) == "string" then return original(self, imageName(a, b)) end
        if a == 0 or a == -1 then
            names.unset("dragCursor", self)
            return
        end
        if type(a) == "number" then
            fail("setDragCursorImage",
                 "a cursor number is BlankMouseCursor (0) or DefaultMouseCursor (-1), not " .. a)
        end
        return original(self, a)
    end
end)

define("CEGUI::ProgressBar", "getStep", function()
    return function(self) return self:getStepSize() end
end)

define("CEGUI::WidgetComponent", "getWidgetNameSuffix", function()
    return function(self) return self:getWidgetName() end
end)
define("CEGUI::WidgetComponent", "setWidgetNameSuffix", function()
    return function(self, suffix) return self:setWidgetName(suffix) end
end)
define("CEGUI::WidgetLookManager", "parseLookNFeelSpecification", function()
    return function(self, file, group)
        if group ~= nil and group ~= "" then return self:parseLookNFeelSpecificationFromFile(file, group) end
        return self:parseLookNFeelSpecificationFromFile(file)
    end
end)
