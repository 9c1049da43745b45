// Builds Direct3D 9 shader byte code for tests: version token, instructions with destination,
// source and relative-address parameters, comment blocks, and the payloads of the constant
// table ("CTAB"), the precision block ("PDCL") and the preshader ("PRES").
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace shxtest {

// Register types of the token format.
enum Reg : int {
    R_TEMP = 0,
    R_INPUT = 1,
    R_CONST = 2,
    R_ADDR = 3,
    R_TEXTURE = 3,
    R_RASTOUT = 4,
    R_ATTROUT = 5,
    R_TEXCRDOUT = 6,
    R_OUTPUT = 6,
    R_CONSTINT = 7,
    R_COLOROUT = 8,
    R_DEPTHOUT = 9,
    R_SAMPLER = 10,
    R_CONST2 = 11,
    R_CONST3 = 12,
    R_CONST4 = 13,
    R_CONSTBOOL = 14,
    R_LOOP = 15,
    R_TEMPFLOAT16 = 16,
    R_MISCTYPE = 17,
    R_LABEL = 18,
    R_PREDICATE = 19,
};

// Opcode numbers.
enum Op : int {
    NOP = 0,
    MOV,
    ADD,
    SUB,
    MAD,
    MUL,
    RCP,
    RSQ,
    DP3,
    DP4,
    MIN,
    MAX,
    SLT,
    SGE,
    EXP,
    LOG,
    LIT,
    DST,
    LRP,
    FRC,
    M4X4,
    M4X3,
    M3X4,
    M3X3,
    M3X2,
    CALL,
    CALLNZ,
    LOOP,
    RET,
    ENDLOOP,
    LABEL,
    DCL,
    POW,
    CRS,
    SGN,
    ABS,
    NRM,
    SINCOS,
    REP,
    ENDREP,
    IF,
    IFC,
    ELSE,
    ENDIF,
    BREAK,
    BREAKC,
    MOVA,
    DEFB,
    DEFI,
    TEXCRD = 64,
    TEXKILL,
    TEXLD,
    TEXBEM,
    TEXBEML,
    TEXREG2AR,
    TEXREG2GB,
    TEXM3X2PAD,
    TEXM3X2TEX,
    TEXM3X3PAD,
    TEXM3X3TEX,
    TEXM3X3SPEC = 76,
    TEXM3X3VSPEC,
    EXPP,
    LOGP,
    CND,
    DEF,
    TEXREG2RGB,
    TEXDP3TEX,
    TEXM3X2DEPTH,
    TEXDP3,
    TEXM3X3,
    TEXDEPTH,
    CMP,
    BEM,
    DP2ADD,
    DSX,
    DSY,
    TEXLDD,
    SETP,
    TEXLDL,
    BREAKP,
};

constexpr uint32_t FourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
           (uint32_t(uint8_t(s[3])) << 24);
}

// Swizzles: two bits per component.
constexpr int Swz(int x, int y, int z, int w) {
    return x | (y << 2) | (z << 4) | (w << 6);
}
constexpr int SWZ_XYZW = 0xE4;
constexpr int SWZ_XXXX = 0x00;
constexpr int SWZ_YYYY = 0x55;
constexpr int SWZ_WWWW = 0xFF;

inline uint32_t RegBits(int regtype, int regnum) {
    return (uint32_t(regnum) & 0x7FF) | ((uint32_t(regtype) & 7) << 28) | ((uint32_t(regtype) & 0x18) << 8);
}

// Destination parameter: writemask bits 16..19, result modifier 20..23, shift 24..27.
inline uint32_t Dst(int regtype, int regnum, int writemask = 0xF, int result_mod = 0, int shift = 0,
                    bool relative = false) {
    return 0x80000000u | RegBits(regtype, regnum) | (relative ? 0x2000u : 0) | (uint32_t(writemask & 0xF) << 16) |
           (uint32_t(result_mod & 0xF) << 20) | (uint32_t(shift & 0xF) << 24);
}

// Source parameter: swizzle bits 16..23, modifier 24..27; a relative one is followed by Rel().
inline uint32_t Src(int regtype, int regnum, int swizzle = SWZ_XYZW, int src_mod = 0, bool relative = false) {
    return 0x80000000u | RegBits(regtype, regnum) | (relative ? 0x2000u : 0) | (uint32_t(swizzle & 0xFF) << 16) |
           (uint32_t(src_mod & 0xF) << 24);
}

// Relative-address token: the address (a0) or loop (aL) register with a replicate swizzle.
inline uint32_t Rel(int regtype = R_ADDR, int regnum = 0, int component = 0) {
    const int c = component & 3;
    return 0x80000000u | RegBits(regtype, regnum) | (uint32_t(Swz(c, c, c, c)) << 16);
}

// A float constant register number above 2047 goes to the higher banks.
inline uint32_t ConstDst(int regnum, int writemask = 0xF) {
    return Dst(R_CONST + (regnum >= 2048 ? 8 + regnum / 2048 : 0), regnum % 2048, writemask);
}
inline uint32_t ConstSrc(int regnum, int swizzle = SWZ_XYZW) {
    return Src(R_CONST + (regnum >= 2048 ? 8 + regnum / 2048 : 0), regnum % 2048, swizzle);
}

// The DCL token: usage bits 0..3, usage index 16..19, texture type 27..30, bit 31 set.
inline uint32_t DclUsage(int usage, int index = 0) {
    return 0x80000000u | uint32_t(usage & 0xF) | (uint32_t(index & 0xF) << 16);
}
inline uint32_t DclSampler(int texture_type) {
    return 0x80000000u | (uint32_t(texture_type & 0xF) << 27);
}

inline uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

struct InstOptions {
    int controls = 0;
    bool predicated = false;
    bool coissue = false;
    int length = -1;  // -1: the operand count from 2.0, 0 below
};

class TokenStream {
public:
    static TokenStream VS(int major, int minor) { return TokenStream(0xFFFE, major, minor); }
    static TokenStream PS(int major, int minor) { return TokenStream(0xFFFF, major, minor); }
    static TokenStream Empty() { return TokenStream(); }

    // An instruction token and its parameter tokens.
    TokenStream& Inst(int opcode, std::initializer_list<uint32_t> operands, InstOptions options = InstOptions()) {
        const uint32_t count = uint32_t(operands.size());
        uint32_t length;
        if (options.length >= 0)
            length = uint32_t(options.length);
        else
            length = major_ >= 2 ? count : 0;
        uint32_t token = uint32_t(opcode & 0xFFFF) | (uint32_t(options.controls & 0xFF) << 16) |
                         ((length & 0xF) << 24) | (options.predicated ? 0x10000000u : 0) |
                         (options.coissue ? 0x40000000u : 0);
        words_.push_back(token);
        words_.insert(words_.end(), operands.begin(), operands.end());
        return *this;
    }

    TokenStream& Def(int regnum, float x, float y, float z, float w) {
        return Inst(DEF, {ConstDst(regnum), FloatBits(x), FloatBits(y), FloatBits(z), FloatBits(w)});
    }
    TokenStream& DefI(int regnum, int x, int y, int z, int w) {
        return Inst(DEFI, {Dst(R_CONSTINT, regnum), uint32_t(x), uint32_t(y), uint32_t(z), uint32_t(w)});
    }
    TokenStream& DefB(int regnum, uint32_t value) { return Inst(DEFB, {Dst(R_CONSTBOOL, regnum), value}); }
    TokenStream& Dcl(uint32_t dcl_token, uint32_t dst) { return Inst(DCL, {dcl_token, dst}); }

    // A comment block: the comment token, then the words (the first usually a FourCC).
    TokenStream& Comment(const std::vector<uint32_t>& payload) {
        words_.push_back(0xFFFEu | (uint32_t(payload.size()) << 16));
        words_.insert(words_.end(), payload.begin(), payload.end());
        return *this;
    }
    TokenStream& Comment(uint32_t fourcc, const std::vector<uint32_t>& data) {
        std::vector<uint32_t> payload;
        payload.push_back(fourcc);
        payload.insert(payload.end(), data.begin(), data.end());
        return Comment(payload);
    }
    TokenStream& Raw(uint32_t word) {
        words_.push_back(word);
        return *this;
    }
    TokenStream& Phase() { return Raw(0xFFFD); }
    TokenStream& End() { return Raw(0xFFFF); }

    const std::vector<uint32_t>& Words() const { return words_; }
    std::vector<uint32_t>& Words() { return words_; }
    // Little-endian bytes of the stream.
    std::vector<unsigned char> Bytes() const {
        std::vector<unsigned char> out;
        out.reserve(words_.size() * 4);
        for (uint32_t w : words_)
            for (int i = 0; i < 4; i++)
                out.push_back((unsigned char)(w >> (8 * i)));
        return out;
    }
    // Byte offset of the next token to be added.
    int Offset() const { return int(words_.size() * 4); }
    uint32_t VersionToken() const { return words_.empty() ? 0 : words_[0]; }

private:
    TokenStream() = default;
    TokenStream(uint32_t type, int major, int minor) : major_(major) {
        words_.push_back((type << 16) | (uint32_t(major & 0xFF) << 8) | uint32_t(minor & 0xFF));
    }

    std::vector<uint32_t> words_;
    int major_ = 0;
};

// --- constant table -------------------------------------------------------------------------

struct CtabType {
    uint16_t parameter_class = 1;  // vector
    uint16_t parameter_type = 3;   // float
    uint16_t rows = 1;
    uint16_t columns = 4;
    uint16_t elements = 1;
    std::vector<std::pair<std::string, CtabType>> members;
};

struct CtabConstant {
    std::string name;
    uint16_t register_set = 2;  // float4
    uint16_t register_index = 0;
    uint16_t register_count = 1;
    CtabType type;
};

// The words after "CTAB" of a constant table in the published layout: a 28-byte header (size,
// creator, version, constant count, constant-info offset, flags, target), 20-byte constant
// records, 16-byte type records with 8-byte member records, then the texts. Offsets count from
// the first byte after "CTAB".
inline std::vector<uint32_t> BuildCtab(uint32_t version, const std::vector<CtabConstant>& constants,
                                       const std::string& target = "vs_2_0", const std::string& creator = "shxtest") {
    std::vector<unsigned char> b(28 + 20 * constants.size(), 0);
    auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            b[at + i] = (unsigned char)(v >> (8 * i));
    };
    auto put16 = [&b](size_t at, uint16_t v) {
        b[at] = (unsigned char)v;
        b[at + 1] = (unsigned char)(v >> 8);
    };
    auto addText = [&b](const std::string& s) {
        const size_t at = b.size();
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        while (b.size() % 4)
            b.push_back(0);
        return uint32_t(at);
    };
    // Type records are written depth-first; returns the record's offset.
    struct Writer {
        std::vector<unsigned char>& b;
        decltype(put32)& p32;
        decltype(put16)& p16;
        decltype(addText)& text;
        uint32_t Write(const CtabType& t) {
            const size_t at = b.size();
            b.resize(at + 16, 0);
            p16(at + 0, t.parameter_class);
            p16(at + 2, t.parameter_type);
            p16(at + 4, t.rows);
            p16(at + 6, t.columns);
            p16(at + 8, t.elements);
            p16(at + 10, uint16_t(t.members.size()));
            if (!t.members.empty()) {
                const size_t table = b.size();
                b.resize(table + 8 * t.members.size(), 0);
                p32(at + 12, uint32_t(table));
                for (size_t i = 0; i < t.members.size(); i++) {
                    const uint32_t name = text(t.members[i].first);
                    const uint32_t type = Write(t.members[i].second);
                    p32(table + 8 * i, name);
                    p32(table + 8 * i + 4, type);
                }
            }
            return uint32_t(at);
        }
    } writer{b, put32, put16, addText};

    put32(0, 28);
    put32(8, version);
    put32(12, uint32_t(constants.size()));
    put32(16, 28);
    for (size_t i = 0; i < constants.size(); i++) {
        const CtabConstant& c = constants[i];
        const size_t at = 28 + 20 * i;
        put16(at + 4, c.register_set);
        put16(at + 6, c.register_index);
        put16(at + 8, c.register_count);
        put32(at + 12, writer.Write(c.type));
        put32(at + 16, 0);
    }
    for (size_t i = 0; i < constants.size(); i++)
        put32(28 + 20 * i, addText(constants[i].name));
    put32(4, addText(creator));
    put32(24, addText(target));
    while (b.size() % 4)
        b.push_back(0);
    std::vector<uint32_t> words(b.size() / 4);
    for (size_t i = 0; i < words.size(); i++)
        words[i] = uint32_t(b[4 * i]) | (uint32_t(b[4 * i + 1]) << 8) | (uint32_t(b[4 * i + 2]) << 16) |
                   (uint32_t(b[4 * i + 3]) << 24);
    return words;
}

// --- precision block ------------------------------------------------------------------------

// One PDCL entry: register number, register type (255: the default of uniform arrays), precision.
inline uint32_t PdclEntry(int regnum, int regtype, int precision) {
    return (uint32_t(regnum) & 0xFFFF) | ((uint32_t(regtype) & 0xFF) << 16) | ((uint32_t(precision) & 0xFF) << 24);
}

// --- preshader ------------------------------------------------------------------------------

struct PresOperand {
    uint32_t type;  // 1 literal, 2 input, 4 output, 7 temporary
    uint32_t index;
};

struct PresInstruction {
    uint32_t opcode;  // the high 16 bits of the instruction token, e.g. 0x1000
    uint32_t elements = 1;
    std::vector<PresOperand> operands;
};

struct Preshader {
    uint32_t version = 0x46580201;
    std::vector<double> literals;
    std::vector<std::pair<uint32_t, uint32_t>> output_ranges;  // (first register, count)
    std::vector<CtabConstant> inputs;                          // its constant table
    std::vector<PresInstruction> instructions;
    bool with_ctab = true, with_prsi = true, with_fxlc = true, with_clit = true;

    static std::vector<uint32_t> Section(uint32_t fourcc, const std::vector<uint32_t>& data) {
        std::vector<uint32_t> s;
        s.push_back(0xFFFEu | (uint32_t(data.size() + 1) << 16));
        s.push_back(fourcc);
        s.insert(s.end(), data.begin(), data.end());
        return s;
    }
    std::vector<uint32_t> Clit() const {
        std::vector<uint32_t> d;
        d.push_back(uint32_t(literals.size()));
        for (double v : literals) {
            uint64_t bits;
            std::memcpy(&bits, &v, 8);
            d.push_back(uint32_t(bits));
            d.push_back(uint32_t(bits >> 32));
        }
        return d;
    }
    std::vector<uint32_t> Prsi() const {
        // Words 1..6 are not read; word 7 holds the range count, pairs follow from word 8, and
        // the block is padded to the length the reader requires.
        std::vector<uint32_t> d(6, 0);
        d.push_back(uint32_t(output_ranges.size()));
        for (auto& r : output_ranges) {
            d.push_back(r.first);
            d.push_back(r.second);
        }
        while (d.size() < 9 + 2 * output_ranges.size())
            d.push_back(0);
        return d;
    }
    std::vector<uint32_t> Fxlc() const {
        std::vector<uint32_t> d;
        d.push_back(uint32_t(instructions.size()));
        for (const PresInstruction& inst : instructions) {
            d.push_back((inst.opcode << 16) | (inst.elements & 0xFF));
            d.push_back(uint32_t(inst.operands.size()) - 1);
            for (const PresOperand& op : inst.operands) {
                d.push_back(0);
                d.push_back(op.type);
                d.push_back(op.index);
            }
        }
        return d;
    }
    // The words after "PRES".
    std::vector<uint32_t> Build() const {
        std::vector<uint32_t> w;
        w.push_back(version);
        auto add = [&w](const std::vector<uint32_t>& s) { w.insert(w.end(), s.begin(), s.end()); };
        if (with_clit)
            add(Section(FourCC("CLIT"), Clit()));
        if (with_fxlc)
            add(Section(FourCC("FXLC"), Fxlc()));
        if (with_prsi)
            add(Section(FourCC("PRSI"), Prsi()));
        if (with_ctab)
            add(Section(FourCC("CTAB"), BuildCtab(0x46580201, inputs, "fx_2_0")));
        w.push_back(0x0000FFFF);
        return w;
    }
};

}  // namespace shxtest
