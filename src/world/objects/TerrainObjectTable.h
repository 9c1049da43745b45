#pragma once
// The three object table files of a terrain, turned into records and back without touching the
// device or the object manager:
//   "scene.fl"  the model table: int32 header flags (0x1 every record carries a PRT UV channel, 0x2
//               the records' model flags are valid), 8 reserved bytes, int32 count, then per model
//               int32 flags, int32 file name length, int32 mesh name length, the two names, the PRT
//               UV channel (header 0x1) and the render order (flags 0x4);
//   "scene.al"  the animation table: 12 reserved bytes, int32 count, then per record int32 index,
//               three name lengths (BON file, bone group, animation table file; 0 = none), the
//               names, a carried 32-bit word, int32 entry count and entries of play flags,
//               animation id and speed;
//   "scene.ol"  the object table: int32 count, then per slot a used byte and, for a used slot, the
//               fixed fields and the optional ones that its flags announce.
// Everything is little-endian; names are narrow byte strings without terminator. A count that the
// bytes cannot hold, a name that runs past the end or exceeds 259 bytes, a model index outside the
// model table or a short record refuses the whole file with a clear error and leaves `out` as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "d3d9/d3dx/D3DX9Math.h"

namespace D3D_Engine {

enum : uint32_t {
    TERRAIN_MODEL_FLAGS_PRTUVCHANNEL = 0x1,
    TERRAIN_MODEL_FLAGS_FLAGS = 0x2,
    TERRAIN_MODEL_FLAGS_RENDERORDER = 0x4,
};

enum : uint32_t {
    TERRAIN_OBJECT_FLAGS_VISIBLE = 0x1,
    TERRAIN_OBJECT_FLAGS_RENDER = 0x2,
    TERRAIN_OBJECT_FLAGS_COLLISION = 0x4,
    TERRAIN_OBJECT_FLAGS_BOX = 0x8,
    TERRAIN_OBJECT_FLAGS_PICK = 0x10,
    TERRAIN_OBJECT_FLAGS_SKIN_BIND = 0x20,
    TERRAIN_OBJECT_FLAGS_RIGID_BIND = 0x40,
    TERRAIN_OBJECT_FLAGS_RENDERFLAG = 0x80,
    TERRAIN_OBJECT_FLAGS_PRTTEX = 0x100,
    TERRAIN_OBJECT_FLAGS_BITMARK = 0x200,
    TERRAIN_OBJECT_FLAGS_RENDEROPTION = 0x400,
    TERRAIN_OBJECT_FLAGS_PHYSICS = 0x800,
    TERRAIN_OBJECT_FLAGS_VISIBLERANGE = 0x1000,
    TERRAIN_OBJECT_FLAGS_COLLSIONGROUP = 0x2000,
    TERRAIN_OBJECT_FLAGS_RANDVALUE = 0x4000,
    TERRAIN_OBJECT_FLAGS_UVTRANS = 0x8000,
    TERRAIN_OBJECT_FLAGS_HIDEMARK = 0x10000,
    TERRAIN_OBJECT_FLAGS_BILLBOARD = 0x20000,
    TERRAIN_OBJECT_FLAGS_CAMERABOARD = 0x40000,
};

enum : uint32_t { TERRAIN_BG_FLAGS_LOOP = 0x1, TERRAIN_BG_FLAGS_REVERT = 0x2 };

struct ObjectTableModel {
    uint32_t flags = 0;  // 0 when the header lacks TERRAIN_MODEL_FLAGS_FLAGS
    std::string file;    // relative to the model directory
    std::string mesh;
    int32_t prtUVChannel = -1;  // -1 when the header lacks TERRAIN_MODEL_FLAGS_PRTUVCHANNEL
    int32_t renderOrder = 0;    // 0 unless flags has TERRAIN_MODEL_FLAGS_RENDERORDER
};

struct ObjectModelTable {
    uint32_t headerFlags = TERRAIN_MODEL_FLAGS_PRTUVCHANNEL | TERRAIN_MODEL_FLAGS_FLAGS;
    std::vector<ObjectTableModel> models;
};

struct ObjectTableAnimateEntry {
    uint32_t flags = 0;  // TERRAIN_BG_FLAGS_*
    int32_t animation = 0;
    float speed = 1.0f;
};

struct ObjectTableAnimate {
    std::string bon;    // relative to the animation directory
    std::string group;  // bone-group name
    std::string table;  // animation table file, empty for none
    uint32_t word = 0;  // carried through load and save
    std::vector<ObjectTableAnimateEntry> entries;
};

struct ObjectTableObject {
    bool used = false;
    uint32_t flags = 0;
    int32_t id = 0;
    int32_t model = -1;
    D3DXMATRIX placement;  // identity
    float boxMin[3] = {0, 0, 0};
    float boxMax[3] = {0, 0, 0};
    int32_t group = -1;
    int32_t animate = -1, animation = -1;  // flags & 0x60
    uint32_t renderFlags = 0;              // flags & 0x80
    int32_t alpha = 255;                   // flags & 0x400
    int32_t visibleRange = 0;              // flags & 0x1000
    int32_t randomValue = -1;              // flags & 0x4000
    float uvTransform[3][3] = {};          // flags & 0x8000
    int32_t prtNumber = -1;                // flags & 0x100
    int16_t prtFlag = 0;
    int16_t prtSize = 128;
    uint32_t bitMark = 0;         // flags & 0x200
    uint32_t hideMark = 0;        // flags & 0x10000
    int32_t physicsA = 1;         // flags & 0x800
    float physicsB = 0.0f;        // flags & 0x800
    int32_t collisionGroup = -1;  // flags & 0x2000

    ObjectTableObject() { D3DXMatrixIdentity(&placement); }
};

bool ParseObjectModelTable(const uint8_t* data, size_t size, ObjectModelTable& out, std::string& error);
bool ParseObjectAnimateTable(const uint8_t* data, size_t size, std::vector<ObjectTableAnimate>& out,
                             std::string& error);
// Every used object's model index must lie in 0 .. modelCount - 1.
bool ParseObjectTable(const uint8_t* data, size_t size, int modelCount, std::vector<ObjectTableObject>& out,
                      std::string& error);

std::vector<uint8_t> WriteObjectModelTable(const ObjectModelTable& table);
std::vector<uint8_t> WriteObjectAnimateTable(const std::vector<ObjectTableAnimate>& table);
std::vector<uint8_t> WriteObjectTable(const std::vector<ObjectTableObject>& objects);

}  // namespace D3D_Engine
