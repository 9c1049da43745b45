// The data tables: the ".ovl" reader and its checks, vector conversion, the load buffer
// registry, and the two managers (script tables with language tables, resource catalogues).
#include "game/meta/MetaData.h"
#include "game/meta/MetaManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "game/meta/MetaTableReader.h"

#include "foundation/FileSystem.h"
#include "support/MetaTableWriters.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using metatables::RecordWriter;
using metatables::TableBytes;

std::unique_ptr<CMetaTable> Read(const std::string& bytes, bool language = false) {
    std::unique_ptr<CMetaTable> table;
    std::string error;
    EXPECT_TRUE(ReadMetaTable(bytes.data(), bytes.size(), language, table, error)) << error;
    return table;
}

std::string Refused(const std::string& bytes, bool language = false) {
    std::unique_ptr<CMetaTable> table;
    std::string error;
    EXPECT_FALSE(ReadMetaTable(bytes.data(), bytes.size(), language, table, error));
    EXPECT_EQ(table, nullptr);
    return error;
}

std::string Int32Bytes(int32_t v) {
    std::string out;
    metatables::PutInt32(out, v);
    return out;
}

std::string Text(const CMetaDataBase* record, int offset) {
    size_t length = 0;
    bool terminated = false;
    const char* text = record->GetText(offset, length, terminated);
    return text ? std::string(text, length) : std::string("<null>");
}

TEST(MetaTableReader, ReadsRecordsInPlaceWithAlignedBodies) {
    // Bodies of odd lengths: each lands on an 8-byte boundary all the same.
    const std::string bytes = TableBytes(std::vector<RecordWriter>{
        RecordWriter::Main(7).Bool(true), RecordWriter::Main(-3).Int(99).Float(2.5f), RecordWriter::Main(7).Int(1)});
    std::unique_ptr<CMetaTable> table = Read(bytes);
    ASSERT_EQ(table->GetRecordCount(), 3);
    EXPECT_EQ(table->GetRecord(0)->GetId(), 7);
    EXPECT_EQ(table->GetRecord(0)->GetBodySize(), 13);
    EXPECT_EQ(table->GetRecord(1)->GetId(), -3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(table->GetRecord(i)->GetBody()) % 8, 0u);
    int32_t v = 0;
    float f = 0;
    bool b = false;
    EXPECT_TRUE(table->GetRecord(1)->ReadInt(12, v));
    EXPECT_EQ(v, 99);
    EXPECT_TRUE(table->GetRecord(1)->ReadFloat(16, f));
    EXPECT_EQ(f, 2.5f);
    EXPECT_TRUE(table->GetRecord(0)->ReadBool(12, b));
    EXPECT_TRUE(b);
    EXPECT_FALSE(table->GetRecord(0)->ReadInt(12, v));  // runs past the 13-byte body
    EXPECT_EQ(table->GetRecord(1)->FieldAt<int32_t>(14), nullptr);
    EXPECT_EQ(table->GetRecord(1)->FieldAt<int32_t>(20), nullptr);
    EXPECT_NE(table->GetRecord(1)->FieldAt<int32_t>(16), nullptr);

    // Count 0 or negative: no records; bytes after the last record are ignored.
    EXPECT_EQ(Read(Int32Bytes(0))->GetRecordCount(), 0);
    EXPECT_EQ(Read(Int32Bytes(-5) + "junk")->GetRecordCount(), 0);
    EXPECT_EQ(Read(bytes + "trailing")->GetRecordCount(), 3);
    // Language records need only their owner id.
    std::unique_ptr<CMetaTable> language = Read(TableBytes(std::vector<std::string>{Int32Bytes(101)}), true);
    ASSERT_EQ(language->GetRecordCount(), 1);
    EXPECT_EQ(language->GetLanguageRecord(0)->GetId(), 101);
}

TEST(MetaTableReader, RefusesCountsAndLengthsTheFileCannotHold) {
    const std::string body = RecordWriter::Main(1).Int(5).Body();
    const std::string good = TableBytes(std::vector<std::string>{body, body});
    struct Case {
        std::string bytes;
        const char* error;
    } cases[] = {
        {"", "too few for its record count"},
        {"\x01\x00", "too few for its record count"},
        {Int32Bytes(0x7FFFFFFF), "is more than"},
        {Int32Bytes(3) + good.substr(4), "ends before its length"},
        {good.substr(0, good.size() - 1), "runs past the end of the file"},
        {Int32Bytes(1) + Int32Bytes(-4) + body, "negative body length"},
        {Int32Bytes(1) + Int32Bytes(11) + body.substr(0, 11), "too short for its id"},
        {Int32Bytes(2) + Int32Bytes(16) + body + "\x01\x02", "ends before its length"},
    };
    for (const Case& c : cases) {
        const std::string error = Refused(c.bytes);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    EXPECT_NE(Refused(TableBytes(std::vector<std::string>{"abc"}), true).find("too short"), std::string::npos);
}

TEST(MetaVectorConversion, PointsIntoTheRecordBody) {
    RecordWriter writer = RecordWriter::Main(1);
    writer.Cells({10, 0x40200000 /* 2.5f */, 30, 11, 0x40400000, 31, 12, 0x40600000, 32});  // Array3<int,float,int>
    writer.Vector("");                                                                      // empty, at 32
    writer.String("tiger");                                                                 // at 52
    std::unique_ptr<CMetaTable> table = Read(TableBytes(std::vector<RecordWriter>{writer}));
    CMetaData* record = table->GetRecord(0);
    unsigned char* body = record->GetBody();

    int32_t storedOffset = 0;
    record->ReadInt(12, storedOffset);
    ASSERT_TRUE(record->InitMetaData(12));
    int32_t words[3];
    std::memcpy(words, body + 12, sizeof(words));
    EXPECT_EQ(words[0], 36);
    EXPECT_EQ(words[1], 36);
    EXPECT_EQ(words[2], 0);
    unsigned char* data = nullptr;
    std::memcpy(&data, body + 24, sizeof(data));
    EXPECT_EQ(data, body + storedOffset);
    EXPECT_TRUE(record->IsVectorReadable(12, 12, true));
    int32_t third = 0;
    std::memcpy(&third, data + 2 * 12, 4);
    EXPECT_EQ(third, 12);  // element 2 lies 24 bytes on

    // A second conversion leaves the field as it is.
    ASSERT_TRUE(record->InitMetaData(12));
    std::memcpy(&data, body + 24, sizeof(data));
    EXPECT_EQ(data, body + storedOffset);

    // Length 0: byte size 0, the other words as stored.
    unsigned char before[20];
    std::memcpy(before, body + 32, 20);
    ASSERT_TRUE(record->InitMetaData(32));
    EXPECT_EQ(std::memcmp(before + 4, body + 36, 16), 0);
    int32_t size = -1;
    record->ReadInt(32, size);
    EXPECT_EQ(size, 0);

    // Strings: no text before the conversion, the text after it.
    EXPECT_EQ(Text(record, 52), "<null>");
    ASSERT_TRUE(record->InitMetaData(52));
    EXPECT_EQ(Text(record, 52), "tiger");
    EXPECT_EQ(Text(record, 32), "");  // an empty converted field with a stored data word

    // A text without its terminator ends with its bytes.
    std::unique_ptr<CMetaTable> unterminated =
        Read(TableBytes(std::vector<RecordWriter>{RecordWriter::Main(2).Vector("abc")}));
    CMetaData* abc = unterminated->GetRecord(0);
    ASSERT_TRUE(abc->InitMetaData(12));
    size_t length = 0;
    bool terminated = true;
    ASSERT_NE(abc->GetText(12, length, terminated), nullptr);
    EXPECT_EQ(length, 3u);
    EXPECT_FALSE(terminated);

    // Outside the record: refused, nothing changed.
    std::string error;
    EXPECT_FALSE(record->InitMetaData(record->GetBodySize() - 19, &error));
    EXPECT_NE(error.find("outside the record"), std::string::npos);
    EXPECT_FALSE(record->IsVectorReadable(record->GetBodySize() - 8, 4, false));
}

TEST(MetaVectorConversion, RefusesDataOutsideTheRecordAndNeverFreesTableArrays) {
    std::string field;
    metatables::PutInt32(field, 4);     // data offset
    metatables::PutInt32(field, 4000);  // data length beyond the body
    metatables::PutInt32(field, 1);     // "owned": a damaged file cannot make this free anything
    field += std::string("\x10\x20\x30\x40\x50\x60\x70\x00", 8);
    std::unique_ptr<CMetaTable> table = Read(TableBytes(std::vector<RecordWriter>{RecordWriter::Main(1).Raw(field)}));
    CMetaData* record = table->GetRecord(0);
    const std::string before(reinterpret_cast<char*>(record->GetBody()), record->GetBodySize());
    EXPECT_FALSE(record->InitMetaData(12));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record->GetBody()), record->GetBodySize()), before);
    EXPECT_FALSE(record->IsVectorReadable(12, 4, false));

    // Owned with a sane length: converted in place, the stored pointer is not freed.
    std::memcpy(record->GetBody() + 16, "\x04\x00\x00\x00", 4);
    ASSERT_TRUE(record->InitMetaData(12));
    EXPECT_TRUE(record->IsVectorReadable(12, 4, true));

    // A table's catalogue conversion checks every field first and converts nothing on failure.
    std::unique_ptr<CMetaTable> two = Read(TableBytes(std::vector<RecordWriter>{
        RecordWriter::Main(1).String("ok"), RecordWriter::Main(2).Raw(field.substr(0, 8) + std::string(12, '\0'))}));
    const int offsets[] = {12};
    std::string error;
    EXPECT_FALSE(two->ConvertVectorFields(offsets, 1, error));
    EXPECT_NE(error.find("record 1"), std::string::npos) << error;
    EXPECT_EQ(Text(two->GetRecord(0), 12), "<null>");
}

// A language record's vectors count from the language record's own body.
TEST(MetaVectorConversion, LanguageVectorsPointIntoTheLanguageRecord) {
    std::unique_ptr<CMetaTable> table =
        Read(TableBytes(std::vector<RecordWriter>{RecordWriter::Language(5).String("Tiger I")}), true);
    CMetaData_Language* record = table->GetLanguageRecord(0);
    ASSERT_TRUE(record->InitMetaData(4));
    EXPECT_EQ(Text(record, 4), "Tiger I");
}

class MetaManagers : public ::testing::Test {
protected:
    void SetUp() override {
        SetBundleDirectory(tmp.path().c_str());
        const std::wstring root(tmp.path().begin(), tmp.path().end());
        SetFileRootDirectoryW(root.c_str());
        meta = CMetaManager::GetMetaManager(1);
        resources = CMetaResouceDataManager::GetManager(1);
    }
    void TearDown() override {
        meta->UnloadMetaData();
        EXPECT_EQ(GetMetaBufferCount(), 0);
        resources->ReleaseInstance();
        meta->ReleaseInstance();
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
    }

    void Write(const std::string& relative, const std::string& bytes) { tmp.write(relative, bytes); }

    void WriteCatalogues() {
        for (int type = 0; type < 7; ++type)
            Write(metatables::CataloguePath(type), metatables::CatalogueBytes(type, {30 + type, 10, 20}));
    }

    testsupport::TempDir tmp;
    CMetaManager* meta = nullptr;
    CMetaResouceDataManager* resources = nullptr;
};

TEST_F(MetaManagers, LoadsATableWithItsLanguageTable) {
    Write("gamedata/items/tank.ovl",
          TableBytes(std::vector<RecordWriter>{RecordWriter::Main(1).Int(10), RecordWriter::Main(2).Int(20),
                                               RecordWriter::Main(1).Int(11)}));
    // The language number in plain decimal: language 12.
    Write("gamedata/language/12/items/tank_str.ovl",
          TableBytes(std::vector<RecordWriter>{RecordWriter::Language(2).String("two"),
                                               RecordWriter::Language(9).String("nobody")}));
    EXPECT_EQ(CMetaManager::LanguageTablePath("Tank", "Items", 12), "gamedata\\language\\12\\Items\\Tank_str.ovl");
    ASSERT_TRUE(meta->LoadMetaData(3, "Tank", "Items", 12));
    CMetaManager::IdMap* records = meta->GetMetaDatas(3);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->size(), 2u);
    int32_t value = 0;
    meta->GetMetaData(3, 1)->ReadInt(12, value);
    EXPECT_EQ(value, 11);  // the later record of an id wins
    EXPECT_EQ(meta->GetMetaData(3, 1)->GetLanguage(), nullptr);
    CMetaData_Language* two = meta->GetMetaData(3, 2)->GetLanguage();
    ASSERT_NE(two, nullptr);
    two->InitMetaData(4);
    EXPECT_EQ(Text(two, 4), "two");
    meta->GetMetaData(3, 2)->ReadInt(CMetaData::kLanguageSlotOffset, value);
    EXPECT_NE(value, 0);  // the slot says a language record is attached

    // Lookups of what is not loaded return null and create nothing.
    EXPECT_EQ(meta->GetMetaData(3, 99), nullptr);
    EXPECT_EQ(meta->GetMetaData(4, 1), nullptr);
    EXPECT_EQ(meta->GetMetaDatas(4), nullptr);

    // A second table of the same type: its records join, replacing by id; a language record that
    // matches a record of the earlier load is attached to it as well.
    Write("gamedata/items/more.ovl", TableBytes(std::vector<RecordWriter>{RecordWriter::Main(2).Int(21)}));
    Write("gamedata/items/extra.ovl", TableBytes(std::vector<RecordWriter>{RecordWriter::Main(5).Int(50)}));
    Write("gamedata/language/12/items/extra_str.ovl",
          TableBytes(std::vector<RecordWriter>{RecordWriter::Language(1).String("one")}));
    ASSERT_TRUE(meta->LoadMetaData(3, "more", "items", 12));
    ASSERT_TRUE(meta->LoadMetaData(3, "extra", "items", 12));
    EXPECT_EQ(records->size(), 3u);
    meta->GetMetaData(3, 2)->ReadInt(12, value);
    EXPECT_EQ(value, 21);
    EXPECT_NE(meta->GetMetaData(3, 1)->GetLanguage(), nullptr);
}

TEST_F(MetaManagers, RefusedTablesChangeNothing) {
    Write("gamedata/items/tank.ovl", TableBytes(std::vector<RecordWriter>{RecordWriter::Main(1).Int(10)}));
    ASSERT_TRUE(meta->LoadMetaData(3, "tank", "items", 0));
    const int buffers = GetMetaBufferCount();

    testing::internal::CaptureStdout();
    EXPECT_FALSE(meta->LoadMetaData(3, "missing", "items", 0));
    EXPECT_FALSE(meta->LoadMetaData(4, "missing", "items", 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Open file:gamedata\\items\\missing.ovl Filed\nOpen file:gamedata\\items\\missing.ovl Filed\n");
    EXPECT_EQ(meta->GetMetaDatas(4), nullptr);  // a type whose main table was missing

    // A truncated table: refused with a message, the loaded records stay.
    const std::string damaged = TableBytes(std::vector<RecordWriter>{RecordWriter::Main(1).Int(99)});
    Write("gamedata/items/bad.ovl", damaged.substr(0, damaged.size() - 2));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(meta->LoadMetaData(3, "bad", "items", 0));
    const std::string message = testing::internal::GetCapturedStdout();
    EXPECT_NE(message.find("gamedata\\items\\bad.ovl"), std::string::npos) << message;
    EXPECT_NE(message.find("runs past the end of the file"), std::string::npos) << message;
    int32_t value = 0;
    meta->GetMetaData(3, 1)->ReadInt(12, value);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(GetMetaBufferCount(), buffers);

    // A damaged language table: the main table loads, the language table is skipped.
    Write("gamedata/items/good.ovl", TableBytes(std::vector<RecordWriter>{RecordWriter::Main(8).Int(80)}));
    Write("gamedata/language/0/items/good_str.ovl", "\x05\x00");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(meta->LoadMetaData(3, "good", "items", 0));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("good_str.ovl"), std::string::npos);
    EXPECT_EQ(meta->GetMetaData(3, 8)->GetLanguage(), nullptr);
}

// Unloading frees every table and empties both managers: nothing points into freed buffers.
TEST_F(MetaManagers, UnloadEmptiesBothManagers) {
    Write("gamedata/items/tank.ovl", TableBytes(std::vector<RecordWriter>{RecordWriter::Main(1).Int(10)}));
    WriteCatalogues();
    ASSERT_TRUE(meta->LoadMetaData(3, "tank", "items", 0));
    ASSERT_TRUE(resources->Initialize());
    CMetaManager::IdMap* records = meta->GetMetaDatas(3);
    CMetaData* record = meta->GetMetaData(3, 1);
    ASSERT_NE(resources->GetFirstMeta(2), nullptr);
    EXPECT_TRUE(IsLiveMetaRecord(record));

    meta->UnloadMetaData();
    EXPECT_EQ(GetMetaBufferCount(), 0);
    EXPECT_FALSE(IsLiveMetaRecord(record));
    EXPECT_EQ(records->size(), 0u);  // a map a script still holds is empty, not freed
    EXPECT_EQ(meta->GetMetaDatas(3), nullptr);
    EXPECT_EQ(meta->GetMetaData(3, 1), nullptr);
    for (int type = 0; type < 7; ++type) {
        EXPECT_EQ(resources->GetMetaCount(type), 0);
        EXPECT_EQ(resources->GetFirstMeta(type), nullptr);
    }
    EXPECT_EQ(resources->GetNextMeta(2), nullptr);  // the walk ended with the unload

    // Loading again reuses the same map.
    ASSERT_TRUE(meta->LoadMetaData(3, "tank", "items", 0));
    EXPECT_EQ(meta->GetMetaDatas(3), records);
    EXPECT_EQ(records->size(), 1u);
}

TEST_F(MetaManagers, CataloguesLoadConvertedAndWalkInIdOrder) {
    WriteCatalogues();
    ASSERT_TRUE(resources->Initialize(0, "", 1));
    for (int type = 0; type < 7; ++type) {
        std::vector<int> ids;
        for (CMetaData* r = resources->GetFirstMeta(type); r; r = resources->GetNextMeta(type))
            ids.push_back(r->GetId());
        EXPECT_EQ(ids, (std::vector<int>{10, 20, 30 + type})) << type;
        EXPECT_EQ(resources->GetNextMeta(type), nullptr);  // and stays at the end
        EXPECT_EQ(resources->GetNextMeta(type), nullptr);
    }
    // Vector fields are converted: paths, names and flags read as texts.
    EXPECT_EQ(Text(resources->GetFirstMeta(0), 36), "body;turret;gun");
    CMetaData* material = resources->GetFirstMeta(4);
    EXPECT_EQ(Text(material, 12), "material\\steel10.p3d");
    EXPECT_EQ(Text(material, 32), "steel10");
    EXPECT_EQ(Text(material, 52), "ALPHA | SHADOW");
    CMetaData* sound = resources->GetFirstMeta(5);
    EXPECT_EQ(Text(sound, 32), "Loop;3D");
    float volume = 0;
    sound->ReadFloat(56, volume);
    EXPECT_EQ(volume, 0.5f);
    CMetaData* effect = resources->GetFirstMeta(6);
    int32_t effectId = 0;
    effect->ReadInt(12, effectId);
    EXPECT_EQ(effectId, 1010);
    EXPECT_EQ(Text(effect, 16), "effect\\fire10.xml");
    EXPECT_EQ(Text(effect, 36), "");

    EXPECT_EQ(resources->GetFirstMeta(7), nullptr);
    EXPECT_EQ(resources->GetNextMeta(-1), nullptr);

    // Two walks of one type share the iterator; a second Initialize replaces records by id.
    Write(metatables::CataloguePath(1), metatables::CatalogueBytes(1, {20, 40}));
    ASSERT_TRUE(resources->Initialize());
    EXPECT_EQ(resources->GetMetaCount(1), 4);
    EXPECT_EQ(Text(resources->GetFirstMeta(1), 12), "bones\\tank10.bon");
}

TEST_F(MetaManagers, AMissingOrDamagedCatalogueStopsInitialize) {
    WriteCatalogues();
    Write(metatables::CataloguePath(3), metatables::CatalogueBytes(3, {}));  // empty
    std::filesystem::remove(tmp.path() + "/" + metatables::CataloguePath(4));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(resources->Initialize());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Open file:GameData\\Material\\MetaMaterialInfo.ovl Filed\n");
    EXPECT_EQ(resources->GetMetaCount(2), 3);
    EXPECT_EQ(resources->GetFirstMeta(3), nullptr);  // an empty catalogue
    for (int type = 4; type < 7; ++type)
        EXPECT_EQ(resources->GetMetaCount(type), 0);

    // A sound record whose second vector points past its record refuses the catalogue.
    WriteCatalogues();
    metatables::RecordWriter bad = metatables::CatalogueRecord(5, 77);
    std::string body = bad.Body();
    std::memcpy(&body[36], "\x00\x10\x00\x00", 4);  // 4096 bytes of play-mode text
    Write(metatables::CataloguePath(5), TableBytes(std::vector<std::string>{body}));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(resources->Initialize());
    const std::string message = testing::internal::GetCapturedStdout();
    EXPECT_NE(message.find("MetaSoundInfo.ovl"), std::string::npos) << message;
    EXPECT_EQ(resources->GetMetaCount(5), 0);
    EXPECT_EQ(resources->GetMetaCount(4), 3);
}

}  // namespace
