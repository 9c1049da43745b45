-- CEGUI 0.7.1's window entries on 0.8.7's: windows by their full names through the window manager
-- (the registry of gui/cegui071/WindowNames.h), a window's children and ancestors by name or path, its 0.7
-- spellings (addChildWindow, rename, isVisible(localOnly), sizes as UVector2s, ...).
local S, base = ...
local C, names, define, entry, fail, lookup, imageName, originals = CEGUI, S.names, S.define, S.entry, S.fail,
    S.lookup, S.imageName, S.originals
local error, ipairs, pcall, select, tostring, type = base.error, base.ipairs, base.pcall, base.select,
    base.tostring, base.type

local function unknownWindow(entry, owner, name)
    fail(entry, "CEGUI::UnknownObjectException: " .. owner .. " - A Window object with the name '" ..
         tostring(name) .. "' does not exist within the system")
end

-- "Frame__auto_titlebar__": a window's auto window, named in 0.7 by its owner's full name and its
-- suffix; today the owner's child of the suffix (nested ones one level each).
local function autoWindow(name)
    local at = name:find("__auto_", 1, true)
    while at do
        local owner = names.find(name:sub(1, at - 1))
        if owner then
            local path = name:sub(at):gsub("__(__auto_)", "__/%1")
            if lookup(names.classTable("CEGUI::NamedElement"), "isChild")(owner, path) then
                return owner:getChild(path)
            end
        end
        at = name:find("__auto_", at + 1, true)
    end
end

local function windowNamed(name)
    if type(name) ~= "string" then return nil end
    return names.find(name) or autoWindow(name)
end

local function getWindow(name)
    local window = windowNamed(name)
    if not window then unknownWindow("getWindow", "WindowManager::getWindow", name) end
    return window
end

local legacyTypes = {
    ["CEGUI/Checkbox"] = "CEGUI/ToggleButton",
    ["DefaultGUISheet"] = "DefaultWindow",
    ["CEGUI/GUISheet"] = "DefaultWindow",
}

-- A type nothing registers: the library asks whether a scheme was loaded; where one of the type's
-- look is, the answer says what is wrong with the name instead.
local function unknownType(err, type)
    local at = base.type(err) == "string" and base.type(type) == "string" and
               err:find("Have you forgotten to load a scheme", 1, true)
    local hint = at and names.typeHint(type)
    local ends = hint and err:find("?", at, true)
    if ends then err = err:sub(1, at - 1) .. hint .. err:sub(ends + 1) end
    error(err, 0)
end

define("CEGUI::WindowManager", "createWindow", function(original)
    return function(self, type, name)
        type = legacyTypes[type] or type
        local own
        if name ~= nil and name ~= "" then
            own = tostring(name):match("([^/]*)$")
            if own == "" then own = tostring(name) end
        end
        local ok, window
        if own == nil then
            ok, window = pcall(original, self, type)
        else
            ok, window = pcall(original, self, type, own)
        end
        if not ok then unknownType(window, type) end
        if own ~= nil then
            local _, refused = names.record(window, name)
            if refused then
                self:destroyWindow(window)
                fail("createWindow", refused)
            end
        end
        return window
    end
end)

define("CEGUI::WindowManager", "loadWindowLayout", function()
    return function(self, file, prefix, group)
        names.setPrefix(prefix or "")
        local ok, root
        if group ~= nil and group ~= "" then
            ok, root = pcall(self.loadLayoutFromFile, self, file, group)
        else
            ok, root = pcall(self.loadLayoutFromFile, self, file)
        end
        names.setPrefix("")
        if not ok then error(root, 0) end
        return root
    end
end)

define("CEGUI::WindowManager", "getWindow", function()
    return function(self, name) return getWindow(name) end
end)

define("CEGUI::WindowManager", "isWindowPresent", function()
    return function(self, name) return windowNamed(name) ~= nil end
end)

-- destroyWindow(window) stays today's entry itself (a window destroyed while the GUI draws waits, and
-- names the script's line); destroyWindow(name) finds the window first.
define("CEGUI::WindowManager", "destroyWindow", function(original)
    return names.byString(original, entry(function(self, name)
        local named = windowNamed(name)
        if not named then unknownWindow("destroyWindow", "WindowManager::destroyWindow", name) end
        return original(self, named)
    end, "destroyWindow"))
end, true)

-- Gives `window` the full name `name`, then runs `change` (the library's renaming): the registry's copy of the
-- name refused, or the change failing, the window keeps the full name it had.
local function recordThen(entryName, window, name, change)
    local earlier = names.nameOf(window)
    local recorded, refused = names.record(window, name)
    if refused then fail(entryName, refused) end
    local ok, err = pcall(change)
    if not ok then
        if recorded and earlier then
            names.record(window, earlier, true)
        elseif recorded then
            names.forget(window)
        end
        error(err, 0)
    end
end

local function rename(window, name)
    local other = names.find(name)
    if other and other ~= window then
        fail("rename", "CEGUI::AlreadyExistsException: Window::rename - a Window named '" .. name ..
             "' already exists within the system")
    end
    local own = name:match("([^/]*)$")
    if own == "" then own = name end
    recordThen("rename", window, name, function()
        if originals["CEGUI::Window.getName"](window) ~= own then originals["CEGUI::Window.setName"](window, own) end
    end)
end

define("CEGUI::WindowManager", "renameWindow", function()
    return function(self, window, name)
        if type(window) == "string" then window = getWindow(window) end
        if not names.isWindow(window) or type(name) ~= "string" then
            fail("renameWindow", "a window (or its name) and the new name expected")
        end
        rename(window, name)
    end
end)

define("CEGUI::WindowManager", "writeWindowLayoutToStream", function()
    return function(self, window, out)
        if type(window) == "string" then window = getWindow(window) end
        return self:writeLayoutToStream(window, out)
    end
end)

-- getName: the full name a window has (a 0.7 layout's, or one a script gave it), else today's (an
-- auto window's among them: scripts in today's form compare those).
define("CEGUI::Window", "getName", function(original)
    return function(self)
        local today = original(self)
        return names.nameOf(self) or today
    end
end)

-- setName renames the window; one with a full name takes the name given as its full name.
define("CEGUI::Window", "setName", function(original)
    return function(self, name)
        if names.nameOf(self) and type(name) == "string" then
            recordThen("setName", self, name, function() original(self, name) end)
        else
            original(self, name)
        end
    end
end)

define("CEGUI::Window", "rename", function()
    return function(self, name)
        if type(name) ~= "string" then fail("rename", "the new name expected") end
        rename(self, name)
    end
end)

-- Today's Window table holds only the ID forms of isChild and isAncestor; the name forms are
-- NamedElement's and the window forms Element's. Each goes to its own by the argument.
local function byArgument(key)
    local named = lookup(names.classTable("CEGUI::NamedElement"), key)
    local element = lookup(names.classTable("CEGUI::Element"), key)
    return function(original)
        return function(self, arg)
            if type(arg) == "string" then return named(self, arg) end
            if type(arg) == "userdata" then return element(self, arg) end
            return original(self, arg)
        end
    end
end
local namedIsChild = lookup(names.classTable("CEGUI::NamedElement"), "isChild")

-- getChild(string): today's path of names when the window has a child there; else (0.7) the child
-- with that full name. A number is an ID, in both.
define("CEGUI::Window", "getChild", function(original)
    return function(self, key)
        if type(key) == "string" and not namedIsChild(self, key) then
            local child = names.child(self, key)
            if child then return child end
        end
        return original(self, key)
    end
end)

define("CEGUI::Window", "isChild", function(original)
    local base = byArgument("isChild")(original)
    return function(self, key)
        if type(key) == "string" then
            return namedIsChild(self, key) or names.child(self, key) ~= nil
        end
        return base(self, key)
    end
end)

define("CEGUI::Window", "getChildRecursive", function(original)
    return function(self, key)
        local found = original(self, key)
        if found == nil and type(key) == "string" then found = names.child(self, key, true) end
        return found
    end
end)

define("CEGUI::Window", "isAncestor", function(original)
    local base = byArgument("isAncestor")(original)
    return function(self, key)
        if type(key) == "string" then
            if base(self, key) then return true end
            local named = windowNamed(key)
            return named ~= nil and base(self, named)
        end
        return base(self, key)
    end
end)

define("CEGUI::Window", "addChildWindow", function()
    return function(self, window)
        if type(window) == "string" then window = getWindow(window) end
        return self:addChild(window)
    end
end)

define("CEGUI::Window", "removeChildWindow", function()
    return function(self, window)
        if type(window) == "string" then
            local child = names.child(self, window) or (namedIsChild(self, window) and self:getChild(window))
            if not child then return end
            window = child
        end
        return self:removeChild(window)
    end
end)

-- isVisible(localOnly) and isDisabled(localOnly): without an argument, today's (the window's own
-- setting); with one, 0.7's (true: its own setting, false: as its ancestors leave it).
define("CEGUI::Window", "isVisible", function(original)
    return function(self, localOnly)
        if localOnly == nil or localOnly then return original(self) end
        return self:isEffectiveVisible()
    end
end)

define("CEGUI::Window", "isDisabled", function(original)
    return function(self, localOnly)
        if localOnly == nil or localOnly then return original(self) end
        return self:isEffectiveDisabled()
    end
end)

define("CEGUI::Window", "getParentPixelWidth", function()
    return function(self) return self:getParentPixelSize().width end
end)
define("CEGUI::Window", "getParentPixelHeight", function()
    return function(self) return self:getParentPixelSize().height end
end)
-- 0.7's sizes were UVector2s; today's are USizes. Either is taken.
local function asSize(v)
    if names.isType(v, "CEGUI::UVector2") then return C.USize(v.x, v.y) end
    return v
end
for _, key in ipairs({"setSize", "setMaxSize", "setMinSize"}) do
    define("CEGUI::Window", key, function(original)
        return function(self, size) return original(self, asSize(size)) end
    end)
end
define("CEGUI::Window", "setArea", function(original)
    return function(self, a, ...)
        if select("#", ...) == 1 then return original(self, a, asSize((...))) end
        return original(self, a, ...)
    end
end)
define("CEGUI::Window", "beginInitialisation", function()
    return function(self) names.initialisation(self, true) end
end)
define("CEGUI::Window", "endInitialisation", function()
    return function(self) names.initialisation(self, false) end
end)

define("CEGUI::Window", "setRestoreCapture", function()
    return function(self, on) return self:setRestoreOldCapture(on) end
end)
define("CEGUI::Window", "isNonClientWindow", function()
    return function(self) return self:isNonClient() end
end)
define("CEGUI::Window", "setNonClientWindow", function()
    return function(self, on) return self:setNonClient(on) end
end)

-- setMouseCursor(imageset, image), and 0.7's DefaultMouseCursor (-1): the default cursor.
define("CEGUI::Window", "setMouseCursor", function(original)
    return function(self, a, b)
        if type(a) == "string" and type(b) == "string" then return original(self, imageName(a, b)) end
        if type(a) == "number" then
            names.unset("windowCursor", self)
            return
        end
        return original(self, a)
    end
end)

-- The window manager's iterator: key() the window's name (its full name where it has one).
define("CEGUI::WindowIterator", "key", function()
    return function(self) return self:value():getName() end
end)

-- A tab control's entries that name a page take the page's full name, as 0.7.1's did (its tab pane's
-- child of that name); today's name of a page still reaches it. The library's entry is then given the
-- page's own name.
local ownName = originals["CEGUI::Window.getName"]
local function tabPage(control, name)
    if type(name) ~= "string" or not namedIsChild(control, "__auto_TabPane__") then return nil end
    return names.child(control:getChild("__auto_TabPane__"), name)
end
define("CEGUI::TabControl", "getTabContents", function(original)
    return function(self, key) return tabPage(self, key) or original(self, key) end
end)
for _, key in ipairs({"setSelectedTab", "removeTab"}) do
    define("CEGUI::TabControl", key, function(original)
        return function(self, name)
            local page = tabPage(self, name)
            if page then name = ownName(page) end
            return original(self, name)
        end
    end)
end
