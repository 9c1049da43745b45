/*
 * Decodes a binary bone file held in memory through a bounds-checked cursor. ReadBonDirectory
 * reads the list of names and offsets. ReadBonGroup reads that list again, moves a new cursor to
 * the chosen entry's offset and reads the group header, then its bones one after another. Nothing
 * in the data marks where a bone or track begins, so each field must be read in file order and at
 * its exact width.
 */
#include "scene/anim/BonReader.h"

#include "foundation/LittleEndian.h"

#include <cstring>

namespace D3D_Engine {

namespace {

// Sequential little-endian reads that fail, rather than run past the end, on a short file.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size, size_t at) : m_data(data), m_size(size), m_at(at) {}

    size_t Remaining() const { return m_at <= m_size ? m_size - m_at : 0; }

    // Copies count bytes and moves on, or fails and leaves the position where it was. The other
    // reads build on this check or repeat it before they touch m_data.
    bool Bytes(void* out, size_t count) {
        if (count > Remaining())
            return false;
        if (count)
            std::memcpy(out, m_data + m_at, count);
        m_at += count;
        return true;
    }
    bool Int(int32_t* out) {
        uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        *out = LittleEndian::ReadInt32(b);
        return true;
    }
    bool Floats(float* out, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            int32_t bits = 0;
            if (!Int(&bits))
                return false;
            // The four bytes are assembled as an integer and then copied bit for bit into the
            // float, so the value does not depend on the byte order of the machine.
            std::memcpy(&out[i], &bits, 4);
        }
        return true;
    }
    bool Name(std::string* out) {
        int32_t length = 0;
        // The negative test comes before the cast to size_t, which would turn -1 into a huge
        // length. A length of zero is valid and gives an empty name.
        if (!Int(&length) || length < 0 || length > kBonMaxName || static_cast<size_t>(length) > Remaining())
            return false;
        out->assign(reinterpret_cast<const char*>(m_data + m_at), static_cast<size_t>(length));
        m_at += static_cast<size_t>(length);
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at;
};

bool Fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

// Reads a key count, the keys, an index count and the index records, in that order. A count of
// zero or less is accepted and means that no data follows it, so an empty track takes 8 bytes.
bool ReadTrack(Cursor& in, int32_t frameCount, int keyFloats, BonTrackRecord* track) {
    if (!in.Int(&track->keyCount))
        return false;
    if (track->keyCount > 0) {
        const size_t keyBytes = static_cast<size_t>(keyFloats) * 4;
        // Dividing the remaining bytes avoids a product that could overflow. With 100 bytes left
        // and 16-byte rotation keys, 6 keys pass and 7 are refused before the resize.
        if (static_cast<size_t>(track->keyCount) > in.Remaining() / keyBytes)
            return false;
        track->keys.resize(static_cast<size_t>(track->keyCount) * static_cast<size_t>(keyFloats));
        if (!in.Floats(track->keys.data(), track->keys.size()))
            return false;
    }
    if (!in.Int(&track->indexCount))
        return false;
    // The record size depends on keyCount, so the widths can be settled only after the keys are
    // read. 300 keys in a group of 1000 frames give 2 + 2 = 4 bytes a record.
    track->widths = BonWidthsFor(frameCount, track->keyCount);
    if (track->indexCount > 0) {
        const size_t recordBytes = static_cast<size_t>(track->widths.keyIndexWidth) + track->widths.frameWidth;
        if (static_cast<size_t>(track->indexCount) > in.Remaining() / recordBytes)
            return false;
        track->indexRecords.resize(static_cast<size_t>(track->indexCount) * recordBytes);
        if (!in.Bytes(track->indexRecords.data(), track->indexRecords.size()))
            return false;
    }
    return true;
}

}  // namespace

// Picks the narrowest layout by frame count first, then by key count. The limits are inclusive
// because indices start at 0: 256 keys use indices 0 to 255, which fit one byte. Up to 65536
// frames the key index is at most 2 bytes wide, whatever the key count.
BonTrackWidths BonWidthsFor(int32_t frameCount, int32_t keyCount) {
    BonTrackWidths w;
    if (frameCount <= 65536) {
        w.code = keyCount <= 256 ? 0 : 1;
        w.keyIndexWidth = keyCount <= 256 ? 1 : 2;
        w.frameWidth = 2;
    } else if (keyCount <= 256) {
        w.code = 2, w.keyIndexWidth = 1, w.frameWidth = 4;
    } else if (keyCount <= 65536) {
        w.code = 3, w.keyIndexWidth = 2, w.frameWidth = 4;
    } else {
        w.code = 4, w.keyIndexWidth = 4, w.frameWidth = 4;
    }
    return w;
}

bool ReadBonDirectory(const uint8_t* data, size_t size, std::vector<BonDirectoryEntry>* out, std::string* error) {
    out->clear();
    Cursor in(data, size, 0);
    int32_t unused = 0, count = 0;
    if (!in.Int(&unused) || !in.Int(&count))
        return Fail(error, "BON file too short for its header");
    // A directory entry takes 36 bytes, a 32-byte name and a 4-byte offset. This check is why the
    // reads in the loop below can ignore their results.
    if (count < 0 || static_cast<size_t>(count) > in.Remaining() / 36)
        return Fail(error, "BON directory count does not fit the file");
    out->resize(static_cast<size_t>(count));
    for (BonDirectoryEntry& entry : *out) {
        char name[33] = {};
        int32_t offset = 0;
        in.Bytes(name, 32);
        in.Int(&offset);
        name[31] = '\0';  // a name holds at most 31 bytes before its terminator
        entry.name = name;
        entry.offset = static_cast<uint32_t>(offset);
    }
    return true;
}

bool ReadBonGroup(const uint8_t* data, size_t size, int32_t index, BonGroupRecord* out, std::string* error) {
    std::vector<BonDirectoryEntry> directory;
    if (!ReadBonDirectory(data, size, &directory, error))
        return false;
    if (index < 0 || static_cast<size_t>(index) >= directory.size())
        return Fail(error, "BON group index out of range");
    const BonDirectoryEntry& entry = directory[static_cast<size_t>(index)];
    if (entry.offset > size)
        return Fail(error, "BON group " + entry.name + ": offset beyond the end of the file");
    Cursor in(data, size, entry.offset);
    *out = BonGroupRecord();
    out->name = entry.name;
    const std::string where = "BON group " + entry.name + ": ";

    int32_t first = 0, boneCount = 0;
    if (!in.Int(&first))
        return Fail(error, where + "truncated header");
    // The sign bit tells the two headers apart. A negative first word is the flags word and the
    // frame count follows it; otherwise the word is itself the frame count and the flags stay 0.
    if (first < 0) {
        out->flags = static_cast<uint32_t>(first);
        if (!in.Int(&out->frameCount))
            return Fail(error, where + "truncated header");
    } else {
        out->frameCount = first;
    }
    if (out->frameCount < 0)
        return Fail(error, where + "negative frame count");
    if (!in.Int(&boneCount) || boneCount < 0)
        return Fail(error, where + "bad bone count");
    const bool extended = (out->flags & kBonExtended) != 0;
    const bool compressed = (out->flags & kBonCompressed) != 0;
    // The smallest bone record: a name length, a parent-name length, the base matrix and, when
    // compressed, three empty tracks.
    const size_t minBone = 4 + (extended ? 4 : 0) + 48 + (compressed ? 24 : 0);
    // Bounds the resize by the file size. A compressed extended bone needs at least 4 + 4 + 48 +
    // 24 = 80 bytes, so 800 remaining bytes allow no more than 10 bones.
    if (static_cast<size_t>(boneCount) > in.Remaining() / minBone)
        return Fail(error, where + "bone count does not fit the file");
    out->bones.resize(static_cast<size_t>(boneCount));
    for (size_t b = 0; b < out->bones.size(); ++b) {
        BonBoneRecord& bone = out->bones[b];
        const std::string at = where + "bone " + std::to_string(b) + ": ";
        if (!in.Name(&bone.name))
            return Fail(error, at + "bad name");
        if (extended) {
            if (!in.Name(&bone.parentName))
                return Fail(error, at + "bad parent name");
            // An empty parent name marks a bone without a parent.
            bone.hasParent = !bone.parentName.empty();
        }
        if (!in.Floats(bone.base, 12))
            return Fail(error, at + "truncated base matrix");
        if (compressed) {
            static const int kKeyFloats[3] = {3, 4, 3};
            for (int t = 0; t < 3; ++t) {
                if (!ReadTrack(in, out->frameCount, kKeyFloats[t], &bone.tracks[t]))
                    return Fail(error, at + "key track " + std::to_string(t) + " does not fit the file");
            }
        } else if (out->frameCount > 0) {
            // A frame is 12 floats, or 48 bytes. Once this has passed, the Floats call below
            // cannot run short.
            if (static_cast<size_t>(out->frameCount) > in.Remaining() / 48)
                return Fail(error, at + "frames do not fit the file");
            bone.frames.resize(static_cast<size_t>(out->frameCount) * 12);
            in.Floats(bone.frames.data(), bone.frames.size());
        }
    }
    return true;
}

}  // namespace D3D_Engine
