// The opcode table and the state check run after each instruction's operands are read.
#include "d3d9/shader/shaderxlat_common.h"

#include <string>

namespace shaderxlat {

// The matrix opcodes read their second source as consecutive rows: operands 2 onward are
// copies of operand 1 with the next register numbers.
static void StateMatrix(TranslateContext* ctx, int writemask, const char* message, int rows) {
    // The test uses the mask as written in the token, not the one cut down for scalar registers. A
    // mismatch is recorded but does not return, so the row operands below are filled in either
    // way.
    if (ctx->dest_arg.orig_writemask != writemask)
        Fail(ctx, message);
    const SourceArgInfo& src = ctx->source_args[1];
    // With c10 as operand 1 and 4 rows, operands 2, 3 and 4 become c11, c12 and c13. Four rows is
    // the most that fits: operand 5 is the slot ParseInstructionToken uses for the predicate.
    for (int i = 1; i < rows; i++) {
        SourceArgInfo& row = ctx->source_args[1 + i];
        // The whole record is copied, so swizzle, modifier and relative addressing of operand 1
        // carry over to each row; only the register number differs.
        row = src;
        row.regnum += i;
        // The token stream names the first row only, so the parser has marked just that register
        // as used. Without this call the other rows would be missing from the used list that
        // ProcessDefinitions declares registers from.
        SetUsedRegister(ctx, row.regtype, row.regnum);
    }
}

// In each of the five matrix checks the row count equals the number of bits in the mask, because
// every row yields one destination component: 0xF goes with 4 rows, 0x7 with 3 and 0x3 with 2.
static void StateM4X4(TranslateContext* ctx) {
    StateMatrix(ctx, 0xF, "M4X4 writemask must be full", 4);
}
static void StateM4X3(TranslateContext* ctx) {
    StateMatrix(ctx, 0x7, "M4X3 writemask must be .xyz", 3);
}
static void StateM3X4(TranslateContext* ctx) {
    StateMatrix(ctx, 0xF, "M3X4 writemask must be .xyzw", 4);
}
static void StateM3X3(TranslateContext* ctx) {
    StateMatrix(ctx, 0x7, "M3X3 writemask must be .xyz", 3);
}
static void StateM3X2(TranslateContext* ctx) {
    StateMatrix(ctx, 0x3, "M3X2 writemask must be .xy", 2);
}

// A swizzle holds two bits per component, x lowest. So .yyyy is 0x55 and passes, while the plain
// .xyzw is 0xE4 and fails.
static void StateRCP(TranslateContext* ctx) {
    if (!ReplicateSwizzle(ctx->source_args[0].swizzle))
        Fail(ctx, "RCP without replicate swizzzle");
}

// Sources first..last must each read one component (a replicate swizzle); the first that does not
// fails the instruction as "<op> src<n> must have replicate swizzle". False after a failure.
static bool RequireReplicateSources(TranslateContext* ctx, const char* op, int first, int last) {
    // Both ends are included and the index goes into the message as it is: the range 2, 2 tests
    // only the third source and reports it as "src2".
    for (int i = first; i <= last; ++i) {
        if (!ReplicateSwizzle(ctx->source_args[i].swizzle)) {
            const std::string message = std::string(op) + " src" + std::to_string(i) + " must have replicate swizzle";
            Fail(ctx, message.c_str());
            return false;
        }
    }
    return true;
}

// The result is dropped here, as in the other one-line checks below, because nothing follows that
// depends on it; the failure is already recorded in the context.
static void StateLOG(TranslateContext* ctx) {
    RequireReplicateSources(ctx, "LOG", 0, 0);
}

static void StateLOGP(TranslateContext* ctx) {
    RequireReplicateSources(ctx, "LOGP", 0, 0);
}

// Base and exponent are both single values, so both sources are tested; if both are wrong only
// src0 is reported.
static void StatePOW(TranslateContext* ctx) {
    RequireReplicateSources(ctx, "POW", 0, 1);
}

// The saturate rule holds in every version, the mask rule only below 2.0, where 0x2 is .y and 0x3
// is .xy. The mask tested is the effective one, after the narrowing for scalar registers. At most
// one failure is reported.
static void StateFRC(TranslateContext* ctx) {
    const DestArgInfo& dst = ctx->dest_arg;
    if (dst.result_mod & MOD_SATURATE)
        Fail(ctx, "FRC destination can't use saturate modifier");
    else if (!ShaderVersionAtLeast(ctx, 2, 0) && dst.writemask != 0x2 && dst.writemask != 0x3)
        Fail(ctx, "FRC writemask must be .y or .xy for shader model 1.x");
}

// This comes on top of the slot in the table, which ParseInstructionToken adds after the state
// check, so a DP4 counts 2 slots below 1.4 and 1 from there on.
static void StateDP4(TranslateContext* ctx) {
    // Takes an extra slot in shader model 1.3 and below.
    if (!ShaderVersionAtLeast(ctx, 1, 4))
        ctx->instruction_count++;
}

// The tests form one chain, so only the first broken rule is reported. The mask rule comes first
// and allows 0x1, 0x2 and 0x3, which leaves z and w out.
static void StateSINCOS(TranslateContext* ctx) {
    const DestArgInfo& dst = ctx->dest_arg;
    const int mask = dst.writemask;
    if (mask != 0x1 && mask != 0x2 && mask != 0x3)
        Fail(ctx, "SINCOS write mask must be .x or .y or .xy");
    else if (!ReplicateSwizzle(ctx->source_args[0].swizzle))
        Fail(ctx, "SINCOS src0 must have replicate swizzle");
    else if (dst.result_mod & MOD_SATURATE)
        Fail(ctx, "SINCOS destination can't use saturate modifier");
    else if (!ShaderVersionAtLeast(ctx, 3, 0)) {
        // Only below 3.0 does the instruction carry these two extra sources; ParseOperands reads
        // three sources there and one from 3.0 on, where these records stay zeroed and must not be
        // judged.
        const SourceArgInfo& s1 = ctx->source_args[1];
        const SourceArgInfo& s2 = ctx->source_args[2];
        if (s1.regtype != REG_TYPE_CONST)
            Failf(ctx, "SINCOS src%d must be constfloat", 1);
        else if (s2.regtype != REG_TYPE_CONST)
            Failf(ctx, "SINCOS src%d must be constfloat", 2);
        else if (s1.regnum == s2.regnum)
            Fail(ctx, "SINCOS src1 and src2 must be different registers");
    }
}

// The tests are independent of each other, so one operand can break several. Nothing is returned,
// which is why callers look at the register type again before they use the number as a label.
static void CheckLabelRegister(TranslateContext* ctx, int arg, const char* opcode) {
    const SourceArgInfo& info = ctx->source_args[arg];
    if (info.regtype != REG_TYPE_LABEL)
        Failf(ctx, "%s with a non-label register specified", opcode);
    if (!ShaderVersionAtLeast(ctx, 2, 0))
        Failf(ctx, "%s not supported in Shader Model 1", opcode);
    if (ShaderVersionAtLeast(ctx, 2, 1) && info.regnum >= 2048)
        Fail(ctx, "label register number must be <= 2047");
    if (info.regnum > 15)
        Fail(ctx, "label register number must be <= 15");
}

// The loop state of a label is fixed by its first call: a label first called inside a LOOP
// must always be, and one first called outside must never be.
static void CheckCallLoopWrappage(TranslateContext* ctx, int regnum) {
    // The entry was put in the used list when the label operand was parsed, just before this state
    // check, so even the first call to a label finds one.
    RegisterList* reg = RegListFind(&ctx->used_registers, REG_TYPE_LABEL, regnum);
    if (!reg)
        return;  // the label operand failed to parse: nothing to check against
    // The two states are 1 and -1 so that 0 can mean "not called yet". If the first call is inside
    // a LOOP, misc becomes 1; a later call outside has current -1, differs, and fails with "must
    // be wrapped". Only LOOP depth counts here, a surrounding REP does not.
    const int current = ctx->loops > 0 ? 1 : -1;
    if (reg->misc == 0)
        reg->misc = current;
    else if (reg->misc != current) {
        if (current == 1)
            Fail(ctx, "CALL to this label must be wrapped in LOOP/ENDLOOP");
        else
            Fail(ctx, "CALL to this label must not be wrapped in LOOP/ENDLOOP");
    }
}

static void StateCALL(TranslateContext* ctx) {
    CheckLabelRegister(ctx, 0, "CALL");
    // Without this test the number of some other register type would be looked up as if it were a
    // label, and could fix or contradict the loop state of an unrelated one.
    if (ctx->source_args[0].regtype == REG_TYPE_LABEL)
        CheckCallLoopWrappage(ctx, ctx->source_args[0].regnum);
}

// Source 0 is the label and source 1 the condition. The condition is tested first, but a bad one
// does not keep the label from being checked and its loop state from being recorded.
static void StateCALLNZ(TranslateContext* ctx) {
    const int regtype = ctx->source_args[1].regtype;
    if (regtype != REG_TYPE_CONSTBOOL && regtype != REG_TYPE_PREDICATE)
        Fail(ctx, "CALLNZ argument isn't constbool or predicate register");
    CheckLabelRegister(ctx, 0, "CALLNZ");
    if (ctx->source_args[0].regtype == REG_TYPE_LABEL)
        CheckCallLoopWrappage(ctx, ctx->source_args[0].regnum);
}

static void StateLABEL(TranslateContext* ctx) {
    // previous_opcode is set at the end of each parsed instruction and is not touched by comment
    // tokens, so a comment between the RET and the LABEL does no harm.
    if (ctx->previous_opcode != OPCODE_RET)
        Fail(ctx, "LABEL not followed by a RET");
    CheckLabelRegister(ctx, 0, "LABEL");
    // A label recorded as defined is skipped when ProcessDefinitions goes through the registers
    // that were used without a definition.
    SetDefinedRegister(ctx, REG_TYPE_LABEL, ctx->source_args[0].regnum);
}

// The depth rises only when both operands are right. It is read by ENDLOOP, RET, the BREAK family,
// the label check for CALL, and the test in ParseInstructionToken that decides whether a colour
// write ends emission.
static void StateLOOP(TranslateContext* ctx) {
    if (ctx->source_args[0].regtype != REG_TYPE_LOOP)
        Fail(ctx, "LOOP argument isn't loop register");
    else if (ctx->source_args[1].regtype != REG_TYPE_CONSTINT)
        Fail(ctx, "LOOP argument isn't constint register");
    else
        ctx->loops++;
}

// The end of a LOOP or REP block: one level less of `depth`, or the failure for an end without a start.
static void CloseNestedBlock(TranslateContext* ctx, int& depth, const char* unmatched) {
    // Keeping the depth from falling below zero matters to the callers' other tests: BREAK
    // compares with 0, so a depth of -1 would look like being inside a block.
    if (depth <= 0)
        Fail(ctx, unmatched);
    else
        depth--;
}

static void StateENDLOOP(TranslateContext* ctx) {
    CloseNestedBlock(ctx, ctx->loops, "ENDLOOP without LOOP");
}

// RET closes the main function or a subroutine, so no block may still be open. The two tests are
// separate, and an open LOOP and an open REP are each reported.
static void StateRET(TranslateContext* ctx) {
    if (ctx->loops > 0)
        Fail(ctx, "LOOP without ENDLOOP");
    if (ctx->reps > 0)
        Fail(ctx, "REP without ENDREP");
}

static void StateREP(TranslateContext* ctx) {
    if (ctx->source_args[0].regtype != REG_TYPE_CONSTINT)
        Fail(ctx, "REP argument isn't constint register");
    // Unlike LOOP, the depth rises even after a bad operand, so the matching ENDREP still finds
    // its start.
    ctx->reps++;
    // max_reps keeps the deepest nesting reached in the whole shader: REP REP ENDREP REP gives
    // depths 1, 2, 1, 2 and leaves it at 2.
    if (ctx->reps > ctx->max_reps)
        ctx->max_reps = ctx->reps;
}

static void StateENDREP(TranslateContext* ctx) {
    CloseNestedBlock(ctx, ctx->reps, "ENDREP without REP");
}

// The condition is one boolean, hence the replicate swizzle even for a predicate register, which
// has several components.
static void StateIF(TranslateContext* ctx) {
    const int regtype = ctx->source_args[0].regtype;
    if (regtype != REG_TYPE_CONSTBOOL && regtype != REG_TYPE_PREDICATE)
        Fail(ctx, "IF src0 must be CONSTBOOL or PREDICATE");
    else if (!ReplicateSwizzle(ctx->source_args[0].swizzle))
        Fail(ctx, "IF src0 must have replicate swizzle");
}

static void StateIFC(TranslateContext* ctx) {
    RequireReplicateSources(ctx, "IFC", 0, 1);
}

// Being inside either kind of block is enough, so the failure needs both depths to be zero.
static void StateBREAK(TranslateContext* ctx) {
    if (ctx->loops == 0 && ctx->reps == 0)
        Fail(ctx, "BREAK outside LOOP/ENDLOOP or REP/ENDREP");
}

// The messages count the sources from 1 here: "src1" is source_args[0] and "src2" is
// source_args[1].
static void StateBREAKC(TranslateContext* ctx) {
    if (!ReplicateSwizzle(ctx->source_args[0].swizzle))
        Fail(ctx, "BREAKC src1 must have replicate swizzle");
    else if (!ReplicateSwizzle(ctx->source_args[1].swizzle))
        Fail(ctx, "BREAKC src2 must have replicate swizzle");
    else if (ctx->loops == 0 && ctx->reps == 0)
        Fail(ctx, "BREAKC outside LOOP/ENDLOOP or REP/ENDREP");
}

static void StateBREAKP(TranslateContext* ctx) {
    const SourceArgInfo& src = ctx->source_args[0];
    if (src.regtype != REG_TYPE_PREDICATE)
        Fail(ctx, "BREAKP argument isn't predicate register");
    else if (!ReplicateSwizzle(src.swizzle))
        Fail(ctx, "BREAKP without replicate swizzzle");
    else if (ctx->loops == 0 && ctx->reps == 0)
        Fail(ctx, "BREAKP outside LOOP/ENDLOOP or REP/ENDREP");
}

// The type compared is the decoded one, and `otherwise` is the complete failure text.
static void RequireDestRegisterType(TranslateContext* ctx, int regtype, const char* otherwise) {
    if (ctx->dest_arg.regtype != regtype)
        Fail(ctx, otherwise);
}

static void StateMOVA(TranslateContext* ctx) {
    RequireDestRegisterType(ctx, REG_TYPE_ADDRESS, "MOVA argument isn't address register");
}

static void StateSETP(TranslateContext* ctx) {
    RequireDestRegisterType(ctx, REG_TYPE_PREDICATE, "SETP argument isn't predicate register");
}

static void StateTEXCRD(TranslateContext* ctx) {
    if (ShaderVersionAtLeast(ctx, 2, 0))
        Fail(ctx, "TEXCRD in Shader Model >= 2.0");
}

// The operand is encoded as a destination token (SHAPE_D in the table), so the checks look at
// dest_arg. The mask tested is the one written in the token.
static void StateTEXKILL(TranslateContext* ctx) {
    const DestArgInfo& dst = ctx->dest_arg;
    if (dst.orig_writemask != 0xF)
        Fail(ctx, "TEXKILL writemask must be .xyzw");
    else if (dst.regtype != REG_TYPE_TEMP && dst.regtype != REG_TYPE_TEXTURE)
        Fail(ctx, "TEXKILL must use a temp or texture register");
}

// Below 2.0 the instruction has no sampler operand, and below 1.4 no source at all, so there is
// nothing here to test. From 2.0 on, control values 0, 1 and 2 are accepted.
static void StateTEXLD(TranslateContext* ctx) {
    if (!ShaderVersionAtLeast(ctx, 2, 0))
        return;
    const SourceArgInfo& s0 = ctx->source_args[0];
    const SourceArgInfo& s1 = ctx->source_args[1];
    if (s0.src_mod != SRCMOD_NONE)
        Fail(ctx, "TEXLD src0 must have no modifiers");
    else if (s1.regtype != REG_TYPE_SAMPLER)
        Fail(ctx, "TEXLD src1 must be sampler register");
    else if (s1.src_mod != SRCMOD_NONE)
        Fail(ctx, "TEXLD src1 must have no modifiers");
    else if (ctx->instruction_controls > 2)
        Fail(ctx, "TEXLD has unknown control bits");
    else if (!ShaderVersionAtLeast(ctx, 3, 0)) {
        // Swizzles on the coordinate and the sampler are refused in the 2.x models only; from 3.0
        // on this branch is not reached.
        if (!NoSwizzle(s0.swizzle))
            Fail(ctx, "TEXLD src0 must not swizzle");
        else if (!NoSwizzle(s1.swizzle))
            Fail(ctx, "TEXLD src1 must not swizzle");
    }
}

// The version is tested first, so in an older shader the sampler operand is not looked at.
static void StateTEXLDL(TranslateContext* ctx) {
    if (!ShaderVersionAtLeast(ctx, 3, 0))
        Fail(ctx, "TEXLDL in version < Shader Model 3.0");
    else if (ctx->source_args[1].regtype != REG_TYPE_SAMPLER)
        Fail(ctx, "TEXLDL src1 must be sampler register");
}

static void StateCND(TranslateContext* ctx) {
    if (ShaderVersionAtLeast(ctx, 2, 0))
        Fail(ctx, "CND not allowed in this shader model");
    else if (!ShaderVersionAtLeast(ctx, 1, 4)) {
        const SourceArgInfo& s0 = ctx->source_args[0];
        // 0xFF selects component 3 in all four 2-bit fields, which is .wwww, the same as .a.
        // Models 1.1 to 1.3 thus accept r0.a and nothing else as the condition; 1.4 takes any
        // source.
        if (s0.regtype != REG_TYPE_TEMP || s0.regnum != 0 || s0.swizzle != 0xFF)
            Fail(ctx, "CND src must be r0.a in this shader model");
    }
}

static void StateCMP(TranslateContext* ctx) {
    // Counted over the whole shader and in every version, though the limit applies only below 1.4,
    // where the fourth CMP is the first to fail.
    ctx->cmps++;
    if (ShaderIsPixel(ctx) && !ShaderVersionAtLeast(ctx, 1, 4)) {
        if (ctx->cmps > 3)
            Fail(ctx, "only 3 CMP instructions allowed in this shader model");
        const DestArgInfo& dst = ctx->dest_arg;
        for (int i = 0; i < 3; i++) {
            const SourceArgInfo& src = ctx->source_args[i];
            // Type and number must both match to count as the same register: r1 as destination and
            // c1 as source do not clash. The loop stops at the first clash, so it is reported
            // once.
            if (src.regtype == dst.regtype && src.regnum == dst.regnum) {
                Fail(ctx, "CMP dest can't match sources in this shader model");
                break;
            }
        }
        ctx->instruction_count++;  // an extra slot in these models
    }
}

// Only the third source, the value added to the dot product, has to be a single component; the
// first two are vectors.
static void StateDP2ADD(TranslateContext* ctx) {
    RequireReplicateSources(ctx, "DP2ADD", 2, 2);
}

// The columns are the name used in messages, the instruction slots, the shader types that may use
// the opcode, the operand layout for ParseOperands, and the check run once the operands are read,
// or null for none.
#define ROW(name, slots, types, shape, state)                                                                          \
    { name, slots, types, shape, state }
// The null name is what marks a hole: ParseInstructionToken tests it and fails with "Unknown
// opcode." before it looks at the other columns.
#define EMPTY                                                                                                          \
    { nullptr, 0, 0, SHAPE_NONE, nullptr }

// Indexed directly by the low 16 bits of the instruction token, so each row must stay at its
// opcode's position, and the empty rows have to be kept. DCL, the DEF rows and LABEL take 0 slots;
// for DCL and DEF this matters because their checks refuse to run once instruction_count is above
// 0. IFC and BREAKC carry the names "IF" and "BREAK", which is how messages show them.
const OpcodeEntry kOpcodeTable[OPCODE_COUNT] = {
    ROW("NOP", 1, ANY_SHADER, SHAPE_NONE, nullptr),           // 0
    ROW("MOV", 1, ANY_SHADER, SHAPE_DS, nullptr),             // 1
    ROW("ADD", 1, ANY_SHADER, SHAPE_DSS, nullptr),            // 2
    ROW("SUB", 1, ANY_SHADER, SHAPE_DSS, nullptr),            // 3
    ROW("MAD", 1, ANY_SHADER, SHAPE_DSSS, nullptr),           // 4
    ROW("MUL", 1, ANY_SHADER, SHAPE_DSS, nullptr),            // 5
    ROW("RCP", 1, ANY_SHADER, SHAPE_DS, StateRCP),            // 6
    ROW("RSQ", 1, ANY_SHADER, SHAPE_DS, nullptr),             // 7
    ROW("DP3", 1, ANY_SHADER, SHAPE_DSS, nullptr),            // 8
    ROW("DP4", 1, ANY_SHADER, SHAPE_DSS, StateDP4),           // 9
    ROW("MIN", 1, ANY_SHADER, SHAPE_DSS, nullptr),            // 10
    ROW("MAX", 1, ANY_SHADER, SHAPE_DSS, nullptr),            // 11
    ROW("SLT", 1, ANY_SHADER, SHAPE_DSS, nullptr),            // 12
    ROW("SGE", 1, ANY_SHADER, SHAPE_DSS, nullptr),            // 13
    ROW("EXP", 1, ANY_SHADER, SHAPE_DS, nullptr),             // 14
    ROW("LOG", 1, ANY_SHADER, SHAPE_DS, StateLOG),            // 15
    ROW("LIT", 3, ANY_SHADER, SHAPE_DS, nullptr),             // 16
    ROW("DST", 1, ONLY_VERTEX, SHAPE_DSS, nullptr),           // 17
    ROW("LRP", 2, ANY_SHADER, SHAPE_DSSS, nullptr),           // 18
    ROW("FRC", 1, ANY_SHADER, SHAPE_DS, StateFRC),            // 19
    ROW("M4X4", 4, ANY_SHADER, SHAPE_DSS, StateM4X4),         // 20
    ROW("M4X3", 3, ANY_SHADER, SHAPE_DSS, StateM4X3),         // 21
    ROW("M3X4", 4, ANY_SHADER, SHAPE_DSS, StateM3X4),         // 22
    ROW("M3X3", 3, ANY_SHADER, SHAPE_DSS, StateM3X3),         // 23
    ROW("M3X2", 2, ANY_SHADER, SHAPE_DSS, StateM3X2),         // 24
    ROW("CALL", 2, ANY_SHADER, SHAPE_S, StateCALL),           // 25
    ROW("CALLNZ", 3, ANY_SHADER, SHAPE_SS, StateCALLNZ),      // 26
    ROW("LOOP", 3, ANY_SHADER, SHAPE_SS, StateLOOP),          // 27
    ROW("RET", 1, ANY_SHADER, SHAPE_NONE, StateRET),          // 28
    ROW("ENDLOOP", 2, ANY_SHADER, SHAPE_NONE, StateENDLOOP),  // 29
    ROW("LABEL", 0, ANY_SHADER, SHAPE_S, StateLABEL),         // 30
    ROW("DCL", 0, ANY_SHADER, SHAPE_DCL, StateDCL),           // 31
    ROW("POW", 3, ANY_SHADER, SHAPE_DSS, StatePOW),           // 32
    ROW("CRS", 2, ANY_SHADER, SHAPE_DSS, nullptr),            // 33
    ROW("SGN", 3, ANY_SHADER, SHAPE_DSSS, nullptr),           // 34
    ROW("ABS", 1, ANY_SHADER, SHAPE_DS, nullptr),             // 35
    ROW("NRM", 3, ANY_SHADER, SHAPE_DS, nullptr),             // 36
    ROW("SINCOS", 8, ANY_SHADER, SHAPE_SINCOS, StateSINCOS),  // 37
    ROW("REP", 3, ANY_SHADER, SHAPE_S, StateREP),             // 38
    ROW("ENDREP", 2, ANY_SHADER, SHAPE_NONE, StateENDREP),    // 39
    ROW("IF", 3, ANY_SHADER, SHAPE_S, StateIF),               // 40
    ROW("IF", 3, ANY_SHADER, SHAPE_SS, StateIFC),             // 41 IFC
    ROW("ELSE", 1, ANY_SHADER, SHAPE_NONE, nullptr),          // 42
    ROW("ENDIF", 1, ANY_SHADER, SHAPE_NONE, nullptr),         // 43
    ROW("BREAK", 1, ANY_SHADER, SHAPE_NONE, StateBREAK),      // 44
    ROW("BREAK", 3, ANY_SHADER, SHAPE_SS, StateBREAKC),       // 45 BREAKC
    ROW("MOVA", 1, ONLY_VERTEX, SHAPE_DS, StateMOVA),         // 46
    ROW("DEFB", 0, ANY_SHADER, SHAPE_DEFB, StateDEFB),        // 47
    ROW("DEFI", 0, ANY_SHADER, SHAPE_DEFI, StateDEFI),        // 48
    EMPTY,
    EMPTY,
    EMPTY,
    EMPTY,
    EMPTY,
    EMPTY,
    EMPTY,
    EMPTY,  // 49..56
    EMPTY,
    EMPTY,
    EMPTY,
    EMPTY,
    EMPTY,
    EMPTY,
    EMPTY,                                                    // 57..63
    ROW("TEXCRD", 1, ONLY_PIXEL, SHAPE_TEXCRD, StateTEXCRD),  // 64
    ROW("TEXKILL", 2, ONLY_PIXEL, SHAPE_D, StateTEXKILL),     // 65
    ROW("TEXLD", 1, ONLY_PIXEL, SHAPE_TEXLD, StateTEXLD),     // 66
    ROW("TEXBEM", 1, ONLY_PIXEL, SHAPE_DS, nullptr),          // 67
    ROW("TEXBEML", 2, ONLY_PIXEL, SHAPE_DS, nullptr),         // 68
    ROW("TEXREG2AR", 1, ONLY_PIXEL, SHAPE_DS, nullptr),       // 69
    ROW("TEXREG2GB", 1, ONLY_PIXEL, SHAPE_DS, nullptr),       // 70
    ROW("TEXM3X2PAD", 1, ONLY_PIXEL, SHAPE_DS, nullptr),      // 71
    ROW("TEXM3X2TEX", 1, ONLY_PIXEL, SHAPE_DS, nullptr),      // 72
    ROW("TEXM3X3PAD", 1, ONLY_PIXEL, SHAPE_DS, nullptr),      // 73
    ROW("TEXM3X3TEX", 1, ONLY_PIXEL, SHAPE_DS, nullptr),      // 74
    EMPTY,                                                    // 75
    ROW("TEXM3X3SPEC", 1, ONLY_PIXEL, SHAPE_DSS, nullptr),    // 76
    ROW("TEXM3X3VSPEC", 1, ONLY_PIXEL, SHAPE_DS, nullptr),    // 77
    ROW("EXPP", 1, ANY_SHADER, SHAPE_DS, nullptr),            // 78
    ROW("LOGP", 1, ANY_SHADER, SHAPE_DS, StateLOGP),          // 79
    ROW("CND", 1, ONLY_PIXEL, SHAPE_DSSS, StateCND),          // 80
    ROW("DEF", 0, ANY_SHADER, SHAPE_DEF, StateDEF),           // 81
    ROW("TEXREG2RGB", 1, ONLY_PIXEL, SHAPE_DS, nullptr),      // 82
    ROW("TEXDP3TEX", 1, ONLY_PIXEL, SHAPE_DS, nullptr),       // 83
    ROW("TEXM3X2DEPTH", 1, ONLY_PIXEL, SHAPE_DS, nullptr),    // 84
    ROW("TEXDP3", 1, ONLY_PIXEL, SHAPE_DS, nullptr),          // 85
    ROW("TEXM3X3", 1, ONLY_PIXEL, SHAPE_DS, nullptr),         // 86
    ROW("TEXDEPTH", 1, ONLY_PIXEL, SHAPE_D, nullptr),         // 87
    ROW("CMP", 1, ONLY_PIXEL, SHAPE_DSSS, StateCMP),          // 88
    ROW("BEM", 2, ONLY_PIXEL, SHAPE_DSS, nullptr),            // 89
    ROW("DP2ADD", 2, ONLY_PIXEL, SHAPE_DSSS, StateDP2ADD),    // 90
    ROW("DSX", 2, ONLY_PIXEL, SHAPE_DS, nullptr),             // 91
    ROW("DSY", 2, ONLY_PIXEL, SHAPE_DS, nullptr),             // 92
    ROW("TEXLDD", 3, ONLY_PIXEL, SHAPE_DSSSS, nullptr),       // 93
    ROW("SETP", 1, ANY_SHADER, SHAPE_DSS, StateSETP),         // 94
    ROW("TEXLDL", 2, ANY_SHADER, SHAPE_DSS, StateTEXLDL),     // 95
    ROW("BREAKP", 3, ANY_SHADER, SHAPE_S, StateBREAKP),       // 96
};

#undef ROW
#undef EMPTY

}  // namespace shaderxlat
