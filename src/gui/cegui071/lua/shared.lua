-- What the chunks of CEGUI 0.7.1's script surface share: fail, lookup, entry, define, imageName and
-- context. `names` holds the installer's native helpers and the tables kept across installs:
-- `originals` (the 0.8.7 entry each wrapper stands on) and `wrappers` (the wrappers made).
local names = ...
local C = CEGUI
local originals, wrappers = names.originals, names.wrappers

local function fail(entry, text)
    error("error in function '" .. entry .. "': " .. text, 0)
end

-- Finds `key` in a class table or its bases, as a method call would.
local function lookup(t, key)
    while type(t) == "table" do
        local v = rawget(t, key)
        if v ~= nil then return v end
        t = names.baseOf(t)
    end
end

-- An error of an entry names the script's line that called it, as the library's entries' errors do:
-- a library failure ("error in function '...'") is placed by the guard at the line of this surface
-- that called the library, and takes the script's line instead. Any other error placed at a line of
-- the surface is a fault of the surface: it keeps its place.
local function rethrow(err)
    if type(err) == "string" then
        local at, rest = err:match("^(cegui071/[%w_]+%.lua:%d+: )(.*)$")
        if at and rest:sub(1, 19) ~= "error in function '" then error(err, 0) end
        if at then err = rest end
    end
    error(err, 3)
end

-- Each entry answers one value at most (none answers more in 0.7.1's module), so nothing is made
-- per call to carry its results.
local function entry(impl)
    return function(...)
        local ok, result = pcall(impl, ...)
        if not ok then rethrow(result) end
        return result
    end
end

-- Puts make(original) in the class table as `key`; original is 0.8.7's entry of that name that an
-- object of the class reaches (nil where 0.8.7 has none). `raw`: make gives the entry as it is.
local function define(className, key, make, raw)
    local t = names.classTable(className)
    if type(t) ~= "table" then return end
    local id = className .. "." .. key
    local current = lookup(t, key)
    if current ~= nil and not wrappers[current] then originals[id] = current end
    local f = make(originals[id])
    if f == nil then return end
    if not raw then f = entry(f) end
    wrappers[f] = true
    rawset(t, key, f)
end

-- An image named by imageset and image in 0.7 is "imageset/image" today; the whole picture of an
-- imageset made from an image file is the imageset's name.
local function imageName(imageset, image)
    if image == "full_image" then return imageset end
    return imageset .. "/" .. image
end

local function context()
    return C.System:getSingleton():getDefaultGUIContext()
end

return {names = names, define = define, entry = entry, fail = fail, lookup = lookup, imageName = imageName,
        context = context, originals = originals}
