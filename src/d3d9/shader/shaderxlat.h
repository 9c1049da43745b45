// Direct3D 9 shader byte code translator: public interface.
//
// SHXLAT_translate() turns vertex or pixel shader byte code (the Direct3D 9 token format,
// shader models 1.0 to 3.0) into source text for a named output profile and reports what the
// shader uses: uniform registers and arrays, constants defined in the byte code, samplers,
// vertex inputs, outputs, the symbols of its constant table and its preshader. The result is
// always a valid record (never null) and must be released with SHXLAT_freeTranslation().
//
// The translator keeps no state between calls; calls on different threads need no locking.
#pragma once

#include <cstddef>
#include <cstdint>

// Allocation hooks. Both or neither must be given; with neither, malloc and free serve.
typedef void* (*SHXLAT_mallocHook)(size_t bytes, void* data);
typedef void (*SHXLAT_freeHook)(void* block, void* data);

enum SHXLAT_shaderType {
    SHXLAT_TYPE_UNKNOWN = 0,
    SHXLAT_TYPE_PIXEL = 1,
    SHXLAT_TYPE_VERTEX = 2,
};

// SHXLAT_uniformInfo::type and SHXLAT_constantInfo::type.
enum SHXLAT_uniformType {
    SHXLAT_UNIFORM_FLOAT = 0,
    SHXLAT_UNIFORM_INT = 1,
    SHXLAT_UNIFORM_BOOL = 2,
};

enum SHXLAT_precision {
    SHXLAT_PRECISION_LOW = 0,
    SHXLAT_PRECISION_MEDIUM = 1,
    SHXLAT_PRECISION_HIGH = 2,
};

// SHXLAT_samplerInfo::type.
enum SHXLAT_samplerType {
    SHXLAT_SAMPLER_2D = 0,
    SHXLAT_SAMPLER_CUBE = 1,
    SHXLAT_SAMPLER_VOLUME = 2,
};

// Direct3D 9 declaration usages (SHXLAT_attributeInfo::usage, SHXLAT_swizzleInfo::usage).
enum SHXLAT_usage {
    SHXLAT_USAGE_UNKNOWN = -1,  // an output that was never declared
    SHXLAT_USAGE_POSITION = 0,
    SHXLAT_USAGE_BLENDWEIGHT = 1,
    SHXLAT_USAGE_BLENDINDICES = 2,
    SHXLAT_USAGE_NORMAL = 3,
    SHXLAT_USAGE_PSIZE = 4,
    SHXLAT_USAGE_TEXCOORD = 5,
    SHXLAT_USAGE_TANGENT = 6,
    SHXLAT_USAGE_BINORMAL = 7,
    SHXLAT_USAGE_TESSFACTOR = 8,
    SHXLAT_USAGE_POSITIONT = 9,
    SHXLAT_USAGE_COLOR = 10,
    SHXLAT_USAGE_FOG = 11,
    SHXLAT_USAGE_DEPTH = 12,
    SHXLAT_USAGE_SAMPLE = 13,
};

// SHXLAT_symbolInfo::register_set.
enum SHXLAT_symbolRegisterSet {
    SHXLAT_SYMREGSET_BOOL = 0,
    SHXLAT_SYMREGSET_INT4 = 1,
    SHXLAT_SYMREGSET_FLOAT4 = 2,
    SHXLAT_SYMREGSET_SAMPLER = 3,
};

// SHXLAT_preshaderOperand::type.
enum SHXLAT_preshaderOperandType {
    SHXLAT_PRESHADEROPERAND_INPUT = 0,
    SHXLAT_PRESHADEROPERAND_OUTPUT = 1,
    SHXLAT_PRESHADEROPERAND_LITERAL = 2,
    SHXLAT_PRESHADEROPERAND_TEMP = 3,
};

// Special error positions (otherwise an error position is the byte offset of the token).
enum {
    SHXLAT_POSITION_BEFORE = -2,  // before the version token was read
    SHXLAT_POSITION_AFTER = -1,   // during the processing after the last token
    SHXLAT_POSITION_NONE = -3,    // the out-of-memory result
};

struct SHXLAT_errorInfo {
    const char* error;       // the message
    const char* filename;    // always null
    int32_t error_position;  // byte offset of the token being parsed, or one of SHXLAT_POSITION_*
};

struct SHXLAT_uniformInfo {
    int32_t type;         // SHXLAT_uniformType
    int32_t index;        // first register number
    int32_t array_count;  // 0 for a single register, else the registers of the array
    int32_t constant;     // 1 when the array holds values defined in the byte code
    int32_t precision;    // SHXLAT_precision
    const char* name;     // the profile's name for the register or array
};

struct SHXLAT_constantInfo {
    int32_t type;   // SHXLAT_uniformType: DEF, DEFI or DEFB
    int32_t index;  // register number
    union {
        float f[4];    // DEF
        int32_t i[4];  // DEFI
        int32_t b;     // DEFB: 0 or 1, followed by zeros
    } value;
};

struct SHXLAT_samplerInfo {
    int32_t type;   // SHXLAT_samplerType
    int32_t index;  // sampler register number
    const char* name;
};

struct SHXLAT_attributeInfo {
    int32_t usage;  // SHXLAT_usage
    int32_t index;  // usage index
    const char* name;
};

struct SHXLAT_swizzleInfo {
    int32_t usage;
    int32_t index;
    unsigned char swizzle[4];  // each 0..3 selecting x, y, z or w
};

struct SHXLAT_structMemberInfo;

struct SHXLAT_symbolTypeInfo {
    int32_t parameter_class;  // the constant table's class (scalar, vector, matrix rows, ...)
    int32_t parameter_type;   // the constant table's type (void, bool, int, float, ...)
    int32_t rows;
    int32_t columns;
    int32_t elements;
    int32_t member_count;
    SHXLAT_structMemberInfo* members;  // member_count entries, or null
};

struct SHXLAT_structMemberInfo {
    const char* name;
    SHXLAT_symbolTypeInfo info;
};

struct SHXLAT_symbolInfo {
    const char* name;
    int32_t register_set;  // SHXLAT_symbolRegisterSet
    int32_t register_index;
    int32_t register_count;
    SHXLAT_symbolTypeInfo info;
};

struct SHXLAT_preshaderOperand {
    int32_t type;  // SHXLAT_preshaderOperandType
    int32_t index;
};

struct SHXLAT_preshaderInstructionInfo {
    int32_t opcode;  // 1..34, 0 when not an opcode
    int32_t element_count;
    int32_t operand_count;
    SHXLAT_preshaderOperand operands[3];
};

struct SHXLAT_preshaderInfo {
    int32_t literal_count;
    double* literals;
    int32_t temp_count;  // highest temporary index used + 1
    int32_t symbol_count;
    SHXLAT_symbolInfo* symbols;  // the preshader's own constant table
    int32_t instruction_count;
    SHXLAT_preshaderInstructionInfo* instructions;
};

// The result. Every text and array is a block of its own from the allocation hook; the
// record owns them all. On failure only error_count, errors and the hooks are filled.
struct SHXLAT_translation {
    int32_t error_count;
    SHXLAT_errorInfo* errors;
    const char* profile;  // the profile table entry used ("glsl120" reports "glsl")
    const char* output;   // NUL-terminated; null on failure
    int32_t output_len;   // bytes without the terminating NUL
    int32_t instruction_count;
    int32_t shader_type;  // SHXLAT_shaderType
    int32_t major_ver;
    int32_t minor_ver;  // as stored in the version token (255 for the software variants)
    int32_t uniform_count;
    SHXLAT_uniformInfo* uniforms;
    int32_t constant_count;
    SHXLAT_constantInfo* constants;
    int32_t sampler_count;
    SHXLAT_samplerInfo* samplers;
    int32_t attribute_count;
    SHXLAT_attributeInfo* attributes;  // vertex inputs (none for pixel shaders)
    int32_t output_count;
    SHXLAT_attributeInfo* outputs;
    int32_t swizzle_count;
    SHXLAT_swizzleInfo* swizzles;
    int32_t symbol_count;
    SHXLAT_symbolInfo* symbols;
    SHXLAT_preshaderInfo* preshader;
    SHXLAT_mallocHook malloc;  // null when the defaults were used
    SHXLAT_freeHook free;
    void* malloc_data;
};

// Translates byte_count bytes of tokens (32-bit little-endian words; a remainder below 4 bytes
// is ignored) for the named profile ("glsl" on the device's path; "glsl120", "d3d", "bytecode",
// "arb1", "nv2", "nv3", "nv4"). swizzles (may be null) are applied to vertex inputs. Never null.
const SHXLAT_translation* SHXLAT_translate(const char* profile, const void* tokens, unsigned int byte_count,
                                           const SHXLAT_swizzleInfo* swizzles, unsigned int swizzle_count,
                                           SHXLAT_mallocHook malloc_hook, SHXLAT_freeHook free_hook, void* hook_data);

// Releases a result. Null and the shared out-of-memory result are left alone.
void SHXLAT_freeTranslation(const SHXLAT_translation* result);
