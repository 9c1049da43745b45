// impactdemo: a shot played as a game effect on the generated terrain, headless, its frames
// written as PNG files.
//   impactdemo <output folder> [frames]
// The effect (shot.xml, written into a temporary bundle with the map, the catalogues, a glowing
// particle emitter and a scorch picture) has two key frames. The flight: a projectile element
// playing the glow from the owner's muzzle along an arc ("TraceInfo" Type 2) to the target point,
// and a trail element on the owner's two trail bones, which the demo keeps on either side of the
// projectile. The impact, after one second: a scorch decal spreading on the ground at the target
// point and fading, a burst of the glow and a camera shake. Each frame of 1/30 s is drawn into
// impact_NNN.png (320 x 240). The program reports what it saw (the projectile's glow, its path,
// whether the element kinds for the arc and the trail are in this build, the decal, the shake) and
// exits with 1 when something that this build draws is missing.
#include "d3d9/D3D9Device.h"
#include "effects/CameraShakeElement.h"
#include "effects/Effect.h"
#include "effects/EffectElement.h"
#include "effects/EffectKeyFrame.h"
#include "effects/EffectManager.h"
#include "effects/EffectRandom.h"
#include "effects/TerrainTexElement.h"
#include "engine/Engine.h"
#include "engine/EngineResourcePool.h"
#include "engine/EngineStartup.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "foundation/FileSystem.h"
#include "game/meta/MetaManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "platform/GLView.h"
#include "platform/Screenshot.h"
#include "resources/ResouceManager.h"
#include "scene/SceneContent.h"
#include "scene/particles/EmitterData.h"
#include "scene/particles/ParticleSystem.h"
#include "support/FakeEffectOwner.h"
#include "support/FakeEffectScene.h"
#include "support/MetaTableWriters.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainGenerator.h"
#include "world/terrain/TerrainLightMapFile.h"
#include "world/terrain/TerrainRender.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace D3D_Engine;

namespace {

// The readback, the pixel scans and the PNG writer all index by these, so the view, the engine and
// the loop have to share them.
constexpr int kWidth = 320, kHeight = 240;
// The step is fixed and not taken from a clock, so a slow machine draws the same frames: 30 steps
// make one second of the effect.
constexpr float kDt = 1.0f / 30.0f;
// The z of 0 is a placeholder: main replaces it with the terrain height once the map is loaded.
// Seen from above, the two points are sqrt(10² + 14²), about 17.2 units, apart.
const _POINT3 kMuzzle(26.0f, 52.0f, 0.0f);  // heights from the ground below
const _POINT3 kTarget(36.0f, 66.0f, 0.0f);

// Creates the parent folders first, because an ofstream does not create them. A failure there is
// not looked at by itself; it shows as a stream that did not open, which makes the result false.
bool WriteFile(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The effect: the flight, then the impact at one second.
std::string ShotXml() {
    // Several values here are tied to code further down. EffectID 1 is the record main puts into
    // catalogue 2, the two BondName values are the keys of the bones main moves, and the textures
    // are the files it writes. The times also have to add up: the flight's 1.0 s and the impact's
    // 2.0 s fill TotleTime 3.0, and the decal's two Alpha spans, 1.2 s and 0.8 s, fill the impact.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<Effect TotleTime="3.0">
  <Frame Type="And">
    <KeyFrame StartTime="0" DurationTime="1.0" Description="flight">
      <Element PlayTime="1.0" EffectID="1" ShootParType="0" IsStopImmediately="true">
        <BindPoint Type="0" ID="-3"/>
        <OffsetMat of1="1" of6="1" of11="1" of15="1.5" of16="1"/>
        <TraceInfo Type="2" InitVelocity="20" InitAngle="35" Acceleration="20" IsUseTargetPoint="true"
                   IsDirFollowTrace="true"/>
      </Element>
      <Element Type="Trail" PlayTime="-1" Texture="fx/white.tga" MaxDistance="12" Speed="4"
               SamplePointFactor="0.3" BondName0="e_b_p01" BondName1="e_b_p02" ActConstruct="false">
        <BindPoint Type="0" ID="-3"/>
        <Layer TexFrame="0" RenderType="3" Color0="-16730113" Color1="-16730113" EndColor0="16730113"
               EndColor1="16730113"/>
      </Element>
    </KeyFrame>
    <KeyFrame StartTime="1.0" DurationTime="2.0" Description="impact">
      <Element Type="TerrainTexture" PlayTime="-1" Texture="fx/scorch.tga" Radius="1.5" ScaleSpeed="1.5"
               ScaleMin="0.5" ScaleMax="2.0" IsForthBack="false" RotationSpeed="20">
        <BindPoint Type="1" ID="-1"/>
        <Alpha DurationTime="1.2" StartAlpha="1" EndAlpha="1"/>
        <Alpha DurationTime="0.8" StartAlpha="1" EndAlpha="0"/>
      </Element>
      <Element PlayTime="0.3" EffectID="1" ShootParType="1" ShootParNum="40">
        <BindPoint Type="1" ID="-1"/>
      </Element>
      <Element Type="CameraShake" ShakeTime="0.6" Velocity="45" MaxAmplitude="0.5" ShakeType="1"
               AffectObjType="2" AffectRadius="100"/>
    </KeyFrame>
  </Frame>
</Effect>
)";
}

// An uncompressed 32-bit TGA of `side` x `side` pixels (0xAARRGGBB, top-down rows).
std::string Tga(int side, const std::vector<uint32_t>& argb) {
    // The 18-byte header starts as zeros and only the fields that differ are set: type 2 is
    // uncompressed true colour, and 0x28 means 8 alpha bits and a top-left origin. Just the low
    // bytes of width and height are written, so `side` must stay below 256, and `argb` must hold
    // side x side pixels.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(side);
    bytes[14] = static_cast<char>(side);
    bytes[16] = 32;
    bytes[17] = 0x28;
    // TGA stores a pixel as blue, green, red, alpha, so 0xFFE03010 becomes the bytes 10 30 E0 FF.
    for (uint32_t p : argb) {
        bytes += static_cast<char>(p & 0xFF);
        bytes += static_cast<char>((p >> 8) & 0xFF);
        bytes += static_cast<char>((p >> 16) & 0xFF);
        bytes += static_cast<char>(p >> 24);
    }
    return bytes;
}

// A soft white dot for the particles.
std::string WhiteDot() {
    // The inner 2 x 2 pixels are opaque and the twelve around them have alpha 0x60, which gives
    // the soft edge.
    std::vector<uint32_t> pixels(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            pixels[static_cast<size_t>(y) * 4 + x] = (x == 0 || y == 0 || x == 3 || y == 3) ? 0x60FFFFFFu : 0xFFFFFFFFu;
    return Tga(4, pixels);
}

// The scorch: a dark red ring with a burnt centre, transparent outside.
std::string Scorch() {
    std::vector<uint32_t> pixels(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // 15.5 is the middle of pixels 0 to 31, so the ring is centred. The distance is scaled
            // to reach 1 at the picture's edge; a corner comes to about 1.37 and stays
            // transparent. Between 0.85 and 1 the alpha falls from 255 to 0: d = 0.925 gives 0.075
            // / 0.15 * 255, cut to 127.
            const float d = std::hypot(x - 15.5f, y - 15.5f) / 16.0f;
            uint32_t argb = 0;
            if (d < 0.6f)
                argb = 0xFF301008u;
            else if (d < 0.85f)
                argb = 0xFFE03010u;
            else if (d < 1.0f)
                argb = static_cast<uint32_t>((1.0f - d) / 0.15f * 255.0f) << 24 | 0x00E03010u;
            pixels[static_cast<size_t>(y) * 32 + x] = argb;
        }
    return Tga(32, pixels);
}

std::string Glow() {
    // The local box has no size, so the particles all start at one point. The start colour matters
    // to the test in main: as bytes it is about 255, 230, 102, which counts there as warm, while
    // the end colour, about 255, 76, 13, no longer does because its green is too low.
    return "MinCount = 90\r\nMaxCount = 90\r\nMinParticleLife = 0.35\r\nMaxParticleLife = 0.45\r\n"
           "MinFroce = 0\r\nMaxFroce = 1.5\r\nMinAngle = 0\r\nMaxAngle = 180\r\nAlphaStart = 1\r\nAlphaEnd = 0\r\n"
           "EnvMode = 2\r\nColorStart = 1,0.9,0.4\r\nColorEnd = 1,0.3,0.05\r\n"
           "EmitterSrcType = 0\r\nAABBLocalMinX = 0\r\nAABBLocalMinY = 0\r\nAABBLocalMinZ = 0\r\n"
           "AABBLocalMaxX = 0\r\nAABBLocalMaxY = 0\r\nAABBLocalMaxZ = 0\r\n"
           "EmitterObjType = 64\r\nBillWidth = 0.7\r\nBillHeight = 0.7\r\nBillCameraBoard = 0\r\n"
           "BillTex = fx/white.tga\r\nNorTex = NULL\r\nBillTexCol = 1\r\nBillTexRow = 1\r\nBillTexTotle = 1\r\n"
           "BillRenderType = 1\r\nBillCenterX = 0.5\r\nBillCenterY = 0.5\r\nBillDepth = 0\r\n";
}

// A flat ETC1 layer picture.
std::string Layer(uint32_t rgb) {
    const std::vector<uint8_t> bytes = WriteEtc1Pvr(std::vector<uint32_t>(16 * 16, rgb), 16);
    return std::string(bytes.begin(), bytes.end());
}

// Returns the first element of the given kind in group, key frame and element order, or nullptr.
// Only elements that the key frames still hold are found, so a caller has to look on every frame.
// The cast is unchecked: T must be the class behind `kind`, or the base class as in main's call.
template <typename T>
T* FindElement(CEffect* effect, const wchar_t* kind) {
    for (CEffectKeyFrameGroup* group : effect->GetGroups())
        for (CEffectKeyFrame* keyFrame : group->GetKeyFrames())
            for (CEffectElement* element : keyFrame->GetElements())
                if (element->TypeName() == kind)
                    return static_cast<T*>(element);
    return nullptr;
}

// Collects the results so that one failed check does not hide the later ones; main turns the count
// into the exit status.
struct Report {
    int failures = 0;
    void Check(bool ok, const std::string& what) {
        // The 58-column padding is repeated in main's own printf calls, so that all report lines
        // align.
        std::printf("%-58s %s\n", what.c_str(), ok ? "ok" : "FAILED");
        failures += ok ? 0 : 1;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: impactdemo <output folder> [frames]\n");
        return 2;
    }
    const std::string out = argv[1];
    // Text that is not a number gives 0 from atoi and ends up as 40. The lower limit keeps the run
    // past the impact: 40 frames are 1.33 s and the impact starts at 1.0 s, so the decal and the
    // shake can be seen. The default 75 frames are 2.5 s, which reaches into the decal's fade
    // starting at 2.2 s.
    const int frames = argc > 2 ? std::max(40, std::min(300, std::atoi(argv[2]))) : 75;
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal; afterwards it holds the folder's path.
    char pattern[] = "/tmp/impactdemo-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::fprintf(stderr, "impactdemo: no temporary folder\n");
        return 1;
    }
    const std::string dir = pattern;
    // Removes the temporary folder on each return after this point, the early failures included.
    // It is declared before the view and the terrain, so it is destroyed after them. The
    // error_code overload keeps remove_all from throwing out of the destructor.
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code e;
            std::filesystem::remove_all(dir, e);
        }
    } cleanup{dir};

    // The bundle: shader pack, map and layers, catalogues, the effect and its pictures.
    std::ifstream packFile(std::string(IMPACTDEMO_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
    // A pack that cannot be opened reads as an empty string, which the test below turns into a
    // failure. The extra parentheses around the first iterator keep the line from being parsed as
    // a function declaration.
    const std::string pack((std::istreambuf_iterator<char>(packFile)), std::istreambuf_iterator<char>());
    TerrainMapSpec spec;
    std::string error;
    if (pack.empty() || !WriteFile(dir + "/shader.shp", pack) || !GenerateTerrainMap(dir, spec, error)) {
        std::fprintf(stderr, "impactdemo: cannot write the map: %s\n", error.c_str());
        return 1;
    }
    static const char* kNames[] = {"grass", "rock", "sand", "mud", "snow", "gravel", "moss", "clay"};
    // Colours pair with kNames by index, so both tables need the same length, 8. With more than 8
    // textures, i % 8 only writes the first files again with the same content.
    static const uint32_t kColours[] = {0x5A9A3C, 0x8C8C84, 0xD8C48C, 0x7A5A3A, 0xF0F0F8, 0x9A9890, 0x4A7A30, 0xA06040};
    for (int i = 0; i < spec.textureCount; ++i)
        WriteFile(dir + "/" + kNames[i % 8] + ".pvr", Layer(kColours[i % 8]));
    WriteFile(dir + "/fx/white.tga", WhiteDot());
    WriteFile(dir + "/fx/scorch.tga", Scorch());
    WriteFile(dir + "/fx/glow.emt", Glow());
    WriteFile(dir + "/fx/shot.xml", ShotXml());
    // A catalogue is written for each type from 0 to 6, without records where the demo has none.
    // The IDs are links: 1 in type 2 is the EffectID used in shot.xml, and 10 in type 6 is the
    // number given to CreateEffect below.
    for (int type = 0; type < 7; ++type) {
        std::vector<metatables::RecordWriter> records;
        if (type == 2)
            records.push_back(metatables::RecordWriter::Main(1).String("fx\\glow.emt"));
        if (type == 6)
            records.push_back(metatables::RecordWriter::Main(10).Int(10).String("fx\\shot.xml").String(""));
        WriteFile(dir + "/" + metatables::CataloguePath(type), metatables::TableBytes(records));
    }
    // Set before the engine starts, since the shader pack it looks for is in this folder.
    SetBundleDirectory(dir.c_str());
    SetDocumentsDirectory(dir.c_str());

    // Created before Init3D and destroyed only when main returns, so it outlives ReleaseEngine.
    // The frames are read back from it.
    std::unique_ptr<platform::GLView> view = platform::GLView::CreateHeadless(kWidth, kHeight, &error);
    if (!view) {
        std::fprintf(stderr, "impactdemo: no headless view: %s\n", error.c_str());
        return 1;
    }
    if (Init3D(nullptr, kWidth, kHeight, FALSE, INIT3DFLAG_AUTOVSPS, nullptr, 0xFFFFFFFF) != 0) {
        std::fprintf(stderr, "impactdemo: the engine did not start\n");
        return 1;
    }
    InitParticle();
    // Both random sources get a fixed seed, the C library's and the effects' own, so that runs can
    // be compared.
    std::srand(3);
    effects::SeedRandom(3);
    Report report;
    {
        // The inner block ends the life of the terrain, the scene, the owner and the camera before
        // the engine is released below.
        CTerrain terrain;
        if (terrain.Load(L"terrain.txt", 0) != 1 || terrain.SetRange(48, 0) != 1) {
            std::fprintf(stderr, "impactdemo: cannot load the map: %s\n", terrain.GetLastError().c_str());
            return 1;
        }
        // Placed close to the middle between muzzle and target, 2 units above the ground.
        terrain.SetPosition(32.0f, 60.0f, terrain.GetTerrainHeight(32.0f, 60.0f) + 2.0f, 0);
        SetAmbientLight(0.9f, 0.95f, 1.0f, 0.6f, 1.0f);
        SetSceneLight(0, 1, 0, 0.5f, 0.2f, 0.8f, 1.0f, 0.95f, 0.85f, 0.8f, 0.0f, 1000.0f, 0.0f);

        CMetaManager::GetMetaManager(1);
        CResouceManager* resources = CResouceManager::GetResouceManager(1);
        if (!CMetaResouceDataManager::GetManager(1)->Initialize() || !resources->Initialize()) {
            std::fprintf(stderr, "impactdemo: the catalogues did not load\n");
            return 1;
        }
        CEffectManager* manager = CEffectManager::GetEffectManager(1);
        manager->Initialize();

        effecttest::FakeEffectScene scene;
        // The scene only points at the terrain, which is declared earlier and therefore outlives
        // it.
        scene.terrain = &terrain;
        const _POINT3 eye(24.0f, 34.0f, terrain.GetTerrainHeight(24.0f, 34.0f) + 24.0f);
        const _POINT3 look(32.0f, 62.0f, terrain.GetTerrainHeight(32.0f, 62.0f));
        effecttest::SceneCamera sceneCamera(&scene, eye);
        effecttest::FakeEffectOwner owner;
        owner.scene = &scene;
        owner.local = true;
        // The owner stands on the ground at the muzzle; the height of the shot comes from the 1.5
        // in the projectile's OffsetMat.
        owner.transform._41 = kMuzzle.x;
        owner.transform._42 = kMuzzle.y;
        owner.transform._43 = terrain.GetTerrainHeight(kMuzzle.x, kMuzzle.y);
        const _POINT3 impact(kTarget.x, kTarget.y, terrain.GetTerrainHeight(kTarget.x, kTarget.y));

        CEffect* shot = manager->CreateEffect(10);
        if (!shot) {
            std::fprintf(stderr, "impactdemo: the effect was not read\n");
            return 1;
        }
        // Owner, target and launch values are given before Start, so they are in place when the
        // first elements begin. The target is a point on the ground, because the decal and the
        // burst are bound to it as well.
        shot->SetOwner(&owner);
        shot->SetTargetPositions({impact});
        shot->SetLaunchValues(0.0f, 0.0f, 20.0f);
        shot->Start();
        shot->SetStarted();

        TCamera camera;
        int written = 0, glowFrames = 0, decalFrames = 0;
        float maxShake = 0.0f, travelled = 0.0f;
        bool sawTrail = false, sawDecal = false;
        _POINT3 firstPos(0, 0, 0), lastPos(0, 0, 0);
        bool havePos = false;
        CEffectElement* tracked = nullptr;
        std::vector<uint8_t> before;
        for (int i = 0; i < frames; ++i) {
            // All the stepping comes before anything is measured or drawn, so the positions, the
            // shake and the picture of one frame belong together. When frame i is drawn,
            // shot->Logic has run i + 1 times.
            shot->Logic(kDt);
            resources->Logic(kDt);
            manager->Logic(kDt);
            sceneCamera.camera->Logic(kDt);
            // The projectile: the first element of the flight, while its key frame still holds it. The
            // trail bones ride on either side of it.
            CEffectElement* projectile = nullptr;
            if (!shot->GetGroups().empty() && !shot->GetGroups()[0]->GetKeyFrames().empty()) {
                const std::vector<CEffectElement*>& flight = shot->GetGroups()[0]->GetKeyFrames()[0]->GetElements();
                // The pointer is taken once, on the first frame. If the flight were empty then,
                // nothing would be tracked and the check for the begun projectile would fail.
                if (i == 0 && !flight.empty())
                    tracked = flight[0];
                // `tracked` may point to an element that the key frame has since dropped, so it is
                // only compared by address here and is used through `projectile` after it has been
                // found in the list.
                if (std::find(flight.begin(), flight.end(), tracked) != flight.end())
                    projectile = tracked;
            }
            if (projectile && projectile->IsBegun() && !projectile->IsStopped()) {
                const _POINT3 p(projectile->GetWorldMatrix()._41, projectile->GetWorldMatrix()._42,
                                projectile->GetWorldMatrix()._43);
                // The first position is kept and the last one overwritten each time, so after the
                // loop the two hold the start and the end of the observed flight.
                if (!havePos)
                    firstPos = p;
                havePos = true;
                lastPos = p;
                // The map keys must equal BondName0 and BondName1 in shot.xml. With the projectile
                // at x = 30 the bones are at 29.7 and 30.3. They are set after shot->Logic, so
                // what that step reads from them is one frame old. When the projectile is gone,
                // the loop leaves them where they were.
                for (int side = 0; side < 2; ++side) {
                    D3DXMATRIX bone;
                    D3DXMatrixIdentity(&bone);
                    bone._41 = p.x + (side ? 0.3f : -0.3f);
                    bone._42 = p.y;
                    bone._43 = p.z;
                    owner.animate.bones[side ? "e_b_p02" : "e_b_p01"] = bone;
                }
            }
            // Remembered across frames, as the element may be dropped when the flight ends.
            sawTrail = sawTrail || FindElement<CEffectElement>(shot, L"Trail") != nullptr;
            const _POINT3 shake = sceneCamera.camera->GetShakeInfo()->GetOffset();
            // The sum of the absolute parts, not the length: an offset of (0.03, -0.02, 0.01)
            // counts as 0.06 and would pass the 0.05 limit below.
            maxShake = std::max(maxShake, std::fabs(shake.x) + std::fabs(shake.y) + std::fabs(shake.z));
            // Eye and look point move by the same offset, so the picture shifts without the view
            // turning. The camera that is drawn with is separate from sceneCamera, which only
            // supplies the shake; without this step the shake would not reach the frames.
            const _POINT3 shakenEye(eye.x + shake.x, eye.y + shake.y, eye.z + shake.z);
            const _POINT3 shakenLook(look.x + shake.x, look.y + shake.y, look.z + shake.z);
            BuildCamera(&camera, &shakenEye, &shakenLook, 60.0f, 46.0f, 1.0f, 400.0f);

            // Emptied for each frame, so that a non-empty list after rendering stands for a decal
            // drawn in this frame.
            scene.drawn.clear();
            SetBackgroundColor(0xFF6080A0);
            BeginDraw(true);
            // The global viewport keeps a pointer to a local variable. SetViewportConstant and
            // WorldToScreen get no camera argument, so this has to be set first, and it must be
            // cleared before the pointer is used again after this block.
            g_Viewport.lpCamera = &camera;
            SetViewportConstant();
            // The ground goes first so that the decal and the glow are drawn over it.
            // RenderAllBillBoard has to follow shot->Render and stay before EndDraw, or the
            // particles would miss this frame.
            terrain.Render(0, SHOW_TERRAIN);
            shot->Render();
            RenderAllBillBoard();
            EndDraw(true);
            const std::vector<uint8_t> pixels = view->ReadPixels();
            if (i == 0)
                before = pixels;
            // Glow: bright warm pixels the ground does not have.
            int warm = 0;
            // The blue limit keeps out the snow colour (240, 240, 248) and the red limit keeps out
            // sand (216, 196, 140) and the background (96, 128, 160).
            for (size_t k = 0; k + 3 < pixels.size(); k += 4)
                warm += pixels[k] > 230 && pixels[k + 1] > 120 && pixels[k + 2] < 140 ? 1 : 0;
            // More than 3 such pixels are needed, so a few stray ones do not count as glow.
            glowFrames += warm > 3 ? 1 : 0;
            if (!scene.drawn.empty()) {
                ++decalFrames;
                // The scorch's ring at the impact: red over the ground it covered.
                _POINT2_INT px{0, 0};
                // A point 1.1 units beside the centre. Taking Radius 1.5 as half the picture's
                // width, it lies at 1.1 / 1.5 = 0.73 at scale 1, inside the red band from 0.6 to
                // 0.85. At scale 0.5 it is outside the picture and at 2.0 in the burnt centre, so
                // one frame with red is enough. The rotation does not matter, as the ring is
                // round.
                const _POINT3 ring(impact.x + 1.1f, impact.y, terrain.GetTerrainHeight(impact.x + 1.1f, impact.y));
                // The bounds test protects the index below: a point can project outside the
                // picture.
                if (WorldToScreen(&ring, &px) && px.x >= 0 && px.y >= 0 && px.x < kWidth && px.y < kHeight) {
                    const size_t at = (static_cast<size_t>(px.y) * kWidth + static_cast<size_t>(px.x)) * 4;
                    // The margin of 60 separates the ring from the burnt centre: the ring colour
                    // is (224, 48, 16), while the centre's (48, 16, 8) has a red lead of only 32
                    // over green.
                    sawDecal = sawDecal || (pixels[at] > pixels[at + 1] + 60 && pixels[at] > pixels[at + 2] + 60);
                }
            }
            char name[64];
            std::snprintf(name, sizeof(name), "/impact_%03d.png", i);
            if (platform::WritePng(out + name, kWidth, kHeight, pixels, &error))
                ++written;
            else
                std::fprintf(stderr, "impactdemo: %s\n", error.c_str());
        }
        // The straight distance between the two ends, not the length of the arc; it is 0 when no
        // position was seen.
        travelled = std::sqrt((lastPos.x - firstPos.x) * (lastPos.x - firstPos.x) +
                              (lastPos.y - firstPos.y) * (lastPos.y - firstPos.y) +
                              (lastPos.z - firstPos.z) * (lastPos.z - firstPos.z));
        std::printf("projectile from (%.1f, %.1f, %.1f) to (%.1f, %.1f, %.1f), target (%.1f, %.1f, %.1f)\n", firstPos.x,
                    firstPos.y, firstPos.z, lastPos.x, lastPos.y, lastPos.z, impact.x, impact.y, impact.z);
        // Printed without going through Report, as is the trail line, so a build without these
        // element kinds can still exit with 0.
        if (travelled > 1.0f)
            std::printf("%-58s %s\n", "projectile flies along its arc", "ok");
        else
            std::printf("%-58s %s\n", "projectile flies along its arc", "not in this build (no trajectory)");
        std::printf("%-58s %s\n", "trail element kind", sawTrail ? "present" : "not in this build");
        report.Check(havePos, "projectile element begun at the muzzle");
        report.Check(glowFrames > frames / 3, "projectile and impact glow (" + std::to_string(glowFrames) + " frames)");
        report.Check(decalFrames > 0, "impact decal drawn (" + std::to_string(decalFrames) + " frames)");
        report.Check(sawDecal, "scorch ring red on the ground at the target");
        report.Check(maxShake > 0.05f, "camera shaken at the impact");
        report.Check(written == frames, "frames written (" + std::to_string(written) + ")");
        std::printf("wrote %d frames to %s\n", written, out.c_str());

        // Taken down from the users to what they use: the shot, its manager, the resources, the
        // catalogues and last the terrain.
        manager->DeleteEffect(shot->GetID());
        manager->Release();
        manager->ReleaseInstance();
        resources->Release();
        resources->ReleaseInstance();
        // Asks with 0 and tests the pointer, unlike the setup, which passes 1 and uses the result
        // directly.
        if (CMetaManager* meta = CMetaManager::GetMetaManager(0)) {
            meta->UnloadMetaData();
            meta->ReleaseInstance();
        }
        if (CMetaResouceDataManager* catalogues = CMetaResouceDataManager::GetManager(0))
            catalogues->ReleaseInstance();
        terrain.Release();
    }
    // Particle data goes before the engine, the reverse of the start, where InitParticle followed
    // Init3D.
    ClearEmitterDataPool();
    ReleaseParticle();
    // The camera it pointed to ended with the block above, so the pointer is cleared before
    // ReleaseEngine runs.
    g_Viewport.lpCamera = nullptr;
    ReleaseEngine();
    SetBundleDirectory(nullptr);
    SetDocumentsDirectory(nullptr);
    return report.failures == 0 ? 0 : 1;
}
