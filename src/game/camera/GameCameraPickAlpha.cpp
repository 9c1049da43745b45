// The game camera's see-through: terrain objects between the camera and what it looks at fade to
// a given alpha while they are in the way, and get their own render state back once they are not.
#include "foundation/NumberConversions.h"
#include "game/Scene.h"
#include "game/camera/CameraManager.h"
#include "game/camera/GameCamera.h"
#include "world/objects/TerrainObjectManager.h"
#include "world/terrain/Terrain.h"

#include <cmath>
#include <vector>

namespace {

// The terrain's object manager while a scene with a terrain is current.
D3D_Engine::CTerrainObjectManager* PickAlphaObjects(CCameraManager* manager) {
    if (!manager || !manager->GetScene())
        return nullptr;
    D3D_Engine::CTerrain* terrain = manager->GetScene()->GetTerrainPtr();
    return terrain ? terrain->GetObjectManager() : nullptr;
}

}  // namespace

// Only records what each object should fade to; the render states are written by
// ImplementPickAlpha, which therefore has to run afterwards for a change to show.
void CGameCamera::UpdatePickAlpha(float alpha) {
    D3D_Engine::CTerrainObjectManager* objects = PickAlphaObjects(m_pManager);
    if (!objects)
        return;
    // Every listed object is first sent back to opaque, and the hits below override that. This
    // comes before the pick, so a pick that fails also lets all faded objects return.
    for (auto& entry : m_PickAlphaMap) {
        entry.second.fTargetAlpha = 1.0f;
        entry.second.bHit = false;
    }
    const D3D_Engine::_POINT3 position = GetCameraPosition();
    const D3D_Engine::_POINT3 target = GetCameraTarget();
    const D3D_Engine::_POINT3 span = position - target;
    const float distance = std::sqrt(span.x * span.x + span.y * span.y + span.z * span.z);
    // The terrain and the objects of mask bits 1 and 3, on the segment only, face mode 1.
    const D3D_Engine::_POINT3 segment[2] = {target, position};
    D3D_Engine::TerrainPickResult result;
    std::vector<D3D_Engine::ObjectPickResult> hits;
    if (!m_pManager->GetScene()->GetTerrainPtr()->Pick(segment, 0xC000000Bu, &result, &hits, 0))
        return;
    for (const D3D_Engine::ObjectPickResult& hit : hits) {
        const int id = hit.id[0];
        // Hits at or beyond the camera's distance from the target are dropped, and the negated
        // comparison drops a NaN value as well.
        if (id < 0 || !objects->TestObjectFlag(id, 1) || !(hit.value < distance))
            continue;
        std::vector<int32_t> members;
        // A hit on one member fades its whole group; an object without a group, or with an empty
        // one, fades alone.
        const D3D_Engine::TTerrainGroup* group = objects->GetGroup(objects->GetObjectGroup(id));
        if (group && !group->Objects.empty())
            members = group->Objects;
        else
            members.push_back(id);
        for (int32_t member : members) {
            auto it = m_PickAlphaMap.find(member);
            // The object's own state is read only when it enters the list. Reading it again on a
            // later hit could save the faded state as the original, and the object would never
            // turn opaque again.
            if (it == m_PickAlphaMap.end()) {
                PickAlphaEntry entry;
                const uint64_t state = objects->GetObjectRenderState(member);
                entry.iObjectID = member;
                // The state packs the flags in the low 32 bits and the value in the high 32:
                // 0x000000FF00000004 gives flags 4 and value 255.
                entry.iSavedFlags = static_cast<int>(static_cast<uint32_t>(state));
                entry.iSavedValue = static_cast<int>(static_cast<uint32_t>(state >> 32));
                entry.fCurAlpha = 1.0f;
                entry.fTargetAlpha = alpha;
                entry.bHit = true;
                m_PickAlphaMap.emplace(member, entry);
            } else {
                it->second.fTargetAlpha = alpha;
                it->second.bHit = true;
            }
        }
    }
}

void CGameCamera::ImplementPickAlpha() {
    D3D_Engine::CTerrainObjectManager* objects = PickAlphaObjects(m_pManager);
    if (!objects)
        return;
    for (auto it = m_PickAlphaMap.begin(); it != m_PickAlphaMap.end();) {
        PickAlphaEntry& entry = it->second;
        // A target above 0.9 counts as opaque, so an alpha of 0.95 restores the object instead of
        // fading it.
        if (entry.fTargetAlpha > 0.9f) {
            entry.fCurAlpha = 1.0f;
            objects->SetObjectRenderState(entry.iObjectID, static_cast<DWORD>(entry.iSavedFlags), entry.iSavedValue);
            // erase returns the next entry, so the increment at the loop's end must be skipped.
            it = m_PickAlphaMap.erase(it);
            continue;
        }
        // The alpha jumps to its target in one step and is written only when it changes. Bit 0 is
        // added to the saved flags so the others survive, and an alpha of 0.4 is written as 102.
        if (entry.fCurAlpha != entry.fTargetAlpha) {
            entry.fCurAlpha = entry.fTargetAlpha;
            objects->SetObjectRenderState(
                entry.iObjectID, static_cast<DWORD>(entry.iSavedFlags) | 1u,
                static_cast<int>(NumberConversions::SaturateToUInt32(entry.fTargetAlpha * 255.0f)));
        }
        ++it;
    }
}
