// Draws a mesh headless and writes the pictures to PNG files: a P3D file and mesh name from the
// command line, or by default a generated two-material quad beside a cube (written to a temporary
// bundle that also holds the build's sample shader pack). The mesh is drawn by a camera looking at
// it on the fixed-function path into OUT.png and on the shader path into OUT_shader.png; then the
// pick ray through the middle of the picture is cast at the mesh and the hit is printed.
//   meshdemo OUT.png [FILE.p3d MESH]
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "foundation/FileSystem.h"
#include "platform/GLView.h"
#include "platform/Screenshot.h"
#include "scene/SceneContent.h"
#include "scene/mesh/MeshBuffers.h"
#include "scene/mesh/MeshObject.h"
#include "scene/mesh/MeshPick.h"
#include "scene/mesh/MeshRender.h"
#include "support/P3DWriters.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The view, the engine, the PNG writer and the pick point all take their size from these two
// constants, so the pixels read back fit the picture written.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

}  // namespace

int main(int argc, char** argv) {
    using namespace D3D_Engine;
    // A file needs a mesh name with it, so a count of 3 is refused.
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: meshdemo OUT.png [FILE.p3d MESH]\n");
        return 2;
    }
    std::string folder;
    std::wstring file;
    // The name used with the generated bundle; a mesh name on the command line replaces it.
    std::string mesh = "twomat";
    if (argc == 4) {
        const std::string path = argv[2];
        file.assign(path.begin(), path.end());
        mesh = argv[3];
    } else {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/meshdemo-XXXXXX";
        if (!mkdtemp(pattern))
            return 1;
        // A folder that is not empty also marks the default run: the cleanup at the end deletes
        // only what was made here.
        folder = pattern;
        const std::vector<uint8_t> bytes =
            p3dwriter::WriteFile({p3dwriter::TwoMaterialQuad(), p3dwriter::Cube("cube", 0.5f, 0x40C040)}, false);
        FILE* out = std::fopen((folder + "/demo.p3d").c_str(), "wb");
        // fclose is part of the test because buffered bytes may be written only then, and a full
        // disk can show up that late.
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0)
            return 1;
        std::ifstream pack(std::string(MESHDEMO_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
        // The pack is copied because the bundle directory set below is this folder. Both streams
        // close at the end of the block, before the engine starts.
        std::ofstream copy(folder + "/shader.shp", std::ios::binary);
        copy << pack.rdbuf();
        SetBundleDirectory(folder.c_str());
        file = L"demo.p3d";
    }
    std::string error;
    // The view is made before Init3D and reset after ReleaseEngine, so it exists for the engine's
    // whole life.
    std::unique_ptr<platform::GLView> view = platform::GLView::CreateHeadless(kWidth, kHeight, &error);
    if (!view) {
        std::fprintf(stderr, "meshdemo: no headless view: %s\n", error.c_str());
        return 1;
    }
    if (Init3D(nullptr, kWidth, kHeight, FALSE, INIT3DFLAG_AUTOVSPS, nullptr, 0xFFFFFFFF) != 0) {
        std::fprintf(stderr, "meshdemo: the engine did not start\n");
        return 1;
    }
    int status = 0;
    CMesh* shown = CreateMesh(file.c_str(), mesh.c_str(), LOADMESH_BUILD, 0);
    CMesh* cube = argc == 2 ? CreateMesh(file.c_str(), "cube", LOADMESH_BUILD, 0) : nullptr;
    if (!shown) {
        std::fprintf(stderr, "meshdemo: mesh %s not loaded\n", mesh.c_str());
        status = 1;
    } else {
        if (cube)
            cube->m_CurrentTM._43 = 0.5f;
        // The box covers the shown mesh alone; the cube has no part in placing the camera.
        const ShapeAABB box = GetMeshAABB(shown, 1);
        const _POINT3 centre = box.GetCenter();
        const _POINT3 extent = box.GetExtents();
        // The distance grows with the largest extent, and the added 1 keeps the eye away from the
        // centre even for a mesh of no size. An extent of 1 gives 2.5, which puts the eye 4 units
        // back along y and 2.5 up.
        const float reach = 1.5f * std::max(extent.x, std::max(extent.y, extent.z)) + 1.0f;
        const _POINT3 eye(centre.x, centre.y - reach * 1.6f, centre.z + reach);
        TCamera camera;
        BuildCamera(&camera, &eye, &centre, 60.0f, 45.0f, 0.1f, 1000.0f);
        std::string shaderOut = argv[1];
        // "a.png" becomes "a_shader.png" and "out" becomes "out_shader.png". The size test keeps a
        // bare ".png" from being cut to nothing.
        if (shaderOut.size() > 4 && shaderOut.compare(shaderOut.size() - 4, 4, ".png") == 0)
            shaderOut.resize(shaderOut.size() - 4);
        shaderOut += "_shader.png";
        const struct {
            DWORD path;
            std::string out;
        } pictures[] = {{RENDER_FIXPIPELINE, argv[1]}, {0, shaderOut}};
        for (const auto& picture : pictures) {
            SetBackgroundColor(0xFF202020);
            BeginDraw(true);
            // The viewport holds the address of a local variable, so it is set back to null before
            // the camera goes out of scope.
            g_Viewport.lpCamera = &camera;
            SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
            RenderMesh(shown, picture.path | RENDER_2SIDE, 1.0f);
            if (cube)
                RenderMesh(cube, picture.path, 1.0f);
            EndDraw(true);
            // The pixels are read after EndDraw and before the next picture is drawn over them. A
            // failed write sets the status, but the other picture is still made.
            if (!platform::WritePng(picture.out, kWidth, kHeight, view->ReadPixels(), &error)) {
                std::fprintf(stderr, "meshdemo: %s\n", error.c_str());
                status = 1;
            }
        }
        _POINT3 ray[2];
        ScreenToRay(&camera, kWidth / 2, kHeight / 2, ray);
        _POINT3 hit;
        int face = -1, group = -1;
        // A negative distance means a miss. Only the shown mesh is tested, so the ray passes
        // through the cube unnoticed.
        const float d = PickMeshByRay(ray, shown, &hit, nullptr, &face, &group, 1, 0, nullptr);
        if (d >= 0.0f)
            std::printf("pick: face %d, group %d, at (%.3f, %.3f, %.3f), distance %.3f\n", face, group, hit.x, hit.y,
                        hit.z, d);
        else
            std::printf("pick: nothing under the middle of the picture\n");
        g_Viewport.lpCamera = nullptr;
    }
    // The meshes go first, then the engine, then the view, which reverses the order in which they
    // were made.
    ReleaseMesh(cube);
    ReleaseMesh(shown);
    ReleaseEngine();
    view.reset();
    if (!folder.empty()) {
        // rmdir removes only an empty directory, so the two files have to go first.
        std::remove((folder + "/demo.p3d").c_str());
        std::remove((folder + "/shader.shp").c_str());
        rmdir(folder.c_str());
    }
    return status;
}
