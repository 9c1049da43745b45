-- CEGUI 0.7.1's widget and look entries on 0.8.7's: Checkbox, the "Carat" spellings, isTextValid,
-- ProgressBar:getStep, DragContainer:setDragCursorImage(imageset, image), and the look
-- entries 0.8 renamed.
local S = ...
local C, names, define, entry, fail, lookup, imageName, context, originals = CEGUI, S.names, S.define, S.entry,
    S.fail, S.lookup, S.imageName, S.context, S.originals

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
for _, className in ipairs({"CEGUI::Editbox", "CEGUI::Combobox"}) do
    define(className, "isTextValid", function()
        return function(self)
            return self:getTextMatchState() == C.RegexMatcher.MS_VALID
        end
    end)
end

-- setDragCursorImage(imageset, image): the image "imageset/image".
define("CEGUI::DragContainer", "setDragCursorImage", function(original)
    return function(self, a, b)
        if type(a) == "string" and type(b) == "string" then return original(self, imageName(a, b)) end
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
