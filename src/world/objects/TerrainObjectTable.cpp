// Readers and writers of the object table files (scene.fl, scene.al, scene.ol).
#include "world/objects/TerrainObjectTable.h"

#include "foundation/LittleEndian.h"

#include <cmath>
#include <cstring>

namespace D3D_Engine {

namespace {

// Upper bound on a stored name's length in bytes, applied by NameLength to every name of the model
// and animation tables. The error text there spells the number out, so both have to change
// together.
constexpr uint32_t kMaxName = 259;

// Forward-only cursor over a caller-owned buffer, which has to outlive it. Every read checks the
// remaining bytes first and returns false when they are too few, so the parsers can chain reads
// with || and stop at the first failure.
class Reader {
public:
    // A null buffer counts as empty whatever size is passed, so the first read of a value fails
    // instead of dereferencing it.
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}
    // Cannot wrap below zero, because m_pos only advances after a check against this same value.
    size_t Left() const { return m_size - m_pos; }
    bool Bytes(void* out, size_t n) {
        // Comparing with what is left, rather than testing m_pos + n against the size, keeps a
        // huge n from overflowing the sum.
        if (n > Left())
            return false;
        // An empty read may come with a null m_data, and memcpy does not accept null pointers even
        // for zero bytes.
        if (n)
            std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    bool U32(uint32_t& v) {
        uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        v = LittleEndian::Read32(b);
        return true;
    }
    bool I32(int32_t& v) {
        uint32_t u;
        if (!U32(u))
            return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool I16(int16_t& v) {
        uint8_t b[2];
        if (!Bytes(b, 2))
            return false;
        v = static_cast<int16_t>(LittleEndian::Read16(b));
        return true;
    }
    bool F32(float& v) {
        uint32_t u;
        if (!U32(u))
            return false;
        // Copies the bit pattern instead of converting the number, so NaN and infinity come
        // through too; ParseObjectTable tests for them afterwards.
        std::memcpy(&v, &u, 4);
        return true;
    }
    // A failure part way leaves the earlier floats filled and their bytes consumed, so the caller
    // has to give up on the whole record.
    bool Floats(float* v, int n) {
        for (int i = 0; i < n; ++i)
            if (!F32(v[i]))
                return false;
        return true;
    }
    bool Text(uint32_t length, std::string& out) {
        // Checked before the string is built, so a wrong length cannot trigger a large allocation
        // or a read past the buffer.
        if (length > Left())
            return false;
        out.assign(reinterpret_cast<const char*>(m_data + m_pos), length);
        m_pos += length;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Growing byte buffer that mirrors Reader's encodings. Its writes report no status, and the table
// writers move `bytes` out when they are done.
class Writer {
public:
    std::vector<uint8_t> bytes;
    void U32(uint32_t v) {
        // Emits the lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34
        // 12.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void I16(int16_t v) {
        const auto u = static_cast<uint16_t>(v);
        bytes.push_back(static_cast<uint8_t>(u));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    void F32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void Floats(const float* v, int n) {
        for (int i = 0; i < n; ++i)
            F32(v[i]);
    }
    void Text(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
};

// Always returns false, so a parser can record the message and leave in a single return statement.
bool Fail(std::string& error, const std::string& text) {
    error = text;
    return false;
}

// A count of records of at least `minBytes` each that the remaining bytes can hold.
bool Count(Reader& r, size_t minBytes, int32_t& count, const char* what, std::string& error) {
    if (!r.I32(count))
        return Fail(error, std::string("the ") + what + " count is cut short");
    // Dividing the remaining bytes avoids an overflow that count * minBytes could have. With 100
    // bytes left and 24 per record, 4 passes and 5 is refused. Callers resize their vectors only
    // after this, which ties the allocation to the real input size.
    if (count < 0 || static_cast<size_t>(count) > r.Left() / minBytes)
        return Fail(error, std::string("the ") + what + " count " + std::to_string(count) + " does not fit the file");
    return true;
}

bool NameLength(Reader& r, uint32_t& length, const char* what, size_t record, std::string& error) {
    if (!r.U32(length))
        return Fail(error, "record " + std::to_string(record) + ": its " + what + " length is cut short");
    if (length > kMaxName)
        return Fail(error, "record " + std::to_string(record) + ": its " + what + " length " + std::to_string(length) +
                               " is over 259 bytes");
    return true;
}

}  // namespace

// Fills a local table and moves it into `out` only after the last record has passed; that is how
// each early return leaves the caller's table untouched.
bool ParseObjectModelTable(const uint8_t* data, size_t size, ObjectModelTable& out, std::string& error) {
    Reader r(data, size);
    ObjectModelTable t;
    uint32_t reserved[2];
    int32_t count = 0;
    if (!r.U32(t.headerFlags) || !r.U32(reserved[0]) || !r.U32(reserved[1]))
        return Fail(error, "the model table header is cut short");
    // 12 bytes is the smallest record: the flags and two name lengths, with both names empty and
    // no optional field.
    if (!Count(r, 12, count, "model", error))
        return false;
    t.models.resize(static_cast<size_t>(count));
    for (size_t i = 0; i < t.models.size(); ++i) {
        ObjectTableModel& m = t.models[i];
        uint32_t flags = 0, l1 = 0, l2 = 0;
        if (!r.U32(flags))
            return Fail(error, "model " + std::to_string(i) + " is cut short");
        // Both lengths precede both names in the file, so they have to be read before either text.
        if (!NameLength(r, l1, "file name", i, error) || !NameLength(r, l2, "mesh name", i, error))
            return false;
        if (!r.Text(l1, m.file) || !r.Text(l2, m.mesh))
            return Fail(error, "model " + std::to_string(i) + ": its names run past the end of the file");
        // The flags word is consumed in either case but dropped when the header does not declare
        // it valid. The render order test below uses the filtered value: with header 0x1 and
        // stored flags 0x4, m.flags is 0 and no render order is read.
        m.flags = (t.headerFlags & TERRAIN_MODEL_FLAGS_FLAGS) ? flags : 0;
        if ((t.headerFlags & TERRAIN_MODEL_FLAGS_PRTUVCHANNEL) && !r.I32(m.prtUVChannel))
            return Fail(error, "model " + std::to_string(i) + ": its PRT UV channel is cut short");
        if ((m.flags & TERRAIN_MODEL_FLAGS_RENDERORDER) && !r.I32(m.renderOrder))
            return Fail(error, "model " + std::to_string(i) + ": its render order is cut short");
    }
    out = std::move(t);
    return true;
}

bool ParseObjectAnimateTable(const uint8_t* data, size_t size, std::vector<ObjectTableAnimate>& out,
                             std::string& error) {
    Reader r(data, size);
    uint32_t reserved[3];
    int32_t count = 0;
    if (!r.U32(reserved[0]) || !r.U32(reserved[1]) || !r.U32(reserved[2]))
        return Fail(error, "the animation table header is cut short");
    // 24 bytes is six 32-bit fields: index, three name lengths, the carried word and the entry
    // count.
    if (!Count(r, 24, count, "animation record", error))
        return false;
    std::vector<ObjectTableAnimate> t(static_cast<size_t>(count));
    for (size_t i = 0; i < t.size(); ++i) {
        ObjectTableAnimate& a = t[i];
        // The stored index is read only to step past it; a record's place in the vector is its
        // position in the file.
        uint32_t index = 0, l1 = 0, l2 = 0, l3 = 0;
        if (!r.U32(index))
            return Fail(error, "animation record " + std::to_string(i) + " is cut short");
        if (!NameLength(r, l1, "BON file name", i, error) || !NameLength(r, l2, "bone-group name", i, error) ||
            !NameLength(r, l3, "animation table name", i, error))
            return false;
        if (!r.Text(l1, a.bon) || !r.Text(l2, a.group) || !r.Text(l3, a.table))
            return Fail(error, "animation record " + std::to_string(i) + ": its names run past the end of the file");
        int32_t entries = 0;
        if (!r.U32(a.word))
            return Fail(error, "animation record " + std::to_string(i) + " is cut short");
        // An entry takes exactly 12 bytes: flags, animation id and speed.
        if (!Count(r, 12, entries, "animation entry", error))
            return false;
        a.entries.resize(static_cast<size_t>(entries));
        for (ObjectTableAnimateEntry& e : a.entries)
            if (!r.U32(e.flags) || !r.I32(e.animation) || !r.F32(e.speed))
                return Fail(error, "animation record " + std::to_string(i) + ": an entry is cut short");
    }
    out = std::move(t);
    return true;
}

// Needs the size of the already parsed model table as modelCount. Like the other parsers it works
// on a local vector, so a bad slot anywhere discards all of them.
bool ParseObjectTable(const uint8_t* data, size_t size, int modelCount, std::vector<ObjectTableObject>& out,
                      std::string& error) {
    Reader r(data, size);
    int32_t count = 0;
    // The minimum is 1 because an unused slot consists of its used byte alone.
    if (!Count(r, 1, count, "object", error))
        return false;
    std::vector<ObjectTableObject> t(static_cast<size_t>(count));
    for (size_t i = 0; i < t.size(); ++i) {
        ObjectTableObject& o = t[i];
        const std::string at = "object " + std::to_string(i);
        uint8_t used = 0;
        if (!r.Bytes(&used, 1))
            return Fail(error, at + " is cut short");
        if (used > 1)
            return Fail(error, at + ": its used byte is " + std::to_string(used));
        o.used = used == 1;
        // An unused slot stays in the vector with default fields, so the slots after it keep their
        // indices.
        if (!o.used)
            continue;
        // The fixed part is 104 bytes: three 32-bit fields, 16 matrix floats from _11 on, two
        // corners of three floats, and the group.
        if (!r.U32(o.flags) || !r.I32(o.id) || !r.I32(o.model) || !r.Floats(&o.placement._11, 16) ||
            !r.Floats(o.boxMin, 3) || !r.Floats(o.boxMax, 3) || !r.I32(o.group))
            return Fail(error, at + " is cut short");
        if (o.model < 0 || o.model >= modelCount)
            return Fail(error, at + ": model index " + std::to_string(o.model) + " is outside the model table of " +
                                   std::to_string(modelCount));
        // Once one read fails, `ok` short-circuits all later ones, so a single test after the
        // chain covers every optional field.
        bool ok = true;
        // The optional fields follow in file order, not bit order: 0x100 is read after 0x8000.
        // WriteObjectTable has to keep the same sequence. For flags 0x180, 4 bytes of render flags
        // and 8 of PRT data follow, so the slot takes 1 + 104 + 12 = 117 bytes.
        const uint32_t f = o.flags;
        // Either bit announces the same pair of integers, and both bits together still mean one
        // pair.
        if (f & (TERRAIN_OBJECT_FLAGS_SKIN_BIND | TERRAIN_OBJECT_FLAGS_RIGID_BIND))
            ok = ok && r.I32(o.animate) && r.I32(o.animation);
        if (f & TERRAIN_OBJECT_FLAGS_RENDERFLAG)
            ok = ok && r.U32(o.renderFlags);
        if (f & TERRAIN_OBJECT_FLAGS_RENDEROPTION)
            ok = ok && r.I32(o.alpha);
        if (f & TERRAIN_OBJECT_FLAGS_VISIBLERANGE)
            ok = ok && r.I32(o.visibleRange);
        if (f & TERRAIN_OBJECT_FLAGS_RANDVALUE)
            ok = ok && r.I32(o.randomValue);
        if (f & TERRAIN_OBJECT_FLAGS_UVTRANS)
            ok = ok && r.Floats(&o.uvTransform[0][0], 9);
        if (f & TERRAIN_OBJECT_FLAGS_PRTTEX)
            ok = ok && r.I32(o.prtNumber) && r.I16(o.prtFlag) && r.I16(o.prtSize);
        if (f & TERRAIN_OBJECT_FLAGS_BITMARK)
            ok = ok && r.U32(o.bitMark);
        if (f & TERRAIN_OBJECT_FLAGS_HIDEMARK)
            ok = ok && r.U32(o.hideMark);
        if (f & TERRAIN_OBJECT_FLAGS_PHYSICS)
            ok = ok && r.I32(o.physicsA) && r.F32(o.physicsB);
        if (f & TERRAIN_OBJECT_FLAGS_COLLSIONGROUP)
            ok = ok && r.I32(o.collisionGroup);
        if (!ok)
            return Fail(error, at + ": its optional fields are cut short");
        // -1, the field's default, is accepted; anything lower is refused.
        if ((f & TERRAIN_OBJECT_FLAGS_PRTTEX) && o.prtNumber < -1)
            return Fail(error, at + ": PRT number " + std::to_string(o.prtNumber) + " is negative");
        for (int k = 0; k < 16; ++k)
            if (!std::isfinite((&o.placement._11)[k]))
                return Fail(error, at + ": its placement is not finite");
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(o.boxMin[k]) || !std::isfinite(o.boxMax[k]))
                return Fail(error, at + ": its box is not finite");
    }
    out = std::move(t);
    return true;
}

std::vector<uint8_t> WriteObjectModelTable(const ObjectModelTable& table) {
    Writer w;
    w.U32(table.headerFlags);
    // Two reserved words, which the parser reads and discards.
    w.U32(0);
    w.U32(0);
    w.I32(static_cast<int32_t>(table.models.size()));
    for (const ObjectTableModel& m : table.models) {
        w.U32(m.flags);
        w.U32(static_cast<uint32_t>(m.file.size()));
        w.U32(static_cast<uint32_t>(m.mesh.size()));
        w.Text(m.file);
        w.Text(m.mesh);
        if (table.headerFlags & TERRAIN_MODEL_FLAGS_PRTUVCHANNEL)
            w.I32(m.prtUVChannel);
        if (m.flags & TERRAIN_MODEL_FLAGS_RENDERORDER)
            w.I32(m.renderOrder);
    }
    // `bytes` is a member of a local, not a local itself, so without std::move the return would
    // copy the buffer.
    return std::move(w.bytes);
}

std::vector<uint8_t> WriteObjectAnimateTable(const std::vector<ObjectTableAnimate>& table) {
    Writer w;
    w.U32(0);
    w.U32(0);
    w.U32(0);
    w.I32(static_cast<int32_t>(table.size()));
    for (size_t i = 0; i < table.size(); ++i) {
        const ObjectTableAnimate& a = table[i];
        // The index is regenerated from the record's position, so reordering the vector renumbers
        // the records.
        w.U32(static_cast<uint32_t>(i));
        w.U32(static_cast<uint32_t>(a.bon.size()));
        w.U32(static_cast<uint32_t>(a.group.size()));
        w.U32(static_cast<uint32_t>(a.table.size()));
        w.Text(a.bon);
        w.Text(a.group);
        w.Text(a.table);
        w.U32(a.word);
        w.I32(static_cast<int32_t>(a.entries.size()));
        for (const ObjectTableAnimateEntry& e : a.entries) {
            w.U32(e.flags);
            w.I32(e.animation);
            w.F32(e.speed);
        }
    }
    return std::move(w.bytes);
}

// Slots are written in vector order, unused ones included, which keeps slot numbers stable across
// a save and load.
std::vector<uint8_t> WriteObjectTable(const std::vector<ObjectTableObject>& objects) {
    Writer w;
    w.I32(static_cast<int32_t>(objects.size()));
    for (const ObjectTableObject& o : objects) {
        w.bytes.push_back(o.used ? 1 : 0);
        if (!o.used)
            continue;
        // The flags alone decide which optional fields are stored. An alpha of 128 without 0x400
        // is not written and loads back as the default 255, so set the bit along with the field.
        const uint32_t f = o.flags;
        w.U32(f);
        w.I32(o.id);
        w.I32(o.model);
        w.Floats(&o.placement._11, 16);
        w.Floats(o.boxMin, 3);
        w.Floats(o.boxMax, 3);
        w.I32(o.group);
        if (f & (TERRAIN_OBJECT_FLAGS_SKIN_BIND | TERRAIN_OBJECT_FLAGS_RIGID_BIND)) {
            w.I32(o.animate);
            w.I32(o.animation);
        }
        if (f & TERRAIN_OBJECT_FLAGS_RENDERFLAG)
            w.U32(o.renderFlags);
        if (f & TERRAIN_OBJECT_FLAGS_RENDEROPTION)
            w.I32(o.alpha);
        if (f & TERRAIN_OBJECT_FLAGS_VISIBLERANGE)
            w.I32(o.visibleRange);
        if (f & TERRAIN_OBJECT_FLAGS_RANDVALUE)
            w.I32(o.randomValue);
        if (f & TERRAIN_OBJECT_FLAGS_UVTRANS)
            w.Floats(&o.uvTransform[0][0], 9);
        // Eight bytes under one flag: a 32-bit number and two 16-bit values, in the order the
        // parser reads them.
        if (f & TERRAIN_OBJECT_FLAGS_PRTTEX) {
            w.I32(o.prtNumber);
            w.I16(o.prtFlag);
            w.I16(o.prtSize);
        }
        if (f & TERRAIN_OBJECT_FLAGS_BITMARK)
            w.U32(o.bitMark);
        if (f & TERRAIN_OBJECT_FLAGS_HIDEMARK)
            w.U32(o.hideMark);
        if (f & TERRAIN_OBJECT_FLAGS_PHYSICS) {
            w.I32(o.physicsA);
            w.F32(o.physicsB);
        }
        if (f & TERRAIN_OBJECT_FLAGS_COLLSIONGROUP)
            w.I32(o.collisionGroup);
    }
    return std::move(w.bytes);
}

}  // namespace D3D_Engine
