// Rows of the script surface table: the GUI package's additions and the game's GUI classes.
//
// Two kinds of rows. The client's own classes in CEGUI's module table (windows, animations, the
// renderer) and the game's GUI classes are whole classes, as everywhere in the table (GuiRows). The
// methods the client adds to the library's own classes (Window, System, Font, ...) are checked
// alone, not with the whole class (GuiAddedRows): each entry present, in order, with its shape. The
// library's module fills those classes with hundreds of entries of its own, and it is not this
// table's to hold them.
#include "ScriptSurfaceRows.h"

namespace scriptsurface {

const std::vector<ClassRows>& GuiRows() {
    static const std::vector<ClassRows> rows = {
        // The edit box's texts are the library's String objects (CEGUI.String("text")).
        {"game",
         "CEGUI.CEditboxText",
         {
             M("setShowTextWin", {{"CEGUI::Window"}}, {}),
             M("getShowTextWin", {{}}, {"CEGUI::Window"}),
             M("setActualText", {{"const CEGUI::String", "boolean="}}, {}),
             M("getActualText", {{}}, {"CEGUI::String"}),
             M("setActualColor", {{"number=", "number=", "number=", "number="}}, {}),
             M("setEmptyText", {{"const CEGUI::String"}}, {}),
             M("getEmptyText", {{}}, {"const CEGUI::String"}),
             M("setEmptyColor", {{"number=", "number=", "number=", "number="}}, {}),
             M("setTextMasked", {{"boolean"}}, {}),
             M("isTextMasked", {{}}, {"boolean"}),
             M("setMaskCodePoint", {{"number"}}, {}),
             M("getMaskCodePoint", {{}}, {"number"}),
             M("SetAccountFlag", {{"boolean"}}, {}),
             M("SetRelevanceEdit", {{"CEGUI::CEditboxText"}}, {}),
             M("GetRelevanceEdit", {{}}, {"CEGUI::CEditboxText"}),
             // Added: the field's length limit (its MaxTextLength property), which a longer paste
             // cannot pass.
             M("setMaxTextLength", {{"number"}}, {}),
             M("getMaxTextLength", {{}}, {"number"}),
         }},
        // The camera points it answers are the window's own, typed class-less as the game's scripts
        // know them; a script reads one through tolua.cast(p, "D3D_Engine::_POINT3").
        {"game",
         "CEGUI.CMeshWindow",
         {
             M("setCameraHFOV", {{"number"}}, {}),
             M("getCameraHFOV", {{}}, {"number"}),
             M("setCameraVFOV", {{"number"}}, {}),
             M("getCameraVFOV", {{}}, {"number"}),
             M("setCameraBody", {{"const D3D_Engine::_POINT3"}}, {}),
             M("getCameraBody", {{}}, {"const D3D_Engine::POINT3"}),
             M("setCameraTarget", {{"const D3D_Engine::_POINT3"}}, {}),
             M("getCameraTarget", {{}}, {"const D3D_Engine::POINT3"}),
             M("setEffectID", {{"number"}}, {}),
             M("getEffectID", {{}}, {"number"}),
             M("playEffect", {{"boolean"}}, {}),
             M("setAutoDestroy", {{"boolean"}}, {}),
             M("getAutoDestroy", {{}}, {"boolean"}),
         }},
        {"game",
         "CEGUI.CProgressText",
         {
             M("setAffixText", {{"string"}}, {}),
             M("getAffixText", {{}}, {"string"}),
             M("setPrefixFlag", {{"boolean"}}, {}),
             M("getPrefixFlag", {{}}, {"boolean"}),
             M("setProgress", {{"number"}}, {}),
             M("getProgress", {{}}, {"number"}),
         }},
        {"game",
         "CImageManager",
         {
             // Added: an optional create flag (true when left out; false answers nil while no manager
             // was made), which the icon suites pass.
             M("GetImageManager", {{"boolean="}}, {"CImageManager"}),
             M("Initialize", {{}}, {"boolean"}),
             M("Release", {{}}, {}),
             M("GetIconsInfo", {{"number"}}, {"CIconsInfo"}),
         }},
        // The module's own constants that the package adds: the scroll directions, the text formatting
        // (as the game's scripts name it), mirror and mask modes and blend operations.
        {"game",
         "CEGUI",
         {
             C("DirectionNone"),
             C("DirectionHorizontal"),
             C("DirectionVertical"),
             C("DirectionBoth"),
             C("DirectionBothFixed"),
             C("LeftAligned"),
             C("RightAligned"),
             C("Centred"),
             C("Justified"),
             C("WordWrapLeftAligned"),
             C("WordWrapRightAligned"),
             C("WordWrapCentred"),
             C("WordWrapJustified"),
             C("NoneMirror"),
             C("HorizontalMirror"),
             C("VerticalMirror"),
             C("AllMirror"),
             C("NoneMask"),
             C("SrcMask"),
             C("DesMask"),
             C("NormalOp"),
             C("MultiplyOp"),
             C("SubtractOp"),
             C("AddOp"),
             C("AlphaOp"),
         }},
        {"game",
         "CEGUI.DrawTextResult",
         {
             V("d_lineCount", "number"),
             V("d_totalHeight", "number"),
         }},
        // A window type of its own, as the progress text is.
        {"game",
         "CEGUI.MenuCheckItem",
         {
             M("setChecked", {{"boolean", "boolean="}}, {}),
             M("isChecked", {{}}, {"boolean"}),
         }},
        {"game",
         "CEGUI.AnimateManager",
         {
             M("getSingleton", {{}}, {"CEGUI::AnimateManager"}),
             M("create", {{"string"}}, {}),
             // Added: an animation played on a window's area, and a window's animations counted and
             // removed.
             M("playAnimate",
               {{"CEGUI::Window", "string", "number", "number", "number", "number", "number=", "boolean="}},
               {"boolean"}),
             M("getWindowAnimateCount", {{"CEGUI::Window"}}, {"number"}),
             M("removeWindowAnimates", {{"CEGUI::Window"}}, {}),
         }},
        {"game",
         "CEGUI.PropertyAnimation",
         {
             C("RM_Once"),
             C("RM_Loop"),
             C("RM_Bounce"),
             M("getName", {{}}, {"string"}),
             M("getReplayMode", {{}}, {"number"}),
             M("setDuration", {{"number"}}, {}),
             M("getDuration", {{}}, {"number"}),
             M("setAutoStart", {{"boolean"}}, {}),
             M("getAutoStart", {{}}, {"boolean"}),
         }},
    };
    return rows;
}

const std::vector<AddedRows>& GuiAddedRows() {
    static const std::vector<AddedRows> rows = {};
    return rows;
}

}  // namespace scriptsurface
