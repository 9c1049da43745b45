-- The sample's rich-text window ("gamedata/gui/layouts/richtext.layout"), shown over the sample
-- window once gui.lua has started the GUI. Its story text is revealed one character per GUI update
-- through the static text's "ShowCount" property, and shown whole again after a pause. Its link
-- shows a web address: a press on it is logged and opens the address in the desktop's browser
-- (AppVersion.OpenUrl); its close button hides it until the "Window" button brings it back.

-- The CEGUI package exists once the GUI has started.
local ok, system = pcall(function() return CEGUI.System:getSingleton() end)
if not ok or system == nil then
    return
end
local root = system:getDefaultGUIContext():getRootWindow()
if root == nil then
    return
end
local window = CEGUI.WindowManager:getSingleton():loadLayoutFromFile("richtext.layout")
root:addChild(window)

local story = window:getChild("Story")
local shown = 0
story:setProperty("ShowCount", "0")
function RichTextTypewriter(args)
    local total = tonumber(story:getProperty("CanDrawCount")) or 0
    shown = shown + 1
    if shown > total + 60 then
        shown = 0
    end
    story:setProperty("ShowCount", tostring(math.min(shown, total)))
    return false
end
story:subscribeEvent("Updated", "RichTextTypewriter")

-- Hyperlinks report through the hyperlink manager's events, for every window with rich text.
function RichTextLinkPressed(args)
    local link = CGuiManager:GetHyperLinkText(args)
    LOG.Log("richtext.lua: link '" .. link .. "' pressed")
    if string.find(link, "^https?://") then
        AppVersion.OpenUrl(link)
    end
    return true
end
CEGUI.GlobalEventSet:getSingleton():subscribeEvent("HyperLinkManager/HyperLinkLeftActive", "RichTextLinkPressed")

if SampleAddClosable then
    SampleAddClosable(window, "rich-text window")
end
Log("richtext.lua: rich-text window shown")
