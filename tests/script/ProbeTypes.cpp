/*
 * Backs the probe classes with static counters and with objects that outlive a call, so that a
 * pointer handed to a script still refers to something afterwards. The vector methods refill one
 * shared set of static buffers, so a repeated call rewrites what the earlier one returned. The
 * owned map and the slot can be ended by native code, and both report their address to
 * ScriptValues::Gone before the object is destroyed. Reset puts the lists and maps back to known
 * entries.
 */
#include "script/ProbeTypes.h"

#include "foundation/ScriptValues.h"

#include <cstring>

int ProbeValue::s_live = 0;
int ProbeValue::s_shared = 5;
int ProbeBase::s_live = 0;
int g_probeGlobal = 11;

namespace {

// A table buffer: one MetaVector field with its elements after it, one whose pointer refers to
// a separate array, one empty field.
struct VectorBuffers {
    // Room for the field and three ints directly behind it. The alignment is needed because these
    // raw bytes are later read as a MetaVector.
    alignas(8) unsigned char inPlace[MetaVector<int>::kFieldSize + 3 * sizeof(int)];
    int pointed[4];
    MetaVector<int> pointedField;
    MetaVector<int> emptyField;
    Array2<int, int> pairs[3];
    MetaVector<Array2<int, int>> pairField;
    Array3<int, float, int> triples[2];
    MetaVector<Array3<int, float, int>> tripleField;
};

// Raw bytes, so no ProbeSlot exists until Place constructs one here; the flag below records
// whether one is alive.
alignas(ProbeSlot) unsigned char g_probeSlotStorage[sizeof(ProbeSlot)];
bool g_probeSlotTaken = false;

VectorBuffers& Buffers() {
    static VectorBuffers buffers;
    return buffers;
}

}  // namespace

ProbeCalls* ProbeCalls::Get() {
    static ProbeCalls calls;
    return &calls;
}

// The array parameter is really a pointer, so the writes reach the caller's elements. The sum is
// taken first: values 3 and 4 return 7 and become 100 and 200.
int ProbeCalls::SumCells(ProbeValue values[2]) {
    const int sum = values[0].a + values[1].a;
    values[0].a = 100;
    values[1].a = 200;
    return sum;
}

// MakeList(3) holds 0, 10 and 20; a count of zero or less gives an empty list.
std::vector<ProbeValue> ProbeCalls::MakeList(int n) {
    std::vector<ProbeValue> list;
    for (int i = 0; i < n; ++i) {
        list.emplace_back(i * 10);
    }
    return list;
}

MetaVector<int>* ProbeCalls::IntVector(int kind) {
    VectorBuffers& b = Buffers();
    if (kind == 0) {
        // 10 bytes: two whole elements; the elements follow the field.
        MetaVector<int> field{10, 10, 0, nullptr};
        std::memcpy(b.inPlace, &field, sizeof(field));
        // Three values are stored although the length of 10 bytes covers only 7 and 8, so a reader
        // that rounds up would show the 9.
        const int values[3] = {7, 8, 9};
        std::memcpy(b.inPlace + MetaVector<int>::kFieldSize, values, sizeof(values));
        return reinterpret_cast<MetaVector<int>*>(b.inPlace);
    }
    if (kind == 1) {
        for (int i = 0; i < 4; ++i) {
            b.pointed[i] = (i + 1) * 11;
        }
        // Lengths are in bytes: 16 covers the four ints 11, 22, 33 and 44.
        b.pointedField = MetaVector<int>{16, 16, 0, b.pointed};
        return &b.pointedField;
    }
    b.emptyField = MetaVector<int>{0, 0, 0, nullptr};
    return &b.emptyField;
}

MetaVector<Array2<int, int>>* ProbeCalls::PairVector() {
    VectorBuffers& b = Buffers();
    for (int i = 0; i < 3; ++i) {
        b.pairs[i] = Array2<int, int>{i, i * 10};
    }
    // 24 bytes cover three pairs of two ints: (0, 0), (1, 10) and (2, 20).
    b.pairField = MetaVector<Array2<int, int>>{24, 24, 0, b.pairs};
    return &b.pairField;
}

MetaVector<Array3<int, float, int>>* ProbeCalls::TripleVector() {
    VectorBuffers& b = Buffers();
    b.triples[0] = Array3<int, float, int>{1, 1.5f, 2};
    b.triples[1] = Array3<int, float, int>{3, 3.5f, 4};
    b.tripleField = MetaVector<Array3<int, float, int>>{24, 24, 0, b.triples};
    return &b.tripleField;
}

// Built on first use and again after FreeOwnedMap. Keys 10, 20 and 30 point into m_mapValues, so
// freeing the map leaves the values alive.
std::map<int, ProbeValue*>* ProbeCalls::OwnedMap() {
    if (!m_ownedMap) {
        m_ownedMap.reset(new std::map<int, ProbeValue*>());
        for (int i = 0; i < 3; ++i)
            (*m_ownedMap)[(i + 1) * 10] = &m_mapValues[i];
    }
    return m_ownedMap.get();
}

void ProbeCalls::FreeOwnedMap() {
    ScriptValues::Gone(m_ownedMap.get());
    m_ownedMap.reset();
}

// Ends any earlier slot first, so the new object takes over an address already reported gone.
ProbeSlot* ProbeSlot::Place(int value) {
    Vacate();
    g_probeSlotTaken = true;
    return new (g_probeSlotStorage) ProbeSlot(value);
}

// Does nothing when the slot is empty, so the destructor runs once for each Place.
void ProbeSlot::Vacate() {
    if (!g_probeSlotTaken)
        return;
    ProbeSlot* slot = reinterpret_cast<ProbeSlot*>(g_probeSlotStorage);
    ScriptValues::Gone(slot);
    slot->~ProbeSlot();
    g_probeSlotTaken = false;
}

void ProbeCalls::Reset() {
    count = 0;
    pointer = nullptr;
    label.clear();
    m_list.assign({ProbeValue(1), ProbeValue(2)});
    m_map.clear();
    m_valueMap.clear();
    FreeOwnedMap();
    // The values are rewritten in place and keep their addresses: key 10 leads to 100, 20 to 200
    // and 30 to 300, while m_valueMap holds copies, 1000 to 1002 under keys 0 to 2.
    for (int i = 0; i < 3; ++i) {
        m_mapValues[i].a = (i + 1) * 100;
        m_map[(i + 1) * 10] = &m_mapValues[i];
        m_valueMap[i] = ProbeValue(i + 1000);
    }
    m_record = Array2<int, float>{0, 0.0f};
}
