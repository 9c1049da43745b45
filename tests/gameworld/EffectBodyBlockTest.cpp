// Elements of key frames that the body does not block are drawn in front of the object they stand
// on: the segment from the eye to the element is cut by the object's box and the element moves to
// where it enters. The eye is the current engine camera, or on a split screen the camera of the
// object's side.
#include "effects/Effect.h"
#include "effects/EffectDefinition.h"
#include "effects/EffectElement.h"
#include "effects/EffectKeyFrame.h"
#include "effects/EffectManager.h"
#include "effects/ElementKinds.h"
#include "engine/Engine.h"
#include "engine/frame/Camera.h"
#include "game/Scene.h"
#include "game/camera/CameraManager.h"
#include "game/camera/GameCamera.h"
#include "gameworld/GameObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using D3D_Engine::_POINT3;

class FlatScene : public IScene {
public:
    float GetTerrainHeight(float, float) override { return 0.0f; }
};

class EyeCamera : public CCamera {
public:
    explicit EyeCamera(const _POINT3& eye) { m_Position = eye; }
    _POINT3 GetCameraDirection() override { return m_Direction; }
};

// One element bound to the owner's place, lifted to the middle of a 2-unit high box.
std::string Definition(bool blockByBody) {
    return std::string(R"(<E><Frame><KeyFrame StartTime="0" DurationTime="-1" IsBlockByBody=")") +
           (blockByBody ? "true" : "false") + R"(">
        <Element PlayTime="-1"><BindPoint Type="0" ID="-3"/><OffsetMat of15="1"/></Element>
      </KeyFrame></Frame></E>)";
}

class BodyBlock : public ::testing::Test {
protected:
    void SetUp() override {
        manager = CEffectManager::GetEffectManager(1);
        object.Initialize();
        object.SetRadius(1.0f);
        object.SetHigh(2.0f);
        object.SetScene(&scene);
        scene.SetCameraManager(&cameras);
        savedCamera = g_Viewport.lpCamera;
        engineCamera.Body = _POINT3(10, 0, 1);
        g_Viewport.lpCamera = &engineCamera;
    }
    void TearDown() override {
        g_Viewport.lpCamera = savedCamera;
        object.SetScene(nullptr);
        if (CEffectManager* m = CEffectManager::GetEffectManager(0))
            m->ReleaseInstance();
        if (ElementFactory* f = ElementFactory::GetElementFactory(0))
            f->ReleaseInstance();
    }

    // Plays the definition on the object for one update and returns its element.
    CEffectElement* Play(bool blockByBody) {
        std::unique_ptr<CEffect> prototype(new CEffect());
        const std::string xml = Definition(blockByBody);
        std::string error;
        EXPECT_TRUE(effects::ReadEffectDefinition(xml.data(), xml.size(), "body.xml", prototype.get(), &error))
            << error;
        prototype->SetID(++lastId);
        manager->AddMetaEffect(prototype.release());
        CEffect* effect = manager->CreateEffect(lastId);
        if (!effect)
            return nullptr;
        effect->SetOwner(&object);
        effect->Start();
        effect->SetStarted();
        effect->Logic(0.1f);
        return effect->GetGroups().at(0)->GetKeyFrames().at(0)->GetElements().at(0);
    }

    static void ExpectAt(const CEffectElement* element, float x, float y, float z) {
        const D3DXMATRIX& world = element->GetWorldMatrix();
        EXPECT_NEAR(world._41, x, 1e-3f);
        EXPECT_NEAR(world._42, y, 1e-3f);
        EXPECT_NEAR(world._43, z, 1e-3f);
    }

    CEffectManager* manager = nullptr;
    CGameObject object;
    FlatScene scene;
    CCameraManager cameras;
    D3D_Engine::TCamera engineCamera;
    D3D_Engine::TCamera* savedCamera = nullptr;
    int lastId = 0;
};

TEST_F(BodyBlock, BlockedElementsStayInsideTheBody) {
    CEffectElement* element = Play(true);
    ASSERT_NE(element, nullptr);
    ExpectAt(element, 0, 0, 1);
    EXPECT_FLOAT_EQ(element->GetBodyOffset().x, 0.0f);
}

TEST_F(BodyBlock, UnblockedElementsMoveToWhereTheEyeSeesTheBox) {
    struct Case {
        _POINT3 eye;
        _POINT3 at;
    };
    // The box is [-1, 1] x [-1, 1] x [0, 2] round the object's place.
    for (const Case& c : {Case{_POINT3(10, 0, 1), _POINT3(1, 0, 1)}, Case{_POINT3(0, -8, 1), _POINT3(0, -1, 1)},
                          Case{_POINT3(0, 0, 12), _POINT3(0, 0, 2)}}) {
        engineCamera.Body = c.eye;
        CEffectElement* element = Play(false);
        ASSERT_NE(element, nullptr);
        ExpectAt(element, c.at.x, c.at.y, c.at.z);
        EXPECT_NEAR(element->GetBodyOffset().x, c.at.x, 1e-3f);
        EXPECT_NEAR(element->GetBodyOffset().z, c.at.z - 1.0f, 1e-3f);
    }
}

TEST_F(BodyBlock, TheBoxFollowsTheObjectAndWithoutAnEyeTheElementStays) {
    object.OffsetPosition(20, 0, 0);
    engineCamera.Body = _POINT3(20, 10, 1);
    ExpectAt(Play(false), 20, 1, 1);
    // No camera at all: nothing to face.
    g_Viewport.lpCamera = nullptr;
    ExpectAt(Play(false), 20, 0, 1);
}

TEST_F(BodyBlock, OnASplitScreenTheCameraOfTheObjectsSideIsTheEye) {
    // The engine camera looks from +x; the two sides look from +y and -y.
    cameras.m_bDualCamera = true;
    EyeCamera* current = new EyeCamera(_POINT3(0, 10, 1));
    EyeCamera* other = new EyeCamera(_POINT3(0, -10, 1));
    cameras.m_Cameras[CCameraManager::GAME_CAMERA] = current;
    cameras.m_pCurCamera = current;
    cameras.m_pGayCamera = other;
    struct Case {
        bool objectOnOtherSide, swapped;
        float y;
    };
    for (const Case& c :
         {Case{false, false, 1.0f}, Case{true, false, -1.0f}, Case{false, true, -1.0f}, Case{true, true, 1.0f}}) {
        object.SetClientMark(2, c.objectOnOtherSide);
        cameras.m_bOppositeSide = c.swapped;
        ExpectAt(Play(false), 0, c.y, 1);
    }
    // Without its side's camera the element stays.
    cameras.m_pGayCamera = nullptr;
    delete other;
    object.SetClientMark(2, true);
    cameras.m_bOppositeSide = false;
    ExpectAt(Play(false), 0, 0, 1);
}

}  // namespace
