#include "gui/budget/LibraryFreesFirst.h"

#include <dlfcn.h>
#include <link.h>
#include <unwind.h>

#include <atomic>

namespace gui {

namespace {

LibraryFunctionThatFreesFirst g_functions[] = {
    {"_ZN5CEGUI9Dimension16setBaseDimensionERKNS_7BaseDimE", "CEGUI::Dimension::setBaseDimension", 0, 0},
    {"_ZN5CEGUI9DimensionaSERKS0_", "CEGUI::Dimension::operator=", 0, 0},
    {"_ZN5CEGUI11OperatorDim14setLeftOperandEPKNS_7BaseDimE", "CEGUI::OperatorDim::setLeftOperand", 0, 0},
    {"_ZN5CEGUI11OperatorDim15setRightOperandEPKNS_7BaseDimE", "CEGUI::OperatorDim::setRightOperand", 0, 0},
    {"_ZNK5CEGUI6String15build_utf8_buffEv", "CEGUI::String::build_utf8_buff", 0, 0},
    {"_ZN5CEGUI9Clipboard7setDataERKNS_6StringEPKvm", "CEGUI::Clipboard::setData", 0, 0},
    {"_ZN5CEGUI9Clipboard7getDataERNS_6StringERPKvRm", "CEGUI::Clipboard::getData", 0, 0},
    {"_ZN5CEGUI4Font15setMaxCodepointEj", "CEGUI::Font::setMaxCodepoint", 0, 0},
    // A rendered string's components deleted, then the new ones cloned, its lines set after: refused between,
    // its lines name components it no longer has. Splitting one moves components between two strings.
    {"_ZN5CEGUI14RenderedStringaSERKS0_", "CEGUI::RenderedString::operator=", 0, 0},
    {"_ZN5CEGUI14RenderedString5splitEPKNS_6WindowEmfRS0_", "CEGUI::RenderedString::split", 0, 0},
    {"_ZN5CEGUI10TabControl6addTabEPNS_6WindowE", "CEGUI::TabControl::addTab", 0, 0},
    // Each makes a window of its own (its scrolled container) through the window manager, which lists it, and
    // hangs it below the object under construction: refused after that, the constructor throws, the object's
    // memory is freed, and the container stays listed naming it as its parent.
    {"_ZN5CEGUI14ScrollablePaneC2ERKNS_6StringES3_", "CEGUI::ScrollablePane::ScrollablePane", 0, 0},
    {"_ZN5CEGUI20ScrolledItemListBaseC2ERKNS_6StringES3_", "CEGUI::ScrolledItemListBase::ScrolledItemListBase", 0, 0},
    // It hands each connection to the instance, which keeps it in a tail call: the caller is what is seen.
    {"_ZN5CEGUI9Animation13autoSubscribeEPNS_17AnimationInstanceE", "CEGUI::Animation::autoSubscribe", 0, 0},
};
constexpr size_t kFunctions = sizeof g_functions / sizeof g_functions[0];

std::atomic<bool> g_found{false};

// Each function where the process loaded it, with its size from the library's symbol table.
void Find() {
    for (LibraryFunctionThatFreesFirst& function : g_functions) {
        void* address = dlsym(RTLD_DEFAULT, function.symbol);
        Dl_info info;
        void* entry = nullptr;
        if (!address || !dladdr1(address, &info, &entry, RTLD_DL_SYMENT) || !entry || info.dli_saddr != address)
            continue;
        const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
        if (symbol->st_size == 0)
            continue;
        function.start = reinterpret_cast<uintptr_t>(address);
        function.size = symbol->st_size;
    }
    g_found = true;
}

// How far up the stack a function is looked for: the allocation it makes lies a few calls below it (a
// clone, a copy constructor, a string's growth), below them operator new and the count's own calls.
constexpr int kDeepest = 32;

struct Walk {
    int frames = 0;
    bool inside = false;
};

_Unwind_Reason_Code Step(_Unwind_Context* context, void* data) {
    auto* walk = static_cast<Walk*>(data);
    // A return address: the call it returns from lies just before it.
    const uintptr_t at = _Unwind_GetIP(context) - 1;
    for (const LibraryFunctionThatFreesFirst& function : g_functions) {
        if (function.start && at >= function.start && at - function.start < function.size) {
            walk->inside = true;
            return _URC_END_OF_STACK;
        }
    }
    return ++walk->frames < kDeepest ? _URC_NO_REASON : _URC_END_OF_STACK;
}

}  // namespace

const LibraryFunctionThatFreesFirst* LibraryFunctionsThatFreeFirst(size_t* count) {
    if (!g_found)
        Find();
    *count = kFunctions;
    return g_functions;
}

bool InsideALibraryFunctionThatFreesFirst() {
    if (!g_found)
        Find();
    Walk walk;
    _Unwind_Backtrace(Step, &walk);
    return walk.inside;
}

}  // namespace gui
