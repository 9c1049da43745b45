/*
 * Turns a meta or table record into a role model, loads its body and shadow meshes as parts, and
 * gives clones masked copies of the materials. InitFromMeta or LoadFromTab sets the file names and
 * mesh list, Clone copies those settings, and SetLoadParam stores the mask request that Load
 * reads. Load clones the parts of a loaded prototype or else reads the files, then fills the name
 * map and applies the mask on a clone. Mask materials are cached in the prototype's parts under
 * m_CacheLock, where later clones with the same key find them. Finalize and SetMaterialID handle
 * the material override.
 */
#include "resources/RoleModelInfo.h"

#include "engine/Engine.h"
#include "engine/EngineResourcePool.h"
#include "engine/Mesh.h"
#include "engine/shader/MaterialShader.h"
#include "foundation/FileSystem.h"
#include "foundation/text/StringConvert.h"
#include "game/meta/MetaData.h"
#include "game/meta/TabFileW.h"
#include "resources/MaterialInfo.h"
#include "resources/MetaFields.h"
#include "resources/ModelPool.h"
#include "resources/ResouceManager.h"
#include "scene/mesh/MeshBuffers.h"
#include "scene/mesh/MeshObject.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <iterator>

namespace {

using resources::kMetaModelMask;
using resources::kMetaModelRigidBodyAni;

// RigidBodyAni of a model record. A table written before the field existed has text data where
// the field would be (its fixed part ends at the mesh list, at 56): the field counts only when no
// text of the record begins before its end.
bool ReadRigidBodyAni(CMetaData* record) {
    int32_t value = 0;
    if (!record->ReadInt(kMetaModelRigidBodyAni, value))
        return false;
    const unsigned char* body = record->GetBody();
    for (int field : {resources::kMetaPath, resources::kMetaModelMeshes}) {
        size_t length = 0;
        bool terminated = false;
        const char* text = record->GetText(field, length, terminated);
        const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
        // With the field at offset F, a text starting at F + 3 still overlaps its four bytes and
        // rejects it, while one at F + 4 leaves it valid. Text lying outside the body says nothing
        // about the layout and is ignored.
        if (text && at >= body && at < body + record->GetBodySize() && at < body + kMetaModelRigidBodyAni + 4)
            return false;
    }
    return value != 0;
}
// Meshes build their buffers and shaders on the engine loading thread when it runs.
const DWORD kAsync = D3D_Engine::LOADMESH_ASYNC;
// The copies build their shaders like the meshes, on the engine loading thread when it runs. They
// are duplicated unbuilt and built once their mask layers are in place: the layer edits rebuild a
// built material, and each in-between state would link shaders and load textures of its own.
const DWORD kMaskMaterialFlags = 0x02000000;

// Null when there is no resource manager. The callers then go without name rules: no mask file
// name, no fake shadows, every part maskable and none moved to the end.
const CModelPool* RoleModelPool() {
    CResouceManager* manager = CResouceManager::GetResouceManager(0);
    return manager ? manager->GetModelPool() : nullptr;
}

// Clears 0x02000000 and sets 0x10000000, leaving the other bits alone: the default 0x0B000000
// becomes 0x19000000.
DWORD ShadowFlags(DWORD flags) {
    return (flags & ~0x02000000u) | 0x10000000u;
}

// ApplyMask and IsMaskLoaded must share this test. If ApplyMask skipped a part that IsMaskLoaded
// still counted, the part would never get a cache entry and the request would never be reported as
// loaded.
bool Eligible(const TModelMeshPart& part) {
    return part.pMesh && part.bMaskable && !part.bFakeShadow;
}

}  // namespace

CRoleModelInfo::~CRoleModelInfo() {
    if (GetLoadedFlag())
        CRoleModelInfo::Unload();
    // Unload sets m_pMaterial to null, so this catches a model that was given a material but is
    // not loaded now. Without it the material would keep a pointer to a destroyed model.
    if (m_pMaterial)
        m_pMaterial->DeleteModel(this);
    ForgetAnimate();
}

// Needs at least four characters, which both callers check: with fewer, size() - 4 wraps round and
// the second substr throws. The suffix goes before the last four characters, so "a/b.p3d" gives
// "a/b_sd.p3d".
void CRoleModelInfo::SetFileName(const std::string& file, bool maskFlag) {
    m_strFile = file;
    m_strShadowFile = file.substr(0, file.size() - 4) + "_sd" + file.substr(file.size() - 4);
    m_strMaskFile.clear();
    if (maskFlag)
        if (const CModelPool* pool = RoleModelPool())
            m_strMaskFile = pool->MakeMaskName(file);
    m_dwMeshFlags = 0x0B000000;
}

// Splits at ';' and drops empty pieces: "a;;b;" gives "a" and "b". The order matters, because
// LoadParts uses a name's position in this list as the key of its part.
void CRoleModelInfo::SetMeshNames(const std::string& list) {
    m_vecMeshName.clear();
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(';', start);
        // The last name has no separator after it. Ending it at size() makes the next start size()
        // + 1, which stops the loop.
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            m_vecMeshName.push_back(list.substr(start, end - start));
        start = end + 1;
    }
}

bool CRoleModelInfo::InitFromMeta(CMetaData* record) {
    if (!record)
        return false;
    std::string file;
    resources::ReadMetaText(record, resources::kMetaPath, file);
    if (file.size() < 4)
        return false;
    m_iID = record->GetId();
    // Stays 0 when the record is too short to hold the field, so such a model gets no mask file.
    // The memcpy reads the value without needing the body to be aligned.
    int32_t mask = 0;
    if (record->GetBody() && record->GetBodySize() >= kMetaModelMask + 4)
        std::memcpy(&mask, record->GetBody() + kMetaModelMask, sizeof mask);
    SetFileName(file, mask != 0);
    std::string list;
    resources::ReadMetaText(record, resources::kMetaModelMeshes, list);
    SetMeshNames(list);
    SetRigidBodyAni(ReadRigidBodyAni(record));
    return true;
}

// ID and FileName are required; Meshes and RigidBodyAni are optional and leave the present
// settings alone when they can't be read. Models from a table get no mask file name.
bool CRoleModelInfo::LoadFromTab(CTabFileW* table) {
    if (!table)
        return false;
    std::wstring file, meshes;
    bool rigid = false;
    if (!table->GetInt(L"ID", m_iID) || !table->GetString(L"FileName", file))
        return false;
    std::string utf8;
    WideToUtf8String(file.c_str(), utf8);
    if (utf8.size() < 4)
        return false;
    SetFileName(utf8, false);
    if (table->GetString(L"Meshes", meshes)) {
        std::string list;
        WideToUtf8String(meshes.c_str(), list);
        SetMeshNames(list);
    }
    if (table->GetBool(L"RigidBodyAni", rigid))
        SetRigidBodyAni(rigid);
    return true;
}

// Copies the description but no parts: those come from the prototype when the clone's own Load
// runs. The mask request and the material override are not carried over here and have to be set on
// the clone.
CBaseResouce* CRoleModelInfo::Clone() {
    CRoleModelInfo* clone = StartClone(new CRoleModelInfo());
    clone->m_dwMeshFlags = m_dwMeshFlags;
    clone->m_strFile = m_strFile;
    clone->m_strShadowFile = m_strShadowFile;
    clone->m_strMaskFile = m_strMaskFile;
    clone->m_vecMeshName = m_vecMeshName;
    clone->SetRigidBodyAni(GetRigidBodyAni());
    clone->m_BoundingBox = m_BoundingBox;
    clone->TakeAnimateOf(*this);
    return clone;
}

// param is a ModelMaskRequire or null. It is copied, so the caller's object need not live until
// Load. A request for neither colour nor coat counts as no mask and resets the stored one to its
// defaults.
void CRoleModelInfo::SetLoadParam(void* param) {
    m_bHasMask = param != nullptr && static_cast<const ModelMaskRequire*>(param)->GetMaskKind() != 0;
    m_Mask = m_bHasMask ? *static_cast<const ModelMaskRequire*>(param) : ModelMaskRequire();
    m_bColorMask = m_bHasMask && m_Mask.bColor;
    m_bCoatMask = m_bHasMask && m_Mask.bCoat;
    std::memcpy(m_fMaskColor, m_Mask.fColor, sizeof m_fMaskColor);
}

bool CRoleModelInfo::IsMaskLoaded(const ModelMaskRequire* mask) const {
    if (!mask || mask->GetMaskKind() == 0)
        return true;
    // The caches that count are the prototype's, so a clone asks there and a model without a
    // prototype asks itself.
    const CRoleModelInfo* owner = m_pProto ? static_cast<const CRoleModelInfo*>(m_pProto) : this;
    if (!owner->GetLoadedFlag())
        return false;
    const std::string key = mask->GetMaskKey();
    std::lock_guard<std::mutex> guard(owner->m_CacheLock);
    // One eligible part without the key is enough to answer false. A model with no eligible part
    // answers true, since there is nothing to mask.
    for (const auto& entry : owner->m_mapMeshPart)
        if (Eligible(entry.second) && !entry.second.mapMaskMaterial.count(key))
            return false;
    return true;
}

// A clone answers false whatever its state; only a model without a prototype can report completion
// here. For that one, being complete is not enough: the mask materials of this request must be
// cached too.
bool CRoleModelInfo::IsLoadComplete(void* param) {
    if (m_pProto)
        return false;
    return GetCompleteFlag() && IsMaskLoaded(static_cast<const ModelMaskRequire*>(param));
}

// Adds up the cache entries of all parts, so two parts that each hold two keys give 4.
int CRoleModelInfo::GetMaskMaterialCount() const {
    std::lock_guard<std::mutex> guard(m_CacheLock);
    int count = 0;
    for (const auto& entry : m_mapMeshPart)
        count += static_cast<int>(entry.second.mapMaskMaterial.size());
    return count;
}

// Fills parts by one of two routes. Without a name list it takes meshes by index until the first
// one that fails, keyed by that index; with a list it makes one part per name, keyed by list
// position. The caller passes the complete flags, including the async bit.
void CRoleModelInfo::LoadParts(const std::string& file, DWORD flags, bool shadow, MeshPartMap& parts) {
    const std::wstring path = resources::WidePath(file);
    // Most models have no shadow file: its absence is no error.
    if (shadow) {
        // Opened as the mesh loader opens it: lower case.
        std::wstring lower = path;
        for (wchar_t& c : lower)
            c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        FILE* probe = FileOpenW(lower.c_str(), L"rb", FILE_LOCATION_DISK);
        if (!probe)
            return;
        FileClose(probe);
    }
    if (m_vecMeshName.empty()) {
        for (int index = 0;; ++index) {
            D3D_Engine::CMesh* mesh = D3D_Engine::CreateMeshByIndex(path.c_str(), index, flags, 0);
            if (!mesh) {
                // The model loads without parts all the same; the line says why nothing shows.
                if (index == 0 && !shadow)
                    D3D_Engine::OutputInfo(("Model " + file + " has no mesh that loads").c_str());
                break;
            }
            TModelMeshPart& part = parts[index];
            part.iKey = index;
            part.pMesh = mesh;
            // PrepareParts sorts parts by name, so a mesh found by index needs the name stored in
            // its geometry. Without geometry the name stays empty.
            const TMeshData* data = D3D_Engine::GetMeshData(mesh);
            part.strName = data && data->lpGeometry ? data->lpGeometry->name : std::string();
        }
        return;
    }
    for (size_t i = 0; i < m_vecMeshName.size(); ++i) {
        // The entry is made before the mesh is created, which is why a failed mesh still leaves a
        // part behind.
        TModelMeshPart& part = parts[static_cast<int>(i)];
        part.iKey = static_cast<int>(i);
        part.strName = m_vecMeshName[i];
        part.pMesh = D3D_Engine::CreateMesh(path.c_str(), part.strName.c_str(), flags, 0);
        if (!part.pMesh && !shadow)
            D3D_Engine::OutputInfo(
                ("Assertion \"iter->second.pMesh!=NULL\" failed: mesh " + part.strName + " of " + file).c_str());
    }
    // A part whose mesh is missing stays, without a mesh (every loop skips it): a shadow file that
    // exists has shadow parts even when it lacks some or all of the listed meshes.
}

// Runs once after the files are read: classifies parts by name, records the material values as
// loaded, builds the bounding box and moves render-after parts last. Clones of a loaded prototype
// skip it, because they copy its results along with the parts.
void CRoleModelInfo::PrepareParts() {
    const CModelPool* pool = RoleModelPool();
    std::vector<TModelMeshPart> after;
    for (auto it = m_mapMeshPart.begin(); it != m_mapMeshPart.end();) {
        TModelMeshPart& part = it->second;
        part.bFakeShadow = pool && pool->IsFakeShadowMesh(part.strName.c_str());
        part.bMaskable = !(pool && pool->IsNoMaskMesh(part.strName.c_str()));
        if (part.pMesh) {
            part.iMaterialIndex = part.pMesh->m_iMaterialIndex;
            D3D_Engine::MATERIAL* material = D3D_Engine::GetMeshMaterial(part.pMesh);
            const int count = D3D_Engine::GetSubMaterialNum(material);
            // Recorded per sub-material before any mask layer or emissive change. ApplyMask uses
            // the layer count as the index of its first added layer, and Unload writes the loaded
            // emissive back.
            part.vecLoadedEmissive.assign(static_cast<size_t>(count), D3D_Engine::FRGB());
            part.vecLayerNum.assign(static_cast<size_t>(count), 0);
            for (int i = 0; i < count; ++i) {
                D3D_Engine::GetSubMaterialEmissive(material, i, &part.vecLoadedEmissive[i]);
                part.vecLayerNum[i] = D3D_Engine::GetMaterialLayerNum(material, i);
            }
            part.vecBaseEmissive = part.vecLoadedEmissive;
            part.pMesh->m_CurrentTM = part.pMesh->m_FirstFrameTM;
            const D3D_Engine::ShapeAABB box = D3D_Engine::GetMeshAABB(part.pMesh, 0);
            if (!box.IsNull()) {
                if (m_BoundingBox.IsNull()) {
                    m_BoundingBox = box;
                } else {
                    const D3D_Engine::_POINT3 &a = m_BoundingBox.GetMin(), &b = m_BoundingBox.GetMax();
                    const D3D_Engine::_POINT3 &c = box.GetMin(), &d = box.GetMax();
                    // The larger corner is passed first and the smaller second. Boxes spanning 0
                    // to 2 and 1 to 5 on x merge to 0 to 5. The references a and b point into
                    // m_BoundingBox itself, which works because the new box is complete before the
                    // assignment overwrites the old one.
                    m_BoundingBox = D3D_Engine::ShapeAABB(
                        D3D_Engine::_POINT3(std::max(b.x, d.x), std::max(b.y, d.y), std::max(b.z, d.z)),
                        D3D_Engine::_POINT3(std::min(a.x, c.x), std::min(a.y, c.y), std::min(a.z, c.z)));
                }
            }
        }
        if (pool && pool->IsRenderAfterMesh(part.strName.c_str())) {
            // Copied before the erase, since part refers to the map node that the erase destroys.
            after.push_back(part);
            it = m_mapMeshPart.erase(it);
        } else {
            ++it;
        }
    }
    // Render-after meshes go to the end, in the order met.
    int next = m_mapMeshPart.empty() ? 0 : m_mapMeshPart.rbegin()->first + 1;
    // Keys decide the order of the map. If part 0 of 0, 1, 2 is render-after, 1 and 2 remain and
    // it comes back as 3; if all parts are, numbering restarts at 0.
    for (TModelMeshPart& part : after) {
        part.iKey = next;
        m_mapMeshPart[next++] = part;
    }
    for (auto& entry : m_mapShadowPart)
        if (entry.second.pMesh) {
            entry.second.iMaterialIndex = entry.second.pMesh->m_iMaterialIndex;
            entry.second.pMesh->m_CurrentTM = entry.second.pMesh->m_FirstFrameTM;
        }
}

void CRoleModelInfo::ClonePartsFrom(CRoleModelInfo* prototype) {
    {
        // Copying the parts also copies their mask caches, which another thread may be reading or
        // filling, so the copy is made under the prototype's lock. The meshes are cloned after it
        // is released.
        std::lock_guard<std::mutex> guard(prototype->m_CacheLock);
        m_mapMeshPart = prototype->m_mapMeshPart;
        m_mapShadowPart = prototype->m_mapShadowPart;
    }
    for (MeshPartMap* parts : {&m_mapMeshPart, &m_mapShadowPart}) {
        const DWORD flags = parts == &m_mapMeshPart ? m_dwMeshFlags : ShadowFlags(m_dwMeshFlags);
        for (auto& entry : *parts) {
            TModelMeshPart& part = entry.second;
            // The cached materials belong to the prototype. Were they kept here, ReleaseParts on
            // this clone would release them as well.
            part.mapMaskMaterial.clear();
            // Until this call the copied part still points at the prototype's mesh. A failed clone
            // leaves null, and later loops skip the part.
            if (part.pMesh)
                part.pMesh = D3D_Engine::CloneMesh(part.pMesh, flags | kAsync, 0);
            if (part.pMesh) {
                part.iMaterialIndex = part.pMesh->m_iMaterialIndex;
                part.pMesh->m_CurrentTM = part.pMesh->m_FirstFrameTM;
            }
        }
    }
    m_BoundingBox = prototype->m_BoundingBox;
}

// Gives each eligible part a material carrying the mask layers, taken from the prototype's cache
// or built and cached on first use. Parts match by key, which holds because clones copy the
// prototype's map.
void CRoleModelInfo::ApplyMask(CRoleModelInfo* prototype) {
    const std::string key = m_Mask.GetMaskKey();
    const std::wstring maskPath = resources::WidePath(m_strMaskFile);
    const std::wstring coatPath = resources::WidePath(m_Mask.strCoat);
    for (auto& entry : m_mapMeshPart) {
        TModelMeshPart& part = entry.second;
        if (!Eligible(part))
            continue;
        auto found = prototype->m_mapMeshPart.find(entry.first);
        // Held until the part is finished, so a key becomes visible to IsMaskLoaded only once its
        // layers are in place, and two clones cannot both build the same entry.
        std::lock_guard<std::mutex> guard(prototype->m_CacheLock);
        // When the prototype has no part under this key, the clone's own part serves as cache, and
        // its own ReleaseParts then releases the material.
        TModelMeshPart& owner = found != prototype->m_mapMeshPart.end() ? found->second : part;
        // The coat needs its own texture coordinates. The index of the duplicated set is kept in
        // the owner, so later clones reuse it instead of adding another set to the mesh data.
        if (m_Mask.bCoat && part.iUVSet < 0) {
            if (owner.iUVSet < 0)
                owner.iUVSet = D3D_Engine::DuplicateMeshUVSet(D3D_Engine::GetMeshData(part.pMesh), 0);
            part.iUVSet = owner.iUVSet;
        }
        auto cached = owner.mapMaskMaterial.find(key);
        if (cached == owner.mapMaskMaterial.end()) {
            const int copy = D3D_Engine::DuplicateMaterial(static_cast<UINT>(part.pMesh->m_iMaterialIndex), 0);
            D3D_Engine::MATERIAL* material = D3D_Engine::GetPoolMaterial(copy);
            if (!material)
                continue;
            const int count = D3D_Engine::GetSubMaterialNum(material);
            for (int i = 0; i < count; ++i) {
                // First free layer index. With 2 loaded layers and both masks asked for, the
                // colour mask is requested at 2; if it lands there, the opacity map goes to 3 and
                // the coat to 4.
                int j = static_cast<size_t>(i) < part.vecLayerNum.size() ? part.vecLayerNum[i]
                                                                         : D3D_Engine::GetMaterialLayerNum(material, i);
                if (m_Mask.bColor) {
                    // A colour mask: the mask texture as a mask layer, blended always.
                    const int mask = D3D_Engine::SetMaterialLayerTexture(material, i, j, maskPath.c_str());
                    if (mask < 0)
                        continue;
                    D3D_Engine::SetMaterialLayerMaskFlag(material, i, mask, D3D_Engine::MATLAYER_MASK);
                    D3D_Engine::SetMaterialLayerAlphaMode(material, i, mask, 0x30000);
                    j = mask + 1;
                }
                if (m_Mask.bCoat) {
                    // A coat: the mask texture as an opacity map, then the coat texture on the
                    // duplicated texture coordinates.
                    const int mask = D3D_Engine::SetMaterialLayerTexture(material, i, j, maskPath.c_str());
                    if (mask < 0)
                        continue;
                    D3D_Engine::SetMaterialLayerAlphaMode(material, i, mask, 0x20000);
                    D3D_Engine::SetMaterialLayerType(material, i, mask, D3D_Engine::MAPTYPE_OPACITY);
                    const int coat = D3D_Engine::SetMaterialLayerTexture(material, i, mask + 1, coatPath.c_str());
                    D3D_Engine::SetMaterialLayerUVIndex(material, i, coat, part.iUVSet < 0 ? 0 : part.iUVSet);
                }
            }
            D3D_Engine::BuildMaterialShaders(material, kMaskMaterialFlags | kAsync, -1);
            cached = owner.mapMaskMaterial.emplace(key, copy).first;
        }
        // Remembered so that ApplyMaterial can return to it when an override is removed.
        part.iMaskMaterial = cached->second;
        D3D_Engine::SetMeshMaterial(part.pMesh, cached->second);
    }
}

bool CRoleModelInfo::Load() {
    if (GetLoadedFlag())
        return true;
    CRoleModelInfo* prototype = static_cast<CRoleModelInfo*>(m_pProto);
    // An unloaded prototype has no parts to clone, so the clone then reads the files itself, just
    // as a prototype does.
    if (prototype && prototype->GetLoadedFlag()) {
        ClonePartsFrom(prototype);
    } else {
        LoadParts(m_strFile, m_dwMeshFlags | kAsync, false, m_mapMeshPart);
        LoadParts(m_strShadowFile, ShadowFlags(m_dwMeshFlags) | kAsync, true, m_mapShadowPart);
        PrepareParts();
    }
    // A model none of whose meshes exists loads with empty parts: it draws nothing, and what is
    // bound to it (its animation set, effects at its bones) goes on.
    m_mapMesh.clear();
    // Keyed by name, so parts sharing a name collapse into one entry, the one with the highest
    // key. Drawing order and masking use m_mapMeshPart instead.
    for (const auto& entry : m_mapMeshPart)
        if (entry.second.pMesh)
            m_mapMesh[entry.second.strName] = entry.second.pMesh;
    // Only clones are masked. The prototype keeps its plain materials, from which the masked
    // copies are duplicated.
    if (m_pProto && GetType() != DataLoadType::PreLoadData && m_bHasMask)
        ApplyMask(prototype);
    return CBaseResouce::Load();
}

void CRoleModelInfo::Finalize() {
    CBaseResouce::Finalize();
    // Covers a material that was complete before the model: SetMaterialID found the model
    // incomplete and left the change to this call.
    if (m_pMaterial && m_pMaterial->GetCompleteFlag())
        ApplyMaterial();
    ApplyStoredState();
}

// The override wins over the mask material, which wins over the mesh's own. With own 12, mask 40
// and override 7 the part shows 7, then 40 once the override is gone, or 12 if it was never
// masked. Shadow parts are not touched.
void CRoleModelInfo::ApplyMaterial() {
    const int override = m_pMaterial && m_pMaterial->GetCompleteFlag() ? m_pMaterial->GetMaterialID() : -1;
    for (auto& entry : m_mapMeshPart) {
        TModelMeshPart& part = entry.second;
        if (!part.pMesh)
            continue;
        // Without an override a masked part goes back to its mask material.
        const int own = part.iMaskMaterial >= 0 ? part.iMaskMaterial : part.iMaterialIndex;
        D3D_Engine::SetMeshMaterial(part.pMesh, override >= 0 ? override : own);
    }
}

void CRoleModelInfo::SetMaterialID(CMaterialInfo* material) {
    if (m_pMaterial && m_pMaterial != material)
        m_pMaterial->DeleteModel(this);
    m_pMaterial = material;
    // The material remembers its users: it applies itself when it completes and takes itself off
    // them when it goes.
    if (material)
        material->AddModel(this);
    // Null is applied at once, which puts the mask or own materials back. With an incomplete
    // material the present look stays for now.
    if (GetCompleteFlag() && (!material || material->GetCompleteFlag()))
        ApplyMaterial();
}

void CRoleModelInfo::ReleaseParts(MeshPartMap& parts) {
    for (auto& entry : parts) {
        TModelMeshPart& part = entry.second;
        if (part.pMesh) {
            // The mesh gets its own material back before it is released, so it no longer refers to
            // an override or to a mask material released further down.
            D3D_Engine::SetMeshMaterial(part.pMesh, part.iMaterialIndex);
            D3D_Engine::ReleaseMesh(part.pMesh);
            part.pMesh = nullptr;
        }
        part.iUVSet = -1;
        part.iMaskMaterial = -1;
        std::lock_guard<std::mutex> guard(m_CacheLock);
        // Only the part that owns the cache has entries here. Clones normally hold none, so
        // unloading a clone leaves the shared materials to the others.
        for (const auto& cached : part.mapMaskMaterial)
            D3D_Engine::ReleaseMaterial(static_cast<UINT>(cached.second));
        part.mapMaskMaterial.clear();
    }
    parts.clear();
}

void CRoleModelInfo::Unload() {
    if (!GetLoadedFlag())
        return;
    if (m_pMaterial) {
        m_pMaterial->DeleteModel(this);
        m_pMaterial = nullptr;
    }
    // Has to come before ReleaseParts, which drops the meshes and the recorded values this reads.
    // Sub-materials beyond the recorded count are left as they are.
    ForEachSubMaterial([&](TModelMeshPart& part, D3D_Engine::MATERIAL* material, int sub) {
        if (static_cast<size_t>(sub) < part.vecLoadedEmissive.size())
            D3D_Engine::SetSubMaterialEmissive(material, sub, part.vecLoadedEmissive[sub]);
    });
    for (auto& entry : m_mapMeshPart)
        entry.second.vecBaseEmissive = entry.second.vecLoadedEmissive;
    m_bModelColorSet = false;
    m_bEmissiveSet = false;
    ReleaseParts(m_mapMeshPart);
    ReleaseParts(m_mapShadowPart);
    m_mapMesh.clear();
    CBaseResouce::Unload();
}
