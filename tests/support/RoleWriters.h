#pragma once
// A role skeleton with its animation table and action table, and a skinned column to wear it, for
// the role animation tests, the role and skinning demos and the sample bundle: header-only, like
// the BON and P3D writers it builds on.
#include "support/BonWriters.h"
#include "support/P3DWriters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace rolewrite {

// A closed square column standing on z = 0 in six rings, skinned to two bones: below its middle
// the lower bone alone, above it the upper bone alone (which stands halfway up), blended over the
// middle third. Faces run clockwise seen from outside.
struct Column {
    std::string mesh = "body";
    std::string lowerBone = "bip01";
    std::string upperBone = "bip01 spine";
    float height = 2.0f;
    float halfWidth = 0.3f;
    std::array<float, 3> diffuse = {1.0f, 1.0f, 1.0f};
    float grey = 0.5f;  // the mesh's colour entry, the same in each channel
};

inline p3dwriter::Mesh SkinnedColumn(const Column& column) {
    p3dwriter::Mesh m;
    m.name = column.mesh;
    p3dwriter::SubMaterial material;
    std::copy(column.diffuse.begin(), column.diffuse.end(), material.diffuse);
    m.material.push_back(material);
    m.colors = {{column.grey, column.grey, column.grey}};
    p3dwriter::Bone lower, upper;
    lower.name = column.lowerBone;
    upper.name = column.upperBone;
    upper.matrix[11] = column.height / 2;
    m.bones = {lower, upper};
    const int rings = 6;
    const float r = column.halfWidth;
    const float square[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int k = 0; k < rings; ++k) {
        const float t = static_cast<float>(k) / (rings - 1);
        const float w = std::min(1.0f, std::max(0.0f, (t - 1.0f / 3.0f) * 3.0f));
        for (const auto& c : square) {
            p3dwriter::Vertex v;
            v.pos[0] = c[0] * r, v.pos[1] = c[1] * r, v.pos[2] = t * column.height;
            v.normals.push_back({c[0] * 0.7071f, c[1] * 0.7071f, 0});
            v.weights = {1.0f - w, w};
            v.bones = {0, 1};
            m.vertices.push_back(v);
        }
    }
    auto face = [&](int a, int b, int c) {
        p3dwriter::Face f;
        f.v[0] = static_cast<uint16_t>(a), f.v[1] = static_cast<uint16_t>(b), f.v[2] = static_cast<uint16_t>(c);
        m.faces.push_back(f);
    };
    for (int k = 0; k + 1 < rings; ++k)
        for (int s = 0; s < 4; ++s) {
            const int a = k * 4 + s, b = k * 4 + (s + 1) % 4;
            face(a, b, a + 4);
            face(b, b + 4, a + 4);
        }
    const int top = (rings - 1) * 4;
    face(0, 2, 1);
    face(0, 3, 2);
    face(top, top + 1, top + 2);
    face(top, top + 2, top + 3);
    return m;
}

// The frames of the skeleton's animations (first and last frame of each).
struct Span {
    const char* name;
    int first, last;
};
inline const std::vector<Span>& Spans() {
    static const std::vector<Span> spans = {
        {"enter", 0, 10}, {"main", 10, 40}, {"leave", 40, 50}, {"loop", 50, 80}, {"shot", 80, 90}};
    return spans;
}
constexpr int kFrames = 100;

// "bip01" at the origin, "bip01 pelvis" under it, "bip01 spine" and "box01" under the pelvis (stored
// lower-case: bone lookups lower-case the name asked for). The
// spine's tip bends about y with the frame (0 degrees at frame 0, 90 at the last frame): what
// plays shows in the spine's matrix.
inline bonwrite::Group Skeleton(float spineHeight = 1.0f) {
    bonwrite::Group g;
    g.name = "role";
    g.flags = 0x80000000u;
    g.frameCount = kFrames;
    bonwrite::Bone root, pelvis, spine, box;
    root.name = "bip01";
    pelvis.name = "bip01 pelvis";
    pelvis.parent = "bip01";
    spine.name = "bip01 spine";
    spine.parent = "bip01 pelvis";
    box.name = "box01";
    box.parent = "bip01 pelvis";
    for (int k = 0; k < kFrames; ++k) {
        bonwrite::PushTranslation(root.frames, 0, 0, 0);
        bonwrite::PushTranslation(pelvis.frames, 0, 0, 0);
        bonwrite::PushTranslation(box.frames, 0, 0, 0);
        const float a = -90.0f * 3.14159265f / 180.0f * static_cast<float>(k) / (kFrames - 1);
        const float c = std::cos(a), s = std::sin(a);
        const float turned[12] = {c, 0, -s, 0, 1, 0, s, 0, c, 0, 0, spineHeight};
        spine.frames.insert(spine.frames.end(), turned, turned + 12);
    }
    g.bones = {root, pelvis, spine, box};
    return g;
}

inline std::string AnimationTable() {
    std::vector<bonwrite::TableRow> rows;
    for (const Span& span : Spans())
        rows.push_back(
            {std::to_string(span.first) + "-" + std::to_string(span.last) + "-1", 0, 0, 0.0f, "", span.name});
    return bonwrite::Table(rows);
}

// One row of the action table; the cells left empty read as the defaults row.
struct Action {
    int id = 0;
    int actionId = 0;
    std::string enter, main, leave;
    int loopType = 0;
    int priority = 1;
    int random = 0;
    int weapon = 0, mounts = 0;
    int effect = -1;
    std::string texBones, texMain;
    float texTime = -1.0f;
    float rotate = 0.0f, total = 0.0f, upper = 0.0f;
};

inline std::string ActionTable(const std::vector<Action>& actions) {
    const char* columns[] = {"ID",
                             "WeaponType",
                             "MountsType",
                             "RandomPlay",
                             "ActionID",
                             "EnterActionFrameID",
                             "ActionFrameID",
                             "LeaveActionFrameID",
                             "PlayLeaveAction",
                             "LoopType",
                             "RotateAngle",
                             "TotalRotate",
                             "UpperRotate",
                             "SeparatePriorityType",
                             "ActionEffectID",
                             "ChangeDirectionType",
                             "TextureAnimateBone",
                             "TexEnterAnims",
                             "TexEnterTime",
                             "TextureAnims",
                             "TextureTime",
                             "TexLeaveAnims",
                             "TexLeaveTime",
                             "Name"};
    std::string out, second, defaults;
    for (size_t i = 0; i < sizeof(columns) / sizeof(columns[0]); ++i) {
        const char* sep = i ? "\t" : "";
        out += sep + std::string(columns[i]);
        second += sep + std::string("x");
        defaults += sep + std::string(i == 14                                                 ? "-1"
                                      : (i == 16 || i == 17 || i == 19 || i == 21 || i == 23) ? ""
                                                                                              : "0");
    }
    out += "\r\n" + second + "\r\n" + defaults + "\r\n";
    for (const Action& a : actions) {
        const std::string cells[] = {std::to_string(a.id),
                                     std::to_string(a.weapon),
                                     std::to_string(a.mounts),
                                     std::to_string(a.random),
                                     std::to_string(a.actionId),
                                     a.enter,
                                     a.main,
                                     a.leave,
                                     "1",
                                     std::to_string(a.loopType),
                                     std::to_string(a.rotate),
                                     std::to_string(a.total),
                                     std::to_string(a.upper),
                                     std::to_string(a.priority),
                                     std::to_string(a.effect),
                                     "2",
                                     a.texBones,
                                     "",
                                     "",
                                     a.texMain,
                                     std::to_string(a.texTime),
                                     "",
                                     "",
                                     "action" + std::to_string(a.id)};
        for (size_t i = 0; i < sizeof(cells) / sizeof(cells[0]); ++i)
            out += (i ? "\t" : "") + cells[i];
        out += "\r\n";
    }
    return out;
}

}  // namespace rolewrite
