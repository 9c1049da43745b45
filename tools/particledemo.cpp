// particledemo: draws the particle effects headless and writes their frames as PNG files.
//   particledemo <output folder> [frames]
// A fountain rising and falling back, sparks leaving smoke trails, a beam between two moving points
// and a ribbon trailing two bones of a turning skeleton, each drawn over `frames` frames (default 30) of 1/30 s into <effect>_NN.png (256 x 128).
// The effect files and their texture are written into the output folder and read from there.
#include "d3d9/D3D9Device.h"
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "foundation/FileSystem.h"
#include "platform/GLView.h"
#include "platform/Screenshot.h"
#include "scene/anim/BoneGroup.h"
#include "scene/particles/Linkboard.h"
#include "scene/particles/PEmitter.h"
#include "scene/particles/ParticleSystem.h"
#include "scene/particles/Strip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace D3D_Engine;

// Writes small effect files and a texture into the output folder, then loads them back by bare
// name and plays four effects one after another. A headless view comes first, then the engine,
// then the two directory settings that point the loaders at the folder. The shared lambda in main
// steps an effect, draws it, reads the view's pixels and saves them. Effects are released before
// the engine, and the exit status is 0 once at least one picture has been saved.
constexpr int kWidth = 256;
constexpr int kHeight = 128;

// Binary mode keeps the "\r\n" line ends and the raw picture bytes exactly as given. The stream is
// a temporary, so the file is closed before the function returns.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A 4 x 4 white TGA picture with a soft edge (uncompressed, 32 bits, top-down rows).
void WriteTexture(const std::string& path) {
    // An 18-byte TGA header followed by 4 x 4 pixels of 4 bytes, 82 bytes in all. Width and height
    // are little-endian pairs whose high bytes stay zero; 0x28 means 8 alpha bits and rows from
    // the top.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 4;
    bytes[14] = 4;
    bytes[16] = 32;
    bytes[17] = 0x28;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Of the 16 pixels the 12 outer ones get alpha 0x80 and the inner 2 x 2 get 0xFF.
            const bool edge = x == 0 || y == 0 || x == 3 || y == 3;
            bytes += std::string(3, '\xFF');
            bytes += edge ? '\x80' : '\xFF';
        }
    WriteText(path, bytes);
}

// Shared by the three emitter files: a box two units wide in x with no extent in y or z.
std::string Source() {
    return "EmitterSrcType = 0\r\nAABBLocalMinX = -1\r\nAABBLocalMinY = 0\r\nAABBLocalMinZ = 0\r\n"
           "AABBLocalMaxX = 1\r\nAABBLocalMaxY = 0\r\nAABBLocalMaxZ = 0\r\n";
}

// One size goes into both width and height, so the board is square; 4.0f is written as "4.000000".
// The sparks file leaves this part out because it names another emitter file instead.
std::string Board(float size) {
    return "EmitterObjType = 64\r\nBillWidth = " + std::to_string(size) + "\r\nBillHeight = " + std::to_string(size) +
           "\r\nBillCameraBoard = 0\r\nBillTex = white.tga\r\nNorTex = NULL\r\nBillTexCol = 1\r\nBillTexRow = 1\r\n"
           "BillTexTotle = 1\r\nBillRenderType = 0\r\nBillCenterX = 0.5\r\nBillCenterY = 0.5\r\nBillDepth = 0\r\n";
}

// The caller owns the result and must call Release. On a failed load the emitter is released here
// and null comes back, so main skips just that effect.
PEmitter* MakeEmitter(const wchar_t* file, float x, float y) {
    auto* e = static_cast<PEmitter*>(CreatePEmitter());
    if (!e || !e->SetEmitterFile(file)) {
        std::fprintf(stderr, "particledemo: cannot load %ls\n", file);
        if (e)
            e->Release();
        return nullptr;
    }
    // Vectors are rows here, so the position sits in the fourth row. x and y are pixels of the
    // picture.
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._41 = x;
    m._42 = y;
    m._43 = 0.5f;
    e->SetTransform(&m);
    return e;
}

// A hub turning a quarter radian a frame about (cx, cy) with two children on its arm at 30 and 60
// units: the ribbon's two edges.
std::unique_ptr<CBoneGroup> TurningArm(int frames, float cx, float cy) {
    // Builds the group in memory, with one stored frame for every picture, so picture i can later
    // ask for frame i.
    BonGroupRecord record;
    record.name = "arm";
    record.flags = kBonExtended;
    record.frameCount = frames;
    const char* names[3] = {"hub", "inner", "outer"};
    const float radius[3] = {0.0f, 30.0f, 60.0f};
    for (int b = 0; b < 3; ++b) {
        BonBoneRecord bone;
        bone.name = names[b];
        // The hub is the root and the two others name it as parent. Their frames below still hold
        // full positions around (cx, cy), not offsets from the hub.
        bone.hasParent = b > 0;
        bone.parentName = b > 0 ? "hub" : "";
        // Twelve floats: three rows of axes, then the position. The frames use the same layout.
        const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        std::copy(identity, identity + 12, bone.base);
        for (int k = 0; k < frames; ++k) {
            // With the centre at (128, 64), the inner bone starts at (158, 64). At k = 6 the angle
            // is 1.5 and it is near (130.1, 93.9), so the arm turns towards the bottom of the
            // picture.
            const float a = 0.25f * static_cast<float>(k);
            const float c = std::cos(a), s = std::sin(a);
            const float m[12] = {c, s, 0, -s, c, 0, 0, 0, 1, cx + radius[b] * c, cy + radius[b] * s, 0.5f};
            bone.frames.insert(bone.frames.end(), m, m + 12);
        }
        record.bones.push_back(bone);
    }
    return CBoneGroup::FromRecord(record, L"arm.bon");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: particledemo <output folder> [frames]\n");
        return 2;
    }
    const std::string out = argv[1];
    // Text that is no number gives 0 from atoi and is raised to 1, so at least one picture is
    // tried.
    const int frames = argc > 2 ? std::max(1, std::min(600, std::atoi(argv[2]))) : 30;
    // The error code overload keeps a failure here from throwing.
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    const std::string folder = std::filesystem::absolute(out).string();

    WriteTexture(folder + "/white.tga");
    // y grows downwards in the picture, so a direction of -1 in y points up.
    WriteText(folder + "/fountain.emt",
              "OriDirX = 0\r\nOriDirY = -1\r\nOriDirZ = 0\r\nMinAngle = 0\r\nMaxAngle = 30\r\nMinFroce = 150\r\n"
              "MaxFroce = 170\r\nMinCount = 120\r\nMaxCount = 160\r\nMinParticleLife = 1.5\r\nMaxParticleLife = 1.8\r\n"
              "AlphaStart = 1\r\nAlphaEnd = 0.2\r\nEnvMode = 2\r\nColorStart = 0.4,0.7,1\r\nColorEnd = 0.1,0.2,1\r\n" +
                  Source() + Board(4.0f));
    WriteText(folder + "/smoke.emt", "MinFroce = 0\r\nMaxFroce = 3\r\nMinCount = 60\r\nMaxCount = 60\r\n"
                                     "MinParticleLife = 0.6\r\nMaxParticleLife = 0.8\r\nAlphaStart = 0.8\r\n"
                                     "AlphaEnd = 0\r\nColorStart = 1,0.8,0.2\r\nColorEnd = 0.6,0.1,0\r\n"
                                     "MinScale = 2\r\nMaxScale = 3\r\n" +
                                         Source() + Board(3.0f));
    // Refers to smoke.emt by name, so that file has to be in the folder before the sparks are
    // loaded.
    WriteText(folder + "/sparks.emt",
              "OriDirX = 0\r\nOriDirY = -1\r\nOriDirZ = 0\r\nMinAngle = 60\r\nMaxAngle = 160\r\n"
              "MinFroce = 60\r\nMaxFroce = 90\r\nMinCount = 6\r\nMaxCount = 8\r\nEnvMode = 2\r\n"
              "MinParticleLife = 1\r\nMaxParticleLife = 1.5\r\nEmitterObjType = 128\r\n"
              "EmitterFileName = smoke.emt\r\n" +
                  Source());
    WriteText(folder + "/beam.lbd",
              "Tex = white.tga\r\nLayer = 0,1,8,0,0.5,0,0\r\nLayerColor = 80,160,255,200,0,0,0,0\r\n"
              "Layer = 0,3,3,0,0.5,0,0\r\nLayerColor = 255,255,255,255,0,0,0,0\r\n");
    WriteText(folder + "/trail.stp", "Tex = white.tga\r\nFallOutSpeed = 200\r\nDelayTime = 0.2\r\nMaxLength = 180\r\n"
                                     "SegmentLength = 3\r\nLayer = 0,0,0,0\r\n"
                                     "LayerColor = 255,230,80,255,255,255,160,255,255,40,0,0,255,80,0,0\r\n");

    std::string error;
    std::unique_ptr<platform::GLView> view = platform::GLView::CreateHeadless(kWidth, kHeight, &error);
    if (!view) {
        std::fprintf(stderr, "particledemo: no headless view: %s\n", error.c_str());
        return 1;
    }
    // Zero means success here, unlike the bool results of the other calls.
    if (Init3D(nullptr, kWidth, kHeight, FALSE) != 0) {
        std::fprintf(stderr, "particledemo: the engine did not start\n");
        return 1;
    }
    SetBundleDirectory(folder.c_str());
    const std::wstring root(folder.begin(), folder.end());
    SetFileRootDirectoryW(root.c_str());
    // A fixed seed makes every value drawn from std::rand repeat from run to run.
    std::srand(1);

    // Pixel coordinates as world x and y (y down); gravity pulls down the picture.
    TCamera camera;
    camera.Body = _POINT3(kWidth / 2.0f, kHeight / 2.0f, -100.0f);
    D3DXMatrixIdentity(&camera.MatrixCamera);
    D3DXMATRIX identity, projection;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixIdentity(&projection);
    // Maps x from 0..256 to -1..1 and y from 0..128 to 1..-1, so x = 64 lands at -0.5. Nothing
    // divides by depth, so one unit stays one pixel at any z.
    projection._11 = 2.0f / kWidth;
    projection._22 = -2.0f / kHeight;
    projection._41 = -1.0f;
    projection._42 = 1.0f;
    // Particles leave the picture plane in their cones: a deep depth range keeps them in view.
    projection._33 = 0.001f;
    // Depth becomes 0.5 + 0.001 * z, so z from -500 to 500 fits the range 0 to 1.
    projection._43 = 0.5f;
    GetDefaultEnvironment()->SetGravity(_POINT3(0.0f, 150.0f, 0.0f));

    int written = 0;
    // The step runs before the draw, so picture 0 already shows the effect after its first step.
    const auto run = [&](const char* name, const std::function<void(int)>& step, const std::function<void()>& draw) {
        for (int i = 0; i < frames; ++i) {
            step(i);
            SetBackgroundColor(0xFF101018);
            BeginDraw(true);
            // Set anew for every picture, so that no picture depends on the matrices an earlier
            // draw left behind.
            g_lpD3DDevice->SetTransform(D3DTS_WORLD, &identity);
            g_lpD3DDevice->SetTransform(D3DTS_VIEW, &identity);
            g_lpD3DDevice->SetTransform(D3DTS_PROJECTION, &projection);
            g_Viewport.lpCamera = &camera;
            draw();
            // Has to follow draw() and precede EndDraw, so that billboards belonging to the effect
            // still reach this picture.
            RenderAllBillBoard();
            EndDraw(true);
            // The leading slash lets the name be appended straight to the folder. The longest one,
            // "/fountain_599.png", has 17 characters.
            char file[64];
            std::snprintf(file, sizeof(file), "/%s_%02d.png", name, i);
            if (platform::WritePng(folder + file, kWidth, kHeight, view->ReadPixels(), &error))
                ++written;
            else
                std::fprintf(stderr, "particledemo: %s\n", error.c_str());
        }
    };

    if (PEmitter* fountain = MakeEmitter(L"fountain.emt", 64.0f, 120.0f)) {
        run(
            "fountain", [&](int) { fountain->Update(1.0f / 30.0f); }, [&] { fountain->Render(nullptr, 1.0f); });
        fountain->Release();
    }
    if (PEmitter* sparks = MakeEmitter(L"sparks.emt", 128.0f, 100.0f)) {
        run(
            "sparks", [&](int) { sparks->Update(1.0f / 30.0f); }, [&] { sparks->Render(nullptr, 1.0f); });
        sparks->Release();
    }
    if (CLinkboard* beam = LoadLinkboard(L"beam.lbd")) {
        run(
            "beam",
            [&](int i) {
                // The two ends swing in opposite directions by up to 30 pixels. A full swing takes
                // about 31 pictures (2 pi / 0.2), close to the default run.
                const float a = static_cast<float>(i) * 0.2f;
                beam->SetPoint(0, 30.0f, 64.0f + 30.0f * std::sin(a), 0.5f);
                beam->SetPoint(1, 226.0f, 64.0f - 30.0f * std::sin(a), 0.5f);
                beam->Update(1.0f / 30.0f);
            },
            [&] { beam->Render(1.0f); });
        FreeLinkboard(beam);
    }
    std::unique_ptr<CBoneGroup> arm = TurningArm(frames, 128.0f, 64.0f);
    CStrip* trail = LoadStrip(L"trail.stp");
    // -1 stands for a missing arm and makes the test below fail before arm is used.
    const int32_t instance = arm ? arm->CreateInstance() : -1;
    if (trail && instance >= 0 && trail->SetBoneByName(arm.get(), instance, "inner", "outer") == 1) {
        run(
            "ribbon",
            [&](int i) {
                // The arm must be posed first, because the strip then takes its two edges from the
                // bones; the fall-out follows with the time step.
                arm->SetBoneFrame(instance, -1, static_cast<float>(i), 0);
                trail->Update(&identity);
                trail->UpdateFallOut(1.0f / 30.0f);
            },
            [&] { trail->Render(1.0f); });
    }
    // Outside the block above, so a strip that loaded but could not be bound to the bones is freed
    // too. The arm is still alive at this point.
    FreeStrip(trail);
    // The camera is a local of main, so the global pointer to it is cleared before main ends.
    g_Viewport.lpCamera = nullptr;
    ReleaseEngine();
    SetFileRootDirectoryW(nullptr);
    SetBundleDirectory(nullptr);
    std::printf("particledemo: %d frames written to %s\n", written, folder.c_str());
    return written > 0 ? 0 : 1;
}
