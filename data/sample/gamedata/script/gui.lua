-- The sample GUI: starts the GUI on the device, loads CEGUI's TaharezLook scheme (the client finds
-- CEGUI's data directory for the files the bundle lacks) and shows the bundle's window
-- "gamedata/gui/layouts/sample.layout". Its OK button counts the clicks into the script log; its name
-- field is a native text control (typed into while it has the focus).

local manager = CGameManager:GetGameManager()
local gui = CGuiManager:GetGuiManager()
if not gui:Initialize(manager:GetWidth(), manager:GetHeight()) then
    Log("gui.lua: the GUI did not start")
    return
end

CEGUI.SchemeManager:getSingleton():createFromFile("TaharezLook.scheme")
local root = CEGUI.WindowManager:getSingleton():loadLayoutFromFile("sample.layout")
CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)

local clicks = 0
function SampleOkClicked(args)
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
Log("gui.lua: sample window shown")
