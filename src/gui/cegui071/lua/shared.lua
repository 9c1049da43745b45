-- What the chunks of CEGUI 0.7.1's script surface share: fail, lookup, entry, define, imageName and
-- context. `names` holds the installer's native helpers and the tables kept across installs:
-- `originals` (the 0.8.7 entry each wrapper stands on) and `wrappers` (the wrappers made). `base` is the
-- base library as the host opened the state: every chunk takes what it calls of it from there, never
-- from the globals, where a script's own function would be handed the class tables. Each chunk is run
-- with the table this one returns and `base`.
local names, base = ...
local C = CEGUI
local originals, wrappers = names.originals, names.wrappers
local error, rawget, rawset, type = base.error, base.rawget, base.rawset, base.type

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

-- An entry runs its function protected and raises a failure from native code (names.entry), so that
-- a script's traceback shows the script's lines, not the surface's: a library failure the guard
-- placed at the surface's line that called the library ("error in function '...'") takes the
-- script's line instead; an error with a place of its own (a handler's, or a fault of the surface)
-- keeps it. Each entry answers one value at most (none answers more in 0.7.1's module).
local entry = names.entry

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
    if not raw then f = entry(f, key) end
    wrappers[f] = true
    rawset(t, key, f)
end

-- An image named by imageset and image in 0.7 is "imageset/image" today; the whole picture of an
-- imageset made from an image file is the imageset's name.
local function imageName(imageset, image)
    if image == "full_image" then return imageset end
    return imageset .. "/" .. image
end

-- 0.7.1's renderers raised where an image file could not be read; today's texture logs it and stays
-- empty (a run-length coded TGA among them, which the client does not read). An entry that loads
-- image files calls imageFailure() first, then loads, then imageFailure(entry, undo): on a failure
-- since the first call, undo() takes back what the call made and the call fails with the file and why.
local function imageFailure(entry, undo)
    local why = names.takeImageFailure()
    if entry == nil or why == nil then return end
    if undo then undo() end
    fail(entry, why)
end

local function context()
    return C.System:getSingleton():getDefaultGUIContext()
end

return {names = names, define = define, entry = entry, fail = fail, lookup = lookup, imageName = imageName,
        context = context, originals = originals, imageFailure = imageFailure}
