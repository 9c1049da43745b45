#pragma once
// A scene object for scene tests: records the notifications it receives (shared log, so the order
// across objects shows), answers picks with a fixed distance and reports its scene. Header-only.
#include "game/IObject.h"

#include <string>
#include <vector>

namespace scenetest {

class RecordingSceneObject : public IObject {
public:
    RecordingSceneObject(int id, std::vector<std::string>* log) : m_log(log) { SetObjectID(Int64(id)); }

    // ---- Notifications ----
    void OnRequestEnterScene() override { Note("request-enter"); }
    void OnEnterScene() override { Note("enter"); }
    void OnRequestLeaveScene() override { Note("request-leave"); }
    void OnLeaveScene() override {
        Note("leave");
        IObject::OnLeaveScene();
    }
    int Logic(float) override {
        Note("logic");
        return 1;
    }
    void Render() override { Note("render"); }
    int IsObjectType(unsigned type) override { return (types & type) != 0 ? 1 : 0; }
    int IntersectSegment(const D3D_Engine::_POINT3*, float* distance) override {
        if (hitDistance < 0.0f)
            return 0;
        *distance = hitDistance;
        return 1;
    }

    unsigned types = 1;
    float hitDistance = -1.0f;  // negative: no hit

private:
    void Note(const char* what) {
        if (m_log)
            m_log->push_back(std::to_string(GetObjectID().toInt()) + " " + what);
    }
    std::vector<std::string>* m_log;
};

}  // namespace scenetest
