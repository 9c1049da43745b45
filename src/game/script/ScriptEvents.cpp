/*
 * Packs a location fix into a stack-owned stream and raises it as a script event.
 */
#include "game/script/ScriptEvents.h"

#include "foundation/StreamSerialize.h"
#include "game/script/LuaManager.h"

#include <cstdint>

bool RaiseLocationEvent(CLuaManager* host, double latitude, double longitude, int status) {
    // OnLocationResult passes its host unchecked, so a null one ends here.
    if (!host)
        return false;
    CStreamSerialize stream;
    // Pins the status field to four bytes, whatever int's width.
    const int32_t code = status;
    stream.writeData(&code, sizeof code);
    stream.writeData(&latitude, sizeof latitude);
    stream.writeData(&longitude, sizeof longitude);
    return host->CallEvent(ScriptEvent::System, ScriptEvent::OnLocation, &stream);
}

void OnLocationResult(double latitude, double longitude, int status) {
    RaiseLocationEvent(GetGameLuaManager(), latitude, longitude, status);
}
