/*
 * Turns the text of particle definitions into lines, keys, numbers, paths and frame ranges. A file
 * is read whole into a string, a cursor walks over it line by line, and the parsers convert the
 * pieces. Input is treated as unreliable: lengths, file size and number ranges are bounded, and
 * failure is reported by the return value instead of an exception. A number parser that fails
 * leaves its output alone, so defaults set beforehand survive.
 */
#include "scene/particles/ParticleText.h"

#include "foundation/FileSystem.h"
#include "foundation/NumberConversions.h"
#include "foundation/text/StringConvert.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace D3D_Engine {

namespace {

// A fixed ASCII set, independent of the locale and defined for negative char values, unlike
// isspace. The zero byte is not in it, so the cursor stops there.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

void ParticleTextCursor::SkipBlanks() {
    while (m_nPos < m_nSize && IsBlank(m_pText[m_nPos]))
        ++m_nPos;
}

// Each successful read ends on the next non-blank character, so empty lines and indentation are
// passed over. False means the cursor stands at the end, on a zero byte or on a line break; it
// does not move then.
bool ParticleTextCursor::ReadLine(std::string* line) {
    line->clear();
    size_t end = m_nPos;
    while (end < m_nSize && m_pText[end] != '\r' && m_pText[end] != '\n' && m_pText[end] != '\0')
        ++end;
    if (end == m_nPos)
        return false;
    // An overlong line is cut, but the cursor still moves past all of it, so the rest is not taken
    // for a new line.
    line->assign(m_pText + m_nPos, std::min(end - m_nPos, kMaxParticleValue * 4));
    m_nPos = end;
    SkipBlanks();
    return true;
}

// The cursor moves only on success, so a caller can try one name after another at the same place.
// The value is cleared either way.
bool ParticleTextCursor::ReadNamedLine(const char* name, std::string* value) {
    value->clear();
    const size_t length = std::strlen(name);
    size_t pos = m_nPos;
    // The min keeps the unsigned subtraction from wrapping around if the position were past the
    // end.
    if (m_nSize - std::min(m_nSize, pos) < length || std::memcmp(m_pText + pos, name, length) != 0)
        return false;
    pos += length;
    while (pos < m_nSize && IsBlank(m_pText[pos]))
        ++pos;
    // Requiring '=' here also rejects longer names: "Life" does not match "LifeRate = 2", because
    // 'R' follows.
    if (pos >= m_nSize || m_pText[pos] != '=')
        return false;
    ++pos;
    // Only spaces and tabs are skipped, not line breaks, so an empty value stays empty instead of
    // taking the next line.
    while (pos < m_nSize && (m_pText[pos] == ' ' || m_pText[pos] == '\t'))
        ++pos;
    size_t end = pos;
    while (end < m_nSize && m_pText[end] != '\r' && m_pText[end] != '\n' && m_pText[end] != '\0')
        ++end;
    value->assign(m_pText + pos, std::min(end - pos, kMaxParticleValue));
    m_nPos = end;
    SkipBlanks();
    return true;
}

// "Name = Red Fire" gives "Name" and "Red Fire"; "a=b=c" gives "a" and "b", as a second '=' ends
// the value. A key without '=' still returns true with an empty value. A line that starts with '='
// or a space returns false.
bool SplitParticleKeyValue(const std::string& line, std::string* key, std::string* value) {
    key->clear();
    value->clear();
    size_t pos = 0;
    while (pos < line.size() && line[pos] != '=' && line[pos] != ' ' && line[pos] != '\r' && line[pos] != '\n')
        ++pos;
    if (pos == 0)
        return false;
    key->assign(line, 0, std::min(pos, kMaxParticleValue));
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    if (pos >= line.size() || line[pos] != '=')
        return true;
    ++pos;
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    size_t end = pos;
    while (end < line.size() && line[end] != '=' && line[end] != '\t' && line[end] != '\r' && line[end] != '\n')
        ++end;
    value->assign(line, pos, std::min(end - pos, kMaxParticleValue));
    return true;
}

bool ParseParticleFloat(const char* text, float* out) {
    if (!text)
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // Rejects text without a number, "nan", "inf" and overflow. The limit lies below the largest
    // float, about 3.4e38, so the narrowing cast stays in range. Text after the number is ignored.
    if (end == text || !std::isfinite(v) || std::fabs(v) > 3.0e38)
        return false;
    *out = static_cast<float>(v);
    return true;
}

// Reads up to the first character that is not a digit, so "2.7" gives 2. A number too large is
// saturated and still counts as success, unlike in ParseParticleFloat.
bool ParseParticleInt(const char* text, int32_t* out) {
    if (!text)
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text)
        return false;
    *out = NumberConversions::SaturateToInt32(static_cast<double>(v));
    return true;
}

namespace {

// One number of a comma-separated list, as "%f" or "%d" reads it: blanks may stand before it. False
// when none can be read.
bool ScanParticleNumber(const char* p, char type, double* out, const char** end) {
    char* stop = nullptr;
    if (type == 'i') {
        const long long v = std::strtoll(p, &stop, 10);
        if (stop == p)
            return false;
        *out = NumberConversions::SaturateToInt32(static_cast<double>(v));
    } else {
        const double v = std::strtod(p, &stop);
        if (stop == p || !std::isfinite(v) || std::fabs(v) > 3.0e38)
            return false;
        *out = static_cast<double>(static_cast<float>(v));
    }
    *end = stop;
    return true;
}

// Fields of `types` read as a format of "%d" and "%f" joined by commas reads them: the comma must
// follow the number before it at once ("1 ,3" is one number, "1, 3" two, and "1.5,3" for "%d,%d"
// one). `store(i, value)` takes each; the count read is returned.
template <typename Store>
int ScanParticleFields(const std::string& text, const char* types, Store store) {
    const char* p = text.c_str();
    int i = 0;
    for (; types[i]; ++i) {
        if (i > 0) {
            if (*p != ',')
                return i;
            ++p;
        }
        double v = 0.0;
        // Fields stored before a failure stay stored: "1,,3" stores 1 and returns 1, because no
        // number starts at the second comma.
        if (!ScanParticleNumber(p, types[i], &v, &p))
            return i;
        store(i, v);
    }
    return i;
}

}  // namespace

// A negative count becomes an empty type list, so nothing is written. Otherwise out needs room for
// count values.
int ParseParticleFloats(const std::string& text, float* out, int count) {
    const std::string types(static_cast<size_t>(std::max(count, 0)), 'f');
    return ScanParticleFields(text, types.c_str(), [out](int i, double v) { out[i] = static_cast<float>(v); });
}

int ParseParticleInts(const std::string& text, int32_t* out, int count) {
    const std::string types(static_cast<size_t>(std::max(count, 0)), 'i');
    return ScanParticleFields(text, types.c_str(), [out](int i, double v) { out[i] = static_cast<int32_t>(v); });
}

// Only ASCII letters change, so the bytes of multi-byte UTF-8 characters stay intact.
std::string LowerParticlePath(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::wstring ParticleBaseDirectory() {
    wchar_t buffer[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH, buffer);
    std::wstring base = buffer;
    for (wchar_t& c : base)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    // ResolveParticlePath joins by plain concatenation, so the base must end in a separator; a
    // drive root already does.
    if (base.empty() || (base.back() != L'\\' && base.back() != L'/'))
        base += L'\\';
    return base;
}

std::wstring ResolveParticlePath(const std::wstring& base, const std::string& path) {
    std::wstring wide;
    if (path.empty() || Utf8ToWideString(path.c_str(), wide) == 0)
        return std::wstring();
    const bool separator0 = wide[0] == L'\\' || wide[0] == L'/';
    // A leading '/', a drive letter or a double separator marks a full path, returned as it is. A
    // single leading backslash counts as relative: "\fx\a.tga" on "c:\game\" becomes
    // "c:\game\fx\a.tga".
    if (wide[0] == L'/' || (wide.size() > 1 && wide[1] == L':') ||
        (wide[0] == L'\\' && wide.size() > 1 && (wide[1] == L'\\' || wide[1] == L'/')))
        return wide;
    return base + (separator0 ? wide.substr(1) : wide);
}

// Comma-separated fields read in order with the types of `types` ('i' integer, 'f' number) into
// `out`; reading stops at the first field that cannot be read, leaving the rest as they were.
void ReadParticleFields(const std::string& value, const char* types, double* out) {
    ScanParticleFields(value, types, [out](int i, double v) { out[i] = v; });
}

bool ReadParticleTextFile(const wchar_t* path, std::string* text) {
    FILE* file = path ? FileOpenW(path, L"r", FILE_LOCATION_DISK) : nullptr;
    if (!file)
        return false;
    text->clear();
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        // Tested before appending, so the text never grows past the limit; a file of exactly that
        // size is accepted.
        if (text->size() + got > kMaxParticleFileSize) {
            std::fclose(file);
            return false;
        }
        text->append(buffer, got);
    }
    std::fclose(file);
    return true;
}

// Ensures 0 <= start <= end < total, with minStart and maxStart inside start..end. For 4 x 4
// cells, total 20, start 2, end -1, minStart 0 and maxStart 99, the total becomes 16, the range
// 2..15, minStart 2 and maxStart 15.
ParticleFrameRange BoundParticleFrames(int rows, int columns, int total, int start, int end, int minStart,
                                       int maxStart) {
    ParticleFrameRange r;
    r.rows = rows < 2 ? 1 : rows;
    r.columns = columns < 2 ? 1 : columns;
    // Rows and columns come from a file: their product is bounded before it limits the total.
    const long long cells = static_cast<long long>(r.rows) * r.columns;
    if (total > cells)
        total = static_cast<int>(cells > INT32_MAX ? INT32_MAX : cells);
    r.total = total < 2 ? 1 : total;
    const int last = r.total - 1;
    r.start = std::clamp(start, 0, last);
    r.end = end < 0 ? last : std::min(end, last);
    // Must come before the clamps below, since std::clamp is undefined when its lower bound
    // exceeds the upper.
    if (r.end < r.start)
        r.end = r.start;
    r.minStart = std::clamp(minStart, r.start, r.end);
    r.maxStart = std::clamp(maxStart, r.start, r.end);
    return r;
}

}  // namespace D3D_Engine
