/*
 * Loads a fixed list of resource catalogues and walks each one in id order. Initialize converts a
 * table's vector fields before registering and indexing it, so the maps receive only records whose
 * fields are in memory form. Each type has its own iterator and walking flag, so walks of
 * different types do not disturb each other.
 */
#include "game/meta/MetaResouceDataManager.h"

#include "engine/Engine.h"
#include "game/meta/MetaData.h"
#include "game/meta/MetaTableReader.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Indexed by MetaType, so the row order must follow that enum. Only the first vectorCount offsets
// are used; the zeros after them are filler. Row 4 has three adjacent fields of 20 bytes: 12, 32
// and 52.
const CMetaResouceDataManager::Catalogue kCatalogues[CMetaResouceDataManager::META_TYPE_COUNT] = {
    {"models", "MetaModelInfo", {12, 36, 0}, 2},       {"bones", "MetaBoneInfo", {12, 0, 0}, 1},
    {"Effect", "MetaEffectInfo", {12, 0, 0}, 1},       {"Effect", "MetaEffectPackageInfo", {12, 0, 0}, 1},
    {"Material", "MetaMaterialInfo", {12, 32, 52}, 3}, {"Sound", "MetaSoundInfo", {12, 32, 0}, 2},
    {"Effect", "MetaEffectFileInfo", {16, 36, 0}, 2},
};

bool ValidType(int type) {
    return type >= 0 && type < CMetaResouceDataManager::META_TYPE_COUNT;
}

}  // namespace

const CMetaResouceDataManager::Catalogue& CMetaResouceDataManager::GetCatalogue(int type) {
    // A type out of range yields row 0, so the reference is valid for any argument.
    return kCatalogues[ValidType(type) ? type : 0];
}

CMetaResouceDataManager* CMetaResouceDataManager::GetManager(int create) {
    return GetSingleton(create);
}

bool CMetaResouceDataManager::Initialize(int, const char*, int) {
    for (int type = 0; type < META_TYPE_COUNT; ++type) {
        const Catalogue& catalogue = kCatalogues[type];
        const std::string path = std::string("GameData\\") + catalogue.directory + "\\" + catalogue.fileName + ".ovl";
        std::unique_ptr<CMetaTable> table;
        std::string error;
        const MetaFileResult result = ReadMetaFile(path, false, table, error);
        if (result == MetaFileResult::NotOpened) {
            std::printf("Open file:%s Filed\n", path.c_str());
            std::fflush(stdout);
            return false;
        }
        // The order matters: a damaged file leaves `table` null, and the conversion runs only on a
        // loaded one. Whichever step fails has filled `error`, and a table refused here is freed
        // on return because the registry does not own it yet.
        if (result == MetaFileResult::Damaged ||
            !table->ConvertVectorFields(catalogue.vectorOffsets, catalogue.vectorCount, error)) {
            D3D_Engine::OutputInfo(("Damaged table file:" + path + ": " + error).c_str());
            return false;
        }
        CMetaTable* loaded = table.get();
        RegisterMetaBuffer(std::move(table));
        for (int i = 0; i < loaded->GetRecordCount(); ++i) {
            CMetaData* record = loaded->GetRecord(i);
            // When an id repeats, the later record takes its place in the map.
            m_Maps[type][record->GetId()] = record;
        }
    }
    return true;
}

CMetaData* CMetaResouceDataManager::GetFirstMeta(int type) {
    if (!ValidType(type) || m_Maps[type].empty())
        return nullptr;
    m_Iterators[type] = m_Maps[type].begin();
    m_bWalking[type] = true;
    return m_Iterators[type]->second;
}

CMetaData* CMetaResouceDataManager::GetNextMeta(int type) {
    // The flag is tested before the iterator because an iterator that was never set must not be
    // compared with end(). The end test keeps later calls from stepping past the end: with ids 3
    // and 7, the walk gives 3, 7, null, null.
    if (!ValidType(type) || !m_bWalking[type] || m_Iterators[type] == m_Maps[type].end())
        return nullptr;
    ++m_Iterators[type];
    if (m_Iterators[type] == m_Maps[type].end())
        return nullptr;
    return m_Iterators[type]->second;
}

void CMetaResouceDataManager::Clear() {
    for (int type = 0; type < META_TYPE_COUNT; ++type) {
        m_Maps[type].clear();
        // Clearing the map invalidates an iterator that stood on a record, so it is set again.
        m_Iterators[type] = m_Maps[type].end();
        m_bWalking[type] = false;
    }
}

int CMetaResouceDataManager::GetMetaCount(int type) const {
    return ValidType(type) ? static_cast<int>(m_Maps[type].size()) : 0;
}
