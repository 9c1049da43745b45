// The translator's entry points: profile lookup, the translation context's life, building the
// result record and releasing it.
#include "d3d9/shader/shaderxlat.h"

#include "d3d9/shader/shaderxlat_common.h"

#include <climits>
#include <cstring>

namespace shaderxlat {

namespace {

// Static storage, so running out of memory can be reported without allocating anything more.
const SHXLAT_errorInfo kOutOfMemoryError = {"Out of memory", nullptr, SHXLAT_POSITION_NONE};

// Shared and read-only: recognised by its address and never freed.
const SHXLAT_translation kOutOfMemoryResult = {1,       const_cast<SHXLAT_errorInfo*>(&kOutOfMemoryError),
                                               nullptr, nullptr,
                                               0,       0,
                                               0,       0,
                                               0,       0,
                                               nullptr, 0,
                                               nullptr, 0,
                                               nullptr, 0,
                                               nullptr, 0,
                                               nullptr, 0,
                                               nullptr, 0,
                                               nullptr, nullptr,
                                               nullptr, nullptr,
                                               nullptr};

// Maps a profile name a caller may ask for to the name of the table entry that handles it.
struct ProfileAlias {
    const char* from;
    const char* to;
};

// An alias is resolved once, and the table entry found then supplies the name reported back: a
// request for "nv3" is looked up as "arb1" and its record says "arb1".
const ProfileAlias kProfileAliases[] = {
    {"glsl120", "glsl"},
    {"nv2", "arb1"},
    {"nv3", "arb1"},
    {"nv4", "arb1"},
};

// The profiles that FindProfile can reach by name. TranslateWithProfile takes a profile pointer
// directly and does not consult this table.
const TranslatorProfile* const kProfiles[] = {
    &kProfileD3D,
    &kProfileBytecode,
    &kProfileGLSL,
    &kProfileARB1,
};

// The head is a sentinel embedded in the context, so freeing starts at head->next and the head
// itself stays.
void DestroyRegList(TranslateContext* ctx, RegisterList* head) {
    for (RegisterList* item = head->next; item;) {
        // The link is read before the node is freed, since the node can't be touched afterwards.
        RegisterList* next = item->next;
        Free(ctx, item);
        item = next;
    }
    // Leaves an empty list, so a second pass over the same head would find nothing to free.
    head->next = nullptr;
}

// Frees what the context still owns, then the context itself. Translate zeroes the context first,
// so this also works on one whose lists were never filled. The token and swizzle arrays belong to
// the caller and are left alone.
void DestroyContext(TranslateContext* ctx) {
    DestroyRegList(ctx, &ctx->used_registers);
    DestroyRegList(ctx, &ctx->defined_registers);
    DestroyRegList(ctx, &ctx->uniforms);
    DestroyRegList(ctx, &ctx->samplers);
    DestroyRegList(ctx, &ctx->attributes);
    for (VariableList* var = ctx->variables; var;) {
        VariableList* next = var->next;
        Free(ctx, var);
        var = next;
    }
    for (ConstantsList* item = ctx->constants; item;) {
        ConstantsList* next = item->next;
        Free(ctx, item);
        item = next;
    }
    for (int i = 0; i < SECTION_COUNT; i++)
        BufferDestroy(ctx, ctx->sections[i]);
    // After FlattenErrors has moved the messages into a record this list is empty; otherwise the
    // messages are still owned here.
    for (ErrorItem* item = ctx->errors_head; item;) {
        ErrorItem* next = item->next;
        Free(ctx, item->message);
        Free(ctx, item);
        item = next;
    }
    // BuildResult nulls the symbols and the preshader in the context when it hands them to a
    // record, so real pointers arrive here only when no record took them.
    FreeSymbols(ctx->free_hook, ctx->hook_data, ctx->symbols, ctx->symbol_count);
    FreePreshader(ctx->free_hook, ctx->hook_data, ctx->preshader);
    Free(ctx, ctx->precisions);
    // The hook and its data live inside the block about to be freed, so they are copied out before
    // the call.
    SHXLAT_freeHook free_hook = ctx->free_hook;
    void* hook_data = ctx->hook_data;
    free_hook(ctx, hook_data);
}

// Releases the parts of a record built from a successful parse (the lists and the text).
void FreeResultParts(SHXLAT_freeHook f, void* d, SHXLAT_translation* r) {
    // Each pointer is tested because a record can be partly filled: BuildResult zeroes it, and a
    // builder may stop early. Each is nulled afterwards, so calling this again on the same record
    // frees nothing twice.
    if (r->output)
        f(const_cast<char*>(r->output), d);
    r->output = nullptr;
    r->output_len = 0;
    if (r->constants)
        f(r->constants, d);
    r->constants = nullptr;
    r->constant_count = 0;
    if (r->swizzles)
        f(r->swizzles, d);
    r->swizzles = nullptr;
    r->swizzle_count = 0;
    if (r->uniforms) {
        // Every entry owns its name, so the names go before the array. The count must still be the
        // one the builder stored, which is why it is reset only after the loop.
        for (int i = 0; i < r->uniform_count; i++)
            if (r->uniforms[i].name)
                f(const_cast<char*>(r->uniforms[i].name), d);
        f(r->uniforms, d);
    }
    r->uniforms = nullptr;
    r->uniform_count = 0;
    // Inputs and outputs share one element type, so a single loop over pointers to both arrays and
    // both counts handles them.
    SHXLAT_attributeInfo** lists[2] = {&r->attributes, &r->outputs};
    int32_t* counts[2] = {&r->attribute_count, &r->output_count};
    for (int k = 0; k < 2; k++) {
        // An array can exist with a count of 0, when naming its first register failed. The name
        // loop then does nothing but the array is still freed.
        if (*lists[k]) {
            for (int i = 0; i < *counts[k]; i++)
                if ((*lists[k])[i].name)
                    f(const_cast<char*>((*lists[k])[i].name), d);
            f(*lists[k], d);
        }
        *lists[k] = nullptr;
        *counts[k] = 0;
    }
    if (r->samplers) {
        for (int i = 0; i < r->sampler_count; i++)
            if (r->samplers[i].name)
                f(const_cast<char*>(r->samplers[i].name), d);
        f(r->samplers, d);
    }
    r->samplers = nullptr;
    r->sampler_count = 0;
    FreeSymbols(f, d, r->symbols, r->symbol_count);
    r->symbols = nullptr;
    r->symbol_count = 0;
    FreePreshader(f, d, r->preshader);
    r->preshader = nullptr;
}

// Kept apart from FreeResultParts because a failed translation drops its parts but keeps its
// errors. The messages were moved here by FlattenErrors, so the record owns them.
void FreeErrors(SHXLAT_freeHook f, void* d, SHXLAT_translation* r) {
    if (!r->errors)
        return;
    for (int i = 0; i < r->error_count; i++) {
        if (r->errors[i].error)
            f(const_cast<char*>(r->errors[i].error), d);
        if (r->errors[i].filename)
            f(const_cast<char*>(r->errors[i].filename), d);
    }
    f(r->errors, d);
    r->errors = nullptr;
    r->error_count = 0;
}

// Returns a string that the record will own and free. A profile without a naming function gives an
// allocated empty string rather than a literal, so the release code can treat all names alike.
// Callers stop building their list when this returns null.
char* RegisterName(TranslateContext* ctx, int regtype, int regnum) {
    if (!ctx->profile || !ctx->profile->register_name)
        return StrDup(ctx, "");
    return ctx->profile->register_name(ctx, regtype, regnum);
}

void BuildConstants(TranslateContext* ctx, SHXLAT_translation* r) {
    if (ctx->constant_count == 0)
        return;
    r->constants = static_cast<SHXLAT_constantInfo*>(Malloc(ctx, sizeof(SHXLAT_constantInfo) * ctx->constant_count));
    if (!r->constants)
        return;
    std::memset(r->constants, 0, sizeof(SHXLAT_constantInfo) * ctx->constant_count);
    int n = 0;
    for (const ConstantsList* item = ctx->constants; item; item = item->next) {
        // The array was sized from constant_count, so a longer list must stop here or it would
        // write past the end. With a count of 2 and three nodes, two are stored and the third
        // records the failure.
        if (n >= ctx->constant_count) {
            Fail(ctx, "BUG: mismatched constant list and count");
            break;
        }
        SHXLAT_constantInfo& c = r->constants[n++];
        c.type = item->type;
        c.index = item->index;
        // Copies the raw bytes of the value, so one statement serves every constant type.
        std::memcpy(&c.value, item->value, sizeof(c.value));
    }
    r->constant_count = n;
}

// Counts first, then fills, using the same filters in both passes so that the array size fits.
// Arrays come first, followed by registers that belong to no array. One used array of 4 registers
// plus two loose registers gives a total of 3, not 6.
void BuildUniforms(TranslateContext* ctx, SHXLAT_translation* r) {
    int total = 0;
    for (const VariableList* var = ctx->variables; var; var = var->next)
        if (var->used == 1)
            total++;
    // A register with its array set is already covered by that variable's entry and would be
    // reported twice if counted here.
    for (const RegisterList* item = ctx->uniforms.next; item; item = item->next)
        if (!item->array)
            total++;
    if (total == 0)
        return;
    r->uniforms = static_cast<SHXLAT_uniformInfo*>(Malloc(ctx, sizeof(SHXLAT_uniformInfo) * total));
    if (!r->uniforms)
        return;
    std::memset(r->uniforms, 0, sizeof(SHXLAT_uniformInfo) * total);
    int n = 0;
    for (const VariableList* var = ctx->variables; var; var = var->next) {
        if (var->used != 1)
            continue;
        if (n >= total) {
            Fail(ctx, "BUG: mismatched uniform list and count");
            break;
        }
        char* name = ctx->profile->const_array_name ? ctx->profile->const_array_name(ctx, var->index, var->count)
                                                    : StrDup(ctx, "");
        if (!name)
            continue;  // left out
        // n advances only once a name exists. Skipped variables therefore leave no gaps, and
        // uniform_count may end up below total.
        SHXLAT_uniformInfo& u = r->uniforms[n++];
        u.type = SHXLAT_UNIFORM_FLOAT;
        u.index = var->index;
        u.array_count = var->count;
        u.constant = var->constant ? 1 : 0;
        // A negative default means none was set; Translate starts it at -1. Arrays then fall back
        // to high precision, while the single registers below fall back to medium.
        u.precision = ctx->default_array_precision >= 0 ? ctx->default_array_precision : SHXLAT_PRECISION_HIGH;
        u.name = name;
    }
    for (const RegisterList* item = ctx->uniforms.next; item; item = item->next) {
        if (item->array)
            continue;
        if (n >= total) {
            Fail(ctx, "BUG: mismatched uniform list and count");
            break;
        }
        int type;
        switch (item->regtype) {
        case REG_TYPE_CONST:
            type = SHXLAT_UNIFORM_FLOAT;
            break;
        case REG_TYPE_CONSTINT:
            type = SHXLAT_UNIFORM_INT;
            break;
        case REG_TYPE_CONSTBOOL:
            type = SHXLAT_UNIFORM_BOOL;
            break;
        default:
            Fail(ctx, "unknown uniform datatype");
            // Inside the switch, continue applies to the enclosing for loop, so the register gets
            // no entry and the walk goes on.
            continue;
        }
        char* name = RegisterName(ctx, item->regtype, item->regnum);
        // Leaves the loop instead of returning, because uniform_count must still be stored:
        // FreeResultParts relies on it to find the names already made.
        if (!name)
            break;
        SHXLAT_uniformInfo& u = r->uniforms[n++];
        u.type = type;
        u.index = item->regnum;
        u.array_count = 0;
        u.constant = 0;
        u.precision = item->precision >= 0 ? item->precision : SHXLAT_PRECISION_MEDIUM;
        u.name = name;
    }
    r->uniform_count = n;
}

// Splits one register list into two arrays, inputs and outputs. Inputs are reported for vertex
// shaders; those of a pixel shader are only checked for an expected register type.
void BuildAttributes(TranslateContext* ctx, SHXLAT_translation* r) {
    int inputs = 0, outputs = 0, listed = 0;
    for (const RegisterList* item = ctx->attributes.next; item; item = item->next) {
        listed++;
        if (IsOutputRegister(item->regtype))
            outputs++;
        else
            inputs++;
    }
    // Checked before allocating anything, so a mismatch leaves both arrays null and both counts 0.
    if (listed != ctx->attribute_count) {
        Fail(ctx, "BUG: mismatched attribute list and count");
        return;
    }
    if (inputs > 0 && ShaderIsVertex(ctx)) {
        r->attributes = static_cast<SHXLAT_attributeInfo*>(Malloc(ctx, sizeof(SHXLAT_attributeInfo) * inputs));
        if (!r->attributes)
            return;
        std::memset(r->attributes, 0, sizeof(SHXLAT_attributeInfo) * inputs);
    }
    if (outputs > 0) {
        r->outputs = static_cast<SHXLAT_attributeInfo*>(Malloc(ctx, sizeof(SHXLAT_attributeInfo) * outputs));
        if (!r->outputs)
            return;
        std::memset(r->outputs, 0, sizeof(SHXLAT_attributeInfo) * outputs);
    }
    for (const RegisterList* item = ctx->attributes.next; item; item = item->next) {
        SHXLAT_attributeInfo* a;
        // The record's own counts serve as write positions, so each entry goes into the next free
        // slot of its array.
        if (IsOutputRegister(item->regtype))
            a = &r->outputs[r->output_count];
        else if (ShaderIsPixel(ctx)) {
            // These three register types are accepted as pixel shader inputs. Anything else
            // records a failure, and either way the register gets no entry.
            if (item->regtype != REG_TYPE_INPUT && item->regtype != REG_TYPE_TEXTURE &&
                item->regtype != REG_TYPE_MISCTYPE)
                Fail(ctx, "BUG: pixel shader with vertex attributes");
            continue;
        } else
            a = &r->attributes[r->attribute_count];
        char* name = RegisterName(ctx, item->regtype, item->regnum);
        if (!name)
            return;
        a->usage = item->usage;
        a->index = item->index;
        a->name = name;
        // The count moves on only after the slot is filled. The early return above therefore
        // leaves counts that match the names to be freed.
        if (IsOutputRegister(item->regtype))
            r->output_count++;
        else
            r->attribute_count++;
    }
}

void BuildSamplers(TranslateContext* ctx, SHXLAT_translation* r) {
    if (ctx->sampler_count == 0)
        return;
    r->samplers = static_cast<SHXLAT_samplerInfo*>(Malloc(ctx, sizeof(SHXLAT_samplerInfo) * ctx->sampler_count));
    if (!r->samplers)
        return;
    std::memset(r->samplers, 0, sizeof(SHXLAT_samplerInfo) * ctx->sampler_count);
    int n = 0;
    for (const RegisterList* item = ctx->samplers.next; item; item = item->next) {
        if (n >= ctx->sampler_count) {
            Fail(ctx, "BUG: mismatched sampler list and count");
            break;
        }
        int type;
        // For sampler registers, index holds the texture type, while regnum holds the sampler
        // number that is reported.
        switch (item->index) {
        case TEXTURE_TYPE_2D:
            type = SHXLAT_SAMPLER_2D;
            break;
        case TEXTURE_TYPE_CUBE:
            type = SHXLAT_SAMPLER_CUBE;
            break;
        case TEXTURE_TYPE_VOLUME:
            type = SHXLAT_SAMPLER_VOLUME;
            break;
        default:
            Fail(ctx, "Unknown sampler type");
            continue;
        }
        char* name = RegisterName(ctx, REG_TYPE_SAMPLER, item->regnum);
        // As with uniforms, breaking out still lets sampler_count be stored for the names made so
        // far.
        if (!name)
            break;
        SHXLAT_samplerInfo& s = r->samplers[n++];
        s.type = type;
        s.index = item->regnum;
        s.name = name;
    }
    r->sampler_count = n;
}

// Turns the linked list into an array in the order the errors are linked. The message strings
// change owner and are not copied; only the list nodes are freed. If the array can't be allocated,
// the list stays with the context and DestroyContext frees it.
void FlattenErrors(TranslateContext* ctx, SHXLAT_translation* r) {
    if (ctx->error_count == 0)
        return;
    r->errors = static_cast<SHXLAT_errorInfo*>(Malloc(ctx, sizeof(SHXLAT_errorInfo) * ctx->error_count));
    if (!r->errors)
        return;
    int n = 0;
    for (ErrorItem* item = ctx->errors_head; item;) {
        ErrorItem* next = item->next;
        r->errors[n].error = item->message;
        r->errors[n].filename = nullptr;
        r->errors[n].error_position = item->position;
        n++;
        Free(ctx, item);
        item = next;
    }
    // Without this, DestroyContext would walk freed nodes and free messages the record now owns.
    ctx->errors_head = ctx->errors_tail = nullptr;
    r->error_count = n;
    ctx->error_count = 0;
}

// Returns either a record the caller must release or the shared out-of-memory record. The order
// matters: the builders can record new failures, so the failure state is worked out again after
// them, and the errors are flattened only then so that those messages are included.
const SHXLAT_translation* BuildResult(TranslateContext* ctx) {
    if (ctx->out_of_memory)
        return &kOutOfMemoryResult;
    SHXLAT_translation* r = static_cast<SHXLAT_translation*>(Malloc(ctx, sizeof(SHXLAT_translation)));
    if (!r)
        return &kOutOfMemoryResult;
    std::memset(r, 0, sizeof(*r));

    bool failed = ctx->failed || ctx->isfail;
    if (!failed) {
        size_t len = 0;
        r->output = BufferMerge(ctx, ctx->sections, SECTION_COUNT, &len);
        // The length field is a signed 32-bit value, so a longer text is reported as INT32_MAX
        // instead of wrapping to a negative number.
        r->output_len = len > size_t(INT32_MAX) ? INT32_MAX : int32_t(len);
        BuildConstants(ctx, r);
        BuildUniforms(ctx, r);
        BuildAttributes(ctx, r);
        BuildSamplers(ctx, r);
        // Tested again because a builder may have failed on a shader that parsed without errors.
        failed = ctx->failed || ctx->isfail || ctx->out_of_memory;
    }
    FlattenErrors(ctx, r);

    // out_of_memory is tested apart from failed, since FlattenErrors may have allocated after
    // failed was computed.
    if (!failed && !ctx->out_of_memory) {
        if (ctx->swizzles_count > 0) {
            // Copied because the context only points at the caller's array, which need not outlive
            // the call, while the record frees its own.
            r->swizzles =
                static_cast<SHXLAT_swizzleInfo*>(Malloc(ctx, sizeof(SHXLAT_swizzleInfo) * size_t(ctx->swizzles_count)));
            if (r->swizzles) {
                std::memcpy(r->swizzles, ctx->swizzles, sizeof(SHXLAT_swizzleInfo) * size_t(ctx->swizzles_count));
                r->swizzle_count = ctx->swizzles_count;
            }
        }
        // Ownership moves to the record. Clearing the context's pointers below keeps
        // DestroyContext from freeing the same data.
        r->symbols = ctx->symbols;
        r->symbol_count = ctx->symbol_count;
        ctx->symbols = nullptr;
        ctx->symbol_count = 0;
        r->preshader = ctx->preshader;
        ctx->preshader = nullptr;
        // Points at the profile's own string, so FreeResultParts does not free it.
        r->profile = ctx->profile->name;
        r->instruction_count = ctx->instruction_count;
        r->shader_type = ctx->shader_type;
        r->major_ver = ctx->major_ver;
        r->minor_ver = ctx->minor_ver;
    }
    // Also catches a failed allocation in the block above. A failed record keeps its errors but
    // loses its output, lists and version fields.
    if (failed || ctx->out_of_memory) {
        FreeResultParts(ctx->free_hook, ctx->hook_data, r);
        r->profile = nullptr;
        r->instruction_count = r->shader_type = r->major_ver = r->minor_ver = 0;
        if (ctx->out_of_memory) {
            // The record is being given up for the shared one, so the messages it took over must
            // be freed first; the context no longer lists them.
            FreeErrors(ctx->free_hook, ctx->hook_data, r);
            Free(ctx, r);
            return &kOutOfMemoryResult;
        }
    }
    // Null hooks tell SHXLAT_freeTranslation that the default allocator was used. The hook data is
    // stored in either case.
    r->malloc = ctx->user_hooks ? ctx->malloc_hook : nullptr;
    r->free = ctx->user_hooks ? ctx->free_hook : nullptr;
    r->malloc_data = ctx->hook_data;
    return r;
}

}  // namespace

// Gives access to the record that SHXLAT_freeTranslation recognises by address and leaves alone.
const SHXLAT_translation* OutOfMemoryResult() {
    return &kOutOfMemoryResult;
}

// Only records an error naming the profile and produces no text. The context must already have its
// profile set.
void UnbuiltProfileStart(TranslateContext* ctx, const char*) {
    Failf(ctx, "Profile '%s' output not built", ctx->profile->name);
}

// Matching is exact and case-sensitive: "nv2" becomes "arb1", while "NV2" finds nothing. Null
// gives null, which Translate reports as an error in the result record.
const TranslatorProfile* FindProfile(const char* requested) {
    if (!requested)
        return nullptr;
    const char* name = requested;
    for (const ProfileAlias& alias : kProfileAliases)
        if (std::strcmp(alias.from, requested) == 0) {
            name = alias.to;
            break;
        }
    for (const TranslatorProfile* profile : kProfiles)
        if (std::strcmp(profile->name, name) == 0)
            return profile;
    return nullptr;
}

// Common path of both entry points: set up a context, parse, build the record, destroy the
// context. It does not return null; an unknown profile gives a record carrying an error, so
// callers must look at the errors rather than the pointer.
static const SHXLAT_translation* Translate(const TranslatorProfile* profile, const char* requested, const void* tokens,
                                           unsigned int byte_count, const SHXLAT_swizzleInfo* swizzles,
                                           unsigned int swizzle_count, SHXLAT_mallocHook malloc_hook,
                                           SHXLAT_freeHook free_hook, void* hook_data) {
    // The hooks must come as a pair or not at all, since memory from one allocator can't be
    // released by another.
    if ((malloc_hook == nullptr) != (free_hook == nullptr))
        return &kOutOfMemoryResult;
    const bool user_hooks = malloc_hook != nullptr;
    if (!user_hooks) {
        // The defaults ignore the hook data; the record still reports what the caller gave.
        malloc_hook = DefaultMalloc;
        free_hook = DefaultFree;
    }
    TranslateContext* ctx = static_cast<TranslateContext*>(malloc_hook(sizeof(TranslateContext), hook_data));
    if (!ctx)
        return &kOutOfMemoryResult;
    // Everything not set below starts as null, 0 or an empty list, which DestroyContext depends on
    // if setup stops early.
    std::memset(ctx, 0, sizeof(*ctx));
    ctx->malloc_hook = malloc_hook;
    ctx->free_hook = free_hook;
    ctx->hook_data = hook_data;
    ctx->user_hooks = user_hooks;
    ctx->error_position = SHXLAT_POSITION_BEFORE;
    ctx->endline = "\n";
    ctx->endline_len = 1;
    ctx->default_array_precision = -1;
    ctx->previous_opcode = OPCODE_NONE;
    ctx->current_opcode = OPCODE_NONE;
    ctx->orig_tokens = ctx->tokens = static_cast<const unsigned char*>(tokens);
    // Tokens are 4 bytes and a trailing partial one is dropped: 10 bytes give 2 tokens. Null
    // tokens give a count of 0 whatever byte_count says.
    ctx->orig_tokencount = ctx->tokencount = tokens ? byte_count / 4 : 0;
    ctx->swizzles = swizzles;
    // Clamped to INT_MAX / 16, which is 134217727 for a 32-bit int, so the unsigned count fits the
    // signed field. A null array forces the count to 0.
    ctx->swizzles_count = swizzles ? int(swizzle_count > unsigned(INT_MAX / 16) ? INT_MAX / 16 : swizzle_count) : 0;
    ctx->requested_profile = requested ? requested : "";
    ctx->profile = profile;
    ctx->output = SECTION_MAIN_BODY;
    // The main body section is obtained before parsing because it is the current output. If that
    // fails, the context is already complete enough for DestroyContext.
    if (!GetSection(ctx, SECTION_MAIN_BODY)) {
        DestroyContext(ctx);
        return &kOutOfMemoryResult;
    }

    if (!profile)
        Failf(ctx, "Profile '%s' is unknown or unsupported", ctx->requested_profile);
    else {
        for (int i = 0; i < ctx->swizzles_count; i++) {
            const unsigned char* s = ctx->swizzles[i].swizzle;
            // Each entry selects one of four components, so 0 to 3 are the valid values. The first
            // bad entry ends the check, so this error is recorded once at most; ParseShader is
            // still called.
            if (s[0] > 3 || s[1] > 3 || s[2] > 3 || s[3] > 3) {
                Fail(ctx, "invalid swizzle");
                break;
            }
        }
        ParseShader(ctx);
    }

    // Must run before DestroyContext, because it takes the messages, symbols and preshader out of
    // the context.
    const SHXLAT_translation* result = BuildResult(ctx);
    DestroyContext(ctx);
    return result;
}

// Bypasses FindProfile, so a profile outside the table can be used. A null profile still yields a
// record whose error quotes the requested name.
const SHXLAT_translation* TranslateWithProfile(const TranslatorProfile* profile, const char* requested,
                                               const void* tokens, unsigned int byte_count,
                                               const SHXLAT_swizzleInfo* swizzles, unsigned int swizzle_count,
                                               SHXLAT_mallocHook malloc_hook, SHXLAT_freeHook free_hook,
                                               void* hook_data) {
    return Translate(profile, requested, tokens, byte_count, swizzles, swizzle_count, malloc_hook, free_hook,
                     hook_data);
}

}  // namespace shaderxlat

using namespace shaderxlat;

// Passes the name twice: once resolved to a profile, and once as given, so that an unknown name is
// quoted in the error as the caller wrote it.
const SHXLAT_translation* SHXLAT_translate(const char* profile, const void* tokens, unsigned int byte_count,
                                           const SHXLAT_swizzleInfo* swizzles, unsigned int swizzle_count,
                                           SHXLAT_mallocHook malloc_hook, SHXLAT_freeHook free_hook, void* hook_data) {
    return Translate(FindProfile(profile), profile, tokens, byte_count, swizzles, swizzle_count, malloc_hook, free_hook,
                     hook_data);
}

void SHXLAT_freeTranslation(const SHXLAT_translation* result) {
    // The shared record is constant static data with no free hook. Without this test it would be
    // passed to DefaultFree.
    if (!result || result == &kOutOfMemoryResult)
        return;
    SHXLAT_translation* r = const_cast<SHXLAT_translation*>(result);
    // Memory must go back through the allocator that supplied it, so the hooks saved by
    // BuildResult are used, or the default when none were given. Both are copied to locals before
    // the record is freed.
    SHXLAT_freeHook f = r->free ? r->free : DefaultFree;
    void* d = r->free ? r->malloc_data : nullptr;
    FreeResultParts(f, d, r);
    FreeErrors(f, d, r);
    // Last, because the calls above read their pointers and counts from the record.
    f(r, d);
}
