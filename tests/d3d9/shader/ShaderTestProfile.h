// A recording output profile for translator tests: each profile operation and each emitted
// instruction writes one line into the output, so the result's text is a log of what the
// parser drove. Register names are "<letters><number>" (r0, v1, c12, oC0, s0, ...).
#pragma once

#include "d3d9/shader/shaderxlat.h"
#include "d3d9/shader/shaderxlat_common.h"

#include "d3d9/shader/TokenStream.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace shxtest {

// The table is indexed by the register type number. Slot 3 serves both address and texture
// registers in Direct3D 9 byte code, so the shader type decides between "a" and "t". The constant
// banks share the letter "c"; the register number has to tell them apart.
inline const char* RegLetters(int regtype, int shader_type) {
    static const char* const kLetters[] = {"r", "v", "c", "a", "o", "oD", "oT", "i", "oC", "oDepth",
                                           "s", "c", "c", "c", "b", "aL", "h",  "m", "l",  "p"};
    if (regtype == shaderxlat::REG_TYPE_TEXTURE && shader_type == SHXLAT_TYPE_PIXEL)
        return "t";
    // The table holds 20 names, for types 0 to 19. Any other number gives "?", which keeps the
    // lookup inside the array.
    return regtype >= 0 && regtype <= 19 ? kLetters[regtype] : "?";
}

inline std::string RegName(int regtype, int regnum, int shader_type) {
    return std::string(RegLetters(regtype, shader_type)) + std::to_string(regnum);
}

namespace detail {
using shaderxlat::TranslateContext;

// The copy comes from the context's allocator, so the name outlives the temporary string passed
// in.
inline char* Dup(TranslateContext* ctx, const std::string& s) {
    return shaderxlat::StrDup(ctx, s.c_str());
}

// The requested profile name doubles as a switch: "long" and "sections" run scripted output cases,
// and any other name is written after "start". The two scripted cases return early, so their logs
// hold no "start" line.
inline void OnStart(TranslateContext* ctx, const char* requested) {
    using namespace shaderxlat;
    const std::string req = requested;
    if (req == "long") {
        // One line longer than the formatting scratch area.
        OutputLine(ctx, "%s", std::string(300, 'x').c_str());
        return;
    }
    if (req == "sections") {
        // The two pushes nest, so two pops are needed to get back to the section that was current
        // before. Without them "body" and all later lines would land in the wrong section.
        PushOutput(ctx, SECTION_PREAMBLE);
        OutputLine(ctx, "preamble");
        PushOutput(ctx, SECTION_DECLARATIONS);
        OutputLine(ctx, "declarations");
        PopOutput(ctx);
        PopOutput(ctx);
        // The indent shows up as one tab before "body". It is set back to 0 because later
        // operations write through the same context and would be indented too.
        ctx->indent = 1;
        OutputLine(ctx, "body");
        ctx->indent = 0;
        return;
    }
    OutputLine(ctx, "start %s", requested);
}
inline void OnEnd(TranslateContext* ctx) {
    shaderxlat::OutputLine(ctx, "end");
}
inline void OnPhase(TranslateContext* ctx) {
    shaderxlat::OutputLine(ctx, "phase");
}
inline void DeclareRegister(TranslateContext* ctx, int regtype, int regnum) {
    shaderxlat::OutputLine(ctx, "register %s", RegName(regtype, regnum, ctx->shader_type).c_str());
}
// Stores the array's position from the running slot count before logging it. The count is not
// advanced here: in the log "array 9 2 at 0" and then "array 0 8 at 2", the step from 0 to 2 is
// made by the caller.
inline void DeclareArray(TranslateContext* ctx, shaderxlat::VariableList* var) {
    var->emit_position = ctx->uniform_array_slots;
    shaderxlat::OutputLine(ctx, "array %d %d at %d", var->index, var->count, var->emit_position);
}
// Logs the first constant's own index beside the base, so a test can see that the list entry
// handed over really starts the array.
inline void DeclareConstArray(TranslateContext* ctx, const shaderxlat::ConstantsList* c, int base, int size) {
    shaderxlat::OutputLine(ctx, "constarray %d %d first %d", base, size, c->index);
}
// A non-null var means that the register lies inside an array, and the line then ends with that
// array's first register, as in "uniform c11 p-1 in 10". A precision of -1 means that none was
// declared.
inline void DeclareUniform(TranslateContext* ctx, int regtype, int regnum, int precision,
                           const shaderxlat::VariableList* var) {
    if (var)
        shaderxlat::OutputLine(ctx, "uniform %s p%d in %d", RegName(regtype, regnum, ctx->shader_type).c_str(),
                               precision, var->index);
    else
        shaderxlat::OutputLine(ctx, "uniform %s p%d", RegName(regtype, regnum, ctx->shader_type).c_str(), precision);
}
inline void DeclareSampler(TranslateContext* ctx, int regnum, int type) {
    shaderxlat::OutputLine(ctx, "sampler s%d type %d", regnum, type);
}
inline void DeclareAttribute(TranslateContext* ctx, int regtype, int regnum, int usage, int index, int writemask,
                             int flags) {
    shaderxlat::OutputLine(ctx, "attribute %s usage %d index %d mask %x flags %d",
                           RegName(regtype, regnum, ctx->shader_type).c_str(), usage, index, writemask, flags);
}
inline void OnFinalize(TranslateContext* ctx) {
    shaderxlat::OutputLine(ctx, "finalize");
}
// Returns a copy made through the context, since the string built here is gone when the function
// returns.
inline char* RegisterName(TranslateContext* ctx, int regtype, int regnum) {
    return Dup(ctx, RegName(regtype, regnum, ctx->shader_type));
}
inline char* ConstArrayName(TranslateContext* ctx, int base, int size) {
    return Dup(ctx, "array_" + std::to_string(base) + "_" + std::to_string(size));
}

// Formats one operand as name, swizzle in hex, optional modifier and optional relative part, for
// example "c11.e4[a0.x]". The swizzle packs two bits per component with x lowest, so the unchanged
// order x y z w is 0+4+32+192 = 0xe4.
inline std::string SourceText(TranslateContext* ctx, const shaderxlat::SourceArgInfo& s) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%s.%02x", RegName(s.regtype, s.regnum, ctx->shader_type).c_str(), s.swizzle);
    std::string text = buf;
    if (s.src_mod)
        text += "/m" + std::to_string(s.src_mod);
    // The component indexes a four-letter literal, so it must be 0 to 3.
    if (s.relative)
        text += "[" + RegName(s.relative_regtype, s.relative_regnum, ctx->shader_type) + "." +
                "xyzw"[s.relative_component] + "]";
    return text;
}

// Writes the opcode name, the destination with its effective writemask and the sources.
inline void EmitGeneric(TranslateContext* ctx) {
    using namespace shaderxlat;
    const OpcodeEntry& entry = kOpcodeTable[ctx->current_opcode];
    std::string line = entry.name;
    switch (entry.shape) {
    case SHAPE_NONE:
    case SHAPE_S:
    case SHAPE_SS:
        break;
    // Every shape not listed above has a destination, including the texture shapes whose source
    // count depends on the version.
    default: {
        char buf[64];
        std::snprintf(buf, sizeof(buf), " %s.%x",
                      RegName(ctx->dest_arg.regtype, ctx->dest_arg.regnum, ctx->shader_type).c_str(),
                      ctx->dest_arg.writemask);
        line += buf;
    }
    }
    // Stays 0 for shapes missing from the switch below; a DCL therefore logs just its destination,
    // as in "DCL s0.f".
    int sources = 0;
    switch (entry.shape) {
    case SHAPE_S:
        sources = 1;
        break;
    case SHAPE_SS:
        sources = 2;
        break;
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
        // Before 3.0 SINCOS carries two extra constant operands, hence three sources instead of
        // one.
        sources = ShaderVersionAtLeast(ctx, 3, 0) ? 1 : 3;
        break;
    case SHAPE_TEXCRD:
        sources = ShaderVersionAtLeast(ctx, 1, 4) ? 1 : 0;
        break;
    case SHAPE_TEXLD:
        // The same opcode takes coordinates and a sampler from 2.0, coordinates alone in 1.4, and
        // no source before that.
        sources = ShaderVersionAtLeast(ctx, 2, 0) ? 2 : ShaderVersionAtLeast(ctx, 1, 4) ? 1 : 0;
        break;
    default:
        break;
    }
    // The matrix opcodes have their rows expanded into separate source arguments, so the count
    // from the shape is replaced by one vector plus the rows: 5 for M4X4 and M3X4, 3 for M3X2, 4
    // for the other two. The range test relies on these opcodes being numbered consecutively.
    if (ctx->current_opcode >= OPCODE_M4X4 && ctx->current_opcode <= OPCODE_M3X2)
        sources = ctx->current_opcode == OPCODE_M4X4 || ctx->current_opcode == OPCODE_M3X4 ? 5
                  : ctx->current_opcode == OPCODE_M3X2                                     ? 3
                                                                                           : 4;
    for (int i = 0; i < sources; i++)
        line += " " + SourceText(ctx, ctx->source_args[i]);
    // The finished line goes through "%s" so that its text is never read as a format string.
    OutputLine(ctx, "%s", line.c_str());
}

// Fills one slot per opcode with the same function, which tells the opcodes apart through the
// context's current opcode. No slot is left null.
struct Emitters {
    shaderxlat::EmitFunction table[shaderxlat::OPCODE_COUNT];
    Emitters() {
        for (auto& e : table)
            e = EmitGeneric;
    }
};

// The static table is built once, on first use, and C++ makes that step safe between threads. The
// pointer stays valid afterwards, which the static profile below depends on.
inline const shaderxlat::EmitFunction* EmitterTable() {
    static const Emitters emitters;
    return emitters.table;
}
}  // namespace detail

// The initializers are positional and must follow the field order of TranslatorProfile. The name
// "test" is what a result reports as its profile, whatever name was requested.
inline const shaderxlat::TranslatorProfile& TestProfile() {
    static const shaderxlat::TranslatorProfile profile = {
        "test",
        detail::OnStart,
        detail::OnEnd,
        detail::OnPhase,
        detail::DeclareRegister,
        detail::DeclareArray,
        detail::DeclareConstArray,
        detail::DeclareUniform,
        detail::DeclareSampler,
        detail::DeclareAttribute,
        detail::OnFinalize,
        detail::RegisterName,
        detail::ConstArrayName,
        detail::EmitterTable(),
    };
    return profile;
}

// A result has to go back through the library's own release call, because its blocks may come from
// the caller's hooks; a plain delete would bypass them.
struct ResultDeleter {
    void operator()(const SHXLAT_translation* r) const { SHXLAT_freeTranslation(r); }
};
using Result = std::unique_ptr<const SHXLAT_translation, ResultDeleter>;

// Calls the translator with the recording profile directly, so no lookup by name takes place and
// the requested name merely reaches OnStart. An empty vector passes size 0, possibly with a null
// pointer.
inline Result TranslateBytes(const std::vector<unsigned char>& bytes, const char* requested = "test",
                             const SHXLAT_swizzleInfo* swizzles = nullptr, unsigned swizzle_count = 0,
                             SHXLAT_mallocHook m = nullptr, SHXLAT_freeHook f = nullptr, void* d = nullptr) {
    return Result(shaderxlat::TranslateWithProfile(&TestProfile(), requested, bytes.data(), unsigned(bytes.size()),
                                                   swizzles, swizzle_count, m, f, d));
}

inline Result Translate(const TokenStream& stream, const char* requested = "test") {
    return TranslateBytes(stream.Bytes(), requested);
}

// Pairs each message with its position in recorded order, so tests can compare both at once.
inline std::vector<std::pair<std::string, int>> Errors(const SHXLAT_translation* r) {
    std::vector<std::pair<std::string, int>> out;
    for (int i = 0; i < r->error_count; i++)
        out.emplace_back(r->errors[i].error, r->errors[i].error_position);
    return out;
}

// Looks through the whole list, since one bad token can raise several errors. The text must match
// in full, not in part.
inline bool HasError(const SHXLAT_translation* r, const std::string& message, int position) {
    for (int i = 0; i < r->error_count; i++)
        if (message == r->errors[i].error && r->errors[i].error_position == position)
            return true;
    return false;
}

inline bool HasError(const SHXLAT_translation* r, const std::string& message) {
    for (int i = 0; i < r->error_count; i++)
        if (message == r->errors[i].error)
            return true;
    return false;
}

// One "message @position" line per error, meant for failure output; empty when there are none.
inline std::string ErrorText(const SHXLAT_translation* r) {
    std::string s;
    for (int i = 0; i < r->error_count; i++)
        s += std::string(r->errors[i].error) + " @" + std::to_string(r->errors[i].error_position) + "\n";
    return s;
}

// Takes the length from the record instead of searching for a terminator. A result without output
// gives an empty string, so a test that must tell the two apart has to look at the pointer.
inline std::string Output(const SHXLAT_translation* r) {
    return r->output ? std::string(r->output, size_t(r->output_len)) : std::string();
}

}  // namespace shxtest
