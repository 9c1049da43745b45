#pragma once
// The pixel-shader element language: the parsers of element texts (PSParser) and of texture
// sampling texts (PSTSParser), the condition tokens that select element lines for a set of link
// flags, the string helpers the parsers and the linker share, and the check that says where an
// element text is not well made (the texts are taken all the same: parsing never fails).
//
// An element is pixel-shader assembly with a header (comment lines, "#include" lines, and the
// version line holding a word with "ps_", which ends the header) and command lines. A command
// line may start with a prefix of three-character condition tokens: two flag letters and a
// bracket ('<' set AND, '>' clear AND, '[' set OR, ']' clear OR, '-' as '<'), or "---", the else
// marker. A '/' starts a comment. Sampling texts have a name line (a word with "Tex_") and lines
// that use the placeholders T (source) and R (destination) and the sampler registers s0..s7.
//
// The parsers are plain values without shared state; any thread may use its own.
#include "foundation/Win32Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace D3D_Engine {

typedef std::string String;

// ---- Condition tokens ----
enum : uint32_t {
    PSTOKEN_CLEAR = 0x80000000u,  // true when the flag bit is clear
    PSTOKEN_OR = 0x40000000u,     // combined with the next token by OR instead of AND
};

// The bits of one three-character token (two flag letters and a bracket); `isToken` tells
// whether the third character makes it a token at all. Letters that name no flag give no bit.
uint32_t PSConditionToken(const char* three, bool* isToken, bool* knownLetters = nullptr);
// Evaluates tokens left to right against link flags F (no precedence); no tokens is true.
bool EvaluatePSCondition(const std::vector<uint32_t>& tokens, DWORD flags);

// ---- String helpers ----
// Removes ' ', '\t' and '\r' from the start (left == 1) and from the end (right != 0).
void StringTrim(String& text, int left, int right);
// Splits at any of `separators`; runs of separators collapse, a separator at either end gives an
// empty piece there, an empty text gives one empty piece. A nonzero `maximum` bounds the splits.
std::vector<String>& StringSplit(std::vector<String>& out, const String& text, const char* separators, int maximum);
// Splits once at the first run of '/': code before it, comment after it (left alone when none).
void SplitCodeAndComment(String& code, String& comment, const String& line);
// The words (split at blanks, tabs and newlines) that contain `needle`, at most `limit` when
// nonzero.
std::vector<String>& StringFindWords(std::vector<String>& out, const String& text, const char* needle, int limit);
// Replaces every occurrence, resuming after each replacement. Returns the count.
int StringReplaceAll(String& text, const String& from, const String& to);
// Replaces a one-letter register placeholder where it stands alone: after ' ' or ',' and before
// the end, ' ', ',' or '.'. Returns the count.
int StringReplaceToken(String& text, const String& token, const String& replacement);

// ---- Element parser ----
class PSParser {
public:
    struct HeaderInfo {
        String strText;                   // the raw header lines, without separators
        String strVersion;                // the first word with "ps_", trimmed
        String strComment;                // the header lines' comments, without separators
        std::vector<String> strIncludes;  // include names in line order
    };
    struct CommendLineInfo {
        int32_t iLine = 0;  // counted from 1 over the pieces of the split text
        String strCode;     // the code after the condition prefix
        String strComment;  // trimmed
        uint8_t bElse = 0;  // the prefix holds "---"
        std::vector<uint32_t> Tokens;
    };
    struct CommandInfo {
        String strName;
        String strText;
        std::vector<CommendLineInfo> Declarations;  // left empty
        std::vector<CommendLineInfo> Lines;
    };

    PSParser() = default;
    PSParser(const PSParser&) = default;
    PSParser& operator=(const PSParser&) = default;
    ~PSParser() = default;

    // Stores `text` as the source and parses it; a second call appends to the header and the
    // lines. A null text parses as empty. Always 1.
    int Parse(const char* text);

    String strName;
    String strSource;
    HeaderInfo Header;
    CommandInfo Commands;
};

// ---- Sampling-element parser ----
class PSTSParser {
public:
    typedef PSParser::CommendLineInfo CommendLineInfo;
    struct HeaderInfo {
        String strText, strVersion, strComment;
        std::vector<String> strIncludes;
    };
    struct CommandInfo {
        String strName;  // the word with "Tex_" of the name line
        String strText, strVersion, strComment;
        std::vector<CommendLineInfo> Declarations;  // left empty
        std::vector<CommendLineInfo> Lines;
    };

    // Appends `text` to the source and parses the whole source. Prints "Sample Register not
    // continue" for each used sampler after an unused one. Always 1.
    int Parse(const char* text);

    String strName;
    String strSource;
    HeaderInfo Header;
    CommandInfo Commands;
    uint8_t bUsedSampler[8] = {};
    int32_t iSamplerNum = 0;  // used samplers counted from s0 up to the first unused one

private:
    int Parse(const char* text, bool quiet);
    friend bool CheckPSElementText(int kind, const char* text, size_t length, std::string* error);
};

// ---- Checking element texts ----
enum PSElementKind {
    PSELEMENT_INCLUDE = 0,   // inserted before the version line as it stands
    PSELEMENT_SHADER = 1,    // an element of a shader (PSParser)
    PSELEMENT_SAMPLING = 2,  // a texture-sampling element (PSTSParser)
};
// The kind of element-table index `index` (0..31).
PSElementKind GetPSElementKind(int index);
// True when `length` bytes of `text` form a well-made element of `kind`: no zero byte and no
// include line (the assembler resolves none); a shader element has its version line, known
// condition letters and sampling lines with a destination and a source; a sampling element has
// its name line, known condition letters and sampler registers numbered from s0 without a gap.
// Otherwise `error` (when given) says what and where. Only a report: the parsers and the linker
// take any text (a token of unknown letters adds no bit, a sampling line without its registers
// links to nothing, a text cut at a zero byte ends there), and what does not assemble leaves its
// material without that shader.
bool CheckPSElementText(int kind, const char* text, size_t length, std::string* error);
// The element texts of a shader pack that are not well made (missing entries are not looked at):
// one text each, naming the entry, the line and the fault.
std::vector<std::string> FindShaderPackElementFaults(const BYTE* pack, size_t packSize);

}  // namespace D3D_Engine
