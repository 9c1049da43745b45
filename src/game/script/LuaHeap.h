#pragma once
// The scripts' heap: Lua's memory on a host's state, counted by the state's allocator and bounded.
// An allocation that would take the count past the bound fails, which Lua raises as the script
// error "not enough memory" (the running script stops, its caller reports it, the client goes
// on); freeing and shrinking always succeed.
//
// Lua 5.1 collects no garbage when an allocation fails, and its collector may let garbage grow to
// twice what is live before it runs, so near the bound garbage would make allocations fail for
// good. Hence:
// - the instruction hook runs a full collection when the heap passes three quarters of the bound
//   (again after each further eighth);
// - after a failed allocation the heap lends a reserve of a thirty-second of the bound until the
//   next full collection, which the instruction hook and the host's next call run at once: a
//   script that caught "not enough memory" can still report it, and its garbage goes.
// So the heap never holds more than the bound and the reserve.
#include <cstddef>

struct lua_State;

struct LuaHeap {
    size_t used = 0;
    size_t limit = 0;
    size_t afterCollection = 0;  // what was in use after the hook's last collection
    bool lending = false;        // an allocation failed since the last full collection
};

// The allocator to give lua_newstate with a LuaHeap as its user data.
void* LuaHeapAllocate(void* heap, void* block, size_t oldSize, size_t newSize);

// The heap of a state made with LuaHeapAllocate (or of one of its coroutines); null for another.
LuaHeap* FindLuaHeap(lua_State* state);

// Runs a full collection when the heap is near its bound or lends its reserve (see above). May run
// finalizers, which may raise: call it where a Lua error is caught (the hook, a protected call).
void CollectWhenHeapNearBound(lua_State* state);

// Whether the host should collect before it next runs a script (an allocation failed).
bool HeapNeedsCollection(lua_State* state);
