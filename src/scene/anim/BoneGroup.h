#pragma once
// Bone groups: one skeleton with its key frames, read from one named group of a BON file, and the
// animation instances that play on it. A group is shared through the engine's bone-animation pool;
// everything that plays (the per-bone weight lists, frames, matrices, key-frame events) lives in
// instance slots. Groups take no locks: a group and its instances are used by one thread at a time.
//
// Matrices use row vectors (in A x B, A applies first); quaternions are (x, y, z, w). Names are
// compared after ASCII lower-casing of the request; stored names are compared byte-exactly.
#include "engine/EngineMath.h"
#include "scene/SceneContent.h"
#include "scene/anim/BonReader.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace D3D_Engine {

// One frame of an uncompressed bone: the model-space matrix and the transform local to the parent.
struct BONEFRAME {
    D3DXMATRIX matrix;
    _POINT3 scale;
    _POINT4 rotation;
    _POINT3 translation;
};

// One compressed key track (0 scale, 1 rotation, 2 translation).
struct BONETRACK {
    int32_t iKeyNum = 0;
    std::vector<float> keys;  // 3 floats a key (4 for rotations)
    uint8_t bWidthCode = 0;
    uint8_t bRecordSize = 3;
    uint8_t bKeyIndexWidth = 1;
    uint8_t bFrameWidth = 2;
    int32_t iIndexNum = 0;
    std::vector<uint8_t> records;
    // Per animation a: 2a the first record of its range, 2a + 1 the last (frameWidth bytes each,
    // kept here widened); empty until a table is loaded or when the track has under 2 records.
    std::vector<uint32_t> hints;
};

struct BONEKEYS {
    D3DXMATRIX base;
    BONETRACK tracks[3];
};

struct PHYBONEPARAMS {
    int32_t i0 = 0, i1 = 0, i2 = 0, i3 = -1;
    int32_t reserved[9] = {};
    int32_t i4 = 0;
    float f0 = 1.0f;
    int32_t i5 = 0;
    D3DXMATRIX matrix;
    int32_t i6 = -1, i7 = -1, i8 = -1;
    void SetToDefault();
};

struct BONE {
    std::string name;
    std::string parentName;  // extended layout only
    bool bHasParent = false;
    int32_t iFrameNum = 0;
    std::unique_ptr<BONEKEYS> keys;  // compressed groups
    std::vector<BONEFRAME> frames;   // uncompressed groups
    int32_t iParentBoneID = -1;
    int32_t iChildNum = 0;
    std::vector<int32_t> children;
    PHYBONEPARAMS phy;
};

// One animation: a named frame range with its speed and blending defaults. Animation 0 always
// exists and spans the whole group.
struct BONEANI {
    std::string name;  // empty = no name
    int32_t iStart = 0;
    int32_t iEnd = 0;
    float fSpeed = 1.0f;
    uint8_t bBlendInPlay = 0;
    uint8_t bBlendOutPlay = 0;
    float fBlendTime = 0.0f;
    std::string extra;
};

// One animation playing on one bone.
struct BONEANIWEIGHT {
    int32_t iAnimation = 0;
    float fFrame = 0.0f;  // relative to the animation's start, in [0, length]
    uint8_t bLoop = 1;
    uint8_t bReverse = 0;
    float fWeight = 1.0f;
    float fRate = 1.0f;  // weight change per blend period
    int32_t iLoopCount = 0;
    int32_t iUserValue = 0;
    uint8_t bBlendInPlay = 0;
    uint8_t bBlendOutPlay = 0;
    float fBlendTime = 0.0f;
    float fSpeed = 1.0f;
};

// One key-frame event.
struct _BoneCallbackStruct {
    int32_t iInstance;
    int32_t iBone;
    int32_t iAnimation;
    float fFrame;          // absolute
    float fRelativeFrame;  // from the animation's start
    int32_t iCount;        // how many times the frame was crossed in the update
};

class CBoneKeyFrameCallback {
public:
    virtual ~CBoneKeyFrameCallback() = default;
    virtual void OnKeyFrame(int32_t instance, int32_t bone, int32_t animation, float frame, float relativeFrame,
                            int32_t count) = 0;
};
typedef void (*BoneKeyFrameFunction)(int32_t instance, int32_t bone, int32_t animation, float frame,
                                     float relativeFrame, int32_t count);

// The state of one bone in one instance.
struct BONESTATE {
    uint8_t bOffsetBefore = 0;
    D3DXMATRIX offsetBefore;
    uint8_t bOffsetAfter = 0;
    D3DXMATRIX offsetAfter;
    D3DXMATRIX local;  // L: the blended animation
    D3DXMATRIX world;  // W: after the parent
    uint8_t bOverride = 0;
    D3DXMATRIX final;  // F: what meshes read; W unless overridden
    float fSpeed = 1.0f;
    int32_t iState = 0;  // 0 play, 1 hold frames, 2 hold at 0, 3 freeze, 4 freeze at 0
    std::map<float, uint8_t> keyFrames;
    std::vector<BONEANIWEIGHT> weights;  // never empty while the slot is used; 0 is the newest
    BONESTATE();
};

struct BONEINSTANCE {
    uint8_t bUsed = 0;
    uint8_t bComputed = 0;
    uint8_t bBlend = 0;
    std::vector<BONESTATE> bones;
    CBoneKeyFrameCallback* callbackObject = nullptr;
    BoneKeyFrameFunction callbackFunction = nullptr;
};

// What a mesh's binding matches against a group's bones, read by the mesh code from its mesh data:
// the names of its skin bones (one per skin-bone record of the mesh, in order) and its mesh name.
struct TMeshBindNames {
    const char* const* lpSkinBones = nullptr;
    int32_t iSkinBoneNum = 0;
    const char* lpMeshName = nullptr;
};

class CBoneGroup {
public:
    CBoneGroup() = default;
    CBoneGroup(const CBoneGroup&) = delete;
    CBoneGroup& operator=(const CBoneGroup&) = delete;
    // Meshes still bound to the group lose their binding (they then draw rigidly) rather than
    // keep a pointer to a freed group.
    ~CBoneGroup();

    // ---- The skeleton ----
    int32_t GetBoneIndex(const char* name) const;
    int32_t GetBoneNum() const { return static_cast<int32_t>(m_Bones.size()); }
    int32_t GetFrameNum() const { return m_iFrameNum; }
    const BONE* GetBone(int32_t index) const;
    uint32_t GetFlags() const { return m_dwFlags; }
    const std::wstring& GetFileName() const { return m_FileName; }
    const std::string& GetGroupName() const { return m_GroupName; }
    // The index record governing `frame` in a compressed track, or -1 (not compressed, bone or
    // frame out of range, a track without records).
    int32_t FindKeyRecord(int32_t bone, int32_t frame, int32_t track, uint32_t loHint, uint32_t hiHint) const;
    // The key index held in that record, or -1. An index not below the key count means no key.
    int32_t GetKeyIndex(int32_t bone, int32_t frame, int32_t track, uint32_t loHint, uint32_t hiHint) const;
    // Links child to parent (null parent: unlinks). 1, or 0 when a name matches no bone.
    int LinkBone(const char* child, const char* parent);

    // ---- The animation table ----
    // 1 when read (null path: reset to animation 0 alone); 0 for an empty path or a file that
    // cannot be opened, leaving the table as it was.
    int LoadAnimateTable(const wchar_t* path);
    int32_t GetAnimateIndex(const char* name) const;
    uint32_t GetAnimateNum() const { return static_cast<uint32_t>(m_Animations.size()); }
    const BONEANI* GetAnimate(int32_t index) const;
    const std::wstring& GetAnimateTablePath() const { return m_TablePath; }

    // ---- Instances ----
    int32_t CreateInstance();
    void ReleaseInstance(int32_t instance);
    int32_t GetInstanceNum() const { return m_iUsedInstances; }
    int32_t GetInstanceSlotNum() const { return static_cast<int32_t>(m_Instances.size()); }
    void PlayAnimate(int32_t instance, int32_t bone, int32_t animation, int32_t loop, int32_t reverse, float startFrame,
                     int32_t userValue, int32_t blendInPlay, int32_t blendOutPlay, float blendTime, float speed,
                     int32_t recursive);
    void UpdateInstance(int32_t instance, float frames, float seconds);
    void SetBoneFrame(int32_t instance, int32_t bone, float frame, int32_t recursive);
    float GetBoneFrame(int32_t instance, int32_t bone, int32_t absolute) const;
    void SetBoneSpeed(int32_t instance, int32_t bone, float speed, int32_t recursive);
    void SetBoneState(int32_t instance, int32_t bone, int32_t state, int32_t recursive);
    int IsComputeBone(int32_t instance) const;
    int ComputeBone(int32_t instance);
    int ComputeBoneMatrix(int32_t instance);
    int ComputeBoneBlend(int32_t instance, int32_t bone, D3DXMATRIX* out);
    int GetAnimateBoneMatrix(int32_t animation, float frame, int32_t bone, D3DXMATRIX* out) const;
    int GetAnimateBoneMatrixByName(int32_t animation, float frame, const char* bone, D3DXMATRIX* out) const;
    // kind 1: before the animation; any other kind: after it (orientation only).
    int SetBoneOffsetMatrix(int32_t instance, int32_t bone, const D3DXMATRIX* m, int32_t kind);
    int GetBoneOffsetMatrix(int32_t instance, int32_t bone, D3DXMATRIX* out, int32_t kind) const;
    int SetBoneMatrix(int32_t instance, int32_t bone, const D3DXMATRIX* m);
    int SetBoneMatrixByName(int32_t instance, const char* bone, const D3DXMATRIX* m);
    // kind 1 = W, 2 = L, other = F.
    int GetBoneMatrix(int32_t instance, int32_t bone, D3DXMATRIX* out, int32_t kind) const;
    int GetBoneMatrixByName(int32_t instance, const char* bone, D3DXMATRIX* out, int32_t kind) const;
    void SetInstanceFlag(int32_t instance, uint8_t blendEnabled);
    void SetInstanceCallback(int32_t instance, BoneKeyFrameFunction function, CBoneKeyFrameCallback* object);
    void ClearInstanceCallback(int32_t instance);
    void AddFrameCallback(int32_t instance, int32_t bone, float frame);
    void RemoveFrameCallback(int32_t instance, int32_t bone, float frame);
    // Binds a mesh to an instance (-1: a new one): flag 1 matches its skin bones by name (byte-
    // exactly) and records the group, instance and matched count; flag 2 attaches it to the bone
    // bearing its mesh name. The instance when a binding was made, else -1 (an instance made here
    // is released again). The mesh's skin-bone records must number names.iSkinBoneNum.
    int32_t BindMesh(int32_t instance, CMesh* mesh, uint32_t flags, const TMeshBindNames& names);
    // Undoes what BindMesh recorded for this group: flag 1 the skin (every skin-bone record back
    // to -1), flag 2 the attachment.
    void UnbindMesh(CMesh* mesh, uint32_t flags, const TMeshBindNames& names);
    // The state of a bone in a used instance, or null.
    const BONESTATE* GetBoneState(int32_t instance, int32_t bone) const;

    // A group from a parsed record; `path` is kept as its file name.
    static std::unique_ptr<CBoneGroup> FromRecord(const BonGroupRecord& record, const wchar_t* path);

private:
    void BuildHierarchy();
    // Makes `parent` the parent of `child` (both valid indices), as LinkBone does by name.
    void LinkBoneIndex(int32_t child, int32_t parent);
    int32_t FindBoneExact(const char* name) const;
    int32_t CopyBoneTree(std::vector<BONE>& source, int32_t index, std::vector<BONE>& target);
    void BuildHints();
    // Hint entries a group builds at most (4 bytes each).
    static constexpr size_t kMaxHintEntries = size_t(1) << 22;
    void ResetWeights();
    BONEINSTANCE* Used(int32_t instance);
    const BONEINSTANCE* Used(int32_t instance) const;
    // Bone -1: every bone without recursion; otherwise the bone and, recursively, its children.
    template <typename Fn>
    void ForBones(int32_t bone, int32_t recursive, Fn fn);
    void PlayOne(BONEINSTANCE& slot, int32_t bone, int32_t animation, int32_t loop, int32_t reverse, float startFrame,
                 int32_t userValue, int32_t blendInPlay, int32_t blendOutPlay, float blendTime, float speed);
    void Sample(int32_t bone, int32_t animation, int32_t frame, _POINT3* scale, _POINT4* rotation,
                _POINT3* translation) const;
    bool SampleEntry(int32_t bone, const BONEANIWEIGHT& entry, bool interpolate, _POINT3* scale, _POINT4* rotation,
                     _POINT3* translation) const;
    bool LocalAt(int32_t animation, float frame, int32_t bone, D3DXMATRIX* out) const;
    float Normalise(const BONEANI& animation, float frame, bool loop, bool reverse) const;

    std::wstring m_FileName;
    std::string m_GroupName;
    std::wstring m_TablePath;
    uint32_t m_dwFlags = 0;
    int32_t m_iFrameNum = 0;
    std::vector<BONE> m_Bones;
    std::vector<BONEANI> m_Animations;
    std::map<std::string, int32_t> m_AnimationIndex;
    int32_t m_iUsedInstances = 0;
    std::vector<BONEINSTANCE> m_Instances;
    std::vector<uint8_t> m_Placed;      // scratch of BuildHierarchy
    std::vector<CMesh*> m_BoundMeshes;  // meshes whose skin or attachment names this group
};

// Loads the group at a directory position; null (with a message for a missing or bad file).
CBoneGroup* LoadBoneGroup(const wchar_t* path, int32_t groupIndex);

// ---- Handles: a pooled group with one instance of it ----
TBoneGroupHandle* CreateBoneGroupHandle(const wchar_t* file, const char* group);
void ReleaseBoneGroupHandle(TBoneGroupHandle* handle);
int LoadAnimateTable(TBoneGroupHandle* handle, const wchar_t* path);
int32_t GetBoneIndex(TBoneGroupHandle* handle, const char* name);
int ComputeBone(TBoneGroupHandle* handle);
void SetBoneSpeed(TBoneGroupHandle* handle, int32_t bone, float speed, int32_t recursive);
void PlayAnimate(TBoneGroupHandle* handle, int32_t bone, int32_t animation, int32_t loop, int32_t reverse,
                 float startFrame, int32_t userValue, int32_t blendInPlay, int32_t blendOutPlay, float blendTime,
                 float speed, int32_t recursive);
void SetBoneState(TBoneGroupHandle* handle, int32_t bone, int32_t state, int32_t recursive);
int GetBoneMatrix(TBoneGroupHandle* handle, int32_t bone, D3DXMATRIX* out, int32_t kind);
void SetInstanceFlag(TBoneGroupHandle* handle, uint8_t value);
void UpdateInstance(TBoneGroupHandle* handle, float frames, float seconds);

}  // namespace D3D_Engine
