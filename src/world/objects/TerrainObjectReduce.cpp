// Reduction of the object table: free slots, empty groups, animation records without entries and
// models without objects are dropped, every reference to a moved record is renumbered, and only
// the PRT texture files of the remaining objects stay in the PRT texture directory.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "engine/Engine.h"
#include "foundation/ClientFiles.h"
#include "foundation/FileSystem.h"
#include "foundation/Win32.h"
#include "foundation/text/StringConvert.h"
#include "world/objects/TerrainObjectManager.h"

namespace D3D_Engine {

namespace {

// The regular files of a directory (at its write location) whose names end in `suffix`, without
// the directory. Empty when the directory cannot be listed.
std::vector<std::wstring> ListFiles(const std::wstring& dir, const std::string& suffix) {
    std::vector<std::wstring> out;
    std::string location;
    if (!GetAppFileWriteLocationW(dir.c_str(), location))
        return out;
    DIR* d = opendir(location.c_str());
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        struct stat st;
        if (::stat((location + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::wstring wide;
        if (Utf8ToWideString(name.c_str(), wide) > 0)
            out.push_back(wide);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// The file layer's moves and deletes take '/' separators only.
std::wstring Slashed(std::wstring path) {
    for (wchar_t& c : path)
        if (c == L'\\')
            c = L'/';
    return path;
}

// The PRT folder is named by the terrain's table, which a script may have written: neither end of
// a move may be one of the client's own files (nor a file deleted: DeletePRTFile).
bool Move(clientfiles::ClientFileGuard& guard, const std::wstring& from, const std::wstring& to) {
    const std::wstring a = Slashed(from), b = Slashed(to);
    if (clientfiles::ItemWriteReachesClientFile(guard, a.c_str()) ||
        clientfiles::ItemWriteReachesClientFile(guard, b.c_str()))
        return false;
    return MoveFileW(a.c_str(), b.c_str()) != 0;
}

void Renumber(std::vector<int32_t>& list, int from, int to) {
    for (int32_t& v : list)
        if (v == from)
            v = to;
}

}  // namespace

void CTerrainObjectManager::ReduceObjects() {
    int count = GetObjectNum();
    for (int i = 0; i < count;) {
        if (m_Objects[size_t(i)].bUsed.load()) {
            ++i;
            continue;
        }
        const int last = count - 1;
        if (last != i) {
            m_Objects[size_t(i)] = m_Objects[size_t(last)];
            TTerrainObject& moved = m_Objects[size_t(i)];
            if (moved.bUsed.load()) {
                Renumber(m_Models[size_t(moved.iModel)].Objects, last, i);
                if (ValidAnimation(moved))
                    Renumber(m_Animates[size_t(moved.iAnimate)].Entries[size_t(moved.iAnimation)].Objects, last, i);
                if (moved.iGroup >= 0 && moved.iGroup < GetGroupNum())
                    Renumber(m_Groups[size_t(moved.iGroup)].Objects, last, i);
            }
        }
        --count;
    }
    m_Objects.resize(size_t(count));
    m_Stamps.assign(size_t(count), m_byStamp);
    m_UpdateList.clear();
    for (auto& list : m_Deferred)
        list.assign(size_t(count), 0);
}

bool CTerrainObjectManager::DeletePRTFile(clientfiles::ClientFileGuard& guard, const std::wstring& path) {
    const std::wstring file = Slashed(path);
    return !clientfiles::ItemWriteReachesClientFile(guard, file.c_str()) && DeleteFileW(file.c_str()) != 0;
}

void CTerrainObjectManager::ReducePRTFiles() {
    if (m_PRTDir.empty())
        return;
    const auto join = [this](const std::wstring& name) { return m_PRTDir + L"\\" + name; };
    // One look at the client's own files serves every move and delete of the reduction.
    clientfiles::ClientFileGuard guard(clientfiles::Use::ScriptWrite);
    for (const char* ext : {".dds", ".pvr"})
        for (const std::wstring& name : ListFiles(m_PRTDir, ext))
            Move(guard, join(name), join(name) + L".tmp");
    for (const TTerrainObject& o : m_Objects) {
        if (!o.bUsed.load() || !o.sPRTFlag.load() || o.iPRTNumber.load() == -1)
            continue;
        for (const wchar_t* ext : {L"dds", L"pvr"}) {
            const std::wstring file = PRTFileName(o.iPRTNumber.load(), ext);
            Move(guard, file + L".tmp", file);
        }
    }
    for (const char* ext : {".dds.tmp", ".pvr.tmp"})
        for (const std::wstring& name : ListFiles(m_PRTDir, ext))
            DeletePRTFile(guard, join(name));
}

void CTerrainObjectManager::ReduceGroups() {
    for (int i = 0; i < GetGroupNum();) {
        if (!m_Groups[size_t(i)].Objects.empty()) {
            ++i;
            continue;
        }
        const int last = GetGroupNum() - 1;
        if (last != i) {
            m_Groups[size_t(i)] = std::move(m_Groups[size_t(last)]);
            for (int index : m_Groups[size_t(i)].Objects)
                if (Valid(index))
                    m_Objects[size_t(index)].iGroup = i;
        }
        m_Groups.pop_back();
    }
}

void CTerrainObjectManager::ReduceAnimatesAndModels() {
    for (int i = 0; i < GetAnimateNum();) {
        if (!m_Animates[size_t(i)].Entries.empty()) {
            ++i;
            continue;
        }
        if (m_Animates[size_t(i)].pBoneGroup)
            GetTerrainModelServices()->FreeBoneGroup(m_Animates[size_t(i)].pBoneGroup);
        const int last = GetAnimateNum() - 1;
        if (last != i) {
            m_Animates[size_t(i)] = std::move(m_Animates[size_t(last)]);
            // Objects name their record by index, whether or not they play one of its entries.
            for (TTerrainObject& o : m_Objects)
                if (o.bUsed.load() && o.iAnimate == last)
                    o.iAnimate = i;
            for (TTerrainModel& m : m_Models)
                for (TTerrainModelBatch& b : m.Batches)
                    if (b.iAnimate == last)
                        b.iAnimate = i;
        }
        m_Animates.pop_back();
    }
    for (int i = 0; i < GetModelNum();) {
        if (!m_Models[size_t(i)].Objects.empty()) {
            ++i;
            continue;
        }
        TTerrainModel& gone = m_Models[size_t(i)];
        while (gone.iRefCount > 0)
            gone.Release();
        gone.Free();
        const int last = GetModelNum() - 1;
        if (last != i) {
            m_Models[size_t(i)] = std::move(m_Models[size_t(last)]);
            for (int index : m_Models[size_t(i)].Objects)
                if (Valid(index))
                    m_Objects[size_t(index)].iModel = i;
        }
        m_Models.pop_back();
        m_ModelRenderList.pop_back();
    }
}

int CTerrainObjectManager::ReduceObjectTable(int flags) {
    for (CTerrainObjectBlock& b : m_Blocks)
        b.Clear(*this);
    if (flags & OBJECT_REDUCE_OBJECT) {
        EnterCriticalSection(&g_PRTRequestCriticalSection);
        ReduceObjects();
        ReducePRTFiles();
        LeaveCriticalSection(&g_PRTRequestCriticalSection);
    }
    if (flags & OBJECT_REDUCE_GROUP)
        ReduceGroups();
    if (flags & OBJECT_REDUCE_ANIMATE_MODEL)
        ReduceAnimatesAndModels();
    BuildBlocks();
    m_bCollecting = false;
    m_UpdateList.clear();
    NewMarkFrame();
    const float x = m_fLastX, y = m_fLastY;
    const bool had = m_bHasLast;
    m_fLastX = m_fLastY = -1.0f;
    m_bHasLast = false;
    if (had)
        SetPosition(x, y, m_iLastTag, 0, 0);
    return 1;
}

}  // namespace D3D_Engine
