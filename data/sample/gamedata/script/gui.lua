-- The sample GUI: starts the GUI on the device, loads the bundle's scheme (CEGUI's TaharezLook
-- trimmed by the build to the windows the sample shows; the client finds CEGUI's data directory
-- for the imageset and font the bundle lacks) and shows the bundle's window
-- "gamedata/gui/layouts/sample.layout". Its OK button counts the clicks into the script log; its name
-- field is a native text control (typed into while it has the focus), whose text is logged when the
-- player presses Return in it or OK.

local manager = CGameManager:GetGameManager()
local gui = CGuiManager:GetGuiManager()
if not gui:Initialize(manager:GetWidth(), manager:GetHeight()) then
    Log("gui.lua: the GUI did not start")
    return
end

CEGUI.SchemeManager:getSingleton():createFromFile("SampleLook.scheme")
-- The default font covers Chinese, the game's own language (WenQuanYi Micro Hei, which the build
-- puts into the bundle).
local context = CEGUI.System:getSingleton():getDefaultGUIContext()
CEGUI.FontManager:getSingleton():createFromFile("samplecjk.font")
context:setDefaultFont("SampleCJK")
local root = CEGUI.WindowManager:getSingleton():loadLayoutFromFile("sample.layout")
context:setRootWindow(root)

-- Set once the player uses the sample window (a press anywhere on it, into its name field or typing
-- there):
-- from then on the scene no longer moves the GUI aside for the sights of its round (a window
-- snatched away mid-word is no use), only for the split screen.
SampleGuiInUse = false
function SampleGuiUsed(args)
    if not SampleGuiInUse then
        SampleGuiInUse = true
        LOG.Log("gui.lua: the window is in use; it stays while the scene shows its sights")
    end
    return false
end

local welcome = root:getChild("Welcome")
local reopen = root:getChild("Reopen")
-- A press on any window of the sample window, its title bar and body included (presses reach the
-- window under the pointer, not its parents, so they are watched for all windows).
local welcomePath = welcome:getNamePath()
function SampleGuiPressed(args)
    local path = CEGUI.toWindowEventArgs(args).window:getNamePath()
    if path == welcomePath or string.sub(path, 1, #welcomePath + 1) == welcomePath .. "/" then
        SampleGuiUsed()
    end
    return false
end
CEGUI.GlobalEventSet:getSingleton():subscribeEvent("Window/MouseButtonDown", "SampleGuiPressed")

-- The window of the native text control, re-typed to reach the client's own entries. Its texts
-- are CEGUI strings: made with CEGUI.String(...), read with :c_str().
local name = tolua.cast(root:getChild("Welcome/NameFrame/Name"), "CEGUI::CEditboxText")
name:setEmptyText(CEGUI.String("Your name"))
name:setEmptyColor(0.6, 0.6, 0.6, 1.0)
-- The name is logged whole when the player is done with it: Return in the field, or OK.
local function LogName(how)
    LOG.Log("gui.lua: name is '" .. name:getActualText():c_str() .. "' (" .. how .. ")")
end
function SampleNameTyped(args)
    SampleGuiUsed()
    return true
end
function SampleNameAccepted(args)
    LogName("Return")
    return true
end
name:subscribeEvent("ActualTextChanged", "SampleNameTyped")
name:subscribeEvent("TextAccepted", "SampleNameAccepted")
-- A press into the name field goes to its text control, not to the GUI: the field taking the
-- keyboard counts as using the window (the GUI manager names the box being edited).
function SampleNameFocusWatch(args)
    if not SampleGuiInUse and gui:GetFocusExitBox() == name then
        SampleGuiUsed()
    end
    return false
end
welcome:subscribeEvent("Updated", "SampleNameFocusWatch")

local clicks = 0
function SampleOkClicked(args)
    SampleGuiUsed()
    clicks = clicks + 1
    LOG.Log("gui.lua: OK clicked " .. clicks .. " time(s)")
    LogName("OK")
    return true
end
root:getChild("Welcome/Ok"):subscribeEvent("Clicked", "SampleOkClicked")

-- The windows' close buttons hide them; the "Window" button in the corner brings them back. Other
-- scripts (richtext.lua) add their windows with SampleAddClosable.
local closable = {}
function SampleAddClosable(window, what)
    closable[#closable + 1] = window
    window:setUserString("SampleWhat", what)
    window:subscribeEvent("CloseClicked", "SampleWindowClosed")
end
function SampleWindowClosed(args)
    local window = CEGUI.toWindowEventArgs(args).window
    window:hide()
    reopen:show()
    LOG.Log("gui.lua: " .. window:getUserString("SampleWhat") .. " closed")
    return true
end
function SampleWindowsReopened(args)
    for _, window in ipairs(closable) do
        if not window:isVisible() then
            window:show()
            LOG.Log("gui.lua: " .. window:getUserString("SampleWhat") .. " shown again")
        end
    end
    reopen:hide()
    return true
end
SampleAddClosable(welcome, "window")
reopen:subscribeEvent("Clicked", "SampleWindowsReopened")
reopen:hide()

-- While the scene hides the GUI, its windows are hidden as well: the drawing switch alone would
-- leave invisible buttons and fields taking presses and keys. A field with the keyboard keeps the
-- GUI shown, so that the player sees what is typed; the hide comes once the field lets the
-- keyboard go (Return, or another field or window taking it).
local guiWanted = true
local function ApplyShowGui(show)
    manager.m_bShowGUI = show
    root:setVisible(show)
end
function SampleShowGui(show)
    guiWanted = show
    if show or gui:GetFocusExitBox() == nil then
        ApplyShowGui(show)
    else
        manager.m_bShowGUI = true
        LOG.Log("gui.lua: the GUI stays while the name field has the keyboard")
    end
end
function SampleHideWhenTypingEnds(args)
    if not guiWanted and root:isVisible() and gui:GetFocusExitBox() == nil then
        ApplyShowGui(false)
    end
    return false
end
root:subscribeEvent("Updated", "SampleHideWhenTypingEnds")
Log("gui.lua: sample window shown")
