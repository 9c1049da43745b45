/*
 * Keeps one prototype per record id and hands it, or clones of it, to holders, counting them so
 * that unused engine data can be unloaded later. An asynchronous request goes from GetResouce
 * through the member's listPending to ProcessPending, then through m_listComplete to Logic, where
 * CompletePair finalizes it; other requests are loaded and finalized inside GetResouce. Put finds
 * the object in m_mapOwner and takes its count back, or leaves that to CompletePair while the load
 * is in flight. ReleaseAll moves what is still held into m_mapRetired, where later Puts find it.
 */
#include "resources/BasePool.h"
#include "resources/ResouceManager.h"

#include "foundation/ScriptValues.h"
#include "foundation/Singleton.h"
#include "game/meta/MetaData.h"
#include "game/meta/MetaResouceDataManager.h"
#include "game/meta/TabFileW.h"
#include "resources/MetaFields.h"

#include <algorithm>

// ---- CBaseResouce ----------------------------------------------------------------------------

bool CBaseResouce::Load() {
    // This is what makes GetLoadedFlag true, so a kind must not reach the base call when its own
    // load failed.
    SetFlag(RESFLAG_LOADED, true);
    return true;
}

// Both bits are cleared in one atomic step, so no reader catches the object between the two.
void CBaseResouce::Unload() {
    SetFlag(RESFLAG_LOADED | RESFLAG_COMPLETE, false);
}

bool CBaseResouce::LoadFromTab(CTabFileW*) {
    return true;
}

bool CBaseResouce::InitFromMeta(CMetaData*) {
    return true;
}

bool CBaseResouce::ReadMetaIdAndPath(CMetaData* record, std::string& file) {
    if (!record)
        return false;
    m_iID = record->GetId();
    resources::ReadMetaText(record, resources::kMetaPath, file);
    return true;
}

bool CBaseResouce::ReadTabId(CTabFileW* table) {
    return table && table->GetInt(L"ID", m_iID) != 0;
}

void CBaseResouce::SetLoadParam(void*) {}

// The base ignores the parameter: a completed prototype satisfies whatever request comes.
bool CBaseResouce::IsLoadComplete(void*) {
    return GetCompleteFlag();
}

void CBaseResouce::Finalize() {
    SetFlag(RESFLAG_COMPLETE, true);
}

void CBaseResouce::Unfinalize() {
    SetFlag(RESFLAG_COMPLETE, false);
}

// ---- CBasePool -------------------------------------------------------------------------------

CBaseResouce::~CBaseResouce() {
    // A clone given back (or any object its pool frees) leaves no script value behind.
    ScriptValues::Gone(this);
}

CBasePool::~CBasePool() {
    // Only the resources' own operations run from here on (the kind's pool is gone already).
    CBasePool::ReleaseAll();
    // ReleaseAll has just moved the held objects into this map, so the loop must come after it.
    // Holders must not use or Put theirs once the pool is gone.
    for (auto& retired : m_mapRetired)
        delete retired.first;
    m_mapRetired.clear();
}

// Must agree with the id that InitFromMeta gives the prototype: AddMembers skips pooled records by
// this key but files new members under GetID.
int CBasePool::GetKey(CMetaData* record) {
    return record ? record->GetId() : -1;
}

const TPoolMember* CBasePool::FindMember(int id) const {
    auto it = m_mapMember.find(id);
    return it == m_mapMember.end() ? nullptr : &it->second;
}

bool CBasePool::LoadAll(int metaType) {
    // An already empty pool is not released again, so its generation does not advance here.
    if (!m_mapMember.empty())
        ReleaseAll();
    return AddMembers(metaType, false);
}

bool CBasePool::LoadNew(int metaType) {
    return AddMembers(metaType, true);
}

// For LoadAll (false) a record that fails empties the pool. For LoadNew (true) pooled ids are
// skipped before an object is built, and earlier additions survive a failure. Without a meta
// manager nothing is added and the result is still true.
bool CBasePool::AddMembers(int metaType, bool keepOnFailure) {
    CMetaResouceDataManager* meta = CMetaResouceDataManager::GetManager(0);
    if (meta) {
        for (CMetaData* record = meta->GetFirstMeta(metaType); record; record = meta->GetNextMeta(metaType)) {
            if (keepOnFailure && m_mapMember.count(GetKey(record)))
                continue;
            CBaseResouce* resource = NewResouce();
            if (!resource || !resource->InitFromMeta(record)) {
                delete resource;
                if (!keepOnFailure)
                    ReleaseAll();
                return false;
            }
            const int id = resource->GetID();
            if (m_mapMember.count(id)) {  // the first record of an id stays
                delete resource;
                continue;
            }
            m_mapMember[id].pResouce = resource;
            // The prototype is registered like a clone, so that Put recognises it when a
            // PreLoadData holder gives it back.
            m_mapOwner[resource] = id;
        }
    }
    m_fElapse = 0.0f;
    return true;
}

// Whoever comes second waits at the guard; its Load then finds the loaded flag set and returns
// early, which a kind's Load must do for this to work.
bool CBasePool::LoadPrototype(TPoolMember& member) {
    std::lock_guard<std::mutex> guard(*member.pLoadGuard);
    return member.pResouce->Load() && member.pResouce->GetLoadedFlag();
}

// Holders are counted only at the end, once the object is loaded or queued, so a null result
// leaves the caller nothing to Put.
CBaseResouce* CBasePool::GetResouce(int id, int type, bool async, void* param) {
    auto it = m_mapMember.find(id);
    if (it == m_mapMember.end())
        return nullptr;
    TPoolMember& member = it->second;
    CBaseResouce* prototype = member.pResouce;
    // A Get during the release countdown cancels it, and data that is still loaded is used again.
    member.bReleasing = false;

    // A synchronous clone takes its data from the prototype, so the prototype is loaded and
    // finalized before Clone runs.
    if (!async && !prototype->GetCompleteFlag()) {
        if (!LoadPrototype(member))
            return nullptr;
        if (!prototype->GetCompleteFlag())
            prototype->Finalize();
    }

    CBaseResouce* result = prototype;
    if (type != DataLoadType::PreLoadData) {
        result = prototype->Clone();
        if (!result)
            return nullptr;
        result->SetPrototype(prototype);
        result->SetLoadParam(param);
    }
    // Must be set before any Load of the result, because kinds choose there by type between
    // sharing and owning engine data.
    result->SetType(type);

    // By default only an incomplete prototype makes the request wait. With a complete one, even an
    // asynchronous Get is loaded at once on the calling thread.
    if (async && !prototype->IsLoadComplete(param)) {
        result->SetFlag(RESFLAG_ASYNC, true);
        m_Lock.Lock();
        member.listPending.push_back(result);
        if (result == prototype)
            ++member.iProtoInFlight;
        // Raised under the same lock as the push, so the loading thread cannot pop the entry and
        // subtract it before it was added.
        m_iPendingCount.fetch_add(1, std::memory_order_acq_rel);
        m_Lock.Unlock();
        if (CResouceManager* manager = CResouceManager::GetResouceManager(0))
            manager->WakeLoadThread();
    } else {
        result->SetFlag(RESFLAG_ASYNC, false);
        const bool loaded = result == prototype ? LoadPrototype(member) : result->Load();
        if (!loaded) {
            if (result != prototype)
                delete result;
            return nullptr;
        }
        if (!result->GetCompleteFlag())
            result->Finalize();
    }

    // Counting after queueing is in order: completion runs in Logic on this same thread, so it
    // cannot overtake these lines.
    if (result == prototype) {
        ++member.iProtoHolders;
    } else {
        member.setClones.insert(result);
        m_mapOwner[result] = id;
    }
    ++member.iCount;
    return result;
}

// Drains one member's queue after another. The lock covers only the moves between lists, so the
// main thread can queue and give back objects while a load runs.
bool CBasePool::ProcessPending() {
    for (auto& entry : m_mapMember) {
        TPoolMember& member = entry.second;
        for (;;) {
            m_Lock.Lock();
            if (member.listPending.empty()) {
                m_Lock.Unlock();
                break;
            }
            CBaseResouce* pending = member.listPending.front();
            member.listPending.pop_front();
            m_iPendingCount.fetch_sub(1, std::memory_order_acq_rel);
            // Covers the gap between the two lists: a Put that searches under the lock still finds
            // the entry while it is being loaded.
            member.pLoading = pending;
            m_Lock.Unlock();

            CBaseResouce* prototype = member.pResouce;
            // The prototype comes first because a clone may share or copy its data. If it fails to
            // load, the clone is left unloaded as well.
            if (!prototype->GetLoadedFlag())
                LoadPrototype(member);
            if (pending != prototype && prototype->GetLoadedFlag() && !pending->GetLoadedFlag())
                pending->Load();

            m_Lock.Lock();
            member.pLoading = nullptr;
            // A failed load is passed on too, since CompletePair still has to settle the counts.
            // The member pointer stays valid because std::map does not move its values.
            m_listComplete.emplace_back(&member, pending);
            m_Lock.Unlock();
        }
    }
    return true;
}

// Each drop of the count to zero starts again from the full delay; Logic runs it down.
void CBasePool::StartRelease(TPoolMember& member) {
    member.bReleasing = true;
    member.fReleaseTime = kReleaseDelay;
}

// Undoes completion before loading, and removes the pointer from both containers before the
// delete. It also takes back the clone's one count, which starts the prototype's countdown if that
// was the last holder.
void CBasePool::DestroyClone(TPoolMember& member, CBaseResouce* clone) {
    if (clone->GetCompleteFlag())
        clone->Unfinalize();
    if (clone->GetLoadedFlag())
        clone->Unload();
    member.setClones.erase(clone);
    m_mapOwner.erase(clone);
    delete clone;
    if (member.iCount > 0 && --member.iCount == 0)
        StartRelease(member);
}

void CBasePool::CompletePair(TPoolMember& member, CBaseResouce* entry) {
    CBaseResouce* prototype = member.pResouce;
    bool giveBack = false;
    // Two asynchronous PreLoadData Gets bring iProtoInFlight, iProtoHolders and iCount to 2, and a
    // Put before completion sets iProtoReleased to 1. The first completed entry brings that to 0
    // and the other three to 1; the second has nothing to give back and leaves one holder.
    if (entry == prototype) {
        m_Lock.Lock();
        --member.iProtoInFlight;
        if (member.iProtoReleased > 0) {
            giveBack = true;
            if (--member.iProtoReleased == 0)
                prototype->SetFlag(RESFLAG_RELEASED, false);
        }
        m_Lock.Unlock();
    }
    // On a clone the mark means that its only holder has gone, so it is destroyed without being
    // finalized. The prototype is still completed below, as others may be waiting for it.
    const bool releasedClone = entry != prototype && entry->HasFlag(RESFLAG_RELEASED);

    if (!releasedClone && entry->GetLoadedFlag() && !entry->GetCompleteFlag())
        entry->Finalize();
    if (prototype->GetLoadedFlag() && !prototype->GetCompleteFlag())
        prototype->Finalize();

    if (releasedClone) {
        DestroyClone(member, entry);
    } else if (giveBack) {
        if (member.iProtoHolders > 0)
            --member.iProtoHolders;
        if (member.iCount > 0 && --member.iCount == 0)
            StartRelease(member);
    }
}

// Entries are taken out one at a time and completed without the lock, because CompletePair takes
// m_Lock itself.
void CBasePool::Logic(float dt) {
    for (;;) {
        m_Lock.Lock();
        if (m_listComplete.empty()) {
            m_Lock.Unlock();
            break;
        }
        const std::pair<TPoolMember*, CBaseResouce*> done = m_listComplete.front();
        m_listComplete.pop_front();
        m_Lock.Unlock();
        CompletePair(*done.first, done.second);
    }

    m_fElapse += dt;
    // Countdowns move in steps of just over a second, not per call. With dt 0.25 the sum first
    // exceeds 1.0 on the fifth call, at 1.25, so a delay of 60 takes 48 such steps. The first step
    // also counts time gathered before the release, so the unload can come slightly early.
    if (m_fElapse > 1.0f) {
        for (auto& entry : m_mapMember) {
            TPoolMember& member = entry.second;
            if (!member.bReleasing)
                continue;
            member.fReleaseTime -= m_fElapse;
            if (member.fReleaseTime <= 0.0f) {
                std::lock_guard<std::mutex> guard(*member.pLoadGuard);
                member.pResouce->Unfinalize();
                member.pResouce->Unload();
                member.bReleasing = false;
            }
        }
        m_fElapse = 0.0f;
    }
}

void CBasePool::Put(CBaseResouce* resource) {
    if (!resource)
        return;
    // The lookup uses only the pointer's value: an object found in neither map is ignored without
    // being read.
    auto owner = m_mapOwner.find(resource);
    if (owner == m_mapOwner.end()) {
        // An object of an earlier generation: it is freed with its last holder.
        auto retired = m_mapRetired.find(resource);
        // A retired clone has one holder and goes at once; a prototype retired with 3 holders goes
        // on the third Put.
        if (retired != m_mapRetired.end() && --retired->second <= 0) {
            m_mapRetired.erase(retired);
            delete resource;
        }
        return;
    }
    TPoolMember& member = m_mapMember[owner->second];

    if (resource == member.pResouce) {
        bool deferred = false;
        m_Lock.Lock();
        // Deferred only while more entries are in flight than were given back. After a failed load
        // the prototype is incomplete but nothing is in flight, so the Put is counted directly.
        if (!resource->GetCompleteFlag() && member.iProtoInFlight > member.iProtoReleased) {
            // Counted off when one of its in-flight entries completes.
            ++member.iProtoReleased;
            resource->SetFlag(RESFLAG_RELEASED, true);
            deferred = true;
        }
        m_Lock.Unlock();
        if (deferred)
            return;
        // A prototype is in m_mapOwner even when nobody holds it, so a surplus Put gets this far
        // and must not drive the counts below zero.
        if (member.iProtoHolders <= 0 || member.iCount <= 0) {
            AssertHandler(__FILE__, __LINE__, "member.iCount > 0", "");
            return;
        }
        --member.iProtoHolders;
        if (--member.iCount == 0)
            StartRelease(member);
        return;
    }

    m_Lock.Lock();
    resource->SetFlag(RESFLAG_RELEASED, true);
    // A clone still queued is taken out and destroyed now. One being loaded or awaiting completion
    // is only marked, because the loading thread or m_listComplete still has its pointer. One
    // already completed is in neither place and is destroyed now.
    if (resource->GetAsynLoadFlag()) {
        auto pending = std::find(member.listPending.begin(), member.listPending.end(), resource);
        if (pending != member.listPending.end()) {
            member.listPending.erase(pending);
            m_iPendingCount.fetch_sub(1, std::memory_order_acq_rel);
        } else if (member.pLoading == resource ||
                   std::any_of(m_listComplete.begin(), m_listComplete.end(),
                               [resource](const std::pair<TPoolMember*, CBaseResouce*>& done) {
                                   return done.second == resource;
                               })) {
            m_Lock.Unlock();
            return;  // the completion step destroys it and takes back the count
        }
    }
    m_Lock.Unlock();
    DestroyClone(member, resource);
}

bool CBasePool::IsLoaded(int id, void*) {
    const TPoolMember* member = FindMember(id);
    // True once the prototype's engine data is loaded, even if its Finalize is still to come.
    return member && member->pResouce->GetLoadedFlag();
}

// The object stays alive without engine data because holders keep its pointer. Its entry in
// m_mapOwner remains until ReleaseAll clears that map.
void CBasePool::Retire(CBaseResouce* resource, int holders) {
    if (resource->GetCompleteFlag())
        resource->Unfinalize();
    if (resource->GetLoadedFlag())
        resource->Unload();
    resource->SetPrototype(nullptr);
    resource->SetFlag(RESFLAG_ASYNC | RESFLAG_RELEASED, false);
    m_mapRetired[resource] = holders;
}

void CBasePool::ReleaseAll() {
    // Complete what the loading thread finished; queued entries stay with their holders.
    CBasePool::Logic(0.0f);
    for (auto& entry : m_mapMember) {
        TPoolMember& member = entry.second;
        m_Lock.Lock();
        std::list<CBaseResouce*> pending;
        pending.swap(member.listPending);
        m_iPendingCount.fetch_sub(static_cast<int>(pending.size()), std::memory_order_acq_rel);
        m_Lock.Unlock();
        // Clones first: a shared clone lets go of its prototype's engine data before it goes.
        for (CBaseResouce* clone : member.setClones)
            Retire(clone, 1);
        member.setClones.clear();
        CBaseResouce* prototype = member.pResouce;
        // The prototype may have been handed out several times, so it is retired with its holder
        // count. With no direct holder it is freed here, after its clones were detached.
        if (member.iProtoHolders > 0) {
            Retire(prototype, member.iProtoHolders);
        } else {
            if (prototype->GetCompleteFlag())
                prototype->Unfinalize();
            if (prototype->GetLoadedFlag())
                prototype->Unload();
            delete prototype;
        }
        member.pResouce = nullptr;
    }
    m_Lock.Lock();
    // These entries point to members, so none may outlive the clearing of m_mapMember.
    m_listComplete.clear();
    m_Lock.Unlock();
    m_mapMember.clear();
    m_mapOwner.clear();
    m_iPendingCount.store(0, std::memory_order_release);
    ++m_iGeneration;
}
