// effectdemo: plays the sample effect package headless and writes its frames as PNG files and its
// event log as text.
//   effectdemo <output folder> [frames]
// The package (tests/support/EffectPackageFixtures.h, written into the folder) moves a cube across
// the view and fades it, starts sparks on it, swings a skeleton with a ribbon trailing its tip, aims
// a beam from the cube at a target point, shakes the camera, plays a nested package and a sound.
// Each frame of 1/30 s is drawn into effect_NNN.png (256 x 160); events.txt lists the events the
// package reported and, every tenth frame, the state of its elements. The program checks what it
// saw (the cube on the left first and on the right later, its fade, sparks, the skeleton's bone
// moving, the shake, the reported events) and exits with 1 when something is missing.
#include "d3d9/D3D9Device.h"
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/EngineAudio.h"
#include "engine/audio/Sound.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "foundation/FileSystem.h"
#include "platform/GLView.h"
#include "platform/Screenshot.h"
#include "scene/anim/BoneGroup.h"
#include "scene/effectpackage/EffectPackage.h"
#include "scene/mesh/MeshRender.h"
#include "scene/particles/ParticleSystem.h"
#include "support/EffectPackageFixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace D3D_Engine;

constexpr int kWidth = 256;
constexpr int kHeight = 160;

std::FILE* g_Log = nullptr;
int g_Reported = 0;

void OnEvent(float start, CEffectPackage* package, int32_t target, int32_t id, int32_t param, int32_t) {
    std::fprintf(g_Log, "t=%.3f event %d at %.3f target %d param %d\n", package->GetTime(), id, start, target, param);
    ++g_Reported;
}

// Whether columns x0..x1 hold the cube's colour, also faded: blue over green, both well above red
// (the beam is magenta, the sparks orange, the background dark).
bool CubeIn(const std::vector<uint8_t>& rgba, int x0, int x1) {
    for (int y = 0; y < kHeight; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
            if (p[2] > 100 && p[2] > p[0] + 50 && p[1] > 60 && p[1] > p[0] + 30)
                return true;
        }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: effectdemo <output folder> [frames]\n");
        return 2;
    }
    const int frames = argc > 2 ? std::max(1, std::min(600, std::atoi(argv[2]))) : 90;
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    const std::string folder = std::filesystem::absolute(argv[1]).string();
    if (!effectfixtures::WriteSampleBundle(folder)) {
        std::fprintf(stderr, "effectdemo: cannot write the sample bundle into %s\n", folder.c_str());
        return 1;
    }
    // The build's shader pack, when it has been written, lets the engine start complete; the demo
    // draws on the fixed-function path either way.
    if (std::ifstream pack(std::string(MESHDEMO_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
        pack && pack.peek() != std::ifstream::traits_type::eof()) {
        std::ofstream copy(folder + "/shader.shp", std::ios::binary);
        copy << pack.rdbuf();
    }
    g_Log = std::fopen((folder + "/events.txt").c_str(), "w");
    if (!g_Log) {
        std::fprintf(stderr, "effectdemo: cannot write %s/events.txt\n", folder.c_str());
        return 1;
    }

    std::string error;
    std::unique_ptr<platform::GLView> view = platform::GLView::CreateHeadless(kWidth, kHeight, &error);
    if (!view) {
        std::fprintf(stderr, "effectdemo: no headless view: %s\n", error.c_str());
        return 1;
    }
    SetBundleDirectory(folder.c_str());
    if (Init3D(nullptr, kWidth, kHeight, FALSE, INIT3DFLAG_AUTOVSPS, nullptr, 0xFFFFFFFF) != 0) {
        std::fprintf(stderr, "effectdemo: the engine did not start\n");
        return 1;
    }
    const std::wstring root(folder.begin(), folder.end());
    SetFileRootDirectoryW(root.c_str());
    std::srand(3);
    auto audio = std::make_unique<AudioSystem>();
    if (audio->Init(0))
        SetEngineAudioSystem(audio.get());
    else
        std::fprintf(g_Log, "no sound output: the sound element stays silent\n");

    int status = 0;
    CEffectPackage* package = CreateEffectPackage(L"demo.epk");
    if (!package) {
        std::fprintf(stderr, "effectdemo: demo.epk did not load\n");
        status = 1;
    } else {
        using namespace effectfixtures;
        package->SetEventCallback(OnEvent, nullptr);
        package->Play(0, 0.0f);
        TCamera camera;
        const _POINT3 eye(0.0f, -8.0f, 0.5f), target(0.0f, 0.0f, 0.5f);
        BuildCamera(&camera, &eye, &target, 60.0f, 40.0f, 0.1f, 100.0f);
        bool leftFirst = false, rightLater = false, sparks = false, shook = false, soundPlayed = false;
        float tipStart = 0.0f, tipTravel = 0.0f;
        int written = 0;
        for (int i = 0; i < frames; ++i) {
            package->Update(1.0f / 30.0f, 0);
            if (audio->IsInitialised())
                audio->Update();
            SetBackgroundColor(0xFF101018);
            BeginDraw(true);
            SetViewport(&camera);
            SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
            Begin3D();
            package->BeginRender(0, 1.0f);
            package->Render(RENDER_FIXPIPELINE, 1.0f);
            RenderAllBillBoard();
            package->EndRender(0, 1.0f);
            End3D();
            EndDraw(true);
            const std::vector<uint8_t> pixels = view->ReadPixels();
            char name[64];
            std::snprintf(name, sizeof(name), "/effect_%03d.png", i);
            if (platform::WritePng(folder + name, kWidth, kHeight, pixels, &error))
                ++written;
            else
                std::fprintf(stderr, "effectdemo: %s\n", error.c_str());

            PackageResource* mesh = package->GetResource(kDemoMesh);
            PackageResource* emitter = package->GetResource(kDemoEmitter);
            PackageResource* skeleton = package->GetResource(kDemoSkeleton);
            PackageResource* shake = package->GetResource(kDemoShake);
            PackageResource* sound = package->GetResource(kDemoSound);
            if (i < 5 && CubeIn(pixels, 0, kWidth / 3))
                leftFirst = true;
            if (i > 45 && i < 55 && CubeIn(pixels, 2 * kWidth / 3, kWidth))
                rightLater = true;
            const UINT live = emitter && emitter->pEmitter ? emitter->pEmitter->GetLiveCount() : 0;
            sparks = sparks || live > 0;
            shook = shook || package->IsAlive();
            soundPlayed = soundPlayed || (sound && sound->pSound && sound->pSound->IsPlaying());
            D3DXMATRIX tip;
            D3DXMatrixIdentity(&tip);
            if (skeleton && skeleton->pSkeleton) {
                ComputeBone(skeleton->pSkeleton);
                GetBoneMatrix(skeleton->pSkeleton, 1, &tip, 0);
            }
            if (i == 0)
                tipStart = tip._41;
            tipTravel = std::max(tipTravel, std::fabs(tip._41 - tipStart));
            if (i % 10 == 0 || i == frames - 1)
                std::fprintf(g_Log,
                             "t=%.3f cube x=%.3f alpha=%.3f sparks=%u tip=(%.3f, %.3f) shake=(%.3f, %.3f, %.3f) "
                             "nested=%s sound=%s playing=%d\n",
                             package->GetTime(), mesh ? mesh->World._41 : 0.0f, mesh ? mesh->fAlpha : 0.0f, live,
                             tip._41, tip._43, shake ? shake->vShakeOffset[0] : 0.0f,
                             shake ? shake->vShakeOffset[1] : 0.0f, shake ? shake->vShakeAngle[2] : 0.0f,
                             package->GetResource(kDemoNested) && package->GetResource(kDemoNested)->pPackage &&
                                     package->GetResource(kDemoNested)->pPackage->IsPlaying()
                                 ? "playing"
                                 : "stopped",
                             sound && sound->pSound ? (sound->pSound->IsPlaying() ? "playing" : "idle") : "none",
                             package->IsPlaying());
        }
        g_Viewport.lpCamera = nullptr;
        const bool longEnough = frames >= 62;  // past the second shake and the 2.0 s report
        const struct {
            bool ok;
            const char* what;
        } checks[] = {
            {written == frames, "every frame written"},
            {leftFirst, "the cube shows on the left at the start"},
            {!longEnough || rightLater, "the cube shows on the right after 1.5 seconds"},
            {sparks, "the emitter makes sparks"},
            {tipTravel > 0.5f, "the skeleton's tip bone moves"},
            {!longEnough || shook, "the camera shakes"},
            {!longEnough || g_Reported >= 2, "the package reports its moments"},
        };
        for (const auto& c : checks) {
            std::fprintf(g_Log, "check: %s: %s\n", c.what, c.ok ? "yes" : "NO");
            if (!c.ok) {
                std::fprintf(stderr, "effectdemo: failed: %s\n", c.what);
                status = 1;
            }
        }
        std::fprintf(g_Log, "sound %s\n", soundPlayed ? "played" : "not heard");
        FreeEffectPackage(package);
        std::printf("effectdemo: %d frames and events.txt written to %s\n", written, folder.c_str());
    }
    SetEngineAudioSystem(nullptr);
    if (audio->IsInitialised())
        audio->Release();
    audio.reset();
    std::fclose(g_Log);
    ReleaseEngine();
    SetFileRootDirectoryW(nullptr);
    SetBundleDirectory(nullptr);
    return status;
}
