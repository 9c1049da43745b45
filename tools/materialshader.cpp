// materialshader: composes the pixel shader of a material recipe from a shader pack's element
// texts and prints its recipe, the linked assembly and the GLSL ES text the device would compile,
// for people who write element texts.
//
//   materialshader [-p PACK] [-s SLOT] [-x] [-e MASK] [-o OPACITY] [-f PARAMF] LAYER...
//     LAYER       TYPE[:UV][+mask][+share][+off][+alpha=tex|rgb|none][+inv=rgb|a|rgba]
//                 TYPE: colour diffuse specular normal selfillum opacity reflection localnormal ao
//                 shadow luminance, or the map type number 0..10; UV: -2, -1, 0, 1 or 2
//     -p PACK     the shader pack (default shader.shp)
//     -s SLOT     shader slot 0..7: 0 main (default), 1..3 PRT variants, 4 OpenGL ES main, 5..7
//                 OpenGL ES PRT variants
//     -x          a ps_2_x device
//     -e MASK     material effects (hexadecimal, default ffffffff: all)
//     -o OPACITY  the sub-material's opacity value (above 0: specular link flag)
//     -f PARAMF   the sub-material's parameter F (above 0: its link flag)
// Exit status: 0 composed and translated, 1 the text does not assemble or translate, 2 usage,
// pack or element error.
#include "engine/shader/MaterialShader.h"
#include "d3d9/shader/D3DXBuffer.h"
#include "d3d9/shader/ShaderAssemble.h"
#include "d3d9/shader/shaderxlat.h"
#include "engine/Engine.h"
#include "engine/shader/PSParser.h"
#include "engine/shader/ShaderPack.h"
#include "foundation/Memory.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace D3D_Engine;

namespace {

// The limit is 64 * 2^20 = 67108864 bytes. ReadFile turns down anything larger before it allocates
// memory for it.
const long kMaxPackSize = 64L << 20;

// Returns the exit status for a usage error, so main can report and leave with a single return
// statement.
int Usage() {
    std::fprintf(stderr, "usage: materialshader [-p PACK] [-s SLOT] [-x] [-e MASK] [-o OPACITY] [-f PARAMF] LAYER...\n"
                         "  LAYER: TYPE[:UV][+mask][+share][+off][+alpha=tex|rgb|none][+inv=rgb|a|rgba]\n"
                         "  TYPE: colour diffuse specular normal selfillum opacity reflection localnormal ao shadow\n"
                         "        luminance, or 0..10\n");
    return 2;
}

// Takes the size from the position at the end of the file. An empty, oversized or short-read file
// gives false, and *data is then not to be used, since it may already have been resized.
bool ReadFile(const char* path, std::vector<BYTE>* data) {
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    // The tests run left to right: a failed seek or ftell leaves size at -1, which fails size > 0,
    // and the file is wound back only once the size is accepted.
    ok = ok && size > 0 && size <= kMaxPackSize && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        data->resize(static_cast<size_t>(size));
        ok = std::fread(data->data(), 1, data->size(), f) == data->size();
    }
    std::fclose(f);
    return ok;
}

// The position in kNames is the map type number, so the order of the names must not change.
// Numbers are compared as text: "3" and "normal" both give 3, while "03" matches nothing. *type is
// left alone on failure.
bool ParseMapType(const std::string& name, DWORD* type) {
    static const char* const kNames[] = {"colour",     "diffuse",     "specular", "normal", "selfillum", "opacity",
                                         "reflection", "localnormal", "ao",       "shadow", "luminance"};
    for (DWORD i = 0; i < 11; ++i) {
        if (name == kNames[i] || name == std::to_string(i)) {
            *type = i;
            return true;
        }
    }
    return false;
}

// Splits the text at each plus sign: the first part is the type with its optional UV set, the
// others are options. For example "normal:1+mask+inv=a" gives type 3, iUVIndex 1 and the flags
// MATLAYER_MASK and MATLAYER_INVERT_ALPHA. On failure *error says why and the layer may be half
// filled.
bool ParseLayer(const std::string& text, MATERIALLAYER* layer, std::string* error) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The loop has no condition and leaves only after the last part is stored, so parts[0] exists
    // even for an empty text. A trailing plus sign yields an empty option, which is refused below
    // as unknown.
    for (size_t plus = text.find('+');; plus = text.find('+', start)) {
        parts.push_back(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    std::string head = parts[0], uv = "0";
    const size_t colon = head.find(':');
    if (colon != std::string::npos) {
        // The UV text has to be copied before head is cut at the colon. "normal:" leaves it empty,
        // which matches no entry of kUVs and is refused.
        uv = head.substr(colon + 1);
        head.erase(colon);
    }
    DWORD type = 0;
    if (!ParseMapType(head, &type)) {
        *error = "unknown map type \"" + head + "\"";
        return false;
    }
    static const char* const kUVs[] = {"-2", "-1", "0", "1", "2"};
    bool uvOk = false;
    for (int i = 0; i < 5; ++i) {
        if (uv == kUVs[i]) {
            // The table runs from -2 to 2, so position 0 becomes -2 and position 4 becomes 2.
            layer->iUVIndex = i - 2;
            uvOk = true;
        }
    }
    if (!uvOk) {
        *error = "texture coordinate set \"" + uv + "\" is not -2, -1, 0, 1 or 2";
        return false;
    }
    // An assignment, not an OR: it replaces whatever the flags held, so it must come before the
    // options, which add their bits on top of the type number.
    layer->dwFlags = type;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& option = parts[i];
        // The alpha options put a code into the field at MATLAYER_ALPHA_SHIFT: tex is 1, rgb 2 and
        // none 3. With no alpha option the field stays 0.
        if (option == "mask")
            layer->dwFlags |= MATLAYER_MASK;
        else if (option == "share")
            layer->dwFlags |= MATLAYER_SHARE_SAMPLE;
        else if (option == "off")
            layer->dwFlags |= MATLAYER_DISABLED;
        else if (option == "alpha=tex")
            layer->dwFlags |= 1u << MATLAYER_ALPHA_SHIFT;
        else if (option == "alpha=rgb")
            layer->dwFlags |= 2u << MATLAYER_ALPHA_SHIFT;
        else if (option == "alpha=none")
            layer->dwFlags |= 3u << MATLAYER_ALPHA_SHIFT;
        else if (option == "inv=rgb")
            layer->dwFlags |= MATLAYER_INVERT_RGB;
        else if (option == "inv=a")
            layer->dwFlags |= MATLAYER_INVERT_ALPHA;
        else if (option == "inv=rgba")
            layer->dwFlags |= MATLAYER_INVERT_MASK;
        else {
            *error = "unknown layer option \"" + option + "\"";
            return false;
        }
    }
    return true;
}

// Accepts the text only if strtof used at least one character and stopped at the terminator, so ""
// and "1.5x" both fail.
bool ParseFloat(const char* text, float* value) {
    char* end = nullptr;
    *value = std::strtof(text, &end);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    const char* packPath = "shader.shp";
    int slot = 0;
    DWORD effects = 0xFFFFFFFF, caps = 0;
    float opacity = 0.0f, paramF = 0.0f;
    std::vector<MATERIALLAYER> layers;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but stands last skips its own branch and ends in the test
        // for a leading dash below, which prints the usage.
        const bool hasValue = i + 1 < argc;
        if (arg == "-p" && hasValue) {
            packPath = argv[++i];
        } else if (arg == "-s" && hasValue) {
            const std::string value = argv[++i];
            // The length is tested first, so value[0] is read only from a one-character text; ""
            // and "12" are refused.
            if (value.size() != 1 || value[0] < '0' || value[0] > '7')
                return Usage();
            slot = value[0] - '0';
        } else if (arg == "-x") {
            caps |= DEVICECAPS_SHADER2X;
        } else if (arg == "-e" && hasValue) {
            char* end = nullptr;
            effects = static_cast<DWORD>(std::strtoul(argv[++i], &end, 16));
            if (*end)
                return Usage();
        } else if (arg == "-o" && hasValue) {
            if (!ParseFloat(argv[++i], &opacity))
                return Usage();
        } else if (arg == "-f" && hasValue) {
            if (!ParseFloat(argv[++i], &paramF))
                return Usage();
        } else if (!arg.empty() && arg[0] == '-' &&
                   (arg.size() < 2 || !std::isdigit(static_cast<unsigned char>(arg[1])))) {
            // No layer begins with a dash and a letter, so such an argument is a mistyped option.
            // A dash with a digit goes on to ParseLayer, which names it in its error message. The
            // cast is needed because isdigit is undefined for negative char values.
            return Usage();
        } else {
            MATERIALLAYER layer;
            std::string error;
            if (!ParseLayer(arg, &layer, &error)) {
                std::fprintf(stderr, "materialshader: layer \"%s\": %s\n", arg.c_str(), error.c_str());
                return 2;
            }
            // Layers keep the order of the command line, and the listing printed later numbers
            // them in that order from 0.
            layers.push_back(layer);
        }
    }

    std::vector<BYTE> pack;
    if (!ReadFile(packPath, &pack)) {
        std::fprintf(stderr, "materialshader: cannot read the shader pack %s\n", packPath);
        return 2;
    }
    std::string error;
    // A pack that fails this check ends the run, whereas the element faults listed next are only
    // warnings. The check has to pass before any element is loaded from the pack.
    if (!CheckShaderPack(pack.data(), pack.size(), &error)) {
        std::fprintf(stderr, "materialshader: %s: %s\n", packPath, error.c_str());
        return 2;
    }
    // The engine takes element texts that are not well made as they stand; so does the tool.
    for (const std::string& fault : FindShaderPackElementFaults(pack.data(), pack.size()))
        std::fprintf(stderr, "materialshader: %s: %s (taken as it stands)\n", packPath, fault.c_str());
    {
        // g_lpPSElement is shared, so it is filled and later emptied under its mutex. The braces
        // end the lock before the compose and link calls.
        std::lock_guard<std::mutex> lock(PSElementMutex());
        for (int index = 0; index < kPSElementSlots; ++index)
            if (const char* name = GetPSElementEntryName(index))
                LoadPSElement(name, g_lpPSElement[index], pack.data(), pack.size());
    }

    // No device is opened here, so these globals are filled by hand from the options, ahead of the
    // compose and link calls.
    g_DeviceCaps.dwShaderVersion = 2;
    g_DeviceCaps.dwDeviceCaps = caps;
    g_DeviceCaps.dwMaterialEffect = effects;
    g_dwInit3DFlags = INIT3DFLAG_OPENGLES;

    SUBMATERIAL sub;
    sub.ColorA[0] = sub.ColorA[1] = sub.ColorA[2] = sub.ColorA[3] = 1.0f;
    sub.fOpacity = opacity;
    sub.fParamF = paramF;
    sub.dwLayerNum = static_cast<UINT>(layers.size());
    // The sub-material borrows the vector's storage, so layers must not grow or go away while sub
    // is in use.
    sub.lpLayers = layers.data();
    // Composing comes first: the key, the link flags and the element numbers printed below are
    // read from sub and its layers afterwards.
    ComposeSubMaterialRecipe(&sub);
    std::string text;
    LinkSubMaterialShaderText(&sub, slot, &text);
    std::printf("key %s, link flags 0x%X, mask-free limit %d, %d texture stages\n", sub.lpKey ? sub.lpKey : "(none)",
                sub.dwLinkFlags, sub.iMaskFreeLimit, sub.iStageNum);
    for (UINT i = 0; i < sub.dwLayerNum; ++i)
        std::printf("layer %u: element %d\n", i, sub.lpLayers[i].iElement);
    std::printf("---- assembly (slot %d) ----\n%s\n", slot, text.c_str());
    // The key is freed only after it has been printed. The linked text is a std::string of its
    // own, so the element texts can go as well.
    MemFree(sub.lpKey);
    {
        std::lock_guard<std::mutex> lock(PSElementMutex());
        for (auto& element : g_lpPSElement) {
            MemFree(element);
            // Clearing the slot keeps the global table from pointing at freed memory.
            element = nullptr;
        }
    }

    ID3DXBuffer* code = nullptr;
    // The return value is not looked at; code starts as null and still being null afterwards means
    // that the assembly failed.
    D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code, nullptr);
    if (!code) {
        std::printf("---- the text does not assemble ----\n");
        return 1;
    }
    const SHXLAT_translation* glsl = SHXLAT_translate("glsl", code->GetBufferPointer(), code->GetBufferSize(), nullptr,
                                                      0, nullptr, nullptr, nullptr);
    // The byte code is needed only during the translation, so it is released before the result is
    // examined.
    code->Release();
    int status = 0;
    if (glsl->error_count > 0) {
        std::printf("---- translation errors ----\n");
        for (int i = 0; i < glsl->error_count; ++i)
            std::printf("at %d: %s\n", glsl->errors[i].error_position,
                        glsl->errors[i].error ? glsl->errors[i].error : "");
        // Only the status is set here, so that the translation is still freed on the common way
        // out.
        status = 1;
    } else {
        std::printf("---- GLSL ES ----\n%s\n", glsl->output ? glsl->output : "");
    }
    SHXLAT_freeTranslation(glsl);
    return status;
}
