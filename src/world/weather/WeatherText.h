#pragma once
// The line patterns of the weather tables (SKY, ENVIRONMENT, FLARE, WEATHER, REGION): literal text
// that must match exactly, blanks in a pattern matching any run of white space (CR, LF, blanks), and
// values read as whole words, integers and finite floats. Every read is bounded by the text; a word
// longer than the reader's limit is refused, never cut.
#include <cstddef>
#include <string>

namespace D3D_Engine {

// Longest name or file-name word a weather table may hold.
constexpr size_t kWeatherWordMax = 259;

class WeatherTextCursor {
public:
    WeatherTextCursor(const char* text, size_t size) : m_p(text), m_begin(text), m_end(text + size) {}

    bool AtEnd() const { return m_p >= m_end; }
    // Skips any run of white space.
    void SkipBlanks();
    // Matches `pattern`: a blank stands for any run of white space, every other character must
    // match exactly. Leading and trailing white space of the text is skipped. On a mismatch the
    // cursor is left where it was and false is returned.
    bool Literal(const char* pattern);
    // A word of non-blank characters (at most kWeatherWordMax), after skipping white space.
    bool Word(std::string& out);
    // An integer that fits an int.
    bool Int(int& out);
    // A finite float.
    bool Float(float& out);
    // `key` ("Color = ") followed by n floats separated by commas, then the line end.
    bool Floats(const char* key, float* out, int n);
    // `key` followed by an integer, then the line end.
    bool IntLine(const char* key, int& out);
    // `key` followed by a word, then the line end.
    bool WordLine(const char* key, std::string& out);
    // The rest of the current line (without its end), then the line end and any blank lines; false
    // at the end of the text. The text is cut at kWeatherWordMax characters only for comparisons.
    bool Line(std::string& out);

    // Position for saving and restoring (a line read ahead and given back).
    const char* Mark() const { return m_p; }
    void Restore(const char* mark) { m_p = mark; }
    // 1-based line number of the cursor, for errors.
    int LineNumber() const;
    // Bytes left: counts in the tables are bounded by what the rest of the text can hold.
    size_t Remaining() const { return static_cast<size_t>(m_end - m_p); }

private:
    const char* m_p;
    const char* m_begin;
    const char* m_end;
};

// "line N: " prefix for an error at the cursor.
std::string WeatherTextError(const WeatherTextCursor& cursor, const std::string& what);

// File name of a SKY or FLARE word: widened, lower-cased (ASCII) and joined to `dir` with '/'
// when a directory is given. False when the result would be longer than 259 characters.
bool WeatherFileName(const std::string& word, const std::wstring& dir, std::wstring& out);

}  // namespace D3D_Engine
