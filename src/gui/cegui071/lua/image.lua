-- CEGUI 0.7.1's images by imageset and image on 0.8.7's image manager: the entries that take an
-- imageset and an image, Image's 0.7 sizes and offsets, and Imageset and ImagesetManager.
local S, base = ...
local C, names, define, entry, fail, imageName = CEGUI, S.names, S.define, S.entry, S.fail, S.imageName
local ipairs, pairs, setmetatable, tostring, type = base.ipairs, base.pairs, base.setmetatable, base.tostring, base.type

-- Images by imageset and image, beside today's image or image name.
for _, className in ipairs({"CEGUI::ListboxItem", "CEGUI::TreeItem"}) do
    define(className, "setSelectionBrushImage", function(original)
        if original == nil then return nil end
        return function(self, a, b)
            if type(a) == "string" and type(b) == "string" then return original(self, imageName(a, b)) end
            return original(self, a)
        end
    end)
end
define("CEGUI::ImageryComponent", "setImage", function(original)
    return function(self, a, b)
        if type(a) == "string" and type(b) == "string" then return original(self, imageName(a, b)) end
        return original(self, a)
    end
end)
define("CEGUI::FrameComponent", "setImage", function(original)
    return function(self, part, a, b)
        if type(a) == "string" and type(b) == "string" then return original(self, part, imageName(a, b)) end
        return original(self, part, a)
    end
end)
define("CEGUI::ImageDim", "setSourceImage", function(original)
    return function(self, a, b)
        if type(a) == "string" and type(b) == "string" then return original(self, imageName(a, b)) end
        return original(self, a)
    end
end)

-- ---- Image: 0.7's sizes and offsets; getName stays today's ("imageset/image") ----------------------
define("CEGUI::Image", "getSize", function()
    return function(self)
        local s = self:getRenderedSize()
        return C.Sizef(s.width, s.height)
    end
end)
define("CEGUI::Image", "getWidth", function()
    return function(self) return self:getRenderedSize().width end
end)
define("CEGUI::Image", "getHeight", function()
    return function(self) return self:getRenderedSize().height end
end)
define("CEGUI::Image", "getOffsets", function()
    return function(self)
        local o = self:getRenderedOffset()
        return C.Vector2f(o.x, o.y)
    end
end)
define("CEGUI::Image", "getOffsetX", function()
    return function(self) return self:getRenderedOffset().x end
end)
define("CEGUI::Image", "getOffsetY", function()
    return function(self) return self:getRenderedOffset().y end
end)
define("CEGUI::Image", "getImagesetName", function()
    return function(self)
        local name = self:getName()
        return name:match("^(.*)/") or name
    end
end)

-- ---- Imageset and ImagesetManager over the image manager ----------------------------------------------
-- An imageset is the images named "imageset/..." and the texture of the imageset's name, as the image
-- manager makes them from an imageset file or an image file.
local images = function() return C.ImageManager:getSingleton() end
local renderer = function() return C.System:getSingleton():getRenderer() end

local Imageset = {}
Imageset.__index = Imageset
local imagesets = setmetatable({}, {__mode = "v"})

local function imagesetOf(name)
    local set = imagesets[name]
    if not set then
        set = setmetatable({name = name}, Imageset)
        imagesets[name] = set
    end
    return set
end

local function isImagesetDefined(name)
    return type(name) == "string" and renderer():isTextureDefined(name)
end

local function unknownImageset(entry, name)
    fail(entry, "CEGUI::UnknownObjectException: ImagesetManager::get - A Imageset object with the specified " ..
         "name '" .. tostring(name) .. "' does not exist within the system")
end

local function imageOf(set, entry, image)
    local manager = images()
    local name = imageName(set.name, image)
    if not manager:isDefined(name) then
        fail(entry, "CEGUI::UnknownObjectException: Imageset::getImage - The Image named '" .. tostring(image) ..
             "' could not be found in Imageset '" .. set.name .. "'.")
    end
    return manager:get(name)
end

-- The images of the set, by their names within it: one pass over the image manager's images, which
-- keeps them in one list.
local function imageNames(set)
    local list, prefix = {}, set.name .. "/"
    local it = images():getIterator()
    while not it:isAtEnd() do
        local key = it:key()
        if key == set.name then
            list[#list + 1] = "full_image"
        elseif key:sub(1, #prefix) == prefix then
            list[#list + 1] = key:sub(#prefix + 1)
        end
        it:next()
    end
    table.sort(list)
    return list
end

function Imageset:getName() return self.name end
function Imageset:getTexture() return renderer():getTexture(self.name) end
function Imageset:isImageDefined(image) return images():isDefined(imageName(self.name, image)) end
function Imageset:getImage(image) return imageOf(self, "getImage", image) end
function Imageset:getImageSize(image) return imageOf(self, "getImageSize", image):getSize() end
function Imageset:getImageWidth(image) return imageOf(self, "getImageWidth", image):getWidth() end
function Imageset:getImageHeight(image) return imageOf(self, "getImageHeight", image):getHeight() end
function Imageset:getImageOffset(image) return imageOf(self, "getImageOffset", image):getOffsets() end
function Imageset:getImageOffsetX(image) return imageOf(self, "getImageOffsetX", image):getOffsetX() end
function Imageset:getImageOffsetY(image) return imageOf(self, "getImageOffsetY", image):getOffsetY() end
function Imageset:getImageCount() return #imageNames(self) end
function Imageset:undefineImage(image)
    local name = imageName(self.name, image)
    if images():isDefined(name) then images():destroy(name) end
end
function Imageset:defineImage(image, a, b, c)
    local area, offset
    if c ~= nil then
        area, offset = C.Rectf(a, b), c
    else
        area, offset = a, b
    end
    local made = tolua.cast(images():create("BasicImage", imageName(self.name, image)), "CEGUI::BasicImage")
    made:setTexture(self:getTexture())
    made:setArea(area)
    made:setOffset(offset)
    return made
end
-- 0.7's image iterator: key() the image's name in the set, value() the image.
function Imageset:getIterator()
    local set, list, at = self, imageNames(self), 1
    local it = {}
    function it:isAtEnd() return at > #list end
    function it:isAtStart() return at == 1 end
    function it:key() return list[at] end
    function it:value() return set:getImage(list[at]) end
    function it:next() at = at + 1 return self end
    function it:previous() at = at - 1 return self end
    function it:toStart() at = 1 end
    function it:toEnd() at = #list + 1 end
    return it
end

local ImagesetManager = {}
function ImagesetManager:getSingleton() return ImagesetManager end
function ImagesetManager:isDefined(name) return isImagesetDefined(name) end
function ImagesetManager:get(name)
    if not isImagesetDefined(name) then unknownImageset("get", name) end
    return imagesetOf(name)
end
ImagesetManager.getImageset = ImagesetManager.get
-- create(file[, group[, action]]): an imageset already present is returned as it is (XREA_RETURN).
function ImagesetManager:create(file, group)
    if type(file) ~= "string" then fail("create", "an imageset file expected") end
    local name, why = names.imagesetName(file, group or "")
    if not name then fail("create", why) end
    if not isImagesetDefined(name) then
        S.imageFailure()
        if group ~= nil and group ~= "" then images():loadImageset(file, group) else images():loadImageset(file) end
        S.imageFailure("create", function() ImagesetManager:destroy(name) end)
    end
    return imagesetOf(name)
end
-- An image file the client cannot read fails the call with the file and why, the imageset taken back,
-- as 0.7.1's renderers raised (today's texture logs it and stays empty).
function ImagesetManager:createFromImageFile(name, file, group)
    if type(name) ~= "string" or type(file) ~= "string" then
        fail("createFromImageFile", "the imageset's name and an image file expected")
    end
    if not isImagesetDefined(name) then
        S.imageFailure()
        if group ~= nil and group ~= "" then
            images():addFromImageFile(name, file, group)
        else
            images():addFromImageFile(name, file)
        end
        S.imageFailure("createFromImageFile", function() ImagesetManager:destroy(name) end)
    end
    return imagesetOf(name)
end
-- The whole picture of an imageset made from an image file is the image of the imageset's own name.
function ImagesetManager:destroy(set)
    local name = type(set) == "table" and set.name or set
    if not isImagesetDefined(name) then return end
    if images():isDefined(name) then images():destroy(name) end
    images():destroyImageCollection(name)
end
function ImagesetManager:notifyDisplaySizeChanged(size) return images():notifyDisplaySizeChanged(size) end

for _, class in ipairs({Imageset, ImagesetManager}) do
    for key, f in pairs(class) do
        if type(f) == "function" then class[key] = entry(f, key) end
    end
end
C.Imageset = Imageset
C.ImagesetManager = ImagesetManager
