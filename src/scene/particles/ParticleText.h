#pragma once
// The line scanner shared by the particle text formats (emitter, link-board and billboard blocks):
// a cursor over a bounded text in memory. Lines end at "\r" or "\n"; after a line the cursor skips
// every blank and line break, so line ends of either style and blank lines are accepted. Every
// scan stops at the end of the text; no value grows past kMaxParticleValue characters.
#include <cstddef>
#include <cstdint>
#include <string>

namespace D3D_Engine {

// Longest key, value or path kept from a line (longer ones are cut).
constexpr size_t kMaxParticleValue = 259;
// Largest particle text file read.
constexpr size_t kMaxParticleFileSize = 1u << 20;

class ParticleTextCursor {
public:
    ParticleTextCursor(const char* text, size_t size) : m_pText(text), m_nSize(text ? size : 0) {}

    bool AtEnd() const { return m_nPos >= m_nSize; }
    size_t Position() const { return m_nPos; }

    // The next line (without its end) and true; false at the end of the text or when the cursor
    // stands on a line break (an empty line at the very start).
    bool ReadLine(std::string* line);

    // A line of the form "<name> = <value>" (blanks around "=" optional): the value up to the line
    // end and true, the cursor then past the line and its trailing blanks. False, with the cursor
    // unchanged, when the line starts otherwise.
    bool ReadNamedLine(const char* name, std::string* value);

private:
    void SkipBlanks();

    const char* m_pText;
    size_t m_nSize;
    size_t m_nPos = 0;
};

// Splits "key = value": the key runs to the first "=", blank or line end (false when empty); the
// value follows the "=" and any blanks and runs to the next "=", tab or line end (may be empty).
bool SplitParticleKeyValue(const std::string& line, std::string* key, std::string* value);

// A finite number at the start of text (after blanks), as "%f" reads it; false when none.
bool ParseParticleFloat(const char* text, float* out);
// An integer at the start of text, as "%d" reads it, limited to the int32 range; false when none.
bool ParseParticleInt(const char* text, int32_t* out);
// Up to `count` comma-separated numbers, as "%f,%f,..." and "%d,%d,..." read them (blanks before a
// number, none before its comma); returns how many were read before the first failure.
int ParseParticleFloats(const std::string& text, float* out, int count);
int ParseParticleInts(const std::string& text, int32_t* out, int count);

// The whole of a particle text file opened through the game's file layer; false for a null path,
// a file that cannot be opened, or one of more than kMaxParticleFileSize bytes.
bool ReadParticleTextFile(const wchar_t* path, std::string* text);

// ASCII lower case of a path.
std::string LowerParticlePath(const std::string& path);
// Comma-separated fields read in order with the types of `types` ('i' integer, 'f' number) into
// `out`, as the format of "%d" and "%f" joined by commas reads them; reading stops at the first
// field that cannot be read, leaving the rest as they were.
void ReadParticleFields(const std::string& value, const char* types, double* out);

// A "LayerAnimate" value ("%d,%d,%d,%f,%d,%d,%d,%d": rows, columns, total, frame time, start, end,
// lowest and highest random start) into a layer record of the link boards or the strips; fields that
// cannot be read keep their defaults (1, 1, 1, then 0).
template <typename Layer>
void ReadParticleLayerAnimate(const std::string& value, Layer* layer) {
    double v[8] = {1, 1, 1, 0, 0, 0, 0, 0};
    ReadParticleFields(value, "iiifiiii", v);
    layer->bAnimate = true;
    layer->iRows = static_cast<int32_t>(v[0]);
    layer->iColumns = static_cast<int32_t>(v[1]);
    layer->iTotal = static_cast<int32_t>(v[2]);
    layer->fFrameTime = static_cast<float>(v[3]);
    layer->iStart = static_cast<int32_t>(v[4]);
    layer->iEnd = static_cast<int32_t>(v[5]);
    layer->iMinStart = static_cast<int32_t>(v[6]);
    layer->iMaxStart = static_cast<int32_t>(v[7]);
}

// The frames a layer of a link board or a strip animates: rows and columns at least 1, a total of
// at least 1 and at most rows x columns, start and end inside the total (a negative end: the last
// frame; never before the start), and the random start range inside start..end.
struct ParticleFrameRange {
    int rows, columns, total, start, end, minStart, maxStart;
};
ParticleFrameRange BoundParticleFrames(int rows, int columns, int total, int start, int end, int minStart,
                                       int maxStart);

// A colour as four ints in the order red, green, blue, alpha, packed as 0xAARRGGBB from each
// value's low byte.
inline uint32_t ParticleArgb(const int32_t* rgba) {
    const auto byte = [](int32_t v) { return static_cast<uint32_t>(v) & 0xFFu; };
    return (byte(rgba[3]) << 24) | (byte(rgba[0]) << 16) | (byte(rgba[1]) << 8) | byte(rgba[2]);
}

// Kinds that apply every Tex line where it stands keep them with an overload of this for their
// record; the others keep only the last one.
template <class Record>
void NoteParticleTexture(Record*, const std::string&) {}

// The line loop of the layered particle files (link boards, strips). "Tex" sets the record's
// texture ("null" clears it); "Layer" adds the layer that `readLayer(value)` builds, unless
// `maxLayers` are read already; "LayerAnimate" and "LayerColor" (through `readColour(value,
// layer)`) apply to the last layer added, and to none before the first or after a refused one;
// every other key goes to `readOther(key, value)`. Lines starting with "/" are comments.
template <typename Record, typename ReadLayer, typename ReadColour, typename ReadOther>
void ReadLayeredParticleFile(const char* text, size_t size, size_t maxLayers, Record* record, ReadLayer readLayer,
                             ReadColour readColour, ReadOther readOther) {
    *record = Record();
    ParticleTextCursor cursor(text, size < kMaxParticleFileSize ? size : kMaxParticleFileSize);
    std::string line, key, value;
    bool current = false;
    while (!cursor.AtEnd() && cursor.ReadLine(&line)) {
        if (line[0] == '/' || !SplitParticleKeyValue(line, &key, &value))
            continue;
        if (key == "Tex") {
            const std::string lower = LowerParticlePath(value);
            record->bTexture = true;
            record->strTexture = lower == "null" ? std::string() : lower;
            NoteParticleTexture(record, record->strTexture);
        } else if (key == "Layer") {
            current = record->Layers.size() < maxLayers;
            if (current)
                record->Layers.push_back(readLayer(value));
        } else if (key == "LayerAnimate") {
            if (current)
                ReadParticleLayerAnimate(value, &record->Layers.back());
        } else if (key == "LayerColor") {
            if (current) {
                record->Layers.back().bColor = true;
                readColour(value, &record->Layers.back());
            }
        } else {
            readOther(key, value);
        }
    }
}

// The calling thread's current directory, lower-cased, with a trailing "\" added when it ends in
// neither "\" nor "/".
std::wstring ParticleBaseDirectory();
// A path of a particle file resolved against `base`: kept when it begins with "/", with a drive
// ("X:") or with "\" followed by "\" or "/"; otherwise appended to `base` without one leading
// separator. The path is read as UTF-8 (an invalid text gives the empty path).
std::wstring ResolveParticlePath(const std::wstring& base, const std::string& path);

}  // namespace D3D_Engine
