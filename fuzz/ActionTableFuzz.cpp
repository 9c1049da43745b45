// Feeds arbitrary bytes to the action-table reader as a role's ".txt" table, then looks actions up
// the way playback does (every group in turn, twice) and parses the text as a texture key list.
#include "FuzzBundle.h"
#include "resources/RoleActionTable.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzBundle bundle;
    bundle.Write("role.txt", data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (TActionTable::ParseKeyList(text).size() > size + 1)
        std::abort();
    TActionTable table;
    if (!table.Load("role.txt"))
        return 0;
    for (int weapon = -1; weapon <= 1; ++weapon)
        for (int action = -1; action <= 4; ++action)
            for (int turn = 0; turn < 2; ++turn)
                if (CAnimateActionInfo* row = table.Find(weapon, 0, action))
                    if (row->ActionID != action || row->WeaponType != weapon || !table.HasAction(action))
                        std::abort();
    return 0;
}
