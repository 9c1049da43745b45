/*
 * Answers whether a function has a catch clause by walking the exception tables its compiler
 * wrote, without running it. CatchesExceptions asks the unwinder for the frame description
 * covering the address, LanguageData follows that to its common entry and on to the
 * language-specific data, and AnyCatchClause scans the call sites there and their action chains.
 * All reading goes through EhReader, a forward cursor with no end check, so each field must be
 * consumed in its stored order even when its value is unused.
 */
#include "NativeCatchReader.h"

#include <cstdint>
#include <cstring>

// The unwinder's search for a frame description (libgcc_s, which every C++ program here links).
extern "C" {
// Filled in by _Unwind_Find_FDE, so the fields must keep libgcc's layout. They are the addresses
// that relative encodings are added to.
struct dwarf_eh_bases {
    void* tbase;
    void* dbase;
    void* func;
};
const void* _Unwind_Find_FDE(void* pc, struct dwarf_eh_bases* bases);
}

namespace guitest {

namespace {

// Pointer encodings of the exception-handling frame data (DW_EH_PE_*).
constexpr uint8_t kOmit = 0xff;
constexpr uint8_t kIndirect = 0x80;

// Holds a pointer to the bases, not a copy, so they must outlive the reader. A pointer also lets a
// reader be assigned over, as the action chain walk does.
class EhReader {
public:
    EhReader(const uint8_t* at, const dwarf_eh_bases& bases) : d_at(at), d_bases(&bases) {}

    const uint8_t* At() const { return d_at; }
    void Skip(size_t bytes) { d_at += bytes; }
    uint8_t Byte() { return *d_at++; }

    uint64_t Uleb() {
        uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const uint8_t b = *d_at++;
            // Bits past the 64th are dropped, but their bytes are still consumed so the cursor
            // ends on the next field. Bytes 0x80 0x01 give 0 + (1 << 7) = 128.
            if (shift < 64)
                value |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80))
                return value;
        }
    }

    int64_t Sleb() {
        uint64_t value = 0;
        unsigned shift = 0;
        uint8_t b = 0;
        do {
            b = *d_at++;
            if (shift < 64)
                value |= static_cast<uint64_t>(b & 0x7f) << shift;
            shift += 7;
        } while (b & 0x80);
        // Bit 0x40 of the last byte is the sign, extended upwards: the single byte 0x7d gives 125
        // - 128 = -3.
        if (shift < 64 && (b & 0x40))
            value |= ~uint64_t(0) << shift;
        return static_cast<int64_t>(value);
    }

    // A value in `encoding`; false for an encoding not known here.
    bool Encoded(uint8_t encoding, uint64_t* out) {
        // Kept before the read moves the cursor, because a self-relative value counts from the
        // field's first byte. With encoding 0x1b, a signed four-byte -16 stored at 0x1000 gives
        // 0xff0.
        const uint8_t* field = d_at;
        uint64_t value = 0;
        switch (encoding & 0x0f) {
        case 0x00:
            value = Fixed<uint64_t>();
            break;  // absolute pointer
        case 0x01:
            value = Uleb();
            break;
        case 0x02:
            value = Fixed<uint16_t>();
            break;
        case 0x03:
            value = Fixed<uint32_t>();
            break;
        case 0x04:
            value = Fixed<uint64_t>();
            break;
        case 0x09:
            value = static_cast<uint64_t>(Sleb());
            break;
        case 0x0a:
            value = static_cast<uint64_t>(static_cast<int64_t>(Fixed<int16_t>()));
            break;
        case 0x0b:
            value = static_cast<uint64_t>(static_cast<int64_t>(Fixed<int32_t>()));
            break;
        case 0x0c:
            value = Fixed<uint64_t>();
            break;
        default:
            return false;
        }
        // As the unwinder reads them: a stored 0 means "none" and takes neither a base nor an indirection.
        if (value == 0) {
            *out = 0;
            return true;
        }
        switch (encoding & 0x70) {
        case 0x00:
            break;
        case 0x10:
            value += reinterpret_cast<uintptr_t>(field);
            break;
        case 0x20:
            value += reinterpret_cast<uintptr_t>(d_bases->tbase);
            break;
        case 0x30:
            value += reinterpret_cast<uintptr_t>(d_bases->dbase);
            break;
        case 0x40:
            value += reinterpret_cast<uintptr_t>(d_bases->func);
            break;
        default:
            return false;
        }
        // The sum is then the address of a slot holding the real value, so this must follow the
        // base.
        if (encoding & kIndirect)
            std::memcpy(&value, reinterpret_cast<const void*>(static_cast<uintptr_t>(value)), sizeof value);
        *out = value;
        return true;
    }

private:
    template <typename T>
    T Fixed() {
        // Copied bytewise because table fields need not be aligned for T.
        T value;
        std::memcpy(&value, d_at, sizeof value);
        d_at += sizeof value;
        return value;
    }

    const uint8_t* d_at;
    const dwarf_eh_bases* d_bases;
};

// The language-specific data area of the frame description `fde`: null when it has none.
const uint8_t* LanguageData(const uint8_t* fde, const dwarf_eh_bases& bases) {
    uint32_t length = 0;
    std::memcpy(&length, fde, 4);
    if (length == 0 || length == 0xffffffffu)
        return nullptr;  // 64-bit frame data is not written for x86-64 code
    int32_t cieOffset = 0;
    std::memcpy(&cieOffset, fde + 4, 4);
    // The stored offset counts backwards from its own field, which sits four bytes into the
    // description.
    const uint8_t* cie = fde + 4 - cieOffset;

    EhReader reader(cie + 8, bases);  // past the length and the id
    const uint8_t version = reader.Byte();
    const char* augmentation = reinterpret_cast<const char*>(reader.At());
    reader.Skip(std::strlen(augmentation) + 1);
    if (augmentation[0] != 'z')
        return nullptr;
    reader.Uleb();  // code alignment
    reader.Sleb();  // data alignment
    if (version == 1)
        reader.Byte();  // return address register
    else
        reader.Uleb();
    reader.Uleb();  // augmentation length
    uint8_t lsdaEncoding = kOmit, fdeEncoding = 0;
    // Each letter after 'z' says which operand comes next: "zPLR" has an encoding and a pointer,
    // then two encoding bytes. 'S' and 'B' have none. An unknown letter ends the read, since the
    // size of its operand is unknown.
    for (const char* a = augmentation + 1; *a; ++a) {
        uint64_t ignored = 0;
        if (*a == 'L') {
            lsdaEncoding = reader.Byte();
        } else if (*a == 'R') {
            fdeEncoding = reader.Byte();
        } else if (*a == 'P') {
            // The pointer is only stepped over, so the indirect bit is cleared to avoid a needless
            // dereference.
            if (!reader.Encoded(reader.Byte() & ~kIndirect, &ignored))
                return nullptr;
        } else if (*a != 'S' && *a != 'B') {
            return nullptr;
        }
    }
    if (lsdaEncoding == kOmit)
        return nullptr;

    EhReader frame(fde + 8, bases);  // past the length and the pointer to the CIE
    uint64_t ignored = 0;
    // The second field is a length, not an address, so only the format bits apply and no base is
    // added.
    if (!frame.Encoded(fdeEncoding, &ignored) || !frame.Encoded(fdeEncoding & 0x0f, &ignored))
        return nullptr;  // the range the frame covers
    frame.Uleb();        // augmentation length
    uint64_t lsda = 0;
    // A stored 0 comes back as null, which the caller takes as no language data.
    if (!frame.Encoded(lsdaEncoding, &lsda))
        return nullptr;
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(lsda));
}

bool AnyCatchClause(const uint8_t* lsda, const dwarf_eh_bases& bases) {
    EhReader reader(lsda, bases);
    uint64_t ignored = 0;
    const uint8_t landingPadBase = reader.Byte();
    if (landingPadBase != kOmit && !reader.Encoded(landingPadBase, &ignored))
        return false;
    if (reader.Byte() != kOmit)
        reader.Uleb();  // the offset of the catch types
    const uint8_t callSiteEncoding = reader.Byte();
    const uint64_t tableLength = reader.Uleb();
    // The action table starts right where the call-site table ends, so this address is both the
    // loop's end and the base for action offsets.
    const uint8_t* actions = reader.At() + tableLength;
    while (reader.At() < actions) {
        uint64_t start = 0, length = 0, landingPad = 0;
        // These three only have to be stepped over, so the format bits suffice.
        if (!reader.Encoded(callSiteEncoding & 0x0f, &start) || !reader.Encoded(callSiteEncoding & 0x0f, &length) ||
            !reader.Encoded(callSiteEncoding & 0x0f, &landingPad))
            return false;
        const uint64_t action = reader.Uleb();
        if (action == 0)
            continue;
        // The chain of action records: a positive type filter is a catch clause.
        EhReader record(actions + action - 1, bases);
        // The step limit ends the walk even if damaged records form a loop.
        for (int step = 0; step < 64; ++step) {
            const int64_t filter = record.Sleb();
            if (filter > 0)
                return true;
            // The displacement counts from its own first byte, so the position is taken before
            // reading it. For a record at offset 2 with a one-byte filter, -3 leads to 3 - 3 = 0,
            // the first record.
            const uint8_t* next = record.At();
            const int64_t displacement = record.Sleb();
            if (displacement == 0)
                break;
            record = EhReader(next + displacement, bases);
        }
    }
    return false;
}

}  // namespace

bool CatchesExceptions(const void* function) {
    if (!function)
        return false;
    dwarf_eh_bases bases = {};
    const void* fde = _Unwind_Find_FDE(const_cast<void*>(function), &bases);
    if (!fde)
        return false;
    const uint8_t* lsda = LanguageData(static_cast<const uint8_t*>(fde), bases);
    return lsda && AnyCatchClause(lsda, bases);
}

}  // namespace guitest
