// What a window of each stock TaharezLook look holds, measured (made, drawn, the heap before and after),
// against what the GUI's memory budget charges it (gui/looks/WindowBytes.h), asked before the window is
// made and charged once it is: the figures stay true as the library and the client change.
#include "gui/looks/WindowBytes.h"
#include "gui/GuiManagerFixture.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/looks/GuiReferences.h"
#include "support/HeapUse.h"

#include <CEGUI/Window.h>
#include <CEGUI/WindowFactoryManager.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class WindowBytesTest : public TaharezSheetTest {
protected:
    // The heap one window of `type` holds once made and drawn, with the windows its look makes; what the
    // budget charges apart (the texture a window's rendering surface draws into) left out.
    size_t Measured(const CEGUI::String& type, size_t windowCharge) {
        constexpr int kWindows = 8;
        // A first one takes what the type holds once for all its windows (its look's images, cached fonts).
        CEGUI::Window* first = Windows().createWindow(type);
        root->addChild(first);
        Draw();
        std::vector<CEGUI::Window*> made;
        const size_t before = testsupport::HeapInUse();
        const size_t chargedBefore = gui::GuiMemoryInUse();
        for (int i = 0; i < kWindows; ++i) {
            made.push_back(Windows().createWindow(type));
            root->addChild(made.back());
        }
        Draw();
        const long long apart = static_cast<long long>(gui::GuiMemoryInUse() - chargedBefore) -
                                static_cast<long long>(windowCharge) * kWindows;
        const size_t after = testsupport::HeapInUse() - static_cast<size_t>(std::max(apart, 0LL));
        for (CEGUI::Window* window : made)
            Windows().destroyWindow(window);
        Windows().destroyWindow(first);
        Draw();
        return after > before ? (after - before) / kWindows : 0;
    }
};

TEST_F(WindowBytesTest, EachStockLookIsChargedWhatItsWindowsHold) {
    if (!testsupport::kHeapInUseIsMeasured)
        GTEST_SKIP() << "the sanitizer's allocator is not measured";
    // Each TaharezLook look, with a type that makes windows of it.
    std::map<std::string, std::string> typeOfLook;
    for (auto it = CEGUI::WindowFactoryManager::getSingleton().getFalagardMappingIterator(); !it.isAtEnd(); ++it) {
        const auto& mapping = it.getCurrentValue();
        if (mapping.d_lookName.find("TaharezLook/") == 0 && !typeOfLook.count(mapping.d_lookName.c_str()))
            typeOfLook[mapping.d_lookName.c_str()] = mapping.d_windowType.c_str();
    }
    ASSERT_GT(typeOfLook.size(), 20u);
    for (const auto& [look, type] : typeOfLook) {
        SCOPED_TRACE(type);
        std::string fault;
        const size_t asked = gui::MadeByType(type, gui::kMaxWindowsPerCreation, fault).bytes;
        EXPECT_EQ(fault, "");
        // The least of three: what else the process allocates meanwhile only adds.
        size_t measured = Measured(type, gui::MeasuredLookBytes(look));
        for (int i = 0; i < 2; ++i)
            measured = std::min(measured, Measured(type, gui::MeasuredLookBytes(look)));
        std::printf("    {\"%s\", %zu},\n", look.c_str(), (measured + 1023) / 1024);
        const size_t figure = gui::MeasuredLookBytes(look);
        EXPECT_NE(figure, 0u) << "measured " << measured;
        // The check before the call asks the most the windows hold of the budget while they are made;
        // once made, the window with those its look made is charged the figure (a texture the GUI makes
        // meanwhile, a font's glyphs drawn, beside it).
        EXPECT_GE(asked, figure);
        const size_t before = gui::GuiMemoryInUse();
        CEGUI::Window* window = Windows().createWindow(type);
        EXPECT_GE(gui::GuiMemoryInUse() - before, figure);
        EXPECT_LT(gui::GuiMemoryInUse() - before, figure + (size_t{32} << 10));
        Windows().destroyWindow(window);
        EXPECT_LT(gui::GuiMemoryInUse() - before, size_t{32} << 10);
        // A measure varies with the drawing (a window's rendering surface, the order of the heap's blocks)
        // and with what the tests before left made: a frame window measured 56-260 KiB by the order the
        // tests ran in. Below half of a measure a script would hold more than it is charged; a figure
        // above a measure only charges a window more than it held that time.
        EXPECT_GE(figure, measured / 2) << "measured " << measured;
    }
    const size_t defaultWindow = Measured("DefaultWindow", gui::kGuiWindowBytes);
    EXPECT_GE(gui::kGuiWindowBytes, defaultWindow * 3 / 4);
    EXPECT_LE(gui::kGuiWindowBytes, defaultWindow * 3 / 2);
}

}  // namespace
