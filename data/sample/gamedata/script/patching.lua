-- The sample's patch updater. SamplePatch.Start(url) makes a GameAssetsManager for the patch
-- server at url and asks it for the update; every event of the update arrives as
-- (System, OnUpdatePatchProcess) and is kept in SamplePatch.events as {code, a, b} (for a file
-- event also its name and result), and the end of the run in SamplePatch.result. The frame
-- calls SamplePatch.Logic, which delivers the queued events.

local manager = CGameManager:GetGameManager()

SamplePatch = { events = {}, files = {}, result = nil, updater = nil }

function SamplePatch.OnUpdatePatchProcess(eventType, eventId, stream)
    local code, a, b = stream:readInt(), stream:readInt(), stream:readInt()
    local event = { code = code, a = a, b = b }
    if code == PUWM_UPDATING then
        local file = TUnpackFile:cast(a)
        if file ~= nil then
            event.name = file:GetFileName()
            event.ok = file.bResult
            table.insert(SamplePatch.files, event.name)
        end
    elseif code == PWM_READYFORRUN then
        SamplePatch.result = a
        LOG.Log("patch: update ended with " .. a)
    elseif code == PUWM_VERSIONUPDATED then
        LOG.Log("patch: version " .. a .. " -> " .. b)
    end
    table.insert(SamplePatch.events, event)
    return true
end

function SamplePatch.Start(url)
    SamplePatch.updater = GameAssetsManager:new_local()
    SamplePatch.updater:AddPatchUrl(url)
    return SamplePatch.updater:RequestUpdate()
end

function SamplePatch.Logic()
    if SamplePatch.updater ~= nil then
        SamplePatch.updater:Logic()
    end
end

-- Every frame delivers the updater's events first.
local frame = GameRunOnce
function GameRunOnce(eventType, eventId, stream)
    SamplePatch.Logic()
    if frame ~= nil then
        return frame(eventType, eventId, stream)
    end
    return true
end

manager:RegistProcess(CGameManager.System, CGameManager.OnUpdatePatchProcess, "SamplePatch.OnUpdatePatchProcess")
