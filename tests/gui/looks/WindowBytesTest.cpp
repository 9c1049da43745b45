// What a window of each stock TaharezLook type holds, measured (made, drawn, the heap before and after),
// against what the GUI's memory budget charges one createWindow of the type (gui/looks/WindowBytes.h):
// the figures stay true as the library and the client change.
#include "gui/GuiManagerFixture.h"
#include "gui/looks/GuiReferences.h"
#include "gui/looks/WindowBytes.h"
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

TEST_F(WindowBytesTest, EachStockTypeIsChargedWhatItsWindowsHold) {
    if (!testsupport::kHeapInUseIsMeasured)
        GTEST_SKIP() << "the sanitizer's allocator is not measured";
    // Each TaharezLook type, by its look.
    std::map<std::string, std::string> typeOfLook;
    for (auto it = CEGUI::WindowFactoryManager::getSingleton().getFalagardMappingIterator(); !it.isAtEnd(); ++it) {
        const auto& mapping = it.getCurrentValue();
        if (mapping.d_lookName.find("TaharezLook/") == 0 && !typeOfLook.count(mapping.d_lookName.c_str()))
            typeOfLook[mapping.d_lookName.c_str()] = mapping.d_windowType.c_str();
    }
    ASSERT_GT(typeOfLook.size(), 20u);
    std::map<std::string, size_t> whole;  // by look: a window with the windows its look makes
    for (const auto& [look, type] : typeOfLook)
        whole[look] = Measured(type);
    const size_t defaultWindow = Measured("DefaultWindow");
    for (const auto& [look, type] : typeOfLook) {
        SCOPED_TRACE(type);
        // The window by itself: the whole less its children, each measured as a window of its look.
        CEGUI::Window* window = Windows().createWindow(type);
        long long own = static_cast<long long>(whole[look]);
        for (size_t i = 0; i < window->getChildCount(); ++i) {
            const auto* child = window->getChildAtIdx(i);
            const std::string childLook = child->getLookNFeel().c_str();
            own -= static_cast<long long>(whole.count(childLook) ? whole[childLook] : defaultWindow);
        }
        Windows().destroyWindow(window);
        std::printf("    {\"%s\", %lld},  // %zu with its children\n", look.c_str(), own, whole[look]);
        std::string fault;
        const size_t charged = gui::MadeByType(type, gui::kMaxWindowsPerCreation, fault).bytes;
        EXPECT_EQ(fault, "");
        // Within what drawing at another size or a heap's rounding changes.
        EXPECT_GE(charged, whole[look] * 3 / 4) << "measured " << whole[look] << ", charged " << charged;
        EXPECT_LE(charged, whole[look] * 3 / 2 + (size_t{8} << 10)) << "measured " << whole[look] << ", charged "
                                                                     << charged;
    }
    std::printf("DefaultWindow: %zu\n", defaultWindow);
    EXPECT_GE(gui::WindowBytesOfLook(""), defaultWindow * 3 / 4);
    EXPECT_LE(gui::WindowBytesOfLook(""), defaultWindow * 3 / 2);
}

}  // namespace
