#pragma once
// Test doubles of what the cameras call of the scene content: the breakable screen mesh of the
// slide and the pick ray through a screen point.
#include "engine/EngineMath.h"

#include <string>

namespace fakecamera {

// What the slide meshes were asked to do, and how many pieces the next Create gives.
struct SlideLog {
    int creates = 0;
    std::wstring path;
    std::string meshName;
    float depth = 0.0f;
    bool groupById = false;
    int breaks = 0;
    D3D_Engine::_POINT3 impact{0.0f, 0.0f, 0.0f};
    float updateTime = 0.0f;  // summed over Update calls
    int renders = 0;
    int releases = 0;
    int fragmentsOnCreate = 3;
    int fragments = 0;  // pieces in play; tests set it to 0 to end a slide
};
SlideLog& Slide();
void ResetSlide();

}  // namespace fakecamera
