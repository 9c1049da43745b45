/*
 * Turns the text of an ENVIRONMENT table into environment records, walking the text once with a
 * single cursor and holding one line in hand. ParseEnvironmentTable tests that line against the
 * section names by index; on a match SectionKeys says which floats to read and where in the block
 * they go, otherwise AbsentSection fills the same fields with fixed values. The section index is
 * the shared key: the name array and both switches must agree on it. Faults in the frame of the
 * table abort the parse, while faults inside one environment cut that environment short and are
 * gathered into the error text.
 */
#include "world/weather/EnvironmentTableReader.h"

#include "world/weather/WeatherText.h"

#include <cstring>

namespace D3D_Engine {

// The index here is the section number used by SectionKeys and AbsentSection, so inserting or
// moving a name means renumbering the cases in both; "Water:" at index 10 is case 10 in each. The
// names keep their colon because they are compared with whole lines.
const char* const kEnvironmentSectionOrder[27] = {"Fog:",
                                                  "Background:",
                                                  "Ambient:",
                                                  "AmbientShineStr:",
                                                  "Light:",
                                                  "LightSpecularStr:",
                                                  "EnvironmentParam:",
                                                  "Radiosity:",
                                                  "HDR:",
                                                  "Glow:",
                                                  "Water:",
                                                  "WaterEx:",
                                                  "Atmosphere:",
                                                  "CloudShadow:",
                                                  "SkyStrength:",
                                                  "CloudStrength:",
                                                  "SkyColor:",
                                                  "CloudColor:",
                                                  "Speed:",
                                                  "GrassStrength:",
                                                  "Rain:",
                                                  "Snow:",
                                                  "Filter:",
                                                  "Gradient:",
                                                  "DOF:",
                                                  "PRT:",
                                                  "PRTGrass:"};

namespace {

// One line to read: the literal text before the values, then `n` floats stored from `value` on.
// `value` points into the caller's block, so a Key must not outlive it, and `n` must not exceed
// the array behind the pointer.
struct Key {
    const char* pattern;
    float* value;
    int n;
};

// The key lines of section `s` in reading order, pointing into `d`.
std::vector<Key> SectionKeys(int s, TEnvironmentData& d, bool grass) {
    // The order inside a list is the order the lines must have in the text, as the parser reads
    // them one after another without searching. In case 4 a "Position = " line placed before
    // "Strength = " does not match and damages the environment.
    switch (s) {
    case 0:
        return {{"Color = ", d.FogColor, 3}, {"Range = ", d.FogRange, 2}};
    case 1:
        return {{"Color = ", d.BackgroundColor, 3}};
    case 2:
        return {{"Color = ", d.AmbientColor, 3}, {"Strength = ", &d.AmbientStrength, 1}};
    case 3:
        return {{"Strength = ", &d.AmbientShineStrength, 1}};
    case 4:
        return {
            {"Color = ", d.LightColor, 3}, {"Strength = ", &d.LightStrength, 1}, {"Position = ", d.LightPosition, 3}};
    case 5:
        return {{"Strength = ", &d.LightSpecularStrength, 1}};
    case 6:
        return {{"EnvStrength1 = ", &d.EnvStrength1, 1},
                {"EnvStrength2 = ", &d.EnvStrength2, 1},
                {"EnvColor1 = ", d.EnvColor1, 3},
                {"EnvColor2 = ", d.EnvColor2, 3}};
    case 7:
        return {{"Strength = ", &d.RadiosityStrength, 1}};
    case 8:
        return {{"Strength = ", d.HDRStrength, 2}};
    case 9:
        return {{"Strength = ", &d.GlowStrength, 1}};
    case 10:
        return {{"Color = ", d.WaterColor, 3},
                {"Opacity = ", &d.WaterOpacity, 1},
                {"Deep = ", &d.WaterDeep, 1},
                {"RefStr = ", &d.WaterRefStr, 1},
                {"Height = ", &d.WaterHeight, 1}};
    case 11:
        return {{"AmbientStr = ", &d.WaterAmbientStr, 1},
                {"DiffuseStr = ", &d.WaterDiffuseStr, 1},
                {"SpecularStr = ", &d.WaterSpecularStr, 1},
                {"GlossnessStr = ", &d.WaterGlossnessStr, 1}};
    case 12:
        return {{"Color = ", d.AtmosphereColor, 3},
                {"Range = ", d.AtmosphereRange, 2},
                {"RangeFalloff = ", &d.AtmosphereRangeFalloff, 1},
                {"AngleFalloff = ", &d.AtmosphereAngleFalloff, 1},
                {"Str = ", &d.AtmosphereStr, 1}};
    case 13:
        return {{"Color = ", d.CloudShadowColor, 3}, {"Str = ", &d.CloudShadowStr, 1}};
    case 14:
        return {{"Str = ", &d.SkyStrength, 1}};
    case 15:
        return {{"Str = ", &d.CloudStrength, 1}};
    case 16:
        return {{"Color = ", d.SkyColor, 3}};
    case 17:
        return {{"Color = ", d.CloudColor, 3}};
    case 18:
        return {{"WaterSpeed = ", &d.WaterSpeed, 1},
                {"CloudSpeed = ", &d.CloudSpeed, 1},
                {"GrassSpeed = ", &d.GrassSpeed, 1}};
    case 19:
        return {{"Str = ", &d.GrassStrength, 1}};
    case 20:
        return {{"TerrainRainStr = ", &d.TerrainRainStr, 1}, {"WeatherRainStr = ", &d.WeatherRainStr, 1}};
    case 21:
        return {{"TerrainSnowStr = ", &d.TerrainSnowStr, 1},
                {"WeatherSnowStr = ", &d.WeatherSnowStr, 1},
                {"SnowAngleThreshold = ", &d.SnowAngleThreshold, 1},
                {"SnowAngleFalloff = ", &d.SnowAngleFalloff, 1}};
    case 22:
        return {{"Range = ", d.FilterRange, 4}, {"Strength = ", &d.FilterStrength, 1}};
    case 23:
        return {{"Range = ", d.GradientRange, 4}, {"Strength = ", &d.GradientStrength, 1}};
    case 24:
        return {{"Range = ", d.DOFRange, 4},
                {"FocusLen = ", &d.DOFFocusLen, 1},
                {"Strength = ", &d.DOFStrength, 1},
                {"Falloff = ", &d.DOFFalloff, 1}};
    // Sections 25 and 26 share one list of patterns and differ in the array slot: `grass` is true
    // for 26 alone, so "PRT:" fills element 0 and "PRTGrass:" element 1.
    default: {
        const int i = grass ? 1 : 0;
        return {{"PRTAmbientScale = ", &d.PRTAmbientScale[i], 1},
                {"PRTSunScale = ", &d.PRTSunScale[i], 1},
                {"PRTAmbientContrast = ", &d.PRTAmbientContrast[i], 1},
                {"PRTSunContrast = ", &d.PRTSunContrast[i], 1}};
    }
    }
}

// Writes as many floats as the list holds, with no check against the target, so a list must be no
// longer than the array it goes to: two values for FogRange, four for DOFRange.
void Set(float* v, std::initializer_list<float> values) {
    for (float f : values)
        *v++ = f;
}

// The values a block holds when section `s` is left out.
void AbsentSection(int s, TEnvironmentData& d) {
    // Each case sets the same fields that SectionKeys lists for that index, so after a complete
    // pass over the sections these fields come from the text or from here, not from the record
    // default. A key added there needs its value here too. Absent is not the same as zero:
    // LightStrength becomes 1 but GlowStrength 0.
    switch (s) {
    case 0:
        Set(d.FogColor, {0, 0, 0});
        Set(d.FogRange, {0, 100});
        break;
    case 1:
        Set(d.BackgroundColor, {0, 0, 0});
        break;
    case 2:
        Set(d.AmbientColor, {0, 0, 0});
        d.AmbientStrength = 1;
        break;
    case 3:
        d.AmbientShineStrength = 1;
        break;
    case 4:
        Set(d.LightColor, {1, 1, 1});
        d.LightStrength = 1;
        Set(d.LightPosition, {0, 0, 0});
        break;
    case 5:
        d.LightSpecularStrength = 1;
        break;
    case 6:
        d.EnvStrength1 = d.EnvStrength2 = 1;
        Set(d.EnvColor1, {1, 1, 1});
        Set(d.EnvColor2, {1, 1, 1});
        break;
    case 7:
        d.RadiosityStrength = 0;
        break;
    case 8:
        Set(d.HDRStrength, {0, 0});
        break;
    case 9:
        d.GlowStrength = 0;
        break;
    case 10:
        Set(d.WaterColor, {1, 1, 1});
        d.WaterOpacity = d.WaterDeep = d.WaterRefStr = 1;
        d.WaterHeight = 0;
        break;
    case 11:
        d.WaterAmbientStr = d.WaterDiffuseStr = 0;
        d.WaterSpecularStr = d.WaterGlossnessStr = 1;
        break;
    case 12:
        Set(d.AtmosphereColor, {0, 0, 0});
        Set(d.AtmosphereRange, {0, 0});
        d.AtmosphereRangeFalloff = d.AtmosphereAngleFalloff = d.AtmosphereStr = 0;
        break;
    case 13:
        Set(d.CloudShadowColor, {1, 1, 1});
        d.CloudShadowStr = 0;
        break;
    case 14:
        d.SkyStrength = 1;
        break;
    case 15:
        d.CloudStrength = 1;
        break;
    case 16:
        Set(d.SkyColor, {1, 1, 1});
        break;
    case 17:
        Set(d.CloudColor, {1, 1, 1});
        break;
    case 18:
        d.WaterSpeed = d.CloudSpeed = d.GrassSpeed = 0;
        break;
    case 19:
        d.GrassStrength = 1;
        break;
    case 20:
        d.TerrainRainStr = d.WeatherRainStr = 0;
        break;
    case 21:
        d.TerrainSnowStr = d.WeatherSnowStr = d.SnowAngleThreshold = d.SnowAngleFalloff = 0;
        break;
    case 22:
        Set(d.FilterRange, {0, 100, 0, 1});
        d.FilterStrength = 0;
        break;
    case 23:
        Set(d.GradientRange, {0, 100, 0, 1});
        d.GradientStrength = 0;
        break;
    case 24:
        Set(d.DOFRange, {50, 50, 20, 20});
        d.DOFFocusLen = d.DOFStrength = 0;
        d.DOFFalloff = 1;
        break;
    case 25:
        d.PRTAmbientScale[0] = d.PRTSunScale[0] = d.PRTAmbientContrast[0] = d.PRTSunContrast[0] = 1;
        break;
    default:
        // Without "PRTGrass:" the grass slot copies slot 0. This relies on section 25 having been
        // handled first, by its key lines or by the case above; a PRTSunScale of 0.8 read for
        // "PRT:" then holds for grass as well.
        d.PRTAmbientScale[1] = d.PRTAmbientScale[0];
        d.PRTSunScale[1] = d.PRTSunScale[0];
        d.PRTAmbientContrast[1] = d.PRTAmbientContrast[0];
        d.PRTSunContrast[1] = d.PRTSunContrast[0];
        break;
    }
}

}  // namespace

bool ParseEnvironmentTable(const char* text, size_t size, std::vector<TEnvironmentInfo>& out, std::string& error) {
    WeatherTextCursor c(text, size);
    // Always returns false, so that a caller can set the message and leave in one statement.
    const auto fail = [&](const std::string& what) {
        error = "ENVIRONMENT table, " + WeatherTextError(c, what);
        return false;
    };
    std::string word;
    if (!c.Word(word) || word != "ENVIRONMENT") {
        error = "ENVIRONMENT table: the first word is not ENVIRONMENT";
        return false;
    }
    c.SkipBlanks();
    int count = 0;
    if (!c.IntLine("EnvironmentNum = ", count))
        return fail("expected \"EnvironmentNum = <count>\"");
    // The sign is tested first because the cast would turn a negative count into a huge one. The
    // limit is one environment per eight remaining bytes: with 80 bytes left, 10 is accepted and
    // 11 is refused before the loop starts.
    if (count < 0 || static_cast<size_t>(count) > c.Remaining() / 8)
        return fail("EnvironmentNum " + std::to_string(count) + " does not fit the file");
    // Filled apart from `out`, which is replaced at the very end, so that a return through `fail`
    // leaves the caller's table as it was.
    std::vector<TEnvironmentInfo> table;
    std::string dropped;  // what ended damaged environments early, one sentence each
    for (int e = 0; e < count; ++e) {
        TEnvironmentInfo env;
        int blocks = 0;
        if (!c.WordLine("Name = ", env.name))
            return fail("expected \"Name = <name>\" of environment " + std::to_string(e));
        std::string line;
        // A line that does not read as its pattern ends the environment there (the blocks read
        // before it stay); the reader goes on with the next environment's "Name = " line.
        bool damaged = false;
        const auto endDamaged = [&](const std::string& what) {
            // The message is built before the loop below moves on, because WeatherTextError is
            // handed the cursor and must see it where the reading failed.
            dropped +=
                (dropped.empty() ? "" : "; ") + WeatherTextError(c, what) + ": environment " + env.name + " ends there";
            damaged = true;
            for (;;) {
                const char* start = c.Mark();
                if (!c.Line(line))
                    break;
                // Going back to the start of the line lets the WordLine call at the top of the
                // outer loop read this header as usual.
                if (line.compare(0, 7, "Name = ") == 0) {
                    c.Restore(start);
                    break;
                }
            }
        };
        if (!c.IntLine("TimeNum = ", blocks))
            endDamaged("expected \"TimeNum = <count>\"");
        bool atTime = false;  // the last line read was "Time:"
        bool atEnd = false;
        // Null while no block has been begun, as with TimeNum = 0; the cursor then already stands
        // behind the TimeNum line and there is nothing to give back.
        const char* pending = nullptr;  // start of the last line read after a block
        // TimeNum is an upper limit and nothing is allocated from it, so it is not checked against
        // the text. If the last environment says 24 but the text ends after two blocks, those two
        // are kept. Zero or a negative number gives an environment without blocks.
        for (int b = 0; b < blocks && !atEnd && !damaged; ++b) {
            // Does not run when the line that closed the previous block was "Time:", since that
            // line is already consumed and opens this block.
            while (!atTime) {
                if (!c.Line(line)) {
                    atEnd = true;
                    break;
                }
                atTime = line == "Time:";
            }
            // Leaves before a block is created; otherwise text that ends during the search for
            // "Time:" would add a block made of nothing but absent values.
            if (atEnd)
                break;
            TEnvironmentData block;
            // From here `line` is one line ahead of what has been handled, and `pending` marks
            // where it starts, so that it can be given back if it turns out to belong to the next
            // environment.
            pending = c.Mark();
            bool have = c.Line(line);
            // The index moves forward while the line in hand waits for its match. With "Fog:"
            // followed by "Water:", s = 0 reads the fog keys and fetches "Water:", s = 1 to 9 take
            // absent values, and s = 10 matches. A line that matches no later name stays in hand
            // to the end, so the remaining sections count as absent.
            for (int s = 0; s < 27 && !damaged; ++s) {
                if (have && line == kEnvironmentSectionOrder[s]) {
                    // After a failed key endDamaged has already moved the cursor on to the next
                    // header or the end of the text, so the `damaged` test keeps the remaining
                    // keys from reading there.
                    for (const Key& key : SectionKeys(s, block, s == 26))
                        if (!damaged && !c.Floats(key.pattern, key.value, key.n))
                            endDamaged(std::string("expected \"") + key.pattern + "...\" in section " +
                                       kEnvironmentSectionOrder[s]);
                    if (damaged)
                        break;
                    pending = c.Mark();
                    have = c.Line(line);
                } else {
                    AbsentSection(s, block);
                }
            }
            // The block in progress is dropped because it is only partly read; blocks pushed
            // earlier stay in `env`.
            if (damaged)
                break;
            env.blocks.push_back(block);
            atTime = have && line == "Time:";
            atEnd = !have;
        }
        // A block's closing line that starts the next environment is read again as its header.
        if (!damaged && !atTime && !atEnd && pending && line.compare(0, 4, "Name") == 0)
            c.Restore(pending);
        // With no blocks `current` keeps its initial value. The environment is still added, so its
        // index in the table matches its place in the text.
        if (!env.blocks.empty())
            env.current = env.blocks.front();
        table.push_back(std::move(env));
    }
    out = std::move(table);
    error = dropped.empty() ? std::string() : "ENVIRONMENT table, " + dropped;
    return true;
}

}  // namespace D3D_Engine
