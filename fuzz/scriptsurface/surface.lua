-- The script-surface fuzzer: run as the client's main script (by fuzz/scriptsurface/run), it calls
-- every class and entry the bindings register (ScriptSurface(), the fuzzer's client's own global) with
-- arguments of hostile values, from a seed. Before each call it prints the call as a line of Lua
-- ("@ " and a statement of the helpers below), so that the lines printed before a crash, put after
-- this file's helpers, replay it (run --replay). Every statement runs protected: only native faults,
-- aborts and hangs end a run, never a script error.
--
-- The runner puts the settings before this file: SEED (the seed), CALLS (how many calls), PER_FRAME
-- (calls a frame), and REPLAY (a list of frames, each a list of statements) for a replay; REFUSE, the
-- counted block the client was started to refuse (CLIENT_GUI_REFUSE_ALLOCATION), to find its place, and
-- REFUSE_SET when the client was started so; STOCK, the stock schemes and layouts the start loads.
local SEED, CALLS, PER_FRAME, REPLAY = SEED or 1, CALLS or 2000, PER_FRAME or 40, REPLAY
local STOCK = STOCK or {schemes = {'TaharezLook.scheme'}, layouts = {}, origin = 'TaharezLook alone'}
-- The fuzzer's client's count of blocks, kept out of the statements' reach.
local countedBlocks, refuseBlock = CountedBlocks, RefuseCountedBlock
CountedBlocks, RefuseCountedBlock = nil, nil

local manager = CGameManager:GetGameManager()

-- ---- Deterministic random numbers (Park-Miller: exact in doubles, the same on every machine) -------
local state = SEED % 2147483646 + 1
local function rnd()
  state = state * 16807 % 2147483647
  return state
end
local function pick(n) return rnd() % n + 1 end
local function chance(percent) return rnd() % 100 < percent end
local function choose(list) return list[pick(#list)] end

-- ---- What the statements see ------------------------------------------------------------------------
-- O: every value an entry answered, by slot, kept for good (past its object's death); TYPE[slot]: its
-- tolua type then. K: what handlers kept of their arguments. NAMES: the strings the library knows
-- (window types, properties, events), grown as windows are seen.
local O, TYPE, K, NAMES, NAMED = {}, {}, {}, {}, {}
-- IMAGES: the names of the images defined once the stock data loaded.
local IMAGES = {}
-- The slots statements may name (1 to top - 1), and the error of the last call.
local top, lastError = 1, nil
-- Calls made, and those that answered without an error.
local calls, answered = 0, 0
local E = setmetatable({O = O, K = K}, {__index = _G})

local function out(line)
  io.stdout:write(line, '\n')
  io.stdout:flush()
end

-- What the runner learns the seed's count of blocks from (those of the start, and all at the end), and
-- whether the refusal set came.
local function outBlocks(what)
  if not countedBlocks then return end
  local made, pending = countedBlocks()
  out(string.format('fuzz: %d counted blocks%s%s', made, what or '',
    REFUSE and (pending and ', the refusal never came' or ', the refusal came') or ''))
end

-- A client started to refuse a block has it pending now, unless the block came already: one that has
-- neither did not take the refusal up, and the run would refuse nothing.
if REFUSE_SET and countedBlocks then
  local made, pending = countedBlocks()
  out(pending and 'fuzz: the refusal is set' or made >= REFUSE and 'fuzz: the refusal came before the script' or
      'fuzz: the refusal is not set')
end

local function addName(name)
  if type(name) == 'string' and not NAMED[name] then
    NAMED[name] = true
    NAMES[#NAMES + 1] = name
  end
end

-- The value of a dotted path from the globals, or nil.
local function resolve(path)
  local value = _G
  for part in path:gmatch('[^.]+') do
    if type(value) ~= 'table' and type(value) ~= 'userdata' then return nil end
    local ok, field = pcall(function() return value[part] end)
    if not ok then return nil end
    value = field
  end
  return value
end
E.P = resolve

-- ---- Faults known and being mended -----------------------------------------------------------------
-- A call that would meet a fault known and being mended is not made: the run prints "fuzz: known fault,
-- not made: " and the fault, and goes on. A row is one fault: known[entry name] = function(args, count)
-- answering the fault's words for a call that would meet it (args[1] is the object called), nil for one
-- that would not; knownTypes[window type] = words, for a type no window is made of. Remove a row once its
-- fault is mended: the seeds then make those calls again. For example:
--   known.getChildAtIdx = function(a) if type(a[2]) ~= 'number' then return 'an index that is no number' end end
local knownTypes = {}
local known = {}
-- The kind of each handler made (H below), for the rows.
local handlerKind = setmetatable({}, {__mode = 'k'})
-- The names a window of this type knows (its properties and events), learnt once a type.
local seenTypes = {}
local function learnWindow(w)
  local ok, kind = pcall(function() return w:getType() end)
  if not ok or seenTypes[kind] then return end
  seenTypes[kind] = {}
  if not knownTypes[kind] then addName(kind) end
  pcall(function()
    local it = w:getPropertyIterator()
    while not it:isAtEnd() do
      local name = it:key()
      seenTypes[kind][#seenTypes[kind] + 1] = name
      addName(name)
      it:next()
    end
  end)
  pcall(function()
    local it = w:getEventIterator()
    while not it:isAtEnd() do
      addName(it:key())
      addName('Window/' .. it:key())
      it:next()
    end
  end)
end

local function keep(slot, value)
  if slot and value ~= nil then
    top = math.max(top, slot + 1)
    O[slot] = value
    TYPE[slot] = tolua.type(value)
    if TYPE[slot] == 'CEGUI::String' then pcall(function() addName(value:c_str()) end) end
    if type(value) == 'userdata' and pcall(function() return value.getPropertyIterator end) then
      learnWindow(value)
    end
  end
end

-- X(slot, holder, name, ...): holder[name](...), or holder(...) when name is nil; the first answer
-- kept in O[slot].
function E.X(slot, holder, name, ...)
  local args, count = {...}, select('#', ...)
  local fault = name and (known[name] and known[name](args, count))
  if fault then
    out('fuzz: known fault, not made: ' .. fault)
    return
  end
  local ok, answer = pcall(function()
    local f = holder
    if name then f = holder[name] end
    return f(unpack(args, 1, count))
  end)
  calls = calls + 1
  if ok then
    answered = answered + 1
    keep(slot, answer)
  else
    lastError = answer
    out('fuzz: refused: ' .. tostring(answer):gsub('\n%s*', ' '):sub(1, 200))
  end
end
-- A field read (GET) and written (SET) through the bindings' accessors.
function E.GET(slot, holder, name)
  local ok, answer = pcall(function() return holder[name] end)
  if ok then keep(slot, answer) else lastError = answer end
end
function E.SET(holder, name, value)
  local ok, err = pcall(function() holder[name] = value end)
  if not ok then lastError = err end
end
-- A property of the window's own list (the index taken modulo its length) set to a value.
function E.PROP(w, index, value)
  pcall(function()
    local list = seenTypes[w:getType()] or {}
    if #list == 0 then return end
    local name = list[index % #list + 1]
    out('fuzz: the property ' .. name .. ' of a ' .. w:getType())
    local fault = known.setProperty and known.setProperty({w, name, value}, 3)
    if fault then
      out('fuzz: known fault, not made: ' .. fault)
      return
    end
    w:setProperty(name, value)
  end)
end
-- The index-th of the names known (modulo their count), of the images.
function E.S(index) return NAMES[index % #NAMES + 1] or '' end
function E.IMG(index) return IMAGES[index % #IMAGES + 1] or '' end
-- A string of n characters.
function E.LONG(n, c) return string.rep(c or 'x', n) end

-- Handlers that go back into the library: each kind made for a slot (a window, mostly).
local wm  -- the window manager, once the GUI started
local H = {}
E.H = H
function H.destroy(k) return function() wm:destroyWindow(O[k]) end end
function H.destroyArgs() return function(args) wm:destroyWindow(CEGUI.toWindowEventArgs(args).window) end end
function H.activate(k) return function() O[k]:activate() end end
function H.activateArgs() return function(args) CEGUI.toWindowEventArgs(args).window:activate() end end
function H.hideArgs() return function(args) CEGUI.toWindowEventArgs(args).window:hide() end end
function H.hide(k) return function() O[k]:hide() end end
function H.fire(k, name) return function() O[k]:fireEvent(name, CEGUI.WindowEventArgs(O[k])) end end
function H.text(k) return function() O[k]:setText('changed') end end
function H.orphan(k) return function() local w = O[k] w:getParent():removeChild(w) end end
function H.keep() return function(args) K[#K + 1] = args return true end end
function H.fail() return function() error('a handler fails') end end
function H.gc() return function() collectgarbage() end end
function H.clean() return function() wm:cleanDeadPool() end end
-- A handler whose body is drawn as the statements are: steps of Lua (each with `args`, the handler's last
-- argument, and the statements' helpers), each run protected, and two words: 'YIELD' (the rest of the body
-- runs at the next frame: the body runs in a coroutine) and 'FAIL' (the handler fails there). Steps use
-- what scripts' handlers do: disconnect their own connection (DIS of the slot their subscription's answer
-- went to) or another, remove their window's events or another set's, subscribe handlers (in a coroutine
-- too), destroy, fire, call back into the window that fired them, make a call of the surface, collect.
local waiting = {}  -- the coroutines of handlers and statements that yielded, resumed at the next frame
function H.body(slot, ...)
  local steps, yields = {}, false
  for i, source in ipairs({...}) do
    if source == 'YIELD' or source == 'FAIL' then
      steps[i] = source
      yields = yields or source == 'YIELD'
    else
      local chunk = loadstring('local args = ... ' .. source, '=handler')
      if chunk then setfenv(chunk, E) end
      steps[i] = chunk or 'SKIP'
    end
  end
  local function go(args)
    for _, step in ipairs(steps) do
      if step == 'YIELD' then
        coroutine.yield()
      elseif step == 'FAIL' then
        error('a handler fails')
      elseif step ~= 'SKIP' then
        pcall(step, args)
      end
    end
  end
  return function(...)
    local count = select('#', ...)
    local args = count > 0 and select(count, ...) or nil
    if not yields then return go(args) end
    local co = coroutine.create(go)
    local ok, err = coroutine.resume(co, args)
    if not ok then error(err, 0) end
    if coroutine.status(co) == 'suspended' then waiting[#waiting + 1] = co end
  end
end
-- The window the arguments name, or nil.
function E.W(args)
  local ok, window = pcall(function() return CEGUI.toWindowEventArgs(args).window end)
  return ok and window or nil
end
-- The connection kept in slot k disconnected.
function E.DIS(k) return O[k]:disconnect() end
-- A value kept in slot k.
function E.KEEP(k, value)
  keep(k, value)
  return value
end
-- f run in a coroutine, which yields after it: left to be collected, or resumed at the next frame (`later`).
function E.CO(f, later)
  local co = coroutine.create(function()
    f()
    coroutine.yield()
  end)
  local ok, err = coroutine.resume(co)
  if not ok then error(err, 0) end
  if later then waiting[#waiting + 1] = co end
end
for name, make in pairs(H) do
  H[name] = function(...)
    local handler = make(...)
    handlerKind[handler] = name
    return handler
  end
end
local handlerKinds = {'destroy', 'destroyArgs', 'activate', 'activateArgs', 'hide', 'hideArgs', 'fire', 'text',
                      'orphan', 'keep', 'fail', 'gc', 'clean', 'body', 'body', 'body', 'body'}

-- Runs one statement, printed first.
local refuseAfter
local function run(statement)
  out('@ ' .. statement)
  local chunk, err = loadstring(statement, '=fuzz')
  if not chunk then
    out('fuzz: the statement does not compile: ' .. err)
    return false, err
  end
  setfenv(chunk, E)
  lastError = nil
  -- In a run refused, the blocks counted before and after the statement: the runner finds the statement
  -- the refused block fell in, and its place there, for a replay to refuse it again (REFUSE_IN) however
  -- many blocks the replay makes before it.
  local counting = REFUSE and countedBlocks
  if counting then out('fuzz: blocks before ' .. countedBlocks()) end
  local ok, err = pcall(chunk)
  if counting then out('fuzz: blocks after ' .. countedBlocks()) end
  if refuseAfter then
    if refuseBlock then refuseBlock(refuseAfter) end
    refuseAfter = nil
  end
  if not ok then
    out('fuzz: the statement failed: ' .. tostring(err))
    return err
  end
  return lastError
end

-- REFUSE_IN(k) before a replayed statement refuses its kth counted block; REFUSE_AFTER(k), the kth after it
-- (in the time pulse or the drawing that follow).
function E.REFUSE_IN(k)
  if refuseBlock then refuseBlock(k) end
end
function E.REFUSE_AFTER(k)
  refuseAfter = k
end

-- ---- The start -------------------------------------------------------------------------------------
-- The GUI as the sample starts it, every stock scheme, a window of every type the library then knows, the
-- stock layouts (each loaded with handlers of the seed's subscribed to the events the load fires), the
-- sample's hills with their terrain and objects, icons and animations of every manager. Each is a statement
-- of its own, printed, so that a replay makes the same start and --reduce may leave parts out.
-- Each statement after START() keeps what it makes from a slot its statement names (the slot free when it
-- was made), so that a replay left without an earlier one (--reduce) keeps the same slots.
local function slotsFrom(at)
  local slot = at - 1
  return function(value)
    slot = slot + 1
    keep(slot, value)
  end
end

-- A start statement that would meet a fault known and being mended is not made (see `known`).
local function knownFault(name, args)
  local fault = known[name] and known[name](args, #args)
  if fault then out('fuzz: known fault, not made: ' .. fault) end
  return fault
end

function E.START()
  manager:InitInPut()
  local gui = CGuiManager:GetGuiManager()
  gui:Initialize(manager:GetWidth(), manager:GetHeight())
  wm = CEGUI.WindowManager:getSingleton()
  CEGUI.FontManager:getSingleton():createFromFile('DejaVuSans-10.font')
  local context = CEGUI.System:getSingleton():getDefaultGUIContext()
  context:setDefaultFont('DejaVuSans-10')
  local root = wm:createWindow('DefaultWindow', 'Root')
  context:setRootWindow(root)
  keep(1, root)
  keep(2, wm)
  keep(3, CEGUI.System:getSingleton())
  keep(4, context)
  keep(5, CEGUI.GlobalEventSet:getSingleton())
  keep(6, CEGUI.WindowFactoryManager:getSingleton())
  for i, manager in ipairs({'SchemeManager', 'ImageManager', 'FontManager', 'WidgetLookManager', 'AnimationManager',
                            'PropertyAnimationManager', 'AnimateManager'}) do
    pcall(function() keep(6 + i, CEGUI[manager]:getSingleton()) end)
  end
  for _, name in ipairs({'TaharezLook.scheme', 'VanillaSkin.scheme', 'DejaVuSans-10', 'DejaVuSans-12.font',
                         'TaharezLook/MouseArrow', 'TaharezLook/Nope', 'Never', 'Root', 'Root/w1', '(a|b)*',
                         '{{0,0},{0,0},{1,0},{1,0}}', 'True', '%s%n%s', '\255\254', '..', '/', 'CEGUI::Window',
                         '#(icon,1)', '#(icon,2,32,32)', 'FuzzBlink', 'fuzz.animate', 'example.anims',
                         'gamedata/maps/sample/terrain.txt'}) do
    addName(name)
  end
end

function E.SCHEME(file)
  if knownFault('SCHEME', {file}) then return end
  addName(file)
  CEGUI.SchemeManager:getSingleton():createFromFile(file)
end

-- One window of every type the library knows, its names learnt, kept under the root; the images' names.
function E.WINDOWS(at)
  local new = slotsFrom(at)
  local types = {}
  for _, iterator in ipairs({'getIterator', 'getFalagardMappingIterator'}) do
    pcall(function()
      local it = CEGUI.WindowFactoryManager:getSingleton()[iterator](CEGUI.WindowFactoryManager:getSingleton())
      while not it:isAtEnd() do
        types[#types + 1] = it:key()
        it:next()
      end
    end)
  end
  table.sort(types)
  for i, kind in ipairs(types) do
    if not knownTypes[kind] then
      addName(kind)
      local ok, w = pcall(function() return O[1]:createChild(kind, 'w' .. i) end)
      if ok then new(w) end
    end
  end
  pcall(function()
    local it = CEGUI.ImageManager:getSingleton():getIterator()
    while not it:isAtEnd() do
      IMAGES[#IMAGES + 1] = it:key()
      it:next()
    end
  end)
  table.sort(IMAGES)
end

-- A stock layout loaded under a window of its own, with the handlers given ({event, handler} pairs)
-- subscribed to the global events while it loads; its root and its first windows kept.
function E.LAYOUT(at, file, ...)
  local pairs_ = {...}
  if knownFault('LAYOUT', {file, ...}) then return end
  local new = slotsFrom(at)
  addName(file)
  local holder = O[1]:createChild('DefaultWindow', 'Layout' .. at)
  new(holder)
  local global = CEGUI.GlobalEventSet:getSingleton()
  local connections = {}
  for _, pair in ipairs(pairs_) do
    local ok, connection = pcall(function() return global:subscribeEvent(pair[1], pair[2]) end)
    if ok then connections[#connections + 1] = connection end
  end
  local ok, w = pcall(function() return wm:loadLayoutFromFile(file) end)
  for _, connection in ipairs(connections) do pcall(function() connection:disconnect() end) end
  if not ok then error(w, 0) end
  new(w)
  local kept = 0
  local function walk(window)
    pcall(function()
      addName(window:getNamePath())
      learnWindow(window)
      for i = 0, window:getChildCount() - 1 do
        local child = window:getChildAtIdx(i)
        if kept < 16 then
          kept = kept + 1
          new(child)
        end
        walk(child)
      end
    end)
  end
  walk(w)
  holder:addChild(w)
end

-- The sample's hills (scene 1), loaded on this thread, with the ground streamed round its centre, the map's
-- objects, and a game object entering it.
function E.SCENE(at)
  local new = slotsFrom(at)
  local E3 = D3D_Engine
  manager:AddLandScene(1)
  local meta = manager:NewSMScene()
  meta.m_iID = 1
  meta.m_strSceneFileName = 'gamedata/maps/sample/terrain.txt'
  meta.m_iDefaultTime = 2
  meta.m_bIsShowTerrain = true
  meta.m_iBackgroundSound = -1
  meta.m_CameraPos.x, meta.m_CameraPos.y, meta.m_CameraPos.z = 124, 64, 36
  meta.m_CameraTarget.x, meta.m_CameraTarget.y, meta.m_CameraTarget.z = 64, 64, 0
  local scene = manager:CreateScene(meta, 0, 64, 64, 0, false)
  if not scene then error('the hills did not load') end
  new(scene)
  scene:SetRenderSceneFlag(true)
  local terrain = scene:GetTerrainPtr()
  new(terrain)
  terrain:SetRange(48, 0, 0)
  terrain:SetPosition(64, 64, 36, 0, nil, true)
  scene:SetCameraPosition(E3._POINT3(64, 64, 36))
  local objects, effects = CObjectManager:GetObjectManager(), CEffectManager:GetEffectManager()
  new(objects)
  new(effects)
  if objects:Initialize() and effects:Initialize() then
    local role = objects:CreateGameObject(Int64(1001), Int64(0))
    new(role)
    role:SetPosition(E3._POINT3(64, 64, terrain:GetHeight(64, 64)))
    scene:RequestEnterScene(role)
  end
  new(CResouceManager:GetResouceManager())
  new(manager:GetCameraManager())
end

-- Icons (their manager, their records, a text drawing them) and an animation of each manager playing.
function E.EXTRAS(at)
  local new = slotsFrom(at)
  local icons = CImageManager:GetImageManager(true)
  new(icons)
  for id = 0, 2 do pcall(function() new(icons:GetIconsInfo(id)) end) end
  local text = O[1]:createChild('TaharezLook/StaticText', 'Icons')
  new(text)
  text:setProperty('Area', '{{0,0},{0,0},{0,200},{0,40}}')
  text:setText('#(icon,1) #(icon,2,32,32) icons')
  local animations = CEGUI.AnimationManager:getSingleton()
  for _, file in ipairs({'example.anims', 'GameMenu.anims'}) do
    pcall(function() animations:loadAnimationsFromXML(file) end)
  end
  pcall(function()
    for i = 0, animations:getNumAnimations() - 1 do addName(animations:getAnimationAtIdx(i):getName()) end
  end)
  pcall(function()
    local instance = animations:instantiateAnimation('Example1A')
    new(instance)
    instance:setTargetWindow(text)
    instance:start()
  end)
  local properties = CEGUI.PropertyAnimationManager:getSingleton()
  pcall(function()
    new(properties:createAnimation('FuzzFade'))
    local instance = properties:instantiateAnimation('FuzzFade')
    new(instance)
    instance:setTargetWindow(text)
    instance:start()
  end)
  local animates = CEGUI.AnimateManager:getSingleton()
  animates:create('fuzz.animate')
  animates:playAnimate(text, 'FuzzBlink', 0, 0, 32, 32)
end

-- The global events a layout's load fires, for the handlers subscribed while it loads.
local loadEvents = {'Element/ChildAdded', 'Element/Sized', 'Element/Moved', 'Element/ParentSized',
                    'Element/ZOrderChanged', 'Window/ZOrderChanged', 'Window/TextChanged', 'Window/FontChanged',
                    'Window/Shown', 'Window/Hidden', 'Window/Activated', 'Window/Deactivated', 'Window/AlphaChanged',
                    'Window/WindowRendererAttached', 'Window/DestructionStarted', 'Window/Invalidated'}

local function quote(s) return (string.format('%q', s):gsub('\\\n', '\\n')) end

-- The source of a handler's body and of a handler (H.body's steps, below): `slot` is the slot its
-- subscription's answer (its connection) goes to, where it has one; a body's handlers nest two deep at most.
-- surfaceCall() gives the statement of a call of the surface, once the surface is listed.
local surfaceCall
local bodyDepth = 0
local handlerSource
local function stepSource(slot)
  local kind = pick(16)
  if kind == 1 or kind == 2 then return 'DIS(' .. slot .. ')' end
  if kind == 3 then return 'DIS(' .. pick(top - 1) .. ')' end
  if kind == 4 then return 'W(args):removeAllEvents()' end
  if kind == 5 then return 'O[' .. pick(top - 1) .. ']:removeAllEvents()' end
  if kind == 6 then return 'W(args):removeEvent(S(' .. rnd() .. '))' end
  if kind == 7 or kind == 8 then
    local holder = choose({'W(args)', 'O[' .. pick(top - 1) .. ']', 'O[2]', 'O[3]', 'O[4]', 'O[5]'})
    local kept = top
    top = top + 1
    local subscribing = 'KEEP(' .. kept .. ', ' .. holder .. ':subscribeEvent(S(' .. rnd() .. '), ' ..
                        handlerSource(kept) .. '))'
    if kind == 7 then return subscribing end
    return 'CO(function() ' .. subscribing .. ' end, ' .. tostring(chance(50)) .. ')'
  end
  if kind == 9 then return 'wm:destroyWindow(' .. (chance(50) and 'W(args)' or 'O[' .. pick(top - 1) .. ']') .. ')' end
  if kind == 10 then return 'W(args):fireEvent(S(' .. rnd() .. '), CEGUI.WindowEventArgs(W(args)))' end
  if kind == 11 then
    return choose({'W(args):hide()', 'W(args):show()', 'W(args):activate()', 'W(args):setText("x")',
                   'W(args):getParent():removeChild(W(args))'})
  end
  if kind == 12 and surfaceCall then return surfaceCall() end
  if kind == 13 then return 'YIELD' end
  -- A step of the collector, not a whole collection: a body that fires its own event again runs 32 deep, and a
  -- whole collection at each level of each window's chain would only spend the seed's time.
  if kind == 14 then return choose({'collectgarbage("step")', 'wm:cleanDeadPool()', 'K[#K + 1] = args'}) end
  if kind == 15 then return 'FAIL' end
  return 'O[' .. pick(top - 1) .. ']:fireEvent(S(' .. rnd() .. '), CEGUI.WindowEventArgs(W(args)))'
end
handlerSource = function(slot)
  local kind = choose(handlerKinds)
  if kind == 'body' and bodyDepth < 2 then
    bodyDepth = bodyDepth + 1
    local steps = {}
    for _ = 1, pick(4) do steps[#steps + 1] = quote(stepSource(slot)) end
    bodyDepth = bodyDepth - 1
    return 'H.body(' .. slot .. ', ' .. table.concat(steps, ', ') .. ')'
  end
  if kind == 'body' then kind = 'gc' end
  if kind == 'fire' then return 'H.fire(' .. pick(top - 1) .. ', S(' .. rnd() .. '))' end
  return 'H.' .. kind .. '(' .. pick(top - 1) .. ')'
end

-- A layout's statement: the seed's handlers for its load (none for about half of them).
local function layoutStatement(file)
  local handlers = {}
  if chance(50) then
    for _ = 1, pick(3) do
      handlers[#handlers + 1] = ', {' .. quote(choose(loadEvents)) .. ', ' .. handlerSource(pick(top - 1)) .. '}'
    end
  end
  return 'LAYOUT(' .. top .. ', ' .. quote(file) .. table.concat(handlers) .. ')'
end

-- The GUI started first: its classes are registered as it starts.
out('fuzz: the start loads ' .. STOCK.origin)
if REPLAY then
  for _, line in ipairs(REPLAY[0] or {}) do run(line) end
elseif run('START()') ~= nil or not O[1] then
  out('fuzz: the start failed')
  outBlocks()
  os.exit(3)
else
  for _, file in ipairs(STOCK.schemes) do run('SCHEME(' .. quote(file) .. ')') end
  run('WINDOWS(' .. top .. ')')
  for _, file in ipairs(STOCK.layouts) do run(layoutStatement(file)) end
  run('SCENE(' .. top .. ')')
  run('EXTRAS(' .. top .. ')')
end
outBlocks(' in the start')

-- ---- The surface, from the bindings ---------------------------------------------------------------
-- The standard library and the fuzzer's own are not the bindings'.
local notTheBindings = {}
for name in ([[string table math io os coroutine package _G cjson bit debug assert collectgarbage dofile error
  getfenv getmetatable ipairs load loadfile loadstring module next pairs pcall print rawequal rawget rawset require
  select setfenv setmetatable tonumber tostring type unpack xpcall gcinfo newproxy ScriptSurface OnFuzzFrame]]):gmatch('%S+') do
  notTheBindings[name] = true
end
-- Entries that end the client or start its main script anew by design (the run would end before its calls
-- are made), by their path, "Class:entry" or, for a field written, "Class.field". Each says why.
local denied = {
  exit = "the game package's exit(status) ends the client in order, as os.exit does",
  ['CGameManager.m_bReloadFlag'] = "set, the game manager's reload flag runs the main script (this one) anew at the next frame",
  ['CGameManager:SetCanNotExecuteLua'] = "the game manager's SetCanNotExecuteLua(true) stops calling the script's frames",
  ['CGameManager:RegistProcess'] = "the game manager's RegistProcess puts another handler in place of the script's frames",
}

local surface = ScriptSurface()
local classes = surface.classes
local targets = {}
local names = {}
for name in pairs(classes) do names[#names + 1] = name end
table.sort(names)
-- descendants[class] = every class that is it or derives from it.
local descendants = {}
for _, name in ipairs(names) do
  local at, seen = name, {}
  while at and not seen[at] do
    seen[at] = true
    descendants[at] = descendants[at] or {}
    descendants[at][name] = true
    at = classes[at] and classes[at].base
  end
end
for _, name in ipairs(names) do
  local class = classes[name]
  table.sort(class.entries)
  table.sort(class.get)
  table.sort(class.set)
  for _, entry in ipairs(class.entries) do
    if not denied[name .. ':' .. entry] then targets[#targets + 1] = {'m', name, entry} end
  end
  for _, field in ipairs(class.get) do targets[#targets + 1] = {'g', name, field} end
  for _, field in ipairs(class.set) do
    if not denied[name .. '.' .. field] then targets[#targets + 1] = {'s', name, field} end
  end
  if class.path then targets[#targets + 1] = {'c', name} end
end
table.sort(surface.functions)
for _, path in ipairs(surface.functions) do
  if not notTheBindings[path:match('^[^.]+')] and not denied[path] then targets[#targets + 1] = {'f', path} end
end

-- ---- Values ---------------------------------------------------------------------------------------
local numbers = {'0', '1', '-1', '5', '-5', '0.5', '99999', '-99999', '2^31', '-2^31', '2^32', '2^53', '-2^63',
                 '1e308', '-1e308', '1/0', '-1/0', '0/0', '4294967295', '1e-310'}
local strings = {'""', '"x"', '"nil"', 'LONG(100000)', 'LONG(1000, "(")', '"%s%n"', '"\\0abc"', '"\\255\\254\\253"',
                 '"../../etc/passwd"', '"Root/w1/nope"'}

-- A slot of the pool holding a value of `class` or a class derived from it, or nil.
local function slotOf(class)
  local wanted = descendants[class:gsub('^const ', '')]
  if not wanted then return nil end
  local found = {}
  for slot = 1, top - 1 do
    if wanted[(TYPE[slot] or ''):gsub('^const ', '')] then found[#found + 1] = slot end
  end
  if #found == 0 then return nil end
  return choose(found)
end

local function anySlot() return 'O[' .. pick(top - 1) .. ']' end

-- The slot the statement being made keeps its answer in: a handler it subscribes has its connection there.
local statementSlot = 1
local function handler() return handlerSource(statementSlot) end

-- A value: of the type asked when one is known (mostly), else of any kind.
local function value(wanted)
  if wanted and chance(80) then
    if wanted == 'number' then return choose(numbers) end
    if wanted == 'boolean' then return chance(50) and 'true' or 'false' end
    if wanted == 'string' or wanted:find('String$') then
      local kind = rnd() % 100
      return kind < 45 and 'S(' .. rnd() .. ')' or kind < 60 and 'IMG(' .. rnd() .. ')' or choose(strings)
    end
    if wanted == 'function' or wanted == 'LUA_FUNCTION' then return handler() end
    if wanted == 'table' then return '{}' end
    local slot = slotOf(wanted)
    if slot then return 'O[' .. slot .. ']' end
    local class = classes[wanted:gsub('^const ', '')]
    if class and class.path then return 'P' .. quote(class.path) end
  end
  local kind = pick(9)
  if kind == 1 then return 'nil' end
  if kind == 2 then return chance(50) and 'true' or 'false' end
  if kind == 3 then return choose(numbers) end
  if kind == 4 then return choose(strings) end
  if kind == 5 then return (chance(75) and 'S(' or 'IMG(') .. rnd() .. ')' end
  if kind == 6 then return handler() end
  if kind == 7 then return chance(50) and '{}' or 'K[' .. pick(8) .. ']' end
  return anySlot()
end

-- What the bindings said each argument takes, learnt from their refusals: learnt[target][index] = type.
-- True when the refusal taught something new.
local learnt = {}
local function learn(key, err)
  if type(err) ~= 'string' then return false end
  local index, expected = err:match("argument #(%d+) is '[^']*'; '([^']*)' expected")
  if not index then return false end
  learnt[key] = learnt[key] or {}
  if learnt[key][tonumber(index)] == expected then return false end
  learnt[key][tonumber(index)] = expected
  return true
end

local function arguments(key, first)
  local known = learnt[key] or {}
  local count = 0
  for index in pairs(known) do count = math.max(count, index) end
  count = math.max(count + (chance(30) and 1 or 0), pick(4) - 1)
  local list = {}
  for index = first, count do list[#list + 1] = value(known[index]) end
  return list
end

local function holderOf(class)
  if classes[class].path and chance(15) then return 'P' .. quote(classes[class].path) end
  local slot = slotOf(class)
  if slot and chance(85) then return 'O[' .. slot .. ']' end
  if classes[class].path then return 'P' .. quote(classes[class].path) end
  return anySlot()
end

-- ", a, b" of the arguments a, b ("" of none).
local function listed(args)
  if #args == 0 then return '' end
  return ', ' .. table.concat(args, ', ')
end

-- The statement of one call on `target`, the key its refusals are learnt under.
local function statement(target)
  local slot = top
  top = top + 1
  statementSlot = slot
  local kind, class, name = target[1], target[2], target[3]
  local key = table.concat(target, ' ')
  if kind == 'm' then
    local holder = holderOf(class)
    local self = chance(90) and holder or value(class)
    local args = arguments(key, 2)
    table.insert(args, 1, self)
    return 'X(' .. slot .. ', ' .. holder .. ', ' .. quote(name) .. listed(args) .. ')', key, slot
  elseif kind == 'g' then
    return 'GET(' .. slot .. ', ' .. holderOf(class) .. ', ' .. quote(name) .. ')', key, slot
  elseif kind == 's' then
    return 'SET(' .. holderOf(class) .. ', ' .. quote(name) .. ', ' .. value(learnt[key] and learnt[key][1]) .. ')',
           key
  elseif kind == 'c' then
    local args = arguments(key, 1)
    return 'X(' .. slot .. ', P' .. quote(classes[class].path) .. ', nil' .. listed(args) .. ')', key, slot
  end
  local args = arguments(key, 1)
  return 'X(' .. slot .. ', P' .. quote(class) .. ', nil' .. listed(args) .. ')', key, slot
end

-- A call outside the surface's list: a window's own property with an extreme value, or the collector.
local propertyValues = {'"-1e309"', '"1e308"', '"inf"', '"nan"', '"-5"', '"99999"', '""', '"{{1e308,0},{0,-1e308}}"',
                        '"{{0,-1e38},{0,1e38}}"', '"True"', '"False"', '"Never"', '"TaharezLook/Nope"', 'S(7)',
                        'LONG(100000)', '"(a|b)*"', '"-1"', '"{{0,0},{0,0},{0,0},{0,0}}"', 'nil', '-5', '0/0'}
local function extra()
  local windows = slotOf('CEGUI::Window')
  if windows and chance(90) then
    return 'PROP(O[' .. windows .. '], ' .. rnd() .. ', ' .. choose(propertyValues) .. ')'
  end
  return 'collectgarbage()'
end

-- ---- The run ---------------------------------------------------------------------------------------
out(string.format('fuzz: seed %d, %d calls, %d a frame; the surface: %d classes, %d entries and fields', SEED, CALLS,
                  PER_FRAME, #names, #targets))

-- Every target once in an order of the seed's, then again in another: each seed goes over the whole surface.
local order, at = {}, 0
local function nextTarget()
  if at == 0 or at > #order then
    order = {}
    for i = 1, #targets do
      order[i] = targets[i]
    end
    for i = #order, 2, -1 do
      local j = pick(i)
      order[i], order[j] = order[j], order[i]
    end
    at = 1
  end
  at = at + 1
  return order[at - 1]
end

-- A call of the surface for a handler's body: its statement, made as the others are.
surfaceCall = function()
  local outer = statementSlot
  local line = statement(nextTarget())
  statementSlot = outer
  return line
end

-- The handlers' and statements' coroutines that yielded go on at the start of the next frame.
local function resumeWaiting()
  if #waiting == 0 then return end
  local list = waiting
  waiting = {}
  out('fuzz: resuming ' .. #list .. ' coroutines')
  for _, co in ipairs(list) do pcall(coroutine.resume, co) end
end

local made, frame = 0, 0
function OnFuzzFrame()
  manager.m_pInputManager:Logic()
  manager:Logic()
  manager:Render()
  manager:Clear()
  frame = frame + 1
  if REPLAY then
    if REPLAY[frame] then
      out('fuzz: frame ' .. frame)
      resumeWaiting()
      for _, line in ipairs(REPLAY[frame]) do run(line) end
    elseif frame > #REPLAY then
      outBlocks()
      out('fuzz: replayed')
      os.exit(0)
    end
    return true
  end
  if made >= CALLS then
    outBlocks()
    out(string.format('fuzz: done, %d statements, %d calls of entries, %d of them answered', made, calls, answered))
    os.exit(0)
  end
  out('fuzz: frame ' .. frame)
  resumeWaiting()
  for _ = 1, PER_FRAME do
    if made >= CALLS then break end
    made = made + 1
    if chance(8) then
      run(extra())
    else
      -- A call refused for an argument's type is made again at once with what the refusal taught, a few
      -- times, so that a visit reaches past the bindings' checks.
      local target = nextTarget()
      for _ = 1, 4 do
        local line, key = statement(target)
        -- Some calls are made in a coroutine, left to be collected or resumed at the next frame: what they
        -- subscribe outlives it.
        if chance(4) then line = 'CO(function() ' .. line .. ' end, ' .. tostring(chance(50)) .. ')' end
        if not learn(key, run(line)) then break end
        made = made + 1
      end
    end
  end
  return true
end
manager:RegistProcess(CGameManager.System, CGameManager.GameRunOnce, 'OnFuzzFrame')
