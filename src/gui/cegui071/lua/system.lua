-- CEGUI 0.7.1's System and MouseCursor singletons on 0.8.7's default GUI context (the sheet, the
-- cursor by imageset and image, the tooltip and font, input injection, drawing), its system keys, and
-- the managers' create entries.
local S, base = ...
local C, names, define, imageName, context, imageFailure = CEGUI, S.names, S.define, S.imageName, S.context,
    S.imageFailure
local ipairs, pairs, rawget, rawset, type = base.ipairs, base.pairs, base.rawget, base.rawset, base.type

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

-- A scheme whose imageset names an image file the client cannot read fails with the file and why; the
-- scheme stays loaded with its other files (0.7.1 stopped at the file), and the imagery of the file
-- draws nothing.
define("CEGUI::SchemeManager", "create", function()
    return function(self, file, group)
        imageFailure()
        local scheme
        if group ~= nil and group ~= "" then
            scheme = self:createFromFile(file, group)
        else
            scheme = self:createFromFile(file)
        end
        imageFailure("create")
        return scheme
    end
end)

-- A font made with an image file the client cannot read (a pixmap font's imageset) fails the call with
-- the file and why; the font stays made, its glyphs drawing nothing, as a scheme's files do (the first
-- font made is the GUI's default font until one is set, which the GUI keeps while it draws).
local function fontMade(entry, font)
    imageFailure(entry)
    return font
end

define("CEGUI::FontManager", "create", function()
    return function(self, file, group)
        imageFailure()
        if group ~= nil and group ~= "" then return fontMade("create", self:createFromFile(file, group)) end
        return fontMade("create", self:createFromFile(file))
    end
end)

-- createFreeTypeFont and createPixmapFont in 0.7.1's form: after the resource group, whether the font
-- is auto-scaled (a boolean; today a mode, "true" being both axes) and the native resolution as two
-- numbers (today a size); a use of 0.7's forms. Today's form passes as it is.
local function autoScaled(on)
    if on then return C.ASM_Both end
    return C.ASM_Disabled
end
define("CEGUI::FontManager", "createFreeTypeFont", function(original)
    return function(self, ...)
        local name, size, antiAliased, file, group, scaled, horz, vert, action = ...
        if type(scaled) ~= "boolean" and type(horz) ~= "number" then return original(self, ...) end
        names.noteForms()
        return original(self, name, size, antiAliased, file, group or "", autoScaled(scaled),
                        C.Sizef(horz or 640, vert or 480), action or C.XREA_RETURN)
    end
end)
define("CEGUI::FontManager", "createPixmapFont", function(original)
    return function(self, ...)
        local name, file, group, scaled, horz, vert, action = ...
        if type(scaled) ~= "boolean" and type(horz) ~= "number" then return original(self, ...) end
        names.noteForms()
        imageFailure()
        return fontMade("createPixmapFont", original(self, name, file, group or "", autoScaled(scaled),
                                                     C.Sizef(horz or 640, vert or 480), action or C.XREA_RETURN))
    end
end)
