// The script surface as one table: for each class it holds, every entry in registration order with
// its kind, the argument types of each overload (self left out) and its results, in the binding
// library's terms ("number", "string", "boolean", a usertype's name; "=" marks an argument with a
// default, "new T" a result the script owns). The table is checked twice: against what the
// generated bindings register and check and push (the package's open function and its wrappers),
// and against the tables a Lua state holds once the packages are open. A shape that drifts from
// the table (an overload lost or reordered, a type renamed, a result added, an entry added or
// dropped) fails here. The entries the client adds to the GUI library's own classes are checked
// alone, not with the whole class (AddedRows, ScriptSurfaceRows.h).
#include "ScriptBindingFixture.h"
#include "ScriptSurfaceRows.h"
#include "gui/scripting/GuiScriptSupport.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"

#include <lua.hpp>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace scriptsurface {

// Where the bindings differ from the game's own bindings on purpose, the row holds the bindings' form
// and says why beside it.
const std::vector<ClassRows>& FirstRows() {
    // A row gives the package ("engine" or "game"), the dotted module path, and the entries in
    // registration order. In M, the second argument is a list of overloads and the third is the
    // results: {{}} is one overload without arguments, {{}, {"number"}} is two overloads, and {}
    // as results means nothing is pushed. A name may come twice when other entries stand between,
    // as .add does in _POINT2 (by point, then by number), because ReadBindings merges neighbours
    // alone. A constructor takes three entries: new, new_local and .call.
    static const std::vector<ClassRows> rows = {
        {"engine",
         "D3D_Engine.CBaseParam",
         {
             V("IDENTITY", "D3D_Engine::CBaseParam"),
             V("m_bVisable", "boolean"),
             V("m_bPickable", "boolean"),
             V("m_bOcclObj", "boolean"),
             V("m_bUseMaterial", "boolean"),
             V("m_bShader", "boolean"),
             V("m_fAlpha", "number"),
             V("m_bVsbUpdate", "boolean"),
             V("m_bUnVsUpdate", "boolean"),
             V("m_fUnVsbUpTime", "number"),
             V("m_dwColor", "number"),
         }},
        {"game",
         "TUnpackFile",
         {
             C("ADD"),
             C("MODIFY"),
             C("REMOVE"),
             M("cast", {{"number"}}, {"TUnpackFile"}),
             V("iTotalFileNum", "number"),
             V("iCurFile", "number"),
             V("pFileName", "LPWSTR"),
             V("iOpt", "number"),
             V("bResult", "boolean"),
             // Added: the name as UTF-8 text, which pFileName's wide string cannot give a script.
             M("GetFileName", {{}}, {"string"}),
         }},
        // The matrices are the engine's D3DXMATRIX and the points its _POINT3 (the game's own bindings:
        // the class-less D3D_Engine::MATRIX and D3D_Engine::VECTOR3), which scripts can make.
        {"game",
         "CRoleAnimateInfo",
         {
             C("Part_Up"),
             C("Part_Down"),
             C("Part_Max"),
             M("GetID", {{}}, {"number"}),
             M("SetBlend", {{"boolean"}}, {}),
             M("GetCurrentPlayingAction", {{"number"}}, {"CAnimateActionInfo"}),
             M("SetCurrentMatrix", {{"const D3DXMATRIX"}}, {}),
             // Into the animation: the value goes dead with it.
             M("GetCurrentMatrix", {{}}, {"D3DXMATRIX"}),
             // Reordered: the index form is registered last so that it, not the name form (whose
             // check lets a number through), answers a Lua number; it hands a string on as a name.
             M("GetBoneMatrix", {{"string", "number", "D3DXMATRIX"}, {"number", "number", "D3DXMATRIX"}}, {"boolean"}),
             M("GetCurrentBoneMatrix", {{"string", "D3DXMATRIX"}, {"number", "D3DXMATRIX"}}, {"boolean"}),
             M("GetCurrentBonePos", {{"string", "D3D_Engine::_POINT3"}, {"number", "D3D_Engine::_POINT3"}},
               {"boolean"}),
             M("GetCurrentBoneFrame", {{"number"}}, {"number"}),
             M("SetBoneFrame", {{"number"}}, {}),
             M("AddModel", {{"CRoleModelInfo"}}, {}),
             M("DeleteModel", {{"CRoleModelInfo"}}, {}),
             M("BindTimeControler", {{"number"}}, {"boolean"}),
             // The package's Lua shim in front of it gives blend and restart true and the two
             // in-and-out numbers 0 when a script leaves them out.
             M("PlayAction",
               {{"number", "number", "number", "number", "number", "boolean", "boolean", "number", "number"}},
               {"number", "number", "number"}),
             M("StopAction", {{"number", "boolean="}}, {}),
             M("StopActionByID", {{"number", "boolean="}}, {}),
             M("GetBG", {{}}, {"new D3D_Engine::LPBONEGROUP"}),
             M("GetRefID", {{}}, {"number"}),
             M("GetAnimRotateAngle", {{}}, {"number"}),
         }},
        {"game",
         "ModelMaskRequire",
         {
             M("new", {{}}, {"ModelMaskRequire"}),
             M("new_local", {{}}, {"new ModelMaskRequire"}),
             M(".call", {{}}, {"new ModelMaskRequire"}),
             M("delete", {{}}, {}),
             M("SetColor", {{"number", "number", "number"}}, {}),
             M("SetCoat", {{"string"}}, {}),
         }},
        // Sizes are the library's Size<float> (CEGUI.Sizef), offsets its Vector2<float>.
        {"game",
         "CEGUI.ScrollView",
         {
             M("initWithViewSize", {{"const CEGUI::Size<float>", "boolean=", "CEGUI::Window="}}, {"boolean"}),
             M("setViewSize", {{"const CEGUI::Size<float>"}}, {}),
             M("getContainer", {{}}, {"CEGUI::Window"}),
             M("setContainer", {{"CEGUI::Window"}}, {}),
             M("cleanupContentChildren", {{}}, {}),
             M("setContentSize", {{"const CEGUI::Size<float>"}}, {}),
             // A copy the script owns (the game's own bindings: a reference to the member): the size is
             // the content container's, which a script may destroy.
             M("getContentSize", {{}}, {"new CEGUI::Size<float>"}),
             M("getDirction", {{}}, {"number"}),
             M("setDirction", {{"number"}}, {}),
             M("isBounceEnabled", {{}}, {"boolean"}),
             M("setBounceEnabled", {{"boolean"}}, {}),
             M("getInsetRatio", {{}}, {"number"}),
             M("setInsetRatio", {{"number"}}, {}),
             M("getBunceSpeed", {{}}, {"number"}),
             M("setBunceSpeed", {{"number"}}, {}),
             M("isFilterRenderFlag", {{}}, {"boolean"}),
             M("setFilterRenderFlag", {{"boolean"}}, {}),
             M("isVertCanMove", {{}}, {"boolean"}),
             M("setVertCanMove", {{"boolean"}}, {}),
             M("isHorzCanMove", {{}}, {"boolean"}),
             M("setHorzCanMove", {{"boolean"}}, {}),
             M("setContainerPositionX", {{"number"}}, {}),
             M("setContainerPositionY", {{"number"}}, {}),
             M("setContainerPosition", {{"number", "number"}}, {}),
             // Added before these tables were kept: the container's place as two numbers.
             M("getContainerPosition", {{"number=", "number="}}, {"number", "number"}),
             M("isHorzMoveing", {{}}, {"boolean"}),
             M("isVertMoveing", {{}}, {"boolean"}),
             M("isFlagLeftTouch", {{}}, {"boolean"}),
             M("isFlagRightTouch", {{}}, {"boolean"}),
             M("isFlagTopTouch", {{}}, {"boolean"}),
             M("isFlagBottomTouch", {{}}, {"boolean"}),
             M("setMinScale", {{"number"}}, {}),
             M("setMaxScale", {{"number"}}, {}),
             M("setZoomScale", {{"number"}}, {}),
             M("getZoomScale", {{}}, {"number"}),
             M("getLastZoomScale", {{}}, {"number"}),
             M("getTime", {{}}, {"number"}),
             M("minContainerOffset", {{}}, {"new CEGUI::Vector2<float>"}),
             M("maxContainerOffset", {{}}, {"new CEGUI::Vector2<float>"}),
             M("isDraging", {{}}, {"boolean"}),
         }},
        // Matrices D3DXMATRIX, points _POINT3 and the colour _FRGB, as for the animation sets.
        {"game",
         "CRenderableObj",
         {
             M("SetModels",
               {{"number", "number", "CRenderableObj::ModelInfoList", "ModelMaskRequire", "boolean=", "boolean="}},
               {"boolean"}),
             M("SetModelAni", {{"boolean"}}, {}),
             M("Clear", {{}}, {"boolean"}),
             M("AddSub", {{"CRenderableObj", "string", "string"}}, {"boolean"}),
             M("DeleteSub", {{"CRenderableObj"}}, {"boolean"}),
             M("HaveSub", {{}}, {"boolean"}),
             M("SetPosition", {{"D3D_Engine::_POINT3"}}, {}),
             M("SetScale", {{"number", "number"}}, {}),
             M("SetRenderAlpha", {{"number"}}, {}),
             M("SetColor", {{"number", "number", "number"}}, {}),
             M("SetRotateMatrix", {{"const D3DXMATRIX"}}, {}),
             M("GetRotateMatrix", {{}}, {"D3DXMATRIX"}),
             M("GetCurrentMatrix", {{}}, {"D3DXMATRIX"}),
             M("GetTotalScale", {{}}, {"number"}),
             M("Logic", {{"number"}}, {}),
             M("LogicStatic", {{"number", "const D3DXMATRIX="}}, {}),
             M("RenderShadow", {{"boolean", "boolean="}}, {}),
             M("Render", {{"boolean", "D3D_Engine::_FRGB", "number", "boolean", "boolean", "boolean=", "boolean="}},
               {}),
             M("GetAnimation", {{}}, {"CRoleAnimateInfo"}),
             M("GetBindBoneName", {{}}, {"string"}),
             M("GetParentBindBoneName", {{}}, {"string"}),
             M("GetRelativeMatToBindBone", {{"string", "D3DXMATRIX"}}, {"boolean"}),
             M("GetBodyRotMatToBindBoneByAxis", {{"number", "D3DXMATRIX"}}, {"boolean"}),
             // The ray as its two points (the game's own bindings: one point pointer read as two, which
             // reads past a single point a script hands over).
             M("IsPicked",
               {{"const D3D_Engine::_POINT3", "const D3D_Engine::_POINT3",
                 "const D3DXMATRIX=", "D3D_Engine::_POINT3="}},
               {"boolean"}),
             M("SetEmiAlphaOnlyAffectWeapon", {{"boolean"}}, {}),
             M("IsComplete", {{}}, {"boolean"}),
             M("IsModelComplete", {{}}, {"boolean"}),
             M("SetTextureAnimSpeedScale", {{"number"}}, {}),
             M("PlayGeneralTextureAnim", {{"boolean"}}, {}),
         }},
        {"game",
         "CEGUI.PageScrollView",
         {
             M("setMaxPage", {{"number", "boolean="}}, {}),
             M("setMinPage", {{"number", "boolean="}}, {}),
             M("setCurPage", {{"number", "boolean="}}, {}),
             M("getMaxPage", {{}}, {"number"}),
             M("getMinPage", {{}}, {"number"}),
             M("getCurPage", {{}}, {"number"}),
             M("setLoopPage", {{"boolean"}}, {}),
             M("isLoopPage", {{}}, {"boolean"}),
         }},
        // The target is a window (the game's own bindings: a PropertySetWrapper, of which windows, window
        // renderers and fonts are kinds; the library here has no such class, and a window renderer
        // holds no properties of its own).
        {"game",
         "CEGUI.PropertyAnimationInstance",
         {
             M("getDefinition", {{}}, {"CEGUI::PropertyAnimation"}),
             M("setTargetWindow", {{"CEGUI::Window"}}, {}),
             M("setPosition", {{"number"}}, {}),
             M("getPosition", {{}}, {"number"}),
             M("setSpeed", {{"number"}}, {}),
             M("getSpeed", {{}}, {"number"}),
             M("setIntData", {{"number"}}, {}),
             M("getIntData", {{}}, {"number"}),
             M("setSkipNextStep", {{"boolean"}}, {}),
             M("getSkipNextStep", {{}}, {"boolean"}),
             M("setMaxStepDeltaSkip", {{"number"}}, {}),
             M("getMaxStepDeltaSkip", {{}}, {"number"}),
             M("setMaxStepDeltaClamp", {{"number"}}, {}),
             M("start", {{"boolean="}}, {}),
             M("pause", {{}}, {}),
             M("stop", {{}}, {}),
             M("unpause", {{"boolean="}}, {}),
             M("togglePause", {{"boolean="}}, {}),
             M("isRunning", {{}}, {"boolean"}),
             M("purgeSavedPropertyValues", {{}}, {}),
             M("setAutoDestroy", {{"boolean"}}, {}),
             M("isAutoDestroy", {{}}, {"boolean"}),
             M("setRandomPlay", {{"boolean"}}, {}),
             M("isRandomPlay", {{}}, {"boolean"}),
             M("setMaxRandomPosition", {{"number"}}, {}),
             M("getMaxRandomPosition", {{}}, {"number"}),
             M("setTarget", {{"CEGUI::Window"}, {"CEGUI::Font"}}, {}),
             // The target as what it is: a window, a font or nil.
             M("getTarget", {{}}, {"value"}),
             M("setEventReceiver", {{"CEGUI::EventSet"}}, {}),
             // A window as a window (its value goes dead with it), another event set as one, or nil.
             M("getEventReceiver", {{}}, {"value"}),
             M("setEventSender", {{"CEGUI::EventSet"}}, {}),
             M("getEventSender", {{}}, {"value"}),
             M("savePropertyValue", {{"string"}}, {"string"}),
             M("getSavedPropertyValue", {{"string"}}, {"string", "string"}),
         }},
        // The math types: points (operators by value or by number, the dot product as .mul with a
        // point) and the plane, rectangle and segment classes.
        {"engine",
         "D3D_Engine._POINT2",
         {
             M("new", {{}}, {"D3D_Engine::_POINT2"}),
             M("new_local", {{}}, {"new D3D_Engine::_POINT2"}),
             M(".call", {{}}, {"new D3D_Engine::_POINT2"}),
             M("new", {{"number", "number"}}, {"D3D_Engine::_POINT2"}),
             M("new_local", {{"number", "number"}}, {"new D3D_Engine::_POINT2"}),
             M(".call", {{"number", "number"}}, {"new D3D_Engine::_POINT2"}),
             M(".add", {{"const D3D_Engine::_POINT2"}}, {"new D3D_Engine::_POINT2"}),
             M(".sub", {{"const D3D_Engine::_POINT2"}}, {"new D3D_Engine::_POINT2"}),
             M(".add", {{"number"}}, {"new D3D_Engine::_POINT2"}),
             M(".sub", {{"number"}}, {"new D3D_Engine::_POINT2"}),
             M(".mul", {{"number"}}, {"new D3D_Engine::_POINT2"}),
             M(".div", {{"number"}}, {"new D3D_Engine::_POINT2"}),
             M(".mul", {{"const D3D_Engine::_POINT2"}}, {"number"}),
             M(".eq", {{"const D3D_Engine::_POINT2"}}, {"boolean"}),
             V("x", "number"),
             V("y", "number"),
         }},
        {"engine",
         "D3D_Engine._POINT3",
         {
             M("new", {{}}, {"D3D_Engine::_POINT3"}),
             M("new_local", {{}}, {"new D3D_Engine::_POINT3"}),
             M(".call", {{}}, {"new D3D_Engine::_POINT3"}),
             M("new", {{"number", "number", "number"}}, {"D3D_Engine::_POINT3"}),
             M("new_local", {{"number", "number", "number"}}, {"new D3D_Engine::_POINT3"}),
             M(".call", {{"number", "number", "number"}}, {"new D3D_Engine::_POINT3"}),
             M(".add", {{"const D3D_Engine::_POINT3"}}, {"new D3D_Engine::_POINT3"}),
             M(".sub", {{"const D3D_Engine::_POINT3"}}, {"new D3D_Engine::_POINT3"}),
             M(".add", {{"number"}}, {"new D3D_Engine::_POINT3"}),
             M(".sub", {{"number"}}, {"new D3D_Engine::_POINT3"}),
             M(".mul", {{"number"}}, {"new D3D_Engine::_POINT3"}),
             M(".div", {{"number"}}, {"new D3D_Engine::_POINT3"}),
             M(".mul", {{"const D3D_Engine::_POINT3"}}, {"number"}),
             M(".eq", {{"const D3D_Engine::_POINT3"}}, {"boolean"}),
             V("x", "number"),
             V("y", "number"),
             V("z", "number"),
         }},
        {"engine",
         "D3D_Engine._POINT4",
         {
             M("new", {{}}, {"D3D_Engine::_POINT4"}),
             M("new_local", {{}}, {"new D3D_Engine::_POINT4"}),
             M(".call", {{}}, {"new D3D_Engine::_POINT4"}),
             M("new", {{"number", "number", "number", "number"}}, {"D3D_Engine::_POINT4"}),
             M("new_local", {{"number", "number", "number", "number"}}, {"new D3D_Engine::_POINT4"}),
             M(".call", {{"number", "number", "number", "number"}}, {"new D3D_Engine::_POINT4"}),
             M(".add", {{"const D3D_Engine::_POINT4"}}, {"new D3D_Engine::_POINT4"}),
             M(".sub", {{"const D3D_Engine::_POINT4"}}, {"new D3D_Engine::_POINT4"}),
             M(".add", {{"number"}}, {"new D3D_Engine::_POINT4"}),
             M(".sub", {{"number"}}, {"new D3D_Engine::_POINT4"}),
             M(".mul", {{"number"}}, {"new D3D_Engine::_POINT4"}),
             M(".div", {{"number"}}, {"new D3D_Engine::_POINT4"}),
             M(".mul", {{"const D3D_Engine::_POINT4"}}, {"number"}),
             M(".eq", {{"const D3D_Engine::_POINT4"}}, {"boolean"}),
             V("x", "number"),
             V("y", "number"),
             V("z", "number"),
             V("w", "number"),
         }},
        {"engine",
         "D3D_Engine._POINT2_INT",
         {
             M("new", {{}}, {"D3D_Engine::_POINT2_INT"}),
             M("new_local", {{}}, {"new D3D_Engine::_POINT2_INT"}),
             M(".call", {{}}, {"new D3D_Engine::_POINT2_INT"}),
             M("new", {{"number", "number"}}, {"D3D_Engine::_POINT2_INT"}),
             M("new_local", {{"number", "number"}}, {"new D3D_Engine::_POINT2_INT"}),
             M(".call", {{"number", "number"}}, {"new D3D_Engine::_POINT2_INT"}),
             M(".add", {{"const D3D_Engine::_POINT2_INT"}}, {"new D3D_Engine::_POINT2_INT"}),
             M(".sub", {{"const D3D_Engine::_POINT2_INT"}}, {"new D3D_Engine::_POINT2_INT"}),
             M(".add", {{"number"}}, {"new D3D_Engine::_POINT2_INT"}),
             M(".sub", {{"number"}}, {"new D3D_Engine::_POINT2_INT"}),
             M(".mul", {{"number"}}, {"new D3D_Engine::_POINT2_INT"}),
             M(".div", {{"number"}}, {"new D3D_Engine::_POINT2_INT"}),
             M(".mul", {{"const D3D_Engine::_POINT2_INT"}}, {"number"}),
             M(".eq", {{"const D3D_Engine::_POINT2_INT"}}, {"boolean"}),
             V("x", "number"),
             V("y", "number"),
         }},
        {"engine",
         "D3D_Engine.Plane",
         {
             M("new", {{}}, {"D3D_Engine::Plane"}),
             M("new_local", {{}}, {"new D3D_Engine::Plane"}),
             M(".call", {{}}, {"new D3D_Engine::Plane"}),
             M("new", {{"const D3D_Engine::Plane"}}, {"D3D_Engine::Plane"}),
             M("new_local", {{"const D3D_Engine::Plane"}}, {"new D3D_Engine::Plane"}),
             M(".call", {{"const D3D_Engine::Plane"}}, {"new D3D_Engine::Plane"}),
             M("new", {{"const D3D_Engine::_POINT3", "number"}}, {"D3D_Engine::Plane"}),
             M("new_local", {{"const D3D_Engine::_POINT3", "number"}}, {"new D3D_Engine::Plane"}),
             M(".call", {{"const D3D_Engine::_POINT3", "number"}}, {"new D3D_Engine::Plane"}),
             M("new", {{"const D3D_Engine::_POINT3", "const D3D_Engine::_POINT3"}}, {"D3D_Engine::Plane"}),
             M("new_local", {{"const D3D_Engine::_POINT3", "const D3D_Engine::_POINT3"}}, {"new D3D_Engine::Plane"}),
             M(".call", {{"const D3D_Engine::_POINT3", "const D3D_Engine::_POINT3"}}, {"new D3D_Engine::Plane"}),
             M("new", {{"const D3D_Engine::_POINT3", "const D3D_Engine::_POINT3", "const D3D_Engine::_POINT3"}},
               {"D3D_Engine::Plane"}),
             M("new_local", {{"const D3D_Engine::_POINT3", "const D3D_Engine::_POINT3", "const D3D_Engine::_POINT3"}},
               {"new D3D_Engine::Plane"}),
             M(".call", {{"const D3D_Engine::_POINT3", "const D3D_Engine::_POINT3", "const D3D_Engine::_POINT3"}},
               {"new D3D_Engine::Plane"}),
             M("GetDistance", {{"const D3D_Engine::_POINT3"}}, {"number"}),
             V("m_vNormal", "D3D_Engine::_POINT3"),
             V("m_fDist", "number"),
         }},
        {"engine",
         "D3D_Engine.Rect",
         {
             M("new", {{}}, {"D3D_Engine::Rect"}),
             M("new_local", {{}}, {"new D3D_Engine::Rect"}),
             M(".call", {{}}, {"new D3D_Engine::Rect"}),
             M("new", {{"number", "number", "number", "number"}}, {"D3D_Engine::Rect"}),
             M("new_local", {{"number", "number", "number", "number"}}, {"new D3D_Engine::Rect"}),
             M(".call", {{"number", "number", "number", "number"}}, {"new D3D_Engine::Rect"}),
             M("new", {{"const tagRECT"}}, {"D3D_Engine::Rect"}),
             M("new_local", {{"const tagRECT"}}, {"new D3D_Engine::Rect"}),
             M(".call", {{"const tagRECT"}}, {"new D3D_Engine::Rect"}),
             M("SetRect", {{"number", "number", "number", "number"}}, {}),
             M("Width", {{}}, {"number"}),
             M("Height", {{}}, {"number"}),
             M("Center", {{}}, {"new D3D_Engine::Point"}),
             M("Offset", {{"const D3D_Engine::Point"}}, {}),
             M("TestPoint", {{"const D3D_Engine::Point"}}, {"boolean"}),
             M("Combine", {{"const D3D_Engine::Rect"}}, {}),
             M("GetVertex", {{"number"}}, {"new POINT"}),
         }},
        {"engine",
         "D3D_Engine.Point",
         {
             M("new", {{}}, {"D3D_Engine::Point"}),
             M("new_local", {{}}, {"new D3D_Engine::Point"}),
             M(".call", {{}}, {"new D3D_Engine::Point"}),
             M("new", {{"number", "number"}}, {"D3D_Engine::Point"}),
             M("new_local", {{"number", "number"}}, {"new D3D_Engine::Point"}),
             M(".call", {{"number", "number"}}, {"new D3D_Engine::Point"}),
             M("new", {{"const POINT"}}, {"D3D_Engine::Point"}),
             M("new_local", {{"const POINT"}}, {"new D3D_Engine::Point"}),
             M(".call", {{"const POINT"}}, {"new D3D_Engine::Point"}),
             M("SetPoint", {{"number", "number"}}, {}),
             M(".eq", {{"const D3D_Engine::Point"}}, {"boolean"}),
         }},
        {"engine",
         "D3D_Engine.Segment2",
         {
             V("Start", "D3D_Engine::_POINT2"),
             V("End", "D3D_Engine::_POINT2"),
             M("new", {{}}, {"D3D_Engine::Segment2"}),
             M("new_local", {{}}, {"new D3D_Engine::Segment2"}),
             M(".call", {{}}, {"new D3D_Engine::Segment2"}),
             M("new", {{"const D3D_Engine::_POINT2", "const D3D_Engine::_POINT2"}}, {"D3D_Engine::Segment2"}),
             M("new_local", {{"const D3D_Engine::_POINT2", "const D3D_Engine::_POINT2"}}, {"new D3D_Engine::Segment2"}),
             M(".call", {{"const D3D_Engine::_POINT2", "const D3D_Engine::_POINT2"}}, {"new D3D_Engine::Segment2"}),
             M("Length", {{}}, {"number"}),
         }},
        {"engine",
         "D3D_Engine.OrthoSegment2",
         {
             V("Start", "D3D_Engine::_POINT2"),
             V("fLength", "number"),
             V("Axis", "number"),
             M("new", {{}}, {"D3D_Engine::OrthoSegment2"}),
             M("new_local", {{}}, {"new D3D_Engine::OrthoSegment2"}),
             M(".call", {{}}, {"new D3D_Engine::OrthoSegment2"}),
             M("new", {{"const D3D_Engine::_POINT2", "number", "number"}}, {"D3D_Engine::OrthoSegment2"}),
             M("new_local", {{"const D3D_Engine::_POINT2", "number", "number"}}, {"new D3D_Engine::OrthoSegment2"}),
             M(".call", {{"const D3D_Engine::_POINT2", "number", "number"}}, {"new D3D_Engine::OrthoSegment2"}),
         }},

        // The matrix, the integer points, the colour records and the processor record.
        {"engine",
         "D3DXMATRIX",
         {
             M("new", {{}}, {"D3DXMATRIX"}),
             M("new_local", {{}}, {"new D3DXMATRIX"}),
             M(".call", {{}}, {"new D3DXMATRIX"}),
             M("new", {{"number"}}, {"D3DXMATRIX", "number"}),
             M("new_local", {{"number"}}, {"new D3DXMATRIX", "number"}),
             M(".call", {{"number"}}, {"new D3DXMATRIX", "number"}),
             M("new", {{"const D3DMATRIX"}}, {"D3DXMATRIX"}),
             M("new_local", {{"const D3DMATRIX"}}, {"new D3DXMATRIX"}),
             M(".call", {{"const D3DMATRIX"}}, {"new D3DXMATRIX"}),
             M("new",
               {{"number", "number", "number", "number", "number", "number", "number", "number", "number", "number",
                 "number", "number", "number", "number", "number", "number"}},
               {"D3DXMATRIX"}),
             M("new_local",
               {{"number", "number", "number", "number", "number", "number", "number", "number", "number", "number",
                 "number", "number", "number", "number", "number", "number"}},
               {"new D3DXMATRIX"}),
             M(".call",
               {{"number", "number", "number", "number", "number", "number", "number", "number", "number", "number",
                 "number", "number", "number", "number", "number", "number"}},
               {"new D3DXMATRIX"}),
             M(".mul", {{"const D3DXMATRIX"}}, {"new D3DXMATRIX"}),
             M(".add", {{"const D3DXMATRIX"}}, {"new D3DXMATRIX"}),
             M(".sub", {{"const D3DXMATRIX"}}, {"new D3DXMATRIX"}),
             M(".mul", {{"number"}}, {"new D3DXMATRIX"}),
             M(".div", {{"number"}}, {"new D3DXMATRIX"}),
             M(".eq", {{"const D3DXMATRIX"}}, {"boolean"}),
         }},
        {"engine",
         "D3D_Engine._POINT3_INT",
         {
             M("new", {{}}, {"D3D_Engine::_POINT3_INT"}),
             M("new_local", {{}}, {"new D3D_Engine::_POINT3_INT"}),
             M(".call", {{}}, {"new D3D_Engine::_POINT3_INT"}),
             M("new", {{"number", "number", "number"}}, {"D3D_Engine::_POINT3_INT"}),
             M("new_local", {{"number", "number", "number"}}, {"new D3D_Engine::_POINT3_INT"}),
             M(".call", {{"number", "number", "number"}}, {"new D3D_Engine::_POINT3_INT"}),
             M(".add", {{"const D3D_Engine::_POINT3_INT"}}, {"new D3D_Engine::_POINT3_INT"}),
             M(".sub", {{"const D3D_Engine::_POINT3_INT"}}, {"new D3D_Engine::_POINT3_INT"}),
             M(".add", {{"number"}}, {"new D3D_Engine::_POINT3_INT"}),
             M(".sub", {{"number"}}, {"new D3D_Engine::_POINT3_INT"}),
             M(".mul", {{"number"}}, {"new D3D_Engine::_POINT3_INT"}),
             M(".div", {{"number"}}, {"new D3D_Engine::_POINT3_INT"}),
             M(".mul", {{"const D3D_Engine::_POINT3_INT"}}, {"number"}),
             M(".eq", {{"const D3D_Engine::_POINT3_INT"}}, {"boolean"}),
             V("x", "number"),
             V("y", "number"),
             V("z", "number"),
         }},
        {"engine",
         "D3D_Engine._POINT4_INT",
         {
             M("new", {{}}, {"D3D_Engine::_POINT4_INT"}),
             M("new_local", {{}}, {"new D3D_Engine::_POINT4_INT"}),
             M(".call", {{}}, {"new D3D_Engine::_POINT4_INT"}),
             M("new", {{"number", "number", "number", "number"}}, {"D3D_Engine::_POINT4_INT"}),
             M("new_local", {{"number", "number", "number", "number"}}, {"new D3D_Engine::_POINT4_INT"}),
             M(".call", {{"number", "number", "number", "number"}}, {"new D3D_Engine::_POINT4_INT"}),
             M(".add", {{"const D3D_Engine::_POINT4_INT"}}, {"new D3D_Engine::_POINT4_INT"}),
             M(".sub", {{"const D3D_Engine::_POINT4_INT"}}, {"new D3D_Engine::_POINT4_INT"}),
             M(".add", {{"number"}}, {"new D3D_Engine::_POINT4_INT"}),
             M(".sub", {{"number"}}, {"new D3D_Engine::_POINT4_INT"}),
             M(".mul", {{"number"}}, {"new D3D_Engine::_POINT4_INT"}),
             M(".div", {{"number"}}, {"new D3D_Engine::_POINT4_INT"}),
             M(".eq", {{"const D3D_Engine::_POINT4_INT"}}, {"boolean"}),
             V("x", "number"),
             V("y", "number"),
             V("z", "number"),
             V("w", "number"),
         }},
        {"engine",
         "D3D_Engine.RGB_HW",
         {
             V("red", "number"),
             V("green", "number"),
             V("blue", "number"),
         }},
        {"engine",
         "D3D_Engine.RGBA_HW",
         {
             V("red", "number"),
             V("green", "number"),
             V("blue", "number"),
             V("alpha", "number"),
         }},
        {"engine",
         "D3D_Engine._FRGB",
         {
             M("new", {{}}, {"D3D_Engine::_FRGB"}),
             M("new_local", {{}}, {"new D3D_Engine::_FRGB"}),
             M(".call", {{}}, {"new D3D_Engine::_FRGB"}),
             M("new", {{"number", "number", "number"}}, {"D3D_Engine::_FRGB"}),
             M("new_local", {{"number", "number", "number"}}, {"new D3D_Engine::_FRGB"}),
             M(".call", {{"number", "number", "number"}}, {"new D3D_Engine::_FRGB"}),
             M("new", {{"number"}}, {"D3D_Engine::_FRGB"}),
             M("new_local", {{"number"}}, {"new D3D_Engine::_FRGB"}),
             M(".call", {{"number"}}, {"new D3D_Engine::_FRGB"}),
             M("FRGBToDWORD", {{}}, {"number"}),
             V("red", "number"),
             V("green", "number"),
             V("blue", "number"),
         }},
        {"engine",
         "D3D_Engine._FRGBA",
         {
             V("red", "number"),
             V("green", "number"),
             V("blue", "number"),
             V("alpha", "number"),
         }},
        {"engine",
         "D3D_Engine.TCPUInfo",
         {
             V("iSpeed", "number"),
             V("iNumber", "number"),
             V("dwType", "number"),
             V("dwFlags", "number"),
         }},

        // The engine's plain geometry and vertex records: scripts read and write records the engine
        // hands them; none has a constructor. RSTData holds nothing a script reaches, so it has no
        // entries to list.
        {"engine",
         "D3D_Engine.TAABB",
         {
             V("Min", "D3D_Engine::_POINT2"),
             V("Max", "D3D_Engine::_POINT2"),
             M("GetVertex", {{"number"}}, {"new D3D_Engine::_POINT2"}),
         }},
        {"engine", "D3D_Engine.TOBB", {V("TM", "D3DXMATRIX")}},
        {"engine", "D3D_Engine.TSPHERE", {V("fRadius", "number"), V("Position", "D3D_Engine::_POINT2")}},
        {"engine",
         "D3D_Engine.VBXYZCT1",
         {V("vPos", "D3D_Engine::_POINT3"), V("dwColor", "number"), V("tu", "number"), V("tv", "number"),
          V("FVF", "number")}},
        {"engine",
         "D3D_Engine.VBXYZCT2",
         {V("vPos", "D3D_Engine::_POINT3"), V("dwColor", "number"), V("tu", "number"), V("tv", "number"),
          V("tu1", "number"), V("tv1", "number"), V("FVF", "number")}},
        {"engine",
         "D3D_Engine.VBXYZT1",
         {V("vPos", "D3D_Engine::_POINT3"), V("tu", "number"), V("tv", "number"), V("FVF", "number")}},
        {"engine",
         "D3D_Engine.VBXYZCT1D1",
         {V("vPos", "D3D_Engine::_POINT3"), V("dwColor", "number"), V("tu", "number"), V("tv", "number"),
          V("m", "number"), V("FVF", "number")}},
        // The three colours of m are 32-bit values, read and written as numbers.
        {"engine",
         "D3D_Engine.VBXYZCT1D3",
         {V("vPos", "D3D_Engine::_POINT3"), V("dwColor", "number"), V("tu", "number"), V("tv", "number"),
          A("m", "number"), V("FVF", "number")}},
        {"engine", "D3D_Engine._VBXYZ", {V("vPos", "D3D_Engine::_POINT3"), V("FVF", "number")}},
        // The parent index is read-only (the game's own bindings: read-write): the bone computations
        // index the skeleton with it.
        {"engine",
         "D3D_Engine.BONE",
         {V("iFrameNum", "number"), R("iParentBoneID", "number"), V("iChildNum", "number")}},
        {"engine",
         "D3D_Engine.CBoneGroup",
         {
             M("IsComputeBone", {{"number"}}, {"boolean"}),
             M("ComputeBone", {{"number"}}, {"boolean"}),
             M("ComputeBoneBlend", {{"number", "number", "D3DXMATRIX"}}, {"boolean"}),
             M("ComputeBoneMatrix", {{"number"}}, {"number"}),
         }},
        // The frame count is read-only (the game's own bindings: read-write): it bounds the frame
        // array the engine reads.
        {"engine",
         "D3D_Engine.Texture",
         {
             M("CreateNew", {{}}, {"D3D_Engine::Texture"}),
             M("new", {{}}, {"D3D_Engine::Texture"}),
             M("new_local", {{}}, {"new D3D_Engine::Texture"}),
             M(".call", {{}}, {"new D3D_Engine::Texture"}),
             M("Release", {{}}, {"number"}),
             R("iFrameNum", "number"),
         }},
        // Added: constructors (the game's own bindings: none), so that a script can make the surface
        // the surface form of Blt draws into; the sample scripts make one.
        {"engine",
         "D3D_Engine.SURFACE",
         {
             M("new", {{}}, {"D3D_Engine::SURFACE"}),
             M("new_local", {{}}, {"new D3D_Engine::SURFACE"}),
             M(".call", {{}}, {"new D3D_Engine::SURFACE"}),
             V("lpTex", "D3D_Engine::Texture"),
         }},
        // Collision shapes. A second constructor is registered after the default one; where a point or
        // matrix argument is const, the check takes the plain value too. Render takes any userdata
        // (or nil) as its colour.
        {"engine",
         "D3D_Engine.Shape",
         {
             C("EAABB"),
             C("ESphere"),
             C("ERay"),
             C("EOBB"),
             C("ETri"),
             C("ECapsule"),
             C("EUnknow"),
             M("CreateShape", {{"number"}}, {"D3D_Engine::Shape"}),
             M("IntersectShapes", {{"const D3D_Engine::Shape", "const D3D_Engine::Shape"}}, {"boolean"}),
             M("new", {{"number"}}, {"D3D_Engine::Shape"}),
             M("new_local", {{"number"}}, {"new D3D_Engine::Shape"}),
             M(".call", {{"number"}}, {"new D3D_Engine::Shape"}),
             M("GetShapeType", {{}}, {"number"}),
             M("GetShapeTypeNum", {{}}, {"number"}),
             M("IsNull", {{}}, {"boolean"}),
             M("SetNull", {{"boolean"}}, {}),
             M("SetLocalPos", {{"D3D_Engine::_POINT3"}}, {}),
             M("SetLocalOrientation", {{"D3D_Engine::_POINT4"}}, {}),
             M("SetLocalScale", {{"D3D_Engine::_POINT3"}}, {}),
             // A copy the script owns (the game's own bindings: a const reference into the shape), which
             // outlives a shape released or collected.
             M("GetWorldPos", {{}}, {"new D3D_Engine::_POINT3"}),
             M("RandPoint", {{"D3D_Engine::_POINT3"}}, {}),
             M("ToShape", {{"number", "D3D_Engine::Shape="}}, {"D3D_Engine::Shape"}),
             M("GetVBData", {{"D3D_Engine::_VBXYZ", "number"}}, {"number"}),
             M("SetWorldPos", {{"D3D_Engine::_POINT3"}}, {}),
         }},
        {"engine",
         "D3D_Engine.ShapeAABB",
         {
             M("CreateNew", {{}}, {"D3D_Engine::ShapeAABB"}),
             M("new", {{}}, {"D3D_Engine::ShapeAABB"}),
             M("new_local", {{}}, {"new D3D_Engine::ShapeAABB"}),
             M(".call", {{}}, {"new D3D_Engine::ShapeAABB"}),
             M("new", {{"const D3D_Engine::_POINT3", "const D3D_Engine::_POINT3"}}, {"D3D_Engine::ShapeAABB"}),
             M("new_local", {{"const D3D_Engine::_POINT3", "const D3D_Engine::_POINT3"}},
               {"new D3D_Engine::ShapeAABB"}),
             M(".call", {{"const D3D_Engine::_POINT3", "const D3D_Engine::_POINT3"}}, {"new D3D_Engine::ShapeAABB"}),
             M("Release", {{}}, {"number"}),
             M("Render", {{"isuserdata"}}, {"boolean"}),
             M("RandPoint", {{"D3D_Engine::_POINT3"}}, {}),
             M("ToShape", {{"number", "D3D_Engine::Shape="}}, {"D3D_Engine::Shape"}),
             M("GetVBData", {{"D3D_Engine::_VBXYZ", "number"}}, {"number"}),
             M("SetWorldPos", {{"D3D_Engine::_POINT3"}}, {}),
             M("SetWorldOrientation", {{"D3D_Engine::_POINT4"}}, {}),
             M("SetWorldScale", {{"D3D_Engine::_POINT3"}}, {}),
             M("SetLocal", {{"D3D_Engine::_POINT3", "D3D_Engine::_POINT3"}}, {}),
             M("GetMin", {{}}, {"new const D3D_Engine::_POINT3"}),
             M("GetMax", {{}}, {"new const D3D_Engine::_POINT3"}),
             M("GetCenter", {{}}, {"new D3D_Engine::_POINT3"}),
             M("GetExtents", {{}}, {"new D3D_Engine::_POINT3"}),
             M("SetExtents", {{"D3D_Engine::_POINT3"}}, {}),
             M("GetExtents", {{}}, {"new D3D_Engine::_POINT3"}),
             M("Copy", {{"D3D_Engine::Shape"}}, {"boolean"}),
             M("Transform", {{"const D3DXMATRIX"}}, {"new D3D_Engine::ShapeAABB"}),
             M("SetTransform", {{"const D3DXMATRIX"}}, {}),
         }},
        {"engine",
         "D3D_Engine.ShapeOBB",
         {
             M("CreateNew", {{}}, {"D3D_Engine::ShapeOBB"}),
             M("new", {{}}, {"D3D_Engine::ShapeOBB"}),
             M("new_local", {{}}, {"new D3D_Engine::ShapeOBB"}),
             M(".call", {{}}, {"new D3D_Engine::ShapeOBB"}),
             M("Release", {{}}, {"number"}),
             M("Render", {{"isuserdata"}}, {"boolean"}),
             M("ToShape", {{"number", "D3D_Engine::Shape"}}, {"D3D_Engine::Shape"}),
             M("GetVBData", {{"D3D_Engine::_VBXYZ", "number"}}, {"number"}),
             M("SetTransform", {{"const D3DXMATRIX"}}, {}),
             M("SetWorldPos", {{"D3D_Engine::_POINT3"}}, {}),
             M("SetWorldOrientation", {{"D3D_Engine::_POINT4"}}, {}),
             M("SetWorldScale", {{"D3D_Engine::_POINT3"}}, {}),
             M("GetCenter", {{}}, {"new const D3D_Engine::_POINT3"}),
             M("GetExtents", {{}}, {"new const D3D_Engine::_POINT3"}),
             M("GetOrientation", {{}}, {"new const D3D_Engine::_POINT4"}),
             M("SetLocal", {{"D3D_Engine::_POINT3", "D3D_Engine::_POINT3", "D3D_Engine::_POINT4"}}, {}),
             V("m_vCenter", "D3D_Engine::_POINT3"),
             V("m_vExtents", "D3D_Engine::_POINT3"),
             V("m_Quaternion", "D3D_Engine::_POINT4"),
         }},
        {"engine",
         "D3D_Engine.ShapeSphere",
         {
             M("CreateNew", {{}}, {"D3D_Engine::ShapeSphere"}),
             M("new", {{}}, {"D3D_Engine::ShapeSphere"}),
             M("new_local", {{}}, {"new D3D_Engine::ShapeSphere"}),
             M(".call", {{}}, {"new D3D_Engine::ShapeSphere"}),
             M("new", {{"number", "const D3D_Engine::_POINT3"}}, {"D3D_Engine::ShapeSphere"}),
             M("new_local", {{"number", "const D3D_Engine::_POINT3"}}, {"new D3D_Engine::ShapeSphere"}),
             M(".call", {{"number", "const D3D_Engine::_POINT3"}}, {"new D3D_Engine::ShapeSphere"}),
             M("Release", {{}}, {"number"}),
             M("Render", {{"isuserdata"}}, {"boolean"}),
             M("SetTransform", {{"const D3DXMATRIX"}}, {}),
             M("RandPoint", {{"D3D_Engine::_POINT3"}}, {}),
             M("ToShape", {{"number", "D3D_Engine::Shape="}}, {"D3D_Engine::Shape"}),
             M("SetWorldPos", {{"D3D_Engine::_POINT3"}}, {}),
             M("SetWorldOrientation", {{"D3D_Engine::_POINT4"}}, {}),
             M("SetWorldScale", {{"D3D_Engine::_POINT3"}}, {}),
             M("GetRadius", {{}}, {"number"}),
             M("SetRadius", {{"number"}}, {}),
             M("GetCenter", {{}}, {"new const D3D_Engine::_POINT3"}),
             M("SetLocal", {{"number", "D3D_Engine::_POINT3"}}, {}),
             V("m_fRadius", "number"),
             V("m_vCenter", "D3D_Engine::_POINT3"),
         }},
        {"engine",
         "D3D_Engine.ShapeRay",
         {
             M("CreateNew", {{}}, {"D3D_Engine::ShapeRay"}),
             M("new", {{}}, {"D3D_Engine::ShapeRay"}),
             M("new_local", {{}}, {"new D3D_Engine::ShapeRay"}),
             M(".call", {{}}, {"new D3D_Engine::ShapeRay"}),
             M("Release", {{}}, {"number"}),
             M("Render", {{"isuserdata"}}, {"boolean"}),
             M("SetPose", {{"const D3DXMATRIX"}}, {}),
             M("ToShape", {{"number", "D3D_Engine::Shape="}}, {"D3D_Engine::Shape"}),
             M("SetLocal", {{"D3D_Engine::_POINT3", "D3D_Engine::_POINT3"}}, {}),
             M("SetOrigin", {{"const D3D_Engine::_POINT3"}}, {}),
             M("SetDirection", {{"const D3D_Engine::_POINT3"}}, {}),
             M("GetOrigin", {{}}, {"new const D3D_Engine::_POINT3"}),
             M("GetDirection", {{}}, {"new const D3D_Engine::_POINT3"}),
             V("m_vDir", "D3D_Engine::_POINT3"),
             V("m_vOri", "D3D_Engine::_POINT3"),
         }},
        {"engine",
         "D3D_Engine.ShapeCapsule",
         {
             M("CreateNew", {{}}, {"D3D_Engine::ShapeCapsule"}),
             M("new", {{}}, {"D3D_Engine::ShapeCapsule"}),
             M("new_local", {{}}, {"new D3D_Engine::ShapeCapsule"}),
             M(".call", {{}}, {"new D3D_Engine::ShapeCapsule"}),
             M("Release", {{}}, {"number"}),
             M("Render", {{"isuserdata"}}, {"boolean"}),
             M("SetPose", {{"const D3DXMATRIX"}}, {}),
             M("GetRadius", {{}}, {"number"}),
             M("SetRadius", {{"number"}}, {}),
             M("GetPoint0", {{}}, {"new const D3D_Engine::_POINT3"}),
             M("GetPoint1", {{}}, {"new const D3D_Engine::_POINT3"}),
             M("SetLocal", {{"D3D_Engine::_POINT3", "D3D_Engine::_POINT3", "number"}}, {}),
             V("m_fHeight", "number"),
             V("m_fRadius", "number"),
         }},
        {"engine",
         "D3D_Engine.ShapePoint",
         {
             M("CreateNew", {{}}, {"D3D_Engine::ShapePoint"}),
             M("new", {{}}, {"D3D_Engine::ShapePoint"}),
             M("new_local", {{}}, {"new D3D_Engine::ShapePoint"}),
             M(".call", {{}}, {"new D3D_Engine::ShapePoint"}),
             M("new", {{"const D3D_Engine::_POINT3"}}, {"D3D_Engine::ShapePoint"}),
             M("new_local", {{"const D3D_Engine::_POINT3"}}, {"new D3D_Engine::ShapePoint"}),
             M(".call", {{"const D3D_Engine::_POINT3"}}, {"new D3D_Engine::ShapePoint"}),
             M("Release", {{}}, {"number"}),
             M("Render", {{"isuserdata"}}, {"boolean"}),
             V("m_vPos", "D3D_Engine::_POINT3"),
         }},
        {"engine",
         "D3D_Engine.ShapeLine",
         {
             M("CreateNew", {{}}, {"D3D_Engine::ShapeLine"}),
             M("new", {{}}, {"D3D_Engine::ShapeLine"}),
             M("new_local", {{}}, {"new D3D_Engine::ShapeLine"}),
             M(".call", {{}}, {"new D3D_Engine::ShapeLine"}),
             M("Release", {{}}, {"number"}),
             M("Render", {{"isuserdata"}}, {"boolean"}),
             M("SetLocal", {{"D3D_Engine::_POINT3", "D3D_Engine::_POINT3"}}, {}),
             V("m_vV0", "D3D_Engine::_POINT3"),
             V("m_vV1", "D3D_Engine::_POINT3"),
         }},
        {"engine",
         "D3D_Engine.ShapeTri",
         {
             M("CreateNew", {{}}, {"D3D_Engine::ShapeTri"}),
             M("new", {{}}, {"D3D_Engine::ShapeTri"}),
             M("new_local", {{}}, {"new D3D_Engine::ShapeTri"}),
             M(".call", {{}}, {"new D3D_Engine::ShapeTri"}),
             M("Release", {{}}, {"number"}),
             M("Render", {{"isuserdata"}}, {"boolean"}),
             M("ToShape", {{"number", "D3D_Engine::Shape="}}, {"D3D_Engine::Shape"}),
             M("SetWorldPos", {{"D3D_Engine::_POINT3"}}, {}),
             M("SetWorldOrientation", {{"D3D_Engine::_POINT4"}}, {}),
             M("SetWorldScale", {{"D3D_Engine::_POINT3"}}, {}),
             M("SetLocal", {{"D3D_Engine::_POINT3", "D3D_Engine::_POINT3", "D3D_Engine::_POINT3"}}, {}),
             M("RayCastFace", {{"D3D_Engine::ShapeRay", "number"}}, {"boolean", "number"}),
             V("m_v0", "D3D_Engine::_POINT3"),
             V("m_v1", "D3D_Engine::_POINT3"),
             V("m_v2", "D3D_Engine::_POINT3"),
             V("m_vNormal", "D3D_Engine::_POINT3"),
         }},
        // The camera, its viewport, and input with its finger records.
        {"engine",
         "D3D_Engine.CAMERA",
         {
             M("CreateNew", {{}}, {"D3D_Engine::CAMERA"}),
             M("Release", {{}}, {"number"}),
             M("ComputeCameraUpDir", {{"D3D_Engine::_POINT3"}}, {"boolean"}),
             M("BuildCamera",
               {{"const D3D_Engine::_POINT3", "const D3D_Engine::_POINT3", "number", "number",
                 "number=", "number=", "number=", "number="}},
               {"boolean"}),
             M("RotateCamera_X", {{"number", "number"}}, {}),
             M("RotateCamera_Y", {{"number", "number"}}, {}),
             M("RotateCamera_Z", {{"number", "number"}}, {}),
             M("DollyCamera", {{"number"}}, {}),
             M("RollCamera", {{"number"}}, {}),
             M("TruckCamera", {{"number", "number"}}, {}),
             M("OrbitCamera", {{"number", "number", "D3D_Engine::_POINT3"}}, {}),
             M("ZoomCamera", {{"D3D_Engine::ShapeAABB"}}, {}),
             V("Body", "D3D_Engine::_POINT3"),
             V("Target", "D3D_Engine::_POINT3"),
             V("FOV_H", "number"),
             V("FOV_V", "number"),
             V("Range_H", "number"),
             V("Range_V", "number"),
             V("MatrixCameraBase", "D3DXMATRIX"),
             V("fRoll", "number"),
             V("MatrixCamera", "D3DXMATRIX"),
             V("MatrixProjection", "D3DXMATRIX"),
             V("ClipPlane", "D3D_Engine::_POINT2"),
             V("MatrixCamera2", "D3DXMATRIX"),
             V("MatrixCameraInv", "D3DXMATRIX"),
             V("dwFlags", "number"),
             V("bActive", "boolean"),
         }},
        {"engine",
         "D3D_Engine.VIEWPORT",
         {
             V("lpCamera", "D3D_Engine::CAMERA"),
         }},
        {"engine",
         "D3D_Engine.FINGERSTATUS",
         {
             V("dwState", "number"),
             V("Position", "D3D_Engine::_POINT2_INT"),
             V("dwGUID", "number"),
         }},
        {"engine",
         "D3D_Engine.CInput",
         {
             C("DEVICE_KEYBOARD"),
             C("DEVICE_MOUSE"),
             C("DEVICE_JOYSTICK"),
             M("Logic", {{}}, {}),
             M("Acquire", {{}, {"number"}}, {}),
             M("Unacquire", {{}, {"number"}}, {}),
             M("GetAcquireStatus", {{}, {"number"}}, {"boolean"}),
             M("AllowDBClick", {{"boolean"}, {"boolean", "number"}}, {}),
             M("GetKeyState", {{"number", "boolean="}}, {"number"}),
             M("GetMousePosition", {{"boolean=", "boolean="}}, {"new D3D_Engine::_POINT2_INT"}),
             M("GetMouseRoll", {{"boolean=", "boolean="}}, {"number"}),
             M("ResetKeyState", {{"number"}}, {"boolean"}),
             M("GetActiveKeyNum", {{}, {"number", "boolean="}}, {"number"}),
             M("GetAxisPosition", {{}}, {"new D3D_Engine::_POINT3"}),
             M("GetAxisRotate", {{}}, {"new D3D_Engine::_POINT3"}),
             M("SetKeyState", {{"number", "number", "boolean="}}, {"boolean"}),
             M("SetMousePosition", {{"D3D_Engine::_POINT2_INT", "boolean=", "boolean="}}, {"boolean"}),
             M("SetMouseRoll", {{"number", "boolean=", "boolean="}}, {"boolean"}),
             M("SetAxisPosition", {{"D3D_Engine::_POINT3"}}, {"boolean"}),
             M("SetAxisRotate", {{"D3D_Engine::_POINT3"}}, {"boolean"}),
             M("GetFingerState", {{}}, {"new std::vector<D3D_Engine::FINGERSTATUS>"}),
             M("GetMaxFingerNum", {{}}, {"number"}),
             M("SetMaxFingerNum", {{"number"}}, {"number"}),
             M("SetDBClickTime", {{"number"}}, {}),
             M("SetDBClickOffset", {{"number"}}, {}),
             M("SetFingerClickTime", {{"number"}}, {}),
             M("SetFingerClickOffset", {{"number"}}, {}),
             M("SetFingerDBClickTime", {{"number"}}, {}),
             M("SetFingerDBClickOffset", {{"number"}}, {}),
             M("Clear", {{}}, {}),
             M("FingerBegin", {{"number", "number"}}, {}),
             M("FingerMove", {{"number", "number", "number", "number"}}, {}),
             M("FingerEnd", {{"number", "number", "number", "number"}}, {}),
             M("FingerCancel", {{}}, {}),
             M("SetAcceleration", {{"number", "number", "number"}}, {}),
             M("GetAcceleration", {{}}, {"new D3D_Engine::_POINT3"}),
         }},
        // The 64-bit integer, the message stream, the profiler's sample, and the game's cameras.
        {"game",
         "Int64",
         {
             M("new", {{}}, {"Int64"}),
             M("new_local", {{}}, {"new Int64"}),
             M(".call", {{}}, {"new Int64"}),
             M("delete", {{}}, {}),
             M("new", {{"const Int64"}}, {"Int64"}),
             M("new_local", {{"const Int64"}}, {"new Int64"}),
             M(".call", {{"const Int64"}}, {"new Int64"}),
             M("new", {{"number"}}, {"Int64"}),
             M("new_local", {{"number"}}, {"new Int64"}),
             M(".call", {{"number"}}, {"new Int64"}),
             M("SetValue", {{"number"}, {"number"}, {"number"}, {"number"}}, {}),
             M(".eq", {{"const Int64"}, {"number"}}, {"boolean"}),
             M(".add", {{"const Int64"}}, {"new Int64"}),
             M(".sub", {{"const Int64"}}, {"new Int64"}),
             M(".mul", {{"const Int64"}}, {"new Int64"}),
             M(".div", {{"const Int64"}}, {"new Int64"}),
             M("toDouble", {{}}, {"number"}),
             M("toFloat", {{}}, {"number"}),
             M("toInt", {{}}, {"number"}),
             M("toUInt", {{}}, {"number"}),
         }},
        {"game",
         "CStreamSerialize",
         {
             M("new", {{}}, {"CStreamSerialize"}),
             M("new_local", {{}}, {"new CStreamSerialize"}),
             M(".call", {{}}, {"new CStreamSerialize"}),
             M("delete", {{}}, {}),
             M("Create", {{}}, {"CStreamSerialize"}),
             M("Delete", {{}}, {}),
             M("CreateMsg", {{}}, {"CStreamSerialize"}),
             M("writeByte", {{"number"}}, {}),
             M("writeBool", {{"boolean"}}, {}),
             M("writeShort", {{"number"}}, {}),
             M("writeInt", {{"number"}}, {}),
             M("writeFloat", {{"number"}}, {}),
             M("writeInt64", {{"Int64"}}, {}),
             M("writeStr", {{"string"}}, {}),
             M("writeStrInt64", {{"string"}}, {}),
             M("readByte", {{}}, {"number"}),
             M("readBool", {{}}, {"boolean"}),
             M("readShort", {{}}, {"number"}),
             M("readInt", {{}}, {"number"}),
             M("readFloat", {{}}, {"number"}),
             M("readDouble", {{}}, {"number"}),
             M("readInt64", {{}}, {"new Int64"}),
             M("readStr", {{"boolean="}}, {"string"}),
             M("readStrInt64", {{}}, {"string"}),
         }},
        {"game",
         "CCamera",
         {
             V("m_iWidth", "number"),
             V("m_iHeight", "number"),
             V("m_fCameraFOV_V", "number"),
             V("m_fCameraFOV_H", "number"),
             M("Initialize", {{"CCameraManager", "number", "number"}}, {}),
             M("Initialize1", {{"CCameraManager", "number", "number", "number"}}, {}),
             M("Initialize2", {{"CCameraManager", "number", "number", "number"}}, {}),
             M("Release", {{}}, {}),
             M("Logic", {{"number"}}, {}),
             M("Render", {{}}, {}),
             M("ResetCamera", {{}}, {}),
             M("ReBuildCamera", {{}}, {}),
             M("SetCameraPosition", {{"D3D_Engine::_POINT3"}}, {}),
             M("SetCameraTargetPos", {{"D3D_Engine::_POINT3"}}, {}),
             M("GetCameraDirection", {{}}, {"new D3D_Engine::VECTOR3"}),
             M("GetCurrentCameraDir", {{}}, {"new D3D_Engine::VECTOR3"}),
             M("GetCameraPosition", {{}}, {"new D3D_Engine::_POINT3"}),
             M("GetCameraTarget", {{}}, {"new D3D_Engine::_POINT3"}),
             M("GetCameraDistance", {{}}, {"number"}),
             M("RotateDirection", {{"number", "number"}}, {"boolean"}),
             M("ProcessCameraDistance", {{"number"}}, {"boolean"}),
             M("MakeCamera", {{"D3D_Engine::CAMERA"}}, {}),
             M("Shake", {{"number", "number", "number", "number", "number", "number", "number"}}, {}),
             M("ShakeEnd", {{}}, {}),
             M("IsShakeEnd", {{}}, {"boolean"}),
             M("SetLastCamera", {{"D3D_Engine::POINT3", "D3D_Engine::VECTOR3", "boolean"}}, {}),
             M("GetCameraManager", {{}}, {"CCameraManager"}),
             M("GetShakeInfo", {{}}, {"CCameraShake"}),
             M("OnCombineEnd", {{}}, {}),
         }},
        {"game",
         "CCameraManager",
         {
             M("Release", {{}}, {}),
             M("GetCamera", {{}}, {"D3D_Engine::CAMERA"}),
             M("LogicSlide", {{"number"}}, {}),
             M("Render", {{}}, {}),
             M("AddCamera", {{"CCamera", "number"}}, {"boolean"}),
             M("ChangeCamera", {{"number"}}, {}),
             M("RemoveCamera", {{"number"}}, {}),
             M("GetCameraPosition", {{"boolean="}}, {"new D3D_Engine::_POINT3"}),
             M("GetCameraDirection", {{}}, {"new D3D_Engine::VECTOR3"}),
             M("GetCurrentCameraDirection", {{}}, {"new D3D_Engine::VECTOR3"}),
             M("SetCameraPosition", {{"D3D_Engine::VECTOR3"}}, {}),
             M("RotateDirection", {{"number", "number"}}, {"boolean"}),
             M("ProcessCameraDistance", {{"number"}}, {"boolean"}),
             M("GetCurrentCamera", {{}}, {"CCamera"}),
             M("GetCurrentCameraType", {{}}, {"number"}),
             M("SetScene", {{"IScene"}}, {}),
             M("GetScene", {{}}, {"IScene"}),
             M("SetCameraRotateParam", {{"number"}}, {}),
             M("ResetCamera", {{}}, {}),
             M("ReBuildCamera", {{}}, {}),
             M("PlaySlide",
               {{"string", "number", "number", "boolean", "D3D_Engine::_POINT3", "number", "number", "number", "number",
                 "number="}},
               {}),
             M("SkipSlide", {{"number="}}, {}),
             M("GetCurrentGayCamera", {{}}, {"CCamera"}),
             M("GetGayCamera", {{"boolean="}}, {"D3D_Engine::CAMERA"}),
             M("InitDualCamera", {{"string", "number", "number", "number"}}, {}),
             M("SetDualCameraBackColor", {{"number", "number", "number"}}, {}),
             M("LoadDualCameraMask", {{"string", "string", "number", "number"}}, {}),
             M("LoadDualCameraMask_lr", {{"string", "string", "number", "number"}}, {}),
             M("OpenDualCamera", {{"boolean", "D3D_Engine::_POINT3=", "D3D_Engine::_POINT3=", "boolean="}}, {}),
             M("IsDualCamera", {{}}, {"boolean"}),
             M("IsDualCameraOppSide", {{}}, {"boolean"}),
             M("DualCameraBlt", {{}}, {}),
             M("DualCameraBlt_lr", {{}}, {}),
             M("ChangeDualCameraRenderTarget", {{"number"}}, {}),
             M("UpdateDualCameraViewRatio", {{"number"}}, {}),
             M("UpdateDualCameraViewRatio_lr", {{"number"}}, {}),
             M("SwapDualCameraSide", {{}}, {"new CCameraManager::CameraPair"}),
             M("SetDualCameraCombineParams", {{"number", "number", "number", "number"}}, {}),
             M("DualCamWorldToScreen", {{"D3D_Engine::_POINT3", "D3D_Engine::_POINT2_INT", "boolean"}}, {"boolean"}),
             M("SetDualCameraOneRT", {{"boolean"}}, {}),
             M("SetDualCameraLR", {{"boolean"}}, {}),
             M("UpdateAndGetDriveCamera", {{"boolean", "D3D_Engine::_POINT3", "D3D_Engine::_POINT3"}},
               {"D3D_Engine::CAMERA"}),
             M("OpenDriveCamera", {{"boolean", "boolean"}}, {}),
             M("GetDCRT", {{"boolean"}}, {"IDirect3DTexture9"}),
             M("GetDCViewData", {{"boolean", "number"}}, {"number"}),
             M("SetDCViewData", {{"boolean", "number", "number", "boolean="}}, {}),
             M("GetDCBltOffset", {{"boolean"}}, {"number"}),
             M("SetDCBltOffset", {{"boolean", "number"}}, {}),
             M("GetDCLineData", {{"number="}}, {"number"}),
             M("GetDCMaskData", {{"number", "boolean="}}, {"number"}),
             M("GetDCTex", {{"number"}}, {"D3D_Engine::SURFACE"}),
             M("GetDCBackColor", {{}}, {"number"}),
             M("GetWidth", {{}}, {"number"}),
             M("GetHeight", {{}}, {"number"}),
         }},
        {"game",
         "CGameCamera",
         {
             M("ConvertFrom", {{"CCamera"}}, {"CGameCamera"}),
             M("ImplementPickAlpha", {{"number"}}, {}),
             M("UpdatePickAlpha", {{"number"}}, {}),
             M("SetIntroduceAnimateID", {{"number"}}, {}),
             M("SetIntroAniZeroPointID", {{"number"}}, {}),
             M("LoadIntroduceAnimate", {{}}, {}),
             M("SetIntroduceFrame", {{"number"}}, {}),
             M("GetIntroduceBody", {{}}, {"new D3D_Engine::_POINT3"}),
             M("GetIntroduceTarget", {{}}, {"new D3D_Engine::_POINT3"}),
             M("GetIntroduceObjPosition", {{"number"}}, {"new D3D_Engine::_POINT3"}),
             M("GetIntroduceObjDirection", {{"number"}}, {"new D3D_Engine::_POINT3"}),
             M("SetBilllineLength", {{"number", "number", "number"}}, {}),
             M("RandomBilllinePoint", {{"D3D_Engine::_POINT3"}}, {"new D3D_Engine::_POINT3"}),
         }},
        {"game",
         "CCameraShake",
         {
             V("fShakeTime", "number"),
             V("fVel", "number"),
             V("fMaxAmplitude", "number"),
             V("iShakeType", "number"),
             V("fAmProportion", "number"),
             V("fUpProportion", "number"),
             V("fDownProportion", "number"),
             M("new", {{"CCamera"}}, {"CCameraShake"}),
             M("new_local", {{"CCamera"}}, {"new CCameraShake"}),
             M(".call", {{"CCamera"}}, {"new CCameraShake"}),
             M("OnStart", {{}}, {}),
             M("OnEnd", {{}}, {}),
             M("IsShaking", {{}}, {"boolean"}),
             M("GetWaveValue", {{}}, {"number"}),
             M("Logic", {{"number"}}, {}),
             M("GetOffset", {{}}, {"new D3D_Engine::_POINT3"}),
         }},
        {"game",
         "CLandSceneCamera",
         {
             M("ConvertFrom", {{"CCamera"}}, {"CLandSceneCamera"}),
             M("GetUnMidOffset", {{"D3D_Engine::_POINT3", "D3D_Engine::_POINT3", "number", "number"}},
               {"new D3D_Engine::_POINT3"}),
         }},

        {"game",
         "CCameraManager.CameraPair",
         {
             V("pCurCamera", "CCamera"),
             V("camera", "D3D_Engine::CAMERA"),
         }},

        // new_local hands the sample to Lua's collector itself, after keeping the package's own copy of
        // the name (which the profiler holds by address), so its wrapper pushes a plain value; the call
        // of the class (.call) is the package's Lua code in front of new_local. The flag may be left out
        // (0).
        {"game",
         "Profile.ProfileSample",
         {
             M("new", {{"string", "number="}}, {"Profile::ProfileSample"}),
             M("new_local", {{"string", "number="}}, {"Profile::ProfileSample"}),
             M("delete", {{}}, {}),
         }},
        // Game objects and scenes. A table argument (a segment's two points, a rectangle's planes) is
        // written back into the script's table, which the results leave out.
        {"game",
         "IObject",
         {
             M("SetScene", {{"IScene"}}, {}),
             M("GetScene", {{}}, {"IScene"}),
             M("SetObjectID", {{"Int64"}}, {}),
             M("GetObjectID", {{}}, {"new Int64"}),
             M("SetPosition", {{"D3D_Engine::_POINT3"}}, {}),
             M("GetPosition", {{}}, {"new D3D_Engine::_POINT3"}),
             M("SetDirection", {{"D3D_Engine::_POINT3", "number="}}, {}),
             M("GetDirection", {{}}, {"new D3D_Engine::_POINT3"}),
             M("IsObjectType", {{"number"}}, {"boolean"}),
             M("SetObjectMark", {{"number", "boolean"}}, {}),
             M("GetObjectMark", {{"number"}}, {"boolean"}),
             M("SetObjectMark", {{"Int64"}}, {}),
             M("GetObjectMark", {{}}, {"new Int64"}),
             M("SetUserSelect", {{"number", "boolean"}}, {}),
             M("GetUserSelect", {{"number"}}, {"boolean"}),
             M("SetUserSelect", {{"Int64"}}, {}),
             M("GetUserSelect", {{}}, {"new Int64"}),
             M("SetClientMark", {{"number", "boolean"}}, {}),
             M("GetClientMark", {{"number"}}, {"boolean"}),
             M("SetClientMark", {{"number"}}, {}),
             M("GetClientMark", {{}}, {"number"}),
             M("IntersectSegment", {{"table", "number"}}, {"boolean", "number"}),
             M("IntersectRect", {{"table"}}, {"boolean"}),
             // The hit point is the engine's _POINT3 (the game's own bindings: Vector3, a type no package
             // maps).
             M("IntersectSegmentOBB", {{"table", "D3D_Engine::_POINT3"}}, {"boolean"}),
             M("IsLocalObject", {{}}, {"boolean"}),
             M("GetCurrentTM", {{"D3DXMATRIX", "boolean="}}, {"boolean"}),
             M("SetRenderAlpha", {{"number"}}, {}),
             M("GetCurrentAnimate", {{"boolean="}}, {"CRoleAnimateInfo"}),
             M("GetSubRenderObj", {{}}, {"CRenderableObj"}),
             M("GetBeAttackPos", {{}}, {"new D3D_Engine::_POINT3"}),
             M("GetBoundingBoxCorner", {{"number"}}, {"new D3D_Engine::_POINT3"}),
             M("GetSystemTimeControler", {{}}, {"number"}),
         }},
        {"game",
         "CObjectManager",
         {
             M("GetObjectManager", {{}}, {"CObjectManager"}),
             M("Initialize", {{}}, {"boolean"}),
             M("Release", {{}}, {}),
             M("Reset", {{}}, {}),
             M("CreateGameObject", {{"Int64", "Int64"}}, {"CGameObject"}),
             M("DeleteObject", {{"CGameObject"}}, {}),
             M("GetGameObject", {{"Int64"}}, {"CGameObject"}),
             M("CreateGameObjectDef", {{}}, {"CGameObject"}),
         }},
        {"game",
         "IScene",
         {
             M("GetSceneObject", {{"Int64"}}, {"IObject"}),
             M("GetSceneEnterObject", {{"Int64"}}, {"IObject"}),
             M("RequestEnterScene", {{"IObject"}}, {}),
             M("RequestLeaveScene", {{"Int64"}}, {}),
             M("CancelLeaveScene", {{"Int64"}}, {}),
             M("LogicEnterLeave", {{"number"}}, {}),
             // Added: the frame's logic of a scene a script holds, which the game manager does not run.
             M("Logic", {{"number"}}, {}),
             M("ClearAllObjects", {{}}, {}),
             M("DrawTexToRect",
               {{"D3D_Engine::_POINT4", "D3D_Engine::Texture", "number", "number", "number", "boolean", "number",
                 "number="}},
               {}),
             M("GetMousePosOnTerrain", {{"D3D_Engine::POINT3"}}, {"boolean"}),
             // The segments are tables of two points, read one by one.
             M("PickSceneObject", {{"table", "number", "number", "IObject", "Int64"}}, {"IObject", "number"}),
             M("Pick", {{"table", "number", "D3D_Engine::TerrainPickResult"}}, {"boolean"}),
             M("SetCameraManager", {{"CCameraManager"}}, {}),
             M("GetCameraManager", {{}}, {"CCameraManager"}),
             M("SetCameraPosition", {{"D3D_Engine::_POINT3"}}, {}),
             M("GetHeight", {{"const Vector3"}}, {"number"}),
             M("GetTerrainPtr", {{}}, {"D3D_Engine::CTerrain"}),
             M("RenderAllTexRect", {{}}, {}),
             V("m_Objects", "std::map<Int64,IObject*>"),
         }},
        {"game",
         "GameNetworkManager",
         {
             M("Initialize", {{}}, {"boolean"}),
             M("Release", {{}}, {}),
             M("connectServer", {{"string", "number"}}, {"boolean"}),
             M("closeTCP", {{}}, {}),
             M("Logic", {{}}, {}),
             M("SendJson", {{"string"}}, {"boolean"}),
         }},
        // Scene sounds, the resource and effect managers.
        {"game",
         "CSceneSoundEffect",
         {
             V("m_iID", "number"),
             V("m_iAudioID", "number"),
             V("m_fInnerRadius", "number"),
             V("m_fOuterRadius", "number"),
             V("m_bLoop", "boolean"),
             V("m_fCycleMin", "number"),
             V("m_fCycleMax", "number"),
             V("m_iPlayTimes", "number"),
             V("m_iMaxVolume", "number"),
             V("m_iMinVolume", "number"),
             // The engine's _POINT3, whose fields a script reads (the game's own bindings: the class-less
             // VECTOR3, which has none).
             V("m_Pos", "D3D_Engine::_POINT3"),
             V("m_Dir", "D3D_Engine::_POINT3"),
             M("Init", {{}}, {}),
             M("Release", {{}}, {}),
             M("SetAttributes", {{}}, {}),
             M("Logic", {{"number"}}, {}),
             M("Stop", {{}}, {}),
             M("Reinit", {{}}, {}),
         }},
        {"game",
         "CResouceManager",
         {
             M("GetResouceManager", {{}}, {"CResouceManager"}),
             M("Initialize", {{"string="}}, {"boolean"}),
             M("Release", {{}}, {}),
             M("GetAnimatePool", {{}}, {"CAnimatePool"}),
             M("GetMaterialPool", {{}}, {"CMaterialPool"}),
             M("GetModelPool", {{}}, {"CModelPool"}),
             M("GetEffectPool", {{}}, {"CEffectPool"}),
             M("GetAudioPool", {{}}, {"CAudioPool"}),
             M("GetEffectPackagePool", {{}}, {"CEffectPackagePool"}),
             M("GetID", {{}}, {"number"}),
             M("DeleteID", {{"number"}}, {}),
             M("Logic", {{"number"}}, {}),
             M("ProcessLoadResouce", {{}}, {"boolean"}),
             M("ResetLoadThread", {{}}, {}),
             M("ReinitModelsAndEffects", {{"string="}}, {"boolean"}),
         }},
        {"game",
         "CMetaResouceDataManager",
         {
             M("GetManager", {{}}, {"CMetaResouceDataManager"}),
             M("Initialize", {{"number", "string=", "number="}}, {"boolean"}),
         }},
        {"game",
         "CEffect",
         {
             M("Render", {{}}, {}),
             M("SetModelUseBackTM", {{"boolean"}}, {}),
             M("GetMaxTraceTime", {{"D3D_Engine::_POINT3", "D3D_Engine::_POINT3"}}, {"number"}),
         }},
        {"game",
         "CEffectManager",
         {
             M("GetEffectManager", {{}}, {"CEffectManager"}),
             M("Initialize", {{}}, {"boolean"}),
             M("Release", {{}}, {}),
             M("Logic", {{"number"}}, {}),
             M("CreateEffect", {{"number"}}, {"CEffect"}),
             M("DeleteEffect", {{"number"}}, {}),
             M("GetEffect", {{"number"}}, {"CEffect"}),
             M("IsEffectEnd", {{"number"}}, {"boolean"}),
             M("AddMetaEffect", {{"CEffect"}}, {}),
             // The path as text (the game's own bindings: a wide string by value, which a script cannot
             // make).
             M("ReloadMetaEffect", {{"number", "string"}}, {}),
             M("GetEffectTimer", {{}}, {"number"}),
             M("SetEffectBindOffset", {{"boolean"}}, {}),
             M("SetEffectOffsetRadius", {{"number"}}, {}),
             M("AddAllowedOffsetEffect", {{"number"}}, {}),
             M("SetBeAttackPoint", {{"string", "string"}}, {}),
         }},
        // Resources, sounds, effects, materials, models and actions; the input manager and its finger
        // record (a DWORD there is the usertype the game's own bindings name), the script thread.
        {"game",
         "CBaseResouce",
         {
             M("GetID", {{}}, {"number"}),
             M("SetType", {{"number"}}, {}),
             M("GetType", {{}}, {"number"}),
             M("SetAsynLoadFlag", {{"boolean"}}, {}),
             M("GetAsynLoadFlag", {{}}, {"boolean"}),
             M("GetCompleteFlag", {{}}, {"boolean"}),
             M("GetLoadedFlag", {{}}, {"boolean"}),
         }},
        {"game",
         "CAudioInfo",
         {
             M("SetID", {{"number"}}, {}),
             M("GetID", {{}}, {"number"}),
             M("Play", {{"boolean"}}, {}),
             M("Stop", {{"number", "number"}}, {}),
             // Points are the engine's _POINT3, as scripts make them (the game's own bindings: the class-less
             // Vector3, to which a script would re-type each point with tolua.cast).
             M("Set3DAttributes", {{"const D3D_Engine::_POINT3", "const D3D_Engine::_POINT3"}}, {}),
             M("SetVolume", {{"number", "DWORD"}}, {"boolean"}),
             M("GetVolume", {{}}, {"number"}),
             M("Set3DMaxDistence", {{"number"}}, {"boolean"}),
             M("Set3DMinDistence", {{"number"}}, {"boolean"}),
             M("SetLoopCount", {{"number"}}, {"boolean"}),
             M("SetLoopPoint", {{"number", "number"}}, {"boolean"}),
             M("Is3DSound", {{}}, {"boolean"}),
             M("IsPlaying", {{}}, {"boolean"}),
             M("Execute", {{}}, {"number"}),
             M("SetMusicFlag", {{"number"}}, {}),
             M("GetMusicFlag", {{}}, {"number"}),
             M("SetMuteFlag", {{"boolean"}}, {}),
             M("SetSoundVolume", {{"number"}}, {}),
             M("CreateShareSound", {{"CAudioInfo"}}, {"Music::Sound"}),
             M("ReloadRelation", {{"Music::Sound", "CAudioInfo"}}, {"Music::Sound"}),
             M("CheckAndCutLink", {{"Music::Sound", "CAudioInfo"}}, {"boolean"}),
         }},
        {"game",
         "CEffectInfo",
         {
             M("SetID", {{"number"}}, {}),
             M("GetID", {{}}, {"number"}),
             // Points are the engine's _POINT3, as scripts make them (the game's own bindings: the class-less
             // POINT3, to which a script would re-type each point with tolua.cast).
             M("ShootPar", {{"number"}, {"number"}, {"number", "D3D_Engine::_POINT3", "D3D_Engine::_POINT3"}}, {}),
             M("UpdatePar", {{"number"}}, {}),
             M("Render", {{"number"}}, {}),
             // The engine's D3DXMATRIX, which scripts can make and read (the game's own bindings: the
             // class-less D3D_Engine::MATRIX, a handle only passed on).
             M("SetTranslateTM", {{"const D3DXMATRIX"}}, {}),
             M("GetTranslateTM", {{}}, {"D3DXMATRIX"}),
             M("SetLockScale", {{"boolean"}}, {}),
             M("GetCurParticleNum", {{}}, {"number"}),
             M("SetTransform", {{}}, {}),
             M("SetCallback", {{}}, {"boolean"}),
             M("SetEffectAlpha", {{"number"}}, {}),
         }},
        {"game",
         "CEffectPackageInfo",
         {
             M("SetID", {{"number"}}, {}),
             M("GetID", {{}}, {"number"}),
             M("Play", {{"boolean"}}, {}),
             M("Stop", {{}}, {}),
             M("IsPlaying", {{}}, {"boolean"}),
             M("IsLive", {{}}, {"boolean"}),
             // The engine's D3DXMATRIX, as CEffectInfo's.
             M("SetTransform", {{"const D3DXMATRIX"}}, {}),
             M("GetTransform", {{}}, {"D3DXMATRIX"}),
             M("ApplyTransform", {{}}, {}),
             // The point is the engine's _POINT3, as scripts make it (the game's own bindings: the class-less
             // POINT3, to which a script would re-type it with tolua.cast).
             M("SetTargetPos", {{"number", "const D3D_Engine::_POINT3"}}, {}),
         }},
        {"game",
         "CMaterialInfo",
         {
             M("GetID", {{}}, {"number"}),
             M("GetMaterialID", {{}}, {"number"}),
             M("GetMaterial", {{}}, {"D3D_Engine::MATERIAL"}),
             M("AddModel", {{"CRoleModelInfo"}}, {}),
             M("DeleteModel", {{"CRoleModelInfo"}}, {}),
         }},
        // The game's own bindings name the matrix D3D_Engine::MATRIX, the colour D3D_Engine::FRGB and
        // the mesh D3D_Engine::MESH; here they are the engine's D3DXMATRIX, _FRGB and CMesh.
        {"game",
         "CRoleModelInfo",
         {
             M("GetID", {{}}, {"number"}),
             M("BindAnimate", {{"CRoleAnimateInfo"}}, {"boolean"}),
             M("UnBindAnimate", {{}}, {"boolean"}),
             M("RenderShadow", {{}}, {}),
             M("Render", {{"number", "number", "boolean="}}, {}),
             M("SetMatrix", {{"const D3DXMATRIX"}}, {}),
             M("GetCurrentMatrix", {{}}, {"new D3DXMATRIX"}),
             M("SetMaterialID", {{"CMaterialInfo"}}, {}),
             M("GetMaterial", {{}}, {"CMaterialInfo"}),
             // Reordered as the bone entries are: the key form last answers a Lua number, a string is a name.
             M("GetMesh", {{"string"}, {"number"}}, {"D3D_Engine::CMesh"}),
             M("SetModelColor", {{"D3D_Engine::_FRGB"}}, {}),
             M("SetEmissiveColor", {{"D3D_Engine::_FRGB"}}, {}),
             M("ResetEmissiveColor", {{}}, {}),
             M("HaveSetEmissive", {{}}, {"boolean"}),
             M("HaveShadow", {{}}, {"boolean"}),
         }},
        {"game",
         "CAnimateActionInfo",
         {
             V("ID", "number"),
             V("WeaponType", "number"),
             V("MountsType", "number"),
             V("ActionID", "number"),
             V("LoopType", "number"),
             V("SeparatePriorityType", "number"),
             V("ActionEffectID", "number"),
             V("ChangeDirectionType", "number"),
             V("Name", "string"),
         }},
        {"game",
         "CInputManager",
         {
             M("InitInputManager", {{"number", "number="}}, {}),
             M("ReleaseInputManager", {{}}, {}),
             M("Logic", {{}}, {}),
             M("Clear", {{}}, {}),
             M("GetInput", {{}}, {"D3D_Engine::CInput"}),
             M("GetFingerNum", {{}}, {"number"}),
             M("IsPtInRect", {{"RECT", "number="}}, {"number"}),
             M("IsFingerState", {{"number", "number="}}, {"number"}),
             M("GetFingerPt", {{"number"}}, {"new POINT"}),
         }},
        {"game",
         "MouseInfoStruct",
         {
             V("FingerPt", "POINT"),
             V("dwFingerState", "DWORD"),
         }},

        {"game",
         "CGameThreadManager",
         {
             M("new", {{}}, {"CGameThreadManager"}),
             M("new_local", {{}}, {"new CGameThreadManager"}),
             M(".call", {{}}, {"new CGameThreadManager"}),
             M("delete", {{}}, {}),
             M("svc", {{}}, {"number"}),
             M("start", {{"number", "number", "number", "string"}}, {"boolean"}),
             M("stop", {{}}, {}),
         }},
        // The resource pools and the data tables.
        {"game",
         "CAnimatePool",
         {
             M("Get", {{"number", "number", "boolean="}}, {"CRoleAnimateInfo"}),
             M("SetRootBoneName", {{"string"}}, {}),
             M("AddBoneRefixType", {{"string", "number", "boolean"}}, {}),
             M("LoadGeneralTextureAnim", {{"string"}}, {}),
             M("FakeLoadGlobalAnim", {{"number", "number="}}, {}),
             M("CheckFakeLoadGlobalAnims", {{}}, {"boolean"}),
             M("ReleaseFakeLoadGlobalAnims", {{}}, {}),
             M("MarkTagFakeGlobal", {{"number"}}, {}),
         }},
        {"game",
         "CAudioPool",
         {
             M("SetMusic", {{"boolean", "number"}}, {}),
             M("SetSoundEffect", {{"boolean", "number"}}, {}),
             M("SetNpcVoice", {{"boolean", "number"}}, {}),
             M("HaveMusic", {{}}, {"boolean"}),
             M("HaveSoundEffect", {{}}, {"boolean"}),
             M("HaveNpcVoice", {{}}, {"boolean"}),
             M("GetMusicVolume", {{}}, {"number"}),
             M("GetSoundEffectVolume", {{}}, {"number"}),
             M("GetNpcVoiceVolume", {{}}, {"number"}),
             M("Get", {{"number", "number", "boolean="}}, {"CAudioInfo"}),
             M("Put", {{"CAudioInfo"}}, {}),
         }},
        {"game",
         "CBasePool",
         {
             M("Put", {{"CBaseResouce"}}, {}),
         }},
        {"game",
         "CEffectPool",
         {
             M("Render", {{"number"}}, {}),
             M("Get", {{"number", "number", "boolean="}}, {"CEffectInfo"}),
         }},
        {"game",
         "CEffectPackagePool",
         {
             M("Get", {{"number", "number", "boolean="}}, {"CEffectPackageInfo"}),
         }},
        {"game",
         "CMaterialPool",
         {
             M("Get", {{"number", "number", "boolean="}}, {"CMaterialInfo"}),
         }},
        {"game",
         "CModelPool",
         {
             M("Get", {{"number", "number", "boolean=", "ModelMaskRequire="}}, {"CRoleModelInfo"}),
             M("AddFakeShadowMeshName", {{"string"}}, {}),
             M("AddRenderAfterMeshName", {{"string"}}, {}),
             M("SetMaskNameReplace", {{"string", "string", "string"}}, {}),
             M("SetNoColorSpecularChange", {{"number"}}, {}),
             M("SetCoatTexScale", {{"number"}}, {}),
             M("AddNoMaskMeshName", {{"string"}}, {}),
             M("FakeLoadGlobalModel", {{"number", "ModelMaskRequire", "number="}}, {}),
             M("CheckFakeLoadGlobalModels", {{}}, {"boolean"}),
             M("ReleaseFakeLoadGlobalModels", {{}}, {}),
             M("MarkTagFakeGlobal", {{"number"}}, {}),
         }},
        {"game",
         "CMetaManager",
         {
             M("GetMetaManager", {{}}, {"CMetaManager"}),
             M("LoadMetaData", {{"number", "string", "string", "number"}}, {"boolean"}),
             M("UnloadMetaData", {{}}, {}),
             M("GetMetaData", {{"number", "number"}}, {"CMetaData"}),
             M("GetMetaDatas", {{"number"}}, {"std::map<int,CMetaData*>"}),
         }},
        {"game",
         "CMetaDataBase",
         {
             M("Get_bool", {{"number"}}, {"boolean"}),
             M("Get_int", {{"number"}}, {"number"}),
             M("Get_Int64", {{"number"}}, {"Int64"}),
             M("Get_float", {{"number"}}, {"number"}),
             M("Get_string", {{"number"}}, {"string"}),
             M("Get_Array2_int_int", {{"number"}}, {"Array2<int,int>"}),
             M("Get_Array2_int_float", {{"number"}}, {"Array2<int,float>"}),
             M("Get_Array2_float_float", {{"number"}}, {"Array2<float,float>"}),
             M("Get_Array2_float_int", {{"number"}}, {"Array2<float,int>"}),
             M("Get_Array3_int_int_int", {{"number"}}, {"Array3<int,int,int>"}),
             M("Get_Array3_int_int_float", {{"number"}}, {"Array3<int,int,float>"}),
             M("Get_Array3_int_float_float", {{"number"}}, {"Array3<int,float,float>"}),
             M("Get_Array3_float_float_float", {{"number"}}, {"Array3<float,float,float>"}),
             M("Get_Array3_float_float_int", {{"number"}}, {"Array3<float,float,int>"}),
             M("Get_Array3_float_int_int", {{"number"}}, {"Array3<float,int,int>"}),
             M("Get_Array3_int_float_int", {{"number"}}, {"Array3<int,float,int>"}),
             M("Get_Array4_int_int_int_int", {{"number"}}, {"Array4<int,int,int,int>"}),
             M("Get_Array4_int_int_int_float", {{"number"}}, {"Array4<int,int,int,float>"}),
             M("Get_Array4_int_int_float_float", {{"number"}}, {"Array4<int,int,float,float>"}),
             M("Get_Array4_int_float_float_float", {{"number"}}, {"Array4<int,float,float,float>"}),
             M("Get_Array4_float_float_float_float", {{"number"}}, {"Array4<float,float,float,float>"}),
             M("Get_Array4_float_float_float_int", {{"number"}}, {"Array4<float,float,float,int>"}),
             M("Get_Array4_float_float_int_int", {{"number"}}, {"Array4<float,float,int,int>"}),
             M("Get_Array4_float_int_int_int", {{"number"}}, {"Array4<float,int,int,int>"}),
             M("Get_Array4_int_int_float_int", {{"number"}}, {"Array4<int,int,float,int>"}),
             M("Get_Array4_int_float_float_int", {{"number"}}, {"Array4<int,float,float,int>"}),
             M("Get_Array4_int_float_int_int", {{"number"}}, {"Array4<int,float,int,int>"}),
             M("Get_Array4_float_float_int_float", {{"number"}}, {"Array4<float,float,int,float>"}),
             M("Get_Array4_float_int_int_float", {{"number"}}, {"Array4<float,int,int,float>"}),
             M("Get_Array4_float_int_float_float", {{"number"}}, {"Array4<float,int,float,float>"}),
             M("Get_MetaVector_Int", {{"number"}}, {"MetaVector<int>"}),
             M("Get_MetaVector_Float", {{"number"}}, {"MetaVector<float>"}),
             M("Get_MetaVector_Array2_int_int", {{"number"}}, {"MetaVector<Array2<int,int> >"}),
             M("Get_MetaVector_Array2_int_float", {{"number"}}, {"MetaVector<Array2<int,float> >"}),
             M("Get_MetaVector_Array2_float_float", {{"number"}}, {"MetaVector<Array2<float,float> >"}),
             M("Get_MetaVector_Array2_float_int", {{"number"}}, {"MetaVector<Array2<float,int> >"}),
             M("Get_MetaVector_Array3_int_int_int", {{"number"}}, {"MetaVector<Array3<int,int,int> >"}),
             M("Get_MetaVector_Array3_int_int_float", {{"number"}}, {"MetaVector<Array3<int,int,float> >"}),
             M("Get_MetaVector_Array3_int_float_float", {{"number"}}, {"MetaVector<Array3<int,float,float> >"}),
             M("Get_MetaVector_Array3_float_float_float", {{"number"}}, {"MetaVector<Array3<float,float,float> >"}),
             M("Get_MetaVector_Array3_float_float_int", {{"number"}}, {"MetaVector<Array3<float,float,int> >"}),
             M("Get_MetaVector_Array3_float_int_int", {{"number"}}, {"MetaVector<Array3<float,int,int> >"}),
             M("Get_MetaVector_Array3_int_float_int", {{"number"}}, {"MetaVector<Array3<int,float,int> >"}),
             M("Get_MetaVector_Array4_int_int_int_int", {{"number"}}, {"MetaVector<Array4<int,int,int,int> >"}),
             M("Get_MetaVector_Array4_int_int_int_float", {{"number"}}, {"MetaVector<Array4<int,int,int,float> >"}),
             M("Get_MetaVector_Array4_int_int_float_float", {{"number"}}, {"MetaVector<Array4<int,int,float,float> >"}),
             M("Get_MetaVector_Array4_int_float_float_float", {{"number"}},
               {"MetaVector<Array4<int,float,float,float> >"}),
             M("Get_MetaVector_Array4_float_float_float_float", {{"number"}},
               {"MetaVector<Array4<float,float,float,float> >"}),
             M("Get_MetaVector_Array4_float_float_float_int", {{"number"}},
               {"MetaVector<Array4<float,float,float,int> >"}),
             M("Get_MetaVector_Array4_float_float_int_int", {{"number"}}, {"MetaVector<Array4<float,float,int,int> >"}),
             M("Get_MetaVector_Array4_float_int_int_int", {{"number"}}, {"MetaVector<Array4<float,int,int,int> >"}),
             M("Get_MetaVector_Array4_int_int_float_int", {{"number"}}, {"MetaVector<Array4<int,int,float,int> >"}),
             M("Get_MetaVector_Array4_int_float_float_int", {{"number"}}, {"MetaVector<Array4<int,float,float,int> >"}),
             M("Get_MetaVector_Array4_int_float_int_int", {{"number"}}, {"MetaVector<Array4<int,float,int,int> >"}),
             M("Get_MetaVector_Array4_float_float_int_float", {{"number"}},
               {"MetaVector<Array4<float,float,int,float> >"}),
             M("Get_MetaVector_Array4_float_int_int_float", {{"number"}}, {"MetaVector<Array4<float,int,int,float> >"}),
             M("Get_MetaVector_Array4_float_int_float_float", {{"number"}},
               {"MetaVector<Array4<float,int,float,float> >"}),
             M("InitMetaData", {{"number"}}, {"boolean"}),
         }},
        // CMetaData_Language not found
        {"game",
         "CMetaData",
         {
             M("GetLanguage", {{}}, {"CMetaData_Language"}),
         }},

        // The game manager, the scene manager, the GUI manager, icons, the downloader listener, the
        // platform bridge and the patching managers.
        {"game",
         "CGameManager",
         {
             C("System"),
             C("Scene"),
             C("Script"),
             C("GameStart"),
             C("GameRunOnce"),
             C("OnRecvJson"),
             C("OnNetworkClose"),
             C("OnPlatformInit"),
             C("OnLoginResult"),
             C("OnLeavePlatform"),
             C("OnGameContinue"),
             C("OnLocation"),
             C("OnMemory"),
             C("OnUpdatePatchProcess"),
             C("OnGameUpdate"),
             C("OnLogout"),
             C("LandInit"),
             C("OnEnterScene"),
             C("OnLeaveScene"),
             C("CameraInit"),
             C("WarActionEnd"),
             C("CompleteShow"),
             C("OnAnimLoaded"),
             C("WarPreEnd"),
             C("GayCameraInit"),
             C("SwapCamera"),
             C("WAEEnterActEnd"),
             M("GetGameManager", {{}}, {"CGameManager"}),
             M("CreateDevice", {{"isuserdata", "number", "number", "isuserdata"}}, {"boolean"}),
             M("ReleaseDevice", {{}}, {}),
             M("GetGlobalTime", {{}}, {"number"}),
             M("Logic", {{}}, {"boolean"}),
             M("Render", {{}}, {}),
             M("Clear", {{}}, {}),
             M("FingerBegin", {{"number", "number"}}, {}),
             M("FingerMove", {{"number", "number", "number", "number"}}, {}),
             M("FingerEnd", {{"number", "number", "number", "number"}}, {}),
             M("FingerCancel", {{}}, {}),
             M("InitAudioSystem", {{}}, {}),
             M("InitInPut", {{}}, {}),
             M("SetSceneCompleteShow", {{"boolean"}}, {}),
             M("IsSceneCompleteShow", {{}}, {"boolean"}),
             // Added: the frame's overlay for a script that draws its own frame.
             M("DrawFrameOverlay", {{"boolean"}}, {}),
             M("GetCameraManager", {{}}, {"CCameraManager"}),
             M("GetSceneManager", {{}}, {"CSceneManager"}),
             M("GetOrientation", {{}}, {"number"}),
             M("GetAudioSystem", {{}}, {"D3D_Engine::AudioSystem"}),
             M("GetTimeControler", {{}}, {"number"}),
             M("GetMainWin", {{}}, {"number"}),
             M("GetWidth", {{}}, {"number"}),
             M("GetHeight", {{}}, {"number"}),
             M("SetCanNotExecuteLua", {{"boolean"}}, {}),
             M("RegistProcess", {{"number", "number", "string"}}, {"boolean"}),
             M("UpdateAudio", {{}}, {}),
             M("OnInitializeLocation", {{"number"}}, {"number"}),
             M("NewSMScene", {{}}, {"CSimpleMetaScene"}),
             M("CreateScene", {{"CSimpleMetaScene", "number", "number", "number", "number", "boolean="}},
               {"CSceneManager"}),
             M("ReleaseScene", {{"boolean", "boolean="}}, {}),
             M("AddLandScene", {{"number"}}, {}),
             M("ResetLandSceneMap", {{}}, {}),
             M("AddBindPointBoneParentMap", {{"string", "string"}}, {}),
             // Answers whether the texture is there (the game's own bindings: nothing), so that a script
             // learns of a file that did not load.
             M("LoadTerrainObjRectTex", {{"number", "string"}}, {"boolean"}),
             M("PlayAudio", {{"number", "boolean=", "boolean="}}, {"boolean"}),
             M("StopAudioByID", {{"number", "boolean="}}, {"boolean"}),
             M("StopAllAudio", {{}}, {}),
             M("PlayVoice", {{"number", "D3D_Engine::_POINT3", "D3D_Engine::_POINT3", "number", "number", "boolean="}},
               {"boolean"}),
             M("StopVoiceByID", {{"number"}}, {"boolean"}),
             M("StopAllVoice", {{}}, {}),
             M("SetAllVoiceVolume", {{"number"}}, {}),
             // Read-only (the game's own bindings: read-write): the manager owns and frees what these
             // point at, so a script's object or nil in their place would be used, and freed, as its own.
             R("m_pLuaManager", "CLuaManager"),
             R("m_pCameraManager", "CCameraManager"),
             R("m_Network", "GameNetworkManager"),
             R("m_Platform", "CGamePlatformPromotion"),
             R("m_pInputManager", "CInputManager"),
             R("m_pSceneManager", "CSceneManager"),
             R("m_pAudioSystem", "D3D_Engine::AudioSystem"),
             V("m_iWidth", "number"),
             V("m_iHeight", "number"),
             V("m_iInitCompleteFlag", "number"),
             V("m_fDeltaFrameTime", "number"),
             V("m_fDeltaRenderTime", "number"),
             V("m_fLastUpdateTime", "number"),
             V("m_fLastRenderTime", "number"),
             V("m_bShowLoadingLogo", "boolean"),
             V("m_iTimeControler", "number"),
             V("m_bShowCursor", "boolean"),
             V("m_iCurrentCursorID", "number"),
             V("m_pHotkeyProcess", "CHotkeyProcess"),
             V("m_bInputCaptureGame", "boolean"),
             V("m_bShowGUI", "boolean"),
             V("m_bNeedGameIntroduce", "boolean"),
             V("m_strLanguage", "string"),
             V("m_bCreateDeviceFlag", "boolean"),
             V("m_bLandInitOk", "boolean"),
             V("m_bReloadFlag", "boolean"),
             V("m_bStartProfile", "boolean"),
         }},
        {"game",
         "CSceneManager",
         {
             M("SetSceneID", {{"CSimpleMetaScene", "number"}}, {}),
             M("SetLoadPosition", {{"Vector3"}}, {}),
             M("Initialize", {{"D3D_Engine::CTerrain"}}, {"boolean"}),
             M("InitializeImpl", {{}}, {"boolean"}),
             M("Reset", {{"number"}}, {"boolean"}),
             M("Release", {{"boolean", "boolean="}}, {}),
             M("SetInitComplete", {{"number"}}, {}),
             M("GetInitComplete", {{}}, {"number"}),
             M("OnInitComplete", {{}}, {}),
             M("Render2D", {{}}, {}),
             M("Render3D", {{}}, {}),
             M("RenderTerrain", {{}}, {"number"}),
             M("RenderPost", {{"number"}}, {}),
             M("GetMetaSceneID", {{}}, {"number"}),
             M("SetRenderSceneFlag", {{"boolean"}}, {}),
             M("GetRenderSceneFlag", {{}}, {"boolean"}),
             M("SetOnlyRenderFlag", {{"boolean"}}, {}),
             M("GetOnlyRenderFlag", {{}}, {"boolean"}),
             M("SetWeatherTime", {{"number"}}, {}),
             M("GetSceneSoundManager", {{}}, {"CSceneSoundManager"}),
             M("GetBackgroundMusic", {{}}, {"CAudioInfo"}),
             M("SetBackgroundMusic", {{"number=", "CAudioInfo="}}, {"boolean"}),
             M("PlayBackgroundMusic", {{}}, {"boolean"}),
             M("StopBackgroundMusic", {{}}, {}),
             M("CheckAndStartGameIntroduce", {{}}, {"boolean"}),
             M("StartNpcIntroduce", {{"number"}}, {}),
             M("StartIntroduce", {{"CGameIntroduce", "number="}}, {}),
             M("EndIntroduce", {{}}, {}),
             M("GetCurIntroduce", {{}}, {"CGameIntroduce"}),
             M("BlockInitBgm", {{}}, {}),
             M("SetTerrainObjVisible", {{"number", "boolean"}}, {}),
             M("GetTerrainObjPositionByID", {{"number", "boolean="}}, {"new D3D_Engine::_POINT3"}),
             M("GetTerrainObjDirectionByID", {{"number", "boolean="}}, {"new D3D_Engine::_POINT3"}),
             M("PickInTerrainObj", {{"number", "number", "number", "number"}}, {"new CSceneManager::TObjPickResult"}),
             M("SetTerrainObjRectState", {{"number", "number"}}, {}),
             M("GetTerrainObjRectState", {{"number"}}, {"number"}),
             M("ClearTerrainObjRectStates", {{}}, {}),
             M("RenderTerrainObjRects", {{}}, {}),
             M("LoadDriveDynAnimate", {{"number", "number"}}, {}),
             M("SetDriveDynFrame", {{"number"}}, {}),
             M("GetDriveDynPosition", {{"number"}}, {"new D3D_Engine::_POINT3"}),
             M("GetDriveDynDirection", {{"number"}}, {"new D3D_Engine::_POINT3"}),
             M("FakeLoadSpecialModel", {{"number"}}, {}),
             M("CheckFakeLoadModels", {{}}, {"boolean"}),
             M("ReleaseFakeLoadModels", {{}}, {}),
             M("FakeLoadSpecialEffect", {{"number"}}, {}),
             M("GetFakeLoadEffect", {{"number"}}, {"CEffect"}),
             // The point form, and before it three numbers (the game's own bindings: the point alone),
             // which the scene suites pass.
             M("SetLightPosition", {{"number", "number", "number"}, {"D3D_Engine::_POINT3"}},
               {"new D3D_Engine::_POINT3"}),
             // Added: the sample's scene host gives the scene up.
             M("Free", {{}}, {}),
         }},
        // Added after the game's own entries: the hyperlink text of a link event, the touch and time
        // injections and the GUI's drawing, for scripts that run their own frame.
        {"game",
         "CGuiManager",
         {
             M("GetGuiManager", {{}}, {"CGuiManager"}),
             M("Initialize", {{"number", "number"}}, {"boolean"}),
             M("SetFocusExitBox", {{"CEGUI::CEditboxText"}}, {}),
             M("GetFocusExitBox", {{}}, {"CEGUI::CEditboxText"}),
             M("ShowSystemMsgBox", {{"string", "string"}}, {"string", "string"}),
             M("GetHyperLinkText", {{"const CEGUI::EventArgs"}}, {"string"}),
             M("InjectFingerDown", {{"number", "number"}}, {}),
             M("InjectFingerMove", {{"number", "number", "number", "number"}}, {}),
             M("InjectFingerUp", {{"number", "number", "number", "number"}}, {}),
             M("InjectFingerScale", {{"number", "number", "number"}}, {}),
             M("InjectTimePulse", {{"number"}}, {}),
             M("Render", {{}}, {}),
         }},
        {"game",
         "CIconsInfo",
         {
             V("m_iID", "number"),
             V("m_iStartX", "number"),
             V("m_iStartY", "number"),
             V("m_iWidth", "number"),
             V("m_iHeight", "number"),
             V("m_strImageSet", "string"),
         }},
        {"game",
         "CDownloaderListener",
         {
             M("Create", {{}}, {"CDownloaderListener"}),
             M("Release", {{}}, {}),
             M("SetEventID", {{"number", "number"}}, {}),
         }},
        {"game",
         "CGamePlatformPromotion",
         {
             M("Initialize", {{"number", "boolean="}}, {"boolean"}),
             M("Release", {{}}, {}),
             M("SetPlatformConfigUrl", {{"string"}}, {}),
             M("SetInfo", {{"string", "string", "string", "string", "string"}}, {}),
             M("SetAppScheme", {{"string"}}, {}),
             M("GetPlatformID", {{}}, {"number"}),
             M("SetServerGroupID", {{"number"}}, {}),
             M("SetCharacterID", {{"string"}}, {}),
             M("SetUserName", {{"string", "string"}}, {}),
             M("SetUserInfo", {{}}, {}),
             M("Login", {{"boolean", "boolean="}}, {"boolean"}),
             M("EnterPlatform", {{}}, {"boolean"}),
             M("SetInit", {{"boolean"}}, {}),
             M("IsInit", {{}}, {"boolean"}),
             M("IsLogin", {{}}, {"boolean"}),
             M("IsGuest", {{}}, {"boolean"}),
             M("GetAppID", {{}}, {"string"}),
             M("GetAppKey", {{}}, {"string"}),
             M("GetAppScheme", {{}}, {"string"}),
             M("GetLoginUrl", {{}}, {"string"}),
             M("HaveManagerServer", {{}}, {"boolean"}),
             M("DebugFlag", {{}}, {"boolean"}),
             M("ReLoginFlag", {{}}, {"boolean"}),
             M("GetName", {{}}, {"string"}),
             M("GetPassword", {{}}, {"string"}),
             M("GetOrientation", {{}}, {"number"}),
             M("RequestLogin", {{"string", "string"}}, {"boolean"}),
             M("GetGameServerIP", {{}}, {"string"}),
             M("GetGameServerPort", {{}}, {"number"}),
             M("GetLoginSession", {{}}, {"number"}),
             M("GetHavePlatformAccount", {{}}, {"boolean"}),
             M("HaveLauncherImage", {{}}, {"boolean"}),
             M("Logout", {{}}, {"boolean"}),
             M("ShowToolBar", {{"boolean"}}, {"boolean"}),
         }},
        {"game",
         "AssetsManager",
         {
             M("new", {{}}, {"AssetsManager"}),
             M("new_local", {{}}, {"new AssetsManager"}),
             M(".call", {{}}, {"new AssetsManager"}),
             M("delete", {{}}, {}),
             M("Logic", {{}}, {}),
             M("AddPatchUrl", {{"string"}}, {}),
             M("SetVersionUrl", {{"string"}}, {}),
             // Each answers whether the request started (the game's own bindings: nothing): one runs at a
             // time, and a script learns that its second one was refused.
             M("RequestCheckUpdate", {{}}, {"boolean"}),
             M("RequestUpdate", {{}}, {"boolean"}),
             M("RequestStop", {{}}, {}),
         }},
        {"game",
         "GameAssetsManager",
         {
             M("new", {{}}, {"GameAssetsManager"}),
             M("new_local", {{}}, {"new GameAssetsManager"}),
             M(".call", {{}}, {"new GameAssetsManager"}),
             M("delete", {{}}, {}),
         }},

        {"game",
         "CIntersectBoxs",
         {
             M("Initialize", {{"CGameObject"}}, {"boolean"}),
             M("Release", {{}}, {}),
             M("IsHaveIntersectBox", {{}}, {"boolean"}),
             // The hit and direction are the engine's _POINT3 (the game's own bindings: POINT3, a type no
             // package maps).
             M("IntersectRay", {{"table", "D3D_Engine::_POINT3", "D3D_Engine::_POINT3", "number"}},
               {"boolean", "number"}),
             M("SetIntersectModel", {{"number"}}, {"boolean"}),
         }},
        // Added: constructors (the game's own bindings: none), so that a script can describe a scene of
        // its own for the scene manager.
        {"game",
         "CSimpleMetaScene",
         {
             M("new", {{}}, {"CSimpleMetaScene"}),
             M("new_local", {{}}, {"new CSimpleMetaScene"}),
             M(".call", {{}}, {"new CSimpleMetaScene"}),
             M("delete", {{}}, {}),
             V("m_iID", "number"),
             V("m_strSceneFileName", "string"),
             V("m_iDefaultTime", "number"),
             V("m_bIsShowTerrain", "boolean"),
             V("m_CameraPos", "Array3<float,float,float>"),
             V("m_CameraTarget", "Array3<float,float,float>"),
             V("m_iBackgroundSound", "number"),
         }},

    };
    // The caller gets a reference to the function's static vector, so it stays valid to the end of
    // the program and Surface can take its address.
    return rows;
}

namespace {

// Joins the four row lists into one, which the binding test and the open-state test both walk. A
// class row placed in one of these lists is therefore checked twice without further work; the
// entries of GuiAddedRows stay apart, since they are matched by other rules.
const std::vector<ClassRows>& Surface() {
    // The vector is built on the first call by a lambda that runs at once. Being a function's
    // static, it is filled after the program has started, so it does not depend on the order in
    // which the row files' own statics would be set up.
    static const std::vector<ClassRows> rows = [] {
        // Filled here and then moved or built in place into the static, so the joined list can be
        // const from then on.
        std::vector<ClassRows> all;
        // The braces hold pointers, so the loop does not copy a whole list just to look at it; the
        // rows themselves are copied by the insert. The order of the lists decides the order in
        // which classes are tested, and nothing else: the lookup further down goes by package and
        // path.
        for (const std::vector<ClassRows>* area : {&FirstRows(), &GuiRows(), &WorldRows(), &GameRows()})
            all.insert(all.end(), area->begin(), area->end());
        // Nothing here removes or reports a class listed twice. Two rows for one path would each
        // be held against the same registration, so both would have to match it in full.
        return all;
    }();
    // The reference stays valid for the whole run, so callers may keep references to rows while
    // they loop.
    return rows;
}

// ---- What the generated bindings register, check and push ----

struct Registered {
    // The script's name for the entry, as it is written in the registering call. Operators and
    // constructors keep the library's own names here, such as .add, .eq, .call and new_local.
    std::string name;
    // Set by which registering call was read: tolua_function gives Method, tolua_constant
    // Constant, tolua_array Array, and tolua_variable either Variable or ReadOnly, depending on
    // its setter argument.
    Kind kind;
    // A method has one wrapper per overload, so the size of this list is its overload count. A
    // constant has none, because it is registered by value and has no code to look at.
    std::vector<std::string> functions;  // the wrappers, in registration order (getter for variables)
};

// What ReadBindings gathers from one generated source file. The maps are joined by text: a path
// from classes leads to wrapper names, a wrapper name leads to its lines in bodies, and the same
// path in natives gives the type by which a wrapper's self argument is recognised.
struct Bindings {
    // The vectors keep the order of the file, which is what the table is compared with. A path is
    // present as soon as its module is begun, with an empty vector if nothing is registered in it.
    std::map<std::string, std::vector<Registered>> classes;  // by module path
    // Holds classes alone. A plain module such as a namespace has no line here, and its absence is
    // how the shape test knows that a function's first argument is a real argument instead of
    // self.
    std::map<std::string, std::string> natives;              // module path -> native type
    // Lines are kept as text with their indentation and without the function's header. The opening
    // brace on its own line is kept as the first of them, so a wrapper that was read has a body
    // that is not empty.
    std::map<std::string, std::vector<std::string>> bodies;  // wrapper -> its lines
};

// Returns the text after the first `open` up to the next `close`. For a line that holds
// tolua_beginmodule(tolua_S,"D3D_Engine"); with `open` ending in the first quote and `close` a
// quote, the answer is D3D_Engine.
std::string Between(const std::string& line, const std::string& open, char close) {
    // Searches the whole line, so indentation or other text in front does not matter; the first
    // place found is used.
    const size_t at = line.find(open);
    // An absent `open` gives the empty string, and callers rely on it. A module begun with NULL
    // instead of a quoted name gives an empty module name this way, which path() later leaves out.
    if (at == std::string::npos)
        return "";
    // Starts behind the opening text, so that a `close` character which is itself part of `open`,
    // as the quote is, does not end the result at once.
    const size_t from = at + open.size();
    // The length is the distance to `close`. When `close` does not follow, find gives npos, the
    // difference is a huge number, and substr cuts it to the end of the line, so the rest of the
    // line is returned.
    return line.substr(from, line.find(close, from) - from);
}

// The quoted strings and bare words of a call's argument list, in order.
std::vector<std::string> CallArguments(const std::string& line, const std::string& call) {
    // Stays empty when the call is not on the line. Callers that read a fixed index have therefore
    // tested first, by a find or a regular expression, that the call is there.
    std::vector<std::string> out;
    // The bracket is part of the search so that a shorter name does not match the start of a
    // longer one: tolua_isusertype must not be found in tolua_isusertypearray(. The call has to be
    // written without a space before its bracket.
    const size_t at = line.find(call + "(");
    if (at == std::string::npos)
        return out;
    // Gathers the argument being read, without its quotes. Spaces are kept, so the comparison with
    // table names depends on the generated calls having no space after their commas.
    std::string current;
    // Counts brackets opened inside the argument list. In
    // tolua_pushusertype(tolua_S,(void*)tolua_ret,"CEffect") the cast raises it to 1 and lowers it
    // again, so its closing bracket does not end the list and the three arguments are tolua_S,
    // (void*)tolua_ret and CEffect.
    int depth = 0;
    // While this is set, brackets and commas are plain text. It is what keeps a type such as
    // "Array2<int,int>" or "std::map<Int64,IObject*>" together as one argument in spite of its
    // comma.
    bool quoted = false;
    // Starts at the first character after the call's own opening bracket, which is why depth 0
    // means the call's list itself and not something nested in it.
    for (size_t i = at + call.size() + 1; i < line.size(); ++i) {
        // The line is read one character at a time and once from left to right, so each argument
        // is finished before the next one starts.
        const char c = line[i];
        // Quotes switch the mode and are dropped, so a quoted name and a bare word come out alike:
        // "x" and x both give x. There is no handling of an escaped quote; the names in
        // registering and checking calls have none.
        if (c == '"') {
            // The same character opens and closes, so the state just flips; an odd number of
            // quotes would leave the rest of the line counted as quoted.
            quoted = !quoted;
            // Skips the append at the bottom of the loop. Without it the quotes would be part of
            // the argument, and a type read here would differ from the table's plain spelling.
            continue;
        }
        // A nested opening bracket falls through to the append, since it belongs to the argument's
        // text.
        if (!quoted && c == '(')
            ++depth;
        // The decrement runs for each unquoted closing bracket, and the comparison uses the value
        // before it. At depth 1 the test is false, depth becomes 0 and the bracket is added to the
        // argument; at depth 0 the bracket is the call's own and the list is done.
        if (!quoted && c == ')' && depth-- == 0) {
            // The last argument has no comma behind it, so it is added here. An empty list, as in
            // f(), gives one empty string and not an empty vector.
            out.push_back(current);
            // What follows on the line is not read: a second call, a semicolon or a closing
            // bracket of an enclosing if.
            break;
        }
        // A comma splits at depth 0 alone, so a nested call with two arguments of its own still
        // counts as one argument here.
        if (!quoted && c == ',' && depth == 0) {
            // Two commas in a row, or a comma at the start, give an empty string in that place, so
            // later arguments keep their index.
            out.push_back(current);
            // Cleared for the next argument; the comma itself is skipped by the continue and so is
            // in neither.
            current.clear();
            continue;
        }
        // Reached by ordinary characters, by nested brackets and by commas that are quoted or
        // nested.
        current += c;
    }
    // If the line ends before the closing bracket, the argument then being read is left out: f(a,b
    // gives just a. The readers below take arguments by fixed index, so a call has to stand
    // complete on one line of the generated source.
    return out;
}

// Reads a generated binding source as text, line by line, without compiling or running it. Lines
// of static wrapper functions are stored by function name; lines outside them are searched for the
// library's registering calls, which rebuild the module tree through a stack of names. This gives
// the shape as written in the file, argument types and order included, which a Lua state cannot
// tell.
Bindings ReadBindings(const std::string& path) {
    // A file that cannot be opened makes the read loop end at once and leaves the three maps
    // empty. The tests then report it as classes that are not registered, or as no self checks
    // found.
    Bindings b;
    std::ifstream in(path);
    std::string line;
    // The modules now open, outermost first. Each beginmodule adds a name and each endmodule takes
    // one off, so the order of lines in the file decides to which class an entry belongs.
    std::vector<std::string> modules;
    std::string body;
    // Doubles as the state of the reader: null means outside a wrapper, otherwise it points at the
    // vector that receives lines. Adding more wrappers does not move it, since elements of a
    // std::map stay where they are on insertion.
    std::vector<std::string>* lines = nullptr;
    // Fits the exact header of a wrapper, alone on its line and with the parameter named tolua_S.
    // The package's open function has a different header, so it does not match and its lines are
    // searched for registrations below.
    const std::regex function(R"(^static int (\w+)\(lua_State\* tolua_S\)$)");
    std::smatch m;
    // Three questions are asked of each line, in this order: does it start a wrapper, does it lie
    // in a wrapper, does it register something. Changing the order would let code inside a wrapper
    // count as registration.
    while (std::getline(in, line)) {
        // The whole line must match, so a declaration ending in a semicolon is not taken for the
        // start of a body.
        if (std::regex_match(line, m, function)) {
            // Indexing creates the vector when the name is new. A name met again would add its
            // lines to the same vector.
            lines = &b.bodies[m[1]];
            // The header is not stored, so the words of the wrapper's name cannot be met by the
            // later searches through its body.
            continue;
        }
        if (lines) {
            // A closing brace in the first column ends the wrapper. Braces of inner blocks are
            // indented, so they differ from this exact text and stay in the body.
            if (line == "}")
                lines = nullptr;
            else
                lines->push_back(line);
            // A line of a body, its closing brace included, is used up here and does not reach the
            // search for registrations.
            continue;
        }
        // Builds the dotted path from the stack as it is at the moment of the call, since it
        // captures by reference. It hides the function's parameter of the same name, which has
        // already been used to open the file.
        auto path = [&] {
            std::string p;
            // Empty names are skipped, so the outer module without a name leaves no dot in front:
            // the stack "", D3D_Engine, _POINT2 gives D3D_Engine._POINT2, which is how the table
            // writes it.
            for (const std::string& module : modules)
                if (!module.empty())
                    p += (p.empty() ? "" : ".") + module;
            // With nothing but unnamed modules open the result is the empty string, which is the
            // path of what is registered globally.
            return p;
        };
        // The search includes the tolua_S argument, so a mere mention of the function's name
        // elsewhere does not count.
        if (line.find("tolua_beginmodule(tolua_S,") != std::string::npos) {
            // The name is added even when it is empty, as for a module begun with NULL. If it were
            // dropped, the matching endmodule would take a named module off the stack and later
            // entries would land under the wrong path.
            modules.push_back(Between(line, "tolua_beginmodule(tolua_S,\"", '"'));
            // The path is taken after the name has been pushed, so it is the new module's own.
            // Indexing alone makes the entry.
            b.classes[path()];  // a class or module with no entries of its own is registered too
        } else if (line.find("tolua_endmodule(tolua_S)") != std::string::npos) {
            // Tested because pop_back on an empty vector is undefined; an endmodule without a
            // beginning is ignored.
            if (!modules.empty())
                modules.pop_back();
        } else if (line.find("tolua_cclass(tolua_S,") != std::string::npos) {
            // The arguments read are the state, the name in Lua and the native type name; what
            // comes after them, such as the base class and the collector, is not used here.
            const std::vector<std::string> a = CallArguments(line, "tolua_cclass");
            // A call with fewer arguments is passed over, which leaves the class without a native
            // type instead of reading beyond the vector.
            if (a.size() >= 3) {
                // A class is declared before its own module is begun, so the path at this point is
                // that of the module around it and the class's name has to be added.
                const std::string p = path();
                // With CCameraManager open, a class CameraPair whose native name is
                // CCameraManager::CameraPair is stored under CCameraManager.CameraPair. At the top
                // level the path is empty and no dot is written, so IScene is stored as plain
                // IScene. A repeated declaration of the same path replaces the earlier one.
                b.natives[(p.empty() ? "" : p + ".") + a[1]] = a[2];
            }
        } else if (line.find("tolua_function(tolua_S,") != std::string::npos) {
            // Index 1 is the name in Lua and index 2 the wrapper; index 0 is the state, as in the
            // other registering calls.
            const std::vector<std::string> a = CallArguments(line, "tolua_function");
            // A reference into the map, so what is added below lands in the result and not in a
            // copy.
            std::vector<Registered>& entries = b.classes[path()];
            // Overloads are registered one after another under one name, so a method with the same
            // name as the entry just before it is folded into that entry. CInput's Acquire comes
            // as two calls and gives one entry with two wrappers. In _POINT2 the two .add calls
            // have .sub between them and stay two entries. The kind is compared as well, so a
            // function does not join a variable of the same name.
            if (!entries.empty() && entries.back().name == a[1] && entries.back().kind == Kind::Method)
                entries.back().functions.push_back(a[2]);
            else
                entries.push_back({a[1], Kind::Method, {a[2]}});
        } else if (line.find("tolua_variable(tolua_S,") != std::string::npos) {
            // Index 2 is the getter and index 3 the setter or the word NULL.
            const std::vector<std::string> a = CallArguments(line, "tolua_variable");
            // NULL in place of a setter is what makes a variable read-only, and it is how the
            // table's R rows, such as BONE's iParentBoneID, are told from V rows. Just the getter
            // is kept: its push shows the variable's type. A setter that appears or goes changes
            // the kind and so fails the test.
            b.classes[path()].push_back({a[1], a[3] == "NULL" ? Kind::ReadOnly : Kind::Variable, {a[2]}});
        } else if (line.find("tolua_array(tolua_S,") != std::string::npos) {
            // An array is a kind of its own, so that a plain variable turned into an array, or the
            // other way round, shows as a difference of kind.
            const std::vector<std::string> a = CallArguments(line, "tolua_array");
            b.classes[path()].push_back({a[1], Kind::Array, {a[4]}});
        } else if (line.find("tolua_constant(tolua_S,") != std::string::npos) {
            // The value argument is ignored; the table lists constants by name and kind, so a
            // changed number does not fail here.
            const std::vector<std::string> a = CallArguments(line, "tolua_constant");
            // Constants keep their place among the other entries, since the comparison of names
            // covers every kind in one sequence.
            b.classes[path()].push_back({a[1], Kind::Constant, {}});
        }
    }
    // Modules left open at the end of the file are not reported; the maps hold what was read up to
    // there.
    return b;
}

// Finds the lines that carry a wrapper's checks and pushes. A function with the same name and
// _native at the end is preferred, so when a registered wrapper stands in front of such a
// function, the shape is read from the latter.
const std::vector<std::string>& Body(const Bindings& b, const std::string& wrapper) {
    // Gives the function something lasting to return a reference to when the wrapper is unknown.
    // Callers see an empty body, which ExpectShape reports together with the wrapper's name.
    static const std::vector<std::string> none;
    // The name is put together from the registered one, so the link between the two functions is a
    // matter of spelling and nothing else. Renaming one of them sends the search on to the plain
    // wrapper.
    auto native = b.bodies.find(wrapper + "_native");
    // Found here, the plain wrapper is not looked at, even if it holds checks or pushes of its
    // own.
    if (native != b.bodies.end())
        return native->second;
    // The usual case, a wrapper that does its own checking.
    auto plain = b.bodies.find(wrapper);
    return plain != b.bodies.end() ? plain->second : none;
}

// The arguments a wrapper checks, in position order; position 1 left out when it is the class
// itself (self, or the class table of a static entry).
std::vector<std::string> CheckedArguments(const std::vector<std::string>& body, const std::string& native) {
    // One item per checked argument, in the order of the lines. The positions themselves are not
    // stored, so it is the order of the checks in the wrapper that gives the argument order.
    std::vector<std::string> out;
    // The exclamation mark is part of the pattern, so a check counts when the wrapper tests for
    // its failure. A call without it, such as tolua_isvaluenil in front of an or, is passed over,
    // and the usertype check behind it on the same line is the one found. The optional client_
    // prefix lets the client's own checks be read like the library's.
    const std::regex check(R"(!(?:client_)?tolua_(is\w+)\(tolua_S,(\d+),(.*)$)");
    std::smatch m;
    for (const std::string& line : body) {
        // The checks come before the jump to the error label, and the work of the wrapper after
        // it. Stopping here keeps tests made later in the body, on values already accepted, out of
        // the argument list.
        if (line.find("goto tolua_lerror") != std::string::npos)
            break;
        // Lines without a check, such as the opening brace, the error variable or preprocessor
        // lines, are passed over. The search yields one check per line, so each has to stand on a
        // line of its own.
        if (!std::regex_search(line, m, check))
            continue;
        // The name without its prefix, for example isnumber or isusertype. The client's variant
        // and the library's therefore end up as the same kind.
        const std::string kind = m[1];
        // The pattern allows digits alone in this place, so the conversion has a number to read.
        // Position 1 is the first value on the Lua stack, which for a method called with a colon
        // is the object.
        const int position = std::stoi(m[2]);
        // The full name is put together again, prefix included, so that CallArguments starts at
        // the matched call. The result is indexed as in the C call: 0 is the state, 1 the
        // position, and the rest depends on the kind.
        const std::vector<std::string> a = CallArguments(
            line, line.find("client_tolua_") != std::string::npos ? "client_tolua_" + kind : "tolua_" + kind);
        // This check says that no further argument follows. It closes the list and is not an
        // argument, so it must not add an item.
        if (kind == "isnoobj")
            continue;
        std::string type;
        std::string def;
        // Both take the type name first and the default flag after it:
        // tolua_isusertype(tolua_S,2,"const D3D_Engine::_POINT3",0,&tolua_err) gives that type
        // with its const and the flag 0. A const added or lost in the bindings is therefore a
        // difference.
        if (kind == "isusertype" || kind == "isusertable") {
            // The type is the native spelling with colons, not the dotted path that scripts use.
            type = a[2];
            def = a[3];
        } else if (kind == "isusertypearray") {
            // An array check has the length between type and flag, so the item becomes the type
            // with the length in square brackets, and the flag moves one place on.
            type = a[2] + "[" + a[3] + "]";
            def = a[4];
        } else {
            // Plain kinds are given the table's short words, and both string checks come out as
            // "string". A kind without a word of its own keeps its name, which is why the table
            // writes "isuserdata" for the colour of the shapes' Render.
            type = kind == "isnumber"                            ? "number"
                   : kind == "isstring" || kind == "iscppstring" ? "string"
                   : kind == "isboolean"                         ? "boolean"
                   : kind == "istable"                           ? "table"
                                                                 : kind;
            // Checks of plain kinds have no type name, so the flag follows the position directly:
            // tolua_isboolean(tolua_S,3,1,&tolua_err) has 1 at index 2.
            def = a[2];
        }
        // Leaves out what the script does not write as an argument. For a static entry position 1
        // is the class table, for a method it is the object, const or not. The position matters:
        // Shape's IntersectShapes loses the class table at 1 but keeps its two const shapes at 2
        // and 3, though they are of the class's own type. With an empty `native`, as for a plain
        // module, a usertype in position 1 is kept.
        if (position == 1 && (kind == "isusertable" || type == native || type == "const " + native))
            continue;
        // The flag 1 marks an argument that may be left out. A boolean with it becomes "boolean=",
        // one with 0 stays "boolean", so an argument that loses or gains its default fails the
        // comparison.
        out.push_back(type + (def == "1" ? "=" : ""));
    }
    return out;
}

// What a wrapper pushes, in order: "new T" for an object given to Lua's collector.
std::vector<std::string> PushedResults(const std::vector<std::string>& body) {
    // Several pushes give several items, which covers functions with more than one result: a
    // method that answers a boolean and also hands back a changed number gives "boolean",
    // "number".
    std::vector<std::string> out;
    // Catches the library's push functions by their common beginning; the rest of the name tells
    // what is pushed. Values pushed through the plain Lua interface do not match and are not
    // listed.
    const std::regex push(R"(tolua_push(\w+)\(tolua_S,)");
    std::smatch m;
    // A result by value is written twice in the wrapper, once for each side of the conditional.
    // Without this flag the object would be counted as two results.
    bool otherBranch = false;  // the C branch of "#ifdef __cplusplus", which pushes the same again
    // Runs by index because the line after a push decides whether the script owns the object.
    for (size_t i = 0; i < body.size(); ++i) {
        // The lines are handled as text, so a condition is not evaluated: of two sides the first
        // is taken, and a push that stands outside a conditional counts as usual.
        if (body[i].find("#else") != std::string::npos)
            otherBranch = true;
        else if (body[i].find("#endif") != std::string::npos)
            otherBranch = false;
        // The flag is tested first, so the second side is not even searched. As with the checks,
        // one push per line is read.
        if (otherBranch || !std::regex_search(body[i], m, push))
            continue;
        // What follows the common beginning, for example number, cppstring, usertype or
        // fieldnumber.
        const std::string kind = m[1];
        // Compares the first five letters, so the field pushes for numbers, usertypes and other
        // kinds are covered together. This is why IntersectSegment, which takes a table, lists
        // just its boolean and number.
        if (kind.compare(0, 5, "field") == 0)
            continue;  // written back into a table argument, not a result
        // An object needs its type name, which is in the call's arguments and not in the
        // function's name.
        if (kind == "usertype") {
            // The type is the last argument, taken with back() so that the form of the object
            // expression in front of it does not matter.
            const std::vector<std::string> a = CallArguments(body[i], "tolua_pushusertype");
            // Ownership shows in the line after the push, which hands the object to Lua's
            // collector. The index is tested first, since the push may be the last line of the
            // body. The two lines must follow each other directly, otherwise the result reads as a
            // borrowed object.
            const bool owned = i + 1 < body.size() && body[i + 1].find("tolua_register_gc") != std::string::npos;
            // GetMousePosition gives "new D3D_Engine::_POINT2_INT", a copy the collector frees,
            // while GetCamera gives plain "D3D_Engine::CAMERA". The same rule separates new_local
            // from new. A wrapper that starts or stops handing its object over therefore fails,
            // though the type is unchanged.
            out.push_back((owned ? "new " : "") + a.back());
        } else {
            // Both string pushes become "string". A kind without a word here passes through under
            // its own name, which is where "value" in rows such as getTarget comes from: the
            // wrapper pushes a value whose type is settled at run time.
            out.push_back(kind == "number"                          ? "number"
                          : kind == "boolean"                       ? "boolean"
                          : kind == "string" || kind == "cppstring" ? "string"
                                                                    : kind);
        }
    }
    // An empty list means the wrapper pushes nothing, which matches {} in the table.
    return out;
}

// Writes a list as one short text, so that a failed comparison prints two readable signatures:
// {"number", "boolean="} becomes (number, boolean=) and an empty list becomes ().
std::string Describe(const std::vector<std::string>& list) {
    // Empty until the first item is added, which is how the loop knows where no separator is
    // needed.
    std::string out;
    // Items are parted by a comma and a space. Type names such as Array2<int,int> have a comma
    // without a space, so the border between two items stays visible in the text.
    for (const std::string& item : list)
        out += (out.empty() ? "" : ", ") + item;
    // The brackets make an empty list visible in the test's message, where an empty string would
    // be easy to miss.
    return "(" + out + ")";
}

// Picks the parsed file for a row's package. A name other than "engine" gets the game's bindings,
// so a misspelt package shows up as a class that is not registered there, not as an error of its
// own.
const Bindings& PackageBindings(const std::string& package) {
    // Read once on the first call and kept, so the tests share one parse however many rows ask for
    // it. Both files are read at that moment, whichever package was asked for.
    static const Bindings engine = ReadBindings(SCRIPT_ENGINE_BINDINGS);
    // The macro holds the path of the game package's generated source, as the one above does for
    // the engine's. The two results stay apart, so a class is looked up in the package its row
    // names and not in the other.
    static const Bindings game = ReadBindings(SCRIPT_GAME_BINDINGS);
    // Returned by reference, so the vectors and iterators taken from it in the tests stay valid
    // while they loop.
    return package == "engine" ? engine : game;
}

// One entry's kind and shape against what the bindings register for it; a method's first argument
// is self when it is checked for `native`.
void ExpectShape(const Bindings& b, const Registered& r, const Entry& e, const std::string& native) {
    // Adds the entry's name to each failure reported until the function returns. The callers have
    // set a trace with the class already, so a message shows class and entry together.
    SCOPED_TRACE(e.name);
    // A wrong kind is reported and the comparison goes on by the table's kind. This is the check
    // that notices a variable that lost its setter, since the getter's push would look the same.
    EXPECT_EQ(r.kind, e.kind);
    // These three kinds are read through a getter, so the type is what the getter pushes. An inner
    // object is pushed without being handed to the collector, so it is listed as plain
    // "D3D_Engine::_POINT3" and not as "new".
    if (e.kind == Kind::Variable || e.kind == Kind::ReadOnly || e.kind == Kind::Array) {
        // Compares the lists themselves. For V("x", "number") the getter has to push exactly one
        // number; pushing nothing or something more differs too.
        EXPECT_EQ(PushedResults(Body(b, r.functions[0])), e.results);
        // The setter's argument is not compared; what the test knows of the setter is whether
        // there is one.
        return;
    }
    // A constant has no wrapper, so name and kind are all there is to compare.
    if (e.kind != Kind::Method)
        return;
    // Fatal for this entry, because the loop below uses one index for both lists. The ASSERT
    // returns from this function alone, so the remaining entries of the class are still checked by
    // the caller.
    ASSERT_EQ(r.functions.size(), e.overloads.size()) << "overloads";
    // Overloads are compared by position, so two that change places fail even if both are still
    // there. The order has meaning for scripts: the library tries the overload registered last
    // first and falls back to the one before it when the checks fail. In GetMesh the string form
    // stands before the number form for that reason.
    for (size_t k = 0; k < r.functions.size(); ++k) {
        // With a _native function beside the wrapper, these are the lines of that function.
        const std::vector<std::string>& body = Body(b, r.functions[k]);
        // Empty means that a registered name was not found among the functions read, as a body
        // that was read holds at least its opening brace. Stopping here avoids a misleading
        // message about missing arguments.
        ASSERT_FALSE(body.empty()) << r.functions[k];
        // Overloads share one list of results unless the entry gives a list for each. In the
        // second case overloadResults needs as many items as there are overloads, in the same
        // order.
        const std::vector<std::string>& results = e.overloadResults.empty() ? e.results : e.overloadResults[k];
        // `native` decides what counts as self: the class's own type for an ordinary row, the
        // library class for an entry added to it. Overloads are counted from 1 in the message.
        EXPECT_EQ(Describe(CheckedArguments(body, native)), Describe(e.overloads[k])) << "overload " << k + 1;
        // Arguments and results are separate expectations, so an overload that differs in both is
        // reported with both at once.
        EXPECT_EQ(Describe(PushedResults(body)), Describe(results)) << "overload " << k + 1;
    }
}

// Walks the whole table and holds each class against the parsed bindings, first the names in
// order, then the shape of each entry. It works on the text of the generated files, so it sees
// argument types, defaults and ownership, which the tests on an open state do not.
TEST(ScriptSurfaceTable, TheGeneratedBindingsHaveTheTablesShape) {
    // A failed ASSERT in this body ends the test at that class. Differences of shape do not end
    // it, because they are reported inside ExpectShape, so several can show in one run.
    for (const ClassRows& rows : Surface()) {
        // Names the class in each failure below; it goes out of scope with the turn of the loop.
        SCOPED_TRACE(rows.path);
        // Each row carries its own package, so engine and game classes may be mixed freely in the
        // lists.
        const Bindings& b = PackageBindings(rows.package);
        // May be the end of the map: a class can be declared without a module of its own being
        // read, and then the lookup of its native type below is what shows that it is registered.
        auto found = b.classes.find(rows.path);
        // A module's own functions, variables and constants are rows of its path; it has no native type,
        // so each function's first argument is an argument, not self.
        const auto found_native = b.natives.find(rows.path);
        // A class registered without members (a type scripts only pass on) has no entries.
        ASSERT_TRUE(found != b.classes.end() || found_native != b.natives.end()) << "not registered";
        // An empty string is not equal to a type read from a check, so for a plain module a
        // usertype in first position stays in the argument list.
        const std::string native = found_native != b.natives.end() ? found_native->second : "";
        // Stands in for a class that has no module, so that both sides of the choice below are
        // lasting objects of the same const type and `registered` can be a reference without a
        // copy.
        static const std::vector<Registered> none;
        // A class without entries gives an empty list here, which equals a row without entries in
        // the table and differs from one that expects some.
        const std::vector<Registered>& registered = found != b.classes.end() ? found->second : none;
        // Names are gathered on both sides so that a difference prints the two whole lists. A
        // lost, added or moved entry is then visible at a glance, which a comparison entry by
        // entry would hide behind a run of shifted names.
        std::vector<std::string> names, expectedNames;
        // Repeated names stay in the list, as with the two .add entries of a point; each has its
        // own place.
        for (const Registered& r : registered)
            names.push_back(r.name);
        // Overloads are not counted here: a method with two of them is one name, as it is one
        // entry on the other side.
        for (const Entry& e : rows.entries)
            expectedNames.push_back(e.name);
        // Fatal because the loop below uses one index for both lists and needs them equally long.
        // It also ensures that entries of the same name are compared, not just entries in the same
        // place.
        ASSERT_EQ(names, expectedNames) << "the entries in registration order";
        // By now entry i of the bindings and entry i of the table have the same name, so each
        // shape is compared with its own counterpart even where a name occurs twice.
        for (size_t i = 0; i < registered.size(); ++i)
            ExpectShape(b, registered[i], rows.entries[i], native);
    }
}

// Looser than the test above: the listed entries must be there, in the table's order and with the
// right shape, but others may stand between them. An entry that the table does not list is not
// reported here.
TEST(ScriptSurfaceTable, TheGeneratedBindingsHoldTheEntriesAddedToTheLibrarysClasses) {
    // These rows have two places: `path` is the library class that finally gets the entries,
    // `staged` the module in which the bindings register them.
    for (const AddedRows& rows : GuiAddedRows()) {
        // Shows both places, since the path a script uses is not the one to look for in the
        // generated file.
        SCOPED_TRACE(std::string(rows.path) + " (registered in " + rows.staged + ")");
        // The same parsed files as in the test above; staged modules are read like other modules
        // and need no special handling in ReadBindings.
        const Bindings& b = PackageBindings(rows.package);
        // Looks for the staging module, not for the class that scripts see.
        auto found = b.classes.find(rows.staged);
        // Fatal, since the next line reads through the iterator.
        ASSERT_NE(found, b.classes.end()) << "not registered";
        // May hold more than the row lists, so it is searched below instead of being compared
        // index by index.
        const std::vector<Registered>& registered = found->second;
        // The first registration not yet passed. It moves forward alone, and that is what turns
        // the search by name into a check of the order.
        size_t next = 0;
        // Overloads again count as one entry: neighbouring registrations of one name were merged
        // when the file was read.
        for (const Entry& e : rows.entries) {
            // Starts behind the previous match. With a, b, c registered and a, c in the table, a
            // is found at 0, the search goes on at 1 and finds c at 2. With c, a in the table, c
            // is found at 2 and the search for a begins at 3, the end.
            size_t at = next;
            // The size is tested first, so a name that is not there stops the loop at the end
            // instead of reading beyond it.
            while (at < registered.size() && registered[at].name != e.name)
                ++at;
            // Reaching the end has two causes that look alike from here, hence the two in the
            // message. Fatal because the next line uses the index.
            ASSERT_LT(at, registered.size()) << e.name << ": missing, or registered before the entry above it";
            // Self is checked for the library's class, not for a type of the staging module, so
            // the row brings the native name along and the map of native types is not asked.
            ExpectShape(b, registered[at], e, rows.self);
            // Moves beyond the match, so two rows of the same name have to be met by two
            // registrations.
            next = at + 1;
        }
    }
}

// A method called on nil names the bound native function: its entry's own name (an entry bound
// through a helper stands for that name, not the helper's), an operator its operator. Every wrapper
// of both packages that checks its self is held to it.
TEST(ScriptSurfaceTable, EverySelfCheckNamesTheEntrysNativeFunction) {
    // Operators are registered under the library's dotted names, while the message in a wrapper
    // has the C++ operator. Names that are not in this map are expected to appear in the message
    // unchanged.
    const std::map<std::string, std::string> operators = {
        {".add", "operator+"}, {".sub", "operator-"},   {".mul", "operator*"},    {".div", "operator/"},
        {".eq", "operator=="}, {".geti", "operator[]"}, {".seti", "operator&[]"},
    };
    // Covers whole packages and not the table: whatever is registered is looked at, so a class
    // without a row is held to the rule as well.
    for (const char* package : {"engine", "game"}) {
        // Tells the two packages apart in the counts at the end, whose messages would otherwise be
        // the same.
        SCOPED_TRACE(package);
        // Takes the const char* through a temporary string; the reference returned is to a static
        // and does not depend on it.
        const Bindings& b = PackageBindings(package);
        // Starts anew for each package, because it is compared with the number of messages in that
        // package's file.
        int checked = 0;
        // Includes the staged modules of the entries added to the library's classes, since they
        // are paths like any other.
        for (const auto& [path, entries] : b.classes) {
            // Constants have no functions and so pass through the next loop without a turn.
            // Variables come with their getter.
            for (const Registered& r : entries) {
                // Each overload is a wrapper with its own message, so each is looked at; a wrong
                // name in the second one would not show in the first.
                for (const std::string& wrapper : r.functions) {
                    // Stays empty when the wrapper has no such message, which is how static
                    // functions and constructors are recognised.
                    std::string named;
                    // Goes through Body, so a wrapper with a _native function beside it is judged
                    // by that function's message.
                    for (const std::string& line : Body(b, wrapper)) {
                        // The words "in function" are part of the search, so a self message worded
                        // differently, for instance about accessing a variable, is not counted as
                        // one of these.
                        if (line.find("invalid 'self' in function '") != std::string::npos) {
                            // The name ends at the next single quote. For "invalid 'self' in
                            // function 'GetID'" the result is GetID.
                            named = Between(line, "invalid 'self' in function '", '\'');
                            // The first message of a wrapper is the one compared. A second one in
                            // the same body would still be counted further down and make the
                            // totals differ.
                            break;
                        }
                    }
                    // Wrappers without a self check are skipped and not counted, so they do not
                    // disturb the comparison of totals.
                    if (named.empty())
                        continue;
                    // Counted whether or not the name turns out right, so a wrong name fails on
                    // its own line below and does not also upset the total.
                    ++checked;
                    // The script's name is looked up, not the one in the message, so .add is
                    // expected to say operator+ whatever the wrapper is called.
                    const auto op = operators.find(r.name);
                    // An entry bound through a helper function fails if the message has the
                    // helper's name, because r.name is what the script wrote. The path in the
                    // output is needed here, as no trace names the class.
                    EXPECT_EQ(named, op != operators.end() ? op->second : r.name) << path << "." << r.name;
                }
            }
        }
        // Every self check the package's wrappers hold was read above, and there are some.
        int written = 0;
        // Counts the messages directly in the stored lines, without going through the
        // registrations, so that the two counts come about in different ways.
        for (const auto& [wrapper, lines] : b.bodies)
            for (const std::string& line : lines)
                written += line.find("invalid 'self' in function '") != std::string::npos;
        // Without this, a file that could not be read would give 0 on both sides and the equality
        // below would hold with nothing checked.
        EXPECT_GT(written, 0);
        // The counts agree when each message was reached once through a registered entry. They
        // differ if a wrapper with a self check is in the file but registered nowhere, if one body
        // holds two messages, or if one wrapper is registered under two names.
        EXPECT_EQ(checked, written);
    }
}

// Fixture for the tests that ask a live Lua state instead of the generated text. It adds the
// choice of packages; the state and the Run, Eval and L helpers come from the base class.
class ScriptSurfaceTableState : public scripttest::ScriptBindingTest {
protected:
    // Runs before each test of the fixture, so a test does not see globals that another one has
    // set in its own state.
    void SetUp() override {
        // Comes before the base class's SetUp, so the list is in place when that runs; set
        // afterwards, it would be too late for a state prepared there. Both packages are named
        // because the table has rows for each.
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        // Called explicitly, as an override replaces the base version. Without the call the base
        // class's preparation for the test would not take place.
        scripttest::ScriptBindingTest::SetUp();
    }
};

// How a script reaches an entry: methods as functions, variables by their getter (and setter unless
// read-only), constants as numbers.
constexpr char kEntryOfState[] = R"(
    function Entry(path, name)
      local t = _G
      for part in string.gmatch(path, "[^.]+") do t = t and t[part] end
      if type(t) ~= "table" then return "no class" end
      local get, set = rawget(t, ".get"), rawget(t, ".set")
      if get and get[name] then return set and set[name] and "variable" or "readonly" end
      local value = t[name]
      return type(value) == "number" and "constant" or type(value)
    end
)";

// Gives the word that the Lua function Entry returns for a healthy entry of this kind, so that the
// tests can compare strings. Entry has further answers, "no class" and the name of a Lua type such
// as "nil", which match no kind and so fail with a telling text.
const char* Reached(Kind kind) {
    // Follows the order in which Entry decides: getters first, then plain values. "readonly" means
    // a getter without a setter, "variable" both. What is left over is a constant, which Entry
    // knows by its value being a number.
    return kind == Kind::Method     ? "function"
           : kind == Kind::Variable ? "variable"
           // An array is reached through its getter alone, which hands out the proxy.
           : kind == Kind::ReadOnly || kind == Kind::Array ? "readonly"
                                                           : "constant";
}

// The open packages hold each entry of the table where a script reaches it.
TEST_F(ScriptSurfaceTableState, AnOpenStateHoldsEveryEntryOfTheTable) {
    // The helper is defined in the state first. Run answers with an empty string when the chunk
    // went through, and other text fails the test here, before each lookup would fail for want of
    // the function.
    ASSERT_EQ(Run(kEntryOfState), "");
    // Uses the dotted path from the row as a path through nested Lua tables from _G, so
    // D3D_Engine._POINT3 is looked up as the table _POINT3 in the table D3D_Engine. The package is
    // not needed, since both are open in one state.
    for (const ClassRows& rows : Surface()) {
        // A row without entries passes without a question being asked, so a class that scripts
        // just hand on is covered by the test on the bindings alone.
        for (const Entry& e : rows.entries) {
            // Failures are non-fatal here, so one run lists each entry that cannot be reached,
            // named by path and entry.
            SCOPED_TRACE(std::string(rows.path) + "." + e.name);
            // The names are set in single quotes inside the Lua text, so they must not contain
            // one. This shows that a name can be reached and as what kind. Number, order and types
            // of overloads cannot be seen from Lua and are left to the test on the bindings, and
            // so is where an entry is defined, as the plain index t[name] may also be answered
            // through a metatable.
            EXPECT_EQ(Eval("Entry('" + std::string(rows.path) + "', '" + e.name + "')"), Reached(e.kind));
        }
    }
}

// The entries added to the library's classes wait in the registry, where the package leaves its table
// for the GUI manager to copy them into the classes once the GUI starts; they are reached there.
TEST_F(ScriptSurfaceTableState, AnOpenStateHoldsTheEntriesAddedToTheLibrarysClasses) {
    // Each test defines the helper itself, since it is a global of the state that belongs to that
    // test.
    ASSERT_EQ(Run(kEntryOfState), "");
    // Pushes the table the package has left in the registry under this key, or nil if there is
    // none. Scripts cannot reach the registry, so the lookup has to be done through the C
    // interface.
    lua_getfield(L(), LUA_REGISTRYINDEX, gui::kGuiClassMethodsKey);
    // Takes the value off the stack again, which leaves the stack as it was, and gives it a global
    // name that Entry can start from, since Entry walks from _G. With nil in place of the table,
    // each lookup through this name ends in "no class".
    lua_setglobal(L(), "GuiClassMethods");
    // Goes by the rows for the added entries, the same ones the test on the bindings uses, so a
    // new row is checked in both ways.
    for (const AddedRows& rows : GuiAddedRows()) {
        // The order does not matter here, as each entry is looked up by its name.
        for (const Entry& e : rows.entries) {
            // Names the class that scripts will see, although the lookup below goes to the staging
            // table.
            SCOPED_TRACE(std::string(rows.path) + "." + e.name);
            // The staged path is used because in this state the entries have not been copied into
            // the library's classes. Looked up under rows.path, they would not show whether the
            // package had supplied them.
            EXPECT_EQ(Eval("Entry('" + std::string(rows.staged) + "', '" + e.name + "')"), Reached(e.kind));
        }
    }
}

}  // namespace
}  // namespace scriptsurface
