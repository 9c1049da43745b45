-- The sample's sign-in. When the client was started with --platform URL (the global
-- ClientOptions.platformUrl, a platform server's base address), it fetches the channel settings
-- from URL/platform.php, sets the login query address URL/login.php and the device report address
-- URL/report.php, and calls Login. The account service (on this desktop a stand-in that answers
-- from its configuration, and fails the login when no account is configured) answers on the next
-- frame; after a successful sign-in the client asks the platform server for the game server and
-- a session. The outcome arrives as the OnLoginResult event, which this script logs and prints.
-- The stand-in's account is the player's account.cfg in the documents directory. Without the
-- option it does nothing.

local manager = CGameManager:GetGameManager()
local promotion = manager.m_Platform
local options = ClientOptions or {}

SamplePlatform = { results = 0, signedIn = false }

if promotion == nil or options.platformUrl == nil then
    return
end

-- The sign-in's outcome goes to the log and the terminal alike: a player who started the client
-- with --platform wants to see it, whichever way it went.
function SamplePlatform.Tell(line)
    LOG.Log(line)
    print(line)
    io.stdout:flush()
end

function SamplePlatform.OnPlatformInit(eventType, eventId, stream)
    LOG.Log("platform: account service ready")
    return true
end

-- The payload: the result code as one byte (1: signed in), then a text the sample does not use.
-- After a sign-in the name the promotion holds is the player id the platform server's login.php
-- answered ("guid"), not the account name the player typed into account.cfg: the line says so.
function SamplePlatform.OnLoginResult(eventType, eventId, stream)
    local code = stream:readByte()
    SamplePlatform.results = SamplePlatform.results + 1
    SamplePlatform.signedIn = code == 1
    local line
    if code == 1 then
        line = "platform: signed in, player id " .. promotion:GetName() .. ", game server " ..
            promotion:GetGameServerIP() .. ":" .. promotion:GetGameServerPort()
    else
        line = "platform: sign-in failed (code " .. code .. ")"
    end
    SamplePlatform.Tell(line)
    return true
end

manager:RegistProcess(CGameManager.System, CGameManager.OnPlatformInit, "SamplePlatform.OnPlatformInit")
manager:RegistProcess(CGameManager.System, CGameManager.OnLoginResult, "SamplePlatform.OnLoginResult")

local base = options.platformUrl
promotion:SetInfo("", base .. "/login.php", "", "", base .. "/report.php")
promotion:SetPlatformConfigUrl(base)
if not promotion:Initialize(0) then
    SamplePlatform.Tell("platform: sign-in failed: no channel settings from " .. base .. "/platform.php")
    return
end
if promotion:Login(true) then
    LOG.Log("platform: login started")
else
    SamplePlatform.Tell("platform: sign-in failed: the account service refused to start the login")
end
