-- The sample's game-server connection. When the client was started with --server HOST:PORT
-- (the global ClientOptions), it connects, sends one JSON greeting and logs every JSON message
-- the server sends back and the close of the connection; its frame handler drains the connection
-- once per frame and then runs game.lua's frame. Without the option it does nothing.

local cjson = require "cjson"
local manager = CGameManager:GetGameManager()
local network = manager.m_Network
local options = ClientOptions or {}

SampleNetwork = { replies = 0, closed = false }

if network == nil or options.serverHost == nil then
    return
end

function SampleNetwork.OnRecvJson(eventType, eventId, stream)
    local text = stream:readStr()
    local ok, message = pcall(cjson.decode, text)
    SampleNetwork.replies = SampleNetwork.replies + 1
    if ok then
        LOG.Log("network: reply " .. cjson.encode(message))
    else
        LOG.Log("network: reply that is not JSON: " .. text)
    end
    return true
end

function SampleNetwork.OnNetworkClose(eventType, eventId, stream)
    SampleNetwork.closed = true
    LOG.Log("network: connection closed")
    return true
end

function SampleNetwork.Frame(eventType, eventId, stream)
    network:Logic()
    return GameRunOnce(eventType, eventId, stream)
end

manager:RegistProcess(CGameManager.System, CGameManager.OnRecvJson, "SampleNetwork.OnRecvJson")
manager:RegistProcess(CGameManager.System, CGameManager.OnNetworkClose, "SampleNetwork.OnNetworkClose")
manager:RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "SampleNetwork.Frame")

local where = options.serverHost .. ":" .. options.serverPort
if network:connectServer(options.serverHost, options.serverPort) then
    -- Written now, sent once the connection is up.
    network:SendJson(cjson.encode({ hello = "tank" }))
    LOG.Log("network: connecting to " .. where)
else
    LOG.Log("network: cannot connect to " .. where)
end
