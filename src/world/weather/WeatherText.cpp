/*
 * Reads weather table text through a cursor that moves forward only when a pattern or value
 * matches. The single-value readers skip leading blanks, and the line readers combine them with a
 * key and then skip the line end. A failed read puts the cursor back, so a caller can try another
 * pattern or report the line where the mismatch began. Numbers pass through a small terminated
 * buffer because the source text need not end in a null character.
 */
#include "world/weather/WeatherText.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace D3D_Engine {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Copies the characters a number may hold into a terminated buffer, so strtof/strtol never read
// past the text.
size_t NumberText(const char* p, const char* end, char (&buf)[64]) {
    size_t n = 0;
    // Stops at 63 characters to leave room for the terminator; a comma also ends the number, which
    // lets lists be read value by value.
    while (p + n < end && n < sizeof(buf) - 1) {
        const char c = p[n];
        if (IsBlank(c) || c == ',')
            break;
        buf[n] = c;
        ++n;
    }
    buf[n] = '\0';
    return n;
}

}  // namespace

void WeatherTextCursor::SkipBlanks() {
    while (m_p < m_end && IsBlank(*m_p))
        ++m_p;
}

bool WeatherTextCursor::Literal(const char* pattern) {
    const char* p = m_p;
    for (const char* q = pattern; *q; ++q) {
        // The run may be empty, so "Name = " also matches "Name=Sunny".
        if (IsBlank(*q)) {
            while (p < m_end && IsBlank(*p))
                ++p;
            continue;
        }
        if (p >= m_end || *p != *q)
            return false;
        ++p;
    }
    m_p = p;
    return true;
}

bool WeatherTextCursor::Word(std::string& out) {
    const char* save = m_p;
    SkipBlanks();
    std::string w;
    while (m_p < m_end && !IsBlank(*m_p)) {
        // The cursor goes back to before the skipped blanks, and `out` is not written.
        if (w.size() >= kWeatherWordMax) {
            m_p = save;
            return false;
        }
        w.push_back(*m_p++);
    }
    if (w.empty()) {
        m_p = save;
        return false;
    }
    out = w;
    return true;
}

bool WeatherTextCursor::Int(int& out) {
    const char* save = m_p;
    SkipBlanks();
    char buf[64];
    const size_t n = NumberText(m_p, m_end, buf);
    char* stop = nullptr;
    errno = 0;
    const long v = std::strtol(buf, &stop, 10);
    // ERANGE catches values beyond long, and the INT limits matter where long is wider than int.
    if (n == 0 || stop == buf || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        m_p = save;
        return false;
    }
    // Advances only past the digits used: "12abc" yields 12 and leaves the cursor at "abc", where
    // the next pattern has to match.
    m_p += stop - buf;
    out = static_cast<int>(v);
    return true;
}

bool WeatherTextCursor::Float(float& out) {
    const char* save = m_p;
    SkipBlanks();
    char buf[64];
    const size_t n = NumberText(m_p, m_end, buf);
    char* stop = nullptr;
    const float v = std::strtof(buf, &stop);
    // Overflow makes strtof return infinity, and it also accepts words such as "nan"; the finite
    // test refuses both.
    if (n == 0 || stop == buf || !std::isfinite(v)) {
        m_p = save;
        return false;
    }
    m_p += stop - buf;
    out = v;
    return true;
}

bool WeatherTextCursor::Floats(const char* key, float* out, int n) {
    const char* save = m_p;
    // Values collect here first, so a failure part way through leaves `out` untouched. The array
    // size is why n is limited to 4.
    float v[4] = {};
    bool ok = n >= 1 && n <= 4 && Literal(key);
    for (int i = 0; ok && i < n; ++i) {
        // The comma must directly follow the previous number, while blanks after it are skipped by
        // Float: "1, 2" is read, "1 ,2" is refused.
        if (i > 0 && !(m_p < m_end && *m_p == ',' && (++m_p, true)))
            ok = false;
        else
            ok = Float(v[i]);
    }
    if (!ok) {
        m_p = save;
        return false;
    }
    SkipBlanks();
    for (int i = 0; i < n; ++i)
        out[i] = v[i];
    return true;
}

bool WeatherTextCursor::IntLine(const char* key, int& out) {
    const char* save = m_p;
    if (!Literal(key) || !Int(out)) {
        m_p = save;
        return false;
    }
    SkipBlanks();
    return true;
}

bool WeatherTextCursor::WordLine(const char* key, std::string& out) {
    const char* save = m_p;
    if (!Literal(key) || !Word(out)) {
        m_p = save;
        return false;
    }
    SkipBlanks();
    return true;
}

bool WeatherTextCursor::Line(std::string& out) {
    SkipBlanks();
    if (m_p >= m_end)
        return false;
    out.clear();
    while (m_p < m_end && *m_p != '\r' && *m_p != '\n') {
        // Keeps one character more than the longest legal word, so a cut line can never equal a
        // legal name. The cursor still moves to the line end.
        if (out.size() < kWeatherWordMax + 1)
            out.push_back(*m_p);
        ++m_p;
    }
    SkipBlanks();
    return true;
}

int WeatherTextCursor::LineNumber() const {
    int line = 1;
    for (const char* p = m_begin; p < m_p && p < m_end; ++p)
        line += *p == '\n';
    return line;
}

std::string WeatherTextError(const WeatherTextCursor& cursor, const std::string& what) {
    return "line " + std::to_string(cursor.LineNumber()) + ": " + what;
}

bool WeatherFileName(const std::string& word, const std::wstring& dir, std::wstring& out) {
    std::wstring w;
    // Going through unsigned char keeps bytes above 127 in the range 128 to 255 instead of
    // sign-extending them.
    for (char c : word)
        w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    if (!dir.empty())
        w = dir + L"/" + w;
    for (wchar_t& c : w)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    // The limit covers the directory and slash as well as the word.
    if (w.size() > 259)
        return false;
    out = w;
    return true;
}

}  // namespace D3D_Engine
