-- The sample's resources, fetched through the resource manager as a game fetches them: the
-- catalogues of the resource kinds are loaded, the pools filled, and a model (the generated cube),
-- a sound (a one-second tone), a particle effect (sparks) and an effect package (a burst of those
-- sparks) asked for asynchronously. The loading thread loads them; the resource manager's frame
-- step completes them on the main thread, and the frame handler below logs each one as it completes
-- and then uses it.
local MODEL, SOUND, EFFECT, PACKAGE = 1, 1, 1, 1

if not CMetaResouceDataManager:GetManager():Initialize(0) then
    Log("resources.lua: the resource catalogues are missing")
    return
end
local resources = CResouceManager:GetResouceManager()
if not resources:Initialize() then
    Log("resources.lua: the resource pools could not be filled")
    return
end

local wanted = {
    {name = "model", id = MODEL, pool = resources:GetModelPool()},
    {name = "sound", id = SOUND, pool = resources:GetAudioPool()},
    {name = "particle effect", id = EFFECT, pool = resources:GetEffectPool()},
    {name = "effect package", id = PACKAGE, pool = resources:GetEffectPackagePool()},
}
for _, entry in ipairs(wanted) do
    entry.resource = entry.pool:Get(entry.id, DataLoadType.CloneData, true)
    if entry.resource then
        Log("resources.lua: " .. entry.name .. " " .. entry.id .. " requested")
    else
        Log("resources.lua: no " .. entry.name .. " " .. entry.id .. " in the catalogues")
    end
end

-- What each resource does once it is complete.
local use = {
    ["sound"] = function(sound)
        sound:SetMusicFlag(EAudio_SoundEffect)
        sound:Play(false)
    end,
    ["particle effect"] = function(effect)
        effect:ShootPar(10)
        return "with " .. effect:GetCurParticleNum() .. " particles"
    end,
    ["effect package"] = function(package)
        package:Play(false)
        return package:IsPlaying() and "and playing" or "but not playing"
    end,
}

local frame = GameRunOnce
function GameRunOnce(eventType, eventId, stream)
    resources:Logic(1.0 / 30.0)
    for _, entry in ipairs(wanted) do
        local resource = entry.resource
        if resource and not entry.done and resource:GetCompleteFlag() then
            entry.done = true
            local how = use[entry.name] and use[entry.name](resource)
            Log("resources.lua: " .. entry.name .. " " .. resource:GetID() .. " complete" .. (how and (" " .. how) or ""))
        end
    end
    return frame(eventType, eventId, stream)
end
CGameManager:GetGameManager():RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "GameRunOnce")
