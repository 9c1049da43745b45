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
        {"game", "CEGUI.Interpolator", {}},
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
        // Added: the library's module today gives a geometry buffer no clipping entries, and a new
        // buffer clips everything until it is given a region.
        {"game",
         "CEGUI.GeometryBuffer",
         {
             M("setClippingRegion", {{"const CEGUI::Rect<float>"}}, {}),
             M("setClippingActive", {{"boolean"}}, {}),
             M("isClippingActive", {{}}, {"boolean"}),
         }},
        // Sizes are the library's Size<float>, points its Vector2<float>, rectangles its Rect<float>.
        // The device is the engine package's LPDIRECT3DDEVICE9 handle (D3D_Engine.g_lpD3DDevice), which
        // create takes and getDevice answers as a new handle of its own (the device stays the engine's).
        // File names and the identifier are Lua strings (the game's own bindings: the library's String
        // objects), as everywhere else in the package.
        {"game",
         "CEGUI.Direct3D9Renderer",
         {
             M("create", {{"LPDIRECT3DDEVICE9"}}, {"CEGUI::Direct3D9Renderer"}),
             M("destroy", {{"CEGUI::Direct3D9Renderer"}}, {}),
             M("preD3DReset", {{}}, {}),
             M("postD3DReset", {{}}, {}),
             M("getDevice", {{}}, {"new LPDIRECT3DDEVICE9"}),
             M("createTexture", {{"IDirect3DTexture9"}}, {"CEGUI::Texture"}),
             M("supportsNonSquareTexture", {{}}, {"boolean"}),
             M("supportsNPOTTextures", {{}}, {"boolean"}),
             M("getAdjustedSize", {{"const CEGUI::Size<float>"}}, {"new CEGUI::Size<float>"}),
             // The library's rendering root is today's render target (the game's own bindings:
             // getDefaultRenderingRoot, which every renderer answers with the GUI's default context
             // among the entries added to the library's Renderer).
             M("getDefaultRenderTarget", {{}}, {"CEGUI::RenderTarget"}),
             M("createGeometryBuffer", {{}}, {"CEGUI::GeometryBuffer"}),
             M("destroyGeometryBuffer", {{"CEGUI::GeometryBuffer"}}, {}),
             M("destroyAllGeometryBuffers", {{}}, {}),
             M("destroyAllTextureTargets", {{}}, {}),
             M("createTexture", {{}, {"string", "string"}, {"const CEGUI::Size<float>", "number="}},
               {"CEGUI::Texture"}),
             M("destroyTexture", {{"CEGUI::Texture"}}, {}),
             M("destroyAllTextures", {{}}, {}),
             M("beginRendering", {{}}, {}),
             M("endRendering", {{}}, {}),
             M("setDisplaySize", {{"const CEGUI::Size<float>"}}, {}),
             M("getDisplaySize", {{}}, {"const CEGUI::Size<float>"}),
             M("getDisplayDPI", {{}}, {"const CEGUI::Vector2<float>"}),
             M("getMaxTextureSize", {{}}, {"number"}),
             M("getIdentifierString", {{}}, {"string"}),
             M("fillRect",
               {{"CEGUI::GeometryBuffer", "const CEGUI::Rect<float>", "const CEGUI::ColourRect",
                 "const CEGUI::Rect<float>", "number=", "number="},
                {"CEGUI::GeometryBuffer", "const CEGUI::Vector2<float>", "const CEGUI::Vector2<float>",
                 "const CEGUI::Vector2<float>", "const CEGUI::Vector2<float>", "const CEGUI::ColourRect",
                 "number=", "number="}},
               {}),
             M("isSupplyLuminanceTexture", {{}}, {"boolean"}),
             // A number of bytes (the game's own bindings: a size_t object, which a script can only
             // pass on).
             M("getTotalMemory", {{}}, {"number"}),
         }},
        // The library's classes that the laid-out text of a static text passes through: a static text's
        // renderer (tolua.cast(window:getWindowRenderer(), "CEGUI::FalagardStaticText")), its formatter
        // and the parsed text, which a script changes as a copy.
        {"game", "CEGUI.WindowRenderer", {}},
        {"game",
         "CEGUI.RenderedString",
         {
             M("new", {{"const CEGUI::RenderedString"}}, {"CEGUI::RenderedString"}),
             M("new_local", {{"const CEGUI::RenderedString"}}, {"new CEGUI::RenderedString"}),
             M(".call", {{"const CEGUI::RenderedString"}}, {"new CEGUI::RenderedString"}),
             M("delete", {{}}, {}),
             M("setFont", {{"CEGUI::Font"}, {"string"}}, {}),
         }},
        {"game",
         "CEGUI.FormattedRenderedString",
         {
             M("setShowCount", {{"number"}}, {}),
             M("getShowCount", {{}}, {"number"}),
             M("getCanDrawCount", {{}}, {"number"}),
             // Added: a copy of the text it lays out, for setFont.
             M("getRenderedString", {{}}, {"new const CEGUI::RenderedString"}),
         }},
        {"game",
         "CEGUI.FalagardStaticText",
         {
             M("getFormattedRenderedString", {{}}, {"CEGUI::FormattedRenderedString"}),
         }},
        // Names are Lua strings (the game's own bindings: destroyAnimation by name takes the library's
        // String object), and an instance's index is a number (theirs: a size_t object, which a script
        // could only have from getTotalMemory). The name forms are registered last, so that they are
        // tried first; instantiating by name hands the name back after the instance.
        {"game",
         "CEGUI.PropertyAnimationManager",
         {
             M("getSingleton", {{}}, {"CEGUI::PropertyAnimationManager"}),
             M("addInterpolator", {{"CEGUI::Interpolator"}}, {}),
             M("removeInterpolator", {{"CEGUI::Interpolator"}}, {}),
             M("getInterpolator", {{"string"}}, {"CEGUI::Interpolator"}),
             M("createAnimation", {{"string"}}, {"CEGUI::PropertyAnimation"}),
             M("destroyAnimation", {{"CEGUI::PropertyAnimation"}, {"string"}}, {}),
             M("getAnimation", {{"string"}}, {"CEGUI::PropertyAnimation"}),
             M("getAnimationAtIdx", {{"number"}}, {"CEGUI::PropertyAnimation"}),
             M("getNumAnimations", {{}}, {"number"}),
             MO("instantiateAnimation", {{{"CEGUI::PropertyAnimation"}, {"CEGUI::PropertyAnimationInstance"}},
                                         {{"string"}, {"CEGUI::PropertyAnimationInstance", "string"}}}),
             M("destroyAnimationInstance", {{"CEGUI::PropertyAnimationInstance"}}, {}),
             M("destroyAllInstancesOfAnimation", {{"CEGUI::PropertyAnimation"}}, {}),
             M("getAnimationInstanceAtIdx", {{"number"}}, {"CEGUI::PropertyAnimationInstance"}),
             M("getNumAnimationInstances", {{}}, {"number"}),
             M("stepInstances", {{"number"}}, {}),
             M("loadAnimationsFromXML", {{"string", "string="}}, {}),
         }},
    };
    return rows;
}

const std::vector<AddedRows>& GuiAddedRows() {
    static const std::vector<AddedRows> rows = {};
    return rows;
}

}  // namespace scriptsurface
