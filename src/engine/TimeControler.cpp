/*
 * Keeps the controllers in an array of slots whose positions are the indexes callers hold.
 * Creating fills a slot, binding adds or removes targets in that controller's own array, and
 * LoopTime walks the live slots, works out one step for each playing controller and passes it to
 * its bindings through SceneContent(). The table lock guards slots and bindings, and LoopTime
 * holds it for the whole walk, so neither can change under it. Targets are kept as plain pointers
 * that the table does not own, so a target has to be unbound, or its controller deleted, before it
 * is destroyed.
 */
#include "engine/TimeControler.h"

#include "foundation/Clock.h"
#include "foundation/Memory.h"
#include "foundation/SpinLock.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace D3D_Engine {

namespace {

// Lives in raw memory from MemAlloc and is released with MemFree, with no destructor run, so its
// fields must stay plain data. It owns the lpBindings array.
struct TimeControler {
    int32_t bActive;  // tested as its low byte
    int32_t iMode;
    float fRate;
    tTimeObject* lpBindings;
    UINT dwBindingCount;
    UINT dwBindingCapacity;
};

// The slots in use run from 0 to the slot count; the array behind them grows geometrically. The
// free slots below the slot count are kept in a min-heap, so that a create takes the lowest free
// slot without walking the table. The heap's array has the slot array's capacity and never needs
// more: it never holds more indexes than there are slots.
class TimeControlerTable {
public:
    ~TimeControlerTable() {
        // Deleted slots hold null, which Free skips.
        for (UINT i = 0; i < m_dwSlotCount; ++i)
            Free(m_lpSlots[i]);
        MemFree(m_lpSlots);
        MemFree(m_lpFreeHeap);
    }

    static void Free(TimeControler* controller) {
        if (!controller)
            return;
        MemFree(controller->lpBindings);
        MemFree(controller);
    }

    // Called with the lock held.
    TimeControler* Find(UINT index) const { return index < m_dwSlotCount ? m_lpSlots[index] : nullptr; }

    // Called with the lock held. Room for one more slot: a free one, or one appended; false when
    // memory runs out. The arrays grow only when no slot is free, so the heap is empty then.
    bool Reserve() {
        if (m_dwFreeCount || m_dwSlotCount < m_dwCapacity)
            return true;
        const UINT capacity = m_dwCapacity ? m_dwCapacity * 2 : 16;
        // Doubling 0x80000000 wraps to 0, so a capacity that did not grow means the index range is
        // used up.
        if (capacity <= m_dwCapacity)
            return false;
        auto* slots = static_cast<TimeControler**>(MemAlloc(static_cast<long long>(capacity) * sizeof(TimeControler*)));
        auto* heap = static_cast<UINT*>(MemAlloc(static_cast<long long>(capacity) * sizeof(UINT)));
        // Both arrays must exist before either old one is replaced, so a failure leaves the table
        // as it was.
        if (!slots || !heap) {
            MemFree(slots);
            MemFree(heap);
            return false;
        }
        if (m_dwSlotCount)
            std::memcpy(slots, m_lpSlots, m_dwSlotCount * sizeof(TimeControler*));
        // The old heap is dropped without a copy because it has no entries whenever the arrays
        // grow.
        MemFree(m_lpSlots);
        MemFree(m_lpFreeHeap);
        m_lpSlots = slots;
        m_lpFreeHeap = heap;
        m_dwCapacity = capacity;
        return true;
    }

    // The free-slot heap, smallest index on top.
    void PushFree(UINT index) {
        m_lpFreeHeap[m_dwFreeCount++] = index;
        std::push_heap(m_lpFreeHeap, m_lpFreeHeap + m_dwFreeCount, std::greater<UINT>());
    }
    // Needs at least one free slot. With 2, 5 and 7 free, pop_heap moves 2 to the end of the range
    // and the lowered count then cuts it off.
    UINT PopFree() {
        std::pop_heap(m_lpFreeHeap, m_lpFreeHeap + m_dwFreeCount, std::greater<UINT>());
        return m_lpFreeHeap[--m_dwFreeCount];
    }

    CStopWatch m_StopWatch;
    // Counts controllers, not slots: after creating five and deleting index 2 it is 4, while
    // m_dwSlotCount stays 5.
    int32_t m_iLiveCount = 0;
    UINT m_dwSlotCount = 0;
    TimeControler** m_lpSlots = nullptr;
    float m_fLastStep = 0.0f;
    CSpinLock m_Lock;
    UINT m_dwCapacity = 0;
    UINT* m_lpFreeHeap = nullptr;
    UINT m_dwFreeCount = 0;
};

// Built on the first call, so static objects in other files may create controllers before s_Table
// is initialised.
TimeControlerTable& Table() {
    static TimeControlerTable table;
    return table;
}

// Built before main so the stopwatch starts with the process.
TimeControlerTable& s_Table = Table();

class TableLock {
public:
    TableLock() { Table().m_Lock.Lock(); }
    ~TableLock() { Table().m_Lock.Unlock(); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
};

// A binding matches only when kind, target and parameter are all equal, so one bone group can be
// bound once for each of several clips. The result is 1 for both adding and removing;
// GetTimeControlerBindingCount shows which happened.
int ToggleBinding(UINT index, int32_t kind, void* target, int32_t param) {
    TableLock lock;
    TimeControler* controller = Table().Find(index);
    if (!controller)
        return 0;
    for (UINT i = 0; i < controller->dwBindingCount; ++i) {
        tTimeObject& binding = controller->lpBindings[i];
        if (binding.iKind == kind && binding.lpTarget == target && binding.iParam == param) {
            // The last binding fills the gap, so order is not kept: removing A from A, B, C leaves
            // C, B.
            binding = controller->lpBindings[--controller->dwBindingCount];
            return 1;
        }
    }
    // Room goes 4, 8, 16 and so on. The old array is freed only after the new one is allocated and
    // filled, so running out of memory keeps the existing bindings.
    if (controller->dwBindingCount == controller->dwBindingCapacity) {
        const UINT capacity = controller->dwBindingCapacity ? controller->dwBindingCapacity * 2 : 4;
        auto* bindings = static_cast<tTimeObject*>(MemAlloc(static_cast<long long>(capacity) * sizeof(tTimeObject)));
        if (!bindings)
            return 0;
        if (controller->dwBindingCount)
            std::memcpy(bindings, controller->lpBindings, controller->dwBindingCount * sizeof(tTimeObject));
        MemFree(controller->lpBindings);
        controller->lpBindings = bindings;
        controller->dwBindingCapacity = capacity;
    }
    controller->lpBindings[controller->dwBindingCount++] = tTimeObject{kind, target, param};
    return 1;
}

}  // namespace

UINT CreateTimeControler(int mode, float rate) {
    TableLock lock;
    TimeControlerTable& table = Table();
    // The lowest free slot, or one appended when none is free.
    if (!table.Reserve())
        return 0xFFFFFFFFu;
    // Allocated before a slot is taken, so a failure here leaves the free heap and the slot count
    // untouched.
    auto* controller = static_cast<TimeControler*>(MemAlloc(sizeof(TimeControler)));
    if (!controller)
        return 0xFFFFFFFFu;
    UINT slot;
    if (table.m_dwFreeCount) {
        slot = table.PopFree();
    } else {
        slot = table.m_dwSlotCount++;
    }
    *controller = TimeControler{1, mode, rate, nullptr, 0, 0};
    table.m_lpSlots[slot] = controller;
    ++table.m_iLiveCount;
    return slot;
}

int SetTimeControler(UINT index, int mode, float rate) {
    TableLock lock;
    TimeControler* controller = Table().Find(index);
    if (!controller)
        return 0;
    controller->iMode = mode;
    controller->fRate = rate;
    controller->bActive = 1;
    return 1;
}

int GetTimeControler(UINT index, int* mode, float* rate) {
    TableLock lock;
    const TimeControler* controller = Table().Find(index);
    if (!controller)
        return 0;
    if (mode)
        *mode = controller->iMode;
    if (rate)
        *rate = controller->fRate;
    return 1;
}

int DeleteTimeControler(UINT index) {
    TableLock lock;
    TimeControlerTable& table = Table();
    TimeControler* controller = table.Find(index);
    if (!controller)
        return 0;
    // Once the slot is null, a second delete of the same index stops at Find, so no index enters
    // the heap twice.
    table.m_lpSlots[index] = nullptr;
    table.PushFree(index);
    --table.m_iLiveCount;
    TimeControlerTable::Free(controller);
    return 1;
}

int PlayTimeControler(UINT index, int value) {
    TableLock lock;
    TimeControler* controller = Table().Find(index);
    if (!controller)
        return 0;
    // Stored whole, but LoopTime tests the low byte: 1 plays, and both 0 and 0x100 pause.
    controller->bActive = value;
    return 1;
}

int BindTimeControler(UINT index, CBoneGroup* group, UINT clip) {
    if (!group)
        return 0;
    // The clip is stored signed and LoopTime casts it back to UINT, so large values survive the
    // round trip.
    return ToggleBinding(index, 0, group, static_cast<int32_t>(clip));
}

int BindTimeControler(UINT index, TBoneGroupHandle* handle) {
    if (!handle)
        return 0;
    // The handle is resolved once, here. The binding keeps the group and clip rather than the
    // handle, so a second call unbinds only if the handle still gives the same pair.
    CBoneGroup* group = SceneContent().GetBoneGroupByHandle(handle);
    if (!group || handle->iInstance == -1)
        return 0;
    return ToggleBinding(index, 0, group, handle->iInstance);
}

int BindTimeControler(UINT index, CMesh* mesh, DWORD param) {
    if (!mesh)
        return 0;
    return ToggleBinding(index, 1, mesh, static_cast<int32_t>(param));
}

int BindTimeControler(UINT index, float) {
    TableLock lock;
    return Table().Find(index) ? 1 : 0;
}

UINT GetTimeControlerBindingCount(UINT index) {
    TableLock lock;
    const TimeControler* controller = Table().Find(index);
    return controller ? controller->dwBindingCount : 0;
}

void LoopTime() {
    // The elapsed time is read as the argument, before the overload makes its own
    // GetElapsedTime(1) call.
    LoopTime(static_cast<float>(Table().m_StopWatch.GetElapsedTime(0)));
}

void LoopTime(float time) {
    TimeControlerTable& table = Table();
    table.m_StopWatch.GetElapsedTime(1);
    TableLock lock;
    int32_t visited = 0;
    // Counting visited controllers ends the walk early: with 100 slots and live ones only at 0, 1
    // and 2, it stops after slot 2.
    for (UINT slot = 0; slot < table.m_dwSlotCount && visited < table.m_iLiveCount; ++slot) {
        TimeControler* controller = table.m_lpSlots[slot];
        if (!controller)
            continue;
        ++visited;
        if ((controller->bActive & 0xFF) == 0)
            continue;
        // With rate 2 and time 0.016, mode 1 gives 0.032 and mode 0 gives 2 whatever the frame's
        // length. In another mode the bindings are still visited, with step 0.
        float step = 0.0f;
        if (controller->iMode == 1)
            step = controller->fRate * time;
        else if (controller->iMode == 0)
            step = controller->fRate;
        for (UINT i = 0; i < controller->dwBindingCount; ++i) {
            const tTimeObject& binding = controller->lpBindings[i];
            if (binding.iKind == 0) {
                SceneContent().UpdateBoneGroupInstance(static_cast<CBoneGroup*>(binding.lpTarget),
                                                       static_cast<UINT>(binding.iParam), step, time);
            } else if (binding.iKind == 1) {
                CMesh* mesh = static_cast<CMesh*>(binding.lpTarget);
                const DWORD param = static_cast<DWORD>(binding.iParam);
                // Mesh parameters accumulate: a value of 1.0 with a step of 0.25 becomes 1.25.
                // Bone groups instead get the step and the raw time and are advanced by the scene
                // content.
                SceneContent().SetMeshParam(mesh, param, SceneContent().GetMeshParam(mesh, param) + step);
            }
        }
    }
    // Records the time passed in, not a controller's step, and does so even when nothing is
    // playing.
    table.m_fLastStep = time;
}

float GetLoopTime() {
    TableLock lock;
    return Table().m_fLastStep;
}

}  // namespace D3D_Engine
