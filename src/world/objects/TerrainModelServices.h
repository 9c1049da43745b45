#pragma once
// What the terrain object manager needs of the scene content for the models it shows: creating
// and destroying a model's resource (a P3D mesh, a particle emitter or an effect package), its
// per-object instances, their update, the mesh geometry the collision triangles are built from,
// and the bone groups that animate objects. One process-wide pointer (GetTerrainModelServices)
// names the implementation; the default one calls the scene content. Effect packages are built
// elsewhere and reach the default implementation through SetTerrainPackageHooks; without hooks a
// package model creates nothing. All calls come from the thread that drives the terrain.
#include <cstdint>
#include <string>
#include <vector>

#include "d3d9/d3dx/D3DX9Math.h"
#include "foundation/Win32Types.h"

class IDirect3DTexture9;

namespace D3D_Engine {

class CBoneGroup;

enum { TERRAIN_MODEL_NONE = 0, TERRAIN_MODEL_MESH = 1, TERRAIN_MODEL_EMITTER = 2, TERRAIN_MODEL_PACKAGE = 3 };

// One hit of a placed mesh: distance from the line's start, point, face normal and the two
// integers the mesh pick reports after the normal (face and group id).
struct TerrainMeshHit {
    float fDist = 0.0f;
    float vPoint[3] = {0, 0, 0};
    float vNormal[3] = {0, 0, 1};
    int32_t iDetail[2] = {-1, -1};
};

// Mesh build flags handed to mesh creation and buffer builds.
enum : DWORD {
    TERRAIN_BUILD_FAR = 0x800000,       // the object's block lies beyond the near radius
    TERRAIN_BUILD_BUFFERS = 0x1000000,  // GPU buffers
    TERRAIN_BUILD_SHADERS = 0x2000000,  // material shaders
    TERRAIN_BUILD_EXTRA = 0x10000000,   // the buffers carry the shadow-volume streams
};

// The geometry of a mesh as the collision triangles and the bone matching read it.
struct TerrainMeshGeometry {
    std::vector<float> positions;  // x, y, z per vertex (first vertex set)
    std::vector<uint16_t> faces;   // three vertex indices and the attribute per triangle
    std::vector<std::string> bones;
    D3DXMATRIX frame;  // the mesh's frame matrix
    int secondFaceNum = 0;
    int meshDataIndex = -1;
    int materialIndex = -1;
    int TriangleNum() const { return static_cast<int>(faces.size() / 4); }
    int VertexNum() const { return static_cast<int>(positions.size() / 3); }
};

enum { TERRAIN_MESH_PASS_DECAL = 0, TERRAIN_MESH_PASS_DECAL_FIXED = 1, TERRAIN_MESH_PASS_PRT = 2 };

// The bones an object lends to the drawing of its mesh: its bone group and playing instance, and
// for every bone of the mesh the group's bone of the same name (-1 none). No group: the bind pose.
struct TerrainMeshPose {
    CBoneGroup* group = nullptr;
    int instance = -1;
    const int32_t* boneMap = nullptr;
    int boneMapNum = 0;
};

// One placed object's draw of a resident mesh: placement, render flags and opacity as DrawMesh
// takes them, and the object's own state.
struct TerrainMeshDraw {
    D3DXMATRIX world;
    DWORD renderFlags = 0;
    float alpha = 1.0f;
    // Texture frames: layers with several frames show frame (int)frame modulo their count.
    float frame = 0.0f;
    // Texture-coordinate matrices of channels 0..2 (row vectors), null for the mesh's own.
    const D3DXMATRIX* uvMatrices = nullptr;
    float lightScale = -1.0f;  // scale of light 0 while drawn; negative: unchanged
    IDirect3DTexture9* prtTexture = nullptr;
    int prtChannel = -1;   // texture coordinate set of the PRT texture, -1 none
    TerrainMeshPose pose;  // the bones a skinned mesh is drawn with
};

class ITerrainModelServices {
public:
    virtual ~ITerrainModelServices() = default;
    // Null when the resource cannot be made. `flags` are mesh build flags (meshes only).
    virtual void* CreateResource(int kind, const wchar_t* path, const char* meshName, DWORD flags) = 0;
    virtual void DestroyResource(int kind, void* resource) = 0;
    // A resident mesh: builds what `flags` asks for (buffers, shaders); `later` is set for every
    // reference after the first, which builds only what is missing.
    virtual void BuildMesh(void* mesh, DWORD flags, bool later) = 0;
    // A resident mesh losing its last reference: its GPU buffers and shaders go, the data stays.
    virtual void ReleaseMeshBuilds(void* mesh) = 0;
    // A mesh's instance is the mesh itself; emitters and packages are cloned. Null without resource.
    virtual void* CreateInstance(int kind, void* resource) = 0;
    virtual void ReleaseInstance(int kind, void* instance) = 0;
    virtual void PlayPackage(void* instance, float startTime) = 0;
    // Moves an emitter or package instance to `world` and steps it by dt; `emit` lets an emitter
    // shoot new particles.
    virtual void UpdateInstance(int kind, void* instance, const D3DXMATRIX& world, float dt, bool emit) = 0;
    // False when the mesh has no geometry.
    virtual bool GetMeshGeometry(void* mesh, TerrainMeshGeometry& out) = 0;

    // Bone groups. LoadBoneGroup reads the group (and the animation table when `table` is given).
    virtual CBoneGroup* LoadBoneGroup(const wchar_t* bon, const char* name, const wchar_t* table) = 0;
    virtual void FreeBoneGroup(CBoneGroup* group) = 0;
    // A playing instance of the animation, or -1.
    virtual int CreateBoneInstance(CBoneGroup* group, int animation, bool loop, bool revert, float frame) = 0;
    virtual void ReleaseBoneInstance(CBoneGroup* group, int instance) = 0;
    virtual bool HasBoneInstance(CBoneGroup* group, int instance) = 0;
    virtual void SetBoneFrame(CBoneGroup* group, int instance, float frame) = 0;
    virtual int FindBone(CBoneGroup* group, const char* name) = 0;
    virtual int BoneCount(CBoneGroup* group) = 0;
    // Poses the instance and gives the bone's matrix; false when it cannot.
    virtual bool GetBoneMatrix(CBoneGroup* group, int instance, int bone, D3DXMATRIX* out) = 0;

    // An object's PRT texture, loaded now: from the package index entry of the ".dds" or the
    // ".pvr" name, else from the ".dds" file on disk. Null when none loads.
    virtual IDirect3DTexture9* LoadPRTTexture(const wchar_t* ddsPath, const wchar_t* pvrPath) = 0;

    // Picks a mesh placed by `world`: line is two points (a segment when `segment`, else a ray
    // through them). Distance of the nearest hit, or -1; every hit goes to `hits` when given.
    // Meshes without geometry never hit.
    virtual float PickMesh(void*, const D3DXMATRIX&, const float (*)[3], bool, int, bool, TerrainMeshHit* nearest,
                           std::vector<TerrainMeshHit>*) {
        (void)nearest;
        return -1.0f;
    }
    // The height of a mesh placed by `world` under (x, y): 1 with the hit, 0 when no face the
    // face mode accepts lies under the point.
    // PickMesh with the bones the object lends to a skinned mesh for the call.
    virtual float PickMeshPosed(void* mesh, const D3DXMATRIX& world, const TerrainMeshPose&, const float (*line)[3],
                                bool segment, int faceMode, bool mask, TerrainMeshHit* nearest,
                                std::vector<TerrainMeshHit>* hits) {
        return PickMesh(mesh, world, line, segment, faceMode, mask, nearest, hits);
    }
    // Whether a hit on face `face` of the mesh (its corners and the hit point in any one space)
    // passes the pick mask of the face's sub-material; true without a mask or a loaded material.
    virtual bool FaceMaskPasses(void*, int, const float (*)[3], const float*) { return true; }
    virtual int MeshHeight(void*, const D3DXMATRIX&, float, float, int, TerrainMeshHit*) { return 0; }

    // Draws a resident mesh placed by `world` with the object's render flags (blend mode in the
    // low bits, fog, depth writes, light and ambient suppression) at opacity `alpha` (0..1).
    // False when nothing could be drawn (no mesh data, or its buffers or shaders are missing).
    virtual bool DrawMesh(void*, const D3DXMATRIX&, DWORD, float) { return false; }
    // The same with the object's own state; implementations that draw no more than DrawMesh
    // leave it as it is.
    virtual bool DrawMeshObject(void* mesh, const TerrainMeshDraw& draw) {
        return DrawMesh(mesh, draw.world, draw.renderFlags, draw.alpha);
    }
    // Draws the stencil shadow volume of a resident mesh placed by `world`, cast by the engine's
    // shadow light. False when the mesh has no shadow geometry.
    virtual bool DrawMeshShadowVolume(void*, const D3DXMATRIX&) { return false; }
    // Clears the shadow stencil before the volumes (stage 0) and darkens what they mark after
    // them (stage 1).
    virtual void ShadowStage(int) {}
    // Draws an emitter or package instance at opacity `alpha`.
    virtual void DrawInstance(int, void*, float) {}
    // Draws a resident mesh once per placement in a lean pass whose states the caller has set:
    // TERRAIN_MESH_PASS_DECAL with the decal pixel shader (the shader path), or through the
    // fixed-function pipeline with texture coordinates computed from the world positions by
    // `decal` (TERRAIN_MESH_PASS_DECAL_FIXED); TERRAIN_MESH_PASS_PRT with the PRT-pass pixel
    // shader, each sub-mesh's coverage layer bound at stage 0. `pose` poses a skinned mesh (the
    // first object of a batch lends its bones to all). The number of placements drawn; 0 when the
    // mesh has no data, buffers or shaders yet.
    virtual int DrawMeshPass(void*, int, const TerrainMeshPose&, const D3DXMATRIX*, int, const D3DXMATRIX*) {
        return 0;
    }
};

// Effect packages, provided by the effect package code when it is linked in.
struct TerrainPackageHooks {
    void* (*create)(const wchar_t* path) = nullptr;
    void (*destroy)(void* package) = nullptr;
    void* (*clone)(void* package) = nullptr;
    void (*play)(void* package, float startTime) = nullptr;
    void (*update)(void* package, const D3DXMATRIX& world, float dt) = nullptr;
};
void SetTerrainPackageHooks(const TerrainPackageHooks& hooks);

// The implementation in use (never null); tests install their own and restore with null.
ITerrainModelServices* GetTerrainModelServices();
void SetTerrainModelServices(ITerrainModelServices* services);

}  // namespace D3D_Engine
