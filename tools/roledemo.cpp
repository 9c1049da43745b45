// Draws a generated skinned role model headless through the enter, main and leave phases of one
// action, as a renderable object takes it from the resource pools, and writes each picture to a
// PNG named after its phase. Fails when a phase is never drawn or the role never moves.
//   roledemo OUT.png   ->  OUT_00_enter.png, OUT_01_enter.png, ... OUT_NN_leave.png
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "foundation/FileSystem.h"
#include "foundation/Win32.h"
#include "game/meta/MetaManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "platform/GLView.h"
#include "platform/Screenshot.h"
#include "resources/RenderableObj.h"
#include "resources/ResouceManager.h"
#include "resources/RoleAnimateInfo.h"
#include "scene/anim/BoneGroup.h"
#include "support/MetaTableWriters.h"
#include "support/P3DWriters.h"
#include "support/RoleWriters.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds a throwaway bundle in a temporary folder, loads a role from it through the catalogues and
// resource pools, and checks it by picking and by reading back pixels. Each picture is drawn first
// and the animation clock is moved afterwards, which carries the action from phase to phase. Once
// the bundle is written, a failure sets a status instead of returning, so later stages are skipped
// but the cleanup at the end still runs. That cleanup goes from the role to the pools, the
// managers, the engine and finally the view.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr float kColumnHeight = 2.0f;  // the spine bone stands halfway up
// An upper limit: the loop stops sooner once the action leaves its three phases. At two frames a
// picture it covers at most 80 animation frames.
constexpr int kPictures = 40;
constexpr float kFramesPerPicture = 2.0f;

// A green column skinned to "bip01" below its middle and "bip01 spine" above it.
p3dwriter::Mesh Column() {
    // The strong green matters, because LeftmostPixel finds the role by that colour.
    rolewrite::Column column;
    column.height = kColumnHeight;
    column.diffuse = {0.2f, 0.9f, 0.3f};
    return rolewrite::SkinnedColumn(column);
}

// A failed open leaves the stream in a failed state, so the single test at the end covers both
// opening and writing.
bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The leftmost column of pixels the role covers (green clearly above the background), or -1.
int LeftmostPixel(const std::vector<uint8_t>& pixels) {
    // Pixels are four bytes each, row by row, with green at offset 1. Byte 1292 belongs to pixel
    // 323, which is x = 3 in the second row. The grey background has green 32 and fails the test.
    int left = -1;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        if (pixels[i + 1] > 80 && pixels[i + 1] > pixels[i] + 30) {
            const int x = static_cast<int>((i / 4) % kWidth);
            if (left < 0 || x < left)
                left = x;
        }
    }
    return left;
}

// Any number outside 0 to 3, negatives included, gives "idle", so the table is never read out of
// bounds.
const char* PhaseName(int phase) {
    static const char* const names[] = {"enter", "main", "leave", "done"};
    return phase >= 0 && phase <= 3 ? names[phase] : "idle";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace D3D_Engine;
    if (argc != 2) {
        std::fprintf(stderr, "usage: roledemo OUT.png\n");
        return 2;
    }
    std::string base = argv[1];
    // Drops the ending so that phase names can be appended: "a/b.png" becomes "a/b". A bare ".png"
    // is kept, since nothing would be left of it.
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0)
        base.resize(base.size() - 4);

    // mkdtemp writes the final name over the six X characters, so this must be a writable array.
    char pattern[] = "/tmp/roledemo-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string folder = pattern;
    // Two different numbers: the action is asked for by its action id 1, and PlayAction is
    // expected to answer with the id 500.
    rolewrite::Action action;
    action.id = 500;
    action.actionId = 1;
    action.enter = "enter";
    action.main = "main";
    action.leave = "leave";
    const std::vector<uint8_t> p3d = p3dwriter::WriteFile({Column()}, false);
    // The shader pack is copied from the sample bundle. If it cannot be read the string stays
    // empty, and the chain below stops before writing anything.
    std::ifstream pack(std::string(ROLEDEMO_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
    const std::string packBytes((std::istreambuf_iterator<char>(pack)), std::istreambuf_iterator<char>());
    bool written = !packBytes.empty() && WriteFile(folder + "/role.p3d", std::string(p3d.begin(), p3d.end())) &&
                   WriteFile(folder + "/role.bon", bonwrite::File({rolewrite::Skeleton(kColumnHeight / 2)})) &&
                   WriteFile(folder + "/role.bal", rolewrite::AnimationTable()) &&
                   WriteFile(folder + "/role.txt", rolewrite::ActionTable({action})) &&
                   WriteFile(folder + "/shader.shp", packBytes);
    // Seven catalogues are written, but only types 0 and 1 get a record; the others go out with no
    // records. Both records carry the id 1, which the role later uses as its model id.
    for (int type = 0; type < 7 && written; ++type) {
        std::vector<metatables::RecordWriter> records;
        if (type == 0)
            records.push_back(metatables::RecordWriter::Main(1).String("role.p3d").Int(0).String("body"));
        if (type == 1)
            records.push_back(metatables::RecordWriter::Main(1).String("role.bon"));
        const std::string path = metatables::CataloguePath(type);
        written = metatables::WriteFileUnder(folder, path, metatables::TableBytes(records));
    }
    if (!written) {
        std::fprintf(stderr, "roledemo: the bundle could not be written in %s\n", folder.c_str());
        return 1;
    }
    SetBundleDirectory(folder.c_str());
    const std::wstring root(folder.begin(), folder.end());
    SetFileRootDirectoryW(root.c_str());

    // From here on errors are kept in this variable, and each later stage runs only while it is 0.
    int status = 0;
    std::string error;
    std::unique_ptr<platform::GLView> view = platform::GLView::CreateHeadless(kWidth, kHeight, &error);
    if (!view) {
        std::fprintf(stderr, "roledemo: no headless view: %s\n", error.c_str());
        status = 1;
    } else if (Init3D(nullptr, kWidth, kHeight, FALSE, INIT3DFLAG_AUTOVSPS, nullptr, 0xFFFFFFFF) != 0) {
        std::fprintf(stderr, "roledemo: the engine did not start\n");
        status = 1;
    }
    // The result is not used; the call is there so that the manager exists before the catalogues
    // load.
    CMetaManager::GetMetaManager(1);
    CResouceManager* manager = nullptr;
    if (status == 0 && !CMetaResouceDataManager::GetManager(1)->Initialize()) {
        std::fprintf(stderr, "roledemo: the resource catalogues did not load\n");
        status = 1;
    }
    // Declared outside the stages because it is used by several of them and cleared in the common
    // cleanup.
    CRenderableObj role;
    if (status == 0) {
        manager = CResouceManager::GetResouceManager(1);
        // The root name matches the column's lower bone and is set before the pool loads the
        // skeleton.
        manager->GetAnimatePool()->SetRootBoneName("bip01");
        if (!manager->GetModelPool()->LoadAll(0) || !manager->GetAnimatePool()->LoadAll(1)) {
            std::fprintf(stderr, "roledemo: the pools did not fill\n");
            status = 1;
        }
    }
    if (status == 0) {
        CRenderableObj::ModelInfoList list;
        CRenderableObj::ModelInfo body;
        body.iModelID = 1;
        list.Add(body);
        role.SetModels(1, -1, list, nullptr);
        // The pools load on this thread here: no loading thread runs.
        for (int i = 0; i < 1000 && !role.IsComplete(); ++i) {
            // Both pools are pumped by hand, at most 1000 rounds, so a load that never completes
            // ends in an error rather than a hang.
            manager->GetAnimatePool()->ProcessPending();
            manager->GetModelPool()->ProcessPending();
            manager->GetAnimatePool()->Logic(0.0f);
            manager->GetModelPool()->Logic(0.0f);
        }
        // The action is started only if the role is complete, because the test stops at the first
        // true part.
        if (!role.IsComplete() || role.GetAnimation()->PlayAction(1, 0, 0, 0.0f, 1.0f) != 500) {
            std::fprintf(stderr, "roledemo: the role did not load or its action did not start\n");
            status = 1;
        }
    }
    if (status == 0) {
        // A ray along +y at half height meets the column's near face (y = -0.3).
        const _POINT3 ray[2] = {_POINT3(0.0f, -6.0f, 0.5f), _POINT3(0.0f, 0.0f, 0.5f)};
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        _POINT3 hit(0.0f, 0.0f, 0.0f);
        // The same ray moved 3 units sideways, past the column. It shows that picking can also say
        // no.
        const _POINT3 miss[2] = {_POINT3(3.0f, -6.0f, 0.5f), _POINT3(3.0f, 0.0f, 0.5f)};
        // The hit point is looked at only after the first ray has met the role; it must lie within
        // 0.01 of y = -0.3.
        if (!role.IsPicked(ray, &identity, &hit) || std::fabs(hit.y + 0.3f) > 0.01f ||
            role.IsPicked(miss, &identity, nullptr)) {
            std::fprintf(stderr, "roledemo: the pick ray did not meet the role where it stands (y %.3f)\n", hit.y);
            status = 1;
        }
    }
    if (status == 0) {
        CRoleAnimateInfo* animation = role.GetAnimation();
        D3D_Engine::CBoneGroup* group = animation->GetBG();
        // z is up: the camera stands 6 units in front of the column and looks at its middle,
        // height 1 of 2.
        const _POINT3 eye(0.0f, -6.0f, 2.0f), target(0.0f, 0.0f, 1.0f);
        TCamera camera;
        BuildCamera(&camera, &eye, &target, 60.0f, 45.0f, 0.1f, 100.0f);
        bool drawn[3] = {false, false, false};
        int firstLeft = -1, lastLeft = -1;
        for (int picture = 0; picture < kPictures; ++picture) {
            // Read before the clock moves at the end of the loop, so a picture is filed under the
            // phase it starts in. The range test also keeps the index into drawn valid.
            const int phase = animation->GetSlot(1).iPhase;
            if (phase < 0 || phase > 2)
                break;
            // Two frames at 30 a second, about 0.067 s.
            role.Logic(kFramesPerPicture / 30.0f);
            SetBackgroundColor(0xFF202020);
            BeginDraw(true);
            g_Viewport.lpCamera = &camera;
            SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
            role.Render(false, 1.0f, 1.0f, 1.0f, 0, false, true, false, false);
            EndDraw(true);
            const std::vector<uint8_t> pixels = view->ReadPixels();
            char name[32];
            std::snprintf(name, sizeof(name), "_%02d_%s.png", picture, PhaseName(phase));
            if (!platform::WritePng(base + name, kWidth, kHeight, pixels, &error)) {
                std::fprintf(stderr, "roledemo: %s\n", error.c_str());
                status = 1;
            }
            const int left = LeftmostPixel(pixels);
            std::printf("%s%s: phase %s, animation frame %.1f, leftmost pixel %d\n", base.c_str(), name,
                        PhaseName(phase), group->GetBoneFrame(animation->GetRefID(), 2, 1), left);
            // A phase counts as drawn only when green pixels were found. The first such picture
            // sets firstLeft and every later one overwrites lastLeft, so the two end up as the
            // first and last sightings.
            if (left >= 0) {
                drawn[phase] = true;
                (firstLeft < 0 ? firstLeft : lastLeft) = left;
            }
            // The animation clock: frame events move the action through its phases.
            group->UpdateInstance(animation->GetRefID(), kFramesPerPicture, kFramesPerPicture / 30.0f);
        }
        g_Viewport.lpCamera = nullptr;
        for (int phase = 0; phase < 3; ++phase) {
            if (!drawn[phase]) {
                std::fprintf(stderr, "roledemo: the %s phase was never drawn\n", PhaseName(phase));
                status = 1;
            }
        }
        // Phase 3 is "done", so the whole action has to finish within the pictures allowed.
        if (animation->GetSlot(1).iPhase != 3) {
            std::fprintf(stderr, "roledemo: the action did not finish\n");
            status = 1;
        }
        // The last sighting must lie more than 5 pixels left of the first: from 140 it has to
        // reach 134 or less. lastLeft stays -1 with fewer than two sightings, which also fails.
        if (!(lastLeft >= 0 && lastLeft < firstLeft - 5)) {
            std::fprintf(stderr, "roledemo: the role did not bend (leftmost pixel %d to %d)\n", firstLeft, lastLeft);
            status = 1;
        }
    }
    // The role lets go of its model and animation before the pools that supplied them are emptied.
    role.Clear();
    if (manager) {
        manager->GetModelPool()->ReleaseAll();
        manager->GetAnimatePool()->ReleaseAll();
        manager->ReleaseInstance();
    }
    // Asked with 0 and tested for null, unlike the call with 1 during startup.
    if (CMetaManager* meta = CMetaManager::GetMetaManager(0)) {
        meta->UnloadMetaData();
        meta->ReleaseInstance();
    }
    if (CMetaResouceDataManager* catalogues = CMetaResouceDataManager::GetManager(0))
        catalogues->ReleaseInstance();
    // Depends on the view, not on the status, so it also runs when the engine start or a later
    // stage failed. The view goes only after the engine.
    if (view)
        ReleaseEngine();
    view.reset();
    SetFileRootDirectoryW(nullptr);
    SetBundleDirectory(nullptr);
    // With an error code the removal does not throw on a file system error, and the result leaves
    // the exit status alone.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
