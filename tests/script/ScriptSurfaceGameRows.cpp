// Rows of the script surface table: the game package's containers, game objects and scene sounds,
// and both packages' module functions.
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
    };
    return rows;
}

}  // namespace scriptsurface
