/*
 * Stands in for the Direct3D 9 fixed-function pipeline by writing GLSL ES shaders from the
 * device's render and stage states. For each shader kind a short key is built from the state and
 * looked up in the device's cache; on a miss the text is generated, compiled and stored under that
 * key. Key and text functions take the same inputs and share the helpers that tell which stages
 * are active and which arguments an operation reads. The vertex and pixel texts must agree on
 * their varyings, so both follow the same stage and fog tests. Dirty flags on the device let
 * unchanged state skip the whole path.
 */
#include "d3d9/D3D9FixedFunction.h"

#include "d3d9/D3D9DeviceInternal.h"
#include "d3d9/D3D9PixelShader.h"
#include "d3d9/D3D9Program.h"
#include "d3d9/D3D9VertexShader.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

constexpr int kStages = 8;
// Argument states by argument number 0..2.
constexpr int kColorArg[3] = {D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2};
constexpr int kAlphaArg[3] = {D3DTSS_ALPHAARG0, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};

// Bit n set when the operation reads argument n.
unsigned ArgumentsUsed(DWORD op, bool alpha) {
    // In the result 2 stands for argument 1 and 4 for argument 2, so 6 is both and 7 adds argument
    // 0. An operation not listed reads nothing, and the generators then emit no argument code for
    // it.
    switch (op) {
    case D3DTOP_SELECTARG1:
        return 2;
    case D3DTOP_SELECTARG2:
        return 4;
    case D3DTOP_DOTPRODUCT3:
        // As an alpha operation it has no statement of its own, so it needs no arguments; the
        // colour form already writes all four components.
        return alpha ? 0 : 6;
    case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X:
    case D3DTOP_MODULATE4X:
    case D3DTOP_ADD:
    case D3DTOP_SUBTRACT:
        return 6;
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP:
        return 7;
    default:
        return 0;
    }
}

bool StageReadsSource(const D3D9StageStates& stages, int stage, DWORD source) {
    const DWORD* s = stages[stage];
    const unsigned colour = ArgumentsUsed(s[D3DTSS_COLOROP], false);
    const unsigned alpha = ArgumentsUsed(s[D3DTSS_ALPHAOP], true);
    for (int n = 0; n < 3; ++n) {
        // The mask drops the modifier bits, so a complemented texture still counts as a texture.
        // Arguments the operation does not read are skipped, so leftover states in them have no
        // effect.
        if ((colour & (1u << n)) && (s[kColorArg[n]] & D3DTA_SELECTMASK) == source)
            return true;
        if ((alpha & (1u << n)) && (s[kAlphaArg[n]] & D3DTA_SELECTMASK) == source)
            return true;
    }
    return false;
}

// One key byte for a state value, never 0 and never the stage separator 128.
char KeyByte(DWORD value, DWORD limit) {
    // The clamp comes before the + 1, so a limit of 126 gives bytes 1..127 and a limit of 7 gives
    // 1..8. Values above the limit share its byte.
    return static_cast<char>(std::min<DWORD>(value, limit) + 1);
}

const char kSeparator = static_cast<char>(128);

std::string Indexed(const char* before, int i, const char* after) {
    return before + std::to_string(i) + after;
}

// The pixel shader expression a stage argument selects (`constant`: the stage's constant colour).
std::string StageArgumentSource(DWORD arg, const std::string& constant) {
    // The names returned are variables of the generated pixel text, so the generator must have
    // declared the matching one before it uses this result.
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
        return "Color0";
    case D3DTA_TEXTURE:
        return "texture";
    case D3DTA_TFACTOR:
        return "unitfactor";
    case D3DTA_CONSTANT:
        return constant;
    default:
        return "current";
    }
}

}  // namespace

int D3D9FvfTexCoordSize(DWORD fvf, int set) {
    // Each set has two bits from bit 16 up, and the codes are not in size order: 0 means two
    // floats and 3 means one. An FVF of 0x00010000 gives set 0 three floats and set 1 two. The set
    // must be 0..7 to keep the shift inside the 32 bits.
    static const int kSizes[4] = {2, 3, 4, 1};
    return kSizes[(fvf >> (16 + 2 * set)) & 3];
}

int D3D9ActiveStageCount(const D3D9StageStates& stages) {
    int count = 0;
    // The bound is tested first so that stages[8] is never read. A disabled colour or alpha
    // operation ends the chain, and stages after it are ignored even when they are set up.
    while (count < kStages && stages[count][D3DTSS_COLOROP] != D3DTOP_DISABLE &&
           stages[count][D3DTSS_ALPHAOP] != D3DTOP_DISABLE)
        ++count;
    return count;
}

bool D3D9StageReadsTexture(const D3D9StageStates& stages, int stage) {
    return StageReadsSource(stages, stage, D3DTA_TEXTURE);
}

bool D3D9StageReadsConstant(const D3D9StageStates& stages, int stage) {
    return StageReadsSource(stages, stage, D3DTA_CONSTANT);
}

bool D3D9StagesReadTextureFactor(const D3D9StageStates& stages) {
    const int active = D3D9ActiveStageCount(stages);
    for (int stage = 0; stage < active; ++stage)
        if (StageReadsSource(stages, stage, D3DTA_TFACTOR))
            return true;
    return false;
}

D3D9VertexBlend D3D9FixedVertexBlend(DWORD fvf, DWORD vertexBlend, DWORD indexedEnable, int tableSize) {
    // Returned as constructed when the state asks for no blending or the position format cannot
    // blend. Later code takes a weight count below zero as no blending, while 0 still means one
    // world matrix.
    D3D9VertexBlend blend;
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (vertexBlend == D3DVBF_DISABLE || vertexBlend == 0xFFFFFFFF ||
        (vertexBlend > D3DVBF_3WEIGHTS && vertexBlend != D3DVBF_0WEIGHTS) || position < D3DFVF_XYZ ||
        position == D3DFVF_XYZRHW || position == D3DFVF_XYZW)
        return blend;
    // The formats with betas follow XYZRHW in steps of 2: XYZB1 is 6, so (6 - 4) / 2 = 1, and
    // XYZB5 is 14, which gives 5.
    int betas = position == D3DFVF_XYZ ? 0 : static_cast<int>((position - D3DFVF_XYZRHW) / 2);
    const bool hasIndices = betas > 0 && (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
    // The last beta then holds the matrix indices and not a weight, so XYZB4 with an index beta
    // has three weights left. This holds even when indexed blending is switched off.
    if (hasIndices)
        --betas;
    const int wanted = vertexBlend == D3DVBF_0WEIGHTS ? 0 : static_cast<int>(vertexBlend);
    // The state may ask for more weights than the vertex carries. The smaller number wins, so the
    // text never reads a weight the format does not have.
    blend.weights = std::min(wanted, std::min(betas, 3));
    blend.indexed = hasIndices && indexedEnable != 0 && indexedEnable != 0xFFFFFFFF;
    blend.colourIndices = blend.indexed && (fvf & D3DFVF_LASTBETA_D3DCOLOR) != 0;
    // Indexed vertices can pick any entry, so the whole table is declared, held to 1..256.
    // Otherwise one matrix more than the weights is enough, because the last weight is derived
    // from the others: two weights use three matrices.
    blend.matrices = blend.indexed ? std::max(1, std::min(tableSize, 256)) : blend.weights + 1;
    return blend;
}

// The whole FVF value is printed (at least four digits): every bit of it can change the text.
std::string D3D9FixedVertexKey(DWORD fvf, const D3D9StageStates& stages, bool fog, bool allOutputs,
                               const D3D9VertexBlend& blend) {
    char digits[48];
    std::snprintf(digits, sizeof(digits), "%.4x", static_cast<unsigned>(fvf));
    std::string key = digits;
    // Two weights with a table of 32 add "b2i32". The colour form of the indices needs no mark,
    // since it follows from the indexed flag here and an FVF bit printed above.
    if (blend.weights >= 0) {
        std::snprintf(digits, sizeof(digits), "b%d%c%d", blend.weights, blend.indexed ? 'i' : 'n', blend.matrices);
        key += digits;
    }
    if (allOutputs) {
        key += '*';
        for (int stage = 0; stage < kStages; ++stage)
            key += KeyByte(stages[stage][D3DTSS_TEXCOORDINDEX], 7);
    }
    const int active = D3D9ActiveStageCount(stages);
    for (int stage = 0; stage < active; ++stage) {
        if (D3D9StageReadsTexture(stages, stage)) {
            // The text uses the coordinate index clamped to 0..7.
            key += KeyByte(stages[stage][D3DTSS_TEXCOORDINDEX], 7);
            if (stages[stage][D3DTSS_TEXTURETRANSFORMFLAGS] != 0)
                key += KeyByte(stages[stage][D3DTSS_TEXTURETRANSFORMFLAGS], 126);
        }
        // Stages add a varying number of bytes, so the separator keeps the bytes of one from being
        // taken for those of the next. KeyByte cannot produce it.
        key += kSeparator;
    }
    key += fog ? '\2' : '\1';
    return key;
}

std::string D3D9FixedPixelKey(const D3D9StageStates& stages, bool fog, DWORD alphaFunc) {
    std::string key;
    const int active = D3D9ActiveStageCount(stages);
    for (int stage = 0; stage < active; ++stage) {
        const DWORD* s = stages[stage];
        key += KeyByte(s[D3DTSS_COLOROP], 126);
        key += KeyByte(s[D3DTSS_ALPHAOP], 126);
        const unsigned colour = ArgumentsUsed(s[D3DTSS_COLOROP], false);
        const unsigned alpha = ArgumentsUsed(s[D3DTSS_ALPHAOP], true);
        // Only arguments the operation reads go into the key. States that differ in an unused
        // argument give the same text and so share one shader.
        for (int n = 0; n < 3; ++n) {
            // Source, COMPLEMENT and ALPHAREPLICATE: the bits the text reads.
            if (colour & (1u << n))
                key += KeyByte(s[kColorArg[n]] & 0x3F, 0x3F);
            if (alpha & (1u << n))
                key += KeyByte(s[kAlphaArg[n]] & 0x3F, 0x3F);
        }
        key += kSeparator;
    }
    key += fog ? '\2' : '\1';
    // ALWAYS adds no byte. Any other function adds one after the fog byte, at the very end, so the
    // two cases cannot be confused.
    if (alphaFunc != D3DCMP_ALWAYS)
        key += KeyByte(alphaFunc, 126);
    return key;
}

std::string D3D9FixedVertexText(DWORD fvf, const D3D9StageStates& stages, bool fog, bool allOutputs,
                                const D3D9VertexBlend& blend) {
    // Declarations and body grow side by side and are joined at the end, so a stage can add a
    // uniform while its code is being written. The version line has to stay first in the text.
    std::string declarations = "#version 100\nuniform highp mat4 uniwvpmat;";
    std::string body = "void main(void){";
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    // The range test leaves out XYZW, whose value lies above XYZB5. That format goes with XYZRHW
    // below, as both carry four components.
    const bool xyz = position == D3DFVF_XYZ || (position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5);
    const bool xyzrhw = position == D3DFVF_XYZRHW || position == D3DFVF_XYZW;
    if (xyz && blend.weights >= 0) {
        // The blended position in world space, then view x projection. Each world matrix is a
        // column-major mat4 holding the transposed Direct3D matrix, as uniwvpmat does.
        declarations += "attribute highp vec3 vsposition0;uniform highp mat4 univpmat;";
        declarations += Indexed("uniform highp mat4 uniworldmats[", blend.matrices, "];");
        if (blend.weights > 0)
            declarations += "attribute highp vec4 vsblendweight0;";
        if (blend.indexed)
            declarations += "attribute highp vec4 vsblendindices0;";
        body += "highp vec4 objpos = vec4(vsposition0, 1.0);";
        // Colour indices are scaled back from 0..1: index 3 comes in as 3/255. Adding 0.5 before
        // the conversion rounds to the nearest integer, so a value slightly under 3 does not
        // become 2.
        if (blend.indexed)
            body += blend.colourIndices ? "mediump ivec4 blendidx = ivec4(vsblendindices0 * 255.0 + 0.5);"
                                        : "mediump ivec4 blendidx = ivec4(vsblendindices0 + 0.5);";
        static const char* const kComponent[4] = {"x", "y", "z", "w"};
        std::string rest = "1.0";
        body += "highp vec4 worldpos = vec4(0.0);";
        // The loop runs one step past the stored weights, and that last matrix takes what remains
        // of 1.0. With two weights it is (1.0 - vsblendweight0.x - vsblendweight0.y); with none,
        // the single matrix gets (1.0).
        for (int i = 0; i <= blend.weights; ++i) {
            const std::string matrix = blend.indexed ? std::string("uniworldmats[blendidx.") + kComponent[i] + "]"
                                                     : Indexed("uniworldmats[", i, "]");
            std::string weight;
            if (i < blend.weights) {
                weight = std::string("vsblendweight0.") + kComponent[i];
                rest += " - " + weight;
            } else {
                weight = "(" + rest + ")";
            }
            body += "worldpos += (" + matrix + " * objpos) * " + weight + ";";
        }
        body += "gl_Position = univpmat * worldpos;";
    } else if (xyz) {
        declarations += "attribute mediump vec3 vsposition0;";
        body += "gl_Position = uniwvpmat * vec4(vsposition0, 1.0);";
    } else if (xyzrhw) {
        declarations += "attribute mediump vec4 vsposition0;";
        body += "gl_Position = uniwvpmat * vsposition0;";
    }
    if (fvf & D3DFVF_NORMAL)
        declarations += "attribute lowp vec3 vsnormal0;";
    if (fvf & D3DFVF_DIFFUSE)
        declarations += "attribute lowp vec4 vscolor0;";
    // Declared whatever the FVF holds, because the generated pixel text reads Color0 even when no
    // stage is active.
    declarations += "varying lowp vec4 Color0;";
    // The caller asks for this when an application pixel shader is set. That shader may read
    // varyings the stage states say nothing about, so the second colour and all eight coordinates
    // are written, with zeros where the vertex has no data.
    if (allOutputs) {
        if (fvf & D3DFVF_SPECULAR)
            declarations += "attribute lowp vec4 vscolor1;";
        declarations += "varying lowp vec4 Color1;";
        body += (fvf & D3DFVF_SPECULAR) ? "Color1 = vscolor1;" : "Color1 = vec4( 0.0 );";
    }
    // The count field can hold up to 15, but an FVF has size bits for eight sets only.
    const int sets = std::min(static_cast<int>((fvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF), 8);
    static const char* const kSetTypes[5] = {"", "float", "vec2", "vec3", "vec4"};
    for (int i = 0; i < sets; ++i)
        declarations +=
            std::string("attribute mediump ") + kSetTypes[D3D9FvfTexCoordSize(fvf, i)] + Indexed(" vstexcoord", i, ";");
    if (fog)
        declarations += "uniform mediump vec4 unifogvmz;uniform mediump vec2 unifogrange;uniform lowp vec3 unifogcolor;"
                        "varying lowp vec4 psfog;";
    // White is the neutral value here: a stage that multiplies by the diffuse colour leaves its
    // other argument unchanged.
    body += (fvf & D3DFVF_DIFFUSE) ? "Color0 = vscolor0;" : "Color0 = vec4( 1.0 );";

    // All transformed stages share one local variable. Only the first may put a type before it,
    // since GLSL does not allow a second declaration in the same scope.
    bool texcoordDeclared = false;
    const int active = D3D9ActiveStageCount(stages);
    for (int stage = 0; stage < (allOutputs ? kStages : active); ++stage) {
        // The generated pixel text declares TexCoord under this same test, so the two must change
        // together; a varying the pixel side reads and the vertex side lacks would not link.
        if (!allOutputs && !D3D9StageReadsTexture(stages, stage))
            continue;
        declarations += Indexed("varying mediump vec4 TexCoord", stage, ";");
        const int coordinate = static_cast<int>(std::min<DWORD>(stages[stage][D3DTSS_TEXCOORDINDEX], 7));
        // A coordinate set the FVF does not have reads as zero rather than naming a missing input.
        const int size = coordinate < sets ? D3D9FvfTexCoordSize(fvf, coordinate) : 0;
        const std::string attribute = coordinate < sets ? Indexed("vstexcoord", coordinate, "") : "vec2( 0.0 )";
        const DWORD flags = stages[stage][D3DTSS_TEXTURETRANSFORMFLAGS];
        if (flags != 0) {
            // The transform reads the set's floats followed by 1.0; its COUNT says how many of
            // the results the stage passes on.
            if (!texcoordDeclared)
                body += "mediump vec4 ";
            texcoordDeclared = true;
            std::string input;
            if (size == 4)
                input = attribute;
            else if (size == 3)
                input = "vec4( " + attribute + ", 1.0 )";
            else if (size == 1)
                input = "vec4( " + attribute + ", 1.0, 1.0, 1.0 )";
            else
                input = "vec4( " + attribute + ", 1.0, 1.0 )";
            body += "texcoord = " + Indexed("unitexcoordmat", stage, "") + " * " + input + ";";
            declarations += Indexed("uniform mediump mat4 unitexcoordmat", stage, ";");
            // Picked by the low byte of the flags, so higher flag bits do not affect the choice:
            // 0x103 keeps x, y and z. Counts above 4 are treated as 4, and a low byte of 0 passes
            // two values.
            static const char* const kKept[5] = {"vec4( texcoord.xy, 0, 0 )", "vec4( texcoord.x, 0, 0, 0 )",
                                                 "vec4( texcoord.xy, 0, 0 )", "vec4( texcoord.xyz, 0 )", "texcoord"};
            body += Indexed("TexCoord", stage, " = ") + kKept[std::min<DWORD>(flags & 0xFF, 4)] + ";";
        } else {
            // Every float of the set (the rest 0): volume and cube lookups and projected reads need them.
            static const char* const kPadding[5] = {", 0, 0", ", 0, 0, 0", ", 0, 0", ", 0", ""};
            body += Indexed("TexCoord", stage, " = vec4( ") + attribute + kPadding[size] + " );";
        }
    }
    if (fog) {
        // Pre-transformed positions are already four-component; blended ones are in world space
        // already, and the fog row then reads the view matrix alone.
        const char* depth = xyz && blend.weights >= 0 ? "-worldpos"
                            : xyz                     ? "-vec4(vsposition0, 1.0)"
                            : xyzrhw                  ? "-vsposition0"
                                                      : "-vec4( 0.0, 0.0, 0.0, 1.0 )";
        // The factor is 1 for no fog and 0 for full fog. The colour is weighted here, per vertex,
        // so the pixel text needs only one multiply and one add: a factor of 0.25 sends 0.75 of
        // the fog colour in xyz and 0.25 in w.
        body += std::string("lowp float fogstr = dot( ") + depth +
                ", unifogvmz ) * unifogrange.x + unifogrange.y;\t\t\t\tfogstr = max(fogstr, 0.0);\t\t\t\tfogstr = "
                "min(fogstr, 1.0);\t\t\t\tpsfog = vec4( ( 1.0 - fogstr ) * unifogcolor, fogstr);";
    }
    // Direct3D's clip depth runs from 0 to w, GL's from -w to w.
    body += "gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;}";
    // The body already carries its closing brace, so nothing may be added to it after this point.
    return declarations + body;
}

namespace {

const char* const kColorArgName[3] = {"colorarg0", "colorarg1", "colorarg2"};
const char* const kAlphaArgName[3] = {"alphaarg0", "alphaarg1", "alphaarg2"};

// A statement may name only the arguments ArgumentsUsed reports for the same operation, because
// the others are neither declared nor loaded. An unknown operation gives an empty string, which
// passes current on unchanged.
const char* ColorStatement(DWORD op) {
    switch (op) {
    case 2:
        return "current.xyz = colorarg1.xyz;";
    case 3:
        return "current.xyz = colorarg2.xyz;";
    case 4:
        return "current.xyz = colorarg1.xyz * colorarg2.xyz;";
    case 5:
        return "current.xyz = colorarg1.xyz * colorarg2.xyz * 2.0;";
    case 6:
        return "current.xyz = colorarg1.xyz * colorarg2.xyz * 2.0 * 2.0;";
    case 7:
        return "current.xyz = colorarg1.xyz + colorarg2.xyz;";
    case 10:
        return "current.xyz = colorarg1.xyz - colorarg2.xyz;";
    case 24:
        // Both arguments are widened from 0..1 to -1..1 first, so 0.5 counts as zero. It sets w
        // too, and an alpha statement that follows may replace it.
        return "current = vec4( dot( ( colorarg1.xyz - 0.5 ) * 2.0, ( colorarg2.xyz - 0.5 ) * 2.0 ) );";
    case 25:
        return "current.xyz = colorarg1.xyz * colorarg2.xyz + colorarg0.xyz;";
    case 26:
        // Argument 0 is the mix: at 0.25 the result is a quarter of argument 1 and three quarters
        // of argument 2.
        return "current.xyz = colorarg0.xyz * colorarg1.xyz + ( vec3( 1.0 ) - colorarg0.xyz ) * colorarg2.xyz;";
    default:
        return "";
    }
}

// The alpha arguments are plain floats, so these statements use no swizzle on them and write only
// w.
const char* AlphaStatement(DWORD op) {
    switch (op) {
    case 2:
        return "current.w = alphaarg1;";
    case 3:
        return "current.w = alphaarg2;";
    case 4:
        return "current.w = alphaarg1 * alphaarg2;";
    case 5:
        return "current.w = alphaarg1 * alphaarg2 * 2.0;";
    case 6:
        return "current.w = alphaarg1 * alphaarg2 * 2.0 * 2.0;";
    case 7:
        return "current.w = alphaarg1 + alphaarg2;";
    case 10:
        return "current.w = alphaarg1 - alphaarg2;";
    case 25:
        return "current.w = alphaarg1 * alphaarg2 + alphaarg0;";
    case 26:
        return "current.w = alphaarg0 * alphaarg1 + ( 1.0 - alphaarg0 ) * alphaarg2;";
    default:
        return "";
    }
}

}  // namespace

std::string D3D9FixedPixelText(const D3D9StageStates& stages, bool fog, int* samplerMask, DWORD alphaFunc) {
    // Found before the loop because several stages may read the factor while its uniform can be
    // declared only once.
    const bool factor = D3D9StagesReadTextureFactor(stages);
    std::string declarations = "#version 100\nvarying lowp vec4 Color0;";
    // ALWAYS and NEVER give the same answer for any reference value, so they get no uniform for
    // it.
    if (alphaFunc != D3DCMP_ALWAYS && alphaFunc != D3DCMP_NEVER)
        declarations += "uniform mediump float unialpharef;";
    if (fog)
        declarations += "varying lowp vec4 psfog;";
    if (factor)
        declarations += "uniform lowp vec4 unitfactor;";
    // Starting from the vertex colour means that the first stage reads it as current, and that
    // with no active stage it becomes the output.
    std::string body = "void main(void){lowp vec4 current = Color0;";
    int mask = 0;
    bool textureDeclared = false;
    // Argument variables are shared by the stages, so each gets its type at its first use, which
    // may be in a later stage than the first.
    bool colorDeclared[3] = {}, alphaDeclared[3] = {};
    const int active = D3D9ActiveStageCount(stages);
    for (int stage = 0; stage < active; ++stage) {
        const DWORD* s = stages[stage];
        const std::string constant = Indexed("uniconstant", stage, "");
        if (D3D9StageReadsTexture(stages, stage)) {
            // Bit n says that the text samples sampler2d n; stages 0 and 2 give 5. The mask ends
            // up in the shader's Compile call.
            mask |= 1 << stage;
            declarations += Indexed("uniform lowp sampler2D sampler2d", stage, ";");
            declarations += Indexed("varying mediump vec4 TexCoord", stage, ";");
            body += textureDeclared ? "texture = texture2D(" : "lowp vec4 texture = texture2D(";
            textureDeclared = true;
            body += Indexed("sampler2d", stage, ",") + Indexed("TexCoord", stage, ".xy );");
        }
        if (D3D9StageReadsConstant(stages, stage))
            declarations += Indexed("uniform lowp vec4 uniconstant", stage, ";");
        const unsigned colour = ArgumentsUsed(s[D3DTSS_COLOROP], false);
        const unsigned alpha = ArgumentsUsed(s[D3DTSS_ALPHAOP], true);
        for (int n = 0; n < 3; ++n) {
            if (colour & (1u << n)) {
                const DWORD arg = s[kColorArg[n]];
                const std::string name = kColorArgName[n];
                if (!colorDeclared[n])
                    body += "lowp vec4 ";
                colorDeclared[n] = true;
                body += name + " = " + StageArgumentSource(arg, constant) + ";";
                // Replication has to come before the complement. With w = 0.25 the colour becomes
                // 0.25 and then 0.75; the other way round, the copy from w would wipe out the
                // complement.
                if (arg & D3DTA_ALPHAREPLICATE)
                    body += name + ".xyz = vec3( " + name + ".w );";
                if (arg & D3DTA_COMPLEMENT)
                    body += name + ".xyz = vec3( 1.0 ) - " + name + ".xyz;";
            }
            if (alpha & (1u << n)) {
                const DWORD arg = s[kAlphaArg[n]];
                const std::string name = kAlphaArgName[n];
                if (!alphaDeclared[n])
                    body += "lowp float ";
                alphaDeclared[n] = true;
                // Only w is taken, so the replicate bit makes no difference to an alpha argument
                // and is not tested.
                body += name + " = " + StageArgumentSource(arg, constant) + ".w;";
                if (arg & D3DTA_COMPLEMENT)
                    body += name + " = 1.0 - " + name + ";";
            }
        }
        // Runs after all arguments of both operations are loaded. The alpha side therefore still
        // works with current as the stage before left it, even when the colour statement writes w.
        body += ColorStatement(s[D3DTSS_COLOROP]);
        body += AlphaStatement(s[D3DTSS_ALPHAOP]);
    }
    // Comes after the last stage and changes colour only, so the alpha test below sees the stages'
    // alpha.
    if (fog)
        body += "current.xyz = current.xyz * psfog.w + psfog.xyz;";
    body += "gl_FragColor = current;";
    body += D3D9AlphaTestStatement(alphaFunc, "current");
    body += "}";
    if (samplerMask)
        *samplerMask = mask;
    return declarations + body;
}

// ---------------------------------------------------------------------------------------------
// The device's caches of generated shaders (render thread)
// ---------------------------------------------------------------------------------------------

IDirect3DVertexShader9* D3D9Device::GetFixedFunctionVertexShader() {
    // The stored pointer may be null here, which is the remembered answer for an FVF of 0.
    if (!m_fixedVertexDirty)
        return m_currentFixedVertex;
    // Cleared first so that a failed allocation does not leave the shader of an earlier state
    // behind. The dirty flag stays set in that case, and the next call tries again.
    m_currentFixedVertex = nullptr;
    if (m_fvf == 0) {
        m_fixedVertexDirty = false;
        return nullptr;
    }
    // 0xFFFFFFFF counts as off, as it does for the blend states. The pixel side uses the same
    // test, so both texts agree on the psfog varying.
    const bool fog = m_renderStates[D3DRS_FOGENABLE] != 0 && m_renderStates[D3DRS_FOGENABLE] != 0xFFFFFFFF;
    const bool allOutputs = m_pixelShader != nullptr;
    const D3D9VertexBlend blend = D3D9FixedVertexBlend(
        m_fvf, m_renderStates[D3DRS_VERTEXBLEND], m_renderStates[D3DRS_INDEXEDVERTEXBLENDENABLE], m_blendTableSize);
    // Set before the cache lookup so that a hit updates them too. A matrix count of 0 tells that
    // the current shader does not blend.
    m_fixedBlendMatrices = blend.weights >= 0 ? blend.matrices : 0;
    m_fixedBlendIndexed = blend.indexed;
    const std::string key = D3D9FixedVertexKey(m_fvf, m_stageStates, fog, allOutputs, blend);
    auto found = m_fixedVertexShaders.find(key);
    if (found != m_fixedVertexShaders.end()) {
        m_currentFixedVertex = found->second;
        m_fixedVertexDirty = false;
        return m_currentFixedVertex;
    }
    auto* shader = new (std::nothrow) IDirect3DVertexShader9(this);
    if (!shader)
        return nullptr;
    // A text GL refuses is cached all the same: the same state never compiles it again.
    shader->Compile(D3D9FixedVertexText(m_fvf, m_stageStates, fog, allOutputs, blend).c_str(), nullptr, m_fvf);
    // The cache keeps the reference from the new object. No reference is added for the caller, who
    // gets a borrowed pointer and must not release it.
    m_fixedVertexShaders.emplace(key, shader);
    m_currentFixedVertex = shader;
    m_fixedVertexDirty = false;
    return shader;
}

IDirect3DPixelShader9* D3D9Device::GetFixedFunctionPixelShader() {
    // Null is not a valid answer on this side, so an empty pointer leads to a lookup even when the
    // flag is clear.
    if (!m_fixedPixelDirty && m_currentFixedPixel)
        return m_currentFixedPixel;
    const bool fog = m_renderStates[D3DRS_FOGENABLE] != 0 && m_renderStates[D3DRS_FOGENABLE] != 0xFFFFFFFF;
    const DWORD alphaFunc = AlphaTestFunc();
    const std::string key = D3D9FixedPixelKey(m_stageStates, fog, alphaFunc);
    auto found = m_fixedPixelShaders.find(key);
    if (found != m_fixedPixelShaders.end()) {
        m_currentFixedPixel = found->second;
        m_fixedPixelDirty = false;
        return m_currentFixedPixel;
    }
    auto* shader = new (std::nothrow) IDirect3DPixelShader9(this);
    // The earlier pointer and the dirty flag are left alone, so the caller gets null now and a
    // fresh try on the next call.
    if (!shader)
        return nullptr;
    int mask = 0;
    // Must run before Compile, as it also fills the sampler mask that Compile takes.
    const std::string text = D3D9FixedPixelText(m_stageStates, fog, &mask, alphaFunc);
    shader->Compile(text.c_str(), nullptr, mask);
    m_fixedPixelShaders.emplace(key, shader);
    m_currentFixedPixel = shader;
    m_fixedPixelDirty = false;
    return shader;
}
