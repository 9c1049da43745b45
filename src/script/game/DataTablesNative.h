/*
 * Reads typed values out of a table record at byte offsets that the script supplies. Numbers and
 * flags are copied out, while arrays, vectors and 64-bit values come back as pointers into the
 * record, valid only as long as it stays loaded. Offset-based accessors pass through Field, which
 * checks the record before the range; FieldAs and VectorAs add the typed view on top. A vector has
 * to be set up with InitMetaData before its Get_MetaVector accessor accepts it. The macros near
 * the end stamp out one accessor for each element shape.
 */
#pragma once
// The small native helpers of the data-table entries (DataTables.pkg). Each accessor is named as
// its Lua entry and takes the record first and the Lua state last: it checks that the record
// still belongs to a loaded table and that the field lies inside it, and raises a Lua error
// naming the entry when not. Pointer results point into the record and are not owned by Lua.
//
// The checks raise through the entry's guard (scripterrors::RaiseFormatted), which raises once the
// entry's C++ objects are gone.
#include "game/Int64.h"
#include "script/ToluaSupport.h"
#include "script/game/MapIterator.h"
#include "script/game/MetaContainers.h"

#include "game/meta/MetaData.h"
#include "game/meta/MetaManager.h"

#include <string>

// Field vouches only for a 4-byte boundary. Offset 12 passes that test but is not a multiple of 8,
// so a type that needed 8-byte alignment could not be handed out from there.
static_assert(sizeof(Int64) == 8 && alignof(Int64) <= 4, "Int64 is two 4-byte words");

namespace datatablescript {

// Looks the pointer up before any member is touched, because a script can keep a record value
// longer than its table stays loaded. The callers rely on the raise not returning.
inline void CheckLive(lua_State* L, CMetaDataBase* self, const char* entry) {
    if (!IsLiveMetaRecord(self))
        scripterrors::RaiseFormatted(L, "%s: the record is no longer loaded", entry);
}

// The field's first byte, after the record and range checks (and the 4-byte boundary check for
// fields handed out as typed pointers).
inline unsigned char* Field(lua_State* L, CMetaDataBase* self, int offset, int width, bool aligned, const char* entry) {
    // This has to come first: the range check and its message already read the record.
    CheckLive(L, self, entry);
    // For example, a 4-byte field at offset 10 needs bytes 10 to 13, which a 12-byte record does
    // not have.
    if (!self->Contains(offset, width))
        scripterrors::RaiseFormatted(L, "%s: the %d-byte field at offset %d lies outside the record of %d bytes", entry,
                                     width, offset, self->GetBodySize());
    // Offset 8 passes and offset 6 is refused. The test looks at the offset alone, so it relies on
    // the body itself starting on a 4-byte boundary.
    if (aligned && offset % 4 != 0)
        scripterrors::RaiseFormatted(L, "%s: the field at offset %d is not on a 4-byte boundary", entry, offset);
    return self->GetBody() + offset;
}

// Field is called for its checks only and its result is dropped; FieldAt then gives the typed
// pointer. The width checked is sizeof(T), so T must match the stored layout byte for byte.
template <class T>
inline T* FieldAs(lua_State* L, CMetaDataBase* self, int offset, const char* entry) {
    Field(L, self, offset, static_cast<int>(sizeof(T)), true, entry);
    return self->FieldAt<T>(offset);
}

// Checks in two stages: first that the vector's own field lies inside the record, then that the
// elements it refers to do. The second stage reads that field, so the order matters.
template <class T>
inline MetaVector<T>* VectorAs(lua_State* L, CMetaDataBase* self, int offset, const char* entry) {
    Field(L, self, offset, MetaVector<T>::kFieldSize, true, entry);
    // The element size is passed because the extent of the data depends on it: ten elements of 8
    // bytes need 80 bytes, ten of 4 only 40.
    if (!self->IsVectorReadable(offset, static_cast<int>(sizeof(T)), true))
        scripterrors::RaiseFormatted(
            L, "%s: the vector at offset %d is not set up (InitMetaData) or its data lie outside the record", entry,
            offset);
    return self->FieldAt<MetaVector<T>>(offset);
}

}  // namespace datatablescript

// The byte is compared as a number rather than read as a C++ bool, so any non-zero value, 2 for
// instance, gives true.
static inline bool Get_bool(CMetaDataBase* self, int offset, lua_State* L) {
    return *datatablescript::Field(L, self, offset, 1, false, "Get_bool") != 0;
}

// No boundary is required, since the value is copied out and no typed pointer leaves; offset 6 is
// acceptable here. The result is 0 should ReadInt leave the value untouched.
static inline int Get_int(CMetaDataBase* self, int offset, lua_State* L) {
    datatablescript::Field(L, self, offset, 4, false, "Get_int");
    int32_t value = 0;
    self->ReadInt(offset, value);
    return value;
}

// Follows the same path as Get_int, with the same freedom of offset and 0.0 as the starting value.
static inline float Get_float(CMetaDataBase* self, int offset, lua_State* L) {
    datatablescript::Field(L, self, offset, 4, false, "Get_float");
    float value = 0.0f;
    self->ReadFloat(offset, value);
    return value;
}

// Unlike Get_int, this hands out a pointer, so the offset must be a multiple of 4.
static inline Int64* Get_Int64(CMetaDataBase* self, int offset, lua_State* L) {
    return datatablescript::FieldAs<Int64>(L, self, offset, "Get_Int64");
}

// The string field's text: nil while its data pointer is null or points outside the record (a
// field not set up); a text without its terminator inside the record is cut at the record's end.
static inline const char* Get_string(CMetaDataBase* self, int offset, lua_State* L) {
    // MetaVector<int> is named only for the size of its field; the element type plays no part in a
    // string.
    datatablescript::Field(L, self, offset, MetaVector<int>::kFieldSize, false, "Get_string");
    size_t length = 0;
    bool terminated = true;
    const char* text = self->GetText(offset, length, terminated);
    // A terminated text is returned in place, without a copy, so it lives only as long as the
    // record.
    if (!text || terminated)
        return text;
    // The copy supplies the missing terminator. Being static, it outlives the return, but the next
    // cut text on the same thread overwrites it, so the caller must take its own copy before then.
    static thread_local std::string bounded;
    bounded.assign(text, length);
    return bounded.c_str();
}

// The result is true or the call raises; a script does not see false. The range check runs first
// because the set-up works on the vector's field.
static inline bool InitMetaData(CMetaDataBase* self, int offset, lua_State* L) {
    datatablescript::Field(L, self, offset, MetaVector<int>::kFieldSize, false, "InitMetaData");
    if (!self->InitMetaData(offset))
        scripterrors::RaiseFormatted(
            L, "InitMetaData: the data of the vector at offset %d lie outside the record of %d bytes", offset,
            self->GetBodySize());
    return true;
}

// Takes no offset and uses the check for main records, since it works on a CMetaData rather than
// on the base type.
static inline CMetaData_Language* GetLanguage(CMetaData* self, lua_State* L) {
    if (!IsLiveMainMetaRecord(self))
        scripterrors::RaiseFormatted(L, "GetLanguage: the record is no longer loaded");
    return self->GetLanguage();
}

// The type is variadic because the preprocessor splits Array2<int, int> at its comma; __VA_ARGS__
// joins the pieces again. #name turns the accessor's name into the text that error messages show.
#define DATATABLE_FIELD(name, ...)                                                                                     \
    static inline __VA_ARGS__* name(CMetaDataBase* self, int offset, lua_State* L) {                                   \
        return datatablescript::FieldAs<__VA_ARGS__>(L, self, offset, #name);                                          \
    }
// Here the type given is the element, and the accessor returns a MetaVector of it.
#define DATATABLE_VECTOR(name, ...)                                                                                    \
    static inline MetaVector<__VA_ARGS__>* name(CMetaDataBase* self, int offset, lua_State* L) {                       \
        return datatablescript::VectorAs<__VA_ARGS__>(L, self, offset, #name);                                         \
    }

// The types in each name must follow the template arguments in order. A mismatch would still
// compile, and a script would then read a float's bits as an int or the reverse. A new shape needs
// its own line, above the #undef lines.
DATATABLE_FIELD(Get_Array2_int_int, Array2<int, int>)
DATATABLE_FIELD(Get_Array2_int_float, Array2<int, float>)
DATATABLE_FIELD(Get_Array2_float_float, Array2<float, float>)
DATATABLE_FIELD(Get_Array2_float_int, Array2<float, int>)
DATATABLE_FIELD(Get_Array3_int_int_int, Array3<int, int, int>)
DATATABLE_FIELD(Get_Array3_int_int_float, Array3<int, int, float>)
DATATABLE_FIELD(Get_Array3_int_float_float, Array3<int, float, float>)
DATATABLE_FIELD(Get_Array3_float_float_float, Array3<float, float, float>)
DATATABLE_FIELD(Get_Array3_float_float_int, Array3<float, float, int>)
DATATABLE_FIELD(Get_Array3_float_int_int, Array3<float, int, int>)
DATATABLE_FIELD(Get_Array3_int_float_int, Array3<int, float, int>)
DATATABLE_FIELD(Get_Array4_int_int_int_int, Array4<int, int, int, int>)
DATATABLE_FIELD(Get_Array4_int_int_int_float, Array4<int, int, int, float>)
DATATABLE_FIELD(Get_Array4_int_int_float_float, Array4<int, int, float, float>)
DATATABLE_FIELD(Get_Array4_int_float_float_float, Array4<int, float, float, float>)
DATATABLE_FIELD(Get_Array4_float_float_float_float, Array4<float, float, float, float>)
DATATABLE_FIELD(Get_Array4_float_float_float_int, Array4<float, float, float, int>)
DATATABLE_FIELD(Get_Array4_float_float_int_int, Array4<float, float, int, int>)
DATATABLE_FIELD(Get_Array4_float_int_int_int, Array4<float, int, int, int>)
DATATABLE_FIELD(Get_Array4_int_int_float_int, Array4<int, int, float, int>)
DATATABLE_FIELD(Get_Array4_int_float_float_int, Array4<int, float, float, int>)
DATATABLE_FIELD(Get_Array4_int_float_int_int, Array4<int, float, int, int>)
DATATABLE_FIELD(Get_Array4_float_float_int_float, Array4<float, float, int, float>)
DATATABLE_FIELD(Get_Array4_float_int_int_float, Array4<float, int, int, float>)
DATATABLE_FIELD(Get_Array4_float_int_float_float, Array4<float, int, float, float>)
DATATABLE_VECTOR(Get_MetaVector_Int, int)
DATATABLE_VECTOR(Get_MetaVector_Float, float)
DATATABLE_VECTOR(Get_MetaVector_Array2_int_int, Array2<int, int>)
DATATABLE_VECTOR(Get_MetaVector_Array2_int_float, Array2<int, float>)
DATATABLE_VECTOR(Get_MetaVector_Array2_float_float, Array2<float, float>)
DATATABLE_VECTOR(Get_MetaVector_Array2_float_int, Array2<float, int>)
DATATABLE_VECTOR(Get_MetaVector_Array3_int_int_int, Array3<int, int, int>)
DATATABLE_VECTOR(Get_MetaVector_Array3_int_int_float, Array3<int, int, float>)
DATATABLE_VECTOR(Get_MetaVector_Array3_int_float_float, Array3<int, float, float>)
DATATABLE_VECTOR(Get_MetaVector_Array3_float_float_float, Array3<float, float, float>)
DATATABLE_VECTOR(Get_MetaVector_Array3_float_float_int, Array3<float, float, int>)
DATATABLE_VECTOR(Get_MetaVector_Array3_float_int_int, Array3<float, int, int>)
DATATABLE_VECTOR(Get_MetaVector_Array3_int_float_int, Array3<int, float, int>)
DATATABLE_VECTOR(Get_MetaVector_Array4_int_int_int_int, Array4<int, int, int, int>)
DATATABLE_VECTOR(Get_MetaVector_Array4_int_int_int_float, Array4<int, int, int, float>)
DATATABLE_VECTOR(Get_MetaVector_Array4_int_int_float_float, Array4<int, int, float, float>)
DATATABLE_VECTOR(Get_MetaVector_Array4_int_float_float_float, Array4<int, float, float, float>)
DATATABLE_VECTOR(Get_MetaVector_Array4_float_float_float_float, Array4<float, float, float, float>)
DATATABLE_VECTOR(Get_MetaVector_Array4_float_float_float_int, Array4<float, float, float, int>)
DATATABLE_VECTOR(Get_MetaVector_Array4_float_float_int_int, Array4<float, float, int, int>)
DATATABLE_VECTOR(Get_MetaVector_Array4_float_int_int_int, Array4<float, int, int, int>)
DATATABLE_VECTOR(Get_MetaVector_Array4_int_int_float_int, Array4<int, int, float, int>)
DATATABLE_VECTOR(Get_MetaVector_Array4_int_float_float_int, Array4<int, float, float, int>)
DATATABLE_VECTOR(Get_MetaVector_Array4_int_float_int_int, Array4<int, float, int, int>)
DATATABLE_VECTOR(Get_MetaVector_Array4_float_float_int_float, Array4<float, float, int, float>)
DATATABLE_VECTOR(Get_MetaVector_Array4_float_int_int_float, Array4<float, int, int, float>)
DATATABLE_VECTOR(Get_MetaVector_Array4_float_int_float_float, Array4<float, int, float, float>)

#undef DATATABLE_FIELD
#undef DATATABLE_VECTOR
