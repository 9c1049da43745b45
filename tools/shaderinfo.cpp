// shaderinfo: translates a Direct3D 9 shader byte-code file and prints what the translator
// found: errors with their byte offsets, uniforms, constants, samplers, vertex inputs, outputs,
// the constant-table symbols and the preshader.
//
//   shaderinfo [-p PROFILE] [-t] FILE
//     -p PROFILE  translator profile (default "d3d"; the device uses "glsl")
//     -t          also print the translated text
// Exit status: 0 translated, 1 translation errors, 2 usage or file error.
#include "d3d9/shader/shaderxlat.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ReadFile accepts a file of exactly this size and refuses one byte more. The type stays long
// because it is compared with the result of ftell and printed with %ld in main.
const long kMaxFileSize = 16 * 1024 * 1024;

// Finds the size by seeking to the end, then reads everything in one call. The contents of `data`
// count only when this returns true, since a short read leaves the vector already resized.
bool ReadFile(const char* path, std::vector<unsigned char>* data) {
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    // From here on a failure is carried in `ok` instead of returning, so that every path reaches
    // the fclose below.
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    // The size is checked before the resize, so neither the -1 of a failed ftell nor an oversized
    // file reaches the allocation.
    ok = ok && size >= 0 && size <= kMaxFileSize && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        data->resize(size_t(size));
        // An empty file succeeds without a read, as data() of an empty vector may be null.
        ok = size == 0 || std::fread(data->data(), 1, size_t(size), f) == size_t(size);
    }
    std::fclose(f);
    return ok;
}

// Passing a null pointer to %s is undefined, so names go through here before printf.
const char* Name(const char* s) {
    return s ? s : "(null)";
}

// Leaves the last line open, so the caller ends it. Struct members follow on lines of their own,
// each printed by a recursive call one level deeper.
void PrintType(const SHXLAT_symbolTypeInfo& t, int depth) {
    std::printf("class %d type %d rows %d columns %d elements %d", t.parameter_class, t.parameter_type, t.rows,
                t.columns, t.elements);
    for (int i = 0; i < t.member_count && t.members; i++) {
        // The empty string padded to depth * 2 makes the indent: PrintSymbols starts at depth 2,
        // which gives 4 spaces plus the 2 in the format, and members of members get 8.
        std::printf("\n%*s  member %s: ", depth * 2, "", Name(t.members[i].name));
        PrintType(t.members[i].info, depth + 1);
    }
}

void PrintSymbols(const SHXLAT_symbolInfo* symbols, int count, const char* indent) {
    static const char* const kSets[] = {"bool", "int4", "float4", "sampler"};
    for (int i = 0; i < count; i++) {
        const SHXLAT_symbolInfo& s = symbols[i];
        // The register range is inclusive: index 4 with count 3 prints 4..6. The set is checked
        // against 0..3 because it indexes kSets directly.
        std::printf("%s%s: %s %d..%d, ", indent, Name(s.name),
                    s.register_set >= 0 && s.register_set <= 3 ? kSets[s.register_set] : "?", s.register_index,
                    s.register_index + s.register_count - 1);
        PrintType(s.info, 2);
        std::printf("\n");
    }
}

void Print(const SHXLAT_translation* r, bool text) {
    for (int i = 0; i < r->error_count; i++)
        std::printf("error at %d: %s\n", r->errors[i].error_position, Name(r->errors[i].error));
    // Without output only the errors are printed. With output, errors and the full listing can
    // both appear.
    if (!r->output)
        return;
    std::printf("profile %s, %s %d.%d, %d instruction slots\n", Name(r->profile),
                r->shader_type == SHXLAT_TYPE_VERTEX ? "vertex shader" : "pixel shader", r->major_ver, r->minor_ver,
                r->instruction_count);
    // These tables are indexed by the translator's numeric values, so their order must follow
    // those values; anything out of range prints "?".
    static const char* const kPrecision[] = {"low", "medium", "high"};
    static const char* const kUniform[] = {"float4", "int4", "bool"};
    std::printf("uniforms (%d):\n", r->uniform_count);
    for (int i = 0; i < r->uniform_count; i++) {
        const SHXLAT_uniformInfo& u = r->uniforms[i];
        std::printf("  %s %s %d", Name(u.name), u.type >= 0 && u.type <= 2 ? kUniform[u.type] : "?", u.index);
        // An array prints its inclusive range, so index 10 with array_count 4 gives 10..13. A
        // count of 0 leaves the single index.
        if (u.array_count > 0)
            std::printf("..%d%s", u.index + u.array_count - 1, u.constant ? " (defined constants)" : "");
        std::printf(", %s precision\n", u.precision >= 0 && u.precision <= 2 ? kPrecision[u.precision] : "?");
    }
    std::printf("constants (%d):\n", r->constant_count);
    for (int i = 0; i < r->constant_count; i++) {
        const SHXLAT_constantInfo& c = r->constants[i];
        // The type decides which member of `value` is read; whatever is neither float nor int is
        // taken as a bool.
        if (c.type == SHXLAT_UNIFORM_FLOAT)
            std::printf("  c%d = (%g, %g, %g, %g)\n", c.index, c.value.f[0], c.value.f[1], c.value.f[2], c.value.f[3]);
        else if (c.type == SHXLAT_UNIFORM_INT)
            std::printf("  i%d = (%d, %d, %d, %d)\n", c.index, c.value.i[0], c.value.i[1], c.value.i[2], c.value.i[3]);
        else
            std::printf("  b%d = %s\n", c.index, c.value.b ? "true" : "false");
    }
    static const char* const kSampler[] = {"2d", "cube", "volume"};
    std::printf("samplers (%d):\n", r->sampler_count);
    for (int i = 0; i < r->sampler_count; i++)
        std::printf("  %s %s s%d\n", Name(r->samplers[i].name),
                    r->samplers[i].type >= 0 && r->samplers[i].type <= 2 ? kSampler[r->samplers[i].type] : "?",
                    r->samplers[i].index);
    std::printf("attributes (%d):\n", r->attribute_count);
    for (int i = 0; i < r->attribute_count; i++)
        std::printf("  %s usage %d index %d\n", Name(r->attributes[i].name), r->attributes[i].usage,
                    r->attributes[i].index);
    std::printf("outputs (%d):\n", r->output_count);
    for (int i = 0; i < r->output_count; i++)
        std::printf("  %s usage %d index %d\n", Name(r->outputs[i].name), r->outputs[i].usage, r->outputs[i].index);
    std::printf("symbols (%d):\n", r->symbol_count);
    PrintSymbols(r->symbols, r->symbol_count, "  ");
    if (const SHXLAT_preshaderInfo* p = r->preshader) {
        std::printf("preshader: %d literals, %d temporaries, %d instructions\n", p->literal_count, p->temp_count,
                    p->instruction_count);
        for (int i = 0; i < p->literal_count; i++)
            std::printf("  literal %d = %g\n", i, p->literals[i]);
        PrintSymbols(p->symbols, p->symbol_count, "  input ");
        static const char* const kOperand[] = {"input", "output", "literal", "temp"};
        for (int i = 0; i < p->instruction_count; i++) {
            const SHXLAT_preshaderInstructionInfo& inst = p->instructions[i];
            std::printf("  op %d x%d:", inst.opcode, inst.element_count);
            // At most three operands are printed, whatever operand_count says.
            for (int j = 0; j < inst.operand_count && j < 3; j++)
                std::printf(" %s[%d]",
                            inst.operands[j].type >= 0 && inst.operands[j].type <= 3 ? kOperand[inst.operands[j].type]
                                                                                     : "?",
                            inst.operands[j].index);
            std::printf("\n");
        }
    }
    if (text)
        std::printf("text (%d bytes):\n%s", r->output_len, r->output);
}

}  // namespace

int main(int argc, char** argv) {
    const char* profile = "d3d";
    const char* path = nullptr;
    bool text = false;
    for (int i = 1; i < argc; i++) {
        // A trailing -p without a value fails this test and ends in the last branch, which leads
        // to the usage message.
        if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc)
            profile = argv[++i];
        else if (std::strcmp(argv[i], "-t") == 0)
            text = true;
        else if (argv[i][0] != '-' && !path)
            path = argv[i];
        else {
            // Clearing the path sends a bad option or a second file name to the usage check below.
            // The break keeps a later argument from setting it again.
            path = nullptr;
            break;
        }
    }
    if (!path) {
        std::fprintf(stderr, "usage: shaderinfo [-p PROFILE] [-t] FILE\n");
        return 2;
    }
    std::vector<unsigned char> data;
    if (!ReadFile(path, &data)) {
        std::fprintf(stderr, "shaderinfo: cannot read '%s' (missing, unreadable or over %ld bytes)\n", path,
                     kMaxFileSize);
        return 2;
    }
    // The size fits in unsigned because ReadFile has capped it.
    const SHXLAT_translation* r =
        SHXLAT_translate(profile, data.data(), unsigned(data.size()), nullptr, 0, nullptr, nullptr, nullptr);
    Print(r, text);
    // The status is taken before the translation is freed, since `r` must not be read afterwards.
    const int status = r->error_count == 0 ? 0 : 1;
    SHXLAT_freeTranslation(r);
    return status;
}
