// The translator's other output profiles:
//   "d3d"      a Direct3D shader assembly listing of the byte code;
//   "bytecode" the byte code itself, unchanged;
// No caller of the device selects them; they serve tools and tests. The "bytecode" table entry
// is made of the operations declared in shaderxlat_d3d.h.
#include "d3d9/shader/shaderxlat_d3d.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

namespace shaderxlat {

namespace {

// Sizes of the scratch texts of one operand and of a register name; every text put in them is
// bounded well below (numbers are 32-bit at most).
const size_t kNameSize = 32;
// The widest source operand fits even with full name buffers: 2 characters of prefix, 31 of name,
// 39 of relative index, 5 of suffix and 5 of swizzle make 82.
const size_t kOperandSize = 96;

// Indexed directly by the usage number of a DCL token, so the order is fixed. EmitD3DDCL admits
// values up to SHXLAT_USAGE_SAMPLE, and each of them needs an entry here.
const char* const kUsageNames[] = {
    "position", "blendweight", "blendindices", "normal", "psize", "texcoord", "tangent",
    "binormal", "tessfactor",  "positiont",    "color",  "fog",   "depth",    "sample",
};

// Register names carry no shader prefix: a register letter and the number, e.g. "c12".
void FormatRegisterName(const TranslateContext* ctx, int regtype, int regnum, char* out, size_t size) {
    // Each case picks a prefix; the registers that exist only once, such as oDepth or aL, also
    // clear numbered so that no digits follow.
    const char* prefix = "";
    bool numbered = true;
    switch (regtype) {
    case REG_TYPE_TEMP:
        prefix = "r";
        break;
    case REG_TYPE_INPUT:
        prefix = "v";
        break;
    case REG_TYPE_CONST:
        prefix = "c";
        break;
    case REG_TYPE_ADDRESS:
        // Register type 3 is shared: it is an address register in vertex shaders and a texture
        // register in pixel shaders, so only the shader type can tell them apart.
        prefix = ShaderIsVertex(ctx) ? "a" : "t";
        break;
    case REG_TYPE_RASTOUT:
        numbered = false;
        switch (regnum) {
        case RASTOUT_TYPE_POSITION:
            prefix = "oPos";
            break;
        case RASTOUT_TYPE_FOG:
            prefix = "oFog";
            break;
        case RASTOUT_TYPE_POINT_SIZE:
            prefix = "oPts";
            break;
        default:
            // An unlisted rasterizer output keeps its number, so that the listing still shows
            // which one the token held.
            prefix = "oRast";
            numbered = true;
            break;
        }
        break;
    case REG_TYPE_ATTROUT:
        prefix = "oD";
        break;
    case REG_TYPE_TEXCRDOUT:
        // Type 6 is also shared: from vertex shader 3.0 on it means the general outputs (o3),
        // before that the texture coordinate outputs (oT3).
        prefix = (ShaderIsVertex(ctx) && ShaderVersionAtLeast(ctx, 3, 0)) ? "o" : "oT";
        break;
    case REG_TYPE_CONSTINT:
        prefix = "i";
        break;
    case REG_TYPE_COLOROUT:
        prefix = "oC";
        break;
    case REG_TYPE_DEPTHOUT:
        prefix = "oDepth";
        numbered = false;
        break;
    case REG_TYPE_SAMPLER:
        prefix = "s";
        break;
    case REG_TYPE_CONST2:
        prefix = "c";
        // A register number in a token covers 2048 constants, so the higher constants use further
        // register types. Adding the start of the bank gives one continuous numbering: register 5
        // of CONST2 is printed as c2053, and of CONST3 as c4101.
        regnum += 2048;
        break;
    case REG_TYPE_CONST3:
        prefix = "c";
        regnum += 4096;
        break;
    case REG_TYPE_CONST4:
        prefix = "c";
        regnum += 6144;
        break;
    case REG_TYPE_CONSTBOOL:
        prefix = "b";
        break;
    case REG_TYPE_LOOP:
        prefix = "aL";
        numbered = false;
        break;
    case REG_TYPE_TEMPFLOAT16:
        prefix = "half";
        break;
    case REG_TYPE_MISCTYPE:
        numbered = false;
        if (regnum == MISCTYPE_TYPE_POSITION)
            prefix = "vPos";
        else if (regnum == MISCTYPE_TYPE_FACE)
            prefix = "vFace";
        else {
            prefix = "vMisc";
            numbered = true;
        }
        break;
    case REG_TYPE_LABEL:
        prefix = "l";
        break;
    case REG_TYPE_PREDICATE:
        prefix = "p";
        break;
    default:
        prefix = "unknown";
        break;
    }
    char number[16] = "";
    if (numbered)
        std::snprintf(number, sizeof(number), "%d", regnum);
    std::snprintf(out, size, "%s%s", prefix, number);
}

const char kComponents[] = "xyzw";

// The destination as written after the mnemonic: its modifiers, a space, the register and the
// write mask (".xy"; nothing for a full mask).
void FormatDestination(const TranslateContext* ctx, char* out, size_t size) {
    const DestArgInfo& dst = ctx->dest_arg;
    const char* shift = "";
    // The shift is a signed four-bit value kept in its unsigned form: 1 to 3 multiply by 2, 4 and
    // 8, while 15, 14 and 13 stand for -1, -2 and -3 and divide by 2, 4 and 8. Other values print
    // nothing.
    switch (dst.result_shift) {
    case 1:
        shift = "_x2";
        break;
    case 2:
        shift = "_x4";
        break;
    case 3:
        shift = "_x8";
        break;
    case 13:
        shift = "_d8";
        break;
    case 14:
        shift = "_d4";
        break;
    case 15:
        shift = "_d2";
        break;
    default:
        break;
    }
    char name[kNameSize];
    FormatRegisterName(ctx, dst.regtype, dst.regnum, name, sizeof(name));
    char mask[6] = "";
    // The mask as encoded is used, not the effective one, which is cut to x for scalar registers;
    // the listing has to show what the token says. Bit 0 is x and bit 3 is w, so 0x5 becomes
    // ".xz".
    const int writemask = dst.orig_writemask & 0xF;
    if (writemask != 0xF) {
        size_t n = 0;
        mask[n++] = '.';
        for (int i = 0; i < 4; i++)
            if (writemask & (1 << i))
                mask[n++] = kComponents[i];
        mask[n] = '\0';
    }
    // The modifiers come first because they attach to the mnemonic, which the caller has already
    // written without a trailing space. A shift of 1 with saturate on r0 and mask 0x3 gives
    // "_x2_sat r0.xy".
    std::snprintf(out, size, "%s%s%s%s %s%s", shift, (dst.result_mod & MOD_SATURATE) ? "_sat" : "",
                  (dst.result_mod & MOD_PP) ? "_pp" : "", (dst.result_mod & MOD_CENTROID) ? "_centroid" : "", name,
                  mask);
}

// A swizzle: nothing for .xyzw, one letter for a replicate swizzle, else all four.
void FormatSwizzle(int swizzle, char* out) {
    // The buffer must hold six characters: the dot, four letters and the terminator. Component i
    // sits in bits 2i and 2i+1, so 0x1B reads as ".wzyx" and 0x55 shortens to ".y".
    size_t n = 0;
    if (!NoSwizzle(swizzle)) {
        out[n++] = '.';
        if (ReplicateSwizzle(swizzle))
            out[n++] = kComponents[swizzle & 3];
        else
            for (int i = 0; i < 4; i++)
                out[n++] = kComponents[(swizzle >> (2 * i)) & 3];
    }
    out[n] = '\0';
}

// Writes one source operand as prefix, register, relative index, modifier suffix and swizzle, in
// that order. A negated absolute c4 indexed by a0.x with swizzle 0x00 becomes "-c4[a0.x]_abs.x".
// Also used for the predicate, which is stored as a source.
void FormatSource(const TranslateContext* ctx, const SourceArgInfo& src, char* out, size_t size) {
    const char* prefix = "";
    const char* suffix = "";
    switch (src.src_mod) {
    case SRCMOD_NEGATE:
        prefix = "-";
        break;
    case SRCMOD_BIAS:
        suffix = "_bias";
        break;
    case SRCMOD_BIASNEGATE:
        prefix = "-";
        suffix = "_bias";
        break;
    case SRCMOD_SIGN:
        suffix = "_bx2";
        break;
    case SRCMOD_SIGNNEGATE:
        prefix = "-";
        suffix = "_bx2";
        break;
    case SRCMOD_COMPLEMENT:
        prefix = "1-";
        break;
    case SRCMOD_X2:
        suffix = "_x2";
        break;
    case SRCMOD_X2NEGATE:
        prefix = "-";
        suffix = "_x2";
        break;
    case SRCMOD_DZ:
        suffix = "_dz";
        break;
    case SRCMOD_DW:
        suffix = "_dw";
        break;
    case SRCMOD_ABS:
        suffix = "_abs";
        break;
    case SRCMOD_ABSNEGATE:
        prefix = "-";
        suffix = "_abs";
        break;
    case SRCMOD_NOT:
        prefix = "!";
        break;
    default:
        break;
    }
    char name[kNameSize];
    FormatRegisterName(ctx, src.regtype, src.regnum, name, sizeof(name));
    char relative[kNameSize + 8] = "";
    // The index register goes through the same naming as the operand, so a0 and aL look alike
    // wherever they occur.
    if (src.relative) {
        char rel[kNameSize];
        FormatRegisterName(ctx, src.relative_regtype, src.relative_regnum, rel, sizeof(rel));
        // The loop counter is a single value, so it is written as "[aL]" without a component,
        // unlike an address register such as "[a0.x]".
        if (src.relative_regtype == REG_TYPE_LOOP)
            std::snprintf(relative, sizeof(relative), "[%s]", rel);
        else
            std::snprintf(relative, sizeof(relative), "[%s.%c]", rel, kComponents[src.relative_component & 3]);
    }
    char swizzle[6];
    FormatSwizzle(src.swizzle, swizzle);
    std::snprintf(out, size, "%s%s%s%s%s", prefix, name, relative, suffix, swizzle);
}

// The lower-cased table name of the current opcode, with the suffix its controls select.
void FormatMnemonic(const TranslateContext* ctx, char* out, size_t size) {
    const int opcode = ctx->current_opcode;
    // An opcode outside the table, or on an empty row, still gets a printable name here.
    const char* name =
        (opcode >= 0 && opcode < OPCODE_COUNT && kOpcodeTable[opcode].name) ? kOpcodeTable[opcode].name : "unknown";
    const char* suffix = "";
    if (opcode == OPCODE_TEXLD) {
        // The same opcode has three spellings: "tex" in pixel shaders below 1.4, and otherwise the
        // table name, to which control 1 adds "p" (projected) and control 2 adds "b" (biased).
        if (ShaderIsPixel(ctx) && !ShaderVersionAtLeast(ctx, 1, 4))
            name = "tex";
        else if (ctx->instruction_controls == 1)
            suffix = "p";
        else if (ctx->instruction_controls == 2)
            suffix = "b";
    } else if (opcode == OPCODE_TEXCRD && !ShaderVersionAtLeast(ctx, 1, 4))
        name = "texcoord";
    else if (opcode == OPCODE_IFC || opcode == OPCODE_BREAKC || opcode == OPCODE_SETP) {
        // The comparison sits in the low three bits of the controls. The table has eight entries
        // so that the masked index stays inside it; 0 and 7 name no comparison and add nothing.
        // Control 3 gives "_ge".
        static const char* const kComparisons[] = {"", "_gt", "_eq", "_ge", "_lt", "_ne", "_le", ""};
        suffix = kComparisons[ctx->instruction_controls & 7];
    }
    // The loop stops one character early to leave room for the terminator. Only the table name
    // needs lower-casing; the suffixes are written that way already.
    size_t n = 0;
    for (; name[n] != '\0' && n + 1 < size; n++) {
        const char c = name[n];
        out[n] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    out[n] = '\0';
    std::snprintf(out + n, size - n, "%s", suffix);
}

// Destination and sources shown for the current instruction.
void OperandCounts(const TranslateContext* ctx, bool* has_dest, int* sources) {
    *has_dest = true;
    *sources = 0;
    // The row is read directly, so current_opcode must lie within the table. The cases change only
    // what differs from the preset of one destination and no sources.
    switch (kOpcodeTable[ctx->current_opcode].shape) {
    case SHAPE_NONE:
        *has_dest = false;
        break;
    case SHAPE_D:
        break;
    case SHAPE_S:
        *has_dest = false;
        *sources = 1;
        break;
    case SHAPE_SS:
        *has_dest = false;
        *sources = 2;
        break;
    case SHAPE_DS:
        *sources = 1;
        break;
    case SHAPE_DSS:
        *sources = 2;
        break;
    case SHAPE_DSSS:
        *sources = 3;
        break;
    case SHAPE_DSSSS:
        *sources = 4;
        break;
    case SHAPE_SINCOS:
        *sources = ShaderVersionAtLeast(ctx, 3, 0) ? 1 : 3;
        break;
    case SHAPE_TEXCRD:
        *sources = ShaderVersionAtLeast(ctx, 1, 4) ? 1 : 0;
        break;
    // Below 1.4 the preset of no sources stands, since the stage's own coordinates are implied.
    // Version 1.4 names the coordinates, and 2.0 adds the sampler.
    case SHAPE_TEXLD:
        if (ShaderVersionAtLeast(ctx, 2, 0))
            *sources = 2;
        else if (ShaderVersionAtLeast(ctx, 1, 4))
            *sources = 1;
        break;
    default:
        break;  // DCL and DEF* have emitters of their own
    }
}

// Builds the whole line in a local buffer and hands it over in one piece. A predicated, saturated
// add may come out as "(!p0.x) add_sat r0.xy, r1, c4": predicate, mnemonic, destination with its
// modifiers, then the sources.
void EmitD3DGeneric(TranslateContext* ctx) {
    char line[kOperandSize * 6];
    size_t n = 0;
    auto append = [&](const char* text) {
        // snprintf returns the length it wanted to write, not what fitted. Clamping the advance
        // keeps n on the terminator, so the remaining size never drops below one and later calls
        // cannot wrap it.
        const int written = std::snprintf(line + n, sizeof(line) - n, "%s", text);
        if (written > 0)
            n += std::min(size_t(written), sizeof(line) - n - 1);
    };

    if (ctx->predicated) {
        char predicate[kOperandSize];
        // The predicate has the last source slot, after the five operand slots, so it never
        // collides with the operands of the instruction.
        FormatSource(ctx, ctx->source_args[5], predicate, sizeof(predicate));
        append("(");
        append(predicate);
        append(") ");
    }
    char mnemonic[kNameSize];
    FormatMnemonic(ctx, mnemonic, sizeof(mnemonic));
    append(mnemonic);

    bool has_dest;
    int sources;
    OperandCounts(ctx, &has_dest, &sources);
    char operand[kOperandSize];
    if (has_dest) {
        FormatDestination(ctx, operand, sizeof(operand));
        append(operand);
    }
    for (int i = 0; i < sources; i++) {
        FormatSource(ctx, ctx->source_args[i], operand, sizeof(operand));
        // A destination brings its own leading space, so sources after it need a comma. Without a
        // destination the first source has to supply the space after the mnemonic.
        append(i == 0 && !has_dest ? " " : ", ");
        append(operand);
    }
    // The finished line is passed as an argument, not as the format, so its characters are never
    // read as conversions.
    OutputLine(ctx, "%s", line);
}

// Writes the declaration with its usage or texture type joined to the mnemonic. Usage 5 with index
// 1 on v0 and mask 0x3 gives "dcl_texcoord1 v0.xy"; a volume sampler gives "dcl_volume s0".
void EmitD3DDCL(TranslateContext* ctx) {
    const DestArgInfo& dst = ctx->dest_arg;
    char usage[kNameSize] = "";
    if (dst.regtype == REG_TYPE_SAMPLER) {
        switch (ctx->dcl_texture_type) {
        case TEXTURE_TYPE_2D:
            std::snprintf(usage, sizeof(usage), "_2d");
            break;
        case TEXTURE_TYPE_CUBE:
            std::snprintf(usage, sizeof(usage), "_cube");
            break;
        case TEXTURE_TYPE_VOLUME:
            std::snprintf(usage, sizeof(usage), "_volume");
            break;
        default:
            break;
        }
    } else if ((ShaderIsVertex(ctx) || ShaderVersionAtLeast(ctx, 3, 0)) && dst.regtype != REG_TYPE_MISCTYPE &&
               ctx->dcl_usage >= 0 && ctx->dcl_usage <= SHXLAT_USAGE_SAMPLE) {
        // Reached only where declarations carry a meaningful usage: vertex shaders and pixel
        // shaders from 3.0, except for vPos and vFace. Elsewhere the line is a plain "dcl". The
        // range test above guards the table lookup.
        std::snprintf(usage, sizeof(usage), "_%s", kUsageNames[ctx->dcl_usage]);
    }
    char index[16] = "";
    // Index 0 is implied, so it is left out: "dcl_texcoord", not "dcl_texcoord0". Without a usage
    // there is no name for the number to follow.
    if (usage[0] != '\0' && dst.regtype != REG_TYPE_SAMPLER && ctx->dcl_index != 0)
        std::snprintf(index, sizeof(index), "%d", ctx->dcl_index);
    char operand[kOperandSize];
    FormatDestination(ctx, operand, sizeof(operand));
    OutputLine(ctx, "dcl%s%s%s", usage, index, operand);
}

void EmitD3DDEF(TranslateContext* ctx) {
    char operand[kOperandSize];
    FormatDestination(ctx, operand, sizeof(operand));
    char values[4][32];
    for (int i = 0; i < 4; i++) {
        float value;
        // The token holds the raw bits of a float. Copying them reinterprets the value without
        // breaking the aliasing rules; a cast would convert the integer instead. 0x3F800000
        // becomes 1.
        std::memcpy(&value, &ctx->dwords[i], sizeof(value));
        // Nine significant digits are enough to read back the exact same finite single-precision
        // value, so 0.1 is listed as 0.100000001.
        std::snprintf(values[i], sizeof(values[i]), "%.9g", double(value));
    }
    OutputLine(ctx, "def%s, %s, %s, %s, %s", operand, values[0], values[1], values[2], values[3]);
}

void EmitD3DDEFI(TranslateContext* ctx) {
    char operand[kOperandSize];
    FormatDestination(ctx, operand, sizeof(operand));
    // The values are printed as signed numbers: a token of 0xFFFFFFFF appears as -1.
    OutputLine(ctx, "defi%s, %d, %d, %d, %d", operand, int32_t(ctx->dwords[0]), int32_t(ctx->dwords[1]),
               int32_t(ctx->dwords[2]), int32_t(ctx->dwords[3]));
}

void EmitD3DDEFB(TranslateContext* ctx) {
    char operand[kOperandSize];
    FormatDestination(ctx, operand, sizeof(operand));
    // Any non-zero token counts as true, not just 1.
    OutputLine(ctx, "defb%s, %s", operand, ctx->dwords[0] ? "true" : "false");
}

// The declaring opcodes branch off because their data is in the dcl fields and dwords, not in
// source_args, where the generic emitter looks for operands.
void EmitD3D(TranslateContext* ctx) {
    switch (ctx->current_opcode) {
    case OPCODE_DCL:
        EmitD3DDCL(ctx);
        break;
    case OPCODE_DEF:
        EmitD3DDEF(ctx);
        break;
    case OPCODE_DEFI:
        EmitD3DDEFI(ctx);
        break;
    case OPCODE_DEFB:
        EmitD3DDEFB(ctx);
        break;
    default:
        EmitD3DGeneric(ctx);
        break;
    }
}

// One emitter per opcode, in opcode order; the parser reaches only the rows of the table.
template <size_t... I>
constexpr std::array<EmitFunction, sizeof...(I)> MakeEmitters(std::index_sequence<I...>) {
    // The comma expression discards the index and yields the same function for each one, which
    // repeats EmitD3D once per index.
    return {{((void)I, EmitD3D)...}};
}
// Sized from OPCODE_COUNT at compile time, so a new opcode gets an entry without further work
// here. The gaps in the numbering, such as 49 to 63, are filled too, which keeps the opcode number
// usable as the index.
constexpr std::array<EmitFunction, OPCODE_COUNT> kD3DEmitters = MakeEmitters(std::make_index_sequence<OPCODE_COUNT>());

void D3DStart(TranslateContext* ctx, const char*) {
    // Relative operands are printed just as encoded, so the array bounds that a constant table
    // would supply are not needed.
    ctx->ignores_ctab = 1;
    char minor[16];
    // Two minor versions have names instead of digits: 0xFF is the software version, and 1 from
    // major version 2 on is the extended one. So 2.1 is listed as "ps_2_x", while 1.1 stays
    // "ps_1_1".
    if (ctx->minor_ver == 0xFF)
        std::snprintf(minor, sizeof(minor), "sw");
    else if (ctx->minor_ver == 1 && ctx->major_ver >= 2)
        std::snprintf(minor, sizeof(minor), "x");
    else
        std::snprintf(minor, sizeof(minor), "%u", unsigned(ctx->minor_ver));
    OutputLine(ctx, "%s_%u_%s", ctx->shader_type_str, unsigned(ctx->major_ver), minor);
}

void D3DEnd(TranslateContext* ctx) {
    OutputLine(ctx, "end");
}

void D3DPhase(TranslateContext* ctx) {
    OutputLine(ctx, "phase");
}

}  // namespace

char* D3DRegisterName(TranslateContext* ctx, int regtype, int regnum) {
    char name[kNameSize];
    FormatRegisterName(ctx, regtype, regnum, name, sizeof(name));
    // The name is built in a local buffer, so the caller is given a copy of its own.
    return StrDup(ctx, name);
}

char* D3DConstArrayName(TranslateContext* ctx, int base, int size) {
    char name[kNameSize];
    // Base 12 and size 4 give "c_array_12_4". Two numbers of 11 characters, the longest an int can
    // have, fill the buffer exactly with the terminator.
    std::snprintf(name, sizeof(name), "c_array_%d_%d", base, size);
    return StrDup(ctx, name);
}

void BytecodeStart(TranslateContext* ctx, const char*) {
    ctx->ignores_ctab = 1;
}

// The output is the input, from the version token to the end.
void BytecodeFinalize(TranslateContext* ctx) {
    // Copies from the start of the stream, since the parsing cursor has moved on by now. The count
    // is in tokens of four bytes; widening it before the multiplication avoids a 32-bit overflow
    // where size_t is larger.
    BufferAppend(ctx, GetSection(ctx, SECTION_MAIN_BODY), reinterpret_cast<const char*>(ctx->orig_tokens),
                 size_t(ctx->orig_tokencount) * 4);
}

// The initializers are matched by position, so they must follow the field order of
// TranslatorProfile; a new operation there needs an entry at the same place here.
const TranslatorProfile kProfileD3D = {
    "d3d",           D3DStart,          D3DEnd,
    D3DPhase,
    nullptr,  // declare_register: assembly needs no declarations beyond its own DCL lines
    nullptr,  // declare_array
    nullptr,  // declare_const_array
    nullptr,  // declare_uniform
    nullptr,  // declare_sampler
    nullptr,  // declare_attribute
    nullptr,  // on_finalize
    D3DRegisterName, D3DConstArrayName, kD3DEmitters.data(),
};

}  // namespace shaderxlat
