// Internals shared by the translator's parser and its output profiles: the translation
// context, register lists, text sections, error recording and the profile/opcode tables.
// Not for callers of the translator (they use shaderxlat.h).
#pragma once

#include "d3d9/shader/shaderxlat.h"

#include <cstdarg>
#include <cstdint>

namespace shaderxlat {

// Direct3D 9 register types (bits 28..30 plus 11..12 of a parameter token).
enum RegisterType {
    REG_TYPE_TEMP = 0,
    REG_TYPE_INPUT = 1,
    REG_TYPE_CONST = 2,
    REG_TYPE_ADDRESS = 3,
    REG_TYPE_TEXTURE = 3,  // the same number in pixel shaders
    REG_TYPE_RASTOUT = 4,
    REG_TYPE_ATTROUT = 5,
    REG_TYPE_TEXCRDOUT = 6,
    REG_TYPE_OUTPUT = 6,  // the same number in vertex shaders 3.0
    REG_TYPE_CONSTINT = 7,
    REG_TYPE_COLOROUT = 8,
    REG_TYPE_DEPTHOUT = 9,
    REG_TYPE_SAMPLER = 10,
    REG_TYPE_CONST2 = 11,
    REG_TYPE_CONST3 = 12,
    REG_TYPE_CONST4 = 13,
    REG_TYPE_CONSTBOOL = 14,
    REG_TYPE_LOOP = 15,
    REG_TYPE_TEMPFLOAT16 = 16,
    REG_TYPE_MISCTYPE = 17,
    REG_TYPE_LABEL = 18,
    REG_TYPE_PREDICATE = 19,
    REG_TYPE_MAX = 19,
};

enum RastOutType {
    RASTOUT_TYPE_POSITION = 0,
    RASTOUT_TYPE_FOG = 1,
    RASTOUT_TYPE_POINT_SIZE = 2,
};

enum MiscTypeType {
    MISCTYPE_TYPE_POSITION = 0,
    MISCTYPE_TYPE_FACE = 1,
};

enum TextureType {
    TEXTURE_TYPE_2D = 2,
    TEXTURE_TYPE_CUBE = 3,
    TEXTURE_TYPE_VOLUME = 4,
};

enum SourceMod {
    SRCMOD_NONE = 0,
    SRCMOD_NEGATE = 1,
    SRCMOD_BIAS = 2,
    SRCMOD_BIASNEGATE = 3,
    SRCMOD_SIGN = 4,
    SRCMOD_SIGNNEGATE = 5,
    SRCMOD_COMPLEMENT = 6,
    SRCMOD_X2 = 7,
    SRCMOD_X2NEGATE = 8,
    SRCMOD_DZ = 9,
    SRCMOD_DW = 10,
    SRCMOD_ABS = 11,
    SRCMOD_ABSNEGATE = 12,
    SRCMOD_NOT = 13,
};

enum ResultMod {
    MOD_SATURATE = 0x01,
    MOD_PP = 0x02,
    MOD_CENTROID = 0x04,
};

enum OpcodeNumber {
    OPCODE_NOP = 0,
    OPCODE_MOV,
    OPCODE_ADD,
    OPCODE_SUB,
    OPCODE_MAD,
    OPCODE_MUL,
    OPCODE_RCP,
    OPCODE_RSQ,
    OPCODE_DP3,
    OPCODE_DP4,
    OPCODE_MIN,
    OPCODE_MAX,
    OPCODE_SLT,
    OPCODE_SGE,
    OPCODE_EXP,
    OPCODE_LOG,
    OPCODE_LIT,
    OPCODE_DST,
    OPCODE_LRP,
    OPCODE_FRC,
    OPCODE_M4X4,
    OPCODE_M4X3,
    OPCODE_M3X4,
    OPCODE_M3X3,
    OPCODE_M3X2,
    OPCODE_CALL,
    OPCODE_CALLNZ,
    OPCODE_LOOP,
    OPCODE_RET,
    OPCODE_ENDLOOP,
    OPCODE_LABEL,
    OPCODE_DCL,
    OPCODE_POW,
    OPCODE_CRS,
    OPCODE_SGN,
    OPCODE_ABS,
    OPCODE_NRM,
    OPCODE_SINCOS,
    OPCODE_REP,
    OPCODE_ENDREP,
    OPCODE_IF,
    OPCODE_IFC,
    OPCODE_ELSE,
    OPCODE_ENDIF,
    OPCODE_BREAK,
    OPCODE_BREAKC,
    OPCODE_MOVA,
    OPCODE_DEFB,
    OPCODE_DEFI,
    OPCODE_TEXCRD = 64,
    OPCODE_TEXKILL,
    OPCODE_TEXLD,
    OPCODE_TEXBEM,
    OPCODE_TEXBEML,
    OPCODE_TEXREG2AR,
    OPCODE_TEXREG2GB,
    OPCODE_TEXM3X2PAD,
    OPCODE_TEXM3X2TEX,
    OPCODE_TEXM3X3PAD,
    OPCODE_TEXM3X3TEX,
    OPCODE_TEXM3X3SPEC = 76,
    OPCODE_TEXM3X3VSPEC,
    OPCODE_EXPP,
    OPCODE_LOGP,
    OPCODE_CND,
    OPCODE_DEF,
    OPCODE_TEXREG2RGB,
    OPCODE_TEXDP3TEX,
    OPCODE_TEXM3X2DEPTH,
    OPCODE_TEXDP3,
    OPCODE_TEXM3X3,
    OPCODE_TEXDEPTH,
    OPCODE_CMP,
    OPCODE_BEM,
    OPCODE_DP2ADD,
    OPCODE_DSX,
    OPCODE_DSY,
    OPCODE_TEXLDD,
    OPCODE_SETP,
    OPCODE_TEXLDL,
    OPCODE_BREAKP,
    OPCODE_COUNT = 97,
    OPCODE_NONE = -1,  // "no previous opcode"
};

// Everything shared by the register lists: sorted by number * 65536 + type, one node per register.
struct RegisterList {
    int regtype;
    int regnum;
    int usage;  // -1 when none
    int index;  // usage index
    int writemask;
    int misc;                    // DCL result modifier for attributes; loop state for labels (0, 1, -1)
    struct VariableList* array;  // the array this register belongs to, or null
    int precision;               // -1 none declared, else 0 low, 1 medium, 2 high
    RegisterList* next;
};

struct ConstantsList {
    int type;  // SHXLAT_uniformType
    int index;
    uint32_t value[4];
    ConstantsList* next;
};

struct VariableList {
    int type;                 // SHXLAT_uniformType
    int index;                // first register
    int count;                // registers
    ConstantsList* constant;  // first defined constant of the array, or null (constant table)
    int used;                 // 0 not in use, 1 reached by relative addressing, 2 merged into another
    int emit_position;        // -1 until declared
    VariableList* next;
};

struct DestArgInfo {
    int regtype;
    int regnum;
    int relative;
    int orig_writemask;
    int writemask;  // effective: x alone for scalar registers
    int writemask0, writemask1, writemask2, writemask3;
    int result_mod;
    int result_shift;
};

struct SourceArgInfo {
    int regtype;
    int regnum;
    int swizzle;  // two bits per component, identity 0xE4
    int swizzle_x, swizzle_y, swizzle_z, swizzle_w;
    int src_mod;
    int relative;
    int relative_regtype;
    int relative_regnum;
    int relative_component;
    VariableList* relative_array;
};

struct TextBlock {
    TextBlock* next;
    size_t used;
    size_t capacity;
    char data[1];
};

struct TextBuffer {
    TextBlock* head;
    TextBlock* tail;
    size_t total;
};

enum OutputSection {
    SECTION_PREAMBLE = 0,
    SECTION_DECLARATIONS,
    SECTION_SUPPORT_FUNCTIONS,
    SECTION_SUBROUTINES,
    SECTION_MAIN_INTRO,
    SECTION_MAIN_BODY,
    SECTION_COUNT,
};

struct ErrorItem {
    char* message;
    int position;
    ErrorItem* next;
};

struct PrecisionEntry {
    int regtype;
    int regnum;
    int precision;
    int order;  // position in its block: among equal registers the last entry wins
};

struct TranslateContext;
struct TranslatorProfile;

typedef void (*EmitFunction)(TranslateContext* ctx);
typedef void (*StateFunction)(TranslateContext* ctx);

// Operand shapes of the opcode table.
enum OperandShape {
    SHAPE_NONE,
    SHAPE_D,       // dst
    SHAPE_S,       // src
    SHAPE_SS,      // src, src
    SHAPE_DS,      // dst, src
    SHAPE_DSS,     // dst, src, src
    SHAPE_DSSS,    // dst, src, src, src
    SHAPE_DSSSS,   // dst, src, src, src, src
    SHAPE_DCL,     // DCL token, dst
    SHAPE_DEF,     // dst, four value tokens
    SHAPE_DEFI,    // dst, four value tokens
    SHAPE_DEFB,    // dst, one value token
    SHAPE_SINCOS,  // dst, src, src, src below 3.0; dst, src from 3.0
    SHAPE_TEXCRD,  // dst below 1.4; dst, src from 1.4
    SHAPE_TEXLD,   // dst below 1.4; dst, src in 1.4; dst, src, src from 2.0
};

enum ShaderTypeMask {
    ONLY_PIXEL = 1,
    ONLY_VERTEX = 2,
    ANY_SHADER = 3,
};

// One row of the opcode table. The emitters sit in each profile's own table, indexed by the
// opcode number, so that every profile can live in a file of its own.
struct OpcodeEntry {
    const char* name;  // null for an empty row
    int slots;
    int shader_types;  // ShaderTypeMask
    OperandShape shape;
    StateFunction state;  // null when the opcode has no check
};

extern const OpcodeEntry kOpcodeTable[OPCODE_COUNT];

// State checks of the declaring opcodes (their operand readers sit with the parser).
void StateDCL(TranslateContext* ctx);
void StateDEF(TranslateContext* ctx);
void StateDEFI(TranslateContext* ctx);
void StateDEFB(TranslateContext* ctx);

// The twelve operations of an output profile, plus its emitters (OPCODE_COUNT entries, in
// opcode order; a null table or entry emits nothing).
struct TranslatorProfile {
    const char* name;
    void (*on_start)(TranslateContext* ctx, const char* requested_profile);
    void (*on_end)(TranslateContext* ctx);
    void (*on_phase)(TranslateContext* ctx);
    void (*declare_register)(TranslateContext* ctx, int regtype, int regnum);
    void (*declare_array)(TranslateContext* ctx, VariableList* var);
    void (*declare_const_array)(TranslateContext* ctx, const ConstantsList* constant, int base, int size);
    void (*declare_uniform)(TranslateContext* ctx, int regtype, int regnum, int precision, const VariableList* var);
    void (*declare_sampler)(TranslateContext* ctx, int regnum, int texture_type);
    void (*declare_attribute)(TranslateContext* ctx, int regtype, int regnum, int usage, int index, int writemask,
                              int flags);
    void (*on_finalize)(TranslateContext* ctx);
    // Both return a new block from the allocation hook, or null when memory ran out.
    char* (*register_name)(TranslateContext* ctx, int regtype, int regnum);
    char* (*const_array_name)(TranslateContext* ctx, int base, int size);
    const EmitFunction* emitters;
};

// The four table entries (each defined in its profile's own source file).
extern const TranslatorProfile kProfileD3D;
extern const TranslatorProfile kProfileBytecode;
extern const TranslatorProfile kProfileGLSL;
extern const TranslatorProfile kProfileARB1;

struct TranslateContext {
    // Allocation.
    SHXLAT_mallocHook malloc_hook;  // never null inside the context (defaults filled in)
    SHXLAT_freeHook free_hook;
    void* hook_data;
    bool user_hooks;
    int out_of_memory;

    // Profile.
    const TranslatorProfile* profile;
    const char* requested_profile;

    // Tokens.
    const unsigned char* orig_tokens;
    const unsigned char* tokens;  // cursor
    uint32_t tokencount;          // tokens remaining from the cursor
    uint32_t orig_tokencount;
    int error_position;  // byte offset of the token being parsed, or -1/-2

    // Failure state.
    int isfail;  // the current token failed
    int failed;  // some token failed: no text is produced

    // Errors, in the order they occurred.
    ErrorItem* errors_head;
    ErrorItem* errors_tail;
    int error_count;

    // Output.
    const char* endline;
    size_t endline_len;
    TextBuffer* sections[SECTION_COUNT];
    int output;  // OutputSection being written
    int output_stack[2];
    int indent_stack[2];
    int output_stack_len;
    int indent;

    // Caller swizzles (not owned).
    const SHXLAT_swizzleInfo* swizzles;
    int swizzles_count;

    // Version.
    uint32_t version_token;
    int shader_type;              // 1 pixel, 2 vertex
    const char* shader_type_str;  // "ps" or "vs"
    int major_ver;
    int minor_ver;

    // Current instruction.
    int current_opcode;
    int instruction_controls;
    int predicated;
    int previous_opcode;
    uint32_t dwords[4];  // DEF, DEFI, DEFB values
    int dcl_usage;       // DCL: usage, usage index and texture type
    int dcl_index;
    int dcl_texture_type;
    DestArgInfo dest_arg;
    SourceArgInfo source_args[6];  // five operands and the predicate

    // Counters.
    int instruction_count;
    int loops;
    int reps;
    int max_reps;
    int cmps;
    int scratch_registers;
    int uniform_count;
    int uniform_array_slots;  // slot total of emitted uniform arrays
    int uniform_float4_count_low;
    int uniform_float4_count_medium;
    int uniform_float4_count_high;
    int uniform_int4_count;
    int uniform_bool_count;
    int sampler_count;
    int attribute_count;

    // Flags.
    int emission_stopped;  // after a write to oC0 at the top level of the main function
    int ifs;               // IF/IFC blocks open
    int main_returned;     // the main function's RET was met: subroutines follow
    int have_multi_color_outputs;
    int uses_pointsize;
    int have_relative_input_registers;
    int centroid_allowed;  // inside a DCL
    int determined_constants_arrays;
    int ignores_ctab;  // set by profiles that need no constant table for relative addressing
    int wrote_lit_function;
    int wrote_texgrad_prelude;
    int profile_flag;  // free for the profile (glsl: glsl120 requested)

    // Register lists.
    RegisterList used_registers;  // each list has a dummy head node
    RegisterList defined_registers;
    RegisterList uniforms;
    RegisterList samplers;
    RegisterList attributes;

    VariableList* variables;   // most recent first
    ConstantsList* constants;  // newest first until sorted
    int constant_count;

    // PDCL.
    PrecisionEntry* precisions;  // sorted by (regtype, regnum); among equal keys the last one wins
    int precision_count;
    int default_array_precision;  // -1 none

    // Constant table and preshader.
    int have_ctab;
    int symbol_count;
    SHXLAT_symbolInfo* symbols;
    int have_preshader;
    SHXLAT_preshaderInfo* preshader;
};

// --- allocation -------------------------------------------------------------------------
void* Malloc(TranslateContext* ctx, size_t bytes);  // null (and out of memory) on failure
void Free(TranslateContext* ctx, void* block);
char* StrDup(TranslateContext* ctx, const char* text);
void* DefaultMalloc(size_t bytes, void* data);
void DefaultFree(void* block, void* data);

// --- errors -----------------------------------------------------------------------------
void Fail(TranslateContext* ctx, const char* message);
void Failf(TranslateContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline bool IsFail(const TranslateContext* ctx) {
    return ctx->isfail != 0;
}

// --- output text ------------------------------------------------------------------------
bool BufferAppend(TranslateContext* ctx, TextBuffer* buffer, const char* data, size_t len);
char* BufferMerge(TranslateContext* ctx, TextBuffer* const* buffers, int count, size_t* len);
void BufferDestroy(TranslateContext* ctx, TextBuffer* buffer);
TextBuffer* GetSection(TranslateContext* ctx, int section);  // created on first use
void OutputLine(TranslateContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
void OutputBlankLine(TranslateContext* ctx);
void PushOutput(TranslateContext* ctx, int section);
void PopOutput(TranslateContext* ctx);

// --- versions and registers ---------------------------------------------------------------
inline uint32_t VersionValue(int major, int minor) {
    return (uint32_t(major) << 16) | uint32_t(minor == 0xFF ? 1 : minor);
}
inline bool ShaderVersionAtLeast(const TranslateContext* ctx, int major, int minor) {
    return VersionValue(ctx->major_ver, ctx->minor_ver) >= VersionValue(major, minor);
}
inline bool ShaderVersionExactly(const TranslateContext* ctx, int major, int minor) {
    return ctx->major_ver == major && ctx->minor_ver == minor;
}
inline bool ShaderIsPixel(const TranslateContext* ctx) {
    return ctx->shader_type == SHXLAT_TYPE_PIXEL;
}
inline bool ShaderIsVertex(const TranslateContext* ctx) {
    return ctx->shader_type == SHXLAT_TYPE_VERTEX;
}
inline bool ReplicateSwizzle(int swizzle) {
    const int x = swizzle & 3;
    return ((swizzle >> 2) & 3) == x && ((swizzle >> 4) & 3) == x && ((swizzle >> 6) & 3) == x;
}
inline bool NoSwizzle(int swizzle) {
    return swizzle == 0xE4;
}
inline int WritemaskComponents(int writemask) {
    return (writemask & 1) + ((writemask >> 1) & 1) + ((writemask >> 2) & 1) + ((writemask >> 3) & 1);
}

bool IsScalar(TranslateContext* ctx, int shader_type, int regtype, int regnum);
bool IsOutputRegister(int regtype);  // rasterizer, attribute, texture-coordinate, colour, depth outputs

RegisterList* RegListInsert(TranslateContext* ctx, RegisterList* head, int regtype, int regnum);
RegisterList* RegListFind(const RegisterList* head, int regtype, int regnum);
RegisterList* SetUsedRegister(TranslateContext* ctx, int regtype, int regnum);
void SetDefinedRegister(TranslateContext* ctx, int regtype, int regnum);
void AddAttributeRegister(TranslateContext* ctx, int regtype, int regnum, int usage, int index, int writemask,
                          int flags);
void AddSampler(TranslateContext* ctx, int regnum, int texture_type);
void DetermineConstantsArrays(TranslateContext* ctx);

// --- constant table -------------------------------------------------------------------------
// Reads a constant table block (data: the bytes after "CTAB"). Variables are created for the
// shader's own table only. Returns false after recording an error.
bool ParseConstantTable(TranslateContext* ctx, const unsigned char* data, uint32_t bytes, uint32_t version,
                        bool set_variables, int* symbol_count, SHXLAT_symbolInfo** symbols);
// Release with a resolved (non-null) free hook.
void FreeSymbols(SHXLAT_freeHook free_hook, void* hook_data, SHXLAT_symbolInfo* symbols, int count);
void FreePreshader(SHXLAT_freeHook free_hook, void* hook_data, SHXLAT_preshaderInfo* preshader);

// Internal entry: translates with the given profile table entry (the profile name has already been
// resolved to it). Used by SHXLAT_translate and by tests and tools that supply their own profile.
const SHXLAT_translation* TranslateWithProfile(const TranslatorProfile* profile, const char* requested,
                                               const void* tokens, unsigned int byte_count,
                                               const SHXLAT_swizzleInfo* swizzles, unsigned int swizzle_count,
                                               SHXLAT_mallocHook malloc_hook, SHXLAT_freeHook free_hook,
                                               void* hook_data);

// The parser: version token, token loop and the processing after the last token.
void ParseShader(TranslateContext* ctx);

// Looks a requested name up in the alias table, then among the profile table entries.
const TranslatorProfile* FindProfile(const char* requested);

// The shared out-of-memory result.
const SHXLAT_translation* OutOfMemoryResult();

// Profile entries that are not built yet record this at on_start.
void UnbuiltProfileStart(TranslateContext* ctx, const char* requested_profile);

}  // namespace shaderxlat
