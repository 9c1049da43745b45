// Effect package files and elements: loading, copying, clearing, and creating and destroying the
// element objects. Playback is scene/effectpackage/PackagePlayback.cpp.
#include "scene/effectpackage/EffectPackage.h"

#include "engine/Engine.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/EngineAudio.h"
#include "engine/audio/Sound.h"
#include "engine/image/Texture.h"
#include "foundation/FileSystem.h"
#include "foundation/text/StringConvert.h"
#include "scene/anim/BoneGroup.h"
#include "scene/effectpackage/EffectPackageReader.h"
#include "scene/mesh/MeshObject.h"
#include "scene/particles/Linkboard.h"
#include "scene/particles/ParticleText.h"
#include "scene/particles/Strip.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

namespace D3D_Engine {

namespace {

// Nested packages deeper than this are not loaded (their resources keep the failed flag).
constexpr size_t kMaxNesting = 8;
// Nested packages one package may start in all, at every depth together: a few files that each name
// the next many times would otherwise multiply into millions of copies. Real effects nest a handful.
constexpr size_t kMaxNestedLoads = 1024;

// The package files being loaded on this thread, outermost first, as comparison keys.
thread_local std::vector<std::wstring> t_Loading;

// What the outermost load on this thread shares with the packages nested in it: the nested loads
// started so far and the bytes of each file read, so that a file named many times is read once.
struct TreeLoad {
    // Counts upwards only for the life of the tree. CreateObject raises it before each nested
    // load, so packages that later fail or are freed still use up the allowance.
    size_t started = 0;
    // Set at the first refusal, so a tree that hits the limit thousands of times writes at most
    // one message.
    bool refusalLogged = false;
    std::map<std::wstring, std::shared_ptr<const std::vector<uint8_t>>> files;
};
// Null whenever no load or copy is running on this thread. It points into the outermost TreeScope,
// which lives on the stack, so it must not be kept beyond that scope.
thread_local TreeLoad* t_Tree = nullptr;

// Makes the enclosing load (or copy) the outermost of its tree unless one is running already.
class TreeScope {
public:
    // An inner scope finds t_Tree set and leaves it alone, so its own m_tree stays unused and the
    // counters and file bytes remain those of the outermost scope.
    TreeScope() : m_outermost(t_Tree == nullptr) {
        if (m_outermost)
            t_Tree = &m_tree;
    }
    // Only the scope that set the pointer clears it. If an inner one did, the rest of the outer
    // load would lose its count and its kept files.
    ~TreeScope() {
        if (m_outermost)
            t_Tree = nullptr;
    }
    // A copy would also believe it is outermost and would clear t_Tree while the first scope still
    // runs.
    TreeScope(const TreeScope&) = delete;
    TreeScope& operator=(const TreeScope&) = delete;

private:
    TreeLoad m_tree;
    bool m_outermost;
};

// A comparison key for package paths: lower case, '\' read as '/', empty and "." segments dropped
// and ".." taking the segment before it away, so that every spelling of one file gives one key.
std::wstring PathKey(const std::wstring& path) {
    // For example, "Data\.\FX\..\A.bin" gives the segments data, fx (removed again by "..") and
    // a.bin, so the key is "data/a.bin". The result is for comparing only; files are opened by the
    // path itself.
    std::wstring lower = path;
    for (wchar_t& ch : lower) {
        if (ch >= L'A' && ch <= L'Z')
            ch = static_cast<wchar_t>(ch - L'A' + L'a');
        else if (ch == L'\\')
            ch = L'/';
    }
    std::vector<std::wstring> segments;
    size_t at = 0;
    // The bound is inclusive so that the last segment is handled even when it ends at the end of
    // the string; at then becomes size + 1 and the loop stops.
    while (at <= lower.size()) {
        size_t end = lower.find(L'/', at);
        if (end == std::wstring::npos)
            end = lower.size();
        const std::wstring segment = lower.substr(at, end - at);
        if (segment == L"..") {
            // A ".." with nothing before it to remove is kept, and so is one that follows another
            // kept "..": "../../a" stays as it is instead of collapsing to "a".
            if (!segments.empty() && segments.back() != L"..")
                segments.pop_back();
            else
                segments.push_back(segment);
        } else if (!segment.empty() && segment != L".") {
            segments.push_back(segment);
        }
        at = end + 1;
    }
    // A leading slash yields an empty first segment, which the loop drops, so it is put back here
    // to keep "/a" and "a" apart.
    std::wstring key = !lower.empty() && lower[0] == L'/' ? L"/" : L"";
    for (size_t i = 0; i < segments.size(); ++i)
        key += (i ? L"/" : L"") + segments[i];
    return key;
}

// Folds only A to Z and leaves other letters as they are. At most limit characters are taken and
// the rest is cut off; text must not be null, which the callers check first.
std::wstring LowerWide(const wchar_t* text, size_t limit) {
    std::wstring out;
    for (size_t i = 0; text[i] && i < limit; ++i) {
        wchar_t ch = text[i];
        if (ch >= L'A' && ch <= L'Z')
            ch = static_cast<wchar_t>(ch - L'A' + L'a');
        out += ch;
    }
    return out;
}

void SetSoundVolume(Sound* sound, float volume) {
    if (!sound)
        return;
    // Maps 1.0 to 0 and 0.0 to -10000, in a straight line: 0.5 gives -5000. Values above 1.0 come
    // out positive and are capped at 10000.
    const double v = static_cast<double>(volume) * 10000.0 - 10000.0;
    // The finite test comes first because converting a NaN or an out-of-range value to int is
    // undefined; such a volume becomes the lowest setting.
    sound->SetVolume(std::isfinite(v) ? static_cast<int>(std::fmax(-10000.0, std::fmin(v, 10000.0))) : -10000);
}

// Reads the whole file; false when it cannot be opened or is larger than a package may be.
bool ReadWholeFile(const wchar_t* path, std::vector<uint8_t>* out, bool* tooLarge) {
    // The caller must pass tooLarge as false, since the return value is read from it, and out
    // empty, since the data is appended.
    FILE* file = FileOpenW(path, L"rb", 1);
    if (!file)
        return false;
    uint8_t buffer[8192];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        // Tested before appending, so out never grows past the limit; a file of exactly the limit
        // is still accepted.
        if (out->size() + got > kMaxEffectPackageFile) {
            *tooLarge = true;
            break;
        }
        out->insert(out->end(), buffer, buffer + got);
    }
    FileClose(file);
    return !*tooLarge;
}

}  // namespace

// An empty path stays empty instead of turning into the base directory. CreateObject relies on
// this to tell that an element has no file.
std::wstring ResolveEffectPath(const std::wstring& base, const std::string& path) {
    if (path.empty())
        return std::wstring();
    std::wstring wide = ResolveParticlePath(base, path);
    for (wchar_t& ch : wide)
        if (ch >= L'A' && ch <= L'Z')
            ch = static_cast<wchar_t>(ch - L'A' + L'a');
    return wide;
}

// Reads the same 32 bits as a float, where I() reads them as an integer: 0x3F800000 is 1.0 here
// and 1065353216 there. Copying the bytes avoids the undefined behaviour of a pointer cast.
float PackageParam::F() const {
    float f;
    std::memcpy(&f, &dwBits, 4);
    return f;
}

int32_t PackageParam::I() const {
    int32_t i;
    std::memcpy(&i, &dwBits, 4);
    return i;
}

// ---- Resources ----

PackageResource::PackageResource() {
    // Starts from the neutral transform: identity matrices, the quaternion without rotation (w =
    // 1) and scale 1. Zeros in the scale would collapse whatever is multiplied by it.
    D3DXMatrixIdentity(&Local);
    RelativeWorld = World = Local;
    qRelRotation = qRotation = qOwnRotationTarget = _POINT4(0.0f, 0.0f, 0.0f, 1.0f);
    vRelScale = vScale = vOwnScaleTarget = _POINT3(1.0f, 1.0f, 1.0f);
}

PackageResource::~PackageResource() {
    DestroyObject();
}

bool PackageResource::HasObject() const {
    return pMesh || pEmitter || pSkeleton || pStrip || pLinkboard || pSurface || pPackage || pSound;
}

// Builds the one object that fits iType from the stored strings and returns 1 on success. On
// failure it returns 0 and sets iCreateFailed, but the element itself stays usable as an entry.
// The old object goes first, which also clears an earlier failure flag, so calling it again is a
// fresh attempt.
int PackageResource::CreateObject() {
    DestroyObject();
    const wchar_t* path = strPath.empty() ? nullptr : strPath.c_str();
    switch (iType) {
    case EFFECT_MESH:
        pMesh = path ? CreateMesh(path, strName.c_str(), 0x3000000, 0) : nullptr;
        break;
    case EFFECT_EMITTER:
        if (path) {
            pEmitter = static_cast<PEmitter*>(CreatePEmitter());
            // An emitter is created before its file is read, so one whose file fails has to be
            // released here; otherwise HasObject would report success for an empty emitter.
            if (pEmitter && !pEmitter->SetEmitterFile(path)) {
                pEmitter->Release();
                pEmitter = nullptr;
            }
        }
        break;
    case EFFECT_SKELETON:
        pSkeleton = path ? CreateBoneGroupHandle(path, strName.c_str()) : nullptr;
        if (pSkeleton) {
            // The result is not checked: if the table cannot be opened, the group keeps the table
            // it had and the skeleton still counts as created.
            if (!strPath2.empty())
                LoadAnimateTable(pSkeleton, strPath2.c_str());
            // Bone -1 addresses every bone, and state 4 freezes them at frame 0, so a new skeleton
            // stands still until something changes its state.
            SetBoneState(pSkeleton, -1, 4, 0);
        }
        break;
    case EFFECT_STRIP:
        pStrip = path ? LoadStrip(path) : nullptr;
        break;
    case EFFECT_LINKBOARD:
        pLinkboard = path ? LoadLinkboard(path) : nullptr;
        break;
    case EFFECT_SCREENTEXTURE:
        pSurface = path ? CreateSurfaceFromFile(path) : nullptr;
        // A surface without a texture or without a single frame is treated as a failed load, so
        // other code that finds pSurface set can count on at least one frame.
        if (pSurface && (!pSurface->lpTex || pSurface->lpTex->iFrameNum < 1)) {
            ReleaseSurface(pSurface);
            pSurface = nullptr;
        }
        break;
    // Loading a nested package comes back here through CreateEffectPackage, Load, LoadBytes and
    // AddResource. The outermost file of a load is itself on t_Loading, so with a limit of 8 a
    // chain of eight files loads and a ninth is refused. Each early break leaves pPackage null,
    // which ends in iCreateFailed below.
    case EFFECT_PACKAGE: {
        if (!path)
            break;
        // Packages nest no deeper than kMaxNesting files, and a tree starts no more than
        // kMaxNestedLoads of them.
        if (t_Loading.size() >= kMaxNesting)
            break;
        if (t_Tree && t_Tree->started >= kMaxNestedLoads) {
            // The message names the outermost file, so it needs a loading chain. A refusal made
            // directly by Clone has none and is not reported.
            if (!t_Tree->refusalLogged && !t_Loading.empty()) {
                std::string outer;
                WideToUtf8String(t_Loading.front().c_str(), outer);
                OutputInfo(("Effect package " + outer + " nests more than " + std::to_string(kMaxNestedLoads) +
                            " packages: the rest are not loaded")
                               .c_str());
            }
            if (t_Tree)
                t_Tree->refusalLogged = true;
            break;
        }
        // Counted before the load starts, so that the packages nested inside this one already see
        // it.
        if (t_Tree)
            ++t_Tree->started;
        pPackage = CreateEffectPackage(path);
        if (pPackage)
            pPackage->SetVolume(fVolume);
        break;
    }
    case EFFECT_SOUND:
        if (AudioSystem* audio = GetEngineAudioSystem(); audio && path) {
            // The flags are tested in order: 0x10000 wins when 0x20000 is set as well, and the
            // last value applies when neither is. Flag 0x40000 is independent and adds its bit to
            // whichever was chosen.
            DWORD mode = (iFlags & 0x10000) ? 0x40000040u : (iFlags & 0x20000) ? 0x40000020u : 0x40000010u;
            if (iFlags & 0x40000)
                mode |= 0x2000u;
            Sound* sound = nullptr;
            if (audio->CreateSound(path, mode, &sound) && sound) {
                pSound = sound;
                SetSoundVolume(pSound, fVolume);
            }
        }
        break;
    default:
        // Types without an object of their own, such as targets, succeed here, before the
        // HasObject test would mark them as failed.
        return 1;
    }
    if (HasObject())
        return 1;
    iCreateFailed = 1;
    return 0;
}

// May be called at any time and repeatedly: pointers that are null are skipped, and all are nulled
// afterwards, so the destructor following an explicit call frees nothing twice. For a nested
// package this frees its whole subtree.
void PackageResource::DestroyObject() {
    if (pMesh)
        ReleaseMesh(pMesh);
    if (pEmitter)
        pEmitter->Release();
    if (pSkeleton)
        ReleaseBoneGroupHandle(pSkeleton);
    if (pStrip)
        FreeStrip(pStrip);
    if (pLinkboard)
        FreeLinkboard(pLinkboard);
    if (pSurface)
        ReleaseSurface(pSurface);
    if (pPackage)
        FreeEffectPackage(pPackage);
    if (pSound) {
        // When the audio system no longer exists there is nothing to hand the sound back to, and
        // the pointer is only dropped.
        if (AudioSystem* audio = GetEngineAudioSystem())
            audio->DestroySound(pSound);
    }
    pMesh = nullptr;
    pEmitter = nullptr;
    pSkeleton = nullptr;
    pStrip = nullptr;
    pLinkboard = nullptr;
    pSurface = nullptr;
    pPackage = nullptr;
    pSound = nullptr;
    iCreateFailed = 0;
}

// ---- Packages ----

CEffectPackage::CEffectPackage() {
    D3DXMatrixIdentity(&m_World);
    // The root is a member and is not entered in m_Resources by this code. Clear sets the same id
    // and type again after resetting it, so the two places must agree.
    m_Root.iId = -2;
    m_Root.iType = EFFECT_SKELETON;
    // The cursor must be an iterator of this object's own schedule before anything compares it
    // with end().
    m_Cursor = m_Schedule.end();
    RegisterScreenTexturePackage(this, true);
}

CEffectPackage::~CEffectPackage() {
    // Unregistered before the contents go, so the registration does not outlast a package that is
    // being taken apart.
    RegisterScreenTexturePackage(this, false);
    Clear();
}

// The map is keyed by the unsigned form of the id, so a negative id is looked up as a large
// number. Null when there is no such element; the package keeps ownership of what it returns.
PackageResource* CEffectPackage::GetResource(int32_t id) {
    const auto it = m_Resources.find(static_cast<uint32_t>(id));
    return it == m_Resources.end() ? nullptr : it->second;
}

// The number of elements of a type, including those whose object could not be created. An unknown
// type gives 0.
int CEffectPackage::GetParam(uint32_t type) const {
    return type < EFFECT_TYPE_COUNT ? m_iTypeCount[type] : 0;
}

// Empties the package and frees all its elements and events, leaving it ready for another load.
// m_fVolume is not touched and so survives a reload. Running it twice is harmless, which matters
// because FreeEffectPackage calls it and the destructor then calls it again.
void CEffectPackage::Clear() {
    m_bPlaying = 0;
    m_bAlive = m_bScreenTexture = 0;
    m_fFixedLength = -1.0f;
    m_iLoop = 0;
    m_fLengthInUse = 0.0f;
    m_fTime = 0.0f;
    D3DXMatrixIdentity(&m_World);
    m_dwNextId = 0;
    m_pEventObject = nullptr;
    m_pEventFunction = nullptr;
    m_pParticleObject = nullptr;
    m_pParticleFunction = nullptr;
    m_iUserValue = 0;
    std::memset(m_iTypeCount, 0, sizeof(m_iTypeCount));
    m_Root.Reset(0);
    m_Root.iId = -2;
    m_Root.iType = EFFECT_SKELETON;
    m_strPath.clear();
    m_bDescription = false;
    m_strDescription.clear();
    // Children point at siblings: unlink everything before anything is freed.
    for (auto& [id, r] : m_Resources) {
        r->Children.clear();
        r->pParent = r->pLinkTarget = nullptr;
    }
    // Each delete runs DestroyObject, so a nested package is cleared and freed from here in turn.
    for (auto& [id, r] : m_Resources)
        delete r;
    m_Resources.clear();
    m_Schedule.clear();
    // The entries the cursor could have pointed at are gone, so it is set back together with the
    // schedule.
    m_Cursor = m_Schedule.end();
    ++m_dwScheduleGeneration;
    for (auto& [time, e] : m_Events)
        delete e;
    m_Events.clear();
    // The targets are borrowed pointers to elements just deleted; only the map entries are
    // dropped.
    m_Targets.clear();
}

// Takes ownership in every case: an element with an id already in use is destroyed and false is
// returned, so the first one wins. The fields must be filled in beforehand, because the object is
// created from them here. A failed creation still adds the element.
bool CEffectPackage::AddResource(std::unique_ptr<PackageResource> resource) {
    if (m_Resources.count(static_cast<uint32_t>(resource->iId)))
        return false;
    resource->CreateObject();
    PackageResource* r = resource.release();
    m_Resources.emplace(static_cast<uint32_t>(r->iId), r);
    // Lookup by name for targets. When two share a name, the later one replaces the earlier in
    // this map, while both remain in m_Resources.
    if (r->iType == EFFECT_TARGET && !r->strName.empty())
        m_Targets[r->strName] = r;
    if (r->iType >= 0 && r->iType < EFFECT_TYPE_COUNT)
        ++m_iTypeCount[r->iType];
    return true;
}

// Returns 1 when loaded. On 0 the package keeps its previous contents, since nothing is cleared
// until LoadBytes has parsed the data.
int CEffectPackage::Load(const wchar_t* path) {
    if (!path || !path[0])
        return 0;
    const std::wstring lower = LowerWide(path, MAX_PATH - 1);
    // A package nested in a tree being loaded reads each file once for the whole tree.
    std::wstring key;
    // The outermost file finds t_Tree null here, because LoadBytes sets up the tree later; only
    // nested files are looked up and kept.
    if (t_Tree) {
        key = PathKey(lower);
        const auto found = t_Tree->files.find(key);
        if (found != t_Tree->files.end()) {
            std::string narrow;
            WideToUtf8String(lower.c_str(), narrow);
            // Holding a reference of its own keeps the bytes alive through LoadBytes, whatever
            // happens to the map entry during the nested loads.
            const std::shared_ptr<const std::vector<uint8_t>> kept = found->second;
            return LoadBytes(lower.c_str(), narrow, kept->data(), kept->size());
        }
    }
    std::vector<uint8_t> bytes;
    bool tooLarge = false;
    if (!ReadWholeFile(lower.c_str(), &bytes, &tooLarge)) {
        if (tooLarge) {
            std::string narrow;
            WideToUtf8String(lower.c_str(), narrow);
            OutputInfo(
                ("Effect package " + narrow + " is larger than " + std::to_string(kMaxEffectPackageFile) + " bytes")
                    .c_str());
        }
        return 0;
    }
    std::string narrow;
    WideToUtf8String(lower.c_str(), narrow);
    if (t_Tree) {
        // The bytes have been moved, so from here on only kept may be used. They stay in memory
        // until the outermost scope ends.
        auto kept = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        t_Tree->files.emplace(key, kept);
        return LoadBytes(lower.c_str(), narrow, kept->data(), kept->size());
    }
    return LoadBytes(lower.c_str(), narrow, bytes.data(), bytes.size());
}

// The path is not opened. It serves as the package's name, in messages and in the check for
// packages that lead back to themselves, so it must still be a real, non-empty one.
int CEffectPackage::LoadMemory(const wchar_t* path, const uint8_t* bytes, size_t size) {
    if (!path || !path[0])
        return 0;
    const std::wstring lower = LowerWide(path, MAX_PATH - 1);
    std::string narrow;
    WideToUtf8String(lower.c_str(), narrow);
    return LoadBytes(lower.c_str(), narrow, bytes, size);
}

int CEffectPackage::LoadBytes(const wchar_t* path, const std::string& narrowPath, const uint8_t* bytes, size_t size) {
    TEffectPackageRecord record;
    std::string error;
    // Parsed completely before Clear, so a refused file leaves the current contents playing as
    // they were.
    if (!ReadEffectPackage(bytes, size, &record, &error)) {
        OutputInfo(("Effect package " + narrowPath + " refused: " + error).c_str());
        return 0;
    }
    Clear();
    const std::wstring base = ParticleBaseDirectory();
    m_strPath = path;
    m_bDescription = record.bDescription && !record.strDescription.empty();
    m_strDescription = record.strDescription;
    m_fFixedLength = record.bFixedLength ? record.fFixedLength : 0.0f;

    // The outermost load owns the tree's shared state; the packages nested in it use it.
    TreeScope tree;

    // This file is on the loading chain while its nested packages load: one that leads back to it
    // (directly or through others) is dropped instead of loading again without end.
    t_Loading.push_back(PathKey(ResolveEffectPath(base, narrowPath)));
    // The file is compared under two keys, the path as given and the path resolved against the
    // base directory, since a nested element may arrive at either spelling.
    const std::wstring selfKey = PathKey(m_strPath);
    for (const TPackageResourceRecord& rec : record.Resources) {
        // Keeps m_dwNextId above every id read: id 7 raises it to 8. An id of -1 wraps round to 0
        // and raises nothing. Skipped elements count as well, so their ids are not given out
        // again.
        if (static_cast<uint32_t>(rec.iId) + 1u > m_dwNextId)
            m_dwNextId = static_cast<uint32_t>(rec.iId) + 1u;
        std::unique_ptr<PackageResource> r(new (std::nothrow) PackageResource());
        if (!r)
            break;
        r->iFlags = rec.iFlags;
        r->iId = rec.iId;
        r->iType = rec.iType;
        if (EffectTypeHasStrings(rec.iType)) {
            r->strPath = ResolveEffectPath(base, rec.strPath);
            r->strName = rec.strName;
            r->strPath2 = ResolveEffectPath(base, rec.strPath2);
        }
        if (r->iType == EFFECT_PACKAGE && !r->strPath.empty()) {
            const std::wstring key = PathKey(r->strPath);
            // If A names B and B names A, the chain is A, B while B loads, and B's entry for A
            // matches. It is left out entirely, unlike a package over the nesting limit, which
            // stays as an element marked as failed.
            bool cycle = key == selfKey;
            for (const std::wstring& loading : t_Loading)
                cycle = cycle || key == loading;
            if (cycle)
                continue;
        }
        AddResource(std::move(r));
    }
    // Removed only after the last element, because AddResource is what loads the nested packages.
    t_Loading.pop_back();

    // Events draw on the same id counter as the elements. Their target is stored as an id and not
    // looked up here, so it may name an element that was left out.
    for (const TPackageEventRecord& rec : record.Events) {
        if (static_cast<uint32_t>(rec.iId) + 1u > m_dwNextId)
            m_dwNextId = static_cast<uint32_t>(rec.iId) + 1u;
        auto* e = new (std::nothrow) PackageEvent();
        if (!e)
            break;
        e->iFlags = rec.iFlags;
        e->iId = rec.iId;
        e->iAction = rec.iAction;
        e->fEndTime = rec.fEndTime;
        e->fStartTime = rec.fStartTime;
        e->iTarget = rec.iTarget;
        e->iParamCount = static_cast<int32_t>(rec.Params.size());
        for (size_t i = 0; i < rec.Params.size(); ++i) {
            e->bKinds[i] = rec.Params[i].bKind;
            // Copied as raw bits; whether they mean a float or an integer is decided by the
            // reader, through F() or I().
            e->Params[i].dwBits = rec.Params[i].dwBits;
            e->Params[i].strText = rec.Params[i].strText;
        }
        m_Events.emplace(e->fEndTime, e);
    }
    ResetSchedule(-1.0f);
    return 1;
}

// Makes an independent package: objects are created anew from the stored strings, not shared, so
// copying costs about as much as loading. Ids are kept, which is why the copied events still find
// their targets. The caller owns the result.
CEffectPackage* CEffectPackage::Clone() const {
    auto* copy = new (std::nothrow) CEffectPackage();
    if (!copy)
        return nullptr;
    copy->Clear();
    copy->m_fFixedLength = m_fFixedLength;
    copy->m_fVolume = m_fVolume;
    copy->m_dwNextId = m_dwNextId;
    // The copy's nested packages load as one tree, under the same bound as a load.
    TreeScope tree;
    for (const auto& [id, source] : m_Resources) {
        std::unique_ptr<PackageResource> r(new (std::nothrow) PackageResource());
        if (!r)
            break;
        r->iFlags = source->iFlags;
        r->iId = source->iId;
        r->iType = source->iType;
        // Set before AddResource, because creating a sound or a nested package applies this volume
        // at once.
        r->fVolume = source->fVolume;
        r->strPath = source->strPath;
        r->strName = source->strName;
        r->strPath2 = source->strPath2;
        copy->AddResource(std::move(r));
    }
    for (const auto& [time, source] : m_Events) {
        auto* e = new (std::nothrow) PackageEvent(*source);
        if (!e)
            break;
        // The event is copied whole, so the mark left on the source has to be cleared for the copy
        // to start afresh.
        e->iMark = 0;
        copy->m_Events.emplace(time, e);
    }
    copy->ResetSchedule(-1.0f);
    return copy;
}

// A null path gives an empty package, while an empty string or a file that fails to load gives
// null. The caller frees the result with FreeEffectPackage.
CEffectPackage* CreateEffectPackage(const wchar_t* path) {
    auto* package = new (std::nothrow) CEffectPackage();
    if (!package)
        return nullptr;
    package->Clear();
    package->Rewind(-1.0f, 1);
    if (path && !package->Load(path)) {
        FreeEffectPackage(package);
        return nullptr;
    }
    return package;
}

void FreeEffectPackage(CEffectPackage* package) {
    if (!package)
        return;
    package->Clear();
    delete package;
}

}  // namespace D3D_Engine
