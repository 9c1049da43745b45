// Shared services of the translator: allocation through the caller's hooks, error recording,
// text sections, register lists and the constant table reader.
#include "d3d9/shader/shaderxlat_common.h"
#include "foundation/LittleEndian.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace shaderxlat {

// --- allocation -------------------------------------------------------------------------

void* DefaultMalloc(size_t bytes, void*) {
    // malloc may answer a request for 0 bytes with null, which Malloc() below would take for
    // exhausted memory; asking for at least one byte rules that out.
    return std::malloc(bytes ? bytes : 1);
}

void DefaultFree(void* block, void*) {
    std::free(block);
}

// The first failed allocation sets ctx->out_of_memory, and from then on each call returns null
// without asking the hook again. A caller can therefore stop quietly on null: the flag already
// carries the reason.
void* Malloc(TranslateContext* ctx, size_t bytes) {
    if (ctx->out_of_memory)
        return nullptr;
    void* block = ctx->malloc_hook(bytes, ctx->hook_data);
    if (!block)
        ctx->out_of_memory = 1;
    return block;
}

// Null is filtered here so that callers can pass an optional block without a test, and the
// caller's hook is not handed a null from here.
void Free(TranslateContext* ctx, void* block) {
    if (block)
        ctx->free_hook(block, ctx->hook_data);
}

// The copy includes the terminating NUL. `text` must not be null; the result is null only when
// memory ran out.
char* StrDup(TranslateContext* ctx, const char* text) {
    const size_t len = std::strlen(text);
    char* copy = static_cast<char*>(Malloc(ctx, len + 1));
    if (copy)
        std::memcpy(copy, text, len + 1);
    return copy;
}

// --- errors -----------------------------------------------------------------------------

static void AppendError(TranslateContext* ctx, char* message) {
    // Takes ownership of `message`: it ends up in the list, or is freed here when no item can be
    // allocated. The position is copied from ctx->error_position now, so that field must already
    // describe the token at fault.
    ErrorItem* item = static_cast<ErrorItem*>(Malloc(ctx, sizeof(ErrorItem)));
    if (!item) {
        Free(ctx, message);
        return;
    }
    item->message = message;
    item->position = ctx->error_position;
    item->next = nullptr;
    // Appending at the tail keeps the errors in the order in which they were recorded.
    if (ctx->errors_tail)
        ctx->errors_tail->next = item;
    else
        ctx->errors_head = item;
    ctx->errors_tail = item;
    ctx->error_count++;
}

// The flags are set before the memory test, so a failure is registered even when its message
// cannot be stored. OutputLine() and OutputBlankLine() write nothing while isfail is set.
void Fail(TranslateContext* ctx, const char* message) {
    ctx->isfail = 1;
    ctx->failed = 1;
    if (ctx->out_of_memory)
        return;
    char* copy = StrDup(ctx, message);
    if (copy)
        AppendError(ctx, copy);
}

// Formatting goes into a scratch area of this size first; a longer text is formatted again into a
// block of its exact length.
static const size_t kFormatScratch = 128;

// Formats into `scratch` (kFormatScratch bytes) or, for a longer text, into a new block (*block,
// for the caller to free). Returns the text with its length in *length; null when the format
// fails (*length is then negative) or memory ran out.
static const char* FormatText(TranslateContext* ctx, char* scratch, char** block, int* length, const char* format,
                              va_list ap) {
    *block = nullptr;
    // The first vsnprintf uses up the argument list it is given. It works on a copy so that `ap`
    // is still at its start for the second pass into the exact block.
    va_list copy;
    va_copy(copy, ap);
    *length = std::vsnprintf(scratch, kFormatScratch, format, copy);
    va_end(copy);
    if (*length < 0)
        return nullptr;
    // vsnprintf returns the full length without the NUL, even when it had to cut the text. 127
    // characters plus the NUL just fit the 128 bytes of scratch; 128 characters need a block of
    // 129.
    if (size_t(*length) < kFormatScratch)
        return scratch;
    *block = static_cast<char*>(Malloc(ctx, size_t(*length) + 1));
    if (!*block)
        return nullptr;
    std::vsnprintf(*block, size_t(*length) + 1, format, ap);
    return *block;
}

// The formatted text as a new block (null when memory ran out).
static char* FormatBlock(TranslateContext* ctx, const char* format, va_list ap) {
    char scratch[kFormatScratch];
    char* block = nullptr;
    int len = 0;
    const char* text = FormatText(ctx, scratch, &block, &len, format, ap);
    // A format that cannot be expanded still yields a text, an empty one, so that Failf() records
    // an error with its position rather than dropping it.
    if (len < 0)
        return StrDup(ctx, "");
    // Covers two cases with one return: with no text, memory ran out and `block` is null; with a
    // block, the long text already sits in memory the caller may keep.
    if (!text || block)
        return block;
    // A short text lives in the local scratch array, which ends with this function, so it has to
    // be copied out.
    block = static_cast<char*>(Malloc(ctx, size_t(len) + 1));
    if (block)
        std::memcpy(block, scratch, size_t(len) + 1);
    return block;
}

// Works like Fail(), but the message block comes from FormatBlock() and is handed straight to
// AppendError(), which then owns it.
void Failf(TranslateContext* ctx, const char* format, ...) {
    ctx->isfail = 1;
    ctx->failed = 1;
    if (ctx->out_of_memory)
        return;
    va_list ap;
    va_start(ap, format);
    char* message = FormatBlock(ctx, format, ap);
    va_end(ap);
    if (message)
        AppendError(ctx, message);
}

// --- text -------------------------------------------------------------------------------

static TextBlock* NewBlock(TranslateContext* ctx, size_t capacity) {
    // Header and text share one allocation: the offset of `data` gives the size of the header, and
    // `capacity` bytes follow it. Freeing the block therefore frees its text too.
    TextBlock* block = static_cast<TextBlock*>(Malloc(ctx, offsetof(TextBlock, data) + capacity));
    if (block) {
        block->next = nullptr;
        block->used = 0;
        block->capacity = capacity;
    }
    return block;
}

// Fills the free space of the last block first and puts the rest into one new block. With 250 of
// 256 bytes used, appending 20 bytes puts 6 in the old block and 14 in a new one. `total` grows
// with each part, so it matches the stored bytes even if the second allocation fails.
bool BufferAppend(TranslateContext* ctx, TextBuffer* buffer, const char* data, size_t len) {
    if (ctx->out_of_memory)
        return false;
    TextBlock* tail = buffer->tail;
    if (tail && tail->used < tail->capacity) {
        const size_t n = len < tail->capacity - tail->used ? len : tail->capacity - tail->used;
        std::memcpy(tail->data + tail->used, data, n);
        tail->used += n;
        buffer->total += n;
        data += n;
        len -= n;
    }
    if (len == 0)
        return true;
    // Small pieces share blocks of 256 bytes; a longer remainder gets a block of exactly its size,
    // so one new block is enough for it.
    TextBlock* block = NewBlock(ctx, len > 256 ? len : 256);
    if (!block)
        return false;
    std::memcpy(block->data, data, len);
    block->used = len;
    if (tail)
        tail->next = block;
    else
        buffer->head = block;
    buffer->tail = block;
    buffer->total += len;
    return true;
}

// Joins the buffers in array order into one new NUL-terminated block, measuring first and copying
// second. Null entries are skipped, which lets sections that were not created be passed as they
// are. The buffers stay intact and still need BufferDestroy(); *len excludes the NUL and is set
// only on success.
char* BufferMerge(TranslateContext* ctx, TextBuffer* const* buffers, int count, size_t* len) {
    size_t total = 0;
    for (int i = 0; i < count; i++)
        if (buffers[i])
            total += buffers[i]->total;
    char* text = static_cast<char*>(Malloc(ctx, total + 1));
    if (!text)
        return nullptr;
    char* p = text;
    for (int i = 0; i < count; i++)
        if (buffers[i])
            for (const TextBlock* b = buffers[i]->head; b; b = b->next) {
                std::memcpy(p, b->data, b->used);
                p += b->used;
            }
    *p = '\0';
    *len = total;
    return text;
}

void BufferDestroy(TranslateContext* ctx, TextBuffer* buffer) {
    if (!buffer)
        return;
    for (TextBlock* b = buffer->head; b;) {
        // The link has to be read before the block that holds it is freed.
        TextBlock* next = b->next;
        Free(ctx, b);
        b = next;
    }
    Free(ctx, buffer);
}

// A section's buffer is created on first use, so an untouched section stays null in ctx->sections.
// Null is returned for a number out of range or when memory ran out.
TextBuffer* GetSection(TranslateContext* ctx, int section) {
    if (section < 0 || section >= SECTION_COUNT)
        return nullptr;
    if (!ctx->sections[section]) {
        TextBuffer* buffer = static_cast<TextBuffer*>(Malloc(ctx, sizeof(TextBuffer)));
        if (!buffer)
            return nullptr;
        buffer->head = buffer->tail = nullptr;
        buffer->total = 0;
        ctx->sections[section] = buffer;
    }
    return ctx->sections[section];
}

// Writes one line to the current section: a tab per indent level, the formatted text, then
// ctx->endline. The format should not carry its own line end.
void OutputLine(TranslateContext* ctx, const char* format, ...) {
    if (ctx->isfail || ctx->out_of_memory)
        return;
    TextBuffer* buffer = GetSection(ctx, ctx->output);
    if (!buffer)
        return;
    for (int i = 0; i < ctx->indent; i++)
        if (!BufferAppend(ctx, buffer, "\t", 1))
            return;
    char scratch[kFormatScratch];
    char* block = nullptr;
    int len = 0;
    va_list ap;
    va_start(ap, format);
    const char* text = FormatText(ctx, scratch, &block, &len, format, ap);
    va_end(ap);
    if (!text)
        return;
    BufferAppend(ctx, buffer, text, size_t(len));
    // `block` is null when the text fitted the scratch area, and Free() ignores null.
    Free(ctx, block);
    BufferAppend(ctx, buffer, ctx->endline, ctx->endline_len);
}

void OutputBlankLine(TranslateContext* ctx) {
    if (ctx->isfail || ctx->out_of_memory)
        return;
    TextBuffer* buffer = GetSection(ctx, ctx->output);
    if (buffer)
        BufferAppend(ctx, buffer, ctx->endline, ctx->endline_len);
}

// Saves the current section and indent, then sends the following lines to `section` from the left
// margin. Each successful push needs one PopOutput() to return to the earlier section at its old
// indent.
void PushOutput(TranslateContext* ctx, int section) {
    // Redirections nest at most twice; a deeper push is a profile bug and is refused rather
    // than writing past the stack.
    if (ctx->output_stack_len >= 2) {
        Fail(ctx, "BUG: output stack overflow");
        return;
    }
    ctx->output_stack[ctx->output_stack_len] = ctx->output;
    ctx->indent_stack[ctx->output_stack_len] = ctx->indent;
    ctx->output_stack_len++;
    // Creates the buffer already at this point, so the section exists even if no line is written
    // to it. The result is not needed because OutputLine() looks the section up itself.
    GetSection(ctx, section);
    ctx->output = section;
    ctx->indent = 0;
}

void PopOutput(TranslateContext* ctx) {
    if (ctx->output_stack_len <= 0) {
        Fail(ctx, "BUG: output stack underflow");
        return;
    }
    ctx->output_stack_len--;
    ctx->output = ctx->output_stack[ctx->output_stack_len];
    ctx->indent = ctx->indent_stack[ctx->output_stack_len];
}

// --- registers ----------------------------------------------------------------------------

bool IsOutputRegister(int regtype) {
    switch (regtype) {
    case REG_TYPE_RASTOUT:
    case REG_TYPE_ATTROUT:
    case REG_TYPE_TEXCRDOUT:
    case REG_TYPE_COLOROUT:
    case REG_TYPE_DEPTHOUT:
        return true;
    default:
        return false;
    }
}

// Tells whether a register holds one value rather than a vector. The answer can depend on the
// shader type and, for vertex outputs, on the declarations already recorded in ctx->attributes, so
// those must be added before asking.
bool IsScalar(TranslateContext* ctx, int shader_type, int regtype, int regnum) {
    switch (regtype) {
    case REG_TYPE_DEPTHOUT:
    case REG_TYPE_CONSTBOOL:
    case REG_TYPE_LOOP:
        return true;
    case REG_TYPE_MISCTYPE:
        return regnum == MISCTYPE_TYPE_FACE;
    case REG_TYPE_PREDICATE:
        return shader_type == SHXLAT_TYPE_PIXEL;
    case REG_TYPE_OUTPUT:
        // uses_pointsize is set by AddAttributeRegister() for a point size output; while it is
        // clear, no recorded output can match and the list search is skipped.
        if (shader_type == SHXLAT_TYPE_VERTEX && ctx->uses_pointsize) {
            const RegisterList* reg = RegListFind(&ctx->attributes, regtype, regnum);
            return reg && reg->usage == SHXLAT_USAGE_PSIZE;
        }
        return false;
    default:
        return false;
    }
}

// Sort key with the register number in the upper 16 bits and the type in the lower 16, so lists
// are ordered by number first and type second. Number 2 with type 3 gives 2 * 65536 + 3 = 131075.
// Keys are distinct only while both values fit in 16 bits.
static inline uint32_t RegKey(int regtype, int regnum) {
    return uint32_t(regnum) * 65536u + uint32_t(regtype);
}

static int DeclaredPrecision(const TranslateContext* ctx, int regtype, int regnum) {
    // Binary search; the entries are sorted and the last of equal keys wins.
    int lo = 0, hi = ctx->precision_count;
    // The table must be sorted by this same key, otherwise the halving below can pass over an
    // entry.
    const uint32_t key = RegKey(regtype, regnum);
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (RegKey(ctx->precisions[mid].regtype, ctx->precisions[mid].regnum) <= key)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The loop leaves `lo` at the first entry with a greater key, so the entry before it is the
    // last one not above the key. It may still belong to a smaller key, hence the comparison; -1
    // means that no precision was declared.
    if (lo > 0) {
        const PrecisionEntry& e = ctx->precisions[lo - 1];
        if (e.regtype == regtype && e.regnum == regnum)
            return e.precision;
    }
    return -1;
}

// `head` is only an anchor: its own register fields are not looked at and the entries start at
// head->next. Because the list is in ascending key order, the search can stop at the first greater
// key.
RegisterList* RegListFind(const RegisterList* head, int regtype, int regnum) {
    const uint32_t key = RegKey(regtype, regnum);
    for (RegisterList* item = head->next; item; item = item->next) {
        const uint32_t k = RegKey(item->regtype, item->regnum);
        if (k == key)
            return item;
        if (k > key)
            break;
    }
    return nullptr;
}

// Returns the existing entry untouched if the register is already listed, so repeated calls create
// no duplicates and lose no data. Otherwise a new entry goes in at the place that keeps the keys
// ascending, as RegListFind() relies on. Null means memory ran out.
RegisterList* RegListInsert(TranslateContext* ctx, RegisterList* head, int regtype, int regnum) {
    const uint32_t key = RegKey(regtype, regnum);
    RegisterList* prev = head;
    RegisterList* item = head->next;
    while (item) {
        const uint32_t k = RegKey(item->regtype, item->regnum);
        if (k == key)
            return item;
        if (k > key)
            break;
        prev = item;
        item = item->next;
    }
    RegisterList* node = static_cast<RegisterList*>(Malloc(ctx, sizeof(RegisterList)));
    if (!node)
        return nullptr;
    node->regtype = regtype;
    node->regnum = regnum;
    // -1 equals SHXLAT_USAGE_UNKNOWN, the value for a register that has no declared usage so far.
    node->usage = -1;
    node->index = 0;
    node->writemask = 0;
    node->misc = 0;
    node->array = nullptr;
    // The precision is looked up only when the entry is created, so the precision table has to be
    // filled before the register is first inserted.
    node->precision = DeclaredPrecision(ctx, regtype, regnum);
    node->next = item;
    prev->next = node;
    return node;
}

// Any colour output above number 0 marks the shader as writing several colours. The entry is
// returned so that the caller can fill in more fields; it is null when memory ran out.
RegisterList* SetUsedRegister(TranslateContext* ctx, int regtype, int regnum) {
    if (regtype == REG_TYPE_COLOROUT && regnum > 0)
        ctx->have_multi_color_outputs = 1;
    return RegListInsert(ctx, &ctx->used_registers, regtype, regnum);
}

void SetDefinedRegister(TranslateContext* ctx, int regtype, int regnum) {
    RegListInsert(ctx, &ctx->defined_registers, regtype, regnum);
}

// Declaring the same register again overwrites the earlier usage, index, mask and flags, since the
// insertion returns the existing entry.
void AddAttributeRegister(TranslateContext* ctx, int regtype, int regnum, int usage, int index, int writemask,
                          int flags) {
    RegisterList* item = RegListInsert(ctx, &ctx->attributes, regtype, regnum);
    if (!item)
        return;
    item->usage = usage;
    item->index = index;
    item->writemask = writemask;
    item->misc = flags;
    if (regtype == REG_TYPE_OUTPUT && usage == SHXLAT_USAGE_PSIZE)
        ctx->uses_pointsize = 1;
}

// For samplers the list entry's `index` field holds the texture type, not a usage index.
void AddSampler(TranslateContext* ctx, int regnum, int texture_type) {
    RegisterList* item = RegListInsert(ctx, &ctx->samplers, REG_TYPE_SAMPLER, regnum);
    if (item)
        item->index = texture_type;
}

// Stable merge sort of the constants list by register number.
static ConstantsList* SortConstants(ConstantsList* list) {
    if (!list || !list->next)
        return list;
    // `fast` starts one node ahead so that a list of two splits into one and one. Starting both at
    // the same node would leave the second half empty, and the recursion on the first half would
    // not end.
    ConstantsList* slow = list;
    ConstantsList* fast = list->next;
    while (fast && fast->next) {
        slow = slow->next;
        fast = fast->next->next;
    }
    ConstantsList* second = slow->next;
    slow->next = nullptr;
    ConstantsList* a = SortConstants(list);
    ConstantsList* b = SortConstants(second);
    ConstantsList head;
    ConstantsList* tail = &head;
    while (a && b) {
        // The second half is taken only when strictly smaller; on equal numbers the first half
        // goes first, which is what makes the sort stable.
        if (b->index < a->index) {
            tail->next = b;
            b = b->next;
        } else {
            tail->next = a;
            a = a->next;
        }
        tail = tail->next;
    }
    tail->next = a ? a : b;
    return head.next;
}

// Runs once per context, guarded by the flag, because a second pass would add the same arrays
// again. Constants must all be collected beforehand: one added later is neither sorted nor
// grouped.
void DetermineConstantsArrays(TranslateContext* ctx) {
    if (ctx->determined_constants_arrays)
        return;
    ctx->determined_constants_arrays = 1;
    ctx->constants = SortConstants(ctx->constants);

    // Every run of two or more float constants with consecutive register numbers becomes an
    // array; other constant kinds neither extend nor break a run.
    ConstantsList* start = nullptr;
    int count = 0;
    // The loop takes one extra turn with a null item, which closes a run reaching the end of the
    // list; the break below then leaves it.
    for (ConstantsList* item = ctx->constants;; item = item->next) {
        if (item && item->type != SHXLAT_UNIFORM_FLOAT)
            continue;
        // `count` is the length of the run so far, so start->index + count is the next number
        // expected. For registers 4, 5, 6 and 9, 5 and 6 extend the run to three; 9 is not 7, so
        // an array at 4 with count 3 is made and a new run starts at 9.
        if (item && start && item->index == start->index + count) {
            count++;
            continue;
        }
        if (start && count >= 2) {
            VariableList* var = static_cast<VariableList*>(Malloc(ctx, sizeof(VariableList)));
            if (!var)
                return;
            var->type = SHXLAT_UNIFORM_FLOAT;
            var->index = start->index;
            var->count = count;
            // Points into ctx->constants rather than to a copy. Entries of other kinds may lie
            // between the run's floats in that list, so a walk from here has to check the type.
            var->constant = start;
            var->used = 0;
            var->emit_position = -1;
            var->next = ctx->variables;
            ctx->variables = var;
        }
        if (!item)
            break;
        start = item;
        count = 1;
    }
}

// --- constant table -----------------------------------------------------------------------

using LittleEndian::Read16;
using LittleEndian::Read32;

// A NUL-terminated text that starts inside the block and ends inside it.
static bool TextInside(const unsigned char* data, uint32_t bytes, uint32_t offset) {
    // The offset is tested first, so the subtraction cannot wrap and memchr searches only bytes
    // within the block.
    return offset < bytes && std::memchr(data + offset, 0, bytes - offset) != nullptr;
}

namespace {
// Limits for the recursion through structure members: cycles in the type records and
// exponential fan-out must not exhaust the stack or memory.
const int kMaxTypeDepth = 16;
const int kMaxTypeRecords = 65536;

// One reader serves all symbols of a table, so the record budget applies to the table as a whole
// and not to each symbol.
struct CtabReader {
    TranslateContext* ctx;
    const unsigned char* data;
    uint32_t bytes;
    int records;  // type records read so far
};
}  // namespace

// Frees a type's members depth first. Null names and null member arrays are accepted because a
// read that stopped halfway leaves zeroed entries behind.
static void FreeTypeInfo(SHXLAT_freeHook free_hook, void* hook_data, SHXLAT_symbolTypeInfo* info) {
    if (!info->members)
        return;
    for (int i = 0; i < info->member_count; i++) {
        if (info->members[i].name)
            free_hook(const_cast<char*>(info->members[i].name), hook_data);
        FreeTypeInfo(free_hook, hook_data, &info->members[i].info);
    }
    free_hook(info->members, hook_data);
    info->members = nullptr;
}

// Needs only the hooks, not a context. `count` must be the length of the array as allocated;
// entries that were zeroed but not filled do no harm.
void FreeSymbols(SHXLAT_freeHook free_hook, void* hook_data, SHXLAT_symbolInfo* symbols, int count) {
    if (!symbols)
        return;
    for (int i = 0; i < count; i++) {
        if (symbols[i].name)
            free_hook(const_cast<char*>(symbols[i].name), hook_data);
        FreeTypeInfo(free_hook, hook_data, &symbols[i].info);
    }
    free_hook(symbols, hook_data);
}

void FreePreshader(SHXLAT_freeHook free_hook, void* hook_data, SHXLAT_preshaderInfo* preshader) {
    if (!preshader)
        return;
    if (preshader->literals)
        free_hook(preshader->literals, hook_data);
    if (preshader->instructions)
        free_hook(preshader->instructions, hook_data);
    FreeSymbols(free_hook, hook_data, preshader->symbols, preshader->symbol_count);
    free_hook(preshader, hook_data);
}

// Reads a type record; false (without recording) when it is corrupt or memory ran out.
static bool ReadTypeInfo(CtabReader& r, uint32_t offset, int depth, SHXLAT_symbolTypeInfo* info) {
    std::memset(info, 0, sizeof(*info));
    if (depth > kMaxTypeDepth || ++r.records > kMaxTypeRecords)
        return false;
    // The sum is formed in 64 bits: in 32 bits an offset of 0xFFFFFFF8 plus 16 would wrap to 8 and
    // pass the test.
    if (uint64_t(offset) + 16 > r.bytes)
        return false;
    const unsigned char* t = r.data + offset;
    info->parameter_class = Read16(t + 0);
    info->parameter_type = Read16(t + 2);
    info->rows = Read16(t + 4);
    info->columns = Read16(t + 6);
    info->elements = Read16(t + 8);
    const uint32_t members = Read16(t + 10);
    const uint32_t member_info = Read32(t + 12);
    if (uint64_t(offset) + 16 + 8ull * members > r.bytes)
        return false;
    if (members == 0)
        return true;
    if (uint64_t(member_info) + 8ull * members > r.bytes)
        return false;
    // Member records count against the budget before they are allocated, so that shared or
    // nested type records cannot multiply the memory taken.
    r.records += int(members);
    if (r.records > kMaxTypeRecords)
        return false;
    info->members = static_cast<SHXLAT_structMemberInfo*>(Malloc(r.ctx, sizeof(SHXLAT_structMemberInfo) * members));
    if (!info->members)
        return false;
    // Clearing the array and setting member_count before any member is read keeps the tree fit for
    // FreeTypeInfo() at every early return below.
    std::memset(info->members, 0, sizeof(SHXLAT_structMemberInfo) * members);
    info->member_count = int(members);
    for (uint32_t i = 0; i < members; i++) {
        // A member record is two words, the offset of its name and that of its type record, both
        // counted from the start of the block.
        const unsigned char* m = r.data + member_info + 8 * i;
        const uint32_t name = Read32(m);
        const uint32_t type = Read32(m + 4);
        if (!TextInside(r.data, r.bytes, name))
            return false;
        info->members[i].name = StrDup(r.ctx, reinterpret_cast<const char*>(r.data + name));
        if (!info->members[i].name)
            return false;
        if (!ReadTypeInfo(r, type, depth + 1, &info->members[i].info))
            return false;
    }
    return true;
}

// `data` starts just after the "CTAB" word, and the offsets in the table count from there. On
// success the caller owns *symbols and releases it with FreeSymbols(); an empty table gives null
// and 0. On failure both outputs stay null and 0; corrupt data records an error, while exhausted
// memory only leaves its flag set.
bool ParseConstantTable(TranslateContext* ctx, const unsigned char* data, uint32_t bytes, uint32_t version,
                        bool set_variables, int* symbol_count, SHXLAT_symbolInfo** symbols) {
    *symbol_count = 0;
    *symbols = nullptr;
    // The block with its "CTAB" word must hold at least the header.
    if (uint64_t(bytes) + 4 < 32) {
        Fail(ctx, "Truncated CTAB data");
        return false;
    }
    // The header is seven words, 28 bytes, which the length test above has made sure are present.
    const uint32_t size = Read32(data + 0);
    const uint32_t creator = Read32(data + 4);
    const uint32_t table_version = Read32(data + 8);
    const uint32_t constants = Read32(data + 12);
    const uint32_t constant_info = Read32(data + 16);
    const uint32_t target = Read32(data + 24);
    if (size != 28 || creator >= bytes || table_version != version ||
        uint64_t(constant_info) + 20ull * constants > bytes || !TextInside(data, bytes, target)) {
        Fail(ctx, "Shader has corrupt CTAB data");
        return false;
    }

    SHXLAT_symbolInfo* list = nullptr;
    if (constants > 0) {
        // The range check above limits the count to what fits in the block at 20 bytes a record,
        // so a made-up count cannot ask for an arbitrary amount of memory.
        list = static_cast<SHXLAT_symbolInfo*>(Malloc(ctx, sizeof(SHXLAT_symbolInfo) * constants));
        if (!list)
            return false;
        // Zeroing lets FreeSymbols() run over all `constants` entries even when the loop below
        // stops after a few.
        std::memset(list, 0, sizeof(SHXLAT_symbolInfo) * constants);
    }
    CtabReader reader{ctx, data, bytes, 0};
    bool ok = true;
    for (uint32_t i = 0; i < constants && ok; i++) {
        const unsigned char* c = data + constant_info + 20 * i;
        const uint32_t name = Read32(c + 0);
        const uint32_t regset = Read16(c + 4);
        const uint32_t regidx = Read16(c + 6);
        const uint32_t regcount = Read16(c + 8);
        const uint32_t typeinfo = Read32(c + 12);
        const uint32_t defaultvalue = Read32(c + 16);
        // The default value's offset is only checked for range; the value itself is not reported.
        // Register sets 0 to 3 are the ones SHXLAT_symbolRegisterSet names.
        if (!TextInside(data, bytes, name) || defaultvalue >= bytes || regset > 3) {
            ok = false;
            break;
        }
        SHXLAT_symbolInfo* sym = &list[i];
        sym->register_set = int(regset);
        sym->register_index = int(regidx);
        sym->register_count = int(regcount);
        sym->name = StrDup(ctx, reinterpret_cast<const char*>(data + name));
        if (!sym->name || !ReadTypeInfo(reader, typeinfo, 0, &sym->info))
            ok = false;
    }
    if (!ok) {
        FreeSymbols(ctx->free_hook, ctx->hook_data, list, int(constants));
        // A failed allocation also ends up here, and must not be reported as corrupt data.
        if (!ctx->out_of_memory)
            Fail(ctx, "Shader has corrupt CTAB data");
        return false;
    }

    if (set_variables) {
        for (uint32_t i = 0; i < constants; i++) {
            int type;
            switch (list[i].register_set) {
            case SHXLAT_SYMREGSET_BOOL:
                type = SHXLAT_UNIFORM_BOOL;
                break;
            case SHXLAT_SYMREGSET_INT4:
                type = SHXLAT_UNIFORM_INT;
                break;
            case SHXLAT_SYMREGSET_FLOAT4:
                type = SHXLAT_UNIFORM_FLOAT;
                break;
            // Samplers get no variable entry; the continue goes on to the next symbol of the
            // enclosing loop.
            default:
                continue;
            }
            VariableList* var = static_cast<VariableList*>(Malloc(ctx, sizeof(VariableList)));
            if (!var)
                break;
            var->type = type;
            // The variable covers the symbol's whole register range: a float symbol at register 10
            // with count 4 stands for registers 10 to 13.
            var->index = list[i].register_index;
            var->count = list[i].register_count;
            // Null sets these entries apart from the arrays of DetermineConstantsArrays(), which
            // point to their first defined constant.
            var->constant = nullptr;
            var->used = 0;
            var->emit_position = -1;
            var->next = ctx->variables;
            ctx->variables = var;
        }
    }
    *symbol_count = int(constants);
    *symbols = list;
    return true;
}

}  // namespace shaderxlat
