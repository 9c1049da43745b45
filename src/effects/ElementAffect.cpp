/*
 * Decides whether a screen-wide element plays for the owner of its effect. It follows the pointers
 * from the effect to the current camera, giving up at the first null, then judges by type and
 * distance.
 */
#include "effects/ElementAffect.h"

#include "effects/Effect.h"
#include "engine/frame/Camera.h"
#include "game/Scene.h"
#include "game/camera/CameraManager.h"
#include "game/camera/GameCamera.h"

#include <cmath>

namespace effects {

Affect CheckAffect(CEffect* effect, int type, float radius, CCamera** cameraOut) {
    IObject* owner = effect ? effect->GetOwner() : nullptr;
    IScene* scene = owner ? owner->GetScene() : nullptr;
    CCameraManager* manager = scene ? scene->GetCameraManager() : nullptr;
    CCamera* camera = manager ? manager->GetCurrentCamera() : nullptr;
    if (!camera)
        return Affect::Unknown;
    if (cameraOut)
        *cameraOut = camera;
    // The local object is settled by type alone; the radius counts only for the others.
    if (owner->IsLocalObject() == 1)
        return type == 0 || type == 2 ? Affect::Accepted : Affect::Rejected;
    if (type != 1 && type != 2)
        return Affect::Rejected;
    D3D_Engine::_POINT3 position(0.0f, 0.0f, 0.0f);
    position = owner->GetPosition();
    const D3D_Engine::_POINT3& eye = manager->GetCamera()->Body;
    // Height is ignored and the edge is included: with radius 5, an owner 3 and 4 away is
    // accepted.
    const float dx = position.x - eye.x, dy = position.y - eye.y;
    return std::sqrt(dx * dx + dy * dy) <= radius ? Affect::Accepted : Affect::Rejected;
}

}  // namespace effects
