#include "d3d9/shader/ShaderAssemble.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Limits of one operand: its register name (without swizzle, '-', '[' and ']') and the
// component letters after its '.'.
const size_t kMaxRegisterName = 31;
const size_t kMaxComponents = 32;

// "#define" substitution ends here: a define whose value holds its own name (or a cycle of
// defines) would otherwise substitute forever. A token that needs more is refused.
const int kMaxSubstitutions = 256;
const size_t kMaxTokenLength = 1024;

// Register numbers and usage indices must fit their token fields.
const long kMaxRegisterNumber = 2047;
const long kMaxUsageIndex = 15;

const DWORD kEndToken = 0x0000FFFF;

typedef std::vector<std::string> Line;

struct _DefineNode {
    std::string name;
    std::string value;
};

struct _ArgReg {
    int32_t type;
    int32_t number;
    int32_t mask;               // write mask of a destination, swizzle of a source
    int32_t modifier;           // bit 0: negate (source) or saturate (destination)
    int32_t relative;           // source read through an index register: 1 a0, 2 aL
    int32_t relativeComponent;  // a0's component (0..3)
};

struct Mnemonic {
    const char* text;
    int operands;
    DWORD opcode;
};

// Tested in this order, each by a plain substring test of the mnemonic token: "mova" must
// precede "mov", and "mov_sat", "mul_pp" or "texldp" are found as "mov", "mul" and "texld".
const Mnemonic kMnemonics[] = {
    {"mova", 2, 46}, {"mov", 2, 1},     {"add", 3, 2},    {"sub", 3, 2},   {"mad", 4, 4},   {"mul", 3, 5},
    {"rcp", 2, 6},   {"rsq", 2, 7},     {"dp3", 3, 8},    {"dp4", 3, 9},   {"min", 3, 10},  {"max", 3, 11},
    {"slt", 3, 12},  {"sge", 3, 13},    {"exp", 2, 14},   {"log", 2, 15},  {"lit", 2, 16},  {"dst", 3, 17},
    {"lrp", 4, 18},  {"frc", 2, 19},    {"m4x4", 3, 20},  {"m4x3", 3, 21}, {"m3x4", 3, 22}, {"m3x3", 3, 23},
    {"m3x2", 3, 24}, {"dcl", 1, 31},    {"pow", 3, 32},   {"crs", 3, 33},  {"sgn", 4, 34},  {"abs", 2, 35},
    {"nrm", 2, 36},  {"sincos", 4, 37}, {"texld", 3, 66}, {"cnd", 4, 80},  {"cmp", 4, 88},
};
const DWORD kOpcodeDcl = 31;

bool contains(const std::string& s, const char* what) {
    return s.find(what) != std::string::npos;
}

// Splits the text into lines of tokens. Directive lines go to the define list instead.
// Returns false when the text uses a directive the assembler cannot honour.
bool readLines(const char* text, UINT length, std::vector<Line>& lines, std::vector<_DefineNode>& defines) {
    Line tokens;
    std::string token;
    bool commentStarted = false;
    int bracketDepth = 0;  // inside "[...]" blanks separate nothing: "c[a0.x + 14]" is one token

    auto endToken = [&]() {
        if (!token.empty()) {
            tokens.push_back(token);
            token.clear();
        }
    };
    auto endLine = [&]() -> bool {
        endToken();
        commentStarted = false;
        bracketDepth = 0;
        if (tokens.empty()) {
            return true;
        }
        if (tokens[0][0] != '#') {
            lines.push_back(std::move(tokens));
            tokens.clear();
            return true;
        }
        bool ok = true;
        if (tokens.size() >= 2) {
            if (tokens[0] == "#define") {
                if (tokens.size() >= 3 && tokens[1] != tokens[2]) {
                    defines.push_back(_DefineNode{tokens[1], tokens[2]});
                }
            } else if (tokens[0] == "#include") {
                // Included files are not read: an assembly that needs one would come out
                // incomplete, so it fails instead.
                ok = false;
            }
        }
        tokens.clear();
        return ok;
    };

    for (UINT i = 0; i < length && text[i] != '\0'; ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (!endLine()) {
                return false;
            }
            continue;
        }
        if (commentStarted) {
            continue;
        }
        if (c == '[') {
            ++bracketDepth;
        } else if (c == ']' && bracketDepth > 0) {
            --bracketDepth;
        }
        if ((c == ' ' || c == '\t') && bracketDepth > 0) {
            continue;
        }
        if (c == ' ' || c == '\t' || c == ',') {
            endToken();
        } else if (c == ';' || c == '/') {
            endToken();
            commentStarted = true;
        } else {
            token.push_back(c);
        }
    }
    return endLine();
}

bool isNameBoundary(char c) {
    return c == '\t' || c == ' ' || c == ',' || c == '-' || c == '.' || c == '[' || c == ']' || c == '+';
}

// Substitutes defines into the token until none applies, then lower-cases it. Returns false
// when the substitution does not come to an end within the limits.
bool substituteAndFold(std::string& token, const std::vector<_DefineNode>& defines) {
    int substitutions = 0;
    bool again = true;
    while (again) {
        again = false;
        for (const _DefineNode& def : defines) {
            size_t at = token.find(def.name);
            if (at == std::string::npos) {
                continue;
            }
            size_t end = at + def.name.size();
            bool startOk = at == 0 || isNameBoundary(token[at - 1]);
            bool endOk = end == token.size() || isNameBoundary(token[end]);
            if (!startOk || !endOk) {
                continue;
            }
            if (++substitutions > kMaxSubstitutions) {
                return false;
            }
            token.replace(at, def.name.size(), def.value);
            if (token.size() > kMaxTokenLength) {
                return false;
            }
            again = true;
            break;
        }
    }
    for (char& c : token) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return true;
}

// Leading decimal digits of s (an optional '+' first, as atoi takes it); none gives 0. Values
// that do not fit the field give -1.
long readNumber(const char* s, long max) {
    if (*s == '+') {
        ++s;
    }
    long value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        value = value * 10 + (*s - '0');
        if (value > max) {
            return -1;
        }
    }
    return value;
}

// The register names the assembler knows, by the text a name holds (tried in this order among
// those that start with the name's first letter): its register type, the number of a register
// that has no number written, and where a written number starts (0: none is read).
struct AssemblerRegisterName {
    const char* text;
    int type;
    int fixedNumber;
    int numberAt;
};

const AssemblerRegisterName kAssemblerRegisterNames[] = {
    {"a0", 3, 0, 0},   {"al", 15, 0, 0},  {"b", 14, 0, 1},     {"c", 2, 0, 1},  {"i", 7, 0, 1},  {"opos", 4, 0, 0},
    {"ofog", 4, 1, 0}, {"opts", 4, 2, 0}, {"odepth", 9, 0, 0}, {"oc", 8, 0, 2}, {"od", 5, 0, 2}, {"ot", 6, 0, 2},
    {"p", 16, 0, 0},   {"r", 0, 0, 1},    {"s", 10, 0, 1},     {"t", 3, 0, 1},  {"v", 1, 0, 1},
};

// Register type and number from a lower-case register name. Returns false for a number that
// does not fit the token's register-number field.
bool registerFromName(const std::string& name, _ArgReg& arg) {
    arg.type = -1;
    arg.number = 0;
    for (const AssemblerRegisterName& known : kAssemblerRegisterNames) {
        if (known.text[0] != name[0] || !contains(name, known.text)) {
            continue;
        }
        arg.type = known.type;
        arg.number = known.fixedNumber;
        if (known.numberAt == 0) {
            return true;
        }
        long number = readNumber(name.c_str() + known.numberAt, kMaxRegisterNumber);
        if (number < 0) {
            return false;
        }
        arg.number = static_cast<int32_t>(number);
        return true;
    }
    return true;
}

// The text between the brackets of "c[a0.x + 14]", "c14[a0.x]", "c[al + 2]" or "c[5]": at most
// one index register (a0 with one component, x when none is named, or the loop counter al) and
// any number of decimal offsets, joined by '+'. Adds the offsets to `offset`; without an index
// register the operand is the plain register they name.
bool parseRelativeIndex(const std::string& inside, _ArgReg& arg, long& offset) {
    size_t start = 0;
    while (start <= inside.size()) {
        size_t end = inside.find('+', start);
        if (end == std::string::npos) {
            end = inside.size();
        }
        const std::string term = inside.substr(start, end - start);
        if (term.empty()) {
            return false;
        }
        if (term[0] >= '0' && term[0] <= '9') {
            for (char c : term) {
                if (c < '0' || c > '9') {
                    return false;
                }
            }
            const long value = readNumber(term.c_str(), kMaxRegisterNumber);
            if (value < 0 || offset + value > kMaxRegisterNumber) {
                return false;
            }
            offset += value;
        } else if (arg.relative != 0) {
            return false;  // a second index register
        } else if (term == "al") {
            arg.relative = 2;
        } else if (term == "a0" || (term.size() == 4 && term.compare(0, 3, "a0.") == 0)) {
            static const char kLetters[] = "xyzw";
            const char* letter = term.size() == 4 ? std::strchr(kLetters, term[3]) : kLetters;
            if (letter == nullptr || *letter == '\0') {
                return false;
            }
            arg.relative = 1;
            arg.relativeComponent = static_cast<int32_t>(letter - kLetters);
        } else {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Parses one operand token (lower case). Returns false when it has an empty register name,
// unbalanced brackets, a name or component list beyond the limits, or a source '.' with no
// component letters after it. A bracketed index is taken on float constant sources only.
bool parseOperand(const std::string& token, bool destination, _ArgReg& arg) {
    std::string text = token;
    std::string inside;
    const size_t open = token.find('[');
    const size_t close = token.find(']');
    const bool indexed = open != std::string::npos;
    if (indexed) {
        if (close == std::string::npos || close < open || token.find('[', open + 1) != std::string::npos ||
            token.find(']', close + 1) != std::string::npos) {
            return false;
        }
        inside = token.substr(open + 1, close - open - 1);
        text = token.substr(0, open) + token.substr(close + 1);
    } else if (close != std::string::npos) {
        return false;
    }

    std::string name;
    int components[kMaxComponents];
    size_t componentCount = 0;
    bool dotSeen = false;
    bool bracketSeen = false;
    int depth = 0;
    arg = _ArgReg{-1, 0, 0, 0, 0, 0};

    for (char c : text) {
        if (c == '[') {
            bracketSeen = true;
            ++depth;
            continue;
        }
        if (c == ']') {
            bracketSeen = true;
            --depth;
            continue;
        }
        if (c == '-') {
            arg.modifier |= 1;
            continue;
        }
        if (!dotSeen) {
            if (c == '.') {
                dotSeen = true;
            } else {
                if (name.size() == kMaxRegisterName) {
                    return false;
                }
                name.push_back(c);
            }
            continue;
        }
        int component;
        switch (c) {
        case 'x':
        case 'r':
            component = 0;
            break;
        case 'y':
        case 'g':
            component = 1;
            break;
        case 'z':
        case 'b':
            component = 2;
            break;
        case 'w':
        case 'a':
            component = 3;
            break;
        default:
            continue;
        }
        if (componentCount == kMaxComponents) {
            return false;
        }
        components[componentCount++] = component;
    }
    if ((bracketSeen && depth != 0) || name.empty()) {
        return false;
    }
    if (!registerFromName(name, arg)) {
        return false;
    }
    if (indexed) {
        long offset = arg.number;
        if (destination || arg.type != 2 || !parseRelativeIndex(inside, arg, offset)) {
            return false;
        }
        arg.number = static_cast<int32_t>(offset);
    }

    if (destination) {
        if (!dotSeen) {
            arg.mask = 0xF;
        } else {
            for (size_t i = 0; i < componentCount; ++i) {
                arg.mask |= 1 << components[i];
            }
        }
    } else if (!dotSeen) {
        arg.mask = 0xE4;
    } else {
        if (componentCount == 0) {
            return false;
        }
        for (size_t i = 0; i < 4; ++i) {
            int component = components[i < componentCount ? i : componentCount - 1];
            arg.mask |= component << (2 * i);
        }
    }
    return true;
}

DWORD registerBits(const _ArgReg& arg) {
    DWORD type = static_cast<DWORD>(arg.type);
    return 0x80000000u | static_cast<DWORD>(arg.number) | ((type & 0x7) << 28) | ((type & 0x18) << 8);
}

DWORD destinationToken(const _ArgReg& arg) {
    return registerBits(arg) | ((static_cast<DWORD>(arg.mask) & 0xF) << 16) |
           ((static_cast<DWORD>(arg.modifier) & 0xF) << 20);
}

DWORD sourceToken(const _ArgReg& arg) {
    return registerBits(arg) | (arg.relative != 0 ? 0x2000u : 0u) | ((static_cast<DWORD>(arg.mask) & 0xFF) << 16) |
           ((static_cast<DWORD>(arg.modifier) & 0xF) << 24);
}

// The token after a relative source from version 2.0 on: the index register with its component
// replicated (the loop counter takes x).
DWORD relativeAddressToken(const _ArgReg& arg) {
    const DWORD component = static_cast<DWORD>(arg.relativeComponent) & 3;
    const DWORD replicate = component | (component << 2) | (component << 4) | (component << 6);
    const _ArgReg index = {arg.relative == 2 ? 15 : 3, 0, 0, 0, 0, 0};
    return registerBits(index) | (replicate << 16);
}

// The declaration token of a "dcl" line, from its mnemonic token. Returns false for a usage
// index that does not fit its field.
bool declarationToken(const std::string& mnemonic, bool pixelShader, DWORD& token) {
    DWORD code = 0;
    long index = 0;
    if (contains(mnemonic, "dcl_2d")) {
        code = 2;
    } else if (contains(mnemonic, "dcl_cube")) {
        code = 3;
    } else if (contains(mnemonic, "dcl_volume")) {
        code = 4;
    } else if (contains(mnemonic, "dcl_position")) {
        code = 0;
    } else if (contains(mnemonic, "dcl_normal")) {
        code = 3;
    } else if (contains(mnemonic, "dcl_color")) {
        code = 10;
        index = readNumber(mnemonic.c_str() + 9, kMaxUsageIndex);
    } else if (contains(mnemonic, "dcl_texcoord")) {
        code = 5;
        index = readNumber(mnemonic.c_str() + 12, kMaxUsageIndex);
    } else if (contains(mnemonic, "dcl_blendweight")) {
        code = 1;
    } else if (contains(mnemonic, "dcl_blendindices")) {
        code = 2;
    }
    if (index < 0) {
        return false;
    }
    if (pixelShader) {
        token = 0x80000000u | (code << 27);
    } else {
        token = 0x80000000u | code | (static_cast<DWORD>(index) << 16);
    }
    return true;
}

// The version token of a version line's first token, or 0 when it is not "ps_M_m"/"vs_M_m".
DWORD versionToken(const std::string& first) {
    if (first.size() < 6 || first[2] != '_' || first[4] != '_') {
        return 0;
    }
    bool pixel = first.compare(0, 2, "ps") == 0;
    DWORD major = static_cast<DWORD>(static_cast<unsigned char>(first[3]) - '0') & 0xFF;
    DWORD minor = first[5] == 'x' ? 1 : static_cast<DWORD>(static_cast<unsigned char>(first[5]) - '0') & 0xFF;
    return (pixel ? 0xFFFF0000u : 0xFFFE0000u) | (major << 8) | minor;
}

bool assembleInstruction(const Line& line, bool pixelShader, DWORD major, std::vector<DWORD>& out) {
    const std::string& mnemonicToken = line[0];
    const Mnemonic* mnemonic = nullptr;
    for (const Mnemonic& m : kMnemonics) {
        if (contains(mnemonicToken, m.text)) {
            mnemonic = &m;
            break;
        }
    }
    if (mnemonic == nullptr) {
        return true;  // not in the subset: skipped
    }
    size_t operandCount = line.size() - 1;
    if (operandCount != static_cast<size_t>(mnemonic->operands)) {
        return false;
    }

    _ArgReg args[4];
    for (size_t i = 0; i < operandCount; ++i) {
        if (!parseOperand(line[i + 1], i == 0, args[i])) {
            return false;
        }
    }
    if (std::strcmp(mnemonic->text, "sub") == 0) {
        args[2].modifier ^= 1;
    }
    if (contains(mnemonicToken, "_sat") && operandCount > 0) {
        args[0].modifier |= 1;
    }

    // Relative reads: constants of vertex shaders. Below 2.0 the index is always a0.x and
    // takes no token of its own; from 2.0 on a token names it.
    DWORD relativeTokens = 0;
    for (size_t i = 1; i < operandCount; ++i) {
        if (args[i].relative == 0) {
            continue;
        }
        if (pixelShader || (major < 2 && (args[i].relative != 1 || args[i].relativeComponent != 0))) {
            return false;
        }
        relativeTokens += major >= 2 ? 1 : 0;
    }

    // The instruction's length field counts its parameter tokens from 2.0 on; below 2.0 the
    // field is reserved and zero, and readers refuse anything else.
    bool dcl = mnemonic->opcode == kOpcodeDcl;
    DWORD following = static_cast<DWORD>(operandCount) + (dcl ? 1 : 0) + relativeTokens;
    out.push_back(mnemonic->opcode | (major >= 2 ? following << 24 : 0));
    if (dcl) {
        DWORD declaration;
        if (!declarationToken(mnemonicToken, pixelShader, declaration)) {
            return false;
        }
        out.push_back(declaration);
    }
    for (size_t i = 0; i < operandCount; ++i) {
        out.push_back(i == 0 ? destinationToken(args[i]) : sourceToken(args[i]));
        if (i > 0 && args[i].relative != 0 && major >= 2) {
            out.push_back(relativeAddressToken(args[i]));
        }
    }
    return true;
}

UINT assemble(const char* text, UINT length, DWORD** tokens) {
    std::vector<Line> lines;
    std::vector<_DefineNode> defines;
    if (!readLines(text, length, lines, defines) || lines.empty()) {
        return 0;
    }
    for (Line& line : lines) {
        for (std::string& token : line) {
            if (!substituteAndFold(token, defines)) {
                return 0;
            }
        }
    }

    std::vector<DWORD> out;
    bool versionFound = false;
    bool pixelShader = false;
    DWORD major = 0;
    for (const Line& line : lines) {
        if (!versionFound) {
            const std::string& first = line[0];
            if (first.compare(0, 2, "ps") != 0 && first.compare(0, 2, "vs") != 0) {
                continue;
            }
            DWORD version = versionToken(first);
            if (version == 0) {
                continue;
            }
            out.push_back(version);
            versionFound = true;
            pixelShader = first[0] == 'p';
            major = (version >> 8) & 0xFF;
            continue;
        }
        if (!assembleInstruction(line, pixelShader, major, out)) {
            return 0;
        }
    }
    if (!versionFound) {
        return 0;
    }
    out.push_back(kEndToken);

    size_t bytes = out.size() * sizeof(DWORD);
    if (bytes > 0xFFFFFFFFu) {
        return 0;
    }
    DWORD* copy = static_cast<DWORD*>(std::malloc(bytes));
    if (copy == nullptr) {
        return 0;
    }
    std::memcpy(copy, out.data(), bytes);
    *tokens = copy;
    return static_cast<UINT>(bytes);
}

}  // namespace

UINT AssembleShaderText(const char* text, UINT length, DWORD** tokens) {
    if (text == nullptr || tokens == nullptr) {
        return 0;
    }
    try {
        return assemble(text, length, tokens);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

HRESULT D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                           DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
    if (ppShader == nullptr) {
        return 0;
    }
    DWORD* tokens = nullptr;
    UINT bytes = AssembleShaderText(pSrcData, SrcDataLen, &tokens);
    if (bytes == 0) {
        return 0;
    }
    ID3DXBuffer* buffer = new (std::nothrow) ID3DXBuffer();
    if (buffer == nullptr || !buffer->Resize(bytes)) {
        if (buffer != nullptr) {
            buffer->Release();
        }
        std::free(tokens);
        return 0;
    }
    std::memcpy(buffer->GetBufferPointer(), tokens, bytes);
    std::free(tokens);
    *ppShader = buffer;
    return 1;
}
