#pragma once
// A temporary bundle with the seven resource catalogues for the resource tests: each test writes
// the records it needs (the other catalogues stay empty) and loads them into the meta manager.
#include "foundation/FileSystem.h"
#include "foundation/Win32.h"
#include "game/meta/MetaManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "support/MetaTableWriters.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace restest {

class ResourceBundle : public ::testing::Test {
protected:
    void SetUp() override {
        SetBundleDirectory(dir.path().c_str());
        const std::wstring root(dir.path().begin(), dir.path().end());
        SetFileRootDirectoryW(root.c_str());
    }

    void TearDown() override {
        if (CMetaManager* meta = CMetaManager::GetMetaManager(0)) {
            meta->UnloadMetaData();
            meta->ReleaseInstance();
        }
        if (CMetaResouceDataManager* resources = CMetaResouceDataManager::GetManager(0))
            resources->ReleaseInstance();
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
    }

    // Sets the records of one catalogue (written by LoadCatalogues).
    void Catalogue(int type, std::vector<metatables::RecordWriter> records) { catalogues[type] = std::move(records); }

    // A record holding only an id and a path.
    static metatables::RecordWriter PathRecord(int id, const std::string& path) {
        return metatables::RecordWriter::Main(id).String(path);
    }
    // A model record: the path, the mask flag and the ';'-separated mesh list.
    static metatables::RecordWriter ModelRecord(int id, const std::string& path, const std::string& meshes = "") {
        return metatables::RecordWriter::Main(id).String(path).Int(0).String(meshes);
    }

    // Writes every catalogue and loads them into the meta manager.
    void LoadCatalogues() {
        if (CMetaManager* meta = CMetaManager::GetMetaManager(0))
            meta->UnloadMetaData();  // the catalogues of an earlier call go
        for (int type = 0; type < 7; ++type)
            dir.write(metatables::CataloguePath(type), metatables::TableBytes(catalogues[type]));
        CMetaManager::GetMetaManager(1);
        ASSERT_TRUE(CMetaResouceDataManager::GetManager(1)->Initialize());
    }

    testsupport::TempDir dir;
    std::map<int, std::vector<metatables::RecordWriter>> catalogues;
};

// The bundle as a member of a fixture that starts the engine itself: the files are written into
// `dir` and the catalogues set, then the bundle is opened and later closed by hand.
struct ManualResourceBundle : ResourceBundle {
    void TestBody() override {}
    void Open() {
        SetUp();
        LoadCatalogues();
    }
    void Close() { TearDown(); }
    using ResourceBundle::Catalogue;
    using ResourceBundle::dir;
    using ResourceBundle::ModelRecord;
    using ResourceBundle::PathRecord;
};

}  // namespace restest
