#pragma once
// The manager of the seven resource catalogues (models, bones and animations, effects, effect
// packages, materials, sounds, effect files): Initialize loads "GameData\<dir>\<name>.ovl" for
// each type 0 to 6, converts the vector fields of every record, and keeps a map from record id
// to record per type, which the resource pools and the effect manager walk in id order.
//
// Used on one thread at a time. The records belong to the shared load buffer registry:
// CMetaManager::UnloadMetaData frees them and calls Clear, so that no map or walk points into
// freed tables.
#include "foundation/Singleton.h"

#include <map>

class CMetaData;

class CMetaResouceDataManager : public SingletonT<CMetaResouceDataManager, true> {
public:
    enum MetaType {
        META_MODEL,
        META_BONE,
        META_EFFECT,
        META_EFFECTPACKAGE,
        META_MATERIAL,
        META_SOUND,
        META_EFFECTFILE,
        META_TYPE_COUNT
    };

    // The catalogue of one type: its directory and file name below "GameData", and the body
    // offsets of its records' vector fields (converted in this order).
    struct Catalogue {
        const char* directory;
        const char* fileName;
        int vectorOffsets[3];
        int vectorCount;
    };
    static const Catalogue& GetCatalogue(int type);

    static CMetaResouceDataManager* GetManager(int create = 1);

    CMetaResouceDataManager() = default;
    ~CMetaResouceDataManager() override = default;

    // Loads the seven catalogues in type order. Stops with false (one line printed) at the first
    // that cannot be opened or is damaged: the catalogues before it stay loaded, that one and the
    // later ones are left as they were. The arguments are not used.
    bool Initialize(int unused = 0, const char* unusedText = "", int unusedFlag = 1);
    // The record with the smallest id of the type, moving the type's walk to it; null for an
    // empty catalogue or a type outside 0 to 6.
    CMetaData* GetFirstMeta(int type);
    // The next record of the type's walk (ascending id); null at the end (and after it), before
    // the first GetFirstMeta, or for a type outside 0 to 6.
    CMetaData* GetNextMeta(int type);
    // Empties every catalogue map and ends every walk.
    void Clear();

    // The number of records of a type (0 outside 0 to 6).
    int GetMetaCount(int type) const;

private:
    typedef std::map<int, CMetaData*> IdMap;
    IdMap m_Maps[META_TYPE_COUNT];
    IdMap::iterator m_Iterators[META_TYPE_COUNT];
    bool m_bWalking[META_TYPE_COUNT] = {};
};
