-- The sample GUI: starts the GUI on the device, loads the bundle's scheme (CEGUI's TaharezLook
-- trimmed by the build to the windows the sample shows; the client finds CEGUI's data directory
-- for the imageset and font the bundle lacks) and shows the bundle's window
-- "gamedata/gui/layouts/sample.layout". Its OK button counts the clicks into the script log; its name
-- field is a native text control (typed into while it has the focus).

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

-- Set once the player uses the sample window: from then on the scene no longer moves the GUI aside
-- for the sights of its round (a window snatched away mid-word is no use), only for the split screen.
SampleGuiInUse = false
function SampleGuiUsed(args)
    if not SampleGuiInUse then
        SampleGuiInUse = true
        LOG.Log("gui.lua: the window is in use; it stays while the scene shows its sights")
    end
    return false
end

local clicks = 0
function SampleOkClicked(args)
    SampleGuiUsed()
    clicks = clicks + 1
    LOG.Log("gui.lua: OK clicked " .. clicks .. " time(s)")
    return true
end
root:getChild("Welcome/Ok"):subscribeEvent("Clicked", "SampleOkClicked")

-- The window of the native text control, re-typed to reach the client's own entries.
local name = tolua.cast(root:getChild("Welcome/NameFrame/Name"), "CEGUI::CEditboxText")
name:setEmptyText("Your name")
name:setEmptyColor(0.6, 0.6, 0.6, 1.0)
function SampleNameChanged(args)
    LOG.Log("gui.lua: name is now '" .. name:getActualText() .. "'")
    return true
end
name:subscribeEvent("ActualTextChanged", "SampleNameChanged")
name:subscribeEvent("Activated", "SampleGuiUsed")

-- The window's close button hides it; the "Window" button in the corner brings it back.
local welcome = root:getChild("Welcome")
local reopen = root:getChild("Reopen")
function SampleWelcomeClosed(args)
    welcome:hide()
    reopen:show()
    LOG.Log("gui.lua: window closed")
    return true
end
function SampleWelcomeReopened(args)
    welcome:show()
    reopen:hide()
welcome:subscribeEvent("MouseButtonDown", "SampleGuiUsed")
welcome:subscribeEvent("Activated", "SampleGuiUsed")
    LOG.Log("gui.lua: window shown again")
    return true
end
welcome:subscribeEvent("CloseClicked", "SampleWelcomeClosed")
reopen:subscribeEvent("Clicked", "SampleWelcomeReopened")
reopen:hide()

-- While the scene hides the GUI, its windows are hidden as well: the drawing switch alone would
-- leave invisible buttons and fields taking presses and keys.
function SampleShowGui(show)
    root:setVisible(show)
end
Log("gui.lua: sample window shown")
