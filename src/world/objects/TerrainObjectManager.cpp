// The terrain object manager's records: objects, models, batches, animation records and groups,
// AddObject and the accessors, and the table files (load, save, release).
#include "world/objects/TerrainObjectManager.h"
#include "world/terrain/WorldFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "engine/Engine.h"
#include "foundation/ClientFiles.h"
#include "foundation/FileSystem.h"
#include "foundation/Win32.h"
#include "foundation/text/StringConvert.h"
#include "foundation/text/Utf8.h"
#include "world/terrain/Terrain.h"

namespace D3D_Engine {

namespace {

// Upper limit handed to ReadWholeFile for a table: 256 << 20 is 268,435,456 bytes. size_t keeps
// the shift out of int arithmetic.
constexpr size_t kMaxTableBytes = size_t(256) << 20;

// Folds only A to Z and leaves other characters as they are; null gives an empty path. AddObject
// needs the folding because model paths and the extension tests compare case-sensitively.
std::wstring LowerPath(const wchar_t* s) {
    std::wstring out = s ? s : L"";
    for (wchar_t& c : out)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return out;
}

// The counterpart of LowerPath for mesh names: ASCII letters only, null gives an empty name, and
// bytes of multi-byte characters pass through untouched.
std::string LowerName(const char* s) {
    std::string out = s ? s : "";
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The length test comes first so that the subtraction cannot wrap when the text is shorter than
// the tail. The match is exact in case and takes no dot into account: "p3d" matches any text
// ending in these three letters.
bool EndsWith(const std::wstring& s, const wchar_t* tail) {
    const size_t n = std::wcslen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The characters between the last separator and the four-character extension.
std::string BaseNameOf(const std::wstring& path) {
    // For "maps/tree.ptl" the slash is at 4, so start is 5, and the 13 characters give end 9: the
    // result is "tree". A path under four characters gives an empty name, since end is then 0.
    const size_t slash = path.find_last_of(L"/\\");
    const size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    const size_t end = path.size() >= 4 ? path.size() - 4 : 0;
    std::string out;
    // Characters outside ASCII become '?', so two names that differ only in such characters give
    // the same base name.
    for (size_t i = start; i < end; ++i)
        out.push_back(path[i] < 128 ? static_cast<char>(path[i]) : '?');
    return out;
}

std::wstring ToWide(const std::string& s) {
    std::wstring out;
    Utf8ToWideString(s.c_str(), out);
    return out;
}

std::string ToNarrow(const std::wstring& w) {
    std::string out;
    WideToUtf8String(w.c_str(), out);
    return out;
}

// The path relative to `dir` when it begins with it and a separator, else the whole path; at most
// 259 bytes, cut before a character rather than inside one.
// Only a separator after the directory makes the rest a name in it: cutting one character past any
// prefix would save "/maps/models2/a.p3d" under "/maps/models" as "/a.p3d", and a path that is the
// directory itself as nothing, each naming another file when the table is read back; such a path
// is saved whole. A cut inside a character would leave bytes that are no text, which the table's
// reader cannot turn back into a name.
std::string RelativeName(const std::wstring& path, const std::wstring& dir) {
    std::wstring rel = path;
    // The size test keeps path[dir.size()] inside the string. With "/maps/models" the path
    // "/maps/models/a.p3d" becomes "a.p3d"; the directory comparison is case-sensitive, so another
    // spelling of the directory leaves the path whole.
    if (!dir.empty() && path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
        (path[dir.size()] == L'\\' || path[dir.size()] == L'/'))
        rel = path.substr(dir.size() + 1);
    std::string out = ToNarrow(rel);
    if (out.size() > 259)
        out.resize(utf8::CharacterStart(out.data(), 259));
    return out;
}

// A null path fails before `out` is touched. Load parses only after a successful read, because it
// uses one buffer for its three tables and a failed read must not have the previous table parsed
// again.
bool ReadFileBytes(const wchar_t* path, std::vector<uint8_t>& out) {
    return path && ReadWholeFile(path, kMaxTableBytes, out);
}

bool WriteFileBytes(const wchar_t* path, const std::vector<uint8_t>& bytes) {
    FILE* f = path ? FileOpenW(path, L"wb", FILE_LOCATION_DISK) : nullptr;
    if (!f)
        return false;
    // An empty table skips fwrite, where data() may be null, and still leaves an empty file
    // behind.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // FileClose stands first so that the file is closed even after a short write. Its result
    // counts too, because buffered bytes may reach the disk, and fail to, only at the close.
    return FileClose(f) == 0 && ok;
}

// The hide bit for the model's kind, or none for an unknown kind. AddObject starts an object's
// dwHideMark with it; Load replaces the kind bits read from the table with it, so they follow the
// model rather than the file.
DWORD HideKindBits(int kind) {
    switch (kind) {
    case TERRAIN_MODEL_PACKAGE:
        return OBJECT_HIDE_FLAG_EFFECT;
    case TERRAIN_MODEL_EMITTER:
        return OBJECT_HIDE_FLAG_EMITTER;
    case TERRAIN_MODEL_MESH:
        return OBJECT_HIDE_FLAG_MODEL;
    default:
        return 0;
    }
}

// Makes a directory current for the calling thread and restores the old one when it goes; a
// thread that had no directory of its own (the bundle directory) gets none again.
class ScopedDirectory {
public:
    explicit ScopedDirectory(const wchar_t* dir) {
        // Without a directory the object stays inactive and its destructor changes nothing, so
        // callers can pass the result of a missing terrain directly.
        if (!dir || !*dir)
            return;
        wchar_t saved[MAX_PATH + 1] = {}, bundle[MAX_PATH + 1] = {};
        GetCurrentDirectoryW(MAX_PATH, saved);
        GetBundleDirectoryW(MAX_PATH, bundle);
        // A current directory equal to the bundle directory is taken as the thread having none of
        // its own; the destructor then passes null instead of pinning the thread to that path.
        m_ownEntry = std::wcscmp(saved, bundle) != 0;
        m_saved = saved;
        // Only a successful change is undone. When the directory cannot be entered, the destructor
        // leaves the thread where it is.
        m_active = SetCurrentDirectoryW(dir) != 0;
    }
    ~ScopedDirectory() {
        if (m_active)
            SetCurrentDirectoryW(m_ownEntry ? m_saved.c_str() : nullptr);
    }
    // A copy would restore the directory a second time, at the end of its own life.
    ScopedDirectory(const ScopedDirectory&) = delete;
    ScopedDirectory& operator=(const ScopedDirectory&) = delete;

private:
    std::wstring m_saved;
    bool m_ownEntry = false;
    bool m_active = false;
};

}  // namespace

// ---- Records ----

TObjectAABB TObjectAABB::Transform(const D3DXMATRIX& m) const {
    // Transforms all eight corners and encloses them, so a rotated box grows to stay axis-aligned.
    // Transforming only vMin and vMax would lose corners once the matrix rotates.
    TObjectAABB out;
    bool first = true;
    for (int i = 0; i < 8; ++i) {
        // The low three bits of i choose the corner: i = 5 has bits 0 and 2 set and gives max x,
        // min y, max z. Points are row vectors, so the translation comes from _41, _42 and _43.
        const float x = (i & 1) ? vMax.x : vMin.x, y = (i & 2) ? vMax.y : vMin.y, z = (i & 4) ? vMax.z : vMin.z;
        const _POINT3 p(x * m._11 + y * m._21 + z * m._31 + m._41, x * m._12 + y * m._22 + z * m._32 + m._42,
                        x * m._13 + y * m._23 + z * m._33 + m._43);
        // The first corner seeds both ends; starting from the default box would pull its own
        // coordinates into the result.
        if (first) {
            out.vMin = out.vMax = p;
            first = false;
        } else {
            out.vMin = _POINT3(std::min(out.vMin.x, p.x), std::min(out.vMin.y, p.y), std::min(out.vMin.z, p.z));
            out.vMax = _POINT3(std::max(out.vMax.x, p.x), std::max(out.vMax.y, p.y), std::max(out.vMax.z, p.z));
        }
    }
    return out;
}

// D3DXMATRIX does not initialise itself. Identity makes an object added without a matrix, or a
// slot that Load leaves unused, hold defined transforms.
TTerrainObject::TTerrainObject() {
    D3DXMatrixIdentity(&World);
    D3DXMatrixIdentity(&Base);
    D3DXMatrixIdentity(&Placement);
    D3DXMatrixIdentity(&BoneMatrix);
}

// Moving to a new mark value makes the old entries of TriMarks outdated without rewriting the
// array. Only when the 16-bit counter stands at 0xFFFE is the array zeroed and the count restarted
// at 0, so that marks from the previous round cannot match new values.
uint16_t TTerrainObject::ClearTriMark() {
    if (wTriMark == 0xFFFE) {
        std::fill(TriMarks.begin(), TriMarks.end(), uint16_t(0));
        wTriMark = 0;
        return 0;
    }
    return ++wTriMark;
}

// Path and MeshName must be set before the call, since the kind and the fallback name come from
// them. It overwrites pResource without destroying it, so it belongs to a fresh record.
void TTerrainModel::Init(bool resident) {
    iKind = EndsWith(Path, L"p3d")   ? TERRAIN_MODEL_MESH
            : EndsWith(Path, L"ptl") ? TERRAIN_MODEL_EMITTER
            : EndsWith(Path, L"epk") ? TERRAIN_MODEL_PACKAGE
                                     : TERRAIN_MODEL_NONE;
    // Emitters and packages get their file's base name when they have none; a mesh without a name
    // keeps the empty one. AddObject applies the same rule before its search.
    if ((iKind == TERRAIN_MODEL_EMITTER || iKind == TERRAIN_MODEL_PACKAGE) && MeshName.empty())
        MeshName = BaseNameOf(Path);
    bResident = resident;
    pResource = nullptr;
    iRefCount = 0;
    // A resident model holds its resource from the start with a count of 0, so having a resource
    // does not mean being referenced.
    if (resident && iKind != TERRAIN_MODEL_NONE)
        pResource = GetTerrainModelServices()->CreateResource(iKind, Path.c_str(), MeshName.c_str(), 0x4000000);
}

// The first reference creates a missing resource or, for a resident mesh, builds the parts the
// flags ask for. Further references to a mesh pass `later` as true, so that only missing parts are
// built.
int TTerrainModel::AddRef(DWORD buildFlags) {
    ITerrainModelServices* s = GetTerrainModelServices();
    if (iRefCount == 0) {
        if (!pResource) {
            // Only meshes receive build flags; emitters and packages get 0. A mesh asked for
            // TERRAIN_BUILD_BUFFERS | TERRAIN_BUILD_SHADERS (0x3000000) is created with
            // 0x27000000.
            if (iKind != TERRAIN_MODEL_NONE)
                pResource = s->CreateResource(iKind, Path.c_str(), MeshName.c_str(),
                                              iKind == TERRAIN_MODEL_MESH ? buildFlags | 0x24000000 : 0);
        } else if (iKind == TERRAIN_MODEL_MESH) {
            s->BuildMesh(pResource, buildFlags, false);
        }
    } else if (iKind == TERRAIN_MODEL_MESH && pResource) {
        s->BuildMesh(pResource, buildFlags, true);
    }
    // The count rises even when no resource could be made, so every AddRef still needs its
    // Release. Creation is tried again only after the count has returned to 0.
    return ++iRefCount;
}

// Acts when the last reference goes, and also when called at a count of 0; the count never falls
// below 0. A non-resident resource is destroyed, while a resident mesh loses its builds and keeps
// its data for the next AddRef.
int TTerrainModel::Release() {
    if (iRefCount > 0 && --iRefCount > 0)
        return iRefCount;
    if (!pResource)
        return iRefCount;
    ITerrainModelServices* s = GetTerrainModelServices();
    if (!bResident) {
        s->DestroyResource(iKind, pResource);
        pResource = nullptr;
    } else if (iKind == TERRAIN_MODEL_MESH) {
        s->ReleaseMeshBuilds(pResource);
    }
    return iRefCount;
}

// The final destruction, which also takes resident resources that Release keeps. It refuses with 0
// while references remain; with none it returns 1, whether or not there was a resource.
int TTerrainModel::Free() {
    if (iRefCount > 0)
        return 0;
    if (pResource)
        GetTerrainModelServices()->DestroyResource(iKind, pResource);
    pResource = nullptr;
    return 1;
}

void* TTerrainModel::CreateInstance() {
    return pResource ? GetTerrainModelServices()->CreateInstance(iKind, pResource) : nullptr;
}

void TTerrainModel::ReleaseInstance(void* instance) {
    // A mesh's instance is the shared resource itself and must not be released as a clone.
    // Instances therefore have to come back before Release clears pResource, or this comparison no
    // longer recognises them.
    if (instance && instance != pResource)
        GetTerrainModelServices()->ReleaseInstance(iKind, instance);
}

// Two counts move together: iRefCount covers the whole record and keeps the bone group loaded, the
// entry's count keeps its playing instance. With two users of entry 0 and one of entry 1,
// iRefCount is 3 and the entries hold 2 and 1.
int TTerrainAnimate::AddRef(int entry) {
    if (entry < 0 || entry >= static_cast<int>(Entries.size()))
        return 0;
    ITerrainModelServices* s = GetTerrainModelServices();
    if (iRefCount == 0 && !pBoneGroup)
        pBoneGroup =
            s->LoadBoneGroup(BonPath.c_str(), GroupName.c_str(), TablePath.empty() ? nullptr : TablePath.c_str());
    TTerrainAnimateEntry& e = Entries[size_t(entry)];
    // The instance starts at the entry's current time, which Update advances even while nobody
    // uses the entry, so the animation resumes where it would have been.
    if (e.iRefCount == 0 && e.iInstance == -1 && pBoneGroup)
        e.iInstance = s->CreateBoneInstance(pBoneGroup, e.iAnimation, (e.dwFlags & TERRAIN_BG_FLAGS_LOOP) != 0,
                                            (e.dwFlags & TERRAIN_BG_FLAGS_REVERT) != 0, e.fTime);
    ++iRefCount;
    // Counted even when the group or the instance could not be made, which keeps AddRef and
    // Release paired. An entry out of range returns 0 and moves neither count.
    return ++e.iRefCount;
}

int TTerrainAnimate::Release(int entry) {
    if (entry < 0 || entry >= static_cast<int>(Entries.size()))
        return 0;
    ITerrainModelServices* s = GetTerrainModelServices();
    TTerrainAnimateEntry& e = Entries[size_t(entry)];
    if (e.iRefCount > 0)
        --e.iRefCount;
    // The entry's instance goes before the group may be freed below, because releasing it needs
    // the group.
    if (e.iRefCount == 0 && e.iInstance != -1) {
        s->ReleaseBoneInstance(pBoneGroup, e.iInstance);
        e.iInstance = -1;
    }
    if (iRefCount > 0)
        --iRefCount;
    // The group outlives the instance of any single entry; it goes only when the last user of the
    // whole record does.
    if (iRefCount == 0 && pBoneGroup) {
        s->FreeBoneGroup(pBoneGroup);
        pBoneGroup = nullptr;
    }
    return e.iRefCount;
}

void TTerrainAnimate::Update(float frames) {
    for (TTerrainAnimateEntry& e : Entries) {
        // Time runs for unused entries as well, scaled by each entry's speed: 2 frames at speed
        // 0.5 take a time of 10 to 11. Only entries with a playing instance pass it on to the
        // bones.
        e.fTime += frames * e.fSpeed;
        if (e.iRefCount > 0 && pBoneGroup && e.iInstance != -1)
            GetTerrainModelServices()->SetBoneFrame(pBoneGroup, e.iInstance, e.fTime);
    }
}

// ---- Manager ----

CTerrainObjectManager::CTerrainObjectManager() = default;

// Release enters g_PRTRequestCriticalSection and may call the model services, so both must still
// exist when the manager is destroyed.
CTerrainObjectManager::~CTerrainObjectManager() {
    Release();
}

// The order matters: the second index is compared with the entries of the record that the first
// one names. An object without animation (-1, -1) fails here, and so do table numbers that name no
// record.
bool CTerrainObjectManager::ValidAnimation(const TTerrainObject& o) const {
    return o.iAnimate >= 0 && o.iAnimate < GetAnimateNum() && o.iAnimation >= 0 &&
           o.iAnimation < static_cast<int>(m_Animates[size_t(o.iAnimate)].Entries.size());
}

// The visible flag is required first; then one match between an item bit and an object flag is
// enough. An item mask of 0x3 passes objects that render or collide, bit 0x20 passes those with
// none of the flags in 0x81E, and a mask of 0 passes nothing.
bool CTerrainObjectManager::PassVisibleItem(const TTerrainObject& o) const {
    const DWORD f = o.dwFlags, v = m_dwVisibleItem;
    if (!(f & TERRAIN_OBJECT_FLAGS_VISIBLE))
        return false;
    return ((v & 0x1) && (f & TERRAIN_OBJECT_FLAGS_RENDER)) || ((v & 0x2) && (f & TERRAIN_OBJECT_FLAGS_COLLISION)) ||
           ((v & 0x4) && (f & TERRAIN_OBJECT_FLAGS_BOX)) || ((v & 0x8) && (f & TERRAIN_OBJECT_FLAGS_PICK)) ||
           ((v & 0x10) && (f & TERRAIN_OBJECT_FLAGS_PHYSICS)) || ((v & 0x20) && !(f & 0x81E));
}

// Keeps the per-object lists as long as m_Objects. Stamps already there keep their value and new
// ones take the current stamp. The update list only gets capacity, so that filling it with up to
// one entry per object does not reallocate.
void CTerrainObjectManager::ResizeObjectLists() {
    const size_t n = m_Objects.size();
    m_Stamps.resize(n, m_byStamp);
    m_UpdateList.reserve(n);
    for (auto& list : m_Deferred)
        list.resize(n);
}

void CTerrainObjectManager::ReleaseInstanceBuffer() {
    if (m_pInstanceVB) {
        m_pInstanceVB->Release();
        m_pInstanceVB = nullptr;
    }
}

// Sized for the largest batch at 48 bytes per object, so 100 objects take 4,800 bytes. The old
// buffer goes first, and m_pInstanceVB stays null when the shader version, the batch size or the
// device rules instancing out. A buffer in D3DPOOL_DEFAULT must be released before a device reset.
void CTerrainObjectManager::CreateInstanceBuffer() {
    ReleaseInstanceBuffer();
    if (g_VertexShaderVer > 2 && m_iLargestBatch >= 1 && g_lpD3DDevice)
        g_lpD3DDevice->CreateVertexBuffer(static_cast<UINT>(48 * m_iLargestBatch),
                                          D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &m_pInstanceVB,
                                          nullptr);
}

int CTerrainObjectManager::AddObject(const wchar_t* file, const char* meshName, const TObjectAABB* box,
                                     const D3DXMATRIX* matrix, int group, DWORD flags, int prtNumber) {
    const std::wstring path = LowerPath(file);
    std::string mesh = LowerName(meshName);
    // Init has already given stored emitters and packages their base name, so the search needs the
    // same name here; with an empty one it would miss them and add a duplicate model.
    if (mesh.empty() && (EndsWith(path, L"ptl") || EndsWith(path, L"epk")))
        mesh = BaseNameOf(path);
    int model = -1;
    for (int i = 0; i < GetModelNum(); ++i)
        if (m_Models[size_t(i)].Path == path && m_Models[size_t(i)].MeshName == mesh) {
            model = i;
            break;
        }
    if (model < 0) {
        // Init may load the resource at once when preloading, and relative model paths then
        // resolve against the terrain's base directory. The old directory returns at the end of
        // this block.
        ScopedDirectory cwd(m_pTerrain ? m_pTerrain->GetBaseDir() : nullptr);
        m_Models.emplace_back();
        TTerrainModel& m = m_Models.back();
        m.Path = path;
        m.MeshName = mesh;
        // m_ModelRenderList has one slot per model and must grow with m_Models.
        m_ModelRenderList.push_back(0);
        m.Init(m_bPreload);
        model = GetModelNum() - 1;
    }
    const int index = GetObjectNum();
    // This reference stays valid to the end because m_Models does not grow again in this call;
    // taken before the model was added, it could dangle.
    TTerrainModel& m = m_Models[size_t(model)];
    m.Objects.push_back(index);

    // The PRT number: -1 takes the next; a number at or above the next moves the next past it; a
    // smaller one is taken unless a used object carries it (free slots carrying it forget it).
    int number = prtNumber;
    // With the next number at 5, a request of -1 gets 5 and leaves 6, a request of 9 gets 9 and
    // leaves 10, and a request of 3 gets 3 unless a used object has it, in which case it gets 5.
    if (prtNumber == -1) {
        number = m_iNextPRTNumber++;
    } else if (prtNumber >= m_iNextPRTNumber) {
        m_iNextPRTNumber = prtNumber + 1;
    } else {
        bool taken = false;
        // The loop runs through all objects, since several free slots may carry the number. They
        // must forget it because Save deletes the PRT files named by a free slot's number, which
        // would now be the new object's files.
        for (TTerrainObject& o : m_Objects) {
            if (o.iPRTNumber.load() != prtNumber)
                continue;
            if (o.bUsed.load())
                taken = true;
            else
                o.iPRTNumber = -1;
        }
        if (taken)
            number = m_iNextPRTNumber++;
    }

    // Growing m_Objects can move every record, so it happens under the lock that Load and Release
    // also hold when they replace or clear the array. The lock stays held until the new record is
    // filled in.
    EnterCriticalSection(&g_PRTRequestCriticalSection);
    m_Objects.emplace_back();
    TTerrainObject& o = m_Objects.back();
    o.bUsed = 1;
    o.dwFlags = flags;
    o.iModel = model;
    o.iPRTNumber = number;
    if (matrix)
        o.Placement = *matrix;
    // Without a matrix all three stay identity, as the constructor left Placement.
    o.World = o.Base = o.Placement;
    if (box)
        o.LocalBox = *box;
    int batch = -1;
    // A new object has no animation and so joins the batch keyed (-1, -1), which is created when
    // the model has none yet.
    for (size_t b = 0; b < m.Batches.size(); ++b)
        if (m.Batches[b].iAnimate == -1 && m.Batches[b].iAnimation == -1) {
            batch = static_cast<int>(b);
            break;
        }
    if (batch < 0) {
        m.Batches.emplace_back();
        m.ListedBatches.push_back(-1);
        batch = static_cast<int>(m.Batches.size()) - 1;
    }
    TTerrainModelBatch& b = m.Batches[size_t(batch)];
    ++b.iObjectNum;
    // Listed has room for every object of the batch, so it grows with the count, just as
    // ListedBatches grows with Batches.
    b.Listed.resize(size_t(b.iObjectNum));
    o.iBatch = batch;
    // The instance buffer is shared by all batches and sized for the largest, so it is remade only
    // when this batch exceeds the previous maximum.
    if (b.iObjectNum > m_iLargestBatch) {
        m_iLargestBatch = b.iObjectNum;
        CreateInstanceBuffer();
    }
    // -2 opens a new group with this object as its first member, and an existing group's index
    // joins that group. Any other value, including an index past the end, leaves the object
    // without one.
    if (group == -2) {
        m_Groups.emplace_back();
        m_Groups.back().Objects.push_back(index);
        o.iGroup = GetGroupNum() - 1;
    } else if (group >= 0 && group < GetGroupNum()) {
        m_Groups[size_t(group)].Objects.push_back(index);
        o.iGroup = group;
    }
    o.dwHideMark = HideKindBits(m.iKind);
    LeaveCriticalSection(&g_PRTRequestCriticalSection);

    // The per-object lists must cover the new index before the object is filed in the blocks.
    ResizeObjectLists();
    FileObjectInBlocks(index);
    return index;
}

// The world box is computed on each call from the current World matrix, not from Placement. Only
// `world` equal to 1 asks for it; other values give the local box, and an invalid index gives a
// default box.
TObjectAABB CTerrainObjectManager::GetObjectAABB(int index, int world) const {
    if (!Valid(index))
        return TObjectAABB();
    const TTerrainObject& o = m_Objects[size_t(index)];
    return world == 1 ? o.LocalBox.Transform(o.World) : o.LocalBox;
}

// Gives the Placement, not the current World. The pointer leads into m_Objects, so a later
// AddObject, Load or Release can invalidate it.
const D3DXMATRIX* CTerrainObjectManager::GetObjectTransform(int index) const {
    return Valid(index) ? &m_Objects[size_t(index)].Placement : nullptr;
}

int CTerrainObjectManager::GetObjectGroup(int index) const {
    return Valid(index) ? m_Objects[size_t(index)].iGroup : -1;
}

// The pointer leads into m_Groups and can become invalid when AddObject opens a new group or the
// tables are released.
const TTerrainGroup* CTerrainObjectManager::GetGroup(int group) const {
    return group >= 0 && group < GetGroupNum() ? &m_Groups[size_t(group)] : nullptr;
}

int CTerrainObjectManager::SetObjectRenderState(int index, DWORD renderFlags, int alpha) {
    if (!Used(index))
        return 0;
    TTerrainObject& o = m_Objects[size_t(index)];
    // Must be computed before the old flags are overwritten. The XOR keeps only differing bits:
    // 0x800 to 0x801 leaves 0x1 and causes no reload, while 0x800 to 0 leaves 0x800.
    const bool shadowChanged = ((o.dwRenderFlags ^ renderFlags) & 0x800) != 0;
    o.dwRenderFlags = renderFlags;
    o.iAlpha = alpha;
    // The two object flags record whether the render flags and the alpha differ from their
    // defaults, 0 and 255, and are cleared again when a default returns.
    if (renderFlags)
        o.dwFlags |= TERRAIN_OBJECT_FLAGS_RENDERFLAG;
    else
        o.dwFlags &= ~TERRAIN_OBJECT_FLAGS_RENDERFLAG;
    if (alpha != 255)
        o.dwFlags |= TERRAIN_OBJECT_FLAGS_RENDEROPTION;
    else
        o.dwFlags &= ~TERRAIN_OBJECT_FLAGS_RENDEROPTION;
    // A caster's buffers carry the shadow-volume streams only while shadow volumes are on: a
    // change of the flag then reloads the object so that they are made or dropped.
    if (shadowChanged && (o.dwFlags & TERRAIN_OBJECT_FLAGS_RENDER) && ShadowVolumesOn())
        ReloadObject(index);
    return 1;
}

// Render flags fill the low 32 bits and alpha the high 32: flags 0x800 with alpha 255 give
// 0x000000FF00000800. An unused index gives 0, the same as flags 0 with alpha 0.
uint64_t CTerrainObjectManager::GetObjectRenderState(int index) const {
    if (!Used(index))
        return 0;
    const TTerrainObject& o = m_Objects[size_t(index)];
    return uint64_t(o.dwRenderFlags) | uint64_t(static_cast<uint32_t>(o.iAlpha)) << 32;
}

int CTerrainObjectManager::SetObjectVisible(int index, int visible) {
    if (!Used(index))
        return 0;
    if (visible)
        m_Objects[size_t(index)].dwFlags |= TERRAIN_OBJECT_FLAGS_VISIBLE;
    else
        m_Objects[size_t(index)].dwFlags &= ~TERRAIN_OBJECT_FLAGS_VISIBLE;
    return 1;
}

// IDs need not be unique, so every used object with the ID is returned, in ascending index order;
// no match gives an empty list. Each call scans all objects.
std::vector<int> CTerrainObjectManager::GetObjectIndexByID(int id) const {
    std::vector<int> out;
    for (int i = 0; i < GetObjectNum(); ++i)
        if (m_Objects[size_t(i)].bUsed.load() && m_Objects[size_t(i)].iID == id)
            out.push_back(i);
    return out;
}

// Tests dwBitMark, not dwFlags. The result is the matching bits themselves, so a mask of several
// bits is nonzero as soon as one is set.
DWORD CTerrainObjectManager::TestObjectFlag(int index, DWORD mask) const {
    return Used(index) ? m_Objects[size_t(index)].dwBitMark & mask : 0;
}

// ---- Table files ----

int CTerrainObjectManager::Load(int worldSize, int blockSize, const wchar_t* modelTable, const wchar_t* objectTable,
                                const wchar_t* modelDir, const wchar_t* animateTable, const wchar_t* animateDir,
                                const wchar_t* prtDir, CTerrain* terrain) {
    // Everything from an earlier load goes first, while the manager still has its old terrain
    // pointer and directories.
    Release();
    m_error.clear();
    m_pTerrain = terrain;
    m_bPhysics = terrain && terrain->GetPhysics();
    m_bPreload = terrain && terrain->GetPreload();
    // Keeps only the first error, so a later table's message does not hide it. Load continues with
    // the broken table taken as empty and still returns 1; the caller learns of the failure from
    // m_error.
    const auto note = [this](const wchar_t* path, const std::string& e) {
        if (m_error.empty())
            m_error = ToNarrow(path) + ": " + e;
    };
    const auto dir = [](const wchar_t* d) {
        std::wstring s = d ? d : L"";
        if (s.size() > 259)
            s.resize(259);
        return s;
    };
    m_ModelDir = dir(modelDir);
    m_AnimateDir = dir(animateDir);
    m_PRTDir = dir(prtDir);

    std::vector<uint8_t> bytes;
    ObjectModelTable models;
    std::string e;
    // A table that cannot be read is taken as empty without an error; only one that was read but
    // does not parse is noted. Partly parsed records are dropped so that nothing is built from
    // half a table.
    if (ReadFileBytes(modelTable, bytes) && !ParseObjectModelTable(bytes.data(), bytes.size(), models, e)) {
        note(modelTable, e);
        models.models.clear();
    }
    {
        // Covers the Init calls below, which create resources when preloading and may do so from
        // paths relative to the base directory.
        ScopedDirectory cwd(terrain ? terrain->GetBaseDir() : nullptr);
        m_Models.resize(models.models.size());
        m_ModelRenderList.assign(models.models.size(), 0);
        for (size_t i = 0; i < models.models.size(); ++i) {
            const ObjectTableModel& r = models.models[i];
            TTerrainModel& m = m_Models[i];
            m.Path = m_ModelDir + L"\\" + ToWide(r.file);
            m.MeshName = r.mesh;
            m.iPRTUVChannel = r.prtUVChannel;
            m.dwFlags = r.flags;
            m.iRenderOrder = r.renderOrder;
            m.Init(m_bPreload);
        }
    }

    std::vector<ObjectTableAnimate> animates;
    if (ReadFileBytes(animateTable, bytes) && !ParseObjectAnimateTable(bytes.data(), bytes.size(), animates, e)) {
        note(animateTable, e);
        animates.clear();
    }
    // Only the records are filled here. Bone groups and playing instances wait for the first
    // TTerrainAnimate::AddRef.
    m_Animates.resize(animates.size());
    for (size_t i = 0; i < animates.size(); ++i) {
        TTerrainAnimate& a = m_Animates[i];
        a.BonPath = m_AnimateDir + L"\\" + ToWide(animates[i].bon);
        a.GroupName = animates[i].group;
        if (!animates[i].table.empty())
            a.TablePath = m_AnimateDir + L"\\" + ToWide(animates[i].table);
        a.dwWord = animates[i].word;
        for (const ObjectTableAnimateEntry& r : animates[i].entries) {
            TTerrainAnimateEntry entry;
            entry.iAnimation = r.animation;
            entry.dwFlags = r.flags;
            entry.fSpeed = r.speed;
            a.Entries.push_back(entry);
        }
    }

    std::vector<ObjectTableObject> objects;
    // The models must be loaded before this, because the parser receives their number and m_Models
    // is later indexed by the object's model without another check.
    if (ReadFileBytes(objectTable, bytes) && !ParseObjectTable(bytes.data(), bytes.size(), GetModelNum(), objects, e)) {
        note(objectTable, e);
        objects.clear();
    }
    EnterCriticalSection(&g_PRTRequestCriticalSection);
    m_Objects.assign(objects.size(), TTerrainObject());
    LeaveCriticalSection(&g_PRTRequestCriticalSection);
    m_byStamp = 0;
    m_Stamps.assign(objects.size(), 0);
    m_UpdateList.clear();
    m_bCollecting = false;
    for (auto& list : m_Deferred)
        list.assign(objects.size(), 0);
    m_iNextPRTNumber = 0;
    std::vector<int> groupIds;
    for (size_t i = 0; i < objects.size(); ++i) {
        const ObjectTableObject& r = objects[i];
        TTerrainObject& o = m_Objects[i];
        // A free slot stays in the array so that every object keeps its index from the table.
        if (!r.used) {
            o.sPRTSize = 0;
            continue;
        }
        o.bUsed = 1;
        o.dwFlags = r.flags;
        o.iID = r.id;
        o.iModel = r.model;
        o.Placement = o.World = o.Base = r.placement;
        o.LocalBox.vMin = _POINT3(r.boxMin[0], r.boxMin[1], r.boxMin[2]);
        o.LocalBox.vMax = _POINT3(r.boxMax[0], r.boxMax[1], r.boxMax[2]);
        o.iAnimate = r.animate;
        o.iAnimation = r.animation;
        o.dwRenderFlags = r.renderFlags;
        o.iAlpha = r.alpha;
        o.iVisibleRange = r.visibleRange;
        o.iRandomValue = r.randomValue;
        std::copy(&r.uvTransform[0][0], &r.uvTransform[0][0] + 9, &o.UVTrans[0][0]);
        // A saved PRT number is kept and the next number moves past it; an object without the flag
        // takes the next one. Starting at 0, a saved 7 moves the next to 8, and a following object
        // without the flag gets 8 and leaves 9.
        if (r.flags & TERRAIN_OBJECT_FLAGS_PRTTEX) {
            o.iPRTNumber = r.prtNumber;
            o.sPRTFlag = r.prtFlag;
            o.sPRTSize = r.prtSize;
            if (r.prtNumber + 1 > m_iNextPRTNumber)
                m_iNextPRTNumber = r.prtNumber + 1;
        } else {
            o.iPRTNumber = m_iNextPRTNumber++;
        }
        o.dwBitMark = r.bitMark;
        o.iPhysicsA = r.physicsA;
        o.fPhysicsB = r.physicsB;
        o.iCollisionGroup = r.collisionGroup;
        // An object with a bad animation reference is reported but kept, with its numbers as read.
        // Code that indexes m_Animates by them must therefore ask ValidAnimation first.
        if (ValidAnimation(o)) {
            m_Animates[size_t(o.iAnimate)].Entries[size_t(o.iAnimation)].Objects.push_back(static_cast<int>(i));
        } else if (o.iAnimate != -1 || o.iAnimation != -1) {
            OutputInfo("Terrain Animate Data Error!");
        }
        TTerrainModel& m = m_Models[size_t(r.model)];
        int batch = -1;
        // Objects share a batch only when both animation numbers agree, because a batch is drawn
        // with one pose, lent by its first object.
        for (size_t b = 0; b < m.Batches.size(); ++b)
            if (m.Batches[b].iAnimate == o.iAnimate && m.Batches[b].iAnimation == o.iAnimation) {
                batch = static_cast<int>(b);
                break;
            }
        if (batch < 0) {
            TTerrainModelBatch nb;
            nb.iAnimate = o.iAnimate;
            nb.iAnimation = o.iAnimation;
            m.Batches.push_back(nb);
            batch = static_cast<int>(m.Batches.size()) - 1;
        }
        ++m.Batches[size_t(batch)].iObjectNum;
        o.iBatch = batch;
        m.Objects.push_back(static_cast<int>(i));
        if (r.group != -1) {
            // Group ids of the table become consecutive indices in order of first appearance: ids
            // 7, 3, 7 give groups 0, 1, 0. groupIds and m_Groups grow together, so a position in
            // one is the index in the other.
            auto it = std::find(groupIds.begin(), groupIds.end(), r.group);
            if (it == groupIds.end()) {
                groupIds.push_back(r.group);
                m_Groups.emplace_back();
                it = groupIds.end() - 1;
            }
            o.iGroup = static_cast<int>(it - groupIds.begin());
            m_Groups[size_t(o.iGroup)].Objects.push_back(static_cast<int>(i));
        }
        // The bits under 0x70000000 are dropped and set again from the model's kind; the other
        // bits of the saved mark survive.
        o.dwHideMark = (r.hideMark & ~0x70000000u) | HideKindBits(m.iKind);
    }
    // The list sizes and the largest batch need the final object counts, so this waits until all
    // objects are placed, and the instance buffer is made once afterwards instead of growing per
    // object.
    m_iLargestBatch = 0;
    for (TTerrainModel& m : m_Models) {
        m.ListedBatches.assign(m.Batches.size(), -1);
        for (TTerrainModelBatch& b : m.Batches) {
            b.Listed.assign(size_t(b.iObjectNum), 0);
            m_iLargestBatch = std::max(m_iLargestBatch, b.iObjectNum);
        }
    }
    CreateInstanceBuffer();

    m_iWorldSize = worldSize;
    m_iBlockSize = blockSize;
    BuildBlocks();
    NewMarkFrame();
    m_iLoadedBlockNum = 0;
    m_TriCells.clear();
    m_iTriCellSize = m_iTriCellNum = 0;
    // Forgets the position and tag of the previous world, so that the first update after a load
    // does not compare itself with them.
    m_fLastX = m_fLastY = -1.0f;
    m_iLastTag = -1;
    m_bHasLast = false;
    m_fSceneTime = 0.0f;
    return 1;
}

int CTerrainObjectManager::Save(const wchar_t* modelTable, const wchar_t* objectTable, const wchar_t* modelDir,
                                const wchar_t* animateTable, const wchar_t* animateDir) {
    m_error.clear();
    // All three names are required before anything is written, so a missing one leaves the
    // existing tables as they are.
    if (!modelTable || !objectTable || !animateTable)
        return 0;
    // The table names come from the terrain's table, which a script may have written: none may
    // reach one of the client's own files, and none is written when one would.
    clientfiles::ClientFileGuard guard(clientfiles::Use::ScriptWrite);
    // All names are tested before the first write, so a refusal for the last table also leaves the
    // first two untouched.
    for (const wchar_t* table : {modelTable, animateTable, objectTable}) {
        if (const char* own = clientfiles::FileOpenWriteReachesClientFile(guard, table)) {
            m_error = ToNarrow(table) + ": the client's own file " + own + " is not written";
            return 0;
        }
    }
    const std::wstring mdir = modelDir ? modelDir : L"", adir = animateDir ? animateDir : L"";
    ObjectModelTable models;
    models.headerFlags = TERRAIN_MODEL_FLAGS_PRTUVCHANNEL | TERRAIN_MODEL_FLAGS_FLAGS;
    for (const TTerrainModel& m : m_Models) {
        ObjectTableModel r;
        r.flags = m.dwFlags;
        // The directory is cut off here and put back by Load, which joins modelDir, a backslash
        // and the stored name.
        r.file = RelativeName(m.Path, mdir);
        r.mesh = m.MeshName.substr(0, 259);
        r.prtUVChannel = m.iPRTUVChannel;
        r.renderOrder = m.iRenderOrder;
        models.models.push_back(r);
    }
    // The tables are written in the order models, animations, objects. A failed write ends the
    // save with 0, and tables written before it stay on disk.
    if (!WriteFileBytes(modelTable, WriteObjectModelTable(models)))
        return 0;

    std::vector<ObjectTableAnimate> animates;
    for (const TTerrainAnimate& a : m_Animates) {
        ObjectTableAnimate r;
        r.bon = RelativeName(a.BonPath, adir);
        r.group = a.GroupName.substr(0, 259);
        r.table = a.TablePath.empty() ? std::string() : RelativeName(a.TablePath, adir);
        r.word = a.dwWord;
        for (const TTerrainAnimateEntry& e : a.Entries)
            r.entries.push_back({e.dwFlags, e.iAnimation, e.fSpeed});
        animates.push_back(r);
    }
    if (!WriteFileBytes(animateTable, WriteObjectAnimateTable(animates)))
        return 0;

    // Every slot gets a record, free ones included, so that object indices are the same after the
    // next Load.
    std::vector<ObjectTableObject> objects(m_Objects.size());
    for (size_t i = 0; i < m_Objects.size(); ++i) {
        TTerrainObject& o = m_Objects[i];
        ObjectTableObject& r = objects[i];
        if (!o.bUsed.load()) {
            // A free slot's number names the texture files of an object that is gone, so both
            // formats are deleted. The slot keeps the number, and a later save tries the deletion
            // again unless AddObject has given the number away.
            if (o.iPRTNumber.load() != -1) {
                for (const wchar_t* ext : {L"dds", L"pvr"})
                    DeletePRTFile(guard, PRTFileName(o.iPRTNumber.load(), ext));
            }
            continue;
        }
        // Also changes the live object. Load reads the stored PRT number only with this flag and
        // would otherwise assign a new one, parting the object from its texture file.
        o.dwFlags |= TERRAIN_OBJECT_FLAGS_PRTTEX;
        r.used = true;
        r.flags = o.dwFlags;
        r.id = o.iID;
        r.model = o.iModel;
        // Only the Placement is stored, not a World moved by animation; Load sets World and Base
        // from it again.
        r.placement = o.Placement;
        r.boxMin[0] = o.LocalBox.vMin.x;
        r.boxMin[1] = o.LocalBox.vMin.y;
        r.boxMin[2] = o.LocalBox.vMin.z;
        r.boxMax[0] = o.LocalBox.vMax.x;
        r.boxMax[1] = o.LocalBox.vMax.y;
        r.boxMax[2] = o.LocalBox.vMax.z;
        r.group = o.iGroup;
        r.animate = o.iAnimate;
        r.animation = o.iAnimation;
        r.renderFlags = o.dwRenderFlags;
        r.alpha = o.iAlpha;
        r.visibleRange = o.iVisibleRange;
        r.randomValue = o.iRandomValue;
        // The 3 by 3 floats lie contiguously and are copied as one run of nine, as Load does in
        // the other direction.
        std::copy(&o.UVTrans[0][0], &o.UVTrans[0][0] + 9, &r.uvTransform[0][0]);
        r.prtNumber = o.iPRTNumber.load();
        r.prtFlag = o.sPRTFlag.load();
        r.prtSize = o.sPRTSize;
        r.bitMark = o.dwBitMark;
        r.hideMark = o.dwHideMark;
        r.physicsA = o.iPhysicsA;
        r.physicsB = o.fPhysicsB;
        r.collisionGroup = o.iCollisionGroup;
    }
    return WriteFileBytes(objectTable, WriteObjectTable(objects)) ? 1 : 0;
}

// Tears down from users to resources: blocks, then models and animations, then the objects'
// textures and shadows, and last the arrays. Finding nothing loaded, it just resets the counters,
// so Load and the destructor can call it at any time.
int CTerrainObjectManager::Release() {
    // Clear works with the manager, so the blocks go while the models, animations and objects are
    // still there.
    for (CTerrainObjectBlock& b : m_Blocks)
        b.Clear(*this);
    m_Blocks.clear();
    m_iBlockNum = 0;
    int result = 1;
    for (TTerrainModel& m : m_Models) {
        // Runs off references still held, so that Release destroys non-resident resources and
        // drops the builds of resident meshes; Free then takes what a resident model keeps.
        while (m.iRefCount > 0)
            m.Release();
        result &= m.Free();
    }
    for (TTerrainAnimate& a : m_Animates) {
        for (size_t e = 0; e < a.Entries.size(); ++e)
            while (a.Entries[e].iRefCount > 0)
                a.Release(static_cast<int>(e));
        // The record's count should be the sum of its entries' counts, so a rest here means they
        // disagree and the result becomes 0. The bone group is freed all the same.
        if (a.iRefCount > 0)
            result = 0;
        if (a.pBoneGroup) {
            GetTerrainModelServices()->FreeBoneGroup(a.pBoneGroup);
            a.pBoneGroup = nullptr;
        }
    }
    m_iLoadedBlockNum = 0;
    m_TriCells.clear();
    m_iTriCellSize = m_iTriCellNum = 0;
    // The textures and shadows belong to the object records and must be released before the array
    // is cleared.
    for (TTerrainObject& o : m_Objects) {
        ReleasePRT(o);
        ReleaseShadow(o);
    }
    m_Models.clear();
    m_ModelRenderList.clear();
    m_Animates.clear();
    // Clearing the array destroys every record, so it takes the same lock as the growth in
    // AddObject.
    EnterCriticalSection(&g_PRTRequestCriticalSection);
    m_Objects.clear();
    LeaveCriticalSection(&g_PRTRequestCriticalSection);
    m_Stamps.clear();
    m_byStamp = 0;
    m_UpdateList.clear();
    m_bCollecting = false;
    for (int k = 0; k < 3; ++k) {
        m_Deferred[k].clear();
        m_iDeferredNum[k] = 0;
    }
    m_iNextPRTNumber = 0;
    m_iLargestBatch = 0;
    ReleaseInstanceBuffer();
    m_Groups.clear();
    // The result reports bookkeeping that did not add up; by this point the lists have been
    // cleared whatever its value.
    if (!result)
        OutputInfo("Release Terrain Object Failed!");
    return result;
}

}  // namespace D3D_Engine
