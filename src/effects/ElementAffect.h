#pragma once
// Whether a screen-wide element (camera shake, blur, screen texture) plays for its effect's owner:
// the local player's own effects, other objects' effects near the camera, or both.
class CCamera;
class CEffect;

namespace effects {

enum class Affect {
    Unknown,  // no owner, scene, camera manager or current camera: nothing can be decided
    Rejected,
    Accepted,
};

// `type`: 0 the local player's object only, 1 other objects within `radius` (horizontally, from
// the engine camera's position) only, 2 both, other values none. `camera` (optional) receives the
// scene's current camera whenever the answer is not Unknown.
Affect CheckAffect(CEffect* effect, int type, float radius, CCamera** camera = nullptr);

}  // namespace effects
