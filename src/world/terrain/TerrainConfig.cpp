/*
 * Turns the bytes of a TERRAIN table into a TerrainConfig. One forward-only reader holds the
 * position in the text and a flag that says whether the keys still match; the parse asks it for
 * the keys in the table's own order, so the order of those calls is part of the format. A mismatch
 * merely ends the reading, while an unusable value records an error that makes the parse return 0.
 * Values gather in a copy of the caller's config, are checked against each other, expand into tile
 * names, and reach the caller only at the very end.
 */
#include "world/terrain/TerrainConfig.h"

#include "foundation/Win32.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace D3D_Engine {

namespace {

// A fixed ASCII set instead of isspace: no locale plays a part, and a negative char (a byte of a
// UTF-8 letter) is a valid argument.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::wstring LowerWide(std::wstring s) {
    for (wchar_t& c : s)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return s;
}

// Walks the table the way the engine's line formats read it: blanks match any run of blanks, a
// key must match exactly, and the first mismatch ends the reading for good.
class TableReader {
public:
    // The text is not copied, so it must outlive the reader. It needs no terminating zero, as
    // reads are bounded by m_end.
    TableReader(const char* text, size_t size, const std::wstring& baseDir)
        : m_p(text), m_end(text + size), m_base(baseDir) {}

    // Not the opposite of Failed(): a missing key clears Ok() alone, a refused value clears Ok()
    // and sets Failed().
    bool Ok() const { return m_ok; }
    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }

    // False when the text is empty or all blanks. This leaves m_ok alone; the caller decides what
    // a wrong first word means.
    bool FirstWord(std::string& word) {
        SkipBlanks();
        while (m_p < m_end && !IsBlank(*m_p))
            word.push_back(*m_p++);
        SkipBlanks();
        return !word.empty();
    }

    // `out` is written only when the whole value is accepted; lo and hi are both allowed values.
    void Int(const char* key, int& out, long lo, long hi) {
        std::string v;
        if (!Value(key, v))
            return;
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
        // refuse a good number.
        errno = 0;
        const long n = std::strtol(v.c_str(), &end, 10);
        // The number must fill the whole word: "12abc" and "1.5" both leave `end` short of the
        // terminator.
        if (end == v.c_str() || *end != '\0') {
            m_ok = false;  // not a number: nothing more matches
            return;
        }
        // An overflowing number comes back clamped, with errno as the sign of it. The bounds that
        // the parse passes all fit an int, so the cast below loses nothing.
        if (errno == ERANGE || n < lo || n > hi)
            return Refuse(std::string(key) + " = " + v + " is out of range");
        out = static_cast<int>(n);
    }

    void Float(const char* key, float& out) {
        std::string v;
        if (!Value(key, v))
            return;
        char* end = nullptr;
        const float f = std::strtof(v.c_str(), &end);
        if (end == v.c_str() || *end != '\0') {
            m_ok = false;
            return;
        }
        // strtof takes "inf" and "nan" as numbers and returns infinity for an overflow such as
        // 1e99, so these pass the test above and must be caught here.
        if (!std::isfinite(f))
            return Refuse(std::string(key) + " is not a finite number");
        out = f;
    }

    // A path joined to the base directory; with `nullable`, "null" leaves it empty.
    void Path(const char* key, std::wstring& out, bool nullable, std::wstring* raw = nullptr) {
        std::string v;
        if (!Value(key, v))
            return;
        // 259 characters and the terminator just fill `wide` below.
        if (v.size() > 259)
            return Refuse(std::string(key) + " is longer than 259 characters");
        // Lower-cased (ASCII) as bytes, then widened through the process code page (UTF-8): a
        // folder or file named in other letters keeps its name. A value that is no such text
        // names nothing the file layer could open.
        for (char& c : v)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        wchar_t wide[260] = {};
        // Length -1 converts the terminator too, so `wide` ends properly; a result of 0 means that
        // the conversion failed.
        if (!MultiByteToWideChar(CP_ACP, 0, v.c_str(), -1, wide, 260))
            return Refuse(std::string(key) + " is not text of the code page (UTF-8)");
        const std::wstring w = wide;
        // Handed out before the null test and the join, so a caller can tell from it whether the
        // key was read at all.
        if (raw)
            *raw = w;
        // The value is lower-cased by now, so "NULL" and "Null" count as well.
        if (nullable && w == L"null") {
            out.clear();
            return;
        }
        // A path that is too long is already in `out` when it is refused. The parse then drops its
        // working copy, so the caller's config never holds it.
        out = Join(m_base, w);
        if (out.size() > 259)
            return Refuse(std::string(key) + " gives a path longer than 259 characters");
    }

    // "GrassTypeUV = a,b,c,d"
    void Quad(const char* key, TerrainGrassUV& out) {
        std::string v;
        // A value ends at the first blank, so "0,0,0.5,1" is read whole, while "0, 0, 0.5, 1"
        // gives just "0," and ends the reading at the second number.
        if (!Value(key, v))
            return;
        float f[4];
        const char* p = v.c_str();
        for (int i = 0; i < 4; ++i) {
            char* end = nullptr;
            f[i] = std::strtof(p, &end);
            // A comma must follow each of the first three numbers and the end of the text the
            // fourth. A number that is not finite ends the reading here, where Float refuses the
            // table.
            if (end == p || !std::isfinite(f[i]) || (i < 3 && *end != ',') || (i == 3 && *end != '\0')) {
                m_ok = false;
                return;
            }
            p = end + 1;
        }
        out = {f[0], f[1], f[2], f[3]};
    }

    static std::wstring Join(const std::wstring& a, const std::wstring& b) { return a + L"/" + b; }

private:
    void SkipBlanks() {
        while (m_p < m_end && IsBlank(*m_p))
            ++m_p;
    }
    // Reads "key = value" into v, which must come in empty. The blanks around '=' are optional and
    // may be line breaks. A mismatch does not move m_p back, so nothing may be read after one.
    bool Value(const char* key, std::string& v) {
        // This test makes the first mismatch final: each later Int, Float, Path or Quad returns
        // here and leaves its target as it was.
        if (!m_ok)
            return false;
        SkipBlanks();
        const size_t n = std::strlen(key);
        // The length test comes first so that memcmp stays inside the text.
        if (static_cast<size_t>(m_end - m_p) < n || std::memcmp(m_p, key, n) != 0) {
            m_ok = false;
            return false;
        }
        m_p += n;
        SkipBlanks();
        // The compare above covers only the key's own length; this test turns away longer keys.
        // Asked for "Snow", the text "SnowMatID = 3" matches four letters and then fails at 'M'.
        if (m_p >= m_end || *m_p != '=') {
            m_ok = false;
            return false;
        }
        ++m_p;
        SkipBlanks();
        // A value holds no blanks: "HeightFileDir = my maps" gives "my", and "maps" then fails to
        // match HeightFileSize.
        while (m_p < m_end && !IsBlank(*m_p))
            v.push_back(*m_p++);
        if (v.empty()) {
            m_ok = false;
            return false;
        }
        return true;
    }
    // Clearing m_ok along with the message skips all later keys, so the error returned is that of
    // the first refused value.
    void Refuse(const std::string& message) {
        if (m_error.empty())
            m_error = message;
        m_ok = false;
    }

    // Moves only forward and never past m_end.
    const char* m_p;
    const char* m_end;
    std::wstring m_base;
    bool m_ok = true;
    // Empty means that nothing was refused; Failed() relies on it, so a message must not be empty.
    std::string m_error;
};

// Tile (i, j) lands at index i * n + j. With n = 2 and prefix "h" the order is h_0_0, h_0_1,
// h_1_0, h_1_1; n = 0 gives an empty list.
std::vector<std::wstring> TileNames(const std::wstring& dir, const wchar_t* prefix, const wchar_t* ext, int n) {
    std::vector<std::wstring> names;
    names.reserve(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            names.push_back(dir + L"/" + prefix + L"_" + std::to_wstring(i) + L"_" + std::to_wstring(j) + L"." + ext);
    return names;
}

// Cells per side of a grid of `cell`-sized cells over `extent` (0 without cells).
long long GridSide(long long extent, int cell) {
    // Only whole cells count: an extent of 1000 with cells of 300 gives 3.
    return cell >= 1 ? extent / cell : 0;
}

// The sizes that the terrain divides by or sizes its stores with.
bool CheckSizes(const TerrainConfig& c, std::string& error) {
    // The reader lets each factor reach 2^24, so the product can reach 2^48 and needs 64 bits.
    const long long units = static_cast<long long>(c.worldSize) * c.vertexStep;
    const std::string grid = " x " + std::to_string(kTerrainMaxGridSide) + " cells";
    // The first failing test names the error, and later tests lean on earlier ones: the int
    // product in the grass test cannot overflow once worldSize x vertexStep is known to be within
    // 2^24. Ranges the reader has checked are tested again because keys after an early stop keep
    // the caller's values; a default config whose VertexStep was never reached is refused here.
    if (c.vertexStep < 1)
        error = "VertexStep must be at least 1";
    else if (c.worldSize < 0 || static_cast<long long>(c.worldSize) * c.vertexStep > kTerrainMaxWorldUnits)
        error = "WorldSize x VertexStep must lie in 0.." + std::to_string(kTerrainMaxWorldUnits);
    else if (c.blockSize < 0 || c.blockSize > kTerrainMaxBlockSize)
        error = "BlockSize must lie in 0.." + std::to_string(kTerrainMaxBlockSize) + " (16-bit indices)";
    else if (c.heightFileSize >= 1 && c.blockSize < 1)
        error = "streamed heights need a BlockSize of at least 1";
    else if (c.heightFileSize >= 1 && c.worldSize / c.heightFileSize > kTerrainMaxTilesPerSide)
        error = "too many height tiles";
    else if (c.texMaskSize < 0 || (c.texMaskFileSize >= 1 && c.texMaskSize < 1))
        error = "streamed materials need a TexMaskSize of at least 1";
    else if (c.texMaskFileSize >= 1 && c.worldSize / c.texMaskFileSize > kTerrainMaxTilesPerSide)
        error = "too many material tiles";
    else if (c.grassBlockSize < 0 || (c.grassFileSize >= 1 && c.grassBlockSize < 1))
        error = "streamed grass needs a GrassBlockSize of at least 1";
    else if (c.grassFileSize >= 1 && c.worldSize * c.vertexStep / c.grassFileSize > kTerrainMaxTilesPerSide)
        error = "too many grass tiles";
    else if (!(c.grassUnitNum >= 0.0f) || c.grassBlockSize * c.grassUnitNum > kTerrainMaxGrassUnits + 1.0f ||
             static_cast<int>(c.grassBlockSize * c.grassUnitNum) > kTerrainMaxGrassUnits)
        error = "GrassBlockSize x GrassUnitNum must lie in 0.." + std::to_string(kTerrainMaxGrassUnits) +
                " (16-bit grass indices)";
    else if (GridSide(c.worldSize, c.blockSize) > kTerrainMaxGridSide)
        error = "WorldSize / BlockSize gives more than " + std::to_string(kTerrainMaxGridSide) + grid;
    else if (GridSide(units, c.sceneBlockSize) > kTerrainMaxGridSide)
        error = "WorldSize x VertexStep / SceneBlockSize gives more than " + std::to_string(kTerrainMaxGridSide) + grid;
    else if (GridSide(units, c.grassBlockSize) > kTerrainMaxGridSide)
        error = "WorldSize x VertexStep / GrassBlockSize gives more than " + std::to_string(kTerrainMaxGridSide) + grid;
    else if (c.snowMatID < -1 || c.snowMatID > 255)
        error = "SnowMatID must be -1 or a texture table index";
    else
        return true;
    return false;
}

}  // namespace

// With "Maps/One/t.txt" and the current directory "C:\Game\" the path becomes
// "C:\Game/Maps/One/t.txt" and the result "c:\game/maps/one". Separators are kept as they come,
// mixed or not.
std::wstring TerrainBaseDir(const std::wstring& file, const std::wstring& currentDir) {
    const auto sep = [](wchar_t c) { return c == L'/' || c == L'\\'; };
    // A ':' in second place counts as a drive whatever follows it. One leading backslash is not
    // enough: "\maps\t.txt" is joined to the current directory, "\\host\share\t.txt" is not.
    const bool absolute =
        file.size() >= 2 && (file[0] == L'/' || file[1] == L':' || (file[0] == L'\\' && sep(file[1])));
    std::wstring path = file;
    if (!absolute) {
        std::wstring dir = currentDir;
        if (!dir.empty() && sep(dir.back()))
            dir.pop_back();
        path = dir + L"/" + file;
    }
    size_t cut = std::wstring::npos;
    for (size_t i = 0; i < path.size(); ++i)
        if (sep(path[i]))
            cut = i;
    return LowerWide(cut == std::wstring::npos ? std::wstring() : path.substr(0, cut));
}

int ParseTerrainConfig(const char* text, size_t size, const std::wstring& baseDir, TerrainConfig& config,
                       std::string& error) {
    TableReader r(text, size, baseDir);
    std::string word;
    // Only the first seven letters count, and their case matters: "TERRAIN2" passes, "Terrain"
    // does not.
    if (!r.FirstWord(word) || word.substr(0, 15).substr(0, 7) != "TERRAIN") {
        error = "not a TERRAIN table";
        return 0;
    }
    // The copy supplies the values of keys that are not reached and keeps `config` untouched on
    // each return of 0.
    TerrainConfig c = config;
    r.Int("WorldSize", c.worldSize, 0, kTerrainMaxWorldUnits);
    r.Int("BlockSize", c.blockSize, 0, kTerrainMaxBlockSize);
    r.Path("HeightFileDir", c.heightFileDir, false);
    r.Int("HeightFileSize", c.heightFileSize, 0, kTerrainMaxWorldUnits);
    r.Int("VertexStep", c.vertexStep, 1, kTerrainMaxWorldUnits);
    r.Float("CollisionMapRadius", c.collisionMapRadius);
    r.Int("TexWarp", c.texWarp, 0, 1 << 16);
    r.Int("TexMaskSize", c.texMaskSize, 0, 1 << 12);
    r.Path("TexMaskFileDir", c.texMaskFileDir, false);
    r.Int("TexMaskFileSize", c.texMaskFileSize, 0, kTerrainMaxWorldUnits);
    r.Path("TexTabFile", c.texTabFile, false);
    r.Int("SceneBlockSize", c.sceneBlockSize, 0, kTerrainMaxWorldUnits);
    std::wstring objectDir;
    r.Path("ObjectFileDir", c.objectFileDir, false, &objectDir);
    // The three lists have no keys of their own; they follow the object directory, and keep their
    // starting values when it was not read.
    if (r.Ok() && !objectDir.empty()) {
        c.sceneFileList = c.objectFileDir + L"/scene.fl";
        c.sceneObjectList = c.objectFileDir + L"/scene.ol";
        c.sceneAnimateList = c.objectFileDir + L"/scene.al";
    }
    // Set even if the reading has already stopped, so these two fall back to the table's directory
    // and not to the caller's old values.
    c.modelFileDir = c.animateFileDir = baseDir;
    r.Path("ModelFileDir", c.modelFileDir, true);
    // "null" leaves the path empty, which here means the base directory.
    if (c.modelFileDir.empty())
        c.modelFileDir = baseDir;
    r.Path("AnimateFileDir", c.animateFileDir, true);
    if (c.animateFileDir.empty())
        c.animateFileDir = baseDir;
    r.Int("SkySegment", c.skySegment, 0, 1 << 16);
    r.Int("RegionBlockSize", c.regionBlockSize, 0, kTerrainMaxWorldUnits);
    r.Path("RegionListFile", c.regionListFile, false);
    r.Path("RegionBlockFile", c.regionBlockFile, false);
    r.Path("EnvironmentListFile", c.environmentListFile, false);
    r.Path("SkyListFile", c.skyListFile, false);
    r.Path("FlareListFile", c.flareListFile, false);
    r.Path("WeatherListFile", c.weatherListFile, false);
    r.Path("WaterColorFile", c.waterColorFile, true);
    r.Path("WaterBumpFile", c.waterBumpFile, true);
    r.Float("WaterTexSize", c.waterTexSize);
    r.Int("WaterTexSpeed", c.waterTexSpeed, -(1 << 24), 1 << 24);
    r.Int("WaterMaskType", c.waterMaskType, -(1 << 24), 1 << 24);
    r.Path("FilterFile", c.filterFile, true);
    r.Path("GradientFile", c.gradientFile, true);
    r.Path("CloudShadowFile", c.cloudShadowFile, true);
    r.Int("CloudShadowSize", c.cloudShadowSize, 0, 1 << 24);
    r.Path("RadiosityFile", c.radiosityFile, true);
    const bool beforeRain = r.Ok();
    r.Int("TerrainRain", c.terrainRain, -(1 << 30), 1 << 30);
    // The keys below belong in the table only when TerrainRain is not 0. After a 0 the next key
    // must be WeatherRain, so rain lines left in the table would end the reading.
    if (r.Ok() && c.terrainRain != 0) {
        r.Path("TerrainRainBumpFile", c.terrainRainBumpFile, true);
        r.Path("TerrainRainBumpWaterFile", c.terrainRainBumpWaterFile, true);
        r.Path("TerrainRainRefFile", c.terrainRainRefFile, true);
        r.Float("TerrainRainBumpTexSize", c.terrainRainBumpTexSize);
        r.Float("TerrainRainBumpWaterTexSize", c.terrainRainBumpWaterTexSize);
        r.Float("TerrainRainDistance", c.terrainRainDistance);
    } else if (r.Ok() && beforeRain) {
        // A 0 that was really read wipes values inherited from the caller. If the reading stopped
        // earlier, neither branch runs and they stay.
        c.terrainRainBumpFile.clear();
        c.terrainRainBumpWaterFile.clear();
        c.terrainRainRefFile.clear();
        c.terrainRainBumpTexSize = c.terrainRainBumpWaterTexSize = c.terrainRainDistance = 0.0f;
    }
    const bool beforeWeather = r.Ok();
    r.Int("WeatherRain", c.weatherRain, -(1 << 30), 1 << 30);
    if (r.Ok() && c.weatherRain != 0) {
        r.Path("WeatherRainTexFile", c.weatherRainTexFile, true);
        r.Path("WeatherRainMaskTexFile", c.weatherRainMaskTexFile, true);
        r.Path("WeatherRainEmitterFile", c.weatherRainEmitterFile, true);
        r.Path("WeatherRainDisEmitterFile", c.weatherRainDisEmitterFile, true);
        r.Float("WeatherRainTexSize", c.weatherRainTexSize);
        r.Float("WeatherRainHeight", c.weatherRainHeight);
        r.Float("WeatherRainRadius", c.weatherRainRadius);
    } else if (r.Ok() && beforeWeather) {
        c.weatherRainTexFile.clear();
        c.weatherRainMaskTexFile.clear();
        c.weatherRainEmitterFile.clear();
        c.weatherRainDisEmitterFile.clear();
        c.weatherRainTexSize = c.weatherRainHeight = c.weatherRainRadius = 0.0f;
    }
    const bool beforeSnow = r.Ok();
    r.Int("Snow", c.snow, -(1 << 30), 1 << 30);
    if (r.Ok() && c.snow != 0) {
        r.Int("SnowMatID", c.snowMatID, -1, 255);
        r.Path("SnowEmitterAroundFile", c.snowEmitterAroundFile, true);
        r.Path("SnowEmitterCenterFile", c.snowEmitterCenterFile, true);
    } else if (r.Ok() && beforeSnow) {
        // -1 stands for no material; 0 would be a usable table index.
        c.snowMatID = -1;
        c.snowEmitterAroundFile.clear();
        c.snowEmitterCenterFile.clear();
    }
    r.Int("GrassBlockSize", c.grassBlockSize, 0, kTerrainMaxWorldUnits);
    r.Int("GrassFileSize", c.grassFileSize, 0, kTerrainMaxWorldUnits);
    r.Float("GrassUnitNum", c.grassUnitNum);
    r.Path("GrassFileDir", c.grassFileDir, false);
    r.Path("GrassGradientFile", c.grassGradientFile, true);
    r.Path("GrassTexFile", c.grassTexFile, true);
    if (r.Ok())
        c.grassColorFile = c.grassTexFile;
    int typeNum = c.grassTypeNum;
    r.Int("GrassTypeNum", typeNum, 0, kTerrainMaxGrassTypes);
    if (r.Ok()) {
        c.grassTypeNum = typeNum;
        // Zeroed entries first, so that no old rectangle survives: with GrassTypeNum = 3 and only
        // two GrassTypeUV lines, the third stays all zero and the reading ends.
        c.grassTypeUV.assign(static_cast<size_t>(typeNum), TerrainGrassUV());
        for (int i = 0; i < typeNum; ++i)
            r.Quad("GrassTypeUV", c.grassTypeUV[static_cast<size_t>(i)]);
    }
    r.Path("TerrainLightingFile", c.lightingFile, true);
    // Asks Failed() and not Ok(): a table that breaks off early is accepted with what was read up
    // to there.
    if (r.Failed()) {
        error = r.Error();
        return 0;
    }
    // Must come before the tile lists, which divide by the sizes checked here and hold n x n
    // names; it keeps n at 256 or less.
    if (!CheckSizes(c, error))
        return 0;
    // The copy may carry names from an earlier table, which would otherwise remain for a kind
    // whose file size is now 0.
    c.heightFiles.clear();
    c.texMaskFiles.clear();
    c.grassFiles.clear();
    if (c.heightFileSize >= 1)
        c.heightFiles = TileNames(c.heightFileDir, L"h", L"hmap", c.worldSize / c.heightFileSize);
    if (c.texMaskFileSize >= 1)
        c.texMaskFiles = TileNames(c.texMaskFileDir, L"m", L"tmat", c.worldSize / c.texMaskFileSize);
    // Grass tiles are measured in world units, the other two kinds in vertices: worldSize 1024,
    // vertexStep 2 and grassFileSize 512 give 4 tiles per side.
    if (c.grassFileSize >= 1)
        c.grassFiles = TileNames(c.grassFileDir, L"G", L"grass", c.worldSize * c.vertexStep / c.grassFileSize);
    config = std::move(c);
    return 1;
}

}  // namespace D3D_Engine
