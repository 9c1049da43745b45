/*
 * Loads one group of bones from a BON file and answers look-ups by bone name and by key frame. A
 * loader reads the whole file into memory, has one group parsed into a record, and FromRecord
 * turns that record into bones. Extended groups then pass through BuildHierarchy, which puts
 * parents before children and, when uncompressed, derives transforms relative to the parent.
 * Compressed groups hold packed key tracks instead of frames, and FindKeyRecord searches those.
 * Bones refer to each other by position in m_Bones, so a change of order makes stored parent and
 * child indices stale.
 */
#include "scene/anim/BoneGroup.h"

#include "engine/Engine.h"
#include "foundation/FileSystem.h"
#include "foundation/LittleEndian.h"
#include "scene/shape/GeometryHelpers.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <unordered_map>

namespace D3D_Engine {

namespace {

// Folds only ASCII A to Z, whatever the locale; other bytes pass through unchanged. Text beyond
// limit bytes is cut off without notice, so callers that care check the length themselves.
std::string Lower(const char* text, size_t limit) {
    std::string out;
    for (size_t i = 0; text[i] && i < limit; ++i) {
        char c = text[i];
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// Characters outside ASCII become '?', so the result is for messages and not for opening files.
// The cut at 259 characters keeps the "not found" text at 279 characters or fewer, within its
// 320-byte buffer.
std::string Narrow(const wchar_t* path) {
    std::string out;
    for (size_t i = 0; path[i] && out.size() < 259; ++i)
        out += path[i] < 128 ? static_cast<char>(path[i]) : '?';
    return out;
}

// Takes twelve floats as four rows of three; for example rows[10] lands in m[3][1]. The fourth
// column stays 0, 0, 0, 1 from the identity, which keeps the matrix affine with its translation in
// the last row.
D3DXMATRIX MatrixFromRows(const float* rows) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = rows[r * 3 + c];
    return m;
}

// Learns the size by seeking to the end, then needs a read of exactly that many bytes. An empty
// file succeeds with an empty vector; after a failed read the vector may hold partial data.
bool ReadWholeFile(const wchar_t* path, std::vector<uint8_t>* bytes) {
    FILE* file = FileOpenW(path, L"rb", FILE_LOCATION_DISK);
    if (!file)
        return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes->resize(static_cast<size_t>(size));
        ok = std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
    }
    FileClose(file);
    return ok;
}

void NotFound(const wchar_t* path) {
    char text[320];
    std::snprintf(text, sizeof(text), "BON file %s not found!", Narrow(path).c_str());
    OutputInfo(text);
}

// The whole file, said to be missing when it cannot be read.
bool ReadBonFileOrSay(const wchar_t* path, std::vector<uint8_t>* bytes) {
    if (ReadWholeFile(path, bytes))
        return true;
    NotFound(path);
    return false;
}

// The fixed text and the longest path take 281 characters, which leaves 358 for the error;
// snprintf cuts off a longer one.
void SayBonDamaged(const wchar_t* path, const std::string& error) {
    char text[640];
    std::snprintf(text, sizeof(text), "BON file %s is damaged: %s", Narrow(path).c_str(), error.c_str());
    OutputInfo(text);
}

void SayBoneGroupMissing(const std::string& name) {
    char text[320];
    std::snprintf(text, sizeof(text), "Bone group %s not found!", name.c_str());
    OutputInfo(text);
}

}  // namespace

void PHYBONEPARAMS::SetToDefault() {
    *this = PHYBONEPARAMS();
    // Must follow the assignment above, which overwrites matrix along with the other fields.
    D3DXMatrixIdentity(&matrix);
}

// The pointer leads into m_Bones, so it holds only as long as that vector is not reordered or
// resized. An index out of range gives nullptr.
const BONE* CBoneGroup::GetBone(int32_t index) const {
    return index >= 0 && index < GetBoneNum() ? &m_Bones[static_cast<size_t>(index)] : nullptr;
}

// Only the argument is lowered, so a stored name has to be lower case already to match. When names
// repeat, the first bone wins; a null name or one over 255 bytes gives -1.
int32_t CBoneGroup::GetBoneIndex(const char* name) const {
    if (!name || std::strlen(name) > 255)
        return -1;
    const std::string lower = Lower(name, 255);
    for (size_t i = 0; i < m_Bones.size(); ++i)
        if (m_Bones[i].name == lower)
            return static_cast<int32_t>(i);
    return -1;
}

// Returns 1 on success and 0 when either name is unknown. A null parent detaches the child, and
// detaching a bone that is already a root also counts as success.
int CBoneGroup::LinkBone(const char* child, const char* parent) {
    const int32_t c = GetBoneIndex(child);
    if (c < 0)
        return 0;
    BONE& bone = m_Bones[static_cast<size_t>(c)];
    if (parent) {
        const int32_t p = GetBoneIndex(parent);
        if (p < 0)
            return 0;
        m_Bones[static_cast<size_t>(p)].children.push_back(c);
        ++m_Bones[static_cast<size_t>(p)].iChildNum;
        bone.iParentBoneID = p;
        return 1;
    }
    if (bone.iParentBoneID >= 0) {
        BONE& old = m_Bones[static_cast<size_t>(bone.iParentBoneID)];
        for (size_t i = 0; i < old.children.size(); ++i) {
            if (old.children[i] == c) {
                // Erasing keeps the order of the remaining siblings, and iChildNum drops with it
                // so that the count still matches the list.
                old.children.erase(old.children.begin() + static_cast<std::ptrdiff_t>(i));
                --old.iChildNum;
                break;
            }
        }
        bone.iParentBoneID = -1;
    }
    return 1;
}

// Appends the tree under index to target by moving bones out of source, and returns how many were
// moved. The caller must first size m_Placed to source and clear it.
int32_t CBoneGroup::CopyBoneTree(std::vector<BONE>& source, int32_t index, std::vector<BONE>& target) {
    // Pre-order with a stack of its own (a chain of bones may be as long as the file allows).
    // m_Placed marks bones already copied: with repeated names a bone can sit in two child lists,
    // and the second visit (which could close a loop) is skipped.
    int32_t placed = 0;
    std::vector<int32_t> pending(1, index);
    while (!pending.empty()) {
        const int32_t at = pending.back();
        pending.pop_back();
        if (m_Placed[static_cast<size_t>(at)])
            continue;
        m_Placed[static_cast<size_t>(at)] = 1;
        BONE& bone = source[static_cast<size_t>(at)];
        // Children are pushed last to first because the stack pops the newest: for children 4 and
        // 7, bone 4 and its whole subtree come out before 7. This has to happen before the move
        // below empties the list.
        for (auto child = bone.children.rbegin(); child != bone.children.rend(); ++child)
            pending.push_back(*child);
        target.push_back(std::move(bone));
        ++placed;
    }
    return placed;
}

namespace {

// Bone names to the first bone of each name (as GetBoneIndex finds them), so that linking a group
// costs one look-up per bone instead of a walk over all bones (minutes for a long chain).
class BoneNameIndex {
public:
    explicit BoneNameIndex(const std::vector<BONE>& bones) {
        m_index.reserve(bones.size());
        for (size_t i = 0; i < bones.size(); ++i)
            m_index.emplace(bones[i].name, static_cast<int32_t>(i));
    }
    int32_t Find(const std::string& name) const {
        if (name.size() > 255)
            return -1;
        const auto found = m_index.find(Lower(name.c_str(), 255));
        return found == m_index.end() ? -1 : found->second;
    }

private:
    std::unordered_map<std::string, int32_t> m_index;
};

}  // namespace

// Checks neither index and does not look for an earlier parent, so callers pass valid indices and
// a child that has no parent yet.
void CBoneGroup::LinkBoneIndex(int32_t child, int32_t parent) {
    m_Bones[static_cast<size_t>(parent)].children.push_back(child);
    ++m_Bones[static_cast<size_t>(parent)].iChildNum;
    m_Bones[static_cast<size_t>(child)].iParentBoneID = parent;
}

// Links twice: the first pass only serves to find the order, and its indices are worthless once
// the bones have moved. If the file lists hand, then its parent arm, the result is arm at 0 and
// hand at 1 with parent 0.
void CBoneGroup::BuildHierarchy() {
    {
        // Confined to its own block because its positions describe the file order; a new index is
        // built after the reordering.
        const BoneNameIndex names(m_Bones);
        for (BONE& bone : m_Bones) {
            if (!bone.bHasParent)
                continue;
            // With repeated names, c is the first bone of that name, so a later namesake keeps
            // parent -1 and is placed as a root.
            const int32_t c = names.Find(bone.name), p = names.Find(bone.parentName);
            if (c >= 0 && p >= 0)
                LinkBoneIndex(c, p);
        }
    }
    // Parents before children: every root in file order, then its subtree depth first.
    std::vector<BONE> ordered;
    ordered.reserve(m_Bones.size());
    m_Placed.assign(m_Bones.size(), 0);
    for (size_t i = 0; i < m_Bones.size(); ++i)
        if (m_Bones[i].iParentBoneID == -1)
            CopyBoneTree(m_Bones, static_cast<int32_t>(i), ordered);
    // Bones whose parent names form a loop reach no root; they are kept, after the trees, in file
    // order, and the relinking below leaves the first of each loop a root.
    for (size_t i = 0; i < m_Bones.size(); ++i)
        if (!m_Placed[i]) {
            m_Placed[i] = 1;
            ordered.push_back(std::move(m_Bones[i]));
        }
    m_Placed.clear();
    m_Bones = std::move(ordered);
    // The moved bones still carry links in the old numbering, which must go before new ones are
    // added.
    for (BONE& bone : m_Bones) {
        bone.iParentBoneID = -1;
        bone.iChildNum = 0;
        bone.children.clear();
    }
    const bool compressed = (m_dwFlags & kBonCompressed) != 0;
    const BoneNameIndex names(m_Bones);
    for (size_t i = 0; i < m_Bones.size(); ++i) {
        BONE& bone = m_Bones[i];
        bool linked = false;
        // Only a parent already placed is linked, so every parent index stays below its child's.
        if (bone.bHasParent) {
            const int32_t p = names.Find(bone.parentName);
            // A bone later in the list, or the bone itself, is refused as parent, which breaks
            // loops. If a and b name each other and a comes first, a stays a root and b hangs
            // under it. The last test leaves later namesakes unlinked.
            linked = p >= 0 && p < static_cast<int32_t>(i) && names.Find(bone.name) == static_cast<int32_t>(i);
            if (linked)
                LinkBoneIndex(static_cast<int32_t>(i), p);
        }
        // Compressed bones have key tracks and no frames, so there is nothing to decompose.
        if (compressed)
            continue;
        const BONE* parent = linked ? &m_Bones[static_cast<size_t>(bone.iParentBoneID)] : nullptr;
        for (size_t k = 0; k < bone.frames.size(); ++k) {
            D3DXMATRIX local = bone.frames[k].matrix;
            // Vectors are rows here, so a frame equals local times parent, and local is the frame
            // times the parent's inverse. With pure translations, a parent at x = 10 and a child
            // at x = 12 give a local x of 2. If the parent lacks the frame or its matrix has no
            // inverse, the frame is decomposed as for a root. The stored matrix stays unchanged,
            // since children of this bone divide by it later.
            if (parent && k < parent->frames.size()) {
                D3DXMATRIX inverse;
                if (D3DXMatrixInverse(&inverse, nullptr, &parent->frames[k].matrix))
                    D3DXMatrixMultiply(&local, &bone.frames[k].matrix, &inverse);
            }
            MatrixToSRTQuaternion(&local, &bone.frames[k].translation, &bone.frames[k].rotation, &bone.frames[k].scale);
        }
    }
}

// A null path is stored as an empty file name. The bones are filled in file order, and hierarchy
// work waits until all of them exist, because a parent may come after its child.
std::unique_ptr<CBoneGroup> CBoneGroup::FromRecord(const BonGroupRecord& record, const wchar_t* path) {
    std::unique_ptr<CBoneGroup> group(new CBoneGroup);
    group->m_FileName = path ? path : L"";
    group->m_GroupName = record.name;
    group->m_dwFlags = record.flags;
    group->m_iFrameNum = record.frameCount;
    const bool compressed = (record.flags & kBonCompressed) != 0;
    group->m_Bones.resize(record.bones.size());
    for (size_t b = 0; b < record.bones.size(); ++b) {
        const BonBoneRecord& in = record.bones[b];
        BONE& bone = group->m_Bones[b];
        bone.iFrameNum = record.frameCount;
        bone.name = in.name;
        bone.parentName = in.parentName;
        bone.bHasParent = in.hasParent;
        D3DXMATRIX base = MatrixFromRows(in.base);
        if (compressed) {
            bone.keys.reset(new BONEKEYS);
            bone.keys->base = base;
            for (int t = 0; t < 3; ++t) {
                const BonTrackRecord& src = in.tracks[t];
                BONETRACK& track = bone.keys->tracks[t];
                // A negative count becomes zero, which FindKeyRecord later treats as a track
                // without records.
                track.iKeyNum = src.keyCount > 0 ? src.keyCount : 0;
                track.keys = src.keys;
                track.bWidthCode = src.widths.code;
                track.bKeyIndexWidth = src.widths.keyIndexWidth;
                track.bFrameWidth = src.widths.frameWidth;
                // One record is a key index followed by a frame number, so widths of 1 and 2 give
                // a stride of 3 bytes.
                track.bRecordSize = static_cast<uint8_t>(src.widths.keyIndexWidth + src.widths.frameWidth);
                track.iIndexNum = src.indexCount > 0 ? src.indexCount : 0;
                track.records = src.indexRecords;
            }
        } else {
            bone.frames.resize(static_cast<size_t>(record.frameCount));
            for (size_t k = 0; k < bone.frames.size(); ++k) {
                // Each frame takes twelve floats, so frame 2 starts at float 24. Its matrix is
                // applied after the bone's base matrix.
                const D3DXMATRIX frame = MatrixFromRows(&in.frames[k * 12]);
                D3DXMatrixMultiply(&bone.frames[k].matrix, &base, &frame);
            }
            // The physics matrix set below thus starts from the pose of frame 0; a bone without
            // frames, or a compressed one, uses the stored base.
            if (!bone.frames.empty())
                base = bone.frames[0].matrix;
        }
        // BuildHierarchy recognises roots by -1, so this must be set before it runs.
        bone.iParentBoneID = -1;
        bone.phy.SetToDefault();
        bone.phy.matrix = base;
    }
    if (record.flags & kBonExtended) {
        group->BuildHierarchy();
    } else if (!compressed) {
        // Bones of the old layout have no parents: their frames are decomposed as roots, so that
        // animations read the same local transforms as in the extended layout.
        for (BONE& bone : group->m_Bones)
            for (BONEFRAME& frame : bone.frames)
                MatrixToSRTQuaternion(&frame.matrix, &frame.translation, &frame.rotation, &frame.scale);
    }
    // One animation covers the whole group, with an inclusive end: 30 frames give 0 to 29.
    BONEANI whole;
    whole.iStart = 0;
    whole.iEnd = record.frameCount - 1;
    group->m_Animations.push_back(whole);
    return group;
}

// The caller owns the result and gives it back through FreeBoneGroup. Null means failure.
CBoneGroup* LoadBoneGroup(const wchar_t* path, int32_t groupIndex) {
    if (!path || !path[0] || groupIndex < 0)
        return nullptr;
    std::vector<uint8_t> bytes;
    if (!ReadBonFileOrSay(path, &bytes))
        return nullptr;
    std::vector<BonDirectoryEntry> directory;
    std::string error;
    // An index past the end of a readable directory returns null without a message. If the
    // directory cannot be read, control goes on to ReadBonGroup, and a failure there is reported
    // as damage.
    if (ReadBonDirectory(bytes.data(), bytes.size(), &directory, &error) &&
        static_cast<size_t>(groupIndex) >= directory.size())
        return nullptr;
    BonGroupRecord record;
    if (!ReadBonGroup(bytes.data(), bytes.size(), groupIndex, &record, &error)) {
        SayBonDamaged(path, error);
        return nullptr;
    }
    return CBoneGroup::FromRecord(record, path).release();
}

// Resolves the name to a directory position and hands over to LoadBoneGroup, which reads the file
// again. The first entry with a matching name is taken.
CBoneGroup* LoadBoneGroupByName(const wchar_t* path, const char* name) {
    if (!path || !path[0] || !name || !name[0])
        return nullptr;
    const std::string lower = Lower(name, 259);
    std::vector<uint8_t> bytes;
    if (!ReadBonFileOrSay(path, &bytes))
        return nullptr;
    std::vector<BonDirectoryEntry> directory;
    std::string error;
    if (!ReadBonDirectory(bytes.data(), bytes.size(), &directory, &error)) {
        SayBonDamaged(path, error);
        return nullptr;
    }
    // A directory name holds at most 31 bytes before its terminator.
    if (directory.empty() || lower.size() > 31) {
        if (!directory.empty())
            SayBoneGroupMissing(lower);
        return nullptr;
    }
    for (size_t i = 0; i < directory.size(); ++i)
        if (directory[i].name == lower)
            return LoadBoneGroup(path, static_cast<int32_t>(i));
    SayBoneGroupMissing(lower);
    return nullptr;
}

void FreeBoneGroup(CBoneGroup* group) {
    delete group;
}

// Binary search for the last record at or before frame; the records must ascend by frame. With
// records at frames 0, 5 and 9, frame 7 gives record 1 and frame 12 gives record 2. A frame before
// the first record gives the starting record, not -1, which is kept for bad arguments and empty
// tracks.
int32_t CBoneGroup::FindKeyRecord(int32_t bone, int32_t frame, int32_t track, uint32_t loHint, uint32_t hiHint) const {
    if (!(m_dwFlags & kBonCompressed) || bone < 0 || bone >= GetBoneNum() || frame < 0 || frame > m_iFrameNum ||
        track < 0 || track > 2)
        return -1;
    const BONEKEYS* keys = m_Bones[static_cast<size_t>(bone)].keys.get();
    if (!keys)
        return -1;
    const BONETRACK& t = keys->tracks[track];
    const int64_t e = t.iIndexNum;
    if (e <= 0)
        return -1;
    auto frameOf = [&](int64_t record) -> int64_t {
        // The frame number sits behind the key index: with widths 1 and 2, record 4 starts at byte
        // 12 and its frame at byte 13.
        const uint8_t* p = t.records.data() + record * t.bRecordSize + t.bKeyIndexWidth;
        if (t.bFrameWidth == 2)
            return LittleEndian::Read16(p);
        return LittleEndian::Read32(p);
    };
    // A hint outside the records falls back to the full range; one inside it narrows the search
    // and so must not exclude the answer. Capping hi at frame works because distinct ascending
    // frames from 0 put record i at frame i or later.
    int64_t lo = loHint < static_cast<uint64_t>(e) ? loHint : 0;
    int64_t hi = hiHint < static_cast<uint64_t>(e) ? std::min<int64_t>(frame, hiHint) : std::min<int64_t>(frame, e - 1);
    for (;;) {
        if (lo >= hi)
            return static_cast<int32_t>(lo);
        const int64_t mid = (lo + hi) / 2;
        const int64_t f = frameOf(mid);
        if (f == frame)
            return static_cast<int32_t>(mid);
        if (f > frame) {
            hi = mid - 1;
            continue;
        }
        if (mid >= e - 1)
            return static_cast<int32_t>(mid);
        const int64_t next = frameOf(mid + 1);
        if (next == frame)
            return static_cast<int32_t>(mid + 1);
        if (next > frame)
            return static_cast<int32_t>(mid);
        lo = mid + 1;
    }
}

// Turns the record found into the key number stored at its start, or -1 if there is none.
int32_t CBoneGroup::GetKeyIndex(int32_t bone, int32_t frame, int32_t track, uint32_t loHint, uint32_t hiHint) const {
    const int32_t record = FindKeyRecord(bone, frame, track, loHint, hiHint);
    if (record < 0)
        return -1;
    // A record of 0 or more proves that bone, track and keys were checked, so they are used here
    // without further tests.
    const BONETRACK& t = m_Bones[static_cast<size_t>(bone)].keys->tracks[track];
    const uint8_t* p = t.records.data() + static_cast<size_t>(record) * t.bRecordSize;
    switch (t.bKeyIndexWidth) {
    case 1:
        return p[0];
    case 2:
        return LittleEndian::Read16(p);
    default:
        return LittleEndian::ReadInt32(p);
    }
}

}  // namespace D3D_Engine
