// The byte-code front end: version token, token walk with operand decoding and validation,
// comment blocks (constant table, precision block, preshader) and the processing after the
// last token that hands the registers to the profile.
#include "d3d9/shader/shaderxlat_common.h"
#include "foundation/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace shaderxlat {

namespace {

// Must be the first word after "PRES". It is also handed to ParseConstantTable for the preshader's
// own table, where the shader's table gets the shader's version token instead.
const uint32_t kPreshaderVersion = 0x46580201;

// The first letter goes into the lowest byte, so the result equals the four letters read from the
// stream as a little-endian word: 'C','T','A','B' gives 0x42415443. The casts through uint8_t keep
// a negative char from spreading its sign over the higher bytes.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// CTAB names a block both among the shader's comments and inside a preshader. PDCL and PRES are
// looked for only in the shader's comments, the other three only inside a preshader.
const uint32_t kCTAB = FourCC('C', 'T', 'A', 'B');
const uint32_t kPDCL = FourCC('P', 'D', 'C', 'L');
const uint32_t kPRES = FourCC('P', 'R', 'E', 'S');
const uint32_t kFXLC = FourCC('F', 'X', 'L', 'C');
const uint32_t kPRSI = FourCC('P', 'R', 'S', 'I');
const uint32_t kCLIT = FourCC('C', 'L', 'I', 'T');

using LittleEndian::Read32;

// Token i counted from the cursor; the caller has checked i < tokencount.
inline uint32_t TokenAt(const TranslateContext* ctx, uint32_t i) {
    // The index is widened before the multiplication, so that a large one does not wrap at 32 bits
    // where size_t is wider.
    return Read32(ctx->tokens + 4 * size_t(i));
}

// Register type from bits 28..30 plus bits 11..12 as bits 3..4; the higher constant banks
// become float constants with renumbered registers.
inline void DecodeRegister(uint32_t token, int* regtype, int* regnum) {
    // Shifting right by 8 moves bits 11 and 12 to positions 3 and 4, which the mask 0x18 keeps. A
    // token of 0x80E40800 has zero in bits 28..30 and bit 11 set, which gives type 8, register 0.
    int type = int(((token >> 28) & 0x7) | ((token >> 8) & 0x18));
    int num = int(token & 0x7FF);
    // The number field has 11 bits and ends at 2047, so c2050 is written as register 2 of the
    // second bank and becomes CONST 2050 here. Code after this point needs to know only
    // REG_TYPE_CONST for float constants.
    switch (type) {
    case REG_TYPE_CONST2:
        type = REG_TYPE_CONST;
        num += 2048;
        break;
    case REG_TYPE_CONST3:
        type = REG_TYPE_CONST;
        num += 4096;
        break;
    case REG_TYPE_CONST4:
        type = REG_TYPE_CONST;
        num += 6144;
        break;
    default:
        break;
    }
    *regtype = type;
    *regnum = num;
}

// Rasterizer outputs (position, fog, point size) and the miscellaneous registers (position,
// face) have no registers beyond these: refusing them here spares every profile a register
// without a name.
inline bool RegisterNumberNamed(int regtype, int regnum) {
    // The number comes from an 11-bit field and cannot be negative, so the upper bound is enough.
    if (regtype == REG_TYPE_RASTOUT)
        return regnum <= RASTOUT_TYPE_POINT_SIZE;
    if (regtype == REG_TYPE_MISCTYPE)
        return regnum <= MISCTYPE_TYPE_FACE;
    return true;
}

}  // namespace

// --- operands -----------------------------------------------------------------------------

static uint32_t ParseDestinationToken(TranslateContext* ctx, uint32_t pos) {
    DestArgInfo* info = &ctx->dest_arg;
    // The record is cleared first, so a missing token leaves zeros and not the operand of an
    // earlier instruction.
    std::memset(info, 0, sizeof(*info));
    if (pos >= ctx->tokencount) {
        Fail(ctx, "Out of tokens in destination parameter");
        // The missing token is counted as if it were there, which keeps the length of the
        // instruction, and the positions of later operands, consistent.
        return 1;
    }
    const uint32_t token = TokenAt(ctx, pos);
    DecodeRegister(token, &info->regtype, &info->regnum);
    // Layout of the token: bit 13 relative addressing, bits 16..19 write mask, 20..23 result
    // modifiers, 24..27 result shift. The register type and number were taken from the remaining
    // fields by DecodeRegister.
    info->relative = int((token >> 13) & 1);
    info->orig_writemask = int((token >> 16) & 0xF);
    info->result_mod = int((token >> 20) & 0xF);
    info->result_shift = int((token >> 24) & 0xF);
    // A scalar register is written through .x whatever the token says. Both masks are kept: the
    // state checks for matrices, TEXKILL and DCL compare orig_writemask, while writemask and its
    // four single bits hold the effective one.
    const int writemask = IsScalar(ctx, ctx->shader_type, info->regtype, info->regnum) ? 0x1 : info->orig_writemask;
    info->writemask = writemask;
    info->writemask0 = writemask & 1;
    info->writemask1 = (writemask >> 1) & 1;
    info->writemask2 = (writemask >> 2) & 1;
    info->writemask3 = (writemask >> 3) & 1;

    // Bits 14 and 15 must be clear and bit 31 set. A failure here does not end the decoding, so
    // the caller still learns how many tokens the operand took.
    if (token & 0xC000)
        Fail(ctx, "Reserved bit #1 in destination token must be zero");
    if (!(token & 0x80000000u))
        Fail(ctx, "Reserved bit #2 in destination token must be one");

    // Every relative destination ends in the last failure; the tests before it only add more
    // specific reasons.
    if (info->relative) {
        if (!ShaderIsVertex(ctx))
            Fail(ctx, "Relative addressing in non-vertex shader");
        if (!ShaderVersionAtLeast(ctx, 3, 0))
            Fail(ctx, "Relative addressing in vertex shader version < 3.0");
        if (!ctx->have_ctab && !ctx->ignores_ctab)
            Fail(ctx, "relative addressing unsupported without a CTAB");
        Fail(ctx, "Relative addressing of dest tokens is unsupported");
    }

    // The field is a 4-bit two's complement exponent: 1 to 3 multiply the result by 2, 4 and 8,
    // and 13 to 15 stand for -3 to -1, which divide by 8, 4 and 2. The values 4 to 12 are refused.
    const int shift = info->result_shift;
    if (shift != 0) {
        if (!ShaderIsPixel(ctx))
            Fail(ctx, "Result shift scale in non-pixel shader");
        if (ShaderVersionAtLeast(ctx, 2, 0))
            Fail(ctx, "Result shift scale in pixel shader version >= 2.0");
        if (!((shift >= 1 && shift <= 3) || (shift >= 13 && shift <= 15)))
            Fail(ctx, "Result shift scale isn't 1 to 3, or 13 to 15.");
    }

    if ((info->result_mod & MOD_PP) && !ShaderIsPixel(ctx))
        Fail(ctx, "Partial precision result mod in non-pixel shader");
    if (info->result_mod & MOD_CENTROID) {
        // Two rules, each reported on its own: a vertex shader's centroid outside a DCL breaks both.
        if (!ShaderIsPixel(ctx))
            Fail(ctx, "Centroid result mod in non-pixel shader");
        // ParseDclArgs raises this flag around its own call and lowers it again, so any other
        // instruction that carries the modifier fails here.
        if (!ctx->centroid_allowed)
            Fail(ctx, "Centroid modifier not allowed here");
    }

    if (info->regtype > REG_TYPE_MAX)
        Fail(ctx, "Register type is out of range");
    else if (!RegisterNumberNamed(info->regtype, info->regnum))
        Fail(ctx, "Register number is out of range for its type");

    // A register is recorded only while the current instruction has no failure, so a badly decoded
    // operand does not put a register in the list that ProcessDefinitions works from.
    if (!IsFail(ctx))
        SetUsedRegister(ctx, info->regtype, info->regnum);
    // A relative operand is followed by an address token. It is counted although the operand was
    // refused, so the sources after it are read from the right position.
    return info->relative ? 2 : 1;
}

// Must be called again whenever the packed swizzle changes. 0xE4 is 11 10 01 00 in binary, which
// splits into x=0, y=1, z=2, w=3, the identity.
static void SetSwizzleSelectors(SourceArgInfo* info) {
    info->swizzle_x = info->swizzle & 3;
    info->swizzle_y = (info->swizzle >> 2) & 3;
    info->swizzle_z = (info->swizzle >> 4) & 3;
    info->swizzle_w = (info->swizzle >> 6) & 3;
}

// The first match in list order wins, and the end of a range is not part of it: index 10 with
// count 4 covers c10 to c13. WholeFloatFile relies on this order when it appends its entry.
static VariableList* FindFloatVariable(TranslateContext* ctx, int regnum) {
    for (VariableList* var = ctx->variables; var; var = var->next)
        if (var->type == SHXLAT_UNIFORM_FLOAT && regnum >= var->index && regnum < var->index + var->count)
            return var;
    return nullptr;
}

// Float constant registers a vertex shader can reach: what the device reports
// (MaxVertexShaderConst).
const int kVertexFloatConstants = 256;

// Without a constant table nothing says where an array a vertex shader reads relatively begins
// and ends, so such a read addresses the whole float constant file: one array over every
// register, placed after the arrays of defined constants so that a read based inside one of
// those still finds it. Refusing it would refuse every assembled vertex shader that indexes its
// constants: an assembler writes no constant table (ours does not, nor did D3DX's; only the HLSL
// compiler does), and the shader pack's skinned mesh shaders, assembled from text, read their bone
// matrices with c[a0.x + n]. Pixel shaders (3.0, through aL) still need the table.
static VariableList* WholeFloatFile(TranslateContext* ctx, int regnum) {
    const int count = kVertexFloatConstants;
    // The caller tries the known arrays first and comes here only without a constant table, so in
    // a pixel shader this failure means that no run of defined constants covers the register.
    if (!ShaderIsVertex(ctx)) {
        Fail(ctx, "relative addressing unsupported without a CTAB");
        return nullptr;
    }
    // Only the base register can be tested; the value of the address register is not known until
    // the shader runs. c[a0.x + 255] passes, c[a0.x + 256] does not.
    if (regnum >= count) {
        Fail(ctx, "relative addressing beyond the float constant file");
        return nullptr;
    }
    // One walk does two jobs. It returns the entry made by an earlier relative read, so there is
    // at most one, and otherwise leaves `tail` at the last link, or at the list head if the list
    // is empty, where the new entry is attached. An array of defined constants with the same
    // bounds is not taken, because its `constant` is set.
    VariableList** tail = &ctx->variables;
    for (; *tail; tail = &(*tail)->next)
        if ((*tail)->type == SHXLAT_UNIFORM_FLOAT && !(*tail)->constant && (*tail)->index == 0 &&
            (*tail)->count == count)
            return *tail;
    VariableList* var = static_cast<VariableList*>(Malloc(ctx, sizeof(VariableList)));
    if (!var)
        return nullptr;
    var->type = SHXLAT_UNIFORM_FLOAT;
    var->index = 0;
    var->count = count;
    var->constant = nullptr;
    // Created as unused; ParseSourceToken sets `used` to 1 once the operand refers to it, and
    // ProcessDefinitions declares only arrays marked that way.
    var->used = 0;
    var->emit_position = -1;
    var->next = nullptr;
    *tail = var;
    return var;
}

// Returns the number of tokens the operand took: 1, or 2 when an address token follows. `info` is
// an ordinary source slot or the slot of the predicate.
static uint32_t ParseSourceToken(TranslateContext* ctx, uint32_t pos, SourceArgInfo* info) {
    std::memset(info, 0, sizeof(*info));
    if (pos >= ctx->tokencount) {
        Fail(ctx, "Out of tokens in source parameter");
        return 1;
    }
    const uint32_t token = TokenAt(ctx, pos);
    DecodeRegister(token, &info->regtype, &info->regnum);
    // Layout of the token: bit 13 relative addressing, bits 16..23 the swizzle with two bits per
    // component, bits 24..27 the source modifier.
    info->relative = int((token >> 13) & 1);
    info->swizzle = int((token >> 16) & 0xFF);
    info->src_mod = int((token >> 24) & 0xF);
    SetSwizzleSelectors(info);

    // Caller swizzles re-route the components of declared vertex inputs.
    if (info->regtype == REG_TYPE_INPUT && ctx->swizzles_count > 0) {
        // The caller names inputs by usage and index, so the register is looked up among the
        // declared attributes to learn its own. DCL must precede all instructions, so the entry
        // exists by the time the input is read.
        const RegisterList* attr = RegListFind(&ctx->attributes, REG_TYPE_INPUT, info->regnum);
        if (attr)
            for (int i = 0; i < ctx->swizzles_count; i++) {
                const SHXLAT_swizzleInfo& swz = ctx->swizzles[i];
                if (swz.usage == attr->usage && swz.index == attr->index) {
                    // The selectors are copied first and then sent through the caller's table.
                    // With the table {2, 1, 0, 3} a read of .xxxx turns into .zzzz: each selector
                    // 0 becomes 2, and the packed value is 0xAA.
                    const int sel[4] = {info->swizzle_x, info->swizzle_y, info->swizzle_z, info->swizzle_w};
                    info->swizzle = (swz.swizzle[sel[0]] & 3) | ((swz.swizzle[sel[1]] & 3) << 2) |
                                    ((swz.swizzle[sel[2]] & 3) << 4) | ((swz.swizzle[sel[3]] & 3) << 6);
                    SetSwizzleSelectors(info);
                    // The first entry that matches the usage and index holds; later ones for the
                    // same input are not looked at.
                    break;
                }
            }
    }

    if (token & 0xC000)
        Fail(ctx, "Reserved bits #1 in source token must be zero");
    if (!(token & 0x80000000u))
        Fail(ctx, "Reserved bit #2 in source token must be one");

    uint32_t used = 1;
    if (info->relative) {
        if (ShaderIsPixel(ctx) && !ShaderVersionAtLeast(ctx, 3, 0))
            Fail(ctx, "Relative addressing in pixel shader version < 3.0");
        // Set once the address register, its number and its component are filled in; the checks on
        // what is being indexed run only then.
        bool addressed = false;
        if (ShaderIsVertex(ctx) && !ShaderVersionAtLeast(ctx, 2, 0)) {
            // Below 2.0 there is no relative-address token: the register is always a0.x.
            info->relative_regtype = REG_TYPE_ADDRESS;
            info->relative_regnum = 0;
            info->relative_component = 0;
            addressed = true;
        } else if (pos + 1 >= ctx->tokencount) {
            Fail(ctx, "Out of tokens in relative source parameter");
            // Without an address token the relative_ fields hold nothing, so the operand goes on
            // as a direct one and still counts as one token.
            info->relative = 0;
        } else {
            // The address token uses the same register layout as an operand. Bits 13..15 and
            // 24..27 must be zero, bit 31 must be set, and the register must be number 0 of the
            // address or loop type.
            const uint32_t reltoken = TokenAt(ctx, pos + 1);
            used = 2;
            DecodeRegister(reltoken, &info->relative_regtype, &info->relative_regnum);
            if (!(reltoken & 0x80000000u))
                Fail(ctx, "bit #31 in relative address must be set");
            if (reltoken & 0x0F00E000u)
                Fail(ctx, "relative address reserved bit must be zero");
            if ((info->relative_regtype != REG_TYPE_ADDRESS && info->relative_regtype != REG_TYPE_LOOP) ||
                info->relative_regnum != 0)
                Fail(ctx, "invalid register for relative address");
            // For the address register all four selectors must agree, and the lowest two bits then
            // name the component: .yyyy is 0x55, and 0x55 & 3 is 1.
            const int relswiz = int((reltoken >> 16) & 0xFF);
            // The loop counter is a single value: any swizzle names it.
            if (info->relative_regtype == REG_TYPE_LOOP)
                info->relative_component = 0;
            else if (!ReplicateSwizzle(relswiz))
                Fail(ctx, "relative address needs replicate swizzle");
            else
                info->relative_component = relswiz & 3;
            addressed = true;
        }

        if (addressed) {
            if (info->regtype == REG_TYPE_CONST) {
                if (ctx->ignores_ctab) {
                    // Profiles that list the byte code need no arrays.
                } else {
                    // Arrays come from the constant table, or from runs of constants the byte
                    // code defines, which need no table.
                    DetermineConstantsArrays(ctx);
                    // The known arrays are tried before the whole float file, so a read based
                    // inside one of them stays bound to that array. With a constant table there is
                    // no fallback: a base register outside every array is a failure.
                    VariableList* var = FindFloatVariable(ctx, info->regnum);
                    if (!var && !ctx->have_ctab)
                        var = WholeFloatFile(ctx, info->regnum);  // reports its own failure
                    if (!var) {
                        if (ctx->have_ctab)
                            Fail(ctx, "relative addressing of indeterminate array");
                    } else {
                        // Value 1 marks the array as reached by relative addressing;
                        // MergeUsedArrays and ProcessDefinitions go by it. The address register
                        // has to be recorded here as well, since it appears only in the address
                        // part of an operand.
                        var->used = 1;
                        info->relative_array = var;
                        SetUsedRegister(ctx, info->relative_regtype, info->relative_regnum);
                    }
                }
            } else if (info->regtype == REG_TYPE_INPUT) {
                // Only vertex shaders from 3.0 on may index their inputs. The flag below is set
                // for any indexed input and applies to the shader as a whole.
                if (ShaderIsPixel(ctx) || !ShaderVersionAtLeast(ctx, 3, 0))
                    Fail(ctx, "relative addressing of input registers not supported in this shader model");
                ctx->have_relative_input_registers = 1;
            } else
                Fail(ctx, "relative addressing of invalid register");
        }
    }

    if (!RegisterNumberNamed(info->regtype, info->regnum))
        Fail(ctx, "Register number is out of range for its type");

    // The tests rely on the order of the modifier values. Anything above NOT is unknown, the range
    // from BIAS to DW is limited to the 1.x models, and NOT needs a predicate register from 2.0
    // on.
    const int mod = info->src_mod;
    if (mod > SRCMOD_NOT)
        Fail(ctx, "Unknown source modifier");
    else if (mod >= SRCMOD_BIAS && mod <= SRCMOD_DW && ShaderVersionAtLeast(ctx, 2, 0))
        Fail(ctx, "illegal source mod for this Shader Model.");
    else if (mod == SRCMOD_NOT && ShaderVersionAtLeast(ctx, 2, 0) && info->regtype != REG_TYPE_PREDICATE)
        Fail(ctx, "NOT only allowed on predicate register.");

    // As with destinations, nothing is recorded once the instruction has failed. The rows of a
    // matrix opcode beyond the first are recorded later, by its state check.
    if (!IsFail(ctx))
        SetUsedRegister(ctx, info->regtype, info->regnum);
    return used;
}

// The position moves on by what each operand used. If the first source at position 2 is c[a0.x +
// 3] with an address token, it takes positions 2 and 3 and the next source is read at 4.
static uint32_t ParseSources(TranslateContext* ctx, uint32_t pos, int count) {
    uint32_t used = 0;
    for (int i = 0; i < count; i++)
        used += ParseSourceToken(ctx, pos + used, &ctx->source_args[i]);
    return used;
}

// DCL: the DCL token, then a destination on which the centroid modifier is allowed.
static uint32_t ParseDclArgs(TranslateContext* ctx) {
    // A stream that ends right after the instruction token has no DCL token. The destination is
    // still parsed so that its failure is recorded and the count comes out past the end, but the
    // checks below are left out.
    const bool have_dcl = ctx->tokencount > 1;
    const uint32_t token = have_dcl ? TokenAt(ctx, 1) : 0;
    // Raised for this one call only; every other destination is parsed with the flag at 0.
    ctx->centroid_allowed = 1;
    const uint32_t used = 2 + ParseDestinationToken(ctx, 2);
    ctx->centroid_allowed = 0;
    if (!have_dcl)
        return used;

    const DestArgInfo& dst = ctx->dest_arg;
    const int regtype = dst.regtype;
    const int regnum = dst.regnum;
    if (!(token & 0x80000000u))
        Fail(ctx, "Bit #31 in DCL token must be one");
    if (dst.result_shift != 0)
        Fail(ctx, "shift scale in DCL");
    if (dst.relative)
        Fail(ctx, "relative addressing in DCL");

    // Bits 0..3 hold the usage, 16..19 its index and 27..30 the texture type. For pixel shaders of
    // the 2.x models the first two are replaced further down.
    ctx->dcl_usage = int(token & 0xF);
    ctx->dcl_index = int((token >> 16) & 0xF);
    ctx->dcl_texture_type = int((token >> 27) & 0xF);

    // The mask collects the bits that must be zero for the kind of register declared. 0x7FF0FFE0
    // leaves bits 0..4, 16..19 and 31 free, 0x07FFFFFF leaves 27..31, and 0x7FFFFFFF only bit 31.
    // For an invalid register it stays 0, so the reserved-bit failure is not added to the other
    // one.
    uint32_t reserved_mask = 0;
    bool invalid = false;
    if (ShaderIsVertex(ctx)) {
        if (regtype == REG_TYPE_INPUT && ShaderVersionAtLeast(ctx, 1, 1))
            reserved_mask = 0x7FF0FFE0;
        else if (regtype == REG_TYPE_OUTPUT && ShaderVersionAtLeast(ctx, 3, 0))
            reserved_mask = 0x7FF0FFE0;
        else
            invalid = true;
    } else if (ShaderIsPixel(ctx)) {
        const bool sampler = regtype == REG_TYPE_SAMPLER;
        if (sampler && ShaderVersionAtLeast(ctx, 2, 0)) {
            // A sampler must state one of these three texture types; a field left at zero is
            // refused too unless zero is one of them.
            const int t = ctx->dcl_texture_type;
            if (t != TEXTURE_TYPE_2D && t != TEXTURE_TYPE_CUBE && t != TEXTURE_TYPE_VOLUME)
                Fail(ctx, "unknown sampler texture type");
            reserved_mask = 0x07FFFFFF;
        } else if (ShaderVersionAtLeast(ctx, 3, 0)) {
            if (regtype == REG_TYPE_INPUT)
                reserved_mask = 0x7FF0FFE0;
            else if (regtype == REG_TYPE_TEXTURE) {
                // In 3.0 a texture register may be declared with two usages only: colour with
                // index 0, or texture coordinates with index 0 to 7.
                if (ctx->dcl_usage == SHXLAT_USAGE_COLOR) {
                    if (ctx->dcl_index != 0)
                        Fail(ctx, "DCL color usage must have 0 index");
                } else if (ctx->dcl_usage == SHXLAT_USAGE_TEXCOORD) {
                    if (ctx->dcl_index > 7)
                        Fail(ctx, "DCL texcoord usage must have 0-7 index");
                } else
                    Fail(ctx, "Invalid DCL texture usage");
                reserved_mask = 0x7FF0FFE0;
            } else if (regtype == REG_TYPE_MISCTYPE && regnum == MISCTYPE_TYPE_POSITION)
                reserved_mask = 0x7FFFFFFF;
            else if (regtype == REG_TYPE_MISCTYPE && regnum == MISCTYPE_TYPE_FACE) {
                // The face register is a plain input without options, so the mask must be full and
                // no modifier or shift may be present.
                if (dst.orig_writemask != 0xF)
                    Fail(ctx, "DCL face writemask must be full");
                if (dst.result_mod != 0)
                    Fail(ctx, "DCL face result modifier must be zero");
                if (dst.result_shift != 0)
                    Fail(ctx, "DCL face shift scale must be zero");
                reserved_mask = 0x7FFFFFFF;
            } else
                invalid = true;
        } else if (ShaderVersionAtLeast(ctx, 2, 0)) {
            // In the 2.x models the token carries no usage, and it follows from the register: t3
            // becomes texture coordinate 3, v1 becomes colour 1. All bits of the token except bit
            // 31 must therefore be zero.
            if (regtype == REG_TYPE_TEXTURE) {
                ctx->dcl_usage = SHXLAT_USAGE_TEXCOORD;
                ctx->dcl_index = regnum;
                reserved_mask = 0x7FFFFFFF;
            } else if (regtype == REG_TYPE_INPUT) {
                ctx->dcl_usage = SHXLAT_USAGE_COLOR;
                ctx->dcl_index = regnum;
                reserved_mask = 0x7FFFFFFF;
            } else
                invalid = true;
        } else
            invalid = true;
    } else
        invalid = true;

    if (invalid)
        Fail(ctx, "invalid DCL register type for this shader model");
    if (token & reserved_mask)
        Fail(ctx, "reserved bits in DCL dword aren't zero");
    return used;
}

// Runs after ParseDclArgs, which has put usage, index and texture type into the context. Pixel
// shader samplers go to the sampler list, everything else to the attributes. The count tested is
// of slots; DCL and DEF take none, so they may follow one another in any order.
void StateDCL(TranslateContext* ctx) {
    const DestArgInfo& dst = ctx->dest_arg;
    if (ctx->instruction_count > 0)
        Fail(ctx, "DCL token must come before any instructions");
    else if (ShaderIsPixel(ctx) && dst.regtype == REG_TYPE_SAMPLER)
        AddSampler(ctx, dst.regnum, ctx->dcl_texture_type);
    else if (ShaderIsVertex(ctx) && ctx->dcl_usage > SHXLAT_USAGE_SAMPLE)
        Fail(ctx, "unknown DCL usage");
    else if (ShaderIsPixel(ctx) || ShaderIsVertex(ctx))
        AddAttributeRegister(ctx, dst.regtype, dst.regnum, ctx->dcl_usage, ctx->dcl_index, dst.orig_writemask,
                             dst.result_mod);
    else
        Fail(ctx, "unsupported shader type.");
    // Registers marked as defined are skipped when ProcessDefinitions looks for ones that were
    // used without a declaration.
    SetDefinedRegister(ctx, dst.regtype, dst.regnum);
}

// DEF, DEFI, DEFB: a destination and the value tokens.
static uint32_t ParseDefArgs(TranslateContext* ctx, int opcode) {
    const uint32_t dest = ParseDestinationToken(ctx, 1);
    const DestArgInfo& dst = ctx->dest_arg;
    // DEF and DEFI carry four values and DEFB one. With a one-token destination, DEF takes 1 + 1 +
    // 4 = 6 tokens and DEFB 3.
    const int values = opcode == OPCODE_DEFB ? 1 : 4;
    switch (opcode) {
    case OPCODE_DEF:
        if (dst.regtype != REG_TYPE_CONST)
            Fail(ctx, "DEF using non-CONST register");
        if (dst.relative)
            Fail(ctx, "relative addressing in DEF");
        break;
    case OPCODE_DEFI:
        if (dst.regtype != REG_TYPE_CONSTINT)
            Fail(ctx, "DEFI using non-CONSTING register");
        if (dst.relative)
            Fail(ctx, "relative addressing in DEFI");
        break;
    default:
        if (dst.regtype != REG_TYPE_CONSTBOOL)
            Fail(ctx, "DEFB using non-CONSTBOOL register");
        if (dst.relative)
            Fail(ctx, "relative addressing in DEFB");
        break;
    }
    // Missing value tokens are left zero; the walk reports the truncated stream.
    for (int i = 0; i < values; i++) {
        // Position 0 is the instruction token and the destination follows it, so the values start
        // at 1 + dest. ParseInstructionToken has cleared dwords before, which is what leaves the
        // missing ones at zero.
        const uint32_t pos = 1 + dest + uint32_t(i);
        if (pos < ctx->tokencount)
            ctx->dwords[i] = TokenAt(ctx, pos);
    }
    // Any non-zero word means true and is stored as 1, so later code can rely on 0 or 1.
    if (opcode == OPCODE_DEFB)
        ctx->dwords[0] = ctx->dwords[0] ? 1 : 0;
    return 1 + dest + uint32_t(values);
}

static void StateDefCommon(TranslateContext* ctx, const char* name, int regtype, int type) {
    const DestArgInfo& dst = ctx->dest_arg;
    // Constants must be defined before the first instruction that takes a slot. Nothing is added
    // to the list when this or the register type is wrong.
    if (ctx->instruction_count > 0)
        Failf(ctx, "%s token must come before any instructions", name);
    else if (dst.regtype != regtype)
        Failf(ctx, "%s token using invalid register", name);
    else {
        ConstantsList* item = static_cast<ConstantsList*>(Malloc(ctx, sizeof(ConstantsList)));
        if (!item)
            return;
        item->type = type;
        item->index = dst.regnum;
        // The whole value array is copied for each of the three kinds. For DEFB only the first
        // word carries a value, and the others are zero because dwords is cleared for every
        // instruction.
        std::memcpy(item->value, ctx->dwords, sizeof(item->value));
        // New items go to the front, so the list runs from the last definition to the first. A
        // second definition of the same register is added as another item.
        item->next = ctx->constants;
        ctx->constants = item;
        ctx->constant_count++;
        // Once defined, the register is skipped by ProcessDefinitions and does not become a
        // uniform that the application would have to fill.
        SetDefinedRegister(ctx, dst.regtype, dst.regnum);
    }
}

void StateDEF(TranslateContext* ctx) {
    StateDefCommon(ctx, "DEF", REG_TYPE_CONST, SHXLAT_UNIFORM_FLOAT);
}
void StateDEFI(TranslateContext* ctx) {
    StateDefCommon(ctx, "DEFI", REG_TYPE_CONSTINT, SHXLAT_UNIFORM_INT);
}
void StateDEFB(TranslateContext* ctx) {
    StateDefCommon(ctx, "DEFB", REG_TYPE_CONSTBOOL, SHXLAT_UNIFORM_BOOL);
}

// Returns the number of tokens including the instruction token itself, hence the 1 in each result.
// The first switch deals with the shapes that need no source count; the second finds the number of
// sources for those that begin with a destination.
static uint32_t ParseOperands(TranslateContext* ctx, int opcode, OperandShape shape) {
    switch (shape) {
    case SHAPE_NONE:
        return 1;
    case SHAPE_D:
        return 1 + ParseDestinationToken(ctx, 1);
    case SHAPE_S:
        return 1 + ParseSources(ctx, 1, 1);
    case SHAPE_SS:
        return 1 + ParseSources(ctx, 1, 2);
    case SHAPE_DCL:
        return ParseDclArgs(ctx);
    case SHAPE_DEF:
    case SHAPE_DEFI:
    case SHAPE_DEFB:
        return ParseDefArgs(ctx, opcode);
    default:
        break;
    }
    int sources;
    switch (shape) {
    case SHAPE_DS:
        sources = 1;
        break;
    case SHAPE_DSS:
        sources = 2;
        break;
    case SHAPE_DSSS:
        sources = 3;
        break;
    case SHAPE_DSSSS:
        sources = 4;
        break;
    case SHAPE_SINCOS:
        // Before 3.0 two constant registers follow the angle, and StateSINCOS checks them.
        sources = ShaderVersionAtLeast(ctx, 3, 0) ? 1 : 3;
        break;
    case SHAPE_TEXCRD:
        sources = ShaderVersionAtLeast(ctx, 1, 4) ? 1 : 0;
        break;
    case SHAPE_TEXLD:
        // The same opcode has no source below 1.4, one in 1.4, and from 2.0 on a coordinate and a
        // sampler.
        sources = ShaderVersionAtLeast(ctx, 2, 0) ? 2 : ShaderVersionAtLeast(ctx, 1, 4) ? 1 : 0;
        break;
    default:
        sources = 0;
        break;
    }
    // The destination must be parsed before the sources, because its length, 1 or 2, decides where
    // they begin.
    const uint32_t dest = ParseDestinationToken(ctx, 1);
    return 1 + dest + ParseSources(ctx, 1 + dest, sources);
}

// True for DCL and the DEF shapes as well. ParseInstructionToken uses it to tell whether dest_arg
// holds an operand of this instruction.
static bool ShapeHasDestination(OperandShape shape) {
    return shape != SHAPE_NONE && shape != SHAPE_S && shape != SHAPE_SS;
}

// Returns the number of tokens to skip.
static uint32_t ParseInstructionToken(TranslateContext* ctx, uint32_t token) {
    const int opcode = int(token & 0xFFFF);
    const uint32_t length = (token >> 24) & 0xF;
    if (opcode >= OPCODE_COUNT) {
        Failf(ctx, "unknown token (0x%x)", token);
        // The length field of an unknown token means nothing, so the walk moves on by a single
        // token.
        return 1;
    }
    if (token & 0x80000000u)
        Fail(ctx, "instruction token high bit must be zero.");
    const OpcodeEntry* entry = &kOpcodeTable[opcode];
    // A hole in the table has no shape to parse by, so the length field is the only thing to skip
    // by.
    if (!entry->name) {
        Fail(ctx, "Unknown opcode.");
        return length + 1;
    }
    // Bit 30 marks a paired instruction. All of them are refused by the last failure; the two
    // tests before it add the more specific reasons.
    if (token & 0x40000000u) {
        if (!ShaderIsPixel(ctx))
            Fail(ctx, "coissue instruction on non-pixel shader");
        if (ShaderVersionAtLeast(ctx, 2, 0))
            Fail(ctx, "coissue instruction in Shader Model >= 2.0");
        Fail(ctx, "coissue instructions unsupported");
    }
    // The function does not return here: the operands are still parsed, because below 2.0 that is
    // the only way to find where the next instruction starts.
    if (!(entry->shader_types & ctx->shader_type))
        Failf(ctx, "opcode '%s' not available in this shader type.", entry->name);

    ctx->current_opcode = opcode;
    ctx->instruction_controls = int((token >> 16) & 0xFF);
    ctx->predicated = int((token >> 28) & 1);
    // The state checks and the emitters read these fields from the context, so everything left by
    // the previous instruction is cleared first. An operand the shape does not have then reads as
    // zeros.
    std::memset(ctx->dwords, 0, sizeof(ctx->dwords));
    std::memset(&ctx->dest_arg, 0, sizeof(ctx->dest_arg));
    std::memset(ctx->source_args, 0, sizeof(ctx->source_args));
    ctx->dcl_usage = ctx->dcl_index = ctx->dcl_texture_type = 0;

    uint32_t used = ParseOperands(ctx, opcode, entry->shape);

    if (ctx->predicated) {
        // Slot 5 stays clear of ordinary operands. Shapes fill at most slots 0 to 3, and the
        // matrix opcodes copy rows up to slot 4.
        SourceArgInfo* pred = &ctx->source_args[5];
        used += ParseSourceToken(ctx, used, pred);
        if (pred->regtype != REG_TYPE_PREDICATE)
            Fail(ctx, "Predicated instruction but not predicate register!");
        if (pred->src_mod != SRCMOD_NONE && pred->src_mod != SRCMOD_NOT)
            Fail(ctx, "Predicated instruction register is not NONE or NOT");
        // Either the plain .xyzw, which tests each component on its own, or one component for all
        // of them.
        if (!NoSwizzle(pred->swizzle) && !ReplicateSwizzle(pred->swizzle))
            Fail(ctx, "Predicated instruction register has wrong swizzle");
        if (pred->relative)
            Fail(ctx, "relative addressing in predicated token");
    }

    // The check runs before the slots are added, so it sees the count of the instructions before
    // this one. It also runs before the emitter, which needs what the check fills in, such as the
    // matrix rows.
    if (entry->state)
        entry->state(ctx);
    ctx->instruction_count += entry->slots;

    uint32_t skip;
    // Below 2.0 the length field is not used and must be zero, so the distance to the next token
    // is what the operands took. From 2.0 on the field decides, even if the operands disagree, so
    // the walk goes on at the next instruction: a MAD with plain operands takes 5 tokens and must
    // say 4.
    if (!ShaderVersionAtLeast(ctx, 2, 0)) {
        if (length != 0)
            Fail(ctx, "instruction token count must be zero");
        skip = used;
    } else {
        if (used != length + 1)
            Failf(ctx, "wrong token count (%u, not %u) for opcode '%s'.", used, length + 1, entry->name);
        skip = length + 1;
    }

    // An instruction that runs past the end of the stream is reported by the walk; it emits
    // nothing, like any token with an error.
    // After the colour output is written, the rest of the main function produces no text, but
    // the main function's RET still closes it and the subroutines after it are still written.
    // A write inside a block does not stop emission: the block would be left open.
    const bool ends_main = opcode == OPCODE_RET && !ctx->main_returned;
    if (!IsFail(ctx) && (!ctx->emission_stopped || ends_main) && used <= ctx->tokencount && ctx->profile->emitters) {
        // The profile's table is indexed by opcode like kOpcodeTable. A null entry means the
        // profile writes nothing for that opcode.
        const EmitFunction emit = ctx->profile->emitters[opcode];
        if (emit)
            emit(ctx);
    }

    // IF depth is kept here and not in the state checks, so it changes after the emitter has run
    // and only for instructions without a failure. It does not fall below zero.
    if (!IsFail(ctx)) {
        if (opcode == OPCODE_IF || opcode == OPCODE_IFC)
            ctx->ifs++;
        else if (opcode == OPCODE_ENDIF && ctx->ifs > 0)
            ctx->ifs--;
    }
    // The first RET ends the main function and lets emission start again for the subroutines.
    // Before that, a write to colour output 0 outside any LOOP, REP or IF stops it. As the flag is
    // set after the emitter ran, that write itself still appears, while a MUL after it does not.
    if (ends_main) {
        ctx->main_returned = 1;
        ctx->emission_stopped = 0;
    } else if (ShapeHasDestination(entry->shape) && ctx->dest_arg.regtype == REG_TYPE_COLOROUT &&
               ctx->dest_arg.regnum == 0 && !ctx->main_returned && ctx->loops == 0 && ctx->reps == 0 && ctx->ifs == 0)
        ctx->emission_stopped = 1;

    // Kept for StateLABEL, which requires the instruction before it to be a RET.
    ctx->previous_opcode = opcode;
    return skip;
}

// --- precision block ----------------------------------------------------------------------

static void ParsePrecisionBlock(TranslateContext* ctx, uint32_t entries) {
    // Sized for the case that every entry is kept. The caller has checked that the block lies
    // inside the stream, so the reads below need no test of their own.
    PrecisionEntry* list = nullptr;
    if (entries > 0) {
        list = static_cast<PrecisionEntry*>(Malloc(ctx, sizeof(PrecisionEntry) * entries));
        if (!list)
            return;
    }
    int count = 0;
    for (uint32_t i = 0; i < entries; i++) {
        // Token 0 is the comment token and token 1 the block name, so entries start at token 2.
        // Each is one word: register number in bits 0..15, type in 16..23, precision in 24..31.
        const uint32_t word = TokenAt(ctx, 2 + i);
        int regnum = int(word & 0xFFFF);
        const int regtype = int((word >> 16) & 0xFF);
        const int precision = int(word >> 24);
        // Entries with an unknown precision or register type are passed over.
        if (precision > SHXLAT_PRECISION_HIGH)
            continue;
        // Type 255 names no register; it sets the default precision for arrays and adds nothing to
        // the list. If it occurs more than once, the last one holds.
        if (regtype == 255) {
            ctx->default_array_precision = precision;
            continue;
        }
        if (regtype > REG_TYPE_MAX)
            continue;
        int type = regtype;
        // The same renumbering as in DecodeRegister, so that entries and operands agree on the
        // number: register 5 of the third bank becomes 2048 * 2 + 5 = 4101. The formula needs the
        // three bank types to have consecutive values.
        if (type == REG_TYPE_CONST2 || type == REG_TYPE_CONST3 || type == REG_TYPE_CONST4) {
            regnum += 2048 * (type - REG_TYPE_CONST2 + 1);
            type = REG_TYPE_CONST;
        }
        list[count].regtype = type;
        list[count].regnum = regnum;
        list[count].precision = precision;
        // Keeps the place in the block, because std::sort may swap equal elements. With it as the
        // last criterion, entries for the same register stay in the order they were written.
        list[count].order = count;
        count++;
    }
    // With no usable entry the list of an earlier block stays in force. A default array precision
    // read above has been set all the same.
    if (count == 0) {
        Free(ctx, list);
        return;
    }
    std::sort(list, list + count, [](const PrecisionEntry& a, const PrecisionEntry& b) {
        // Register number first, then type. The type is below 65536, so it cannot reach into the
        // number: all entries for register 1 come before those for register 2, whatever their
        // types.
        const uint64_t ka = uint64_t(a.regnum) * 65536u + uint64_t(a.regtype);
        const uint64_t kb = uint64_t(b.regnum) * 65536u + uint64_t(b.regtype);
        return ka != kb ? ka < kb : a.order < b.order;
    });
    // The list of a later block replaces the earlier one as a whole; the two are not combined.
    Free(ctx, ctx->precisions);
    ctx->precisions = list;
    ctx->precision_count = count;
}

// --- preshader ----------------------------------------------------------------------------

static int PreshaderOpcode(uint32_t value) {
    // The result is the position in this table plus 1, with 0 left for an unknown code: 0x1000
    // gives 1, 0x1010 gives 2 and 0x2000 gives 13. The number is stored as the opcode of the
    // instruction, so the order of the entries is part of the interface.
    static const uint16_t kCodes[] = {0x1000, 0x1010, 0x1030, 0x1040, 0x1050, 0x1060, 0x1070, 0x1080, 0x1090,
                                      0x10A0, 0x10B0, 0x10C0, 0x2000, 0x2010, 0x2020, 0x2030, 0x2040, 0x2050,
                                      0x2060, 0x2080, 0x3000, 0x3010, 0x5000, 0x5020, 0xA000, 0xA010, 0xA020,
                                      0xA030, 0xA040, 0xA050, 0xA060, 0xA080, 0xD000, 0xD020};
    for (size_t i = 0; i < sizeof(kCodes) / sizeof(kCodes[0]); i++)
        if (kCodes[i] == value)
            return int(i) + 1;
    return 0;
}

namespace {
// A view into the shader's own tokens: nothing is copied, and the section is valid only as long as
// they are.
struct PreshaderSection {
    const unsigned char* data;  // the words after the section name
    uint32_t words;
    // Tells an absent section from one that has a name but no words, and lets a repeated one be
    // noticed.
    bool present;
};
struct PreshaderSections {
    PreshaderSection ctab, fxlc, prsi, clit;
};
}  // namespace

// The four sections of a preshader (data: the words after "PRES"; words: their count, at least 1).
// False, with the failure told, for a bad version, a malformed, unknown or repeated section, or
// a missing one.
static bool FindPreshaderSections(TranslateContext* ctx, const unsigned char* data, uint32_t words,
                                  PreshaderSections* out) {
    if (Read32(data) != kPreshaderVersion) {
        Fail(ctx, "Unsupported preshader version.");
        return false;
    }
    // Sections run from the word after the version up to, not including, the final word.
    if (words < 2) {
        Fail(ctx, "Bogus preshader data.");
        return false;
    }
    // `end` is also the limit for section lengths, so a section that would reach into the final
    // word is refused.
    const uint32_t end = words - 1;
    *out = PreshaderSections{};
    for (uint32_t pos = 1; pos < end;) {
        const uint32_t token = Read32(data + 4 * size_t(pos));
        const uint32_t len = token >> 16;
        // Each section looks like a comment token: 0xFFFE in the low half, the number of following
        // words in the high half. Since pos is below end, the subtraction cannot wrap, and the
        // name and data lie inside the block once this test has passed.
        if ((token & 0xFFFF) != 0xFFFE || len > end - pos - 1) {
            Fail(ctx, "Bogus preshader data.");
            return false;
        }
        // An empty comment has not even a name, so it is passed over before the name is read.
        if (len == 0) {
            pos++;
            continue;
        }
        const uint32_t name = Read32(data + 4 * size_t(pos + 1));
        PreshaderSection* section;
        const char* multiple;
        if (name == kCTAB) {
            section = &out->ctab;
            multiple = "Multiple CTAB preshader blocks.";
        } else if (name == kFXLC) {
            section = &out->fxlc;
            multiple = "Multiple FXLC preshader blocks.";
        } else if (name == kPRSI) {
            section = &out->prsi;
            multiple = "Multiple PRSI preshader blocks.";
        } else if (name == kCLIT) {
            section = &out->clit;
            multiple = "Multiple CLIT preshader blocks.";
        } else {
            Fail(ctx, "Bogus preshader section.");
            return false;
        }
        if (section->present) {
            Fail(ctx, multiple);
            return false;
        }
        section->present = true;
        // Example: a section at position 1 with length 5 has its name at 2, its data in words 3 to
        // 6, so 4 words, and the next section starts at 7.
        section->data = data + 4 * size_t(pos + 2);
        section->words = len - 1;
        pos += len + 1;
    }
    // Only the first missing section is reported, in the order CTAB, PRSI, FXLC, CLIT.
    const char* missing = !out->ctab.present   ? "No CTAB block in preshader."
                          : !out->prsi.present ? "No PRSI block in preshader."
                          : !out->fxlc.present ? "No FXLC block in preshader."
                          : !out->clit.present ? "No CLIT block in preshader."
                                               : nullptr;
    if (missing) {
        Fail(ctx, missing);
        return false;
    }
    return true;
}

// The literal doubles of the CLIT section into `info`.
static bool ReadPreshaderLiterals(TranslateContext* ctx, const PreshaderSection& clit, SHXLAT_preshaderInfo* info) {
    // The first word is the number of literals, and each takes two words. The product is formed in
    // 64 bits, so a huge count cannot wrap into a small one and pass.
    const uint32_t literals = clit.words >= 1 ? Read32(clit.data) : 0;
    if (clit.words < 1 || 2ull * literals > uint64_t(clit.words - 1)) {
        Fail(ctx, "Bogus CLIT block in preshader.");
        return false;
    }
    if (literals > 0) {
        info->literals = static_cast<double*>(Malloc(ctx, sizeof(double) * literals));
        if (!info->literals)
            return false;
        for (uint32_t i = 0; i < literals; i++) {
            // The low half of each double comes first. The value is put together as an integer and
            // copied bytewise, which needs no alignment in the stream.
            const uint64_t bits = uint64_t(Read32(clit.data + 4 + 8 * size_t(i))) |
                                  (uint64_t(Read32(clit.data + 8 + 8 * size_t(i))) << 32);
            std::memcpy(&info->literals[i], &bits, sizeof(double));
        }
    }
    // Set only once the values are in place. ReadPreshaderOperand checks literal indices against
    // it, so this must run before the instructions are read.
    info->literal_count = int(literals);
    return true;
}

// The number of output ranges of the PRSI section. Counting the words after "PRSI" from 1, word 7
// holds their count and the (first register, register count) pairs start at word 8.
static bool ReadPreshaderRangeCount(TranslateContext* ctx, const PreshaderSection& prsi, uint32_t* ranges) {
    // Counts the section name as well, to match the numbering used above. A length of 8 means 7
    // data words, just enough for the count at data[6].
    const uint64_t prsi_length = uint64_t(prsi.words) + 1;
    if (prsi_length < 8) {
        Fail(ctx, "Bogus preshader PRSI data");
        return false;
    }
    *ranges = Read32(prsi.data + 4 * 6);
    // The pairs start at data[7]. For one range the length must be at least 12, that is 11 data
    // words, which covers the pair at data[7] and data[8] and leaves words after it. The sum is in
    // 64 bits because the count comes straight from the stream.
    if (prsi_length < 10 + 2ull * *ranges) {
        Fail(ctx, "Bogus preshader PRSI data");
        return false;
    }
    return true;
}

// One operand of an instruction: its kind and index, checked against the literals, the inputs of
// the constant table, the output ranges, or the temporaries (whose count it raises).
static bool ReadPreshaderOperand(TranslateContext* ctx, const PreshaderSection& prsi, uint32_t ranges, uint32_t type,
                                 uint32_t index, SHXLAT_preshaderInfo* info, SHXLAT_preshaderOperand* op) {
    // Stored before the check; when the check fails, the whole preshader is given up.
    op->index = int(index);
    switch (type) {
    case 1:  // literal
        op->type = SHXLAT_PRESHADEROPERAND_LITERAL;
        if (index >= uint32_t(info->literal_count)) {
            Fail(ctx, "Bogus preshader literal index.");
            return false;
        }
        return true;
    case 2:  // input
    {
        op->type = SHXLAT_PRESHADEROPERAND_INPUT;
        // The index counts single floats, four to a register: 21 is component y of register 5, and
        // a symbol at register 5 with one register covers 20 to 23. Only symbols of the float4 set
        // count, so the constant table must have been read before.
        for (int s = 0; s < info->symbol_count; s++) {
            const SHXLAT_symbolInfo& sym = info->symbols[s];
            if (sym.register_set != SHXLAT_SYMREGSET_FLOAT4)
                continue;
            const uint64_t lo = 4ull * uint64_t(sym.register_index);
            const uint64_t hi = 4ull * (uint64_t(sym.register_index) + uint64_t(sym.register_count));
            if (index >= lo && index < hi)
                return true;
        }
        Fail(ctx, "Bogus preshader input index.");
        return false;
    }
    case 4:  // output
        op->type = SHXLAT_PRESHADEROPERAND_OUTPUT;
        // Output indices count single floats too, while the ranges are in registers. A range
        // starting at register 2 with 3 registers allows the indices 8 to 19.
        for (uint32_t r = 0; r < ranges; r++) {
            const uint64_t first = Read32(prsi.data + 4 * (7 + 2 * size_t(r)));
            const uint64_t n = Read32(prsi.data + 4 * (8 + 2 * size_t(r)));
            if (index >= 4 * first && index < 4 * (first + n))
                return true;
        }
        Fail(ctx, "Bogus preshader output index.");
        return false;
    case 7:  // temporary
        op->type = SHXLAT_PRESHADEROPERAND_TEMP;
        // The limit keeps index + 1 within an int. temp_count ends up as the highest index plus
        // one, so a use of temporary 11 alone makes it 12.
        if (index >= 0x7FFFFFFFu) {
            Fail(ctx, "Bogus preshader temporary index.");
            return false;
        }
        if (int(index) + 1 > info->temp_count)
            info->temp_count = int(index) + 1;
        return true;
    default:
        op->type = SHXLAT_PRESHADEROPERAND_INPUT;
        return true;
    }
}

// The instructions of the FXLC section into `info`.
static bool ReadPreshaderInstructions(TranslateContext* ctx, const PreshaderSections& sections, uint32_t ranges,
                                      SHXLAT_preshaderInfo* info) {
    const PreshaderSection& fxlc = sections.fxlc;
    const uint32_t count = fxlc.words >= 1 ? Read32(fxlc.data) : 0;
    const uint64_t fxlc_length = uint64_t(fxlc.words) + 1;
    // Each instruction takes at least two words, which bounds the count before memory is allocated
    // for it: with 9 data words, (10 - 2) / 2 allows at most 4. The test for an empty section must
    // come first, since the length would otherwise be below 2 and the subtraction would wrap.
    if (fxlc.words < 1 || (fxlc_length - 2) / 2 < count) {
        Fail(ctx, "Bogus preshader FXLC block.");
        return false;
    }
    if (count > 0) {
        info->instructions =
            static_cast<SHXLAT_preshaderInstructionInfo*>(Malloc(ctx, sizeof(SHXLAT_preshaderInstructionInfo) * count));
        if (!info->instructions)
            return false;
        // Operand slots that an instruction does not use stay zero.
        std::memset(info->instructions, 0, sizeof(SHXLAT_preshaderInstructionInfo) * count);
    }
    info->instruction_count = int(count);
    uint32_t pos = 1;  // in words after "FXLC"
    for (uint32_t i = 0; i < count; i++) {
        SHXLAT_preshaderInstructionInfo* inst = &info->instructions[i];
        // Instructions vary in length, so the bound on the count does not replace this test for
        // every single one.
        if (uint64_t(pos) + 2 > fxlc.words) {
            Fail(ctx, "Bogus preshader FXLC block.");
            return false;
        }
        const uint32_t token = Read32(fxlc.data + 4 * size_t(pos));
        // The word in the stream is one less than the number of operands that follow. Adding 1 in
        // 64 bits keeps 0xFFFFFFFF from wrapping to 0.
        const uint64_t operands = uint64_t(Read32(fxlc.data + 4 * size_t(pos + 1))) + 1;
        pos += 2;
        inst->opcode = PreshaderOpcode(token >> 16);
        inst->element_count = int(token & 0xFF);
        if (inst->opcode == 0) {
            Fail(ctx, "Unknown preshader opcode.");
            return false;
        }
        // Every operand takes three words, of which the second is the kind and the third the
        // index. All of them are checked at once, so the loop below can read freely.
        if (uint64_t(pos) + 3 * operands > fxlc.words) {
            Fail(ctx, "Bogus preshader FXLC block.");
            return false;
        }
        // The instruction record holds three operands; more is refused, never written past it.
        if (operands > 3) {
            Fail(ctx, "Too many operands in preshader instruction.");
            return false;
        }
        inst->operand_count = int(operands);
        for (uint32_t j = 0; j < operands; j++) {
            const uint32_t type = Read32(fxlc.data + 4 * size_t(pos + 1));
            const uint32_t index = Read32(fxlc.data + 4 * size_t(pos + 2));
            pos += 3;
            if (!ReadPreshaderOperand(ctx, sections.prsi, ranges, type, index, info, &inst->operands[j]))
                return false;
        }
    }
    return true;
}

// data: the words after "PRES"; words: their count (at least 1).
static void ParsePreshader(TranslateContext* ctx, const unsigned char* data, uint32_t words) {
    PreshaderSections sections;
    if (!FindPreshaderSections(ctx, data, words, &sections))
        return;
    SHXLAT_preshaderInfo* info = static_cast<SHXLAT_preshaderInfo*>(Malloc(ctx, sizeof(SHXLAT_preshaderInfo)));
    if (!info)
        return;
    // Zeroed, so that a record given up halfway reaches FreePreshader with null pointers and zero
    // counts where nothing was filled in.
    std::memset(info, 0, sizeof(*info));
    uint32_t ranges = 0;
    // The order matters: literals, output ranges and symbols must all be known before the
    // instructions are read, because the operands are checked against them.
    bool ok = ReadPreshaderLiterals(ctx, sections.clit, info) && ReadPreshaderRangeCount(ctx, sections.prsi, &ranges);
    // The preshader's own constant table.
    if (ok && !ParseConstantTable(ctx, sections.ctab.data, sections.ctab.words * 4, kPreshaderVersion, false,
                                  &info->symbol_count, &info->symbols)) {
        // A lack of memory is not the fault of the data, so it is not reported as a bad table.
        if (!ctx->out_of_memory)
            Fail(ctx, "Bogus preshader CTAB data");
        ok = false;
    }
    ok = ok && ReadPreshaderInstructions(ctx, sections, ranges, info) && !ctx->out_of_memory;
    // From here on every failure frees the partly filled record in one place; the context has not
    // seen it yet.
    if (!ok) {
        FreePreshader(ctx->free_hook, ctx->hook_data, info);
        return;
    }
    // The context takes over the record only when it is complete. After a failure have_preshader
    // stays 0.
    ctx->preshader = info;
    ctx->have_preshader = 1;
}

// --- comment blocks -----------------------------------------------------------------------

static const uint32_t kStopWalk = 0xFFFFFFFFu;

static uint32_t ParseCommentToken(TranslateContext* ctx, uint32_t token) {
    if (token & 0x80000000u)
        Fail(ctx, "comment token high bit must be zero.");
    const uint32_t len = token >> 16;
    if (len == 0)
        return 1;
    // The comment token and its body need len + 1 tokens, so len must be below tokencount.
    // Otherwise there is no next token to go on from, and the whole walk ends.
    if (len >= ctx->tokencount) {
        Fail(ctx, "Corrupted or truncated shader");
        return kStopWalk;
    }
    const uint32_t id = TokenAt(ctx, 1);
    if (id == kCTAB) {
        // A second constant table is passed over; the first one holds.
        if (!ctx->have_ctab) {
            // The table starts after the comment token and the name, which are 8 bytes, and its
            // size is passed in bytes. The flag is set only on success, so after a table that
            // failed to parse a later one is still tried.
            if (ParseConstantTable(ctx, ctx->tokens + 8, (len - 1) * 4, ctx->version_token, true, &ctx->symbol_count,
                                   &ctx->symbols))
                ctx->have_ctab = 1;
        }
    } else if (id == kPDCL && len >= 2)
        ParsePrecisionBlock(ctx, len - 1);
    else if (id == kPRES && len >= 2) {
        // Likewise only the first preshader is read.
        if (!ctx->have_preshader)
            ParsePreshader(ctx, ctx->tokens + 8, len - 1);
    }
    // Covers the comment token and its whole body, whatever its name was, so unknown comments are
    // passed over in silence.
    return len + 1;
}

// --- token walk ---------------------------------------------------------------------------

static void AdvanceTokens(TranslateContext* ctx, uint32_t count) {
    // The three values must move together: error_position is the byte offset of the current token.
    // The count is unsigned, so callers must have made sure that it does not exceed what is left.
    ctx->tokens += 4 * size_t(count);
    ctx->tokencount -= count;
    ctx->error_position += int(4 * count);
}

// Returns false when the walk must end.
static bool ParseToken(TranslateContext* ctx) {
    // isfail belongs to one token, failed to the whole shader. Clearing the first lets the next
    // token be checked afresh, and the second keeps the outcome from being forgotten.
    if (ctx->isfail) {
        ctx->failed = 1;
        ctx->isfail = 0;
    }
    const uint32_t token = TokenAt(ctx, 0);
    uint32_t skip;
    if ((token & 0xFFFF) == 0xFFFE)
        skip = ParseCommentToken(ctx, token);
    else if (token == 0xFFFD) {
        // A phase token takes no operands, and the profile hears of it only if it was allowed.
        if (!ShaderIsPixel(ctx) || !ShaderVersionExactly(ctx, 1, 4))
            Fail(ctx, "phase token only available in 1.4 pixel shaders");
        if (!IsFail(ctx) && ctx->profile->on_phase)
            ctx->profile->on_phase(ctx);
        skip = 1;
    } else if (token == 0xFFFF) {
        // The end token must be the very last one. The profile is told only in that case, and
        // ProcessDefinitions runs later, after the walk is over.
        if (ctx->tokencount != 1)
            Fail(ctx, "end token before end of stream");
        else if (ctx->profile->on_end)
            ctx->profile->on_end(ctx);
        skip = 1;
    } else
        skip = ParseInstructionToken(ctx, token);

    if (skip == kStopWalk)
        return false;
    // Tested before the position moves, since the subtraction in AdvanceTokens would wrap. This is
    // where an instruction whose operands ran past the end is caught.
    if (skip > ctx->tokencount) {
        Fail(ctx, "Corrupted or truncated shader");
        return false;
    }
    AdvanceTokens(ctx, skip);
    return true;
}

// --- after the last token -----------------------------------------------------------------

static void MergeUsedArrays(TranslateContext* ctx) {
    // `used` is 0 for an array nobody indexes, 1 for one to be declared, and 2 for one absorbed by
    // another. A range that has grown may now reach an array already passed, so the passes repeat
    // until one changes nothing.
    bool merged = true;
    while (merged) {
        merged = false;
        for (VariableList* var = ctx->variables; var; var = var->next) {
            if (var->used != 1)
                continue;
            for (VariableList* other = ctx->variables; other; other = other->next) {
                if (other == var || other->type != var->type || (other->used != 1 && other->used != 2))
                    continue;
                // Defined constants and uniform registers live in different arrays.
                if ((var->constant != nullptr) != (other->constant != nullptr))
                    continue;
                if (other->used == 2 && other->index == var->index && other->count == var->count)
                    continue;  // a merged twin
                // The ends are exclusive, so arrays that only touch are joined too: [0, 4) and [4,
                // 8) become [0, 8). The sums use 64 bits to keep index + count from overflowing.
                const int64_t a0 = var->index, a1 = int64_t(var->index) + var->count;
                const int64_t b0 = other->index, b1 = int64_t(other->index) + other->count;
                if (b0 > a1 || a0 > b1)
                    continue;  // neither overlapping nor touching
                const int64_t lo = std::min(a0, b0), hi = std::max(a1, b1);
                // Both entries get the joined bounds, because operands keep pointers to the one
                // absorbed. If `var` grows again later, the two no longer match and the loop
                // brings the other up to date.
                var->index = other->index = int(lo);
                var->count = other->count = int(hi - lo);
                other->used = 2;
                merged = true;
            }
        }
    }
}

static void ProcessDefinitions(TranslateContext* ctx) {
    // Failures from here on belong to no particular token, so the position says "after the
    // shader".
    ctx->error_position = SHXLAT_POSITION_AFTER;
    MergeUsedArrays(ctx);
    // After any failure nothing is declared and no counts are made.
    if (ctx->failed || ctx->isfail)
        return;
    DetermineConstantsArrays(ctx);
    const TranslatorProfile* profile = ctx->profile;

    // Registers used without a declaration.
    for (RegisterList* item = ctx->used_registers.next; item; item = item->next) {
        const int regtype = item->regtype;
        const int regnum = item->regnum;
        // Registers met in a DCL, a DEF or a LABEL have been dealt with while walking the tokens.
        if (RegListFind(&ctx->defined_registers, regtype, regnum))
            continue;
        // Pixel shaders below 2.0 declare nothing: v0 and v1 are the diffuse and specular
        // colours, t# the texture coordinates of stage #.
        if (ShaderIsPixel(ctx) && !ShaderVersionAtLeast(ctx, 2, 0) &&
            (regtype == REG_TYPE_INPUT || regtype == REG_TYPE_TEXTURE)) {
            // The register number serves as the index: v1 becomes colour 1, t2 texture coordinate
            // 2. The mask is full and there are no modifiers, as no declaration exists to say
            // otherwise.
            AddAttributeRegister(ctx, regtype, regnum,
                                 regtype == REG_TYPE_INPUT ? SHXLAT_USAGE_COLOR : SHXLAT_USAGE_TEXCOORD, regnum, 0xF,
                                 0);
            continue;
        }
        switch (regtype) {
        case REG_TYPE_TEMP:
        case REG_TYPE_ADDRESS:
        case REG_TYPE_LOOP:
        case REG_TYPE_LABEL:
        case REG_TYPE_PREDICATE:
            // These types are private to the shader: the profile may declare them, but they become
            // neither uniforms nor attributes. Every callback of a profile may be null.
            if (profile->declare_register)
                profile->declare_register(ctx, regtype, regnum);
            break;
        case REG_TYPE_RASTOUT:
        case REG_TYPE_ATTROUT:
        case REG_TYPE_TEXCRDOUT:
        case REG_TYPE_COLOROUT:
        case REG_TYPE_DEPTHOUT:
            // From 3.0 on the usage of a vertex output comes only from its DCL, so without one the
            // output cannot be described and the processing ends. Other outputs are added as
            // attributes of unknown usage.
            if (ShaderIsVertex(ctx) && ShaderVersionAtLeast(ctx, 3, 0)) {
                Fail(ctx, "vs_3 can't use output registers without declaring them first.");
                return;
            }
            AddAttributeRegister(ctx, regtype, regnum, SHXLAT_USAGE_UNKNOWN, 0, 0xF, 0);
            break;
        case REG_TYPE_CONST:
        case REG_TYPE_CONSTINT:
        case REG_TYPE_CONSTBOOL: {
            // The precision was fixed when the register was first met, not now.
            RegisterList* uniform = RegListInsert(ctx, &ctx->uniforms, regtype, regnum);
            // Inserting may yield no entry, so the pointer is tested before the precision is
            // carried over.
            if (uniform)
                uniform->precision = item->precision;
            break;
        }
        default:
            // Types that need a declaration end here when they have none, for example an input
            // register of a 2.0 pixel shader used without a DCL.
            Fail(ctx, "BUG: we used a register we don't know how to define.");
            break;
        }
    }

    // Arrays reached by relative addressing.
    for (VariableList* var = ctx->variables; var; var = var->next) {
        // Leaves out the arrays nobody indexes and the ones absorbed by another; declaring an
        // absorbed one would declare the same registers twice.
        if (var->used != 1)
            continue;
        if (var->constant) {
            // Arrays of defined constants are filled by the shader itself, so they add nothing to
            // the uniform counts.
            if (profile->declare_const_array)
                profile->declare_const_array(ctx, var->constant, var->index, var->count);
        } else {
            if (profile->declare_array)
                profile->declare_array(ctx, var);
            // The slots count registers, while the array as a whole is one uniform: an array of 20
            // registers adds 20 here and 1 below.
            ctx->uniform_array_slots += var->count;
            ctx->uniform_count++;
        }
    }

    // Single constant registers.
    for (RegisterList* item = ctx->uniforms.next; item; item = item->next) {
        const VariableList* array = nullptr;
        if (item->regtype == REG_TYPE_CONST) {
            // A register read directly may also lie inside an indexed array: with an array over
            // c10 to c13, a plain c12 is tied to that array. The arrays must have been merged and
            // marked before this.
            for (VariableList* var = ctx->variables; var; var = var->next)
                if (var->used == 1 && item->regnum >= var->index && item->regnum < var->index + var->count) {
                    item->array = var;
                    array = var;
                    break;
                }
        }
        if (profile->declare_uniform)
            profile->declare_uniform(ctx, item->regtype, item->regnum, item->precision, array);
        // Registers inside an array are already in its slots and must not be counted again. Of the
        // others, any precision that is neither low nor high counts as medium.
        if (!array) {
            ctx->uniform_count++;
            if (item->regtype == REG_TYPE_CONSTINT)
                ctx->uniform_int4_count++;
            else if (item->regtype == REG_TYPE_CONSTBOOL)
                ctx->uniform_bool_count++;
            else if (item->precision == SHXLAT_PRECISION_LOW)
                ctx->uniform_float4_count_low++;
            else if (item->precision == SHXLAT_PRECISION_HIGH)
                ctx->uniform_float4_count_high++;
            else
                ctx->uniform_float4_count_medium++;
        }
    }

    // Samplers and attributes are counted here and not where they are declared, because the loop
    // above can still add attributes for registers without a DCL.
    for (RegisterList* item = ctx->samplers.next; item; item = item->next) {
        ctx->sampler_count++;
        if (profile->declare_sampler)
            profile->declare_sampler(ctx, item->regnum, item->index);
    }

    for (RegisterList* item = ctx->attributes.next; item; item = item->next) {
        ctx->attribute_count++;
        if (profile->declare_attribute)
            profile->declare_attribute(ctx, item->regtype, item->regnum, item->usage, item->index, item->writemask,
                                       item->misc);
    }

    // Called last, when all declarations have been made, and only if none of the steps above
    // failed.
    if (!ctx->failed && !ctx->isfail && profile->on_finalize)
        profile->on_finalize(ctx);
}

void ParseShader(TranslateContext* ctx) {
    ctx->error_position = 0;
    if (ctx->tokencount == 0) {
        Fail(ctx, "Expected version token, got none at all.");
        ProcessDefinitions(ctx);
        return;
    }
    // The upper half gives the shader type, bits 8..15 the major and bits 0..7 the minor version:
    // 0xFFFE0300 is a 3.0 vertex shader, 0xFFFF0104 a 1.4 pixel shader.
    const uint32_t token = TokenAt(ctx, 0);
    ctx->version_token = token;
    const uint32_t type = token >> 16;
    if (type == 0xFFFE) {
        ctx->shader_type = SHXLAT_TYPE_VERTEX;
        ctx->shader_type_str = "vs";
    } else if (type == 0xFFFF) {
        ctx->shader_type = SHXLAT_TYPE_PIXEL;
        ctx->shader_type_str = "ps";
    } else {
        Fail(ctx, "Unsupported shader type or not a shader at all");
        return;
    }
    ctx->major_ver = int((token >> 8) & 0xFF);
    ctx->minor_ver = int(token & 0xFF);
    // An unsupported version does not end the parse. on_start is left out, but the tokens are
    // still walked so that their failures are recorded too.
    if (VersionValue(ctx->major_ver, ctx->minor_ver) > 0x30001u)
        Failf(ctx, "Shader Model %u.%u is currently unsupported.", unsigned(ctx->major_ver), unsigned(ctx->minor_ver));
    if (!IsFail(ctx) && ctx->profile->on_start)
        ctx->profile->on_start(ctx, ctx->requested_profile);
    // The version token has to be passed before the walk, since ParseToken would take it for a
    // comment or an end token.
    AdvanceTokens(ctx, 1);

    while (ctx->tokencount > 0 && !ctx->out_of_memory)
        if (!ParseToken(ctx))
            break;
    // ParseToken moves a failure to `failed` only when the next token begins, so one from the last
    // token is still pending and is moved here.
    if (ctx->isfail)
        ctx->failed = 1;
    if (!ctx->out_of_memory)
        ProcessDefinitions(ctx);
}

}  // namespace shaderxlat
