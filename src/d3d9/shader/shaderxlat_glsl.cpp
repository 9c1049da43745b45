// The "glsl" output profile: GLSL ES 1.00 program text for OpenGL ES 2.0 (see shaderxlat_glsl.h
// for the names and the packing of constant registers).
//
// Text is built in fixed scratch areas whose sizes no valid byte code can reach; a text that does
// not fit is an error of the translation, never a shortened (and so wrong) program.
#include "d3d9/shader/shaderxlat_glsl.h"

#include "d3d9/shader/shaderxlat_common.h"

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace shaderxlat {

namespace {

// Wider than 63 and 127 characters, and text past them fails the translation rather than being cut: a
// cut operand or assignment is another shader, which the driver would compile without a word.
const size_t kGlslNameSize = 64;      // a register or array name
const size_t kGlslOperandSize = 256;  // one operand
const size_t kOperationSize = 2048;   // the right-hand side of an assignment
// The buffers nest: operands are formatted into an operation, and an operation into a line.
// AssignMask refuses an operation of 2048 characters or more, so the destination name, its mask,
// the clamp and the scale have the other half of these 4096 bytes to themselves.
const size_t kLineSize = 4096;        // one line

// Bits of TranslateContext::profile_flag.
enum GlslFlags {
    // The flags gather up while instructions and declarations are emitted. GlslFinalize turns them
    // into #extension and uniform lines at the end, because the text that comes first in the
    // program depends on what the whole shader turned out to use. GLSL_120 is the exception:
    // GlslStart sets it, and the other functions choose their dialect by it.
    GLSL_120 = 0x01,            // "glsl120": desktop GLSL 1.20, no GLSL ES additions
    GLSL_DERIVATIVES = 0x02,    // dFdx/dFdy used
    GLSL_FRAG_DEPTH = 0x04,     // the depth output is written
    GLSL_TEXTURE_3D = 0x08,     // a volume sampler is declared
    GLSL_DRAW_BUFFERS = 0x10,   // gl_FragData with several colour outputs
    GLSL_MAIN_OPEN = 0x20,      // the main function's body ended; its epilogue and brace come last
    GLSL_TARGET_HEIGHT = 0x40,  // vPos reads the current target's height
};

// The order matters: bit i of a writemask and the value i of a two-bit swizzle field both index
// this string, so x is bit 0 and w is bit 3.
const char kGlslComponents[] = "xyzw";

// The answer depends on a flag that GlslStart sets, so it holds for declarations and instructions
// handled after the start operation has run.
bool IsES(const TranslateContext* ctx) {
    return (ctx->profile_flag & GLSL_120) == 0;
}

// The precision of the floats a shader declares without a low-precision request: temporaries,
// vertex inputs, constants of medium or no declared precision. Direct3D runs vertex shaders in
// 32-bit floats, while a GLSL ES driver may run mediump in 16 bits (Mesa does): positions then
// come out rounded to a thousandth of their size, and depths off the fixed-function path's by up
// to a few percent of the distance. Vertex shaders declare them highp, which every GLSL ES vertex
// shader has; pixel shaders keep mediump.
const char* FloatPrecision(const TranslateContext* ctx) {
    return ShaderIsVertex(ctx) ? "highp" : "mediump";
}

// Formats a whole text; false when it does not fit.
bool Formatf(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool Formatf(char* buf, size_t size, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf, size, format, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text would have had, without its terminator, so a
    // result equal to size was already cut: 64 characters do not fit a 64-byte buffer. The buffer
    // is then emptied, so a caller that went on regardless could not emit half an operand.
    if (n < 0 || size_t(n) >= size) {
        if (size)
            buf[0] = '\0';
        return false;
    }
    return true;
}

// --- registers ------------------------------------------------------------------------------

// Letters of a register and whether its number is written; null for a register without a name.
const char* RegisterLetters(const TranslateContext* ctx, int regtype, int regnum, bool* numbered) {
    *numbered = true;
    // Letters follow Direct3D assembly. Where a register file has a single member (oPos, vFace,
    // aL, oDepth) the number is suppressed through *numbered, so the name becomes "vs_oPos" and
    // not "vs_oPos0".
    switch (regtype) {
    case REG_TYPE_TEMP:
        return "r";
    case REG_TYPE_INPUT:
        return "v";
    case REG_TYPE_CONST:
        return "c";
    case REG_TYPE_ADDRESS:
        // Direct3D gives the vertex shader's address register and the pixel shader's texture
        // register the same type value, so only the shader type tells them apart.
        return ShaderIsVertex(ctx) ? "a" : "t";
    case REG_TYPE_RASTOUT:
        *numbered = false;
        switch (regnum) {
        case RASTOUT_TYPE_POSITION:
            return "oPos";
        case RASTOUT_TYPE_FOG:
            return "oFog";
        case RASTOUT_TYPE_POINT_SIZE:
            return "oPts";
        default:
            return nullptr;
        }
    case REG_TYPE_ATTROUT:
        return "oD";
    case REG_TYPE_TEXCRDOUT:
        // The same type value serves the texture coordinate outputs of older vertex shaders and
        // the general outputs of 3.0, so the version decides between "oT3" and "o3". This is why
        // there is no separate case for REG_TYPE_OUTPUT.
        return (ShaderIsVertex(ctx) && ShaderVersionAtLeast(ctx, 3, 0)) ? "o" : "oT";
    case REG_TYPE_CONSTINT:
        return "i";
    case REG_TYPE_COLOROUT:
        return "oC";
    case REG_TYPE_DEPTHOUT:
        *numbered = false;
        return "oDepth";
    case REG_TYPE_SAMPLER:
        return "s";
    case REG_TYPE_CONSTBOOL:
        return "b";
    case REG_TYPE_LOOP:
        *numbered = false;
        return "aL";
    case REG_TYPE_MISCTYPE:
        *numbered = false;
        switch (regnum) {
        case MISCTYPE_TYPE_POSITION:
            return "vPos";
        case MISCTYPE_TYPE_FACE:
            return "vFace";
        default:
            return nullptr;
        }
    case REG_TYPE_LABEL:
        return "l";
    case REG_TYPE_PREDICATE:
        return "p";
    default:
        return nullptr;
    }
}

// The register's name ("vs_r0"); records an error and gives "???" for a register without one.
void RegisterText(TranslateContext* ctx, int regtype, int regnum, char* out, size_t size) {
    bool numbered = true;
    const char* letters = RegisterLetters(ctx, regtype, regnum, &numbered);
    // The function returns nothing, so a caller learns of the failure through IsFail. The
    // placeholder keeps the buffer a terminated string in the meantime.
    if (!letters) {
        if (regtype == REG_TYPE_RASTOUT)
            Fail(ctx, "unknown rasterizer output register");
        else if (regtype == REG_TYPE_MISCTYPE)
            Fail(ctx, "unknown miscellaneous register");
        else
            Fail(ctx, "unknown register type");
        std::snprintf(out, size, "???");
        return;
    }
    if (numbered)
        std::snprintf(out, size, "%s_%s%d", ctx->shader_type_str, letters, regnum);
    else
        std::snprintf(out, size, "%s_%s", ctx->shader_type_str, letters);
}

// The name carries the first register and the length: an array of 8 constants from c10 in a vertex
// shader is "vs_const_array_10_8". Declaration, element defines and relative reads all build it
// here, so they agree on the spelling.
void ConstArrayText(const TranslateContext* ctx, int base, int size, char* out, size_t out_size) {
    std::snprintf(out, out_size, "%s_const_array_%d_%d", ctx->shader_type_str, base, size);
}

// A vertex shader output declared with this usage, if any.
int OutputUsage(const TranslateContext* ctx, int regtype, int regnum) {
    // The result is -1 for a register without a declaration, and GlslIsScalar then treats it as an
    // ordinary four-component output.
    const RegisterList* reg = RegListFind(&ctx->attributes, regtype, regnum);
    return reg ? reg->usage : -1;
}

// Registers that are single values in GLSL: the parser's scalar registers, plus the fog and
// point-size outputs of vertex shaders (gl_PointSize is a float; GLSL ES 1.00 has no swizzles
// on scalars).
bool GlslIsScalar(TranslateContext* ctx, int regtype, int regnum) {
    // The parser's own scalars are settled first, for either shader type. What follows adds vertex
    // outputs that Direct3D writes as registers but GLSL holds as one float. In 3.0 shaders such
    // an output is an ordinary o# register, so its declared usage has to be looked up.
    if (IsScalar(ctx, ctx->shader_type, regtype, regnum))
        return true;
    if (!ShaderIsVertex(ctx))
        return false;
    if (regtype == REG_TYPE_RASTOUT)
        return regnum == RASTOUT_TYPE_FOG || regnum == RASTOUT_TYPE_POINT_SIZE;
    if (regtype == REG_TYPE_OUTPUT && ShaderVersionAtLeast(ctx, 3, 0)) {
        const int usage = OutputUsage(ctx, regtype, regnum);
        return usage == SHXLAT_USAGE_FOG || usage == SHXLAT_USAGE_PSIZE;
    }
    return false;
}

// The effective writemask of the current destination.
int DestMask(TranslateContext* ctx) {
    // A scalar destination counts as one component whatever its writemask says, so the source
    // operands built from this mask are narrowed to one component too. A full-mask write to oFog
    // thus becomes a float assigned to a float rather than a vec4.
    const DestArgInfo& dst = ctx->dest_arg;
    return GlslIsScalar(ctx, dst.regtype, dst.regnum) ? 0x1 : dst.writemask;
}

int MaskCount(int mask) {
    return WritemaskComponents(mask);
}

// ".xyz" for a mask (empty for 0).
void MaskText(int mask, char out[6]) {
    // Mask 0x5 has bits 0 and 2 set and gives ".xz"; mask 0xF gives ".xyzw". The six bytes hold
    // the dot, four letters and the terminator. With no bit set only the dot was written, and it
    // is removed again.
    size_t n = 0;
    out[n++] = '.';
    for (int i = 0; i < 4; i++)
        if (mask & (1 << i))
            out[n++] = kGlslComponents[i];
    out[n] = '\0';
    if (n == 1)
        out[0] = '\0';
}

// The swizzle of an operand narrowed by a mask: nothing for the identity with the full mask.
void SwizzleText(int swizzle, int mask, char out[6]) {
    // Each destination component has two bits in the swizzle, x lowest, and 0xE4 selects x, y, z,
    // w in order. The mask drops the components the destination does not take: swizzle 0x1B (wzyx)
    // with mask 0x5 reads field 0, which is 3, and field 2, which is 1, and gives ".wy". The
    // identity with mask 0x3 still has to be written, as ".xy", because GLSL does not shorten a
    // vector by itself.
    if (swizzle == 0xE4 && mask == 0xF) {
        out[0] = '\0';
        return;
    }
    size_t n = 0;
    out[n++] = '.';
    for (int i = 0; i < 4; i++)
        if (mask & (1 << i))
            out[n++] = kGlslComponents[(swizzle >> (2 * i)) & 3];
    out[n] = '\0';
    if (n == 1)
        out[0] = '\0';
}

// --- operands and assignments -------------------------------------------------------------

// Source operand `index` made with a component mask. False after recording an error.
bool MakeSrc(TranslateContext* ctx, int index, int mask, char* out, size_t size) {
    out[0] = '\0';
    if (index < 0 || index >= 5) {
        Fail(ctx, "Too many source args");
        return false;
    }
    const SourceArgInfo& src = ctx->source_args[index];
    const char* prefix = "";
    const char* suffix = "";
    // The modifier becomes text around the finished operand, so it applies after indexing and
    // swizzling. The forms with arithmetic carry their own brackets, which keeps them whole inside
    // a larger expression. With a component of 0.75, SRCMOD_SIGN gives 0.75 * 2.0 - 1.0 = 0.5 and
    // SRCMOD_BIAS gives 0.25; the negated forms flip those results.
    switch (src.src_mod) {
    case SRCMOD_NONE:
        break;
    case SRCMOD_NEGATE:
        prefix = "-";
        break;
    case SRCMOD_ABS:
        prefix = "abs(";
        suffix = ")";
        break;
    case SRCMOD_ABSNEGATE:
        prefix = "-abs(";
        suffix = ")";
        break;
    case SRCMOD_NOT:
        prefix = "!";
        break;
    // The pixel shader 1.x modifiers.
    case SRCMOD_BIAS:
        prefix = "(";
        suffix = " - 0.5)";
        break;
    case SRCMOD_BIASNEGATE:
        prefix = "-(";
        suffix = " - 0.5)";
        break;
    case SRCMOD_SIGN:
        prefix = "(";
        suffix = " * 2.0 - 1.0)";
        break;
    case SRCMOD_SIGNNEGATE:
        prefix = "-(";
        suffix = " * 2.0 - 1.0)";
        break;
    case SRCMOD_COMPLEMENT:
        prefix = "(1.0 - ";
        suffix = ")";
        break;
    case SRCMOD_X2:
        prefix = "(";
        suffix = " * 2.0)";
        break;
    case SRCMOD_X2NEGATE:
        prefix = "-(";
        suffix = " * 2.0)";
        break;
    case SRCMOD_DZ:
        Fail(ctx, "SRCMOD_DZ unsupported");
        return false;
    case SRCMOD_DW:
        Fail(ctx, "SRCMOD_DW unsupported");
        return false;
    default:
        Fail(ctx, "Unknown source modifier");
        return false;
    }

    // The extra 24 bytes are for the "clamp(" and ", -1.0, 1.0)" put around a register name below:
    // 18 characters more than the longest name. The swizzle is appended after the closing bracket,
    // which GLSL accepts on a function result.
    char name[kGlslNameSize + 24];
    char relative[kGlslOperandSize] = "";
    if (!src.relative && src.regtype == REG_TYPE_CONST && ShaderIsPixel(ctx) && !ShaderVersionAtLeast(ctx, 2, 0)) {
        // Pixel shaders below 2.0 read their float constants in [-1, 1].
        char reg[kGlslNameSize];
        RegisterText(ctx, src.regtype, src.regnum, reg, sizeof(reg));
        std::snprintf(name, sizeof(name), "clamp(%s, -1.0, 1.0)", reg);
    } else if (!src.relative)
        RegisterText(ctx, src.regtype, src.regnum, name, sizeof(name));
    else {
        char index_prefix[64] = "";
        const VariableList* var = src.relative_array;
        if (src.regtype == REG_TYPE_CONST && var) {
            // The bytecode names a register inside the array plus a run-time index, while the GLSL
            // array starts at its own element 0. The offset moves between the two: for an array
            // covering c10 to c17, a read of c[12 + a0.x] has offset 2 and becomes
            // "vs_const_array_10_8[2 + vs_a0.x]".
            const int offset = src.regnum - var->index;
            if (var->constant) {
                ConstArrayText(ctx, var->index, var->count, name, sizeof(name));
                if (offset != 0)
                    std::snprintf(index_prefix, sizeof(index_prefix), "%d + ", offset);
            } else {
                // Arrays of ordinary uniforms share one packed GLSL array, so the index also needs
                // the place where this one starts. The ARRAYBASE define from GlslDeclareArray
                // supplies it under a name made from the array's first register, which lets this
                // text be built without knowing the final position.
                std::snprintf(name, sizeof(name), "%s_uniforms_vec4_array", ctx->shader_type_str);
                if (offset == 0)
                    std::snprintf(index_prefix, sizeof(index_prefix), "ARRAYBASE_%d + ", var->index);
                else
                    std::snprintf(index_prefix, sizeof(index_prefix), "(ARRAYBASE_%d + %d) + ", var->index, offset);
            }
        } else if (src.regtype == REG_TYPE_INPUT)
            std::snprintf(name, sizeof(name), "vertex_input_array");
        else {
            Fail(ctx, "relative addressing of invalid register");
            return false;
        }
        // The loop counter is the loop's own int variable "aL"; the address register is an ivec4.
        char relname[kGlslNameSize + 8];
        // The bare name has to match the variable EmitLOOP declares and the parameter EmitLABEL
        // gives to subroutines. RegisterText would give the prefixed "vs_aL", which the generated
        // program does not declare.
        if (src.relative_regtype == REG_TYPE_LOOP)
            std::snprintf(relname, sizeof(relname), "aL");
        else {
            char reg[kGlslNameSize];
            RegisterText(ctx, src.relative_regtype, src.relative_regnum, reg, sizeof(reg));
            std::snprintf(relname, sizeof(relname), "%s.%c", reg, kGlslComponents[src.relative_component & 3]);
        }
        if (!Formatf(relative, sizeof(relative), "[%s%s]", index_prefix, relname)) {
            Fail(ctx, "source operand too long");
            return false;
        }
    }

    // Scalars get no swizzle because GLSL ES 1.00 rejects one on a float, int or bool. A relative
    // operand is an element of a vec4 array, so it is treated as a vector whatever its register
    // type.
    char swizzle[6] = "";
    const bool scalar = !src.relative && GlslIsScalar(ctx, src.regtype, src.regnum);
    if (!scalar)
        SwizzleText(src.swizzle, mask, swizzle);
    // A float scalar read where several components are wanted is replicated, as Direct3D does.
    const bool float_scalar = scalar && (src.regtype == REG_TYPE_MISCTYPE || src.regtype == REG_TYPE_DEPTHOUT);
    // With three components wanted, the face register becomes "vec3(ps_vFace)", with the modifier
    // outside the constructor. Boolean and integer scalars are left as they are, since a float
    // vector made from them would have the wrong type.
    if (float_scalar && MaskCount(mask) > 1) {
        if (!Formatf(out, size, "%svec%d(%s)%s", prefix, MaskCount(mask), name, suffix)) {
            Fail(ctx, "source operand too long");
            return false;
        }
        return !IsFail(ctx);
    }
    if (!Formatf(out, size, "%s%s%s%s%s", prefix, name, relative, swizzle, suffix)) {
        Fail(ctx, "source operand too long");
        return false;
    }
    // RegisterText reports a nameless register only through the context, so the error state is
    // checked here before the caller uses the text.
    return !IsFail(ctx);
}

// Writes "<destination> = <operation>;" for the given writemask of the current destination.
void AssignMask(TranslateContext* ctx, int mask, const char* operation) {
    // Emitters may call this after an operand has failed; nothing more is written then, and the
    // first error stands.
    if (IsFail(ctx))
        return;
    if (mask == 0) {
        OutputLine(ctx, "%s", "");
        return;
    }
    if (ctx->predicated) {
        Fail(ctx, "predicated destinations unsupported");
        return;
    }
    if (std::strlen(operation) >= kOperationSize) {
        Fail(ctx, "operation string too large");
        return;
    }
    const DestArgInfo& dst = ctx->dest_arg;
    const char* shift = "";
    // The field is a four-bit signed power of two: 1 to 3 multiply by 2, 4 and 8, while 13, 14 and
    // 15 stand for -3, -2 and -1 and divide by 8, 4 and 2. Other values leave the result unscaled.
    switch (dst.result_shift) {
    case 1:
        shift = " * 2.0";
        break;
    case 2:
        shift = " * 4.0";
        break;
    case 3:
        shift = " * 8.0";
        break;
    case 13:
        shift = " / 8.0";
        break;
    case 14:
        shift = " / 4.0";
        break;
    case 15:
        shift = " / 2.0";
        break;
    default:
        break;
    }
    char clamp_open[8] = "";
    char clamp_close[48] = "";
    // The bounds are given as vectors of the operation's width, or as plain floats for one
    // component, so that the three arguments of clamp have the same type.
    if (dst.result_mod & MOD_SATURATE) {
        std::snprintf(clamp_open, sizeof(clamp_open), "clamp(");
        const int count = MaskCount(mask);
        if (count == 1)
            std::snprintf(clamp_close, sizeof(clamp_close), ", 0.0, 1.0)");
        else
            std::snprintf(clamp_close, sizeof(clamp_close), ", vec%d(0.0), vec%d(1.0))", count, count);
    }
    char name[kGlslNameSize];
    RegisterText(ctx, dst.regtype, dst.regnum, name, sizeof(name));
    char masktext[6] = "";
    // A full mask is left out because it names the whole vector. A scalar has no components to
    // select, so it never gets a mask.
    if (!GlslIsScalar(ctx, dst.regtype, dst.regnum) && mask != 0xF)
        MaskText(mask, masktext);
    if (IsFail(ctx))
        return;
    char line[kLineSize];
    // A shifted operation is bracketed before its scale.
    const bool shifted = shift[0] != '\0';
    // The scale is applied inside the clamp, so saturation sees the scaled value: 0.7 with a shift
    // of 1 becomes 1.4 and then 1.0. The brackets make the scale cover the whole operation;
    // without them "a + b * 2.0" would double only b. A full example is "ps_r0.xy = clamp((a + b)
    // * 2.0, vec2(0.0), vec2(1.0));".
    if (!Formatf(line, sizeof(line), "%s%s = %s%s%s%s%s%s;", name, masktext, clamp_open, shifted ? "(" : "", operation,
                 shifted ? ")" : "", shift, clamp_close)) {
        Fail(ctx, "operation string too large");
        return;
    }
    OutputLine(ctx, "%s", line);
}

// The operation must have as many components as DestMask reports, because GLSL does not convert
// between vector sizes on assignment. EmitComparison, which writes one destination in several
// parts, calls AssignMask directly instead.
void Assign(TranslateContext* ctx, const char* operation) {
    AssignMask(ctx, DestMask(ctx), operation);
}

// Builds the operation from a format whose "%s" are the given operands, then assigns it.
void AssignOp(TranslateContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AssignOp(TranslateContext* ctx, const char* format, ...) {
    if (IsFail(ctx))
        return;
    char op[kOperationSize];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(op, sizeof(op), format, ap);
    va_end(ap);
    if (n < 0 || size_t(n) >= sizeof(op)) {
        Fail(ctx, "operation string too large");
        return;
    }
    Assign(ctx, op);
}

// Being an array type and not a pointer, it lets sizeof at each declaration give the full 256
// bytes that MakeSrc needs as its limit.
typedef char Operand[kGlslOperandSize];

// --- emitters: assignments -------------------------------------------------------------------

// One operand with the destination's mask.
void EmitUnary(TranslateContext* ctx, const char* format) {
    // The format must hold exactly one "%s", which takes the operand. The operand is narrowed to
    // the destination's components first, so a componentwise GLSL function returns a result of the
    // right width.
    Operand a;
    if (MakeSrc(ctx, 0, DestMask(ctx), a, sizeof(a)))
        AssignOp(ctx, format, a);
}

void EmitBinary(TranslateContext* ctx, const char* format) {
    const int mask = DestMask(ctx);
    Operand a, b;
    if (MakeSrc(ctx, 0, mask, a, sizeof(a)) && MakeSrc(ctx, 1, mask, b, sizeof(b)))
        AssignOp(ctx, format, a, b);
}

void EmitMOV(TranslateContext* ctx) {
    // The address register is integer: a MOV into it rounds towards negative infinity (MOVA,
    // from 2.0 on, rounds to nearest).
    if (ShaderIsVertex(ctx) && ctx->dest_arg.regtype == REG_TYPE_ADDRESS) {
        // Converting to int in GLSL drops the fraction towards zero, so floor has to come first:
        // -1.5 becomes -2 this way and would become -1 without it. The constructor must match the
        // number of components written.
        const int count = MaskCount(DestMask(ctx));
        if (count == 1)
            EmitUnary(ctx, "int(floor(%s))");
        else {
            char format[32];
            // The doubled percent sign survives this formatting as "%s", which EmitUnary then
            // fills with the operand. For two components the format becomes "ivec2(floor(%s))".
            std::snprintf(format, sizeof(format), "ivec%d(floor(%%s))", count);
            EmitUnary(ctx, format);
        }
        return;
    }
    EmitUnary(ctx, "%s");
}
void EmitADD(TranslateContext* ctx) {
    EmitBinary(ctx, "%s + %s");
}
void EmitSUB(TranslateContext* ctx) {
    EmitBinary(ctx, "%s - %s");
}
void EmitMUL(TranslateContext* ctx) {
    EmitBinary(ctx, "%s * %s");
}
void EmitMIN(TranslateContext* ctx) {
    EmitBinary(ctx, "min(%s, %s)");
}
void EmitMAX(TranslateContext* ctx) {
    EmitBinary(ctx, "max(%s, %s)");
}
void EmitRCP(TranslateContext* ctx) {
    EmitUnary(ctx, "1.0 / %s");
}
void EmitRSQ(TranslateContext* ctx) {
    EmitUnary(ctx, "inversesqrt(%s)");
}
void EmitEXP(TranslateContext* ctx) {
    EmitUnary(ctx, "exp2(%s)");
}
void EmitLOG(TranslateContext* ctx) {
    EmitUnary(ctx, "log2(%s)");
}
void EmitFRC(TranslateContext* ctx) {
    EmitUnary(ctx, "fract(%s)");
}
void EmitSGN(TranslateContext* ctx) {
    EmitUnary(ctx, "sign(%s)");
}
void EmitABS(TranslateContext* ctx) {
    EmitUnary(ctx, "abs(%s)");
}
void EmitDSX(TranslateContext* ctx) {
    ctx->profile_flag |= GLSL_DERIVATIVES;
    EmitUnary(ctx, "dFdx(%s)");
}
// Direct3D's screen y grows downwards, GL's upwards: the vertical derivative changes sign.
void EmitDSY(TranslateContext* ctx) {
    ctx->profile_flag |= GLSL_DERIVATIVES;
    EmitUnary(ctx, "-dFdy(%s)");
}
void EmitPOW(TranslateContext* ctx) {
    // GLSL leaves pow undefined for a negative base, and Direct3D takes the absolute value of the
    // base, so the text does the same: a base of -2 with exponent 3 gives 8.
    EmitBinary(ctx, "pow(abs(%s), %s)");
}

void EmitMAD(TranslateContext* ctx) {
    const int mask = DestMask(ctx);
    Operand a, b, c;
    if (MakeSrc(ctx, 0, mask, a, sizeof(a)) && MakeSrc(ctx, 1, mask, b, sizeof(b)) &&
        MakeSrc(ctx, 2, mask, c, sizeof(c)))
        AssignOp(ctx, "(%s * %s) + %s", a, b, c);
}

// Direct3D puts the blend factor first and the value for factor 1 second; mix wants the value for
// 0, the value for 1, then the factor. Hence the reversed operands: factor 0.25 with sources 8 and
// 4 gives mix(4, 8, 0.25) = 5.
void EmitLRP(TranslateContext* ctx) {
    const int mask = DestMask(ctx);
    Operand a, b, c;
    if (MakeSrc(ctx, 0, mask, a, sizeof(a)) && MakeSrc(ctx, 1, mask, b, sizeof(b)) &&
        MakeSrc(ctx, 2, mask, c, sizeof(c)))
        AssignOp(ctx, "mix(%s, %s, %s)", c, b, a);
}

// "vecN(...)" around a scalar result written to several components.
void EmitDot(TranslateContext* ctx, int mask, const char* extra) {
    // The mask here sets how many source components enter the product and has nothing to do with
    // the destination's writemask, which only decides how widely the single result is spread. A
    // DP3 into .xy gives "vec2(dot(a.xyz, b.xyz))".
    Operand a, b;
    if (!MakeSrc(ctx, 0, mask, a, sizeof(a)) || !MakeSrc(ctx, 1, mask, b, sizeof(b)))
        return;
    const int count = MaskCount(DestMask(ctx));
    char open[16] = "";
    const char* close = "";
    if (count > 1) {
        std::snprintf(open, sizeof(open), "vec%d(", count);
        close = ")";
    }
    AssignOp(ctx, "%sdot(%s, %s)%s%s", open, a, b, extra, close);
}

void EmitDP3(TranslateContext* ctx) {
    EmitDot(ctx, 0x7, "");
}
void EmitDP4(TranslateContext* ctx) {
    EmitDot(ctx, 0xF, "");
}
void EmitDP2ADD(TranslateContext* ctx) {
    Operand c;
    char extra[kGlslOperandSize + 4];
    if (!MakeSrc(ctx, 2, 0x1, c, sizeof(c)))
        return;
    // The addend goes inside the vecN constructor, because EmitDot writes the extra text before
    // the closing bracket. It is read as one component, so the sum stays scalar until it is
    // replicated.
    std::snprintf(extra, sizeof(extra), " + %s", c);
    EmitDot(ctx, 0x3, extra);
}

// GLSL compares with operators only between scalars; vectors need a function such as lessThan,
// which returns a vector of bools. Both forms are converted to float, giving Direct3D's 1.0 for
// true and 0.0 for false.
void EmitCompareSet(TranslateContext* ctx, const char* scalar_op, const char* vector_fn) {
    const int mask = DestMask(ctx);
    Operand a, b;
    if (!MakeSrc(ctx, 0, mask, a, sizeof(a)) || !MakeSrc(ctx, 1, mask, b, sizeof(b)))
        return;
    const int count = MaskCount(mask);
    if (count == 1)
        AssignOp(ctx, "float(%s %s %s)", a, scalar_op, b);
    else
        AssignOp(ctx, "vec%d(%s(%s, %s))", count, vector_fn, a, b);
}

void EmitSLT(TranslateContext* ctx) {
    EmitCompareSet(ctx, "<", "lessThan");
}
void EmitSGE(TranslateContext* ctx) {
    EmitCompareSet(ctx, ">=", "greaterThanEqual");
}

// The components of a vector result that the destination takes, when it takes fewer than the
// result has (GLSL does not narrow a vector on assignment).
void NarrowText(int result_mask, int dest_mask, char out[6]) {
    // Both masks describe components of the result: a four-component result into .yz gets ".yz"
    // appended, so that both sides of the assignment have two components. A destination that takes
    // everything gets no suffix.
    out[0] = '\0';
    if (dest_mask != result_mask)
        MaskText(dest_mask, out);
}

void EmitLIT(TranslateContext* ctx);

void EmitDST(TranslateContext* ctx) {
    Operand a, b, c, d;
    // Each operand is a single component, picked through the source's own swizzle: y of both
    // sources, z of the first and w of the second. Sources (9, 2, 5, 9) and (9, 3, 9, 7) give (1,
    // 6, 5, 7).
    if (!MakeSrc(ctx, 0, 0x2, a, sizeof(a)) || !MakeSrc(ctx, 1, 0x2, b, sizeof(b)) ||
        !MakeSrc(ctx, 0, 0x4, c, sizeof(c)) || !MakeSrc(ctx, 1, 0x8, d, sizeof(d)))
        return;
    char narrow[6];
    NarrowText(0xF, DestMask(ctx), narrow);
    AssignOp(ctx, "vec4(1.0, %s * %s, %s, %s)%s", a, b, c, d, narrow);
}

// Source 0 is the vector, and the sources from 1 on are the matrix rows, one register each,
// already separate in source_args. The mask is the length of each dot product and rows is the
// number of results, so M4X3 makes three products of four components.
void EmitMatrix(TranslateContext* ctx, int rows, int mask) {
    Operand v;
    Operand m[4];
    if (!MakeSrc(ctx, 0, mask, v, sizeof(v)))
        return;
    for (int i = 0; i < rows; i++)
        if (!MakeSrc(ctx, 1 + i, mask, m[i], sizeof(m[i])))
            return;
    if (rows == 4)
        AssignOp(ctx, "vec4(dot(%s, %s), dot(%s, %s), dot(%s, %s), dot(%s, %s))", v, m[0], v, m[1], v, m[2], v, m[3]);
    else if (rows == 3)
        AssignOp(ctx, "vec3(dot(%s, %s), dot(%s, %s), dot(%s, %s))", v, m[0], v, m[1], v, m[2]);
    else
        AssignOp(ctx, "vec2(dot(%s, %s), dot(%s, %s))", v, m[0], v, m[1]);
}

void EmitM4X4(TranslateContext* ctx) {
    EmitMatrix(ctx, 4, 0xF);
}
void EmitM4X3(TranslateContext* ctx) {
    EmitMatrix(ctx, 3, 0xF);
}
void EmitM3X4(TranslateContext* ctx) {
    EmitMatrix(ctx, 4, 0x7);
}
void EmitM3X3(TranslateContext* ctx) {
    EmitMatrix(ctx, 3, 0x7);
}
void EmitM3X2(TranslateContext* ctx) {
    EmitMatrix(ctx, 2, 0x7);
}

void EmitCRS(TranslateContext* ctx) {
    Operand a, b;
    if (!MakeSrc(ctx, 0, 0x7, a, sizeof(a)) || !MakeSrc(ctx, 1, 0x7, b, sizeof(b)))
        return;
    char narrow[6];
    NarrowText(0x7, DestMask(ctx), narrow);
    AssignOp(ctx, "cross(%s, %s)%s", a, b, narrow);
}

// Normalises the three components x, y, z, as Direct3D does, whatever the writemask.
void EmitNRM(TranslateContext* ctx) {
    const int mask = DestMask(ctx);
    // A full mask has all four source components in the operand, so x, y and z are taken again
    // after its swizzle. The zero in w keeps the fourth component out of the length.
    if (mask == 0xF) {
        Operand a;
        if (MakeSrc(ctx, 0, mask, a, sizeof(a)))
            AssignOp(ctx, "normalize(vec4(%s.xyz,0.0))", a);
        return;
    }
    if (mask == 0x7) {
        EmitUnary(ctx, "normalize(%s)");
        return;
    }
    // For a partial mask the operand is still built with all three components and the result is
    // narrowed afterwards. For (3, 4, 0) written to .x this gives 3 / 5 = 0.6; narrowing the
    // source first would normalise 3 alone and give 1.
    Operand a;
    if (!MakeSrc(ctx, 0, 0x7, a, sizeof(a)))
        return;
    char narrow[6];
    if (mask & 0x8) {
        NarrowText(0xF, mask, narrow);
        AssignOp(ctx, "normalize(vec4(%s,0.0))%s", a, narrow);
    } else {
        NarrowText(0x7, mask, narrow);
        AssignOp(ctx, "normalize(%s)%s", a, narrow);
    }
}

void EmitSINCOS(TranslateContext* ctx) {
    const int mask = DestMask(ctx);
    Operand a;
    if (!MakeSrc(ctx, 0, 0x1, a, sizeof(a)))
        return;
    // Direct3D puts the cosine in x and the sine in y. A destination taking just one of them gets
    // a plain scalar, so the assignment stays float to float.
    if (mask == 0x1)
        AssignOp(ctx, "cos(%s)", a);
    else if (mask == 0x2)
        AssignOp(ctx, "sin(%s)", a);
    else
        AssignOp(ctx, "vec2(cos(%s), sin(%s))", a, a);
}

void EmitMOVA(TranslateContext* ctx) {
    const int mask = DestMask(ctx);
    Operand a;
    if (!MakeSrc(ctx, 0, mask, a, sizeof(a)))
        return;
    // GLSL ES 1.00 has no round function, so the magnitude is rounded and the sign put back.
    // Halves move away from zero: -2.5 gives floor(3.0) * -1 = -3, and 2.4 gives 2.
    const int count = MaskCount(mask);
    if (count == 1)
        AssignOp(ctx, "int(floor(abs(%s) + 0.5) * sign(%s))", a, a);
    else
        AssignOp(ctx, "ivec%d(floor(abs(%s) + vec%d(0.5)) * sign(%s))", count, a, count, a);
}

// Comparison text of the instruction controls; null after recording an error.
const char* ComparisonText(TranslateContext* ctx, bool vector) {
    static const char* const kScalar[] = {"", ">", "==", ">=", "<", "!=", "<="};
    static const char* const kVector[] = {"",         "greaterThan", "equal",        "greaterThanEqual",
                                          "lessThan", "notEqual",    "lessThanEqual"};
    // The value is a set of bits: 1 is greater, 2 is equal, 4 is less, and the sums combine them,
    // so 3 is ">=", 5 is "!=" and 6 is "<=". The two tables are indexed by it and must stay in the
    // same order.
    const int controls = ctx->instruction_controls;
    // Control 0 names no comparison: the text would not compile, so it is refused as well.
    if (controls <= 0 || controls >= 7) {
        Fail(ctx, "unknown comparison control");
        return nullptr;
    }
    return vector ? kVector[controls] : kScalar[controls];
}

void EmitSETP(TranslateContext* ctx) {
    const int mask = DestMask(ctx);
    // The destination is a predicate, so the bools are assigned as they are, without the float
    // conversion that EmitCompareSet makes. One component uses the operator, several use the
    // vector function.
    const bool vector = MaskCount(mask) > 1;
    const char* cmp = ComparisonText(ctx, vector);
    Operand a, b;
    if (!cmp || !MakeSrc(ctx, 0, mask, a, sizeof(a)) || !MakeSrc(ctx, 1, mask, b, sizeof(b)))
        return;
    if (vector)
        AssignOp(ctx, "%s(%s, %s)", cmp, a, b);
    else
        AssignOp(ctx, "(%s %s %s)", a, cmp, b);
}

// CND and CMP: one line per group of components that select the same component of src0.
void EmitComparison(TranslateContext* ctx, const char* cmp) {
    // GLSL's ?: takes a single bool, so a condition that differs between components cannot be
    // written as one expression. Components are grouped by the component of src0 they test, and
    // each group becomes one assignment. In "cmp r0, r1.xxyy, r2, r3" the selectors are 0, 0, 1,
    // 1: the first line writes .xy testing r1.x, the second .zw testing r1.y.
    const int mask = DestMask(ctx);
    const SourceArgInfo& s0 = ctx->source_args[0];
    const int selectors[4] = {s0.swizzle_x, s0.swizzle_y, s0.swizzle_z, s0.swizzle_w};
    int done = 0;
    for (int i = 0; i < 4 && !IsFail(ctx); i++) {
        const int bit = 1 << i;
        if (!(mask & bit) || (done & bit))
            continue;
        // The search starts at i because lower components are either outside the mask or already
        // in a group. The done bits keep a component from being assigned twice.
        int group = 0;
        for (int j = i; j < 4; j++)
            if ((mask & (1 << j)) && !(done & (1 << j)) && selectors[j] == selectors[i])
                group |= 1 << j;
        done |= group;
        Operand a, b, c;
        // Every member of the group selects the same component of src0, so testing it through
        // component i serves them all. The two values are built with the group's mask, so they
        // have the width of the destination part.
        if (!MakeSrc(ctx, 0, bit, a, sizeof(a)) || !MakeSrc(ctx, 1, group, b, sizeof(b)) ||
            !MakeSrc(ctx, 2, group, c, sizeof(c)))
            return;
        char op[kOperationSize];
        if (!Formatf(op, sizeof(op), "((%s %s) ? %s : %s)", a, cmp, b, c)) {
            Fail(ctx, "operation string too large");
            return;
        }
        AssignMask(ctx, group, op);
    }
}

void EmitCND(TranslateContext* ctx) {
    EmitComparison(ctx, "> 0.5");
}
void EmitCMP(TranslateContext* ctx) {
    EmitComparison(ctx, ">= 0.0");
}

// --- support functions ------------------------------------------------------------------------

void EmitLIT(TranslateContext* ctx) {
    // LIT takes the whole source vector, since x, y and w each play a part, and yields four
    // components that are then narrowed to the destination. With x = 0.5, y = 0.5 and w = 2 the
    // result is (1, 0.5, 0.25, 1); with x at or below zero, y and z both stay 0.
    Operand a;
    if (!MakeSrc(ctx, 0, 0xF, a, sizeof(a)))
        return;
    char narrow[6];
    NarrowText(0xF, DestMask(ctx), narrow);
    AssignOp(ctx, "LIT(%s)%s", a, narrow);
    // The call is written at each use, but GLSL allows a function body only once, so the flag in
    // the context guards the definition. It goes to the support function section, and PopOutput
    // returns to the section the instruction was being written to.
    if (IsFail(ctx) || ctx->wrote_lit_function)
        return;
    ctx->wrote_lit_function = 1;
    PushOutput(ctx, SECTION_SUPPORT_FUNCTIONS);
    OutputLine(ctx, "vec4 LIT(const vec4 src)");
    OutputLine(ctx, "{");
    ctx->indent++;
    OutputLine(ctx, "float power = clamp(src.w, -%s, %s);", "127.9961", "127.9961");
    OutputLine(ctx, "vec4 retval = vec4(1.0, 0.0, 0.0, 1.0);");
    OutputLine(ctx, "if (src.x > 0.0) {");
    ctx->indent++;
    OutputLine(ctx, "retval.y = src.x;");
    OutputLine(ctx, "if (src.y > 0.0) {");
    ctx->indent++;
    OutputLine(ctx, "retval.z = pow(src.y, power);");
    ctx->indent--;
    OutputLine(ctx, "}");
    ctx->indent--;
    OutputLine(ctx, "}");
    OutputLine(ctx, "return retval;");
    ctx->indent--;
    OutputLine(ctx, "}");
    OutputBlankLine(ctx);
    PopOutput(ctx);
}

// --- texture sampling -------------------------------------------------------------------------

void WriteTexGradPrelude(TranslateContext* ctx) {
    // The text must appear once however many gradient reads the shader has. It goes to the
    // preamble because #extension has to come before any declaration.
    if (ctx->wrote_texgrad_prelude)
        return;
    ctx->wrote_texgrad_prelude = 1;
    PushOutput(ctx, SECTION_PREAMBLE);
    // "#if defined": a GLSL ES preprocessor refuses undefined names in #if expressions.
    OutputLine(ctx, "#if defined(GL_ARB_shader_texture_lod)");
    OutputLine(ctx, "#extension GL_ARB_shader_texture_lod : enable");
    OutputLine(ctx, "#define texture2DGrad texture2DGradARB");
    OutputLine(ctx, "#define texture2DProjGrad texture2DProjGradARB");
    OutputLine(ctx, "#define texture3DGrad texture3DGradARB");
    OutputLine(ctx, "#define texture3DProjGrad texture3DProjGradARB");
    OutputLine(ctx, "#define textureCubeGrad textureCubeGradARB");
    OutputLine(ctx, "#elif defined(GL_EXT_gpu_shader4)");
    OutputLine(ctx, "#extension GL_EXT_gpu_shader4 : enable");
    OutputLine(ctx, "#else");
    // Without either extension the gradient names still have to exist, so they become macros that
    // drop the last two arguments and sample with the level the implementation works out itself.
    OutputLine(ctx, "#define texture2DGrad(a,b,c,d) texture2D(a,b)");
    OutputLine(ctx, "#define texture2DProjGrad(a,b,c,d) texture2DProj(a,b)");
    OutputLine(ctx, "#define texture3DGrad(a,b,c,d) texture3D(a,b)");
    OutputLine(ctx, "#define texture3DProjGrad(a,b,c,d) texture3DProj(a,b)");
    OutputLine(ctx, "#define textureCubeGrad(a,b,c,d) textureCube(a,b)");
    OutputLine(ctx, "#endif");
    OutputBlankLine(ctx);
    PopOutput(ctx);
}

void EmitTexture(TranslateContext* ctx, bool gradients) {
    if (!ShaderVersionAtLeast(ctx, 2, 0)) {
        Fail(ctx, "TEXLD <= Shader Model 2.0 unimplemented.");
        return;
    }
    // Source 1 is the sampler; source 0 holds the coordinates. The GLSL function depends on the
    // kind of texture, which the instruction does not say, so it comes from the sampler's
    // declaration, where the index field holds the texture type.
    const SourceArgInfo& sampler = ctx->source_args[1];
    const RegisterList* reg = RegListFind(&ctx->samplers, REG_TYPE_SAMPLER, sampler.regnum);
    if (sampler.regtype != REG_TYPE_SAMPLER || !reg) {
        Fail(ctx, "TEXLD using undeclared sampler");
        return;
    }
    // Control 1 asks for projection: all four coordinates are passed and the Proj function divides
    // by the last. Plain reads pass just as many components as the sampler type takes, two for 2D
    // and three for volume and cube, because GLSL has no overloads for longer vectors.
    const bool projective = ctx->instruction_controls == 1;
    const char* function;
    int coords_mask;
    switch (reg->index) {
    case TEXTURE_TYPE_2D:
        function = projective ? "texture2DProj" : "texture2D";
        coords_mask = projective ? 0xF : 0x3;
        break;
    case TEXTURE_TYPE_VOLUME:
        function = projective ? "texture3DProj" : "texture3D";
        coords_mask = projective ? 0xF : 0x7;
        break;
    case TEXTURE_TYPE_CUBE:
        if (projective) {
            Fail(ctx, "TEXLDP on a cubemap");
            return;
        }
        function = "textureCube";
        coords_mask = 0x7;
        break;
    default:
        Fail(ctx, "unknown texture type");
        return;
    }
    char name[kGlslNameSize];
    RegisterText(ctx, REG_TYPE_SAMPLER, sampler.regnum, name, sizeof(name));
    Operand coords;
    if (!MakeSrc(ctx, 0, coords_mask, coords, sizeof(coords)))
        return;
    char swizzle[6];
    // The swizzle written on the sampler operand rearranges the texel that was read, so it goes
    // after the call. Narrowing it by the destination mask also gives the result the width the
    // assignment needs.
    SwizzleText(sampler.swizzle, DestMask(ctx), swizzle);
    if (gradients) {
        Operand ddx, ddy;
        if (!MakeSrc(ctx, 2, 0x3, ddx, sizeof(ddx)) || !MakeSrc(ctx, 3, 0x3, ddy, sizeof(ddy)))
            return;
        WriteTexGradPrelude(ctx);
        AssignOp(ctx, "%sGrad(%s, %s, %s, %s)%s", function, name, coords, ddx, ddy, swizzle);
        return;
    }
    Operand bias = "";
    // Control 2 carries a level-of-detail bias in the w component of the coordinates, which
    // becomes the optional third argument: "texture2D(ps_s0, ps_t0.xy, ps_t0.w)".
    const bool biased = ctx->instruction_controls == 2;
    if (biased && !MakeSrc(ctx, 0, 0x8, bias, sizeof(bias)))
        return;
    AssignOp(ctx, "%s(%s, %s%s%s)%s", function, name, coords, biased ? ", " : "", bias, swizzle);
}

void EmitTEXLD(TranslateContext* ctx) {
    EmitTexture(ctx, false);
}
void EmitTEXLDD(TranslateContext* ctx) {
    EmitTexture(ctx, true);
}

void EmitTEXKILL(TranslateContext* ctx) {
    char name[kGlslNameSize];
    // The tested register sits in the instruction's destination slot although nothing is written
    // to it, so it is named directly from dest_arg, with no mask or modifiers.
    RegisterText(ctx, ctx->dest_arg.regtype, ctx->dest_arg.regnum, name, sizeof(name));
    // From 2.0 on all four components are tested, below it x, y and z.
    if (ShaderVersionAtLeast(ctx, 2, 0))
        OutputLine(ctx, "if (any(lessThan(%s, vec4(0.0)))) discard;", name);
    else
        OutputLine(ctx, "if (any(lessThan(%s.xyz, vec3(0.0)))) discard;", name);
}

// --- constants ---------------------------------------------------------------------------------

// A DEF value as a GLSL float literal: "%f" with the trailing zeros removed ("1.0", "0.5", "2.25").
bool FloatLiteral(TranslateContext* ctx, uint32_t bits, char out[32]) {
    float value;
    // The bytecode stores the float's bit pattern, and memcpy reinterprets it without breaking
    // C++'s aliasing rules. Infinities and NaNs are turned down because GLSL ES 1.00 has no
    // literal for them.
    std::memcpy(&value, &bits, sizeof(value));
    if (!std::isfinite(value)) {
        Fail(ctx, "DEF value is not a finite number");
        return false;
    }
    const int n = std::snprintf(out, 32, "%f", double(value));
    // The limit leaves room for the ".0" that may be appended: at most 29 characters, two more and
    // the terminator fill the 32 bytes exactly. "%f" writes large values in full, so 1e22 with its
    // 23 digits, separator and six decimals already reaches 30 and is refused.
    if (n < 0 || n >= 30) {
        Fail(ctx, "BUG: internal buffer is too small");
        return false;
    }
    // Whatever the C locale's decimal separator, GLSL wants a point.
    char* point = nullptr;
    for (char* p = out; *p; p++)
        if (!(*p >= '0' && *p <= '9') && *p != '-') {
            *p = '.';
            point = p;
        }
    if (!point) {
        std::strcat(out, ".0");
        return true;
    }
    // Zeros are removed from the end, but the digit right after the point stays, as GLSL needs the
    // literal to read as a float and this keeps one uniform form. "2.250000" becomes "2.25" and
    // "3.000000" becomes "3.0".
    char* end = out + std::strlen(out) - 1;
    while (end > point + 1 && *end == '0')
        *end-- = '\0';
    if (end == point)
        std::strcat(out, "0");
    return true;
}

void EmitDEF(TranslateContext* ctx) {
    char name[kGlslNameSize];
    RegisterText(ctx, ctx->dest_arg.regtype, ctx->dest_arg.regnum, name, sizeof(name));
    // All four literals are made before the output is switched, so a value that is refused returns
    // without leaving an unmatched PushOutput behind.
    char v[4][32];
    for (int i = 0; i < 4; i++)
        if (!FloatLiteral(ctx, ctx->dwords[i], v[i]))
            return;
    PushOutput(ctx, SECTION_DECLARATIONS);
    OutputLine(ctx, "const vec4 %s = vec4(%s, %s, %s, %s);", name, v[0], v[1], v[2], v[3]);
    PopOutput(ctx);
}

void EmitDEFI(TranslateContext* ctx) {
    char name[kGlslNameSize];
    RegisterText(ctx, ctx->dest_arg.regtype, ctx->dest_arg.regnum, name, sizeof(name));
    PushOutput(ctx, SECTION_DECLARATIONS);
    // The raw dwords are unsigned, so the casts bring back negative values: 0xFFFFFFFF is written
    // as -1, as a loop step may need.
    OutputLine(ctx, "const ivec4 %s = ivec4(%d, %d, %d, %d);", name, int32_t(ctx->dwords[0]), int32_t(ctx->dwords[1]),
               int32_t(ctx->dwords[2]), int32_t(ctx->dwords[3]));
    PopOutput(ctx);
}

void EmitDEFB(TranslateContext* ctx) {
    char name[kGlslNameSize];
    RegisterText(ctx, ctx->dest_arg.regtype, ctx->dest_arg.regnum, name, sizeof(name));
    PushOutput(ctx, SECTION_DECLARATIONS);
    OutputLine(ctx, "const bool %s = %s;", name, ctx->dwords[0] ? "true" : "false");
    PopOutput(ctx);
}

// --- flow control --------------------------------------------------------------------------------

void CloseBlock(TranslateContext* ctx) {
    // The indent drops before the brace is written, so the brace lines up with the line that
    // opened the block. It is not taken below zero.
    if (ctx->indent > 0)
        ctx->indent--;
    OutputLine(ctx, "}");
}

void EmitRET(TranslateContext* ctx) {
    // An indent of 1 in the main section means that no block is open, so this RET ends main
    // itself. Its brace is held back: the flag tells WriteMainPrologueAndEpilogue to add the
    // epilogue and close the function. Output moves on to the subroutine section at indent 0, the
    // state EmitLABEL insists on.
    if (ctx->output == SECTION_MAIN_BODY && ctx->indent == 1) {
        // The main function closes at the end, after the epilogue its outputs need.
        ctx->profile_flag |= GLSL_MAIN_OPEN;
        ctx->indent = 0;
        ctx->output = SECTION_SUBROUTINES;
        return;
    }
    CloseBlock(ctx);
    OutputBlankLine(ctx);
    ctx->output = SECTION_SUBROUTINES;
}

void EmitLABEL(TranslateContext* ctx) {
    // GLSL has no nested functions, so a label may only follow the RET that ended main or the
    // previous subroutine.
    if (ctx->output != SECTION_SUBROUTINES || ctx->indent != 0) {
        Fail(ctx, "LABEL inside another function body");
        return;
    }
    const SourceArgInfo& label = ctx->source_args[0];
    char name[kGlslNameSize];
    RegisterText(ctx, REG_TYPE_LABEL, label.regnum, name, sizeof(name));
    const RegisterList* reg = RegListFind(&ctx->used_registers, REG_TYPE_LABEL, label.regnum);
    // GLSL has no shared loop register, so a subroutine whose label is marked with misc 1 receives
    // the counter as a parameter. GlslFinalize applies the same test to the prototype; if the two
    // differed, the prototype would declare another overload than the one defined.
    const bool in_loop = reg && reg->misc == 1;
    OutputLine(ctx, "void %s(%s)", name, in_loop ? "int aL" : "");
    OutputLine(ctx, "{");
    ctx->indent++;
}

void EmitCALL(TranslateContext* ctx) {
    char name[kGlslNameSize];
    RegisterText(ctx, REG_TYPE_LABEL, ctx->source_args[0].regnum, name, sizeof(name));
    // Inside a loop the current aL is passed on, to match the parameter of subroutines that take
    // it. The parameter is a copy, so the callee cannot disturb the caller's counter.
    OutputLine(ctx, ctx->loops > 0 ? "%s(aL);" : "%s();", name);
}

void EmitCALLNZ(TranslateContext* ctx) {
    char name[kGlslNameSize];
    RegisterText(ctx, REG_TYPE_LABEL, ctx->source_args[0].regnum, name, sizeof(name));
    Operand cond;
    // Source 0 is the label and source 1 the condition, read as one component because a GLSL if
    // needs a single bool.
    if (!MakeSrc(ctx, 1, 0x1, cond, sizeof(cond)))
        return;
    if (ctx->loops > 0)
        OutputLine(ctx, "if (%s) { %s(aL); }", cond, name);
    else
        OutputLine(ctx, "if (%s) { %s(); }", cond, name);
}

// LOOP aL, i#: aL starts at i#.y and steps by i#.z, the body running i#.x times. The iterations
// are counted apart from aL, so any step (zero and negative ones included) runs the body exactly
// i#.x times.
void EmitLOOP(TranslateContext* ctx) {
    char name[kGlslNameSize];
    RegisterText(ctx, ctx->source_args[1].regtype, ctx->source_args[1].regnum, name, sizeof(name));
    if (IsFail(ctx))
        return;
    // The extra braces give aL a scope of its own, so loops one after another can each declare it
    // and a nested loop hides the outer one until it ends. With i0 = (3, 10, -2) the body runs
    // three times with aL at 10, 8 and 6.
    OutputLine(ctx, "{");
    ctx->indent++;
    OutputLine(ctx, "int aL = %s.y;", name);
    OutputLine(ctx, "for (int aLcount = 0; aLcount < %s.x; aLcount++, aL += %s.z) {", name, name);
    ctx->indent++;
}

void EmitENDLOOP(TranslateContext* ctx) {
    // EmitLOOP opened two blocks, the for body and the scope holding aL, so two braces are
    // written.
    CloseBlock(ctx);
    CloseBlock(ctx);
}

void EmitREP(TranslateContext* ctx) {
    Operand count;
    if (!MakeSrc(ctx, 0, 0x1, count, sizeof(count)))
        return;
    // The counter's name carries ctx->reps, so loops with different values of it use different
    // variables. The count is a single component of the integer operand.
    const unsigned n = unsigned(ctx->reps);
    OutputLine(ctx, "for (int rep%u = 0; rep%u < %s; rep%u++) {", n, n, count, n);
    ctx->indent++;
}

void EmitENDREP(TranslateContext* ctx) {
    CloseBlock(ctx);
}

void EmitIF(TranslateContext* ctx) {
    Operand cond;
    if (!MakeSrc(ctx, 0, 0x1, cond, sizeof(cond)))
        return;
    OutputLine(ctx, "if (%s) {", cond);
    ctx->indent++;
}

void EmitIFC(TranslateContext* ctx) {
    const char* cmp = ComparisonText(ctx, false);
    Operand a, b;
    if (!cmp || !MakeSrc(ctx, 0, 0x1, a, sizeof(a)) || !MakeSrc(ctx, 1, 0x1, b, sizeof(b)))
        return;
    OutputLine(ctx, "if (%s %s %s) {", a, cmp, b);
    ctx->indent++;
}

void EmitELSE(TranslateContext* ctx) {
    // The brace belongs to the if line, so the indent steps back for "} else {" and forward again
    // for the second branch; EmitENDIF then closes one block whether or not there was an else.
    if (ctx->indent > 0)
        ctx->indent--;
    OutputLine(ctx, "} else {");
    ctx->indent++;
}

void EmitENDIF(TranslateContext* ctx) {
    CloseBlock(ctx);
}

void EmitBREAK(TranslateContext* ctx) {
    OutputLine(ctx, "break;");
}

void EmitBREAKC(TranslateContext* ctx) {
    const char* cmp = ComparisonText(ctx, false);
    Operand a, b;
    if (!cmp || !MakeSrc(ctx, 0, 0x1, a, sizeof(a)) || !MakeSrc(ctx, 1, 0x1, b, sizeof(b)))
        return;
    OutputLine(ctx, "if (%s %s %s) { break; }", a, cmp, b);
}

void EmitBREAKP(TranslateContext* ctx) {
    Operand cond;
    if (MakeSrc(ctx, 0, 0x1, cond, sizeof(cond)))
        OutputLine(ctx, "if (%s) { break; }", cond);
}

// Declarations need no text at the point of the instruction: the GlslDeclare functions write them
// to their own section.
void EmitNothing(TranslateContext*) {}

// Instructions this profile does not translate.
void EmitUnimplemented(TranslateContext* ctx) {
    // The opcode is checked against the table's bounds and the entry against a missing name before
    // either is used, so the error text can be made for any value.
    const int opcode = ctx->current_opcode;
    const char* name =
        (opcode >= 0 && opcode < OPCODE_COUNT && kOpcodeTable[opcode].name) ? kOpcodeTable[opcode].name : "unknown";
    Failf(ctx, "%s unimplemented in glsl profile", name);
}

// The table is built at compile time and indexed by opcode, so it does not depend on the order of
// these lines. Opcodes not assigned here stay null from the e{} initialiser. EXPP and LOGP share
// the emitters of EXP and LOG, so they are computed at the precision of the GLSL functions.
constexpr std::array<EmitFunction, OPCODE_COUNT> MakeGlslEmitters() {
    std::array<EmitFunction, OPCODE_COUNT> e{};
    e[OPCODE_NOP] = EmitNothing;
    e[OPCODE_MOV] = EmitMOV;
    e[OPCODE_ADD] = EmitADD;
    e[OPCODE_SUB] = EmitSUB;
    e[OPCODE_MAD] = EmitMAD;
    e[OPCODE_MUL] = EmitMUL;
    e[OPCODE_RCP] = EmitRCP;
    e[OPCODE_RSQ] = EmitRSQ;
    e[OPCODE_DP3] = EmitDP3;
    e[OPCODE_DP4] = EmitDP4;
    e[OPCODE_MIN] = EmitMIN;
    e[OPCODE_MAX] = EmitMAX;
    e[OPCODE_SLT] = EmitSLT;
    e[OPCODE_SGE] = EmitSGE;
    e[OPCODE_EXP] = EmitEXP;
    e[OPCODE_LOG] = EmitLOG;
    e[OPCODE_LIT] = EmitLIT;
    e[OPCODE_DST] = EmitDST;
    e[OPCODE_LRP] = EmitLRP;
    e[OPCODE_FRC] = EmitFRC;
    e[OPCODE_M4X4] = EmitM4X4;
    e[OPCODE_M4X3] = EmitM4X3;
    e[OPCODE_M3X4] = EmitM3X4;
    e[OPCODE_M3X3] = EmitM3X3;
    e[OPCODE_M3X2] = EmitM3X2;
    e[OPCODE_CALL] = EmitCALL;
    e[OPCODE_CALLNZ] = EmitCALLNZ;
    e[OPCODE_LOOP] = EmitLOOP;
    e[OPCODE_RET] = EmitRET;
    e[OPCODE_ENDLOOP] = EmitENDLOOP;
    e[OPCODE_LABEL] = EmitLABEL;
    e[OPCODE_DCL] = EmitNothing;
    e[OPCODE_POW] = EmitPOW;
    e[OPCODE_CRS] = EmitCRS;
    e[OPCODE_SGN] = EmitSGN;
    e[OPCODE_ABS] = EmitABS;
    e[OPCODE_NRM] = EmitNRM;
    e[OPCODE_SINCOS] = EmitSINCOS;
    e[OPCODE_REP] = EmitREP;
    e[OPCODE_ENDREP] = EmitENDREP;
    e[OPCODE_IF] = EmitIF;
    e[OPCODE_IFC] = EmitIFC;
    e[OPCODE_ELSE] = EmitELSE;
    e[OPCODE_ENDIF] = EmitENDIF;
    e[OPCODE_BREAK] = EmitBREAK;
    e[OPCODE_BREAKC] = EmitBREAKC;
    e[OPCODE_MOVA] = EmitMOVA;
    e[OPCODE_DEFB] = EmitDEFB;
    e[OPCODE_DEFI] = EmitDEFI;
    e[OPCODE_TEXCRD] = EmitUnimplemented;
    e[OPCODE_TEXKILL] = EmitTEXKILL;
    e[OPCODE_TEXLD] = EmitTEXLD;
    e[OPCODE_TEXBEM] = EmitUnimplemented;
    e[OPCODE_TEXBEML] = EmitUnimplemented;
    e[OPCODE_TEXREG2AR] = EmitUnimplemented;
    e[OPCODE_TEXREG2GB] = EmitUnimplemented;
    e[OPCODE_TEXM3X2PAD] = EmitUnimplemented;
    e[OPCODE_TEXM3X2TEX] = EmitUnimplemented;
    e[OPCODE_TEXM3X3PAD] = EmitUnimplemented;
    e[OPCODE_TEXM3X3TEX] = EmitUnimplemented;
    e[OPCODE_TEXM3X3SPEC] = EmitUnimplemented;
    e[OPCODE_TEXM3X3VSPEC] = EmitUnimplemented;
    e[OPCODE_EXPP] = EmitEXP;
    e[OPCODE_LOGP] = EmitLOG;
    e[OPCODE_CND] = EmitCND;
    e[OPCODE_DEF] = EmitDEF;
    e[OPCODE_TEXREG2RGB] = EmitUnimplemented;
    e[OPCODE_TEXDP3TEX] = EmitUnimplemented;
    e[OPCODE_TEXM3X2DEPTH] = EmitUnimplemented;
    e[OPCODE_TEXDP3] = EmitUnimplemented;
    e[OPCODE_TEXM3X3] = EmitUnimplemented;
    e[OPCODE_TEXDEPTH] = EmitUnimplemented;
    e[OPCODE_CMP] = EmitCMP;
    e[OPCODE_BEM] = EmitUnimplemented;
    e[OPCODE_DP2ADD] = EmitDP2ADD;
    e[OPCODE_DSX] = EmitDSX;
    e[OPCODE_DSY] = EmitDSY;
    e[OPCODE_TEXLDD] = EmitTEXLDD;
    e[OPCODE_SETP] = EmitSETP;
    e[OPCODE_TEXLDL] = EmitTEXLD;
    e[OPCODE_BREAKP] = EmitBREAKP;
    return e;
}

constexpr std::array<EmitFunction, OPCODE_COUNT> kGlslEmitters = MakeGlslEmitters();

// --- profile operations ----------------------------------------------------------------------------

void GlslStart(TranslateContext* ctx, const char* requested) {
    if (ctx->shader_type != SHXLAT_TYPE_PIXEL && ctx->shader_type != SHXLAT_TYPE_VERTEX) {
        Failf(ctx, "Shader type %u unsupported in this profile.", unsigned(ctx->shader_type));
        return;
    }
    const char* version;
    if (std::strcmp(requested, "glsl") == 0)
        version = "#version 100";
    else if (std::strcmp(requested, "glsl120") == 0) {
        version = "#version 120";
        ctx->profile_flag |= GLSL_120;
    } else {
        Failf(ctx, "Profile '%s' unsupported or unknown.", requested);
        return;
    }
    // GLSL requires #version ahead of everything but comments and white space, so it is written
    // here as the first line of the preamble, before any emitter or GlslFinalize can add to that
    // section.
    PushOutput(ctx, SECTION_PREAMBLE);
    OutputLine(ctx, "%s", version);
    PopOutput(ctx);
    PushOutput(ctx, SECTION_MAIN_INTRO);
    OutputLine(ctx, "void main()");
    OutputLine(ctx, "{");
    PopOutput(ctx);
    // The instructions that follow go into main's body. The opening lines have their own section
    // so that GlslFinalize can still add initial values after the brace once all outputs are
    // known. The indent of 1 is what EmitRET recognises as the outermost level of main.
    ctx->output = SECTION_MAIN_BODY;
    ctx->indent = 1;
}

void GlslEnd(TranslateContext* ctx) {
    // A shader may end without a RET. Ending it through EmitRET does the same work in either case:
    // it marks main as waiting for its epilogue, or closes the last subroutine. After a real RET
    // that is already done, and a second call would write a stray brace.
    if (ctx->previous_opcode != OPCODE_RET)
        EmitRET(ctx);
}

void GlslPhase(TranslateContext*) {}

void GlslDeclareRegister(TranslateContext* ctx, int regtype, int regnum) {
    char name[kGlslNameSize];
    PushOutput(ctx, SECTION_DECLARATIONS);
    switch (regtype) {
    case REG_TYPE_TEMP:
        RegisterText(ctx, regtype, regnum, name, sizeof(name));
        OutputLine(ctx, "%s vec4 %s;", FloatPrecision(ctx), name);
        break;
    case REG_TYPE_ADDRESS:
        RegisterText(ctx, regtype, regnum, name, sizeof(name));
        OutputLine(ctx, "lowp ivec4 %s;", name);
        break;
    case REG_TYPE_PREDICATE:
        // Boolean types take no precision qualifier in GLSL ES. The pixel shader's predicate is
        // a single value (see GlslIsScalar).
        RegisterText(ctx, regtype, regnum, name, sizeof(name));
        OutputLine(ctx, ShaderIsPixel(ctx) ? "bool %s;" : "bvec4 %s;", name);
        break;
    case REG_TYPE_LOOP:
    case REG_TYPE_LABEL:
        // Neither needs a global: aL is a local of the loop or a parameter of the subroutine, and
        // the prototypes of labels are written by GlslFinalize.
        break;
    default:
        Fail(ctx, "BUG: we used a register we don't know how to define.");
        break;
    }
    PopOutput(ctx);
}

void GlslDeclareArray(TranslateContext* ctx, VariableList* var) {
    PushOutput(ctx, SECTION_DECLARATIONS);
    // The array starts at the first free element of the shared uniform array. If four slots are
    // taken when an array from c10 is declared, ARRAYBASE_10 is 4. The position is also kept in
    // the variable, because GlslDeclareUniform works out the elements of single registers from it.
    OutputLine(ctx, "#define ARRAYBASE_%d %d", var->index, ctx->uniform_array_slots);
    PopOutput(ctx);
    var->emit_position = ctx->uniform_array_slots;
}

void GlslDeclareConstArray(TranslateContext* ctx, const ConstantsList*, int base, int size) {
    char name[kGlslNameSize];
    ConstArrayText(ctx, base, size, name, sizeof(name));
    PushOutput(ctx, SECTION_DECLARATIONS);
    // GLSL ES 1.00 has no array constants, so an array of defined constants that is read with a
    // run-time index is declared as a uniform, and its values have to be set from outside the
    // program. GlslUniformSlots reports it under its own name.
    OutputLine(ctx, "uniform %s vec4 %s[%d];", FloatPrecision(ctx), name, size);
    PopOutput(ctx);
}

void GlslDeclareUniform(TranslateContext* ctx, int regtype, int regnum, int precision, const VariableList* var) {
    char name[kGlslNameSize];
    RegisterText(ctx, regtype, regnum, name, sizeof(name));
    char array[kGlslNameSize];
    int position;
    const char* type = ctx->shader_type_str;
    // Every constant register becomes a define onto an element of some array, so instructions can
    // go on using names such as vs_c12. Membership in an array is tested first, ahead of type and
    // precision, and GlslUniformSlots has to keep this same order of choice.
    if (var && var->constant) {
        ConstArrayText(ctx, var->index, var->count, array, sizeof(array));
        position = regnum - var->index;
    } else if (var) {
        std::snprintf(array, sizeof(array), "%s_uniforms_vec4_array", type);
        // The register's place is the array's start in the shared storage plus its distance from
        // the array's first register: with c10 at element 4, c12 is 4 + (12 - 10) = 6. Relative
        // reads reach the same element through ARRAYBASE_10 + 2.
        position = var->emit_position + (regnum - var->index);
    } else if (regtype == REG_TYPE_CONSTINT) {
        std::snprintf(array, sizeof(array), "%s_uniforms_ivec4_m", type);
        // This count and the ones below are read as the number of uniforms already placed in that
        // array, so the first gets element 0. The registers are packed in the order of declaration
        // and their own numbers do not matter: c3 and then c90 take elements 0 and 1.
        position = ctx->uniform_int4_count;
    } else if (regtype == REG_TYPE_CONSTBOOL) {
        std::snprintf(array, sizeof(array), "%s_uniforms_bool_m", type);
        position = ctx->uniform_bool_count;
    } else if (precision == SHXLAT_PRECISION_LOW) {
        std::snprintf(array, sizeof(array), "%s_uniforms_vec4_l", type);
        position = ctx->uniform_float4_count_low;
    } else if (precision == SHXLAT_PRECISION_HIGH) {
        std::snprintf(array, sizeof(array), "%s_uniforms_vec4_h", type);
        position = ctx->uniform_float4_count_high;
    } else {
        std::snprintf(array, sizeof(array), "%s_uniforms_vec4_m", type);
        position = ctx->uniform_float4_count_medium;
    }
    PushOutput(ctx, SECTION_DECLARATIONS);
    OutputLine(ctx, "#define %s %s[%d]", name, array, position);
    PopOutput(ctx);
}

void GlslDeclareSampler(TranslateContext* ctx, int regnum, int texture_type) {
    const char* type;
    switch (texture_type) {
    case TEXTURE_TYPE_2D:
        type = "sampler2D";
        break;
    case TEXTURE_TYPE_CUBE:
        type = "samplerCube";
        break;
    case TEXTURE_TYPE_VOLUME:
        type = "sampler3D";
        ctx->profile_flag |= GLSL_TEXTURE_3D;
        break;
    default:
        Fail(ctx, "BUG: used a sampler we don't know how to define.");
        return;
    }
    char name[kGlslNameSize];
    RegisterText(ctx, REG_TYPE_SAMPLER, regnum, name, sizeof(name));
    PushOutput(ctx, SECTION_DECLARATIONS);
    OutputLine(ctx, "uniform lowp %s %s;", type, name);
    PopOutput(ctx);
}

// A varying shared by both stages ("Color0", "TexCoord3") and the define of the register as it.
void DeclareVarying(TranslateContext* ctx, const char* name, const char* precision, const char* base, int number) {
    // Varyings are linked by name between the two stages, so the name comes from the usage and its
    // index and not from the register, which may differ on each side. The define lets instructions
    // keep the register's name.
    OutputLine(ctx, "varying %s vec4 %s%d;", precision, base, number);
    OutputLine(ctx, "#define %s %s%d", name, base, number);
}

void DefineAs(TranslateContext* ctx, const char* name, const char* builtin, int index = -1) {
    if (index >= 0)
        OutputLine(ctx, "#define %s %s[%d]", name, builtin, index);
    else
        OutputLine(ctx, "#define %s %s", name, builtin);
}

// The fog output: desktop GLSL's gl_FogFragCoord; GLSL ES has none (nor fixed-function fog to
// read it), so there the value is kept in a variable of the shader's own.
void DeclareFog(TranslateContext* ctx, const char* name) {
    if (IsES(ctx))
        OutputLine(ctx, "mediump float %s;", name);
    else
        DefineAs(ctx, name, "gl_FogFragCoord");
}

void GlslDeclareAttribute(TranslateContext* ctx, int regtype, int regnum, int usage, int index, int writemask,
                          int flags) {
    char name[kGlslNameSize];
    RegisterText(ctx, regtype, regnum, name, sizeof(name));
    // Returning before PushOutput keeps the output stack balanced when the register has no name.
    if (IsFail(ctx))
        return;
    PushOutput(ctx, SECTION_DECLARATIONS);
    if (ShaderIsPixel(ctx)) {
        if (flags & MOD_CENTROID)
            Failf(ctx, "centroid unsupported in %s profile", ctx->profile->name);
        else if (regtype == REG_TYPE_DEPTHOUT) {
            if (IsES(ctx)) {
                ctx->profile_flag |= GLSL_FRAG_DEPTH;
                DefineAs(ctx, name, "gl_FragDepthEXT");
            } else
                DefineAs(ctx, name, "gl_FragDepth");
        } else if (regtype == REG_TYPE_COLOROUT) {
            // GLSL does not allow a shader to write both gl_FragColor and gl_FragData, so the
            // choice is made once for the whole shader, from a fact known before the registers are
            // declared.
            if (ctx->have_multi_color_outputs) {
                ctx->profile_flag |= GLSL_DRAW_BUFFERS;
                DefineAs(ctx, name, "gl_FragData", regnum);
            } else
                DefineAs(ctx, name, "gl_FragColor");
        } else if (regtype == REG_TYPE_INPUT || regtype == REG_TYPE_TEXTURE) {
            if (usage == SHXLAT_USAGE_COLOR)
                DeclareVarying(ctx, name, "lowp", "Color", index);
            else if (usage == SHXLAT_USAGE_TEXCOORD)
                DeclareVarying(ctx, name, "mediump", "TexCoord", index);
            else
                OutputLine(ctx, "varying mediump vec4 %s;", name);
        } else if (regtype == REG_TYPE_MISCTYPE) {
            if (regnum == MISCTYPE_TYPE_POSITION) {
                // Direct3D's pixel position: integer at pixel centres, y from the top of the
                // current target (whose height the device supplies).
                ctx->profile_flag |= GLSL_TARGET_HEIGHT;
                // The centre of the top left pixel of a 480-line target is (0.5, 479.5) in GL. It
                // gives x = 0 and y = 480 - 479.5 - 0.5 = 0, and the bottom row, at 0.5, gives
                // 479.
                OutputLine(ctx,
                           "#define %s vec4(gl_FragCoord.x - 0.5, unitargetheight - gl_FragCoord.y - 0.5, "
                           "gl_FragCoord.zw)",
                           name);
            } else if (regnum == MISCTYPE_TYPE_FACE)
                // A define, not an initialised global: global initialisers must be constant.
                OutputLine(ctx, "#define %s (gl_FrontFacing ? 1.0 : -1.0)", name);
            else
                Fail(ctx, "BUG: unhandled misc register");
        } else
            Fail(ctx, "unknown pixel shader attribute register");
    } else if (ShaderIsVertex(ctx)) {
        if (regtype == REG_TYPE_INPUT)
            OutputLine(ctx, "attribute %s vec4 %s;", FloatPrecision(ctx), name);
        else if (!ShaderVersionAtLeast(ctx, 3, 0) && regtype == REG_TYPE_RASTOUT) {
            if (regnum == RASTOUT_TYPE_POSITION)
                DefineAs(ctx, name, "gl_Position");
            else if (regnum == RASTOUT_TYPE_FOG)
                DeclareFog(ctx, name);
            else if (regnum == RASTOUT_TYPE_POINT_SIZE)
                DefineAs(ctx, name, "gl_PointSize");
            else
                Fail(ctx, "unknown vertex shader attribute register");
        } else if (!ShaderVersionAtLeast(ctx, 3, 0) && regtype == REG_TYPE_ATTROUT)
            DeclareVarying(ctx, name, "lowp", "Color", regnum);
        else if (!ShaderVersionAtLeast(ctx, 3, 0) && regtype == REG_TYPE_TEXCRDOUT)
            DeclareVarying(ctx, name, "mediump", "TexCoord", regnum);
        else if (ShaderVersionAtLeast(ctx, 3, 0) && regtype == REG_TYPE_OUTPUT) {
            // From 3.0 on the output registers have no fixed meaning, so the declared usage
            // decides what each becomes. Below 3.0 the register type itself says it, as the
            // branches above show.
            switch (usage) {
            case SHXLAT_USAGE_POSITION:
                DefineAs(ctx, name, "gl_Position");
                break;
            case SHXLAT_USAGE_PSIZE:
                DefineAs(ctx, name, "gl_PointSize");
                break;
            case SHXLAT_USAGE_FOG:
                DeclareFog(ctx, name);
                break;
            case SHXLAT_USAGE_TEXCOORD:
                DeclareVarying(ctx, name, "mediump", "TexCoord", index);
                break;
            case SHXLAT_USAGE_COLOR:
                DeclareVarying(ctx, name, "lowp", "Color", index);
                break;
            default:
                OutputLine(ctx, "varying mediump vec4 %s;", name);
                break;
            }
        } else
            Fail(ctx, "unknown vertex shader attribute register");
    } else
        Fail(ctx, "Unknown shader type");
    PopOutput(ctx);
}

// What Direct3D does around a shader's own instructions: outputs start as its defaults
// (colours 1, texture coordinates and other vectors 0), vertex shaders below 3.0 saturate their
// colours, and every vertex program maps Direct3D's clip depth [0, w] to GL's [-w, w]. The
// prologue follows the opening brace of main, the epilogue closes it.
void WriteMainPrologueAndEpilogue(TranslateContext* ctx) {
    const bool vertex = ShaderIsVertex(ctx);
    const bool below3 = !ShaderVersionAtLeast(ctx, 3, 0);
    char name[kGlslNameSize];
    PushOutput(ctx, SECTION_MAIN_INTRO);
    ctx->indent = 1;
    // For pixel shaders the loop condition fails at once and nothing is added. For vertex shaders
    // the values cover outputs the program writes partly or not at all, since GLSL leaves an
    // unwritten varying undefined. Position gets no start value, and scalar outputs are passed
    // over because a vec4 cannot be assigned to a float.
    for (const RegisterList* reg = ctx->attributes.next; vertex && reg; reg = reg->next) {
        const char* start = nullptr;
        if (below3 && reg->regtype == REG_TYPE_ATTROUT)
            start = "vec4(1.0)";
        else if (below3 && reg->regtype == REG_TYPE_TEXCRDOUT)
            start = "vec4(0.0)";
        else if (!below3 && reg->regtype == REG_TYPE_OUTPUT && reg->usage != SHXLAT_USAGE_POSITION &&
                 !GlslIsScalar(ctx, reg->regtype, reg->regnum))
            start = reg->usage == SHXLAT_USAGE_COLOR ? "vec4(1.0)" : "vec4(0.0)";
        if (!start)
            continue;
        RegisterText(ctx, reg->regtype, reg->regnum, name, sizeof(name));
        OutputLine(ctx, "%s = %s;", name, start);
    }
    PopOutput(ctx);
    // The flag is missing when no RET ended main, in which case there is no held-back brace to
    // write.
    if (!(ctx->profile_flag & GLSL_MAIN_OPEN))
        return;
    PushOutput(ctx, SECTION_MAIN_BODY);
    ctx->indent = 1;
    if (!vertex && ShaderVersionAtLeast(ctx, 2, 0)) {
        // From 2.0 on the colour is oC0, which every valid pixel shader writes.
        bool colour = false;
        for (const RegisterList* reg = ctx->attributes.next; reg && !colour; reg = reg->next)
            colour = reg->regtype == REG_TYPE_COLOROUT;
        if (!colour)
            Fail(ctx, "pixel shader never writes oC0, its colour");
    }
    if (!vertex && !ShaderVersionAtLeast(ctx, 2, 0)) {
        // Below 2.0 the pixel colour is what r0 holds at the end.
        if (!RegListFind(&ctx->used_registers, REG_TYPE_TEMP, 0))
            Fail(ctx, "pixel shader never writes r0, its colour");
        else {
            RegisterText(ctx, REG_TYPE_TEMP, 0, name, sizeof(name));
            OutputLine(ctx, "gl_FragColor = %s;", name);
        }
    }
    if (vertex) {
        for (const RegisterList* reg = ctx->attributes.next; below3 && reg; reg = reg->next)
            if (reg->regtype == REG_TYPE_ATTROUT) {
                // The clamp runs after the shader's last instruction, so it covers the final value
                // however many times the colour was written. Shaders from 3.0 on skip this loop.
                RegisterText(ctx, reg->regtype, reg->regnum, name, sizeof(name));
                OutputLine(ctx, "%s = clamp(%s, 0.0, 1.0);", name, name);
            }
        // This has to be the last change to the position, since it reads the finished z and w.
        // With w = 4, a depth of 0 becomes -4, 2 becomes 0 and 4 becomes 4, so the near and far
        // planes land on GL's limits.
        OutputLine(ctx, "gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;");
    }
    ctx->indent = 0;
    OutputLine(ctx, "}");
    OutputBlankLine(ctx);
    PopOutput(ctx);
}

void GlslFinalize(TranslateContext* ctx) {
    PushOutput(ctx, SECTION_DECLARATIONS);
    // Prototypes of the subroutines, so that one may call another defined after it.
    for (const RegisterList* reg = ctx->used_registers.next; reg; reg = reg->next)
        if (reg->regtype == REG_TYPE_LABEL && RegListFind(&ctx->defined_registers, REG_TYPE_LABEL, reg->regnum)) {
            // Only labels that are both used and defined get here; a prototype for a label without
            // a body would promise a function the program does not have.
            char name[kGlslNameSize];
            RegisterText(ctx, REG_TYPE_LABEL, reg->regnum, name, sizeof(name));
            OutputLine(ctx, "void %s(%s);", name, reg->misc == 1 ? "int aL" : "");
        }
    OutputBlankLine(ctx);
    PopOutput(ctx);
    // MakeSrc does write such operands, as elements of vertex_input_array, but no declaration of
    // that array is ever emitted. The translation is therefore ended here with an error instead of
    // giving out a program that names an undeclared array.
    if (ctx->have_relative_input_registers) {
        Fail(ctx, "Relative addressing of input registers not supported.");
        return;
    }
    WriteMainPrologueAndEpilogue(ctx);

    PushOutput(ctx, SECTION_PREAMBLE);
    if (IsES(ctx)) {
        // What GLSL ES 1.00 needs beyond the core language, before any declaration.
        if (ctx->profile_flag & GLSL_DERIVATIVES)
            OutputLine(ctx, "#extension GL_OES_standard_derivatives : enable");
        if (ctx->profile_flag & GLSL_FRAG_DEPTH)
            OutputLine(ctx, "#extension GL_EXT_frag_depth : enable");
        if (ctx->profile_flag & GLSL_DRAW_BUFFERS)
            OutputLine(ctx, "#extension GL_EXT_draw_buffers : enable");
        if (ctx->profile_flag & GLSL_TEXTURE_3D)
            OutputLine(ctx, "#extension GL_OES_texture_3D : enable");
        // Fragment shaders have no default float precision: the constants, the LIT function and
        // the face value need one.
        if (ShaderIsPixel(ctx))
            OutputLine(ctx, "precision mediump float;");
    }
    if (ctx->profile_flag & GLSL_TARGET_HEIGHT) {
        if (IsES(ctx)) {
            // Heights past 1024 need more than mediump's integers.
            OutputLine(ctx, "#ifdef GL_FRAGMENT_PRECISION_HIGH");
            OutputLine(ctx, "uniform highp float unitargetheight;");
            OutputLine(ctx, "#else");
            OutputLine(ctx, "uniform mediump float unitargetheight;");
            OutputLine(ctx, "#endif");
        } else
            OutputLine(ctx, "uniform float unitargetheight;");
    }
    const char* type = ctx->shader_type_str;
    if (ctx->uniform_array_slots > 0) {
        // The arrays are declared this late because their sizes are known only once every uniform
        // has been counted. Being in the preamble, they still stand ahead of the defines that
        // refer to them. Arrays left empty are not declared, as GLSL does not allow a length of
        // zero.
        const char* precision = FloatPrecision(ctx);
        if (ctx->default_array_precision == SHXLAT_PRECISION_LOW)
            precision = "lowp";
        else if (ctx->default_array_precision == SHXLAT_PRECISION_HIGH)
            precision = "highp";
        OutputLine(ctx, "uniform %s vec4 %s_uniforms_vec4_array[%d];", precision, type, ctx->uniform_array_slots);
    }
    if (ctx->uniform_float4_count_low > 0)
        OutputLine(ctx, "uniform lowp vec4 %s_uniforms_vec4_l[%d];", type, ctx->uniform_float4_count_low);
    if (ctx->uniform_float4_count_medium > 0)
        OutputLine(ctx, "uniform %s vec4 %s_uniforms_vec4_m[%d];", FloatPrecision(ctx), type,
                   ctx->uniform_float4_count_medium);
    if (ctx->uniform_float4_count_high > 0)
        OutputLine(ctx, "uniform highp vec4 %s_uniforms_vec4_h[%d];", type, ctx->uniform_float4_count_high);
    if (ctx->uniform_int4_count > 0)
        OutputLine(ctx, "uniform mediump ivec4 %s_uniforms_ivec4_m[%d];", type, ctx->uniform_int4_count);
    if (ctx->uniform_bool_count > 0)
        OutputLine(ctx, "uniform bool %s_uniforms_bool_m[%d];", type, ctx->uniform_bool_count);
    PopOutput(ctx);
}

char* GlslRegisterName(TranslateContext* ctx, int regtype, int regnum) {
    char name[kGlslNameSize];
    RegisterText(ctx, regtype, regnum, name, sizeof(name));
    // The local buffer ends with this call, so the caller gets a copy made through the context.
    return StrDup(ctx, name);
}

char* GlslConstArrayName(TranslateContext* ctx, int base, int size) {
    char name[kGlslNameSize];
    ConstArrayText(ctx, base, size, name, sizeof(name));
    return StrDup(ctx, name);
}

}  // namespace

// The entries are matched to the fields of TranslatorProfile by position, so their order has to
// follow that structure. GlslStart accepts both "glsl" and "glsl120" as the requested name, and
// the same operations serve both dialects.
const TranslatorProfile kProfileGLSL = {
    "glsl",
    GlslStart,
    GlslEnd,
    GlslPhase,
    GlslDeclareRegister,
    GlslDeclareArray,
    GlslDeclareConstArray,
    GlslDeclareUniform,
    GlslDeclareSampler,
    GlslDeclareAttribute,
    GlslFinalize,
    GlslRegisterName,
    GlslConstArrayName,
    kGlslEmitters.data(),
};

bool GlslUniformSlots(const SHXLAT_translation* result, GlslUniformSlot* slots) {
    // Only the naming scheme of this profile is known here, so a result without output or from
    // another profile is refused and slots stays untouched. On success one entry is written for
    // each uniform, so the caller must provide room for uniform_count of them.
    if (!result || !result->output || !result->profile || std::strcmp(result->profile, "glsl") != 0)
        return false;
    const char* type = result->shader_type == SHXLAT_TYPE_VERTEX ? "vs" : "ps";
    // The translator's packing is repeated here with one running counter for each array. The
    // elements agree with the defines in the program text as long as the uniforms are listed in
    // the order in which they were declared.
    int array_slots = 0, low = 0, medium = 0, high = 0, ints = 0, bools = 0;
    for (int i = 0; i < result->uniform_count; i++) {
        const SHXLAT_uniformInfo& u = result->uniforms[i];
        GlslUniformSlot& s = slots[i];
        s.count = u.array_count > 0 ? u.array_count : 1;
        // An array of defined constants has a GLSL uniform of its own, so it starts at element 0
        // and moves none of the shared counters.
        if (u.array_count > 0 && u.constant) {
            std::snprintf(s.array, sizeof(s.array), "%s", u.name ? u.name : "");
            s.element = 0;
            continue;
        }
        const char* suffix;
        int* counter;
        // The tests run in the order GlslDeclareUniform uses: array membership, then integer,
        // bool, and precision for what is left, with medium as the fallback. A different order
        // would send a uniform to an array the program does not keep it in.
        if (u.array_count > 0) {
            suffix = "vec4_array";
            counter = &array_slots;
        } else if (u.type == SHXLAT_UNIFORM_INT) {
            suffix = "ivec4_m";
            counter = &ints;
        } else if (u.type == SHXLAT_UNIFORM_BOOL) {
            suffix = "bool_m";
            counter = &bools;
        } else if (u.precision == SHXLAT_PRECISION_LOW) {
            suffix = "vec4_l";
            counter = &low;
        } else if (u.precision == SHXLAT_PRECISION_HIGH) {
            suffix = "vec4_h";
            counter = &high;
        } else {
            suffix = "vec4_m";
            counter = &medium;
        }
        std::snprintf(s.array, sizeof(s.array), "%s_uniforms_%s", type, suffix);
        // The counter moves on by the whole length, so two arrays of 4 and 3 registers start at
        // elements 0 and 4, while single uniforms take consecutive elements.
        s.element = *counter;
        *counter += s.count;
    }
    return true;
}

}  // namespace shaderxlat
