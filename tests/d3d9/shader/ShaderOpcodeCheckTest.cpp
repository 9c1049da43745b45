// The opcode table's shapes and slots, and the state check of each instruction.
#include "d3d9/shader/ShaderTestProfile.h"

#include <gtest/gtest.h>

using namespace shxtest;

namespace {

// One row of a check table. The stream is a finished shader built by chaining Inst calls, and the
// error is the text that shader must be refused with. To cover another rule, add a row that breaks
// only that rule, so that the expected message can't be hidden behind a different one, and beside
// it a row with a null error that shows the nearest legal form.
struct Case {
    const char* what;
    TokenStream stream;
    const char* error;  // null: accepted without errors
};

// Translates the rows one after another. The EXPECT macros don't leave the function, so one
// mismatch doesn't hide the rows behind it. The label and the error list are printed on failure,
// so keep labels distinct within a table.
void RunCases(std::vector<Case>& cases) {
    for (Case& c : cases) {
        Result r = Translate(c.stream);
        if (!c.error)
            EXPECT_EQ(0, r->error_count) << c.what << ":\n" << ErrorText(r.get());
        else {
            // Only the presence of the expected error is tested, not the number of errors: a
            // stream may break further rules on the way, such as a loop left open after the
            // refused instruction.
            EXPECT_TRUE(HasError(r.get(), c.error)) << c.what << ":\n" << ErrorText(r.get());
            // An error must also leave the result without output, whatever was translated before
            // the refused instruction.
            EXPECT_EQ(nullptr, r->output) << c.what;
        }
    }
}

// Destination with the default writemask, which counts as full: the m4x3 and m3x3 rows use it to
// provoke the .xyz error. A narrower mask is the third argument of Dst, one bit per component with
// x = 1, y = 2, z = 4 and w = 8, so 0x3 is .xy and 0x7 is .xyz.
const uint32_t r0 = Dst(R_TEMP, 0);
// Sources with the default swizzle, which doesn't replicate a component. That makes them the wrong
// operand wherever an opcode wants a scalar, as in the rcp, log and pow rows; SWZ_XXXX or SWZ_WWWW
// gives the legal form.
const uint32_t s_r1 = Src(R_TEMP, 1);
const uint32_t s_r2 = Src(R_TEMP, 2);

// A new stream on every call, so the rows of a table never add instructions to each other's
// shader. Rows for shader model 1.x name their version through TokenStream directly.
TokenStream VS2Stream() {
    return TokenStream::VS(2, 0);
}
TokenStream VS3Stream() {
    return TokenStream::VS(3, 0);
}
TokenStream PS2Stream() {
    return TokenStream::PS(2, 0);
}
TokenStream PS3Stream() {
    return TokenStream::PS(3, 0);
}

}  // namespace

// Operand rules that depend on the instruction alone. Scalar opcodes want a replicate swizzle, and
// the matrix opcodes want one written component per matrix row: the second digit of the name is
// the row count, so M4X3 and M3X3 take .xyz, M3X4 takes .xyzw and M3X2 takes .xy. The fourth
// argument of Dst is the result modifier, where 1 saturates.
TEST(ShaderOpcodeChecks, ArithmeticAndMatrixChecks) {
    // SINCOS changes shape with the shader model: 2.0 takes two further sources, which must be two
    // different float constants such as c0 and c1, while 3.0 takes only the angle. Its mask may be
    // 0x1, 0x2 or 0x3; the failing row uses 0x4, which is .z. SETP carries its comparison in the
    // control bits, the first field of InstOptions, hence the 2 in the accepted row.
    std::vector<Case> cases = {
        {"rcp xyzw", VS2Stream().Inst(RCP, {r0, s_r1}), "RCP without replicate swizzzle"},
        {"rcp xxxx", VS2Stream().Inst(RCP, {r0, Src(R_TEMP, 1, SWZ_XXXX)}), nullptr},
        {"log", VS2Stream().Inst(LOG, {r0, s_r1}), "LOG src0 must have replicate swizzle"},
        {"logp", VS2Stream().Inst(LOGP, {r0, s_r1}), "LOGP src0 must have replicate swizzle"},
        {"pow src0", VS2Stream().Inst(POW, {r0, s_r1, Src(R_TEMP, 2, SWZ_XXXX)}),
         "POW src0 must have replicate swizzle"},
        {"pow src1", VS2Stream().Inst(POW, {r0, Src(R_TEMP, 1, SWZ_XXXX), s_r2}),
         "POW src1 must have replicate swizzle"},
        {"pow", VS2Stream().Inst(POW, {r0, Src(R_TEMP, 1, SWZ_XXXX), Src(R_TEMP, 2, SWZ_WWWW)}), nullptr},
        {"frc saturate", PS2Stream().Inst(FRC, {Dst(R_TEMP, 0, 0xF, 1), s_r1}),
         "FRC destination can't use saturate modifier"},
        {"frc 1.x mask", TokenStream::VS(1, 1).Inst(FRC, {r0, s_r1}),
         "FRC writemask must be .y or .xy for shader model 1.x"},
        {"frc 1.x .xy", TokenStream::VS(1, 1).Inst(FRC, {Dst(R_TEMP, 0, 0x3), s_r1}), nullptr},
        {"m4x4 .xyz", VS2Stream().Inst(M4X4, {Dst(R_TEMP, 0, 0x7), s_r1, Src(R_CONST, 0)}),
         "M4X4 writemask must be full"},
        {"m4x3 full", VS2Stream().Inst(M4X3, {r0, s_r1, Src(R_CONST, 0)}), "M4X3 writemask must be .xyz"},
        {"m3x4 .xyz", VS2Stream().Inst(M3X4, {Dst(R_TEMP, 0, 0x7), s_r1, Src(R_CONST, 0)}),
         "M3X4 writemask must be .xyzw"},
        {"m3x3 full", VS2Stream().Inst(M3X3, {r0, s_r1, Src(R_CONST, 0)}), "M3X3 writemask must be .xyz"},
        {"m3x2 .xyz", VS2Stream().Inst(M3X2, {Dst(R_TEMP, 0, 0x7), s_r1, Src(R_CONST, 0)}),
         "M3X2 writemask must be .xy"},
        {"m3x2 .xy", VS2Stream().Inst(M3X2, {Dst(R_TEMP, 0, 0x3), s_r1, Src(R_CONST, 0)}), nullptr},
        {"sincos mask",
         VS2Stream().Inst(SINCOS, {Dst(R_TEMP, 0, 0x4), Src(R_TEMP, 1, SWZ_XXXX), Src(R_CONST, 0), Src(R_CONST, 1)}),
         "SINCOS write mask must be .x or .y or .xy"},
        {"sincos swizzle", VS2Stream().Inst(SINCOS, {Dst(R_TEMP, 0, 0x3), s_r1, Src(R_CONST, 0), Src(R_CONST, 1)}),
         "SINCOS src0 must have replicate swizzle"},
        {"sincos saturate",
         PS2Stream().Inst(SINCOS, {Dst(R_TEMP, 0, 0x3, 1), Src(R_TEMP, 1, SWZ_XXXX), Src(R_CONST, 0), Src(R_CONST, 1)}),
         "SINCOS destination can't use saturate modifier"},
        {"sincos src1",
         VS2Stream().Inst(SINCOS, {Dst(R_TEMP, 0, 0x3), Src(R_TEMP, 1, SWZ_XXXX), s_r2, Src(R_CONST, 1)}),
         "SINCOS src1 must be constfloat"},
        {"sincos src2",
         VS2Stream().Inst(SINCOS, {Dst(R_TEMP, 0, 0x3), Src(R_TEMP, 1, SWZ_XXXX), Src(R_CONST, 0), s_r2}),
         "SINCOS src2 must be constfloat"},
        {"sincos same",
         VS2Stream().Inst(SINCOS, {Dst(R_TEMP, 0, 0x3), Src(R_TEMP, 1, SWZ_XXXX), Src(R_CONST, 0), Src(R_CONST, 0)}),
         "SINCOS src1 and src2 must be different registers"},
        {"sincos 2.0",
         VS2Stream().Inst(SINCOS, {Dst(R_TEMP, 0, 0x2), Src(R_TEMP, 1, SWZ_XXXX), Src(R_CONST, 0), Src(R_CONST, 1)}),
         nullptr},
        {"sincos 3.0", VS3Stream().Inst(SINCOS, {Dst(R_TEMP, 0, 0x1), Src(R_TEMP, 1, SWZ_XXXX)}), nullptr},
        {"dp2add", PS2Stream().Inst(DP2ADD, {r0, s_r1, s_r2, Src(R_TEMP, 3)}),
         "DP2ADD src2 must have replicate swizzle"},
        {"mova", VS2Stream().Inst(MOVA, {r0, s_r1}), "MOVA argument isn't address register"},
        {"setp", VS2Stream().Inst(SETP, {r0, s_r1, s_r2}), "SETP argument isn't predicate register"},
        {"setp p0", VS2Stream().Inst(SETP, {Dst(R_PREDICATE, 0), s_r1, s_r2}, InstOptions{2}), nullptr},
    };
    RunCases(cases);
}

// Rules that depend on what came before in the stream: open loops, a preceding RET and the kind of
// register an instruction branches on.
TEST(ShaderOpcodeChecks, FlowControlChecks) {
    const uint32_t l1 = Src(R_LABEL, 1);
    const uint32_t aL = Src(R_LOOP, 0);
    const uint32_t i0 = Src(R_CONSTINT, 0);
    // Replicated on purpose, because a boolean condition must select one component. The "if
    // swizzle" row builds the same register with the default swizzle to get the error.
    const uint32_t b0 = Src(R_CONSTBOOL, 0, SWZ_XXXX);
    // Several rows need a lead-in to reach the rule they test. LABEL must follow a RET, so the
    // label 16 and label non-label rows begin with one; the BREAKC swizzle rows open a REP first,
    // as BREAKC outside a loop is an error of its own. A RET inside an open LOOP or REP is
    // reported as the missing ENDLOOP or ENDREP. Messages count BREAKC's operands from src1, but
    // those of IFC from src0.
    std::vector<Case> cases = {
        {"call non-label", VS2Stream().Inst(CALL, {s_r1}), "CALL with a non-label register specified"},
        {"call in sm1", TokenStream::VS(1, 1).Inst(CALL, {l1}), "CALL not supported in Shader Model 1"},
        {"label 16", VS2Stream().Inst(RET, {}).Inst(LABEL, {Src(R_LABEL, 16)}), "label register number must be <= 15"},
        {"callnz arg", VS2Stream().Inst(CALLNZ, {l1, s_r1}), "CALLNZ argument isn't constbool or predicate register"},
        {"callnz non-label", VS2Stream().Inst(CALLNZ, {s_r2, b0}), "CALLNZ with a non-label register specified"},
        {"label first", VS2Stream().Inst(LABEL, {l1}), "LABEL not followed by a RET"},
        {"label non-label", VS2Stream().Inst(RET, {}).Inst(LABEL, {s_r1}), "LABEL with a non-label register specified"},
        {"subroutine", VS2Stream().Inst(CALL, {l1}).Inst(RET, {}).Inst(LABEL, {l1}).Inst(RET, {}), nullptr},
        {"loop register", VS2Stream().Inst(LOOP, {s_r1, i0}), "LOOP argument isn't loop register"},
        {"loop constint", VS2Stream().Inst(LOOP, {aL, s_r1}), "LOOP argument isn't constint register"},
        {"endloop alone", VS2Stream().Inst(ENDLOOP, {}), "ENDLOOP without LOOP"},
        {"ret in loop", VS2Stream().Inst(LOOP, {aL, i0}).Inst(RET, {}), "LOOP without ENDLOOP"},
        {"ret in rep", VS2Stream().Inst(REP, {i0}).Inst(RET, {}), "REP without ENDREP"},
        {"rep constint", VS2Stream().Inst(REP, {s_r1}), "REP argument isn't constint register"},
        {"endrep alone", VS2Stream().Inst(ENDREP, {}), "ENDREP without REP"},
        {"loops",
         VS2Stream()
             .Inst(LOOP, {aL, i0})
             .Inst(REP, {i0})
             .Inst(BREAK, {})
             .Inst(ENDREP, {})
             .Inst(ENDLOOP, {})
             .Inst(RET, {}),
         nullptr},
        {"if register", VS2Stream().Inst(IF, {Src(R_TEMP, 1, SWZ_XXXX)}), "IF src0 must be CONSTBOOL or PREDICATE"},
        {"if swizzle", VS2Stream().Inst(IF, {Src(R_CONSTBOOL, 0)}), "IF src0 must have replicate swizzle"},
        {"ifc src0", VS2Stream().Inst(IFC, {s_r1, Src(R_TEMP, 2, SWZ_XXXX)}, InstOptions{1}),
         "IFC src0 must have replicate swizzle"},
        {"ifc src1", VS2Stream().Inst(IFC, {Src(R_TEMP, 1, SWZ_XXXX), s_r2}, InstOptions{1}),
         "IFC src1 must have replicate swizzle"},
        {"break outside", VS2Stream().Inst(BREAK, {}), "BREAK outside LOOP/ENDLOOP or REP/ENDREP"},
        {"breakc src1", VS2Stream().Inst(REP, {i0}).Inst(BREAKC, {s_r1, Src(R_TEMP, 2, SWZ_XXXX)}),
         "BREAKC src1 must have replicate swizzle"},
        {"breakc src2", VS2Stream().Inst(REP, {i0}).Inst(BREAKC, {Src(R_TEMP, 1, SWZ_XXXX), s_r2}),
         "BREAKC src2 must have replicate swizzle"},
        {"breakc outside", VS2Stream().Inst(BREAKC, {Src(R_TEMP, 1, SWZ_XXXX), Src(R_TEMP, 2, SWZ_XXXX)}),
         "BREAKC outside LOOP/ENDLOOP or REP/ENDREP"},
        {"breakp register", VS2Stream().Inst(BREAKP, {Src(R_TEMP, 0, SWZ_XXXX)}),
         "BREAKP argument isn't predicate register"},
        {"breakp swizzle", VS2Stream().Inst(BREAKP, {Src(R_PREDICATE, 0)}), "BREAKP without replicate swizzzle"},
        {"breakp outside", VS2Stream().Inst(BREAKP, {Src(R_PREDICATE, 0, SWZ_XXXX)}),
         "BREAKP outside LOOP/ENDLOOP or REP/ENDREP"},
    };
    RunCases(cases);
}

TEST(ShaderOpcodeChecks, TextureAndPixelChecks) {
    const uint32_t s_s0 = Src(R_SAMPLER, 0);
    const uint32_t t0 = Src(R_TEXTURE, 0);
    // The CMP rows test two limits of 1.3: the destination may not be one of the sources, and
    // three CMPs are the maximum, so the fourth identical one fails. The 2.0 row lifts both at
    // once with five CMPs, the last reading and writing r1. CND in 1.3 must test r0.a, written
    // here as r0 with SWZ_WWWW. TEXLD in 1.1 has a single operand, the texture register it loads.
    std::vector<Case> cases = {
        {"texcrd 2.0", PS2Stream().Inst(TEXCRD, {r0, t0}), "TEXCRD in Shader Model >= 2.0"},
        {"texcrd 1.4", TokenStream::PS(1, 4).Inst(TEXCRD, {r0, t0}), nullptr},
        {"texkill mask", PS2Stream().Inst(TEXKILL, {Dst(R_TEMP, 0, 0x7)}), "TEXKILL writemask must be .xyzw"},
        {"texkill register", PS2Stream().Inst(TEXKILL, {Dst(R_COLOROUT, 0)}),
         "TEXKILL must use a temp or texture register"},
        {"texld src0 mod", PS2Stream().Inst(TEXLD, {r0, Src(R_TEXTURE, 0, SWZ_XYZW, 1), s_s0}),
         "TEXLD src0 must have no modifiers"},
        {"texld src1", PS2Stream().Inst(TEXLD, {r0, t0, s_r1}), "TEXLD src1 must be sampler register"},
        {"texld src1 mod", PS2Stream().Inst(TEXLD, {r0, t0, Src(R_SAMPLER, 0, SWZ_XYZW, 1)}),
         "TEXLD src1 must have no modifiers"},
        {"texld controls", PS2Stream().Inst(TEXLD, {r0, t0, s_s0}, InstOptions{3}), "TEXLD has unknown control bits"},
        {"texld src0 swizzle", PS2Stream().Inst(TEXLD, {r0, Src(R_TEXTURE, 0, SWZ_XXXX), s_s0}),
         "TEXLD src0 must not swizzle"},
        {"texld src1 swizzle", PS2Stream().Inst(TEXLD, {r0, t0, Src(R_SAMPLER, 0, SWZ_XXXX)}),
         "TEXLD src1 must not swizzle"},
        {"texld 3.0 swizzle",
         PS3Stream()
             .Dcl(DclSampler(2), Dst(R_SAMPLER, 0))
             .Inst(TEXLD, {r0, Src(R_TEMP, 1, SWZ_XXXX), s_s0}, InstOptions{1}),
         nullptr},
        {"texld 1.1", TokenStream::PS(1, 1).Inst(TEXLD, {Dst(R_TEXTURE, 0)}), nullptr},
        {"texldl 2.0", PS2Stream().Inst(TEXLDL, {r0, t0, s_s0}), "TEXLDL in version < Shader Model 3.0"},
        {"texldl src1", PS3Stream().Inst(TEXLDL, {r0, s_r1, s_r2}), "TEXLDL src1 must be sampler register"},
        {"texldd", PS3Stream().Dcl(DclSampler(2), Dst(R_SAMPLER, 0)).Inst(TEXLDD, {r0, s_r1, s_s0, s_r2, s_r2}),
         nullptr},
        {"cnd 2.0", PS2Stream().Inst(CND, {r0, s_r1, s_r1, s_r2}), "CND not allowed in this shader model"},
        {"cnd r0.a", TokenStream::PS(1, 3).Inst(CND, {r0, s_r1, s_r1, s_r2}),
         "CND src must be r0.a in this shader model"},
        {"cnd ok", TokenStream::PS(1, 3).Inst(CND, {Dst(R_TEMP, 1), Src(R_TEMP, 0, SWZ_WWWW), s_r1, s_r2}), nullptr},
        {"cmp dest", TokenStream::PS(1, 3).Inst(CMP, {Dst(R_TEMP, 1), s_r1, s_r2, s_r2}),
         "CMP dest can't match sources in this shader model"},
        {"cmp 4th",
         TokenStream::PS(1, 3)
             .Inst(CMP, {r0, s_r1, s_r2, s_r2})
             .Inst(CMP, {r0, s_r1, s_r2, s_r2})
             .Inst(CMP, {r0, s_r1, s_r2, s_r2})
             .Inst(CMP, {r0, s_r1, s_r2, s_r2}),
         "only 3 CMP instructions allowed in this shader model"},
        {"cmp 2.0",
         PS2Stream()
             .Inst(CMP, {r0, s_r1, s_r2, s_r2})
             .Inst(CMP, {r0, s_r1, s_r2, s_r2})
             .Inst(CMP, {r0, s_r1, s_r2, s_r2})
             .Inst(CMP, {r0, s_r1, s_r2, s_r2})
             .Inst(CMP, {Dst(R_TEMP, 1), s_r1, s_r1, s_r1}),
         nullptr},
    };
    RunCases(cases);
}

// The first call to a label settles whether its calls are made inside or outside a loop, and a
// later call that differs is an error. Both orders are tested.
TEST(ShaderOpcodeChecks, CallsMustKeepTheirLoopWrapping) {
    const uint32_t l1 = Src(R_LABEL, 1);
    const uint32_t aL = Src(R_LOOP, 0);
    const uint32_t i0 = Src(R_CONSTINT, 0);
    Result inside_first = Translate(VS2Stream()
                                        .Inst(LOOP, {aL, i0})
                                        .Inst(CALL, {l1})
                                        .Inst(ENDLOOP, {})
                                        .Inst(CALL, {l1})
                                        .Inst(RET, {})
                                        .Inst(LABEL, {l1})
                                        .Inst(RET, {}));
    // 28 is the byte offset of the second CALL. The version token takes bytes 0 to 3, LOOP with
    // its two operands 4 to 15, the first CALL with its label 16 to 23 and ENDLOOP 24 to 27.
    // Adding an instruction in front moves this number.
    EXPECT_TRUE(HasError(inside_first.get(), "CALL to this label must not be wrapped in LOOP/ENDLOOP", 28))
        << ErrorText(inside_first.get());
    // The second call is a CALLNZ, which shows that the conditional form is held to the wrapping
    // set by a plain CALL.
    Result outside_first = Translate(VS2Stream()
                                         .Inst(CALL, {l1})
                                         .Inst(LOOP, {aL, i0})
                                         .Inst(CALLNZ, {l1, Src(R_CONSTBOOL, 0, SWZ_XXXX)})
                                         .Inst(ENDLOOP, {})
                                         .Inst(RET, {}));
    EXPECT_TRUE(HasError(outside_first.get(), "CALL to this label must be wrapped in LOOP/ENDLOOP"))
        << ErrorText(outside_first.get());
    // A label operand that failed to parse leaves nothing to check against.
    Result broken = Translate(VS2Stream().Inst(CALL, {Src(R_LABEL, 1, SWZ_XYZW, 14)}).Inst(CALL, {l1}));
    // The one error comes from modifier 14 on the first label operand. The second CALL is well
    // formed, so a count of 2 would mean that it was compared with a label that was never read.
    EXPECT_EQ(1, broken->error_count) << ErrorText(broken.get());
}

// The instruction_count of a result adds up slots, not instructions, so a single M4X4 counts 4.
TEST(ShaderOpcodeChecks, SlotsPerOpcodeAndShaderModel) {
    struct SlotCase {
        TokenStream stream;
        int slots;
    };
    // The same opcode may cost more in old models: DP4 takes 2 slots in vs 1.1 but 1 in 2.0, and
    // CMP takes 2 in ps 1.3 but 1 in 2.0. The SINCOS row has a Def in front and still totals 8, so
    // definitions are free. The last row has three instructions but totals 2.
    SlotCase cases[] = {
        {VS2Stream().Inst(LIT, {r0, s_r1}), 3},
        {VS2Stream().Inst(M4X4, {r0, s_r1, Src(R_CONST, 0)}), 4},
        {VS2Stream().Inst(DP4, {r0, s_r1, s_r2}), 1},
        {TokenStream::VS(1, 1).Inst(DP4, {r0, s_r1, s_r2}), 2},  // an extra slot in 1.3 and below
        {TokenStream::PS(1, 3).Inst(CMP, {r0, s_r1, s_r2, s_r2}), 2},
        {PS2Stream().Inst(CMP, {r0, s_r1, s_r2, s_r2}), 1},
        {VS2Stream()
             .Def(0, 1, 2, 3, 4)
             .Inst(SINCOS, {Dst(R_TEMP, 0, 1), Src(R_TEMP, 1, SWZ_XXXX), Src(R_CONST, 1), Src(R_CONST, 2)}),
         8},
        {VS2Stream().Inst(RET, {}).Inst(LABEL, {Src(R_LABEL, 0)}).Inst(RET, {}), 2},
    };
    for (SlotCase& c : cases) {
        Result r = Translate(c.stream);
        ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
        EXPECT_EQ(c.slots, r->instruction_count);
    }
}

// A matrix instruction names only the first register of its matrix and reads the following ones
// implicitly. All of them must be recorded as used, or their constants would be absent from the
// uniform list.
TEST(ShaderOpcodeChecks, MatrixRowsAreMarkedUsed) {
    Result r = Translate(VS2Stream()
                             .Dcl(DclUsage(0), Dst(R_INPUT, 0))
                             .Inst(M4X4, {Dst(R_RASTOUT, 0), Src(R_INPUT, 0), Src(R_CONST, 8)}));
    ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    // Must be an ASSERT, because the loop below indexes four uniforms. M4X4 with c8 reads four
    // rows, c8 to c11.
    ASSERT_EQ(4, r->uniform_count);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(8 + i, r->uniforms[i].index);
    EXPECT_NE(std::string::npos, Output(r.get()).find("M4X4 o0.f v0.e4 c8.e4 c9.e4 c10.e4 c11.e4\n"));

    // The row count comes from the opcode, not from a fixed four: M3X2 starting at r6 uses r6 and
    // r7, so r8 must not be declared.
    Result m3x2 = Translate(VS2Stream().Inst(M3X2, {Dst(R_TEMP, 0, 3), Src(R_TEMP, 5), Src(R_TEMP, 6)}));
    EXPECT_NE(std::string::npos, Output(m3x2.get()).find("register r6\nregister r7\n")) << Output(m3x2.get());
    EXPECT_EQ(std::string::npos, Output(m3x2.get()).find("register r8"));
}

// The table is indexed by the opcode number of the instruction token, so a row inserted or lost
// would give each later opcode its neighbour's name, shape and slots.
TEST(ShaderOpcodeChecks, TableRowsAndShapes) {
    using shaderxlat::kOpcodeTable;
    int empty = 0;
    for (int i = 0; i < shaderxlat::OPCODE_COUNT; i++)
        if (!kOpcodeTable[i].name) {
            empty++;
            // Unused opcode numbers keep a row with a null name to hold the later rows in place.
            EXPECT_TRUE((i >= 49 && i <= 63) || i == 75) << i;
        }
    // Completes the check above, which only says where gaps may be. Numbers 49 to 63 are 15 rows
    // and 75 is one more, so a total of 16 means that each of them is empty.
    EXPECT_EQ(16, empty);
    // Rows 41 and 45 are the comparing forms of IF and BREAK and carry the base name, to which a
    // listing adds the comparison, as in if_lt. Row 76 sits right behind the gap at 75.
    EXPECT_STREQ("IF", kOpcodeTable[41].name);
    EXPECT_STREQ("BREAK", kOpcodeTable[45].name);
    EXPECT_STREQ("BREAKP", kOpcodeTable[96].name);
    EXPECT_STREQ("TEXM3X3SPEC", kOpcodeTable[76].name);
    EXPECT_EQ(8, kOpcodeTable[37].slots);

    // Operand counts by shader model: the length field says how many tokens follow.
    struct ShapeCase {
        TokenStream stream;
    };
    // The same opcode takes fewer operands in old models: TEXCRD has one in 1.1, TEXLD has two in
    // 1.4, without a sampler. The last stream chains NOP, CRS, SGN and NRM, with none, three, four
    // and two operands, so a wrong count for one would put the reader out of step for the next.
    ShapeCase ok[] = {
        {TokenStream::PS(1, 1).Inst(TEXCRD, {Dst(R_TEXTURE, 0)})},
        {TokenStream::PS(1, 4).Inst(TEXLD, {r0, Src(R_TEXTURE, 0)})},
        {TokenStream::PS(1, 1).Inst(TEXKILL, {Dst(R_TEXTURE, 0)})},
        {TokenStream::PS(1, 1).Inst(TEXDEPTH, {Dst(R_TEMP, 5)})},
        {PS2Stream().Inst(TEXM3X3SPEC, {Dst(R_TEXTURE, 0), s_r1, s_r2})},
        {VS2Stream().Inst(NOP, {}).Inst(CRS, {r0, s_r1, s_r2}).Inst(SGN, {r0, s_r1, s_r2, s_r2}).Inst(NRM, {r0, s_r1})},
    };
    for (ShapeCase& c : ok) {
        Result r = Translate(c.stream);
        EXPECT_EQ(0, r->error_count) << ErrorText(r.get());
    }
}
