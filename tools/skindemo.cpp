// Draws a skinned column bending over a white ground with its stencil shadow, headless, and writes
// one PNG per step of the animation: OUT_0.png, OUT_1.png, ... The column, the ground, the bone
// file and the animation table are generated into a temporary bundle that also holds the build's
// sample shader pack. The column's two bones come from the bone file; its table's animation
// "bend" turns the upper bone a little further at every frame, and the column's upper half follows.
// Each picture prints the column's box and the number of shadowed ground pixels; the run fails
// when the column does not bend or casts no shadow.
//   skindemo OUT.png [--fixed]   (--fixed: the fixed-function path instead of the mesh shaders)
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "foundation/FileSystem.h"
#include "platform/GLView.h"
#include "platform/Screenshot.h"
#include "scene/SceneContent.h"
#include "scene/anim/BoneGroup.h"
#include "scene/mesh/MeshBinding.h"
#include "scene/mesh/MeshBuffers.h"
#include "scene/mesh/MeshObject.h"
#include "scene/mesh/MeshRender.h"
#include "scene/mesh/MeshShadow.h"
#include "support/BonWriters.h"
#include "support/P3DWriters.h"
#include "support/RoleWriters.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr float kHeightOfColumn = 3.0f;
constexpr int kFrames = 9;    // of the bone file and of "bend"
constexpr int kPictures = 5;  // every second frame

// An orange column 0.6 wide whose lower half follows the bone "root" and upper half "tip".
p3dwriter::Mesh Column() {
    rolewrite::Column column;
    column.mesh = "column";
    column.lowerBone = "root";
    column.upperBone = "tip";
    column.height = kHeightOfColumn;
    column.diffuse = {1.0f, 0.5f, 0.1f};
    return rolewrite::SkinnedColumn(column);
}

// A white square of side 12 in the plane z = 0.
p3dwriter::Mesh Ground() {
    p3dwriter::Mesh m;
    m.name = "ground";
    m.material.push_back({});
    m.colors = {{0.5f, 0.5f, 0.5f}};
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
        p3dwriter::Vertex v;
        v.pos[0] = c[0] * 6.0f, v.pos[1] = c[1] * 6.0f;
        v.normals.push_back({0, 0, 1});
        m.vertices.push_back(v);
    }
    p3dwriter::Face a, b;
    a.v[0] = 0, a.v[1] = 1, a.v[2] = 2;
    b.v[0] = 0, b.v[1] = 2, b.v[2] = 3;
    m.faces = {a, b};
    return m;
}

// "root" at the origin; "tip" halfway up, turned about y by up to 80 degrees towards -x.
bonwrite::Group Bones() {
    bonwrite::Group g;
    g.name = "column";
    g.flags = 0x80000000u;  // bones name their parents
    g.frameCount = kFrames;
    bonwrite::Bone root, tip;
    root.name = "root";
    tip.name = "tip";
    tip.parent = "root";
    for (int k = 0; k < kFrames; ++k) {
        bonwrite::PushTranslation(root.frames, 0, 0, 0);
        const float a = -80.0f * 3.14159265f / 180.0f * static_cast<float>(k) / (kFrames - 1);
        const float c = std::cos(a), s = std::sin(a);
        const float turned[12] = {c, 0, -s, 0, 1, 0, s, 0, c, 0, 0, kHeightOfColumn / 2};
        tip.frames.insert(tip.frames.end(), turned, turned + 12);
    }
    g.bones = {root, tip};
    return g;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Ground pixels the shadow darkened: grey between the white ground and the dark background.
int ShadowedPixels(const std::vector<uint8_t>& pixels) {
    int count = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
        if (r > 100 && r < 160 && std::abs(r - g) < 8 && std::abs(r - b) < 8)
            ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace D3D_Engine;
    const bool fixed = argc == 3 && std::string(argv[2]) == "--fixed";
    if (argc != 2 && !fixed) {
        std::fprintf(stderr, "usage: skindemo OUT.png [--fixed]\n");
        return 2;
    }
    std::string base = argv[1];
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0)
        base.resize(base.size() - 4);

    char pattern[] = "/tmp/skindemo-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string folder = pattern;
    const std::vector<uint8_t> p3d = p3dwriter::WriteFile({Column(), Ground()}, false);
    std::ifstream pack(std::string(SKINDEMO_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
    const std::string packBytes((std::istreambuf_iterator<char>(pack)), std::istreambuf_iterator<char>());
    const char* const files[] = {"demo.p3d", "demo.bon", "demo.txt", "shader.shp"};
    const std::string bon = bonwrite::File({Bones()});
    const std::string table = bonwrite::Table({{"0-8-1", 0, 0, 0.0f, "", "bend"}});
    if (packBytes.empty() || !WriteFile(folder + "/demo.p3d", std::string(p3d.begin(), p3d.end())) ||
        !WriteFile(folder + "/demo.bon", bon) || !WriteFile(folder + "/demo.txt", table) ||
        !WriteFile(folder + "/shader.shp", packBytes)) {
        std::fprintf(stderr, "skindemo: the bundle could not be written in %s\n", folder.c_str());
        return 1;
    }
    SetBundleDirectory(folder.c_str());

    int status = 0;
    std::string error;
    std::unique_ptr<platform::GLView> view = platform::GLView::CreateHeadless(kWidth, kHeight, &error);
    if (!view) {
        std::fprintf(stderr, "skindemo: no headless view: %s\n", error.c_str());
        status = 1;
    } else if (Init3D(nullptr, kWidth, kHeight, FALSE, INIT3DFLAG_AUTOVSPS, nullptr, 0xFFFFFFFF) != 0) {
        std::fprintf(stderr, "skindemo: the engine did not start\n");
        status = 1;
    }
    CMesh* column = nullptr;
    CMesh* ground = nullptr;
    TBoneGroupHandle* bones = nullptr;
    if (status == 0) {
        column = CreateMesh(L"demo.p3d", "column", LOADMESH_BUILD | LOADMESH_BUILD_SHADOW, 0);
        ground = CreateMesh(L"demo.p3d", "ground", LOADMESH_BUILD, 0);
        bones = CreateBoneGroupHandle(L"demo.bon", "column");
        if (!column || !ground || !bones || LoadAnimateTable(bones, L"demo.txt") != 1 ||
            BindMeshToBoneGroup(column, GetBoneGroupByHandle(bones), bones->iInstance, MESHBIND_SKIN) < 0) {
            std::fprintf(stderr, "skindemo: the column, the ground or the bones did not load\n");
            status = 1;
        }
    }
    if (status == 0) {
        const int bend = GetBoneGroupByHandle(bones)->GetAnimateIndex("bend");
        PlayAnimate(bones, -1, bend, 1, 0, 0.0f, 0, -1, -1, -1.0f, 1.0f, 0);
        UpdateInstance(bones, 0.0f, 0.0f);
        const _POINT3 eye(1.5f, -7.0f, 5.0f), target(-0.5f, 0.0f, 1.2f);
        TCamera camera;
        BuildCamera(&camera, &eye, &target, 60.0f, 45.0f, 0.1f, 100.0f);
        float firstMinX = 0.0f, lastMinX = 0.0f;
        for (int picture = 0; picture < kPictures; ++picture) {
            SetBackgroundColor(0xFF202020);
            BeginDraw(true);
            g_Viewport.lpCamera = &camera;
            SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
            const DWORD path = fixed ? DWORD(RENDER_FIXPIPELINE) : DWORD(0);
            RenderMesh(ground, RENDER_FIXPIPELINE | RENDER_2SIDE, 1.0f);
            RenderMesh(column, path, 1.0f);
            ClearShadow(128);
            SetShadowLight(0, 1, 0, 1.0f, 0.3f, 1.2f);
            ComputeMeshShadow(column, 50.0f, nullptr);
            DrawMeshShadow(column, 0, nullptr);
            RenderShadow(0.5f, -1.0f, 128, false);
            EndDraw(true);
            const std::vector<uint8_t> pixels = view->ReadPixels();
            const std::string out = base + "_" + std::to_string(picture) + ".png";
            if (!platform::WritePng(out, kWidth, kHeight, pixels, &error)) {
                std::fprintf(stderr, "skindemo: %s\n", error.c_str());
                status = 1;
            }
            const ShapeAABB box = GetMeshAABB(column, 1);
            const int shadowed = ShadowedPixels(pixels);
            std::printf("%s: frame %.0f, column x %.2f..%.2f, z %.2f..%.2f, %d shadowed pixels\n", out.c_str(),
                        GetBoneGroupByHandle(bones)->GetBoneFrame(bones->iInstance, 1, 1), box.GetMin().x,
                        box.GetMax().x, box.GetMin().z, box.GetMax().z, shadowed);
            if (shadowed == 0) {
                std::fprintf(stderr, "skindemo: no shadow in %s\n", out.c_str());
                status = 1;
            }
            (picture == 0 ? firstMinX : lastMinX) = box.GetMin().x;
            UpdateInstance(bones, 2.0f, 2.0f / 30.0f);
        }
        if (!(lastMinX < firstMinX - 0.5f)) {
            std::fprintf(stderr, "skindemo: the column did not bend (x from %.2f to %.2f)\n", firstMinX, lastMinX);
            status = 1;
        }
        g_Viewport.lpCamera = nullptr;
    }
    SetShadowLight(0, 0, 0, 0, 0, 0);
    UnbindMeshFromAll(column, MESHBIND_SKIN | MESHBIND_ATTACH);
    ReleaseMesh(column);
    ReleaseMesh(ground);
    ReleaseBoneGroupHandle(bones);
    if (view)
        ReleaseEngine();
    view.reset();
    SetBundleDirectory(nullptr);
    for (const char* name : files)
        std::remove((folder + "/" + name).c_str());
    rmdir(folder.c_str());
    return status;
}
