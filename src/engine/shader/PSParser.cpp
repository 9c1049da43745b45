/*
 * Turns element and sampling texts into lists of command lines with their condition tokens, and
 * evaluates those tokens against link flags. Both parsers split the text at newlines, separate
 * code from comment, and hand the command lines to one shared prefix reader. The string helpers
 * underneath have exact rules for empty pieces and limits that the parsers depend on.
 * CheckPSElementText uses the same readers and parsers to report faults, so a change to how lines
 * are read affects parsing and checking alike.
 */
#include "engine/shader/PSParser.h"

#include "engine/Engine.h"

#include <cstring>

namespace D3D_Engine {

namespace {

// Two letters and their terminator, with the link flag they test. The bits stay below PSTOKEN_OR
// and PSTOKEN_CLEAR, so all three can share one token value.
struct TokenLetters {
    char letters[3];
    uint32_t bit;
};

const TokenLetters kTokenLetters[] = {
    {"20", 0x1},    {"2x", 0x2},    {"am", 0x8},    {"df", 0x10},    {"lu", 0x20},  {"rf", 0x40},
    {"nr", 0x80},   {"sp", 0x100},  {"es", 0x200},  {"sa", 0x400},   {"vn", 0x800}, {"nl", 0x1000},
    {"em", 0x2000}, {"om", 0x4000}, {"mr", 0x8000}, {"al", 0x10000},
};

// The needle may be any part of a word, so "ps_" is found in "ps_2_0".
bool CodeHasWord(const String& text, const char* needle) {
    std::vector<String> words;
    return !StringFindWords(words, text, needle, 1).empty();
}

// Reads the condition prefix of `code`: the else marker and the tokens. Returns where the code
// proper starts. `unknownAt` (when given) receives the offset of the first token whose letters
// name no flag, or npos.
size_t ReadPrefix(const String& code, uint8_t* isElse, std::vector<uint32_t>* tokens, size_t* unknownAt = nullptr) {
    size_t at = 0;
    if (unknownAt)
        *unknownAt = String::npos;
    // PSConditionToken reads three characters, so a shorter rest is left as code.
    while (code.size() - at >= 3) {
        const char* step = code.c_str() + at;
        // Tested before the token, because a '-' in third place would also make a valid token.
        if (step[2] == '-' && step[0] == '-' && step[1] == '-') {
            *isElse = 1;
        } else {
            bool isToken = false, known = false;
            const uint32_t bits = PSConditionToken(step, &isToken, &known);
            if (!isToken)
                break;
            tokens->push_back(bits);
            if (!known && unknownAt && *unknownAt == String::npos)
                *unknownAt = at;
        }
        at += 3;
    }
    return at;
}

void ParseCommandLine(int number, const String& code, const String& comment,
                      std::vector<PSParser::CommendLineInfo>& lines) {
    PSParser::CommendLineInfo info;
    info.iLine = number;
    // A line that is empty or holds only a prefix is still stored, with empty code.
    const size_t start = ReadPrefix(code, &info.bElse, &info.Tokens);
    info.strCode = code.substr(start);
    info.strComment = comment;
    lines.push_back(std::move(info));
}

// The callers reuse their strings from line to line. SplitCodeAndComment leaves the comment alone
// when a line has none, so without the clearing the previous line's comment would remain.
void CodeAndComment(const String& line, String& code, String& comment) {
    code.clear();
    comment.clear();
    SplitCodeAndComment(code, comment, line);
    StringTrim(code, 1, 1);
    StringTrim(comment, 1, 1);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

// The third character alone decides whether this is a token. Unknown letters still give a token,
// but without a flag bit: "zz<" then gives 0 and never holds.
uint32_t PSConditionToken(const char* three, bool* isToken, bool* knownLetters) {
    uint32_t bits = 0;
    switch (three[2]) {
    case '<':
    case '-':
        break;
    case '>':
        bits = PSTOKEN_CLEAR;
        break;
    case '[':
        bits = PSTOKEN_OR;
        break;
    case ']':
        bits = PSTOKEN_CLEAR | PSTOKEN_OR;
        break;
    default:
        if (isToken)
            *isToken = false;
        if (knownLetters)
            *knownLetters = false;
        return 0;
    }
    if (isToken)
        *isToken = true;
    bool known = false;
    for (const auto& entry : kTokenLetters) {
        if (three[0] == entry.letters[0] && three[1] == entry.letters[1]) {
            bits |= entry.bit;
            known = true;
            break;
        }
    }
    if (knownLetters)
        *knownLetters = known;
    return bits;
}

// The OR mark of a token governs how the next one is joined, so on the last token it has no
// effect. For "lu[sp<nl<" with flags 0x20, lu is true, sp joins by OR and keeps it true, then nl
// joins by AND and makes it false.
bool EvaluatePSCondition(const std::vector<uint32_t>& tokens, DWORD flags) {
    bool result = true;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const uint32_t token = tokens[i];
        // The token is masked in whole, marker bits included, so link flags must leave the top two
        // bits clear.
        const bool value = (token & PSTOKEN_CLEAR) ? (flags & token) == 0 : (flags & token) != 0;
        if (i == 0)
            result = value;
        else if (tokens[i - 1] & PSTOKEN_OR)
            result = result || value;
        else
            result = result && value;
    }
    return result;
}

// '\r' counts as blank, which removes the rest of a CRLF line end after a split at '\n'. '\n'
// itself is kept.
void StringTrim(String& text, int left, int right) {
    if (right) {
        size_t end = text.size();
        while (end > 0 && IsBlank(text[end - 1]))
            --end;
        text.erase(end);
    }
    if (left == 1) {
        size_t start = 0;
        while (start < text.size() && IsBlank(text[start]))
            ++start;
        text.erase(0, start);
    }
}

// With ",", "a,,b" gives "a" and "b", and "a," gives "a" and an empty piece. With a maximum of 1,
// the second piece is the whole rest, further separators included.
std::vector<String>& StringSplit(std::vector<String>& out, const String& text, const char* separators, int maximum) {
    out.clear();
    size_t p = 0;
    int remaining = maximum;
    for (;;) {
        const size_t q = text.find_first_of(separators, p);
        // True for a separator at the very start, and for one at the very end, where both
        // positions are npos.
        if (q == p) {
            out.emplace_back();
        } else if (q == String::npos || (maximum != 0 && remaining == 0)) {
            out.push_back(p < text.size() ? text.substr(p) : String());
            break;
        } else {
            out.push_back(text.substr(p, q - p));
        }
        if (q == String::npos)
            break;
        // Skips the whole run of separators, which is why no empty pieces arise in the middle.
        p = text.find_first_not_of(separators, q);
        --remaining;
    }
    return out;
}

void SplitCodeAndComment(String& code, String& comment, const String& line) {
    std::vector<String> pieces;
    // The separators are a set of characters, so a single '/' splits as well. The limit of 1 keeps
    // later slashes inside the comment.
    StringSplit(pieces, line, "//", 1);
    // StringSplit gives at least one piece, even for an empty line, so the first index is valid.
    code = pieces[0];
    if (pieces.size() == 2)
        comment = pieces[1];
}

std::vector<String>& StringFindWords(std::vector<String>& out, const String& text, const char* needle, int limit) {
    out.clear();
    std::vector<String> words;
    StringSplit(words, text, "\t\n ", 0);
    for (auto& word : words) {
        // The limit is tested before a word is added, and 0 means no limit.
        if (limit != 0 && out.size() >= static_cast<size_t>(limit))
            break;
        if (word.find(needle) != String::npos)
            out.push_back(std::move(word));
    }
    return out;
}

int StringReplaceAll(String& text, const String& from, const String& to) {
    if (from.empty())
        return 0;
    int count = 0;
    size_t at = 0;
    while ((at = text.find(from, at)) != String::npos) {
        text.replace(at, from.size(), to);
        // Continuing behind the inserted text keeps the loop finite when the replacement contains
        // the searched text.
        at += to.size();
        ++count;
    }
    return count;
}

int StringReplaceToken(String& text, const String& token, const String& replacement) {
    if (token.empty())
        return 0;
    int count = 0;
    size_t at = 0;
    while ((at = text.find(token, at)) != String::npos) {
        const size_t after = at + token.size();
        // A token at the very start of the text has nothing before it and is not replaced. In
        // "texld R, T, s0" the R stands between a blank and a comma and qualifies.
        const bool before = at > 0 && (text[at - 1] == ' ' || text[at - 1] == ',');
        const bool behind = after == text.size() || text[after] == ' ' || text[after] == ',' || text[after] == '.';
        if (before && behind) {
            text.replace(at, token.size(), replacement);
            at += replacement.size();
            ++count;
        } else {
            // Moves on by one character only, so an overlapping match is still found.
            at += 1;
        }
    }
    return count;
}

// Lines up to and including the one with "ps_" belong to the header. A text without such a line
// yields no command lines at all.
int PSParser::Parse(const char* text) {
    strSource = text ? text : "";
    std::vector<String> lines;
    StringSplit(lines, strSource, "\n", 0);
    bool header = true;
    String code, comment;
    for (size_t i = 0; i < lines.size(); ++i) {
        const String& line = lines[i];
        CodeAndComment(line, code, comment);
        if (header) {
            if (CodeHasWord(code, "#include")) {
                // Nine is the length of "#include " at the start of a line. The name is taken from
                // the raw line because the code part ends at the first '/', which would cut a
                // path.
                String name = line.size() > 9 ? line.substr(9) : String();
                StringTrim(name, 1, 1);
                Header.strIncludes.push_back(name);
            }
            std::vector<String> versions;
            if (!StringFindWords(versions, code, "ps_", 0).empty()) {
                Header.strVersion = versions[0];
                StringTrim(Header.strVersion, 1, 1);
                header = false;
            }
            // The comments are joined without newlines, and the linker relies on that when it
            // prints them behind a single "//".
            Header.strComment += comment;
            Header.strText += line;
            continue;
        }
        // The number counts pieces of the split. "a\n\nb" puts b at 2 because the run of newlines
        // collapses, while with CRLF ends the blank line keeps its '\r' and b is at 3.
        ParseCommandLine(static_cast<int>(i + 1), code, comment, Commands.Lines);
    }
    return 1;
}

int PSTSParser::Parse(const char* text) {
    return Parse(text, false);
}

int PSTSParser::Parse(const char* text, bool quiet) {
    // Texts are joined as they come, so a text followed by another should end in a newline.
    strSource += text ? text : "";
    // The whole source is parsed again: what an earlier call found is found again.
    Commands.Lines.clear();
    std::memset(bUsedSampler, 0, sizeof bUsedSampler);
    std::vector<String> lines;
    StringSplit(lines, strSource, "\n", 0);
    String code, comment;
    for (size_t i = 0; i < lines.size(); ++i) {
        const String& line = lines[i];
        CodeAndComment(line, code, comment);
        // Looks at the code only, so a register named in a comment does not count as used. It runs
        // before the lines are sorted out below, so skipped lines count too.
        for (int n = 0; n < 8; ++n) {
            const String reg = "s" + std::to_string(n);
            if (CodeHasWord(code, reg.c_str()))
                bUsedSampler[n] = 1;
        }
        if (CodeHasWord(code, "#include") || CodeHasWord(code, "ps_") || CodeHasWord(code, "{") ||
            CodeHasWord(code, "}"))
            continue;
        std::vector<String> names;
        // Searches the whole line, so the name may stand in a comment. With several name lines the
        // last one wins.
        if (!StringFindWords(names, line, "Tex_", 1).empty()) {
            Commands.strName = names[0];
            continue;
        }
        if (CodeHasWord(line, "{") || CodeHasWord(line, "}"))
            continue;
        ParseCommandLine(static_cast<int>(i + 1), code, comment, Commands.Lines);
    }
    iSamplerNum = 0;
    bool gap = false;
    // With s0, s1 and s3 used, the count stops at 2 and s3 is reported as lying behind a gap.
    for (int n = 0; n < 8; ++n) {
        if (!bUsedSampler[n]) {
            gap = true;
        } else if (!gap) {
            ++iSamplerNum;
        } else if (!quiet) {
            OutputInfo("Sample Register not continue");
        }
    }
    return 1;
}

// Any index outside 0 and 15..24 is a shader element, including values beyond the table.
PSElementKind GetPSElementKind(int index) {
    if (index == 0)
        return PSELEMENT_INCLUDE;
    if (index >= 15 && index <= 24)
        return PSELEMENT_SAMPLING;
    return PSELEMENT_SHADER;
}

namespace {

// The first command line whose prefix holds a token with letters that name no flag: its number
// and the token, else 0.
int FindUnknownToken(const String& source, bool sampling, String* token) {
    std::vector<String> lines;
    StringSplit(lines, source, "\n", 0);
    bool header = !sampling;
    String code, comment;
    for (size_t i = 0; i < lines.size(); ++i) {
        CodeAndComment(lines[i], code, comment);
        if (header) {
            if (CodeHasWord(code, "ps_"))
                header = false;
            continue;
        }
        if (sampling && (CodeHasWord(lines[i], "Tex_") || CodeHasWord(code, "#include") || CodeHasWord(code, "ps_")))
            continue;
        uint8_t isElse = 0;
        std::vector<uint32_t> tokens;
        size_t unknownAt = String::npos;
        ReadPrefix(code, &isElse, &tokens, &unknownAt);
        if (unknownAt != String::npos) {
            *token = code.substr(unknownAt, 3);
            return static_cast<int>(i + 1);
        }
    }
    return 0;
}

// The first line whose code holds the word "#include", else 0.
int FindInclude(const String& source) {
    std::vector<String> lines;
    StringSplit(lines, source, "\n", 0);
    String code, comment;
    for (size_t i = 0; i < lines.size(); ++i) {
        CodeAndComment(lines[i], code, comment);
        if (CodeHasWord(code, "#include"))
            return static_cast<int>(i + 1);
    }
    return 0;
}

// Returns false so that a check can set the text and leave in one statement. The error pointer may
// be null.
bool Refuse(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

}  // namespace

bool CheckPSElementText(int kind, const char* text, size_t length, std::string* error) {
    if (!text)
        return Refuse(error, "no text");
    // The parsers take a zero-terminated text and would stop at such a byte, so the rest would go
    // unchecked.
    if (std::memchr(text, 0, length))
        return Refuse(error, "holds a zero byte");
    const String source(text, length);
    // The assembler has no include handler: an include line would fail every shader it reaches.
    if (const int line = FindInclude(source))
        return Refuse(error, "line " + std::to_string(line) +
                                 ": \"#include\" cannot be resolved when linking (shared definitions belong in "
                                 "h_constants.pse)");
    // Include texts have no version line, name line or condition prefix to check.
    if (kind == PSELEMENT_INCLUDE)
        return true;
    String token;
    if (const int line = FindUnknownToken(source, kind == PSELEMENT_SAMPLING, &token))
        return Refuse(error, "line " + std::to_string(line) + ": unknown condition token \"" + token + "\"");
    if (kind == PSELEMENT_SAMPLING) {
        PSTSParser parser;
        // Parses quietly, since the gap is reported through the error text below.
        parser.Parse(source.c_str(), true);
        if (parser.Commands.strName.empty())
            return Refuse(error, "no name line (a word with \"Tex_\")");
        // The count is also the number of the first unused register, so any used one from there on
        // lies behind a gap. With s0 and s2 used, the text names s2 as used without s1.
        for (int n = parser.iSamplerNum; n < 8; ++n)
            if (parser.bUsedSampler[n])
                return Refuse(error, "sampler s" + std::to_string(n) + " used without s" +
                                         std::to_string(parser.iSamplerNum) +
                                         " (sampler registers count from s0 without a gap)");
        return true;
    }
    PSParser parser;
    parser.Parse(source.c_str());
    if (parser.Header.strVersion.empty())
        return Refuse(error, "no version line (a word with \"ps_\")");
    // Looks at every stored line, whether or not its conditions could hold for some set of flags.
    for (const auto& line : parser.Commands.Lines) {
        if (!CodeHasWord(line.strCode, "SampleTex"))
            continue;
        std::vector<String> pieces;
        StringSplit(pieces, line.strCode, " ,", 0);
        // "SampleTex r0," splits into three pieces with the last one empty, so the count alone is
        // not enough. A blank left after the prefix makes the first piece empty and shifts the
        // registers, which is why the first piece is checked too.
        if (pieces.size() < 3 || pieces[0].find("SampleTex") == String::npos || pieces[1].empty() || pieces[2].empty())
            return Refuse(error, "line " + std::to_string(line.iLine) +
                                     ": a sampling line reads \"SampleTex destination, source\" from the "
                                     "start of its code");
    }
    return true;
}

}  // namespace D3D_Engine
