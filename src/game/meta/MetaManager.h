#pragma once
// The manager of the scripts' data tables: each table type (a number the scripts choose) has a
// map from record id to record, filled from "gamedata\<dir>\<name>.ovl" and, when one exists for
// the game's language, the table's language file "gamedata\language\<n>\<dir>\<name>_str.ovl",
// whose records are attached to the main records of the same id.
//
// Used on the thread that runs the scripts. Records stay valid until UnloadMetaData, which frees
// every loaded table (the resource catalogues of CMetaResouceDataManager too) and empties both
// managers. The id maps themselves are never destroyed: a map handed to a script before an unload
// is empty afterwards, not freed.
#include "foundation/Singleton.h"

#include <map>
#include <memory>
#include <string>

class CMetaData;

class CMetaManager : public SingletonT<CMetaManager, true> {
public:
    typedef std::map<int, CMetaData*> IdMap;

    // The singleton; with create 1 it is made when missing.
    static CMetaManager* GetMetaManager(int create = 1);

    CMetaManager() = default;
    // Scripts may still walk an id map: each is reported gone (foundation/ScriptValues.h).
    ~CMetaManager() override;

    // Loads the table into the id map of `type` (a record replaces an earlier one of the same id),
    // then its language table. False, printing one line and changing nothing, when the main table
    // cannot be opened or is damaged; a missing language table is skipped silently, a damaged one
    // is reported and skipped.
    bool LoadMetaData(int type, const char* fileName, const char* directory, int language);
    // Frees every loaded table and empties the id maps of both managers.
    void UnloadMetaData();
    // The record, or null when the type is not loaded or has no such id. Never creates entries.
    CMetaData* GetMetaData(int type, int id);
    // The type's id map, or null when the type is not loaded.
    IdMap* GetMetaDatas(int type);

    // The paths LoadMetaData reads (before the file layer lower-cases them).
    static std::string MainTablePath(const char* fileName, const char* directory);
    static std::string LanguageTablePath(const char* fileName, const char* directory, int language);

private:
    struct TypeEntry {
        std::unique_ptr<IdMap> records;
        bool loaded = false;
    };
    std::map<int, TypeEntry> m_Types;
};
