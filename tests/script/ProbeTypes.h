#pragma once
// Test-only classes bound by ScriptProbe.pkg through the project's binding toolchain, to check
// the binding conventions from Lua: conversions, overload fall-back, strings, output parameters,
// ownership and collectors, operators, variables, arrays, inheritance, constants and modules.
#include "foundation/Win32Types.h"
#include "script/game/GameScriptNative.h"

#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

enum ProbeColor { ProbeRed = 0, ProbeGreen = 1, ProbeBlue = 7 };

#define PROBE_LIMIT 42

// A value type that counts its live instances.
class ProbeValue {
public:
    ProbeValue() { ++s_live; }
    explicit ProbeValue(int value) : a(value) { ++s_live; }
    ProbeValue(const ProbeValue& other)
        : a(other.a), f(other.f), cells{other.cells[0], other.cells[1], other.cells[2]} {
        ++s_live;
    }
    ProbeValue& operator=(const ProbeValue&) = default;
    ~ProbeValue() { --s_live; }

    ProbeValue operator+(const ProbeValue& other) const { return ProbeValue(a + other.a); }
    bool operator==(const ProbeValue& other) const { return a == other.a; }

    static int Live() { return s_live; }
    int Bump() { return ++a; }

    int a = 0;
    float f = 0.0f;
    int cells[3] = {0, 0, 0};
    static int s_shared;

private:
    static int s_live;
};

class ProbeBase {
public:
    virtual ~ProbeBase() { --s_live; }
    ProbeBase() { ++s_live; }
    virtual int Kind() const { return 1; }
    static int Live() { return s_live; }

private:
    static int s_live;
};

class ProbeDerived : public ProbeBase {
public:
    int Kind() const override { return 2; }
    int Extra() { return 3; }
};

// A second base that lies after ProbeBase within ProbeMulti: a cast to it must move the pointer.
class ProbeMixin {
public:
    virtual ~ProbeMixin() = default;
    int MixinValue() const { return m_value; }

private:
    int m_value = 77;
};

class ProbeMulti : public ProbeBase, public ProbeMixin {
public:
    int Kind() const override { return 4; }
};

// Classes without a virtual table: a derived one that adds data is no layout of its base.
struct ProbePlain {
    int a = 1;
};

struct ProbeWiderPlain : ProbePlain {
    int b = 2;
};

// The object of most entries; scripts reach it through ProbeCalls:Get().
class ProbeCalls {
public:
    static ProbeCalls* Get();

    int Int(int v) { return v; }
    unsigned int UInt(unsigned int v) { return v; }
    DWORD Dword(DWORD v) { return v; }
    long Long(long v) { return v; }
    unsigned long ULong(unsigned long v) { return v; }
    short Short(short v) { return v; }
    unsigned short UShort(unsigned short v) { return v; }
    char Char(char v) { return v; }
    unsigned char UChar(unsigned char v) { return v; }
    float Float(float v) { return v; }
    double Double(double v) { return v; }
    bool Bool(bool v) { return v; }
    ProbeColor Color(ProbeColor v) { return v; }
    int Defaults(int a, int b = 7) { return a * 100 + b; }
    unsigned int Unsigned(unsigned int a, unsigned int b = (unsigned int)-1) { return b; }

    const char* Text(const char* s) { return s; }
    bool IsNullText(const char* s) { return s == nullptr; }
    std::string Str(const std::string& s) { return "[" + s + "]"; }
    int Append(std::string& s) {
        s += "!";
        return static_cast<int>(s.size());
    }
    int Twice(int& v) {
        v *= 2;
        return 1;
    }
    void Split(float v, int* whole) { *whole = static_cast<int>(v); }
    void DwordOut(DWORD* value) { *value += 1; }
    bool IsNull(void* p) { return p == nullptr; }

    int Pick(const char*) { return 1; }
    int Pick(int) { return 2; }
    int Pick(ProbeValue*) { return 3; }

    int SumCells(ProbeValue values[2]);
    ProbeValue MakeValue(int a) { return ProbeValue(a); }
    ProbeValue* Shared() { return &m_shared; }
    const ProbeValue* ConstShared() { return &m_shared; }
    int KindOf(ProbeBase* base) { return base ? base->Kind() : -1; }
    std::vector<ProbeValue> MakeList(int n);
    std::vector<ProbeValue>* List() { return &m_list; }
    std::map<int, ProbeValue*>* Map() { return &m_map; }
    std::map<int, ProbeValue*>* OtherMap() { return &m_otherMap; }
    std::map<int, ProbeValue>* ValueMap() { return &m_valueMap; }
    // A map on the heap that native code frees (FreeOwnedMap, reported to the script host as a
    // map's owner does when it goes); the next OwnedMap makes a new one with the same entries.
    std::map<int, ProbeValue*>* OwnedMap();
    void FreeOwnedMap();

    // Data-table vectors over test buffers: element storage through the pointer, after the
    // field, or none (a field of length 0).
    MetaVector<int>* IntVector(int kind);
    MetaVector<Array2<int, int>>* PairVector();
    MetaVector<Array3<int, float, int>>* TripleVector();
    Array2<int, float>* Record() { return &m_record; }

    void Reset();

    // Throws what a native call can throw: 1 std::bad_alloc, 2 std::runtime_error, 3 an int,
    // 6 std::runtime_error with a text of 1000 bytes.
    int Throw(int kind) {
        if (kind == 1)
            throw std::bad_alloc();
        if (kind == 2)
            throw std::runtime_error("probe failure");
        if (kind == 6)
            throw std::runtime_error(std::string(992, 'x') + " the end");
        if (kind == 3)
            throw kind;
        return kind;
    }

    int count = 0;
    ProbeValue inner;
    ProbeValue* pointer = nullptr;
    std::string label;

private:
    ProbeValue m_shared;
    std::vector<ProbeValue> m_list;
    std::map<int, ProbeValue*> m_map;
    std::map<int, ProbeValue*> m_otherMap;
    std::map<int, ProbeValue> m_valueMap;
    std::unique_ptr<std::map<int, ProbeValue*>> m_ownedMap;
    ProbeValue m_mapValues[3];
    Array2<int, float> m_record{0, 0.0f};
};

// An object at one fixed address: Place makes a new one there (the script gets its value),
// Vacate (native code only) ends it and reports it gone, as native code does when it frees an
// object; the next Place is a new object at the freed address.
class ProbeSlot {
public:
    explicit ProbeSlot(int v) : value(v) {}
    static ProbeSlot* Place(int value);
    static void Vacate();

    int value = 0;
};

extern int g_probeGlobal;

// An entry without a native method: a shim named exactly as its Lua entry, self first, so that
// the generated self message names the entry.
inline int Half(ProbeCalls* self, int v) {
    (void)self;
    return v / 2;
}
