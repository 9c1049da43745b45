/*
 * Composes pixel-shader assembly text from elements held in slots, then assembles it for the
 * device or writes it to a log. A slot has to be filled through AddElement before sampling texts
 * or registers can be set on it. Link walks the used slots twice, first for header comments and
 * includes, then for command lines, and leaves the result in strOutput, which CreateShader and
 * WriteLog use as it stands. Sampler and texture numbers run on from slot to slot, so slot order
 * decides them.
 */
#include "engine/shader/PSLinker.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/shader/ShaderAssemble.h"
#include "engine/Engine.h"
#include "foundation/FileSystem.h"

#include <cctype>
#include <cstdio>

namespace D3D_Engine {

namespace {

// The banner: five lines of 98 bytes. The title reads "PS片段合成" (pixel-shader composition) in
// GBK, as every linked text always has.
const char kBannerTitle[] = "PS\xC6\xAC\xB6\xCE\xBA\xCF\xB3\xC9";
const char kBannerNotice[] = "  Pixel shader linked at run time from the elements of shader.shp";
// "即将被替换成Sampler声明" (to be replaced by the sampler declarations), GBK.
const char kSamplerPlaceholder[] = "\xBC\xB4\xBD\xAB\xB1\xBB\xCC\xE6\xBB\xBB\xB3\xC9Sampler\xC9\xF9\xC3\xF7";
const char kSeparator[] = "//-------------------------------------------------------------------------\n";

// Each line is two slashes, 94 columns and two slashes. The title line reaches 94 as 41 dashes, 10
// title bytes and 43 dashes, so a title of another length needs other dash counts.
String Banner() {
    String text;
    text += "//" + String(41, '-') + kBannerTitle + String(43, '-') + "//\n";
    text += "//" + String(94, ' ') + "//\n";
    String notice = kBannerNotice;
    // Pads the notice to 94 bytes, and would cut a longer one, so the closing slashes stay in
    // their column.
    notice.resize(94, ' ');
    text += "//" + notice + "//\n";
    text += "//" + String(94, ' ') + "//\n";
    text += "//" + String(94, '-') + "//\n";
    return text;
}

bool HasWord(const String& text, const char* needle) {
    std::vector<String> words;
    return !StringFindWords(words, text, needle, 1).empty();
}

// Renumbers the sampler registers s0..s(count-1) to s(base)..s(base+count-1) in one pass, so
// that a register changed once is not changed again.
String RenumberSamplers(const String& code, int base, int count) {
    String out;
    out.reserve(code.size() + 4);
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        // Keeps an s inside a longer name from being taken for a register: in "abs0" it follows a
        // letter and is copied.
        const bool startsWord =
            i == 0 || !(std::isalnum(static_cast<unsigned char>(code[i - 1])) || code[i - 1] == '_');
        // Takes exactly one digit, so "s12" passes through unchanged.
        if (c == 's' && startsWord && i + 1 < code.size() && std::isdigit(static_cast<unsigned char>(code[i + 1])) &&
            (i + 2 == code.size() || !std::isdigit(static_cast<unsigned char>(code[i + 2])))) {
            const int number = code[i + 1] - '0';
            // With base 2 and count 2, "s1" becomes "s3", while "s5" lies outside the run and is
            // copied.
            if (number < count) {
                out += 's' + std::to_string(base + number);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

String PSLinkerRegisterName(int value) {
    if (value >= 0)
        return "t" + std::to_string(value);
    if (value == -3)
        return "R";
    if (value == -2)
        return "tNL";
    return "tVN";
}

int PSLinker::SetInclude(const char* text) {
    strInclude = text ? text : "";
    return 1;
}

int PSLinker::AddElement(int slot, const char* text, int) {
    if (!text || slot < 0 || slot >= kElementSlots)
        return 0;
    if (slot > iHighestSlot)
        iHighestSlot = slot;
    Element& element = Elements[slot];
    // PSParser::Parse appends to the lines it already holds, so a second text in the same slot
    // would mix with the first.
    if (element.bUsed)
        return 0;
    element.Parser.Parse(text);
    element.bUsed = 1;
    return 1;
}

int PSLinker::AddElementData(int slot, const char* text, int, int clear) {
    if (slot < 0 || slot >= kElementSlots || !Elements[slot].bUsed)
        return 0;
    Element& element = Elements[slot];
    // Clearing comes before adding: with a text the list ends up holding just that text, with a
    // null text it ends up empty.
    if (clear == 1)
        element.Data.clear();
    if (text)
        element.Data.push_back(_DataInfo{text});
    return 1;
}

int PSLinker::SetElementRegister(int slot, int which, int value) {
    // Only the upper bound is checked, because negative values select the special names in
    // PSLinkerRegisterName.
    if (slot < 0 || slot >= kElementSlots || !Elements[slot].bUsed || value > 7)
        return 0;
    if (which >= 0 && which <= 2)
        Elements[slot].iRegister[which] = value;
    return 1;
}

int PSLinker::Link(DWORD flags, int maskFreeLimit) {
    strOutput = Banner();

    // Header pass: every element's header comment, each include once.
    String emittedIncludes;
    for (int i = 0; i <= iHighestSlot; ++i) {
        const Element& element = Elements[i];
        if (!element.bUsed)
            continue;
        strOutput += "//" + element.Parser.Header.strComment + "\n";
        for (const auto& include : element.Parser.Header.strIncludes) {
            if (HasWord(emittedIncludes, include.c_str()))
                continue;
            const String line = "#include " + include + "\n";
            strOutput += line;
            emittedIncludes += line;
        }
    }
    strOutput += strInclude + "\n";
    // This is the bit the condition letters "2x" test, so lines under that token go with the
    // ps_2_x version line.
    strOutput += (flags & 0x2) ? "\n\nps_2_x\n\n\n" : "\n\nps_2_0\n\n\n";
    for (int t = 0; t < 3; ++t)
        strOutput += "dcl t" + std::to_string(t) + "\n";
    strOutput += "\n";
    // The number of samplers is known only after the body pass, so this marker holds the place of
    // their declarations.
    strOutput += String(kSamplerPlaceholder) + "\n";

    // Body pass.
    int samplerBase = 0, textureNumber = 0;
    String samplerDeclarations;
    for (int i = 0; i <= iHighestSlot; ++i) {
        Element& element = Elements[i];
        if (!element.bUsed)
            continue;
        DWORD elementFlags = flags;
        // 0x4000 is the bit of the condition letters "om". Slot 0 keeps it whatever the limit.
        if (i > 0 && i <= maskFreeLimit)
            elementFlags &= ~0x4000u;
        strOutput += kSeparator;
        // Both start anew for each element. With elseState true, a "---" line ahead of the
        // element's first condition is left out.
        bool elseState = true, textured = false;
        for (auto& line : element.Parser.Commands.Lines) {
            // Comes before the conditions are evaluated, so a line with tokens but no code leaves
            // elseState as it was.
            if (line.strCode.empty() || line.strCode[0] == ';')
                continue;
            if (line.bElse && elseState)
                continue;
            const bool result = EvaluatePSCondition(line.Tokens, elementFlags);
            // Lines without tokens do not touch the state, so after a failed condition the "---"
            // lines stay open until the next conditional line.
            if (!line.bElse && !line.Tokens.empty())
                elseState = result;
            if (!result)
                continue;
            if (line.strCode.size() >= 2) {
                // The names put in never contain "T1" or "T2", so a later replacement cannot hit
                // an earlier result. This precedes the split, so a sampling line already has its
                // real register names.
                StringReplaceAll(line.strCode, "T0", PSLinkerRegisterName(element.iRegister[0]));
                StringReplaceAll(line.strCode, "T1", PSLinkerRegisterName(element.iRegister[1]));
                StringReplaceAll(line.strCode, "T2", PSLinkerRegisterName(element.iRegister[2]));
            }
            if (!HasWord(line.strCode, "SampleTex")) {
                strOutput += line.strCode + "\n";
                continue;
            }
            std::vector<String> pieces;
            StringSplit(pieces, line.strCode, " ,", 0);
            // A sampling line without a destination and a source has nothing to expand into.
            if (pieces.size() < 3)
                continue;
            String destination = pieces[1], source = pieces[2];
            StringTrim(destination, 1, 1);
            StringTrim(source, 1, 1);
            String joined;
            // The newline keeps the last line of one text apart from the first line of the next.
            for (const auto& data : element.Data)
                joined += data.strText + "\n";
            PSTSParser sampling;
            sampling.Parse(joined.c_str());
            const int count = sampling.iSamplerNum;
            for (int k = 0; k < count; ++k)
                samplerDeclarations += "dcl_2d s" + std::to_string(samplerBase + k) + "\n";
            for (const auto& snippet : sampling.Commands.Lines) {
                String code = snippet.strCode;
                // T is replaced before R. A source named "R", which register value -3 gives, is
                // therefore turned into the destination by the second replacement.
                StringReplaceToken(code, "T", source);
                StringReplaceToken(code, "R", destination);
                strOutput += RenumberSamplers(code, samplerBase, count) + "\n";
            }
            // After an expansion that used s0 and s1 from base 0, the next one's s0 becomes s2.
            samplerBase += count;
            textured = true;
        }
        if (textured) {
            const String number = std::to_string(textureNumber);
            // Works on the whole output so far. Earlier textured elements have had their words
            // replaced already, so their numbers are not disturbed.
            StringReplaceAll(strOutput, "TexFactor", "C_PS_REG_TEX" + number + "F");
            StringReplaceAll(strOutput, "TexOutput", "C_PS_REG_TEX" + number + "C");
            ++textureNumber;
        }
    }
    StringReplaceAll(strOutput, kSamplerPlaceholder, samplerDeclarations);
    return 1;
}

bool PSLinker::CreateShader(IDirect3DPixelShader9** shader, ID3DXBuffer** errors) {
    if (!shader)
        return false;
    *shader = nullptr;
    ID3DXBuffer* code = nullptr;
    D3DXAssembleShader(strOutput.c_str(), static_cast<UINT>(strOutput.size()), nullptr, nullptr, 0, &code, errors);
    // Failure is read from the missing code buffer, not from a return value.
    if (!code) {
        *shader = nullptr;
        return false;
    }
    IDirect3DDevice9* device = g_lpD3DDevice;
    if (device)
        device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader,
                                  static_cast<UINT>(code->GetBufferSize()));
    // The buffer belongs to this method and is released whether or not there was a device to
    // create the shader.
    code->Release();
    return *shader != nullptr;
}

bool PSLinker::WriteLog(const char* path) {
    FILE* file = FileOpenA(path, "w+b", FILE_LOCATION_DISK);
    if (!file)
        return false;
    const bool written = std::fwrite(strOutput.data(), 1, strOutput.size(), file) == strOutput.size();
    // FileClose stands first so that the file is closed even after a short write.
    return FileClose(file) == 0 && written;
}

}  // namespace D3D_Engine
