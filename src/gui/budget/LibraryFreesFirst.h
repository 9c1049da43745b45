#pragma once
// The GUI library's functions that free what an object holds before they allocate its replacement: a look's
// dimension as a look file is read (Dimension::setBaseDimension deletes the old value, then clones the new
// one), a string's UTF-8 copy (c_str), the clipboard's buffer, a font's table of loaded pages, a rendered
// string's components (its lines then name components it no longer has). A refused block thrown out of the
// allocation leaves the old pointer in the object, freed: its destructor frees it again, a later read reads
// freed memory (the clipboard's, a null buffer of the old size). And those that subscribe
// to an event before they make room to keep the connection (a tab control's page, an animation instance's
// automatic subscriptions): refused the room, the subscription stays past the object that would let it go,
// which the event then calls once freed. And the constructors that make a window of their own through the window
// manager (a scrollable pane's container): refused after it, the constructor throws and the object is freed with
// that window still listed below it. The library is used as Debian builds it, so no check can go between
// the two steps: a counted block asked for while one of them runs on the thread is counted past the bound
// instead of refused (the budget's policy asks, GuiMemoryBudget.cpp), the refusal noted all the same, so
// that the script's call still fails with it. At most one call's blocks pass the bound so: a call is refused
// before it starts while the count is past it.
//
// Found in the library's code by where it calls operator delete (or a virtual deleting destructor) before
// operator new (or a virtual clone) on the same member, where it keeps a connection after subscribing, and
// which constructors call WindowManager::createWindow (ScrollablePane's and ScrolledItemListBase's);
// the containers of the C++ library and the library's reference-counted pointers allocate first and are not
// among them.
#include <cstddef>
#include <cstdint>

namespace gui {

struct LibraryFunctionThatFreesFirst {
    const char* symbol;  // its mangled name
    const char* name;    // as a reader knows it
    uintptr_t start;     // where it was found in the loaded library, 0 when not found
    size_t size;
};

// The functions, found in the loaded library as the GUI's budget starts (`count` set to how many).
const LibraryFunctionThatFreesFirst* LibraryFunctionsThatFreeFirst(size_t* count);

// Whether one of them is on this thread's stack below the caller. It walks the stack (the library has no
// frame pointers: its unwinding tables are read), so it is asked only where a block is about to be refused;
// it allocates nothing through operator new.
bool InsideALibraryFunctionThatFreesFirst();

}  // namespace gui
