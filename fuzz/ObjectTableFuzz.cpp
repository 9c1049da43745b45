// Feeds arbitrary bytes to the three object table readers (the first byte chooses the file kind).
// Checks that a refused file says why and leaves the output as it was, and that an accepted one
// reads back the same after being written.
#include "FuzzCheck.h"
#include "world/objects/TerrainObjectTable.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using fuzz::check;
using namespace D3D_Engine;

namespace {

// Compares two tables in order, the sizes first so that b[i] stays in range. The placement matrix
// is compared by its bytes, not as floats: a NaN read from arbitrary input then equals its own
// copy, while 0 and -0 count as different.
bool SameObjects(const std::vector<ObjectTableObject>& a, const std::vector<ObjectTableObject>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const ObjectTableObject &x = a[i], &y = b[i];
        if (x.used != y.used || x.flags != y.flags || x.model != y.model || x.group != y.group ||
            x.prtNumber != y.prtNumber || x.hideMark != y.hideMark || x.collisionGroup != y.collisionGroup ||
            std::memcmp(&x.placement, &y.placement, sizeof(D3DXMATRIX)) != 0)
            return false;
    }
    return true;
}

}  // namespace

// The first byte modulo 3 picks the reader: 0 for models, 1 for animations, 2 for objects, so a
// leading 5 means an object table. The rest is the file itself, which is empty for a one-byte
// input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t kind = data[0] % 3;
    ++data;
    --size;
    std::string error;
    if (kind == 0) {
        ObjectModelTable t;
        // A marker set before the call, so that a refused file which still changed the header
        // flags is noticed.
        t.headerFlags = 0xDEAD;
        if (!ParseObjectModelTable(data, size, t, error)) {
            check(!error.empty() && t.headerFlags == 0xDEAD && t.models.empty());
            return 0;
        }
        // The round trip starts from the parsed table, not the input bytes, so the written file
        // need not match the input byte for byte.
        const std::vector<uint8_t> bytes = WriteObjectModelTable(t);
        ObjectModelTable back;
        check(ParseObjectModelTable(bytes.data(), bytes.size(), back, error));
        check(back.models.size() == t.models.size());
        // The sizes are checked before this loop because it indexes both tables by the same i.
        for (size_t i = 0; i < t.models.size(); ++i)
            check(back.models[i].file == t.models[i].file && back.models[i].mesh == t.models[i].mesh &&
                  back.models[i].flags == t.models[i].flags && back.models[i].renderOrder == t.models[i].renderOrder);
    } else if (kind == 1) {
        // Starts with one entry so that a refusal which cleared the output or added to it shows as
        // a size other than 1.
        std::vector<ObjectTableAnimate> t(1);
        if (!ParseObjectAnimateTable(data, size, t, error)) {
            check(!error.empty() && t.size() == 1);
            return 0;
        }
        const std::vector<uint8_t> bytes = WriteObjectAnimateTable(t);
        std::vector<ObjectTableAnimate> back;
        check(ParseObjectAnimateTable(bytes.data(), bytes.size(), back, error));
        check(back.size() == t.size());
        // The bon and table values are compared in full, the entries by their number.
        for (size_t i = 0; i < t.size(); ++i)
            check(back[i].bon == t[i].bon && back[i].table == t[i].table &&
                  back[i].entries.size() == t[i].entries.size());
    } else {
        std::vector<ObjectTableObject> t(1);
        // The 16 is the model count the object table is read against: a used object must name a
        // model from 0 to 15.
        if (!ParseObjectTable(data, size, 16, t, error)) {
            check(!error.empty() && t.size() == 1);
            return 0;
        }
        // An unused object is exempt, so its model index may lie outside that range.
        for (const ObjectTableObject& o : t)
            check(!o.used || (o.model >= 0 && o.model < 16));
        const std::vector<uint8_t> bytes = WriteObjectTable(t);
        std::vector<ObjectTableObject> back;
        // Read back with the same model count, so both reads apply the same limit to the indices.
        check(ParseObjectTable(bytes.data(), bytes.size(), 16, back, error));
        check(SameObjects(t, back));
    }
    return 0;
}
