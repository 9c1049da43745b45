// Handlers of the global events a layout's loading fires, destroying what is being loaded.
#include "gui/GuiManagerFixture.h"
#include "gui/scripting/GuiScriptSupport.h"

#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>

#include <string>

namespace {

// The handler of a window's addition ("ParentSized", whose window is the parent) destroys the layout's root
// as its first child is added: the loader goes on adding the next child to it, which must not be left
// naming the root once the dead pool frees it. The handler, called for it with the destroyed root, fails
// the load.
TEST_F(TaharezSheetTest, ALayoutsRootDestroyedWhileItLoadsTakesNoMoreChildren) {
    ASSERT_EQ(Run(kLuaTry), "");
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        local destroy = CEGUI.GlobalEventSet:getSingleton():subscribeEvent('Element/ParentSized',
            function(args) wm:destroyWindow(CEGUI.toWindowEventArgs(args).window) end)
        result = try(function()
            wm:loadLayoutFromString([[<GUILayout version='4'><Window name='Page' type='DefaultWindow'>
                <Window name='B1' type='TaharezLook/Button'/><Window name='B2' type='TaharezLook/Button'/>
                </Window></GUILayout>]])
        end)
        destroy:disconnect()
        wm:cleanDeadPool()
    )"),
              "");
    EXPECT_EQ(Global("result"), "error in function 'destroyWindow': argument #2 is a destroyed object");
    for (CEGUI::WindowManager::WindowIterator it = CEGUI::WindowManager::getSingleton().getIterator(); !it.isAtEnd();
         ++it) {
        const CEGUI::Window* parent = it.getCurrentValue()->getParent();
        EXPECT_TRUE(!parent || gui::IsLiveWindow(dynamic_cast<const void*>(parent)));
    }
    gui->Render();
}

}  // namespace
