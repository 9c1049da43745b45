#pragma once
// The life cycle shared by every game resource pool. A pool holds one prototype per meta record of
// its kind, keyed by the record id. Holders ask for an id with Get and give the object back with
// Put: they receive the prototype itself (PreLoadData) or a clone (CloneData, ShareData), loaded
// at once or queued for the resource loading thread and completed on the main thread by the next
// Logic. A prototype's engine data is unloaded 60 seconds after its last holder gave it back.
//
// Threads: the main thread runs GetResouce, Put, Logic, LoadAll, ReleaseAll and every Finalize and
// Unfinalize; the resource loading thread runs ProcessPending and with it Load of queued objects.
// m_Lock guards the pending and completed lists, pLoading and the released marks and is never held
// during Load, Finalize, Unload or destruction. A prototype is loaded under its member's loading
// guard, so that a synchronous Get and the loading thread never load it twice at once. Flag bits
// are changed atomically. LoadAll and ReleaseAll run only while the loading thread is stopped.
//
// ReleaseAll starts a new generation of the pool. Objects that holders still own from the old one
// are unloaded and detached from their prototypes (a shared clone never points into a destroyed
// prototype); a later Put of such an object only frees it and never reaches the new members.
#include "foundation/SpinLock.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

class CMetaData;
class CTabFileW;

// How a pool hands out a resource: the prototype itself, a clone with engine data of its own, or
// a clone sharing the prototype's engine data (each kind decides what is shared).
namespace DataLoadType {
enum {
    PreLoadData = 1,
    CloneData = 2,
    ShareData = 3,
};
}

enum : uint32_t {
    RESFLAG_RELEASED = 0x02,  // given back while its load was still in flight
    RESFLAG_LOADED = 0x04,    // engine data loaded
    RESFLAG_COMPLETE = 0x08,  // completed on the main thread: usable
    RESFLAG_ASYNC = 0x10,     // handed out for loading on the loading thread
};

class CBaseResouce {
public:
    CBaseResouce() = default;
    CBaseResouce(const CBaseResouce&) = delete;
    CBaseResouce& operator=(const CBaseResouce&) = delete;
    virtual ~CBaseResouce();

    void SetID(int id) { m_iID = id; }
    virtual int GetID() { return m_iID; }
    // Loads the engine data (the loading thread for asynchronous requests, else the caller's
    // thread). Kinds return 1 at once when already loaded.
    virtual bool Load();
    // Frees the engine data: kinds free theirs, then call the base.
    virtual void Unload();
    // Configures from a row of a wide tab table (nothing in the pools calls it).
    virtual bool LoadFromTab(CTabFileW* table);
    // Configures a prototype from its meta record.
    virtual bool InitFromMeta(CMetaData* record);
    // A new, unloaded object of the same kind configured like this one; null on failure.
    virtual CBaseResouce* Clone() = 0;
    // Stores the Get parameter in a fresh clone.
    virtual void SetLoadParam(void* param);
    // Whether a request with this parameter needs no load.
    virtual bool IsLoadComplete(void* param);
    // Main-thread completion after a load.
    virtual void Finalize();
    virtual void Unfinalize();

    void SetType(int type) { m_iType = type; }
    int GetType() const { return m_iType; }
    void SetAsynLoadFlag(bool on) { SetFlag(RESFLAG_ASYNC, on); }
    bool GetAsynLoadFlag() const { return HasFlag(RESFLAG_ASYNC); }
    bool GetCompleteFlag() const { return HasFlag(RESFLAG_COMPLETE); }
    bool GetLoadedFlag() const { return HasFlag(RESFLAG_LOADED); }

    bool HasFlag(uint32_t bit) const { return (m_dwFlag.load(std::memory_order_acquire) & bit) != 0; }
    void SetFlag(uint32_t bit, bool on) {
        if (on)
            m_dwFlag.fetch_or(bit, std::memory_order_acq_rel);
        else
            m_dwFlag.fetch_and(~bit, std::memory_order_acq_rel);
    }
    uint32_t GetFlags() const { return m_dwFlag.load(std::memory_order_acquire); }

    // For a clone, the prototype it was made from (null for a prototype, and for an object whose
    // pool was released while it was held).
    CBaseResouce* GetPrototype() const { return m_pProto; }
    void SetPrototype(CBaseResouce* prototype) { m_pProto = prototype; }

protected:
    // The configuration the kinds read alike: the record's id and its file path (a record without
    // one leaves `file` as it is); false without a record.
    bool ReadMetaIdAndPath(CMetaData* record, std::string& file);
    // The "ID" column of a table row; false without a table or an id.
    bool ReadTabId(CTabFileW* table);
    // A new object of a kind made a clone of this one: this one's id, this one as its prototype.
    template <class Kind>
    Kind* StartClone(Kind* clone) {
        clone->m_iID = m_iID;
        clone->m_pProto = this;
        return clone;
    }

    int m_iID = -1;
    int m_iType = DataLoadType::PreLoadData;
    std::atomic<uint32_t> m_dwFlag{0};
    CBaseResouce* m_pProto = nullptr;
};

struct TPoolMember {
    int iCount = 0;  // holders handed out by Get and not given back
    bool bReleasing = false;
    float fReleaseTime = 0.0f;
    CBaseResouce* pResouce = nullptr;  // the prototype, owned by the pool
    std::list<CBaseResouce*> listPending;
    CBaseResouce* pLoading = nullptr;
    // Holders of the prototype itself (PreLoadData) not given back yet.
    int iProtoHolders = 0;
    // Entries of the prototype in the pending list, being loaded or waiting for completion, and
    // how many of its holders gave it back meanwhile (each such Put is counted off when one of
    // those entries completes).
    int iProtoInFlight = 0;
    int iProtoReleased = 0;
    // Clones handed out and not destroyed yet.
    std::set<CBaseResouce*> setClones;
    // Held while the prototype loads or unloads.
    std::unique_ptr<std::mutex> pLoadGuard{new std::mutex};
};

class CBasePool {
public:
    CBasePool() = default;
    CBasePool(const CBasePool&) = delete;
    CBasePool& operator=(const CBasePool&) = delete;
    // Releases everything, including objects that holders still owned.
    virtual ~CBasePool();

    // Fills the pool with one unloaded prototype per meta record of the type. A record whose
    // InitFromMeta fails empties the pool and gives false. The first record of an id wins.
    virtual bool LoadAll(int metaType);
    virtual void ReleaseAll();
    virtual void Logic(float dt);
    virtual void Put(CBaseResouce* resource);
    virtual bool ProcessPending();
    virtual bool IsLoaded(int id, void* param);
    // Adds the records of the type whose ids are not pooled yet; false when one fails to configure
    // (the members added before it stay).
    virtual bool LoadNew(int metaType);
    virtual CBaseResouce* GetResouce(int id, int type, bool async, void* param);
    virtual CBaseResouce* NewResouce() = 0;
    virtual int GetKey(CMetaData* record);

    // Read without the lock by the manager to decide whether to run ProcessPending.
    int GetPendingCount() const { return m_iPendingCount.load(std::memory_order_acquire); }
    // The member of an id, or null.
    const TPoolMember* FindMember(int id) const;
    int GetMemberCount() const { return static_cast<int>(m_mapMember.size()); }
    // Advanced by every ReleaseAll.
    int GetGeneration() const { return m_iGeneration; }
    // Objects of earlier generations still held.
    int GetRetiredCount() const { return static_cast<int>(m_mapRetired.size()); }

    static constexpr float kReleaseDelay = 60.0f;

protected:
    // Visits the prototype of every member in id order (main thread).
    template <typename Fn>
    void ForEachPrototype(Fn fn) {
        for (auto& entry : m_mapMember)
            fn(entry.second.pResouce);
    }

private:
    bool AddMembers(int metaType, bool skipPooled);
    void StartRelease(TPoolMember& member);
    void DestroyClone(TPoolMember& member, CBaseResouce* clone);
    bool LoadPrototype(TPoolMember& member);
    void CompletePair(TPoolMember& member, CBaseResouce* entry);
    void Retire(CBaseResouce* resource, int holders);

    std::map<int, TPoolMember> m_mapMember;
    std::atomic<int> m_iPendingCount{0};
    CSpinLock m_Lock;
    std::list<std::pair<TPoolMember*, CBaseResouce*>> m_listComplete;
    float m_fElapse = 0.0f;
    int m_iGeneration = 0;
    // Every object handed out of the current generation and every prototype -> its id.
    std::map<CBaseResouce*, int> m_mapOwner;
    // Objects of earlier generations that holders still own -> holders left.
    std::map<CBaseResouce*, int> m_mapRetired;
};
