-- CEGUI 0.7.1's System and MouseCursor singletons on 0.8.7's default GUI context (the sheet, the
-- cursor by imageset and image, the tooltip and font, input injection, drawing), its system keys, and
-- the managers' create entries.
local S = ...
local C, names, define, entry, fail, lookup, imageName, context, originals = CEGUI, S.names, S.define, S.entry,
    S.fail, S.lookup, S.imageName, S.context, S.originals

local function onContext(className, key, target)
    define(className, key, function()
        return function(self, ...)
            local ctx = context()
            return ctx[target](ctx, ...)
        end
    end)
end

for key, target in pairs({
    getGUISheet = "getRootWindow",
    getDefaultFont = "getDefaultFont",
    signalRedraw = "markAsDirty",
    isRedrawRequested = "isDirty",
    getWindowContainingMouse = "getWindowContainingMouse",
    getDefaultTooltip = "getDefaultTooltipObject",
    setSingleClickTimeout = "setMouseButtonClickTimeout",
    getSingleClickTimeout = "getMouseButtonClickTimeout",
    setMultiClickTimeout = "setMouseButtonMultiClickTimeout",
    getMultiClickTimeout = "getMouseButtonMultiClickTimeout",
    setMultiClickToleranceAreaSize = "setMouseButtonMultiClickTolerance",
    getMultiClickToleranceAreaSize = "getMouseButtonMultiClickTolerance",
    isMouseClickEventGenerationEnabled = "isMouseClickEventGenerationEnabled",
    setMouseClickEventGenerationEnabled = "setMouseClickEventGenerationEnabled",
    getMouseMoveScaling = "getMouseMoveScalingFactor",
    setMouseMoveScaling = "setMouseMoveScalingFactor",
    injectMouseMove = "injectMouseMove",
    injectMouseLeaves = "injectMouseLeaves",
    injectMouseButtonDown = "injectMouseButtonDown",
    injectMouseButtonUp = "injectMouseButtonUp",
    injectKeyDown = "injectKeyDown",
    injectKeyUp = "injectKeyUp",
    injectChar = "injectChar",
    injectMouseWheelChange = "injectMouseWheelChange",
    injectMousePosition = "injectMousePosition",
    injectMouseButtonClick = "injectMouseButtonClick",
    injectMouseButtonDoubleClick = "injectMouseButtonDoubleClick",
    injectMouseButtonTripleClick = "injectMouseButtonTripleClick",
}) do
    onContext("CEGUI::System", key, target)
end

-- 0.7's time pulse moved the windows too; today the context's pulse does that and the system's the rest.
define("CEGUI::System", "injectTimePulse", function(original)
    return function(self, seconds)
        local ctx = context()
        ctx:injectTimePulse(seconds)
        return original(self, seconds)
    end
end)

-- 0.7's system keys were constants of the module; today they are SystemKeys'.
for _, key in ipairs({"LeftMouse", "RightMouse", "Shift", "Control", "MiddleMouse", "X1Mouse", "X2Mouse", "Alt"}) do
    if C[key] == nil and C.SystemKeys then C[key] = C.SystemKeys[key] end
end
if type(C.Key) == "table" and rawget(C.Key, "RightWindow") == nil then
    rawset(C.Key, "RightWindow", rawget(C.Key, "RightWindows"))
end
define("CEGUI::System", "isSystemKeyDown", function()
    return function(self, key) return context():getSystemKeys():isPressed(key) end
end)

define("CEGUI::System", "setGUISheet", function()
    return function(self, sheet)
        local ctx = context()
        local old = ctx:getRootWindow()
        if sheet == nil then names.unset("sheet") else ctx:setRootWindow(sheet) end
        return old
    end
end)

define("CEGUI::System", "setDefaultFont", function()
    return function(self, font) return context():setDefaultFont(font) end
end)

define("CEGUI::System", "setDefaultTooltip", function()
    return function(self, tooltip)
        if tooltip == nil then return names.unset("tooltip") end
        local ctx = context()
        if type(tooltip) == "string" then return ctx:setDefaultTooltipType(tooltip) end
        return ctx:setDefaultTooltipObject(tooltip)
    end
end)

-- setDefaultMouseCursor(imageset, image), (image) or 0.7's BlankMouseCursor / DefaultMouseCursor
-- (no image).
define("CEGUI::System", "setDefaultMouseCursor", function()
    return function(self, a, b)
        local cursor = context():getMouseCursor()
        if type(a) == "string" and type(b) == "string" then return cursor:setDefaultImage(imageName(a, b)) end
        if a == nil or type(a) == "number" then return names.unset("defaultCursor") end
        return cursor:setDefaultImage(a)
    end
end)

define("CEGUI::System", "getDefaultMouseCursor", function()
    return function(self) return context():getMouseCursor():getDefaultImage() end
end)

define("CEGUI::System", "renderGUI", function()
    return function(self) return self:renderAllGUIContexts() end
end)

define("CEGUI::System", "notifyWindowDestroyed", function()
    return function() end
end)

define("CEGUI::MouseCursor", "getSingleton", function()
    return function() return context():getMouseCursor() end
end)

define("CEGUI::MouseCursor", "setImage", function(original)
    return function(self, a, b)
        if type(a) == "string" and type(b) == "string" then return original(self, imageName(a, b)) end
        if a == nil or type(a) == "number" then return names.unset("cursor") end
        return original(self, a)
    end
end)

C.BlankMouseCursor = C.BlankMouseCursor or 0
C.DefaultMouseCursor = C.DefaultMouseCursor or -1

define("CEGUI::SchemeManager", "create", function()
    return function(self, file, group)
        if group ~= nil and group ~= "" then return self:createFromFile(file, group) end
        return self:createFromFile(file)
    end
end)

define("CEGUI::FontManager", "create", function()
    return function(self, file, group)
        if group ~= nil and group ~= "" then return self:createFromFile(file, group) end
        return self:createFromFile(file)
    end
end)
