/*
 * Builds the action table from a tab file and picks the row to play for a weapon type, mounts type
 * and action id. Load feeds each file row to AddRow, which converts the cells by column name and
 * files the row in nested maps under those three keys. Find walks the same maps and chooses among
 * the rows of a group, advancing a turn counter kept in the group, so a lookup changes the table's
 * state.
 */
#include "resources/RoleActionTable.h"

#include "foundation/RandomUtility.h"
#include "foundation/TableFile.h"
#include "resources/AnimatePool.h"

#include <sstream>

namespace {

// Cells are parsed as a stream parses them: what does not parse leaves the field as it was.
template <typename T>
void ReadNumber(const CTableFile& table, const char* column, T& field) {
    std::string text;
    if (!table.GetString(column, text))
        return;
    std::istringstream stream(text);
    // Parsed into a local because a failed extraction may overwrite its target with zero. Only the
    // leading number counts: for an int field "12abc" gives 12, while "abc" keeps the old value.
    T value;
    if (stream >> value)
        field = value;
}

void ReadBool(const CTableFile& table, const char* column, bool& field) {
    // Starts from the present value so that a cell that does not parse keeps it. Any nonzero
    // number is true; the word "true" is not a number and changes nothing.
    int value = field ? 1 : 0;
    ReadNumber(table, column, value);
    field = value != 0;
}

void ReadText(const CTableFile& table, const char* column, std::string& field) {
    std::string text;
    if (table.GetString(column, text))
        field = text;
}

void ReadKeys(const CTableFile& table, const char* column, std::vector<TTexAnimKey>& field) {
    std::string text;
    if (table.GetString(column, text))
        field = TActionTable::ParseKeyList(text);
}

}  // namespace

// For "(1,2,3);(4,5,6)", 15 characters long, the first item ends at the ';' at 7 and the next
// begins at 8. No further ';' is found, so the end becomes 15, begin becomes 16 and the loop
// stops. Blank items, as after a trailing ';', yield no key.
std::vector<TTexAnimKey> TActionTable::ParseKeyList(const std::string& text) {
    std::vector<TTexAnimKey> keys;
    keys.reserve(4);
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find(';', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(begin, end - begin);
        begin = end + 1;
        if (item.find_first_not_of(" \t\r\n") == std::string::npos)
            continue;
        keys.push_back(CAnimatePool::ParseTexAnimKey(item.c_str()));
    }
    return keys;
}

bool TActionTable::Load(const char* path) {
    CTableFile table;
    if (!path || !table.Open(path))
        return false;
    // Rows are added to those already held, so loading a second file extends the table.
    while (table.ReadRow(0))
        AddRow(table);
    return true;
}

void TActionTable::AddRow(const CTableFile& table) {
    // A column that is absent or unreadable leaves the default of the new row, such as -1 for
    // ActionEffectID.
    std::unique_ptr<CAnimateActionInfo> row(new CAnimateActionInfo());
    ReadNumber(table, "ID", row->ID);
    ReadNumber(table, "WeaponType", row->WeaponType);
    ReadNumber(table, "MountsType", row->MountsType);
    ReadBool(table, "RandomPlay", row->RandomPlay);
    ReadNumber(table, "ActionID", row->ActionID);
    ReadText(table, "EnterActionFrameID", row->strAniName[0]);
    ReadText(table, "ActionFrameID", row->strAniName[1]);
    ReadText(table, "LeaveActionFrameID", row->strAniName[2]);
    ReadBool(table, "PlayLeaveAction", row->PlayLeaveAction);
    ReadNumber(table, "LoopType", row->LoopType);
    ReadNumber(table, "RotateAngle", row->RotateAngle);
    ReadNumber(table, "TotalRotate", row->TotalRotate);
    ReadNumber(table, "UpperRotate", row->UpperRotate);
    ReadNumber(table, "SeparatePriorityType", row->SeparatePriorityType);
    ReadNumber(table, "ActionEffectID", row->ActionEffectID);
    ReadNumber(table, "ChangeDirectionType", row->ChangeDirectionType);
    ReadText(table, "TextureAnimateBone", row->TextureAnimateBone);
    ReadKeys(table, "TexEnterAnims", row->TexAnims[0]);
    ReadNumber(table, "TexEnterTime", row->TexTime[0]);
    ReadKeys(table, "TextureAnims", row->TexAnims[1]);
    ReadNumber(table, "TextureTime", row->TexTime[1]);
    ReadKeys(table, "TexLeaveAnims", row->TexAnims[2]);
    ReadNumber(table, "TexLeaveTime", row->TexTime[2]);
    ReadText(table, "Name", row->Name);

    auto& groups = m_Table[row->WeaponType][row->MountsType];
    auto found = groups.find(row->ActionID);
    if (found == groups.end()) {
        // Only the row that creates the group sets its random flag; RandomPlay in later rows of
        // the same keys has no effect on the choice.
        found = groups.emplace(row->ActionID, TActionGroup()).first;
        found->second.bRandomPlay = row->RandomPlay;
    }
    // The group owns the row through a pointer, so a row returned by Find keeps its address when
    // the vector grows.
    found->second.rows.push_back(std::move(row));
    ++m_iRows;
}

CAnimateActionInfo* TActionTable::Find(int weaponType, int mountsType, int actionId) {
    // Uses find, not the index operator, so that asking for unknown keys does not insert empty
    // entries.
    auto weapon = m_Table.find(weaponType);
    if (weapon == m_Table.end())
        return nullptr;
    auto mounts = weapon->second.find(mountsType);
    if (mounts == weapon->second.end())
        return nullptr;
    auto action = mounts->second.find(actionId);
    if (action == mounts->second.end())
        return nullptr;
    TActionGroup& group = action->second;
    const int count = static_cast<int>(group.rows.size());
    if (count == 0)
        return nullptr;
    if (count == 1)
        return group.rows.front().get();
    if (group.bRandomPlay)
        return group.rows[static_cast<size_t>(RandomUtility::RandRange(0, count - 1))].get();
    // Three rows are played as 0, 1, 2, 0. The counter belongs to the group, so all users of this
    // table share one sequence rather than each starting at the first row.
    if (group.iNext < 0 || group.iNext >= count)
        group.iNext = 0;
    CAnimateActionInfo* row = group.rows[static_cast<size_t>(group.iNext)].get();
    group.iNext = (group.iNext + 1) % count;
    return row;
}

bool TActionTable::HasAction(int actionId) const {
    // The action id is the innermost key, so every weapon and mounts pair has to be searched.
    // AddRow never leaves a group empty, so a found key means at least one row.
    for (const auto& weapon : m_Table)
        for (const auto& mounts : weapon.second)
            if (mounts.second.count(actionId))
                return true;
    return false;
}
