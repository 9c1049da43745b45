/*
 * Fills one id map per table type from table files and answers lookups in those maps. LoadMetaData
 * reads a main table completely, hands it to the registry and indexes its records by id; the
 * language table comes last because its records are joined through that same map. The maps hold
 * plain pointers while the registry owns the bytes, so unloading clears the maps before the tables
 * are freed.
 */
#include "game/meta/MetaManager.h"

#include "engine/Engine.h"
#include "foundation/ScriptValues.h"
#include "game/meta/MetaData.h"
#include "game/meta/MetaResouceDataManager.h"
#include "game/meta/MetaTableReader.h"

#include <cstdio>

namespace {

void ReportOpenFailure(const std::string& path) {
    std::printf("Open file:%s Filed\n", path.c_str());
    std::fflush(stdout);
}

void ReportDamaged(const std::string& path, const std::string& error) {
    D3D_Engine::OutputInfo(("Damaged table file:" + path + ": " + error).c_str());
}

}  // namespace

CMetaManager::~CMetaManager() {
    for (auto& type : m_Types)
        ScriptValues::Gone(type.second.records.get());
}

CMetaManager* CMetaManager::GetMetaManager(int create) {
    return GetSingleton(create);
}

// A null argument counts as empty text. "item" in "cfg" gives "gamedata\cfg\item.ovl"; with a null
// directory two backslashes follow each other.
std::string CMetaManager::MainTablePath(const char* fileName, const char* directory) {
    return std::string("gamedata\\") + (directory ? directory : "") + "\\" + (fileName ? fileName : "") + ".ovl";
}

std::string CMetaManager::LanguageTablePath(const char* fileName, const char* directory, int language) {
    return std::string("gamedata\\") + "language\\" + std::to_string(language) + "\\" + (directory ? directory : "") +
           "\\" + (fileName ? fileName : "") + "_str.ovl";
}

bool CMetaManager::LoadMetaData(int type, const char* fileName, const char* directory, int language) {
    const std::string path = MainTablePath(fileName, directory);
    std::unique_ptr<CMetaTable> table;
    std::string error;
    switch (ReadMetaFile(path, false, table, error)) {
    case MetaFileResult::NotOpened:
        ReportOpenFailure(path);
        return false;
    case MetaFileResult::Damaged:
        ReportDamaged(path, error);
        return false;
    case MetaFileResult::Loaded:
        break;
    }

    // The entry is created only after the main table has been read, so a failed first load leaves
    // the type unknown to GetMetaDatas.
    TypeEntry& entry = m_Types[type];
    if (!entry.records)
        entry.records.reset(new IdMap());
    entry.loaded = true;
    IdMap& records = *entry.records;
    // Taken before the move, which empties `table`; the table object itself stays where it is, so
    // this pointer remains good.
    CMetaTable* main = table.get();
    RegisterMetaBuffer(std::move(table));
    for (int i = 0; i < main->GetRecordCount(); ++i) {
        CMetaData* record = main->GetRecord(i);
        records[record->GetId()] = record;
    }

    const std::string languagePath = LanguageTablePath(fileName, directory, language);
    std::unique_ptr<CMetaTable> languageTable;
    switch (ReadMetaFile(languagePath, true, languageTable, error)) {
    case MetaFileResult::NotOpened:
        return true;
    case MetaFileResult::Damaged:
        ReportDamaged(languagePath, error);
        return true;
    case MetaFileResult::Loaded:
        break;
    }
    CMetaTable* strings = languageTable.get();
    RegisterMetaBuffer(std::move(languageTable));
    // The search covers the whole map of the type, so a text can also attach to a record of a
    // table loaded earlier. The token is the index plus one: record 0 writes 1, never 0. A text
    // without a main record is left unattached.
    for (int i = 0; i < strings->GetRecordCount(); ++i) {
        CMetaData_Language* text = strings->GetLanguageRecord(i);
        auto found = records.find(text->GetId());
        if (found != records.end())
            found->second->SetLanguage(text, static_cast<uint32_t>(i) + 1u);
    }
    return true;
}

void CMetaManager::UnloadMetaData() {
    // First every pointer into the tables, then the tables.
    for (auto& type : m_Types) {
        type.second.records->clear();
        // With the flag down, lookups return null although the emptied map still exists; the next
        // load of the type fills the same map again.
        type.second.loaded = false;
    }
    // Create 0 avoids making the resource manager merely to empty it.
    if (CMetaResouceDataManager* resources = CMetaResouceDataManager::GetManager(0))
        resources->Clear();
    FreeAllMetaBuffers();
}

CMetaData* CMetaManager::GetMetaData(int type, int id) {
    IdMap* records = GetMetaDatas(type);
    if (!records)
        return nullptr;
    auto found = records->find(id);
    return found == records->end() ? nullptr : found->second;
}

CMetaManager::IdMap* CMetaManager::GetMetaDatas(int type) {
    auto found = m_Types.find(type);
    if (found == m_Types.end() || !found->second.loaded)
        return nullptr;
    return found->second.records.get();
}
