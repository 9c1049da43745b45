// Feeds arbitrary bytes to the P3D reader: the directory, then every mesh entry's geometry and
// material block. Checks that what it accepts holds together: every face addresses vertices of
// every set, texture-coordinate and colour corners and influence bones exist, edges exist.
#include "FuzzCheck.h"
#include "scene/mesh/P3DReader.h"

#include <cstdint>
#include <cstdlib>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace D3D_Engine;
    P3DDirectory dir;
    if (ReadP3DDirectory(data, size, &dir) != P3DStatus::Ok)
        return 0;
    for (const P3DEntry& entry : dir.entries) {
        check(entry.name.size() <= kP3DMaxName && entry.offset <= size);
        P3DMaterialBlock material;
        std::string error;
        ReadP3DMaterialBlock(data, size, entry.offset, dir.version, &material, &error);
        if (entry.type != P3DENTRY_MESH)
            continue;
        P3DMeshGeometry g;
        if (!ReadP3DMeshGeometry(data, size, entry.offset, dir.compact, &g, &error)) {
            check(!error.empty() && g.faces.empty());
            continue;
        }
        check(!g.vertexSets.empty() && g.boxes.size() == g.vertexSets.size());
        size_t total = 0;
        for (const P3DSubMesh& sub : g.subMeshes)
            total += static_cast<size_t>(sub.faceNum);
        check(total == g.faces.size());
        for (const P3DFace& f : g.faces)
            for (int j = 0; j < 3; ++j) {
                for (const auto& set : g.vertexSets)
                    check(f.vertex[j] < set.size());
                for (int c = 0; c < 3; ++c)
                    check(g.uv[c].empty() ? f.uv[c][j] == 0 : f.uv[c][j] < g.uv[c].size());
                check(g.colors.empty() ? f.color[j] == 0 : f.color[j] < g.colors.size());
                check(f.edge[j] >= 0 && static_cast<size_t>(f.edge[j]) < g.edges.size());
            }
        for (const auto& set : g.vertexSets)
            for (const P3DVertex& v : set) {
                check(v.influenceNum <= 3);
                for (int k = 0; k < v.influenceNum; ++k)
                    check(v.bones[k] < g.bones.size());
            }
    }
    return 0;
}
