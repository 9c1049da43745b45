// A multi-column list drawn again for its items' changes keeps the geometry of the cells that did not
// change: every picture is the one the same list built afresh draws.
#include "gui/GuiManagerFixture.h"

#include <CEGUI/widgets/ListboxTextItem.h>
#include <CEGUI/widgets/MultiColumnList.h>

#include <string>
#include <vector>

namespace {

// Lua that makes the scoreboard `board` of three rows of a name and a score below the root, with the
// texts `texts` (row by row) and the row `selected` (0: none) selected.
std::string Board(const std::vector<std::string>& texts, int selected) {
    std::string code = R"(
        local wm = CEGUI.WindowManager:getSingleton()
        board = tolua.cast(wm:createWindow('TaharezLook/MultiColumnList', 'board'), 'CEGUI::MultiColumnList')
        board:setArea(CEGUI.UVector2(CEGUI.UDim(0, 8), CEGUI.UDim(0, 8)), CEGUI.USize(CEGUI.UDim(0, 240), CEGUI.UDim(0, 200)))
        CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():addChild(board)
        board:addColumn('Name', 0, CEGUI.UDim(0.5, 0))
        board:addColumn('Score', 1, CEGUI.UDim(0.5, 0))
        cells = {}
        local texts = {)";
    for (const std::string& text : texts)
        code += "'" + text + "', ";
    code += R"(}
        for i = 0, 2 do
            board:addRow()
            for j = 0, 1 do
                local item = CEGUI.createListboxTextItem(texts[i * 2 + j + 1], 0, nil, false, true)
                item:setSelectionBrushImage('TaharezLook/MultiListSelectionBrush')
                board:setItem(item, j, i)
                cells[i * 2 + j + 1] = item
            end
        end
        if )" +
            std::to_string(selected) + R"( > 0 then cells[)" + std::to_string(selected) + R"(]:setSelected(true) end
    )";
    return code;
}

using ScoreboardDrawingTest = TaharezSheetTest;

TEST_F(ScoreboardDrawingTest, CellsKeptFromTheLastDrawingDrawWhatTheListBuiltAfreshDraws) {
    ASSERT_EQ(Run(Board({"tank", "10", "hill", "20", "rock", "30"}, 0)), "");
    const std::vector<uint8_t> before = Draw();
    // A script sets cells and tells the list (the first row grows a line, moving the rows below it); a
    // cell set from the client's own code, without a word to the list, and a row selected, are drawn
    // as they are now too.
    static_cast<CEGUI::ListboxTextItem*>(
        static_cast<CEGUI::MultiColumnList*>(root->getChild("board"))->getItemAtGridReference(CEGUI::MCLGridRef(2, 1)))
        ->setText("77");
    ASSERT_EQ(Run("cells[1]:setText('tank\\nT') cells[4]:setText('99') cells[5]:setSelected(true) "
                  "board:handleUpdatedItemData()"),
              "");
    const std::vector<uint8_t> changed = Draw();
    EXPECT_NE(changed, before);
    // Drawn again with nothing changed.
    ASSERT_EQ(Run("board:handleUpdatedItemData()"), "");
    EXPECT_EQ(Draw(), changed);

    Windows().destroyWindow(root->getChild("board"));
    Windows().cleanDeadPool();
    ASSERT_EQ(Run(Board({"tank\\nT", "10", "hill", "99", "rock", "77"}, 5)), "");
    EXPECT_EQ(Draw(), changed);
}

}  // namespace
