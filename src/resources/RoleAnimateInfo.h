#pragma once
// Role animation sets (meta type 1): the skeleton of a BON file named in the meta record (bone
// group 0, with the animation table of the same name ending in ".bal"), loaded by the prototype and
// shared by its clones; every set completed on the main thread has its own instance of it. This is the part of
// the animation set the pools and the game camera need: loading and releasing the skeleton and
// reading bone positions and matrices. Action tables and playback belong to the animation set
// itself.
#include "d3d9/d3dx/D3DX9Math.h"
#include "engine/EngineMath.h"
#include "resources/BasePool.h"
#include "resources/RoleAnimatePlayback.h"

#include <atomic>
#include <string>

namespace D3D_Engine {
class CBoneGroup;
}

class CRoleAnimateInfo : public CBaseResouce, public CRoleAnimatePlayback {
public:
    CRoleAnimateInfo() = default;
    ~CRoleAnimateInfo() override;

    // The prototype reads the skeleton; a clone takes its prototype's (any thread).
    bool Load() override;
    void Unload() override;
    // The id and the BON file's path from the record; false (the pool then refuses its catalogue)
    // for a path shorter than five characters, which names no ".bal" and ".txt" beside it.
    bool InitFromMeta(CMetaData* record) override;
    // The id from the row's "ID" column; false when the column is missing or the path set before is
    // shorter than five characters.
    bool LoadFromTab(CTabFileW* table) override;
    CBaseResouce* Clone() override;
    // Creates this set's instance of the skeleton (main thread).
    void Finalize() override;

    D3D_Engine::CBoneGroup* GetBG() const { return m_pBoneGroup.load(); }
    int GetRefID() const { return m_iInstance; }
    // Lets the key bones be computed again this frame.
    void ResetKeyBones() { m_bKeyBonesDone = false; }
    bool IsKeyBonesReset() const { return !m_bKeyBonesDone; }
    void MarkKeyBonesDone() { m_bKeyBonesDone = true; }
    // Gives the bound models back to the skeleton.
    void Unfinalize() override;

    void SetBoneFrame(int frame);
    // 1 when the bone exists: its current world matrix times the set's own rotation (identity
    // and 0 when it is missing), by name or by index in the skeleton.
    int GetCurrentBoneMatrix(const char* bone, D3DXMATRIX* out);
    int GetCurrentBoneMatrix(int bone, D3DXMATRIX* out);
    // 1 when the bone exists: the translation of its current matrix (out unchanged otherwise).
    int GetCurrentBonePos(const char* bone, D3D_Engine::_POINT3* out);
    int GetCurrentBonePos(int bone, D3D_Engine::_POINT3* out);
    void SetModelAni(int value) {
        m_iModelAni = value;
        LookupKeyBones();
    }
    int GetModelAni() const { return m_iModelAni; }
    void SetKeyBoneUpdate(bool update) { m_bKeyBoneUpdate = update; }
    bool GetKeyBoneUpdate() const { return m_bKeyBoneUpdate; }
    const std::string& GetFile() const { return m_strFile; }
    // The animation table (".bal") and the action table (".txt") named after the BON file.
    const std::string& GetAnimateTablePath() const { return m_strAnimateTable; }
    const std::string& GetActionTablePath() const { return m_strActionTable; }

private:
    bool DeriveTablePaths();
    // The bone by `name`, or by `index` when the name is null.
    int CurrentBoneMatrix(const char* name, int index, D3DXMATRIX* out);

    std::string m_strFile;
    std::string m_strAnimateTable;
    std::string m_strActionTable;
    // Owned by the prototype; written by Load on the loading thread.
    std::atomic<D3D_Engine::CBoneGroup*> m_pBoneGroup{nullptr};
    int m_iInstance = -1;
    bool m_bKeyBonesDone = false;
    int m_iModelAni = 1;
    bool m_bKeyBoneUpdate = true;
};
