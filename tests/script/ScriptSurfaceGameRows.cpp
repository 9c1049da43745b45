// Rows of the script surface table: the game package's containers, game objects, nested records and
// classes without entries, and its global and module functions, variables and constants.
#include "ScriptSurfaceRows.h"

namespace scriptsurface {

namespace {

// A data-table record: its cells x, y, z, w (as many as the name's ArrayN says), each a read-write
// number whether the cell is an int or a float.
ClassRows Record(const char* path) {
    static const char* const cells[] = {"x", "y", "z", "w"};
    const int count = path[5] - '0';
    ClassRows rows{"game", path, {}};
    for (int i = 0; i < count; ++i)
        rows.entries.push_back(V(cells[i], "number"));
    return rows;
}

// A data-table vector: its size and numeric indexing; a record element is read as an owned copy and
// written by value, a number element as a number.
ClassRows MetaVector(const char* path, const std::string& element) {
    const bool record = element != "number";
    return {"game",
            path,
            {
                M("size", {{}}, {"number"}),
                M(".seti", {{"number", element}}, {}),
                M(".geti", {{"number"}}, {record ? "new " + element : element}),
            }};
}

// A map iterator: the key and the value at its place, a step along the key order and equality.
ClassRows MapIterator(const char* path, const std::string& native, const std::string& key, const std::string& value) {
    return {"game",
            path,
            {
                M("first", {{}}, {key}),
                M("second", {{}}, {value}),
                M("next", {{}}, {}),
                M(".eq", {{"const " + native}}, {"boolean"}),
            }};
}

ClassRows StdVector(const char* path, const std::string& element) {
    return {"game",
            path,
            {
                M("size", {{}}, {"number"}),
                M(".seti", {{"number", element}}, {}),
                M(".geti", {{"number"}}, {"new " + element}),
            }};
}

ClassRows StdMap(const char* path, const std::string& iterator) {
    return {"game",
            path,
            {
                M("size", {{}}, {"number"}),
                M("begin", {{}}, {"new " + iterator}),
                M("end", {{}}, {"new " + iterator}),
                M("erase", {{iterator}}, {}),
            }};
}

}  // namespace

const std::vector<ClassRows>& GameRows() {
    static const std::vector<ClassRows> rows = {
        // The data tables' containers.
        Record("Array2_int_int_"),
        Record("Array2_int_float_"),
        Record("Array2_float_float_"),
        Record("Array2_float_int_"),
        Record("Array3_int_int_int_"),
        Record("Array3_int_int_float_"),
        Record("Array3_int_float_float_"),
        Record("Array3_float_float_float_"),
        Record("Array3_float_float_int_"),
        Record("Array3_float_int_int_"),
        Record("Array3_int_float_int_"),
        Record("Array4_int_int_int_int_"),
        Record("Array4_int_int_int_float_"),
        Record("Array4_int_int_float_float_"),
        Record("Array4_int_float_float_float_"),
        Record("Array4_float_float_float_float_"),
        Record("Array4_float_float_float_int_"),
        Record("Array4_float_float_int_int_"),
        Record("Array4_float_int_int_int_"),
        Record("Array4_int_int_float_int_"),
        Record("Array4_int_float_float_int_"),
        Record("Array4_int_float_int_int_"),
        Record("Array4_float_float_int_float_"),
        Record("Array4_float_int_int_float_"),
        Record("Array4_float_int_float_float_"),
        MetaVector("MetaVector_int_", "number"),
        MetaVector("MetaVector_float_", "number"),
        MetaVector("MetaVector_Array2_int_int___", "Array2<int,int>"),
        MetaVector("MetaVector_Array2_int_float___", "Array2<int,float>"),
        MetaVector("MetaVector_Array3_int_int_float___", "Array3<int,int,float>"),
        MetaVector("MetaVector_Array3_int_float_int___", "Array3<int,float,int>"),
        MapIterator("MapIterator_int_CMetaData__", "MapIterator<int,CMetaData*>", "number", "CMetaData"),
        MapIterator("MapIterator_int_CGameObject__EffectStruct_", "MapIterator<int,CGameObject::EffectStruct>",
                    "number", "new CGameObject::EffectStruct"),
        MapIterator("MapIterator_Int64_IObject__", "MapIterator<Int64,IObject*>", "new Int64", "IObject"),
        StdVector("std.vector_D3D_Engine__FINGERSTATUS_", "D3D_Engine::FINGERSTATUS"),
        // The GUI library's rectangle is its Rect<float> (a template since 0.8), so the vector's name
        // and element are the instantiation's (the game's own bindings: vector_CEGUI__Rect_ of
        // CEGUI::Rect).
        StdVector("std.vector_CEGUI__Rect_float___", "CEGUI::Rect<float>"),
        StdMap("std.map_int_CMetaData__", "MapIterator<int,CMetaData*>"),
        StdMap("std.map_int_CGameObject__EffectStruct_", "MapIterator<int,CGameObject::EffectStruct>"),
        StdMap("std.map_Int64_IObject__", "MapIterator<Int64,IObject*>"),
        // The classes' nested records and the game objects.
        {"game",
         "CRenderableObj.ModelInfo",
         {
             M("new", {{}}, {"CRenderableObj::ModelInfo"}),
             M("new_local", {{}}, {"new CRenderableObj::ModelInfo"}),
             M(".call", {{}}, {"new CRenderableObj::ModelInfo"}),
             // Added: frees a part made with new, which nothing else would free.
             M("delete", {{}}, {}),
             V("iModelID", "number"),
             V("iMaterialID", "number"),
             V("pModel", "CRoleModelInfo"),
             V("pMaterial", "CMaterialInfo"),
             V("bWeaponFlag", "boolean"),
             M("Reset", {{}}, {}),
         }},
        {"game",
         "CRenderableObj.ModelInfoList",
         {
             M("new", {{}}, {"CRenderableObj::ModelInfoList"}),
             M("new_local", {{}}, {"new CRenderableObj::ModelInfoList"}),
             M(".call", {{}}, {"new CRenderableObj::ModelInfoList"}),
             // Added: frees a list made with new, as for the parts.
             M("delete", {{}}, {}),
             M("Add", {{"const CRenderableObj::ModelInfo"}}, {}),
         }},
        {"game",
         "CGameObject",
         {
             M("EffectItBegin", {{}}, {"new CGameObject::Iterator"}),
             M("ConvertFromIObject", {{"IObject"}}, {"CGameObject"}),
             M("Initialize", {{}}, {"boolean"}),
             M("Release", {{}}, {}),
             M("Reset", {{}}, {}),
             M("LogicEffects", {{"number"}}, {}),
             M("LogicBoundingBox", {{}}, {}),
             M("CalcEmissiveFromEffect", {{}}, {}),
             M("GetLightAmbient", {{}}, {"new CGameObject::LightBackup"}),
             M("SetLightAmbient",
               {{"D3D_Engine::_FRGB", "number", "D3D_Engine::_FRGB", "number"}, {"CGameObject::LightBackup"}}, {}),
             M("SetActionEndFlag", {{"boolean", "boolean"}}, {}),
             // The package's Lua shim in front of it gives the two numbers 0 and 1, the two flags true and
             // the in-and-out value 0 when a script leaves them out, so that the value always follows.
             M("PlayAction", {{"number", "number", "number", "boolean", "boolean", "number"}}, {"boolean", "number"}),
             M("StopAction", {{"number"}}, {}),
             M("SetActionBlendFlag", {{"boolean"}}, {"boolean"}),
             M("GetActionTime", {{"number", "number="}}, {"number"}),
             // The segment is a table of two points, read one by one.
             M("IntersectSegment", {{"table", "number"}}, {"boolean", "number"}),
             // The hit point is the engine's _POINT3, which scripts can make and read (the game's own
             // bindings: a class-less Vector3, to which a script would re-type it with tolua.cast).
             M("IntersectSegmentOBB", {{"table", "D3D_Engine::_POINT3"}}, {"boolean"}),
             M("SetRadius", {{"number"}}, {}),
             M("GetRadius", {{}}, {"number"}),
             M("SetHigh", {{"number"}}, {}),
             M("GetHigh", {{}}, {"number"}),
             M("SetRenderFlag", {{"boolean"}}, {}),
             M("GetRenderFlag", {{}}, {"boolean"}),
             M("SetSceneID", {{"number", "number"}}, {}),
             M("GetMetaSceneID", {{}}, {"number"}),
             M("GetSceneLineID", {{}}, {"number"}),
             M("SetEnterEndEffects", {{"number", "number", "number", "boolean", "Int64", "const D3D_Engine::_POINT3="}},
               {}),
             M("PlayEffect", {{"number", "CGameObject::EffectTargets", "number=", "number=", "number=", "number="}},
               {"number"}),
             M("SetEffectEndEffectID", {{"number"}}, {}),
             M("RequestStopEffect", {{"number", "boolean="}}, {}),
             M("HaveEffect", {{"number"}}, {"boolean"}),
             M("SetDirection", {{"D3D_Engine::_POINT3", "number="}}, {}),
             M("SetPosition", {{"D3D_Engine::_POINT3"}}, {}),
             M("OffsetPosition", {{"number", "number", "number"}}, {}),
             M("UnloadCurrentModel", {{}}, {}),
             M("LoadBindPointAnimate", {{"number"}}, {"boolean"}),
             M("ComputeBindPointAnimate", {{}}, {}),
             M("GetCurrentPointPos", {{"string"}}, {"new D3D_Engine::_POINT3"}),
             M("GetCurrentPointPos_Screen", {{"string"}}, {"new D3D_Engine::_POINT2_INT"}),
             M("SetEffectOffsetFlag", {{"boolean"}}, {}),
             M("GetRenderObj", {{}}, {"CRenderableObj"}),
             M("SetScale", {{"number"}}, {}),
             M("GetScale", {{}}, {"number"}),
             M("GetRenderAlpha", {{}}, {"number"}),
             M("GetIntersectBoxs", {{}}, {"CIntersectBoxs"}),
             M("GetCurPosLighting", {{"number"}}, {"number"}),
             M("HaveEmissiveColor", {{}}, {"boolean"}),
             // The engine's _FRGB, whose channels a script reads (the game's own bindings: FRGB, a type no
             // package maps).
             M("GetEmissiveColor", {{}}, {"new D3D_Engine::_FRGB"}),
             M("IsSceneEntered", {{}}, {"boolean"}),
             M("IsAnimateLoaded", {{}}, {"boolean"}),
             M("GetBoundingBall", {{}}, {"new D3D_Engine::_POINT4"}),
             V("m_Effects", "std::map<int,CGameObject::EffectStruct>"),
             V("m_bAmbientLightScale", "number"),
             V("m_bLightScale", "number"),
             V("m_fBaseScale", "number"),
         }},
        {"game",
         "CGameObject.EffectStruct",
         {
             V("pEffect", "CEffect"),
             V("iMetaEffectID", "number"),
             V("bHideWeaponRender", "boolean"),
             V("bBaseEffect", "boolean"),
         }},
        {"game",
         "CGameObject.Iterator",
         {
             M("Next", {{}}, {}),
             M("Ok", {{}}, {"boolean"}),
             M("GetKey", {{}}, {"number"}),
             M("GetData", {{}}, {"CGameObject::EffectStruct"}),
         }},
        {"game",
         "CGameObject.LightBackup",
         {
             V("OldLightColor", "D3D_Engine::_FRGB"),
             V("fOldLightStrength", "number"),
             V("OldAmbColor", "D3D_Engine::_FRGB"),
             V("fOldAmbStrength", "number"),
         }},
        {"game",
         "CGameObject.EffectTargets",
         {
             M("new", {{}}, {"CGameObject::EffectTargets"}),
             M("new_local", {{}}, {"new CGameObject::EffectTargets"}),
             M(".call", {{}}, {"new CGameObject::EffectTargets"}),
             M("AddObj", {{"Int64"}}, {}),
             M("AddPoint", {{"D3D_Engine::_POINT3"}}, {}),
             M("AddRot", {{"number", "number", "number"}}, {}),
         }},
        // The scenes' and data tables' classes.
        // A class with no entries (the game's own bindings: an opaque type with no class table); the
        // scene suites find its table.
        {"game", "CSceneSoundManager", {}},
        {"game",
         "CSceneManager.TObjPickResult",
         {
             V("iID", "number"),
             V("vPoint", "D3D_Engine::_POINT3"),
         }},
        // A record of a table's language file answers the accessors of its base alone.
        {"game", "CMetaData_Language", {}},
        // The module functions, variables and constants ("" is the global table).
        {"game",
         "",
         {
             M("GenSceneObjectID", {{"string"}}, {"new Int64"}),
             M("CreateRecordDirectory", {{"string", "string", "string"}}, {"boolean"}),
             M("GetUseMemory", {{}}, {"number"}),
             M("IsSysMultiThread", {{}}, {"boolean"}),
             M("exit", {{"number"}}, {}),
             V("Translate", "D3D_Engine::_POINT2"),
             M("ProfileSave", {{"string"}}, {}),
             M("ProfileStart", {{}}, {}),
             M("EnterDebug", {{}}, {}),
             C("PDLWM_STARTDOWNLOAD"),
             C("PDLWM_DOWNLOADING"),
             C("PDLWM_ENDDOWNLOAD"),
             C("PDLWM_STOPDOWNLOAD"),
             C("PDLWM_FAILEDDOWNLOAD"),
             C("PWM_READYFORBEGIN"),
             C("PWM_READYFORDOWNLOAD"),
             C("PWM_READYFORUPDATE"),
             C("PWM_READYFORRUN"),
             C("PUWM_STARTUPDATE"),
             C("PUWM_UPDATING"),
             C("PUWM_ENDUPDATE"),
             C("PUWM_STOPUPDATE"),
             C("PUWM_CHECKUPDATE"),
             C("PUWM_VERSIONUPDATED"),
             C("PUWM_NEWESTVERSION"),
             C("PUWM_PATCHSUCCESS"),
             C("PUWM_PATCHFINISH"),
             C("PUWM_PATCHFAILED"),
             C("PUWM_DOWNLOADVERFILEFAILED"),
             C("PUWM_OPENVERFILEFAILED"),
             C("PUWM_CHECKVERSIONFAILED"),
             C("PUWM_CHECKSIGNFILEFAILED"),
             // The three strings go in and come back unchanged, as does the token.
             M("StartPushSdk", {{"string", "string", "string"}}, {"string", "string", "string"}),
             M("RegisterRemoteNotification", {{}}, {}),
             M("ReStartPushSdk", {{}}, {}),
             M("StopPushSdk", {{}}, {}),
             M("SetPushDeviceToken", {{"string"}}, {"string"}),
             M("SetPushTags", {{"std::vector<std::string>"}}, {}),
             M("GetPushID", {{}}, {"string"}),
             C("EAudio_Music"),
             C("EAudio_SoundEffect"),
             C("EAudio_NpcVoice"),
             C("ObjEffect_Base"),
             C("ObjEffect_Mounts"),
             // Added: the sample's scene host, which makes a scene and frees those given up once their
             // loading threads end (the sample's scene script calls it every frame).
             M("NewSceneManager", {{}}, {"CSceneManager"}),
             M("ReapSceneLoads", {{}}, {}),
             M("StartLocation", {{}}, {"number"}),
             M("StopLocation", {{}}, {}),
             M("LogicLocation", {{}}, {}),
         }},
        {"game",
         "HelperFunction1",
         {
             M("LoadSurface", {{"string"}}, {"D3D_Engine::SURFACE"}),
             // A new point the script owns, (0, 0) for every flag: no render centre is kept (the game's
             // own bindings: a pointer to whatever the native call gives, which has no body).
             M("GetRenderCenterFlag", {{"number"}}, {"new D3D_Engine::_POINT2_INT"}),
         }},
        // The profiler's module holds its sample class alone; ProfileSave and ProfileStart are global.
        {"game", "Profile", {}},
        // The containers' module holds the classes above alone.
        {"game", "std", {}},
        {"game",
         "StringFilter",
         {
             M("SetChatFilter", {{"string"}}, {}),
             M("SetNameFilter", {{"string"}}, {}),
             M("FiltChatText", {{"string"}}, {"boolean"}),
             M("ReplaceFiltChatText", {{"string"}}, {"string"}),
             M("FiltNameText", {{"string"}}, {"boolean"}),
             M("ReplaceFiltNameText", {{"string"}}, {"string"}),
         }},
        {"game",
         "StrEncode",
         {
             M("GetWorldCount", {{"string"}}, {"number"}),
         }},
        {"game",
         "AppVersion",
         {
             M("GetVersion", {{}}, {"string"}),
             C("NetworkTypeNoNet"),
             C("NetworkType2G"),
             C("NetworkType3G"),
             C("NetworkTypeWifi"),
             C("NetworkTypeWan"),
             M("GetNetworkType", {{}}, {"number"}),
             M("GetNetworkMac", {{}}, {"string"}),
             M("SetVisibleViewLayout", {{"boolean"}}, {}),
             M("GetUsedMemory", {{}}, {"number"}),
             M("GetDeviceInfo", {{}}, {"string"}),
             M("GetDeviceResolution", {{}}, {"string"}),
             M("GetSystemVersion", {{}}, {"string"}),
             // Each answers whether it was done (the game's own bindings: nothing): a URL other than http
             // or https is refused, as is a time that is not a time of day; the platform suites read it.
             M("OpenUrl", {{"string"}}, {"boolean"}),
             M("PushNotification", {{"string", "string"}}, {"boolean"}),
             M("CancelNotification", {{}}, {}),
         }},
        {"game",
         "MathHelper",
         {
             M("CalcCoordAngleFromVector3_ZRot", {{"D3D_Engine::_POINT3", "boolean="}}, {"number"}),
             M("CalcRayPoint", {{"D3D_Engine::_POINT3", "D3D_Engine::_POINT3", "number"}}, {"new D3D_Engine::_POINT3"}),
             M("InterpolateFrom2Vectors", {{"D3D_Engine::_POINT3", "D3D_Engine::_POINT3", "number", "number="}},
               {"new D3D_Engine::_POINT3"}),
             M("ArcLengthFrom2Vectors", {{"D3D_Engine::_POINT3", "D3D_Engine::_POINT3", "number="}}, {"number"}),
         }},
        {"game",
         "DataLoadType",
         {
             C("PreLoadData"),
             C("CloneData"),
             C("ShareData"),
         }},
        {"game",
         "LOG",
         {
             M("Log", {{"string"}}, {}),
         }},
    };
    return rows;
}

}  // namespace scriptsurface
