-- CEGUI 0.7.1's value classes on 0.8.7's: colour, Vector2, Size, Rect and the others by their 0.7
-- names, the unified dimensions' asAbsolute and asRelative, and CoordConverter's window-to-screen
-- entries.
local S, base = ...
local C, names, define = CEGUI, S.names, S.define
local ipairs, type = base.ipairs, base.type

C.colour = C.colour or C.Colour
C.Vector2 = C.Vector2 or C.Vector2f
C.Point = C.Point or C.Vector2f
C.Vector3 = C.Vector3 or C.Vector3f
C.Size = C.Size or C.Sizef
C.Rect = C.Rect or C.Rectf

define("CEGUI::UDim", "asAbsolute", function()
    return function(self, base) return self.scale * base + self.offset end
end)
define("CEGUI::UDim", "asRelative", function()
    return function(self, base)
        if base == 0 then return self.scale end
        return self.offset / base + self.scale
    end
end)
define("CEGUI::UVector2", "asAbsolute", function()
    return function(self, base)
        return C.Vector2f(self.x:asAbsolute(base.width), self.y:asAbsolute(base.height))
    end
end)
define("CEGUI::UVector2", "asRelative", function()
    return function(self, base)
        return C.Vector2f(self.x:asRelative(base.width), self.y:asRelative(base.height))
    end
end)
define("CEGUI::URect", "asAbsolute", function()
    return function(self, base)
        local a, b = self.min, self.max
        return C.Rectf(a.x:asAbsolute(base.width), a.y:asAbsolute(base.height), b.x:asAbsolute(base.width),
                       b.y:asAbsolute(base.height))
    end
end)
define("CEGUI::URect", "asRelative", function()
    return function(self, base)
        local a, b = self.min, self.max
        return C.Rectf(a.x:asRelative(base.width), a.y:asRelative(base.height), b.x:asRelative(base.width),
                       b.y:asRelative(base.height))
    end
end)

local function screenOrigin(window)
    local outer = window:getUnclippedOuterRect():get()
    return outer:left(), outer:top(), window:getPixelSize()
end
local function onScreen(value, origin, extent)
    if type(value) == "number" then return origin + value end
    return origin + value:asAbsolute(extent)
end
define("CEGUI::CoordConverter", "windowToScreenX", function()
    return function(self, window, x)
        local left, _, size = screenOrigin(window)
        return onScreen(x, left, size.width)
    end
end)
define("CEGUI::CoordConverter", "windowToScreenY", function()
    return function(self, window, y)
        local _, top, size = screenOrigin(window)
        return onScreen(y, top, size.height)
    end
end)
define("CEGUI::CoordConverter", "windowToScreen", function()
    return function(self, window, v)
        local left, top, size = screenOrigin(window)
        if names.isType(v, "CEGUI::URect") then
            return C.Rectf(onScreen(v.min.x, left, size.width), onScreen(v.min.y, top, size.height),
                           onScreen(v.max.x, left, size.width), onScreen(v.max.y, top, size.height))
        end
        if names.isType(v, "CEGUI::Rectf") or names.isType(v, "CEGUI::Rect<float>") then
            return C.Rectf(left + v:left(), top + v:top(), left + v:right(), top + v:bottom())
        end
        return C.Vector2f(onScreen(v.x, left, size.width), onScreen(v.y, top, size.height))
    end
end)

-- 0.7.1's window rectangles were Rect values; today getUnclippedOuterRect, getUnclippedInnerRect and
-- getUnclippedRect(inner) answer the window's cached rectangle, whose one read is get(). It takes
-- 0.7's reads of a Rect (its fields left, top, right and bottom are given natively) on the rectangle
-- it holds; the rectangle is the window's own, so 0.7's changes of a Rect are refused with the copy
-- to change instead.
local cached = "CEGUI::Element::CachedRectf"
local function rectOf(v)
    if names.isType(v, cached) then return v:get() end
    return v
end
define(cached, "getPosition", function()
    return function(self)
        local p = self:get():getPosition()
        return C.Vector2f(p.x, p.y)
    end
end)
for _, key in ipairs({"getWidth", "getHeight", "getSize"}) do
    define(cached, key, function()
        return function(self)
            local r = self:get()
            return r[key](r)
        end
    end)
end
define(cached, "getIntersection", function()
    return function(self, other) return self:get():getIntersection(rectOf(other)) end
end)
define(cached, "isPointInRect", function()
    return function(self, point) return self:get():isPointInRect(point) end
end)
for _, key in ipairs({"setPosition", "setWidth", "setHeight", "setSize", "offset", "constrainSizeMax",
                      "constrainSizeMin", "constrainSize"}) do
    define(cached, key, function()
        return function()
            S.fail(key, "the rectangle is the window's own and is not changed here; change a copy, " ..
                   "CEGUI.Rect(rect:get())")
        end
    end)
end

-- PropertyHelper's points: 0.7's Point is today's Vector2f ("x:1 y:2" both).
define("CEGUI::ceguiLua_PropertyHelper", "pointToString", function()
    return function(self, point) return C.PropertyHelper:vector2ToString(point) end
end)
define("CEGUI::ceguiLua_PropertyHelper", "stringToPoint", function()
    return function(self, text) return C.PropertyHelper:stringToVector2(text) end
end)
