#pragma once
// Writers of the data table formats, for tests, fuzz seeds and tools/metagen: ".ovl" record
// tables (main and language records with int, float, bool, Int64, array, string and vector
// fields), the seven resource catalogues, the sample bundle's small table set, and UTF-32 tab
// tables. Header-only and free of client code, so that the generator links nothing.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace metatables {

inline void PutInt32(std::string& out, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void PutFloat(std::string& out, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    PutInt32(out, static_cast<int32_t>(bits));
}

// One record body: fields appended in order at increasing body offsets; vector and string fields
// write their 20-byte header in place and their data into a tail after the fixed fields, with the
// data offset counted from the body's start (as the format says).
class RecordWriter {
public:
    // A main record: header word, language slot 0, id.
    static RecordWriter Main(int32_t id) {
        RecordWriter r;
        r.Int(0).Int(0).Int(id);
        return r;
    }
    // A language record: the id of its main record.
    static RecordWriter Language(int32_t ownerId) {
        RecordWriter r;
        r.Int(ownerId);
        return r;
    }

    int Offset() const { return static_cast<int>(m_Fixed.size()); }

    RecordWriter& Int(int32_t value) {
        PutInt32(m_Fixed, value);
        return *this;
    }
    RecordWriter& Float(float value) {
        PutFloat(m_Fixed, value);
        return *this;
    }
    RecordWriter& Bool(bool value) {
        m_Fixed.push_back(value ? 1 : 0);
        return *this;
    }
    RecordWriter& Int64(int64_t value) {
        PutInt32(m_Fixed, static_cast<int32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu));
        PutInt32(m_Fixed, static_cast<int32_t>(static_cast<uint64_t>(value) >> 32));
        return *this;
    }
    RecordWriter& Raw(const std::string& bytes) {
        m_Fixed += bytes;
        return *this;
    }
    // A string field: the text and its terminator in the tail.
    RecordWriter& String(const std::string& text) { return Vector(text + std::string(1, '\0')); }
    // A vector field of 4-byte cells (ints or floats as raw bits; arrays are their cells in order).
    RecordWriter& Cells(const std::vector<int32_t>& cells) {
        std::string data;
        for (int32_t c : cells)
            PutInt32(data, c);
        return Vector(data);
    }
    RecordWriter& FloatCells(const std::vector<float>& cells) {
        std::string data;
        for (float c : cells)
            PutFloat(data, c);
        return Vector(data);
    }
    // A vector field of raw bytes; an empty one stores offset and length 0.
    RecordWriter& Vector(const std::string& data) {
        m_Vectors.push_back({Offset(), static_cast<int>(m_Tail.size()), static_cast<int>(data.size())});
        m_Tail += data;
        // Keep later tail data on 4-byte boundaries.
        while (m_Tail.size() % 4 != 0)
            m_Tail.push_back(0);
        m_Fixed.append(20, '\0');
        // The data word and the unread word hold bytes a reader must not trust.
        m_Fixed[m_Fixed.size() - 8] = 0x5A;
        m_Fixed[m_Fixed.size() - 1] = 0x7F;
        return *this;
    }

    std::string Body() const {
        std::string body = m_Fixed + m_Tail;
        for (const VectorField& v : m_Vectors) {
            std::string header;
            PutInt32(header, v.length ? Offset() + v.tailOffset : 0);
            PutInt32(header, v.length);
            body.replace(static_cast<size_t>(v.fieldOffset), 8, header);
        }
        return body;
    }

private:
    struct VectorField {
        int fieldOffset;
        int tailOffset;
        int length;
    };
    std::string m_Fixed;
    std::string m_Tail;
    std::vector<VectorField> m_Vectors;
};

// A table file: the count, then each body with its length.
inline std::string TableBytes(const std::vector<std::string>& bodies) {
    std::string out;
    PutInt32(out, static_cast<int32_t>(bodies.size()));
    for (const std::string& body : bodies) {
        PutInt32(out, static_cast<int32_t>(body.size()));
        out += body;
    }
    return out;
}

inline std::string TableBytes(const std::vector<RecordWriter>& records) {
    std::vector<std::string> bodies;
    for (const RecordWriter& r : records)
        bodies.push_back(r.Body());
    return TableBytes(bodies);
}

// ---- The seven resource catalogues ---------------------------------------------------------------

struct Catalogue {
    const char* directory;
    const char* fileName;
};
inline const Catalogue& CatalogueOf(int type) {
    static const Catalogue catalogues[7] = {
        {"models", "MetaModelInfo"},         {"bones", "MetaBoneInfo"},        {"Effect", "MetaEffectInfo"},
        {"Effect", "MetaEffectPackageInfo"}, {"Material", "MetaMaterialInfo"}, {"Sound", "MetaSoundInfo"},
        {"Effect", "MetaEffectFileInfo"},
    };
    return catalogues[type];
}

// Where the file layer finds a catalogue below a bundle: "gamedata/<dir>/<name>.ovl" lower-cased.
inline std::string CataloguePath(int type) {
    std::string path =
        std::string("gamedata/") + CatalogueOf(type).directory + "/" + CatalogueOf(type).fileName + ".ovl";
    for (char& c : path)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return path;
}

// One catalogue record of the type, its vector fields at the catalogue's offsets:
//   0 models: path (12), mask flag int (32), mesh list (36)
//   1 bones, 2 effects, 3 effect packages: path (12)
//   4 materials: path (12), material name (32), load flags (52)
//   5 sounds: path (12), play mode (32), buffer number int (52), volume scale float (56)
//   6 effect files: effect id int (12), path (16), note (36)
inline RecordWriter CatalogueRecord(int type, int32_t id) {
    const std::string n = std::to_string(id);
    RecordWriter r = RecordWriter::Main(id);
    switch (type) {
    case 0:
        r.String("model\\tank" + n + ".p3d").Int(id % 2).String("body;turret;gun");
        break;
    case 1:
        r.String("bones\\tank" + n + ".bon");
        break;
    case 2:
        r.String("effect\\spark" + n + ".emt");
        break;
    case 3:
        r.String("effect\\package" + n + ".eff");
        break;
    case 4:
        r.String("material\\steel" + n + ".p3d").String("steel" + n).String("ALPHA | SHADOW");
        break;
    case 5:
        r.String("sound\\shot" + n + ".ogg").String("Loop;3D").Int(2).Float(0.5f);
        break;
    default:
        r.Int(1000 + id).String("effect\\fire" + n + ".xml").String("");
        break;
    }
    return r;
}

// The catalogue of the type with records of the given ids (in this order).
inline std::string CatalogueBytes(int type, const std::vector<int32_t>& ids) {
    std::vector<RecordWriter> records;
    for (int32_t id : ids)
        records.push_back(CatalogueRecord(type, id));
    return TableBytes(records);
}

// ---- The sample table set ------------------------------------------------------------------------

// The sample bundle's tank table ("gamedata\sample\SampleTank.ovl", type 1 in the sample script)
// and its language table for language 1. Main record layout (body offsets):
//   12 name (string), 32 level (int), 36 speed (float), 40 armour (Array3<int,float,int>),
//   52 ammunition (MetaVector<int>), 72 tracked (bool), 76 serial (Int64)
// Language record: 4 title (string).
struct SampleTank {
    int32_t id;
    const char* name;
    int32_t level;
    float speed;
    int32_t armourFront;
    float armourRatio;
    int32_t armourRear;
    std::vector<int32_t> ammunition;
    bool tracked;
    int64_t serial;
    const char* title;  // null: no language record
};

inline const std::vector<SampleTank>& SampleTanks() {
    static const std::vector<SampleTank> tanks = {
        {101, "T-34", 3, 54.5f, 45, 0.75f, 40, {1, 2, 5}, true, 5000000001LL, "Medium tank T-34"},
        {102, "Tiger", 5, 38.0f, 100, 0.5f, 80, {2, 6}, true, -7, "Heavy tank Tiger"},
        {103, "Scout", 1, 70.25f, 12, 1.0f, 10, {}, false, 42, nullptr},
    };
    return tanks;
}

inline const char* SampleTablePath() {
    return "gamedata/sample/sampletank.ovl";
}
inline const char* SampleLanguagePath() {
    return "gamedata/language/1/sample/sampletank_str.ovl";
}

inline RecordWriter SampleTankRecord(const SampleTank& t) {
    RecordWriter r = RecordWriter::Main(t.id);
    r.String(t.name).Int(t.level).Float(t.speed).Int(t.armourFront).Float(t.armourRatio).Int(t.armourRear);
    r.Cells(t.ammunition).Bool(t.tracked).Raw(std::string(3, '\0')).Int64(t.serial);
    return r;
}

inline std::string SampleTableBytes() {
    std::vector<RecordWriter> records;
    for (const SampleTank& t : SampleTanks())
        records.push_back(SampleTankRecord(t));
    return TableBytes(records);
}

inline std::string SampleLanguageBytes() {
    std::vector<RecordWriter> records;
    for (const SampleTank& t : SampleTanks())
        if (t.title)
            records.push_back(RecordWriter::Language(t.id).String(t.title));
    // A language record whose main record does not exist is ignored by the loader.
    records.push_back(RecordWriter::Language(999).String("Nobody's tank"));
    return TableBytes(records);
}

// ---- UTF-32 tab tables -----------------------------------------------------------------------------

// The UTF-8 text as 32-bit little-endian units.
inline std::string Utf32(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = c;
        int extra = 0;
        if (c >= 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        }
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        PutInt32(out, static_cast<int32_t>(cp));
    }
    return out;
}

// ---- Files -------------------------------------------------------------------------------------------

// Writes bytes to root/relative, creating the folders on the way. False when it cannot.
inline bool WriteFileUnder(const std::string& root, const std::string& relative, const std::string& bytes) {
    const std::string path = root + "/" + relative;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace metatables
