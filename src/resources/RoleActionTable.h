#pragma once
// The action table of a role animation set: a tab table (".txt" beside the BON file) whose rows
// turn a game action, for one weapon type and one mounts type, into the enter, main and leave
// animations of the skeleton's ".bal" table, with the texture animations that go with them. The
// prototype reads it on the loading thread; its clones share it. Rows resolve their animation
// indices the first time they start and keep them.
#include "resources/TexAnimKey.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CTableFile;

class CAnimateActionInfo {
public:
    int ID = 0;
    int WeaponType = 0;
    int MountsType = 0;
    bool RandomPlay = false;
    int ActionID = 0;
    // Phase 0 enter, 1 main, 2 leave: the animation's name and its index once resolved (-1).
    std::string strAniName[3];
    int iAniIndex[3] = {-1, -1, -1};
    bool PlayLeaveAction = false;
    int LoopType = 0;
    float RotateAngle = 0.0f;
    float TotalRotate = 0.0f;
    float UpperRotate = 0.0f;
    int SeparatePriorityType = 0;
    int ActionEffectID = -1;
    int ChangeDirectionType = 0;
    std::string TextureAnimateBone;
    // Per phase: the texture animation keys and their length in seconds (negative: unlimited).
    std::vector<TTexAnimKey> TexAnims[3];
    float TexTime[3] = {0.0f, 0.0f, 0.0f};
    std::string Name;

    const std::string& GetName() const { return Name; }
    int GetID() const { return ID; }
    int GetActionID() const { return ActionID; }
    int GetLoopType() const { return LoopType; }
    int GetSeparatePriorityType() const { return SeparatePriorityType; }
};

// The rows of one (weapon type, mounts type, action id): the first row decides how they are chosen.
struct TActionGroup {
    bool bRandomPlay = false;
    int iNext = 0;
    std::vector<std::unique_ptr<CAnimateActionInfo>> rows;
};

class TActionTable {
public:
    // Reads the table through the file layer; false when it does not open (nothing is kept).
    bool Load(const char* path);
    // Appends the current row of an open table.
    void AddRow(const CTableFile& table);
    // The row to play: exact keys; several rows are taken in turn, or at random when the group's
    // first row asked for it. Null when the keys match no row.
    CAnimateActionInfo* Find(int weaponType, int mountsType, int actionId);
    // Whether any weapon and mounts type has this action.
    bool HasAction(int actionId) const;
    int GetRowCount() const { return m_iRows; }

    // "(1,2,3);(4,5,6)" -> two keys. Items are split at ';'; an empty text gives none.
    static std::vector<TTexAnimKey> ParseKeyList(const std::string& text);

private:
    std::map<int, std::map<int, std::map<int, TActionGroup>>> m_Table;
    int m_iRows = 0;
};
