// What a window of each stock TaharezLook look holds, measured (made, drawn, the heap before and after),
// against what the GUI's memory budget charges it (gui/looks/WindowBytes.h), asked before the window is
// made and charged once it is: the figures stay true as the library and the client change.
#include "gui/GuiManagerFixture.h"
#include "gui/looks/GuiReferences.h"
#include "gui/looks/WindowBytes.h"
#include "gui/renderer/GuiMemoryBudget.h"
#include "support/HeapUse.h"

#include <CEGUI/Window.h>
#include <CEGUI/WindowFactoryManager.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class WindowBytesTest : public TaharezSheetTest {
protected:
    // The heap one window of `type` holds once made and drawn, with the windows its look makes.
    size_t Measured(const CEGUI::String& type) {
        constexpr int kWindows = 8;
        // A first one takes what the type holds once for all its windows (its look's images, cached fonts).
        CEGUI::Window* first = Windows().createWindow(type);
        root->addChild(first);
        Draw();
        std::vector<CEGUI::Window*> made;
        const size_t before = testsupport::HeapInUse();
        for (int i = 0; i < kWindows; ++i) {
            made.push_back(Windows().createWindow(type));
            root->addChild(made.back());
        }
        Draw();
        const size_t after = testsupport::HeapInUse();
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
        const size_t measured = Measured(type);
        std::printf("    {\"%s\", %zu},\n", look.c_str(), (measured + 1023) / 1024);
        EXPECT_NE(gui::MeasuredLookBytes(look), 0u) << "measured " << measured;
        // What the check before the call asks, and what the window is charged once made.
        std::string fault;
        const size_t asked = gui::MadeByType(type, gui::kMaxWindowsPerCreation, fault).bytes;
        EXPECT_EQ(fault, "");
        const size_t before = gui::GuiMemoryInUse();
        CEGUI::Window* window = Windows().createWindow(type);
        EXPECT_EQ(gui::GuiMemoryInUse() - before, asked);
        Windows().destroyWindow(window);
        EXPECT_EQ(gui::GuiMemoryInUse(), before);
        // Within what drawing at another size or the heap's rounding changes.
        EXPECT_GE(asked, measured * 3 / 4) << "measured " << measured;
        EXPECT_LE(asked, measured * 3 / 2 + (size_t{4} << 10)) << "measured " << measured;
    }
    const size_t defaultWindow = Measured("DefaultWindow");
    EXPECT_GE(gui::kGuiWindowBytes, defaultWindow * 3 / 4);
    EXPECT_LE(gui::kGuiWindowBytes, defaultWindow * 3 / 2);
}

}  // namespace
