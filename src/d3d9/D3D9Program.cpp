/*
 * Turns the shaders bound on the device into a linked GL program and feeds that program its
 * uniforms. SelectProgram runs first: it forms a key from the shader pair, the alpha comparison
 * and the samplers without a texture, takes the matching block from the cache or links a new one,
 * and makes it current in m_program. UploadUniforms then sends values to that program, using the
 * locations stored in the block. The Mark methods set the dirty flags that UploadUniforms clears.
 * The cache and the set of failed links are shared between threads under m_programCacheLock, and
 * ForgetProgramsOf removes a dying shader's entries from both.
 */
#include "d3d9/D3D9Program.h"

#include "d3d9/D3D9DeviceInternal.h"
#include "d3d9/D3D9FixedFunction.h"
#include "d3d9/D3D9PixelShader.h"
#include "d3d9/D3D9VertexDeclaration.h"
#include "d3d9/D3D9VertexShader.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <new>

// The order must follow the uniform positions, because SelectProgram looks a name up by its
// position. Uniforms such as "univpmat" and "unialpharef" are not in this table; they are located
// by a literal name there.
const char* const kD3D9UniformNames[D3D9_UNIFORM_SAMPLER0] = {"vs_uniforms_vec4_l",
                                                              "vs_uniforms_vec4_m",
                                                              "vs_uniforms_vec4_h",
                                                              "vs_uniforms_vec4_array",
                                                              "ps_uniforms_vec4_l",
                                                              "ps_uniforms_vec4_m",
                                                              "ps_uniforms_vec4_h",
                                                              "uniwvpmat",
                                                              "uniwmat",
                                                              "unifogvmz",
                                                              "unifogrange",
                                                              "unifogcolor",
                                                              "unitfactor",
                                                              "unitexcoordmat0",
                                                              "unitexcoordmat1",
                                                              "unitexcoordmat2",
                                                              "unitexcoordmat3",
                                                              "unitexcoordmat4",
                                                              "unitexcoordmat5",
                                                              "unitexcoordmat6",
                                                              "unitexcoordmat7",
                                                              "uniconstant0",
                                                              "uniconstant1",
                                                              "uniconstant2",
                                                              "uniconstant3",
                                                              "uniconstant4",
                                                              "uniconstant5",
                                                              "uniconstant6",
                                                              "uniconstant7"};
static_assert(sizeof(_ShaderProgram::uniformLocations) / sizeof(int) == D3D9_UNIFORM_COUNT,
              "one uniform location per position");

namespace {

// Marks a state that was never given a value, so that readers can put a default in its place. As
// float bits the pattern is a NaN, so no usable fog distance is lost to it.
constexpr DWORD kNeverSet = 0xFFFFFFFF;
constexpr int64_t kMaxArrayRegisters = 8192;

// Adds exactly four floats whatever the register is, so a register outside the file still takes
// its place and the ones after it do not shift.
void AppendRegister(std::vector<float>* buffer, const float (*file)[4], int fileSize, int64_t reg) {
    if (reg >= 0 && reg < fileSize)
        buffer->insert(buffer->end(), file[reg], file[reg] + 4);
    else
        buffer->insert(buffer->end(), 4, 0.0f);
}

// Float render states are stored as their bit pattern: 0x3F800000 reads as 1.0. A memcpy
// reinterprets the bits without breaking the aliasing rules, where a cast of the value would give
// a large number.
float StateFloat(DWORD bits, float otherwise) {
    if (bits == kNeverSet)
        return otherwise;
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

}  // namespace

// Packs registers tightly in the order of the uniform list, one buffer per GLSL array: 0 to 2 by
// precision, 3 for constant arrays. Singles c0 (precision 2), c5 (precision 0) and c7 (precision
// 2) leave c5 in buffer 0 and c0, c7 in buffer 2, so element 1 of the high array is c7.
void D3D9PackConstants(const D3D9ShaderUniform* uniforms, int count, const float (*file)[4], int fileSize, bool singles,
                       bool arrays, bool pixel, D3D9PackedConstants* out) {
    // Cleared even when nothing will be packed, since the caller decides what to upload from the
    // counts. Clearing a vector keeps its capacity, so repeated draws soon stop allocating.
    for (auto& buffer : out->registers)
        buffer.clear();
    for (int i = 0; i < count; ++i) {
        const D3D9ShaderUniform& uniform = uniforms[i];
        if (uniform.arrayCount > 0) {
            if (pixel || !arrays)
                continue;
            // Registers past the file are zeros; the array keeps its full length so that the
            // arrays after it keep their offsets (the translator's registers end at c8191).
            const int64_t last =
                static_cast<int64_t>(uniform.firstRegister) + std::min<int64_t>(uniform.arrayCount, kMaxArrayRegisters);
            // With a file of 256 registers, an array of 10 starting at c250 copies six registers
            // and adds four of zeros. The 64-bit counter keeps the sum of start and length from
            // overflowing.
            for (int64_t reg = uniform.firstRegister; reg < last; ++reg)
                AppendRegister(&out->registers[3], file, fileSize, reg);
        } else if (singles) {
            // The clamp keeps the index within the three precision buffers; a precision of 3 would
            // otherwise mix a single register into the buffer of arrays.
            const int precision = std::min(std::max(uniform.precision, 0), 2);
            AppendRegister(&out->registers[precision], file, fileSize, uniform.firstRegister);
        }
    }
}

// Gives a scale and an offset for a linear fog factor, distance * range[0] + range[1], where 1
// means no fog. Start 10 and end 30 give -0.05 and 1.5, which is 1 at distance 10 and 0 at
// distance 30. Disabled fog gives 0 and 1, a factor of 1 at every distance.
void D3D9FogRange(bool enabled, float start, float end, float range[2]) {
    if (!enabled) {
        range[0] = 0.0f;
        range[1] = 1.0f;
    } else if (end > start) {
        range[0] = -1.0f / (end - start);
        range[1] = start / (end - start) + 1.0f;
    } else if (end < start) {
        range[0] = 1.0f / (end - start);
        range[1] = start / (end - start);
    } else if (end > 0.0f) {
        // Equal start and end would divide by zero, so the ramp gets a width of 0.0001. With both
        // at 5 the pair is about -10000 and 50001: the factor is 1 at distance 5 and falls to 0
        // almost at once.
        range[0] = -10000.0f;
        range[1] = start / 0.0001f + 1.0f;
    } else {
        range[0] = 0.0f;
        range[1] = 0.0f;
    }
}

std::string D3D9AlphaTestStatement(DWORD func, const char* colour) {
    // Alpha and reference compare as 0..255 steps, as the 8-bit reference does.
    static const char* const kPass[9] = {nullptr, nullptr, "<", "==", "<=", ">", "!=", ">=", nullptr};
    if (func == D3DCMP_NEVER)
        return "discard;";
    // This check also keeps the index below within the six operators of kPass. The empty string
    // for ALWAYS and for unknown values tells D3D9AlphaTestVariantText that no test is needed.
    if (func < D3DCMP_LESS || func > D3DCMP_GREATEREQUAL)
        return "";
    // The condition is the one for passing, negated to discard. With GREATEREQUAL and a reference
    // of 128, alpha 0.5 becomes floor(127.5 + 0.5) = 128 and passes, while 0.49 becomes 125 and is
    // discarded.
    return std::string("if (!(floor(") + colour + ".a * 255.0 + 0.5) " + kPass[func] + " unialpharef)) discard;";
}

// Renames the shader's main to d3d9_main and appends a new main that calls it and then tests the
// colour. A return inside the old main only leaves d3d9_main, so the test still runs on every path
// that does not discard.
std::string D3D9AlphaTestVariantText(const std::string& text, DWORD func) {
    const std::string statement = D3D9AlphaTestStatement(func, "gl_FragColor");
    const size_t at = text.find("void main()");
    // The search wants this exact spelling of main; text without it comes back unchanged, as it
    // does when the comparison needs no statement.
    if (statement.empty() || at == std::string::npos)
        return text;
    std::string variant = text.substr(0, at) + "void d3d9_main()" + text.substr(at + std::strlen("void main()"));
    variant += "\nuniform mediump float unialpharef;\nvoid main()\n{\n    d3d9_main();\n    " + statement + "\n}\n";
    return variant;
}

// Rewrites the declarations of inputs that the vertex shader does not write, leaving the code that
// reads them alone. For Color0, "varying mediump vec4 Color0;" becomes "const mediump vec4 Color0
// = vec4(1.0);". Other names get zeros, apart from psfog, which has a value of its own.
std::string D3D9DefaultInputsText(const std::string& text, const std::vector<std::string>& missing) {
    std::string out = text;
    for (const std::string& name : missing) {
        // The declaration "varying <precision> <type> <name>;" becomes a constant of the type.
        size_t at = 0;
        while ((at = out.find("varying ", at)) != std::string::npos) {
            const size_t end = out.find(';', at);
            if (end == std::string::npos)
                break;
            const std::string statement = out.substr(at, end - at);
            const size_t nameAt = statement.rfind(' ');
            // The last word of the statement is compared as a whole, so Color1 does not match
            // Color10. On a mismatch the search goes on from the semicolon, which lies past this
            // declaration.
            if (nameAt == std::string::npos || statement.substr(nameAt + 1) != name) {
                at = end;
                continue;
            }
            // The 8 skips "varying ". From "mediump vec4" the last word, vec4, is the constructor
            // to call; a declaration without a precision is the type itself.
            const std::string declared = statement.substr(8, nameAt - 8);  // "<precision> <type>"
            const size_t typeAt = declared.rfind(' ');
            const std::string type = typeAt == std::string::npos ? declared : declared.substr(typeAt + 1);
            std::string value;
            if (name == "psfog")
                value = "vec4(0.0, 0.0, 0.0, 1.0)";
            else
                value = type + (name.compare(0, 5, "Color") == 0 ? "(1.0)" : "(0.0)");
            // The replaced range stops before the semicolon, so the original one ends the new
            // statement.
            const std::string replacement = "const " + declared + " " + name + " = " + value;
            out.replace(at, end - at, replacement);
            at += replacement.size();
        }
    }
    return out;
}

// Replaces reads of samplers that have no texture with opaque black. For sampler2d1,
// "texture2D(sampler2d1, uv).xyz" becomes "vec4(0.0, 0.0, 0.0, 1.0).xyz".
std::string D3D9EmptySamplersText(const std::string& text, const std::vector<std::string>& empty) {
    const auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::string out = text;
    for (const std::string& name : empty) {
        // Every call "texture...(<name>, ...)" becomes the constant; the swizzle after it stays.
        size_t at = 0;
        while ((at = out.find(name, at)) != std::string::npos) {
            const size_t after = at + name.size();
            // Only a whole identifier counts: without this check the name sampler2d1 would also be
            // found inside sampler2d10, and reads of a sampler that has a texture would be lost.
            if ((at > 0 && isName(out[at - 1])) || (after < out.size() && isName(out[after]))) {
                at = after;
                continue;
            }
            // The name has to be the first argument, so apart from spaces a parenthesis must stand
            // before it. This leaves the declaration "uniform sampler2D sampler2d1;" untouched, as
            // a space and a type come before the name there.
            size_t open = at;
            while (open > 0 && out[open - 1] == ' ')
                --open;
            size_t function = open > 0 && out[open - 1] == '(' ? open - 1 : std::string::npos;
            if (function == std::string::npos) {
                at = after;
                continue;
            }
            const size_t paren = function;
            while (function > 0 && isName(out[function - 1]))
                --function;
            // The first seven letters are enough to accept texture2D, texture2DProj and the other
            // forms of the call, while a call to some other function is passed over.
            if (out.compare(function, 7, "texture") != 0) {
                at = after;
                continue;
            }
            // Nested parentheses are counted to find the one that ends the call. In
            // "texture2D(sampler2d1, fract(uv))" the depth reaches 2 at fract and returns to 0
            // only at the last parenthesis, so the coordinates go with the call.
            int depth = 0;
            size_t close = paren;
            for (; close < out.size(); ++close) {
                if (out[close] == '(')
                    ++depth;
                else if (out[close] == ')' && --depth == 0)
                    break;
            }
            // Without a matching parenthesis the extent of the call is unknown, so the search for
            // this name ends and the text stays as it is from here on.
            if (close == out.size())
                break;
            static const char kEmptyRead[] = "vec4(0.0, 0.0, 0.0, 1.0)";
            out.replace(function, close + 1 - function, kEmptyRead);
            // The array's size includes its terminating zero; taking it off puts the next search
            // just behind the inserted constant.
            at = function + sizeof(kEmptyRead) - 1;
        }
    }
    return out;
}

// Direct3D packs a colour as alpha, red, green, blue from the top byte down, while the vector is
// in red, green, blue, alpha order. 0x80FF0000 gives (1, 0, 0, 0.502).
void D3D9ColorToVector(DWORD colour, float out[4]) {
    out[0] = ((colour >> 16) & 0xFF) / 255.0f;
    out[1] = ((colour >> 8) & 0xFF) / 255.0f;
    out[2] = (colour & 0xFF) / 255.0f;
    out[3] = ((colour >> 24) & 0xFF) / 255.0f;
}

// ---------------------------------------------------------------------------------------------
// Selection and link (render thread)
// ---------------------------------------------------------------------------------------------

DWORD D3D9Device::AlphaTestFunc() const {
    // A test that is off, never set or out of range all reads as D3DCMP_ALWAYS, so callers have
    // one value for "no test" and the result lies between NEVER and ALWAYS.
    const DWORD enable = m_renderStates[D3DRS_ALPHATESTENABLE];
    if (enable == 0 || enable == kNeverSet)
        return D3DCMP_ALWAYS;
    const DWORD func = m_renderStates[D3DRS_ALPHAFUNC];
    return func >= D3DCMP_NEVER && func < D3DCMP_ALWAYS ? func : static_cast<DWORD>(D3DCMP_ALWAYS);
}

// Makes the program for the current shaders and states the one in use. A false return means there
// is nothing to draw with, and the earlier block then stays in m_program.
bool D3D9Device::SelectProgram() {
    IDirect3DVertexShader9* vertex = m_vertexShader ? m_vertexShader : GetFixedFunctionVertexShader();
    IDirect3DPixelShader9* pixel = m_pixelShader ? m_pixelShader : GetFixedFunctionPixelShader();
    if (!vertex || !pixel)
        return false;
    // Generated pixel shaders carry the alpha test in their own text; translated ones get a
    // variant per comparison.
    const DWORD func = pixel->IsGenerated() ? static_cast<DWORD>(D3DCMP_ALWAYS) : AlphaTestFunc();
    // Zero stands for "no alpha test" in the key. It cannot collide with a comparison, as
    // D3DCMP_NEVER, the lowest one, is 1.
    const DWORD variant = func == D3DCMP_ALWAYS ? 0 : func;
    // A translated pixel shader whose samplers have no texture reads them as a constant in a
    // variant of its own.
    unsigned emptySamplers = 0;
    // Bit i is the position in the shader's sampler list, not the texture slot: if the first
    // sampler listed reads slot 3 and that slot is empty, bit 0 is set. The names are fetched by
    // the same position further down.
    if (!pixel->IsGenerated()) {
        const int count = std::min(pixel->GetSamplerCount(), 16);
        for (int i = 0; i < count; ++i) {
            const UINT slot = pixel->GetSamplerRegister(i);
            if (slot < static_cast<UINT>(kSamplerCount) && !m_textures[slot])
                emptySamplers |= 1u << i;
        }
    }
    // The common case, where nothing in the key has changed since the last draw, needs no lock.
    // The program is checked as well because ForgetProgramsOf and DeleteProgramCache set it to 0
    // while the shaders stay in the block.
    if (vertex == m_program.vertexShader && pixel == m_program.pixelShader && variant == m_program.alphaFunc &&
        emptySamplers == m_program.emptySamplers && m_program.program != 0)
        return true;

    const ShaderKey key{vertex, pixel, variant, emptySamplers};
    _ShaderProgram block;
    bool found = false;
    // The block is copied while the lock is held. A pointer into the cache would not do, since
    // ForgetProgramsOf may erase entries on another thread once the lock is free.
    m_programCacheLock.Lock();
    auto cached = m_programCache.find(key);
    if (cached != m_programCache.end()) {
        block = cached->second;
        found = true;
    }
    // A key that failed before ends the call here, so a bad pair costs one lookup per draw instead
    // of another compile and link.
    const bool failedBefore = !found && m_failedLinks.count(key) != 0;
    m_programCacheLock.Unlock();
    if (failedBefore)
        return false;

    if (!found) {
        // A shader GL refused to compile can never link: no attempt at every draw.
        if (!vertex->IsCompiled() || !pixel->IsCompiled())
            return false;
        // Inputs the vertex shader does not write read Direct3D's defaults, and a translated
        // pixel shader takes the alpha test after its colour: both in a variant of its text.
        std::vector<std::string> missing;
        for (const std::string& name : pixel->GetVaryings())
            if (std::find(vertex->GetVaryings().begin(), vertex->GetVaryings().end(), name) ==
                vertex->GetVaryings().end())
                missing.push_back(name);
        GLuint fragment = pixel->GetGLShader();
        GLuint variantShader = 0;
        // A pair that does not compile or link is remembered, so that it is not tried again.
        const auto failLink = [&]() {
            if (variantShader)
                glDeleteShader(variantShader);
            // Not remembered when the set cannot grow: a refused block must not leave the lock held.
            m_programCacheLock.Lock();
            try {
                m_failedLinks.insert(key);
            } catch (const std::bad_alloc&) {
            }
            m_programCacheLock.Unlock();
            return false;
        };
        // Without any of the three reasons the pixel shader's own GL shader is linked and
        // variantShader stays 0, which is why each deletion checks it first. Otherwise the
        // rewrites are applied to one text in turn, and the result belongs to this cache entry
        // alone.
        if (variant != 0 || !missing.empty() || emptySamplers != 0) {
            std::string text = missing.empty() ? pixel->GetText() : D3D9DefaultInputsText(pixel->GetText(), missing);
            if (emptySamplers != 0) {
                std::vector<std::string> empty;
                for (int i = 0; i < pixel->GetSamplerCount() && i < 16; ++i)
                    if (emptySamplers & (1u << i))
                        empty.push_back(pixel->GetSamplerName(i));
                text = D3D9EmptySamplersText(text, empty);
            }
            if (variant != 0)
                text = D3D9AlphaTestVariantText(text, variant);
            const char* source = text.c_str();
            bool compiled = false;
            variantShader = D3D9CompileGLShader(GL_FRAGMENT_SHADER, source, &compiled);
            if (!compiled)
                return failLink();
            fragment = variantShader;
        }
        const GLuint program = glCreateProgram();
        // Unlike a compile or link error, this is not entered in m_failedLinks, so the next draw
        // tries again.
        if (!program) {
            if (variantShader)
                glDeleteShader(variantShader);
            return false;
        }
        glAttachShader(program, vertex->GetGLShader());
        glAttachShader(program, fragment);
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            // Deleting the program detaches its shaders, so the variant that failLink deletes next
            // is really freed. The vertex shader's GL object belongs to the vertex shader and is
            // left alone.
            glDeleteProgram(program);
            return failLink();
        }
        block.program = program;
        block.vertexShader = vertex;
        block.pixelShader = pixel;
        block.alphaFunc = variant;
        block.emptySamplers = emptySamplers;
        block.variantShader = variantShader;
        // GL answers -1 for a name it does not find, so the same value marks the inputs that this
        // vertex shader does not have.
        std::fill(std::begin(block.attributeLocations), std::end(block.attributeLocations), -1);
        for (int i = 0; i < vertex->GetAttributeCount(); ++i) {
            const D3D9ShaderBinding& attribute = vertex->GetAttribute(i);
            // Each usage owns eight neighbouring entries: usage 5 with index 1 goes to entry 41.
            // An index of 8 or more would land in the next usage's entries.
            block.attributeLocations[attribute.usage * 8 + attribute.index] =
                glGetAttribLocation(program, attribute.name);
        }
        // Every position is filled for this program: one that its shaders do not use is -1.
        std::fill(std::begin(block.uniformLocations), std::end(block.uniformLocations), -1);
        // Works only for positions that have an entry in kD3D9UniformNames.
        auto locate = [&](int position) {
            block.uniformLocations[position] = glGetUniformLocation(program, kD3D9UniformNames[position]);
        };
        // The branches here match those in UploadUniforms. A uniform added for one kind of shader
        // needs both places, since a position not located here stays -1 and is skipped there.
        if (vertex->IsGenerated()) {
            for (int position = D3D9_UNIFORM_WVP; position <= D3D9_UNIFORM_FOGCOLOR; ++position)
                locate(position);
            block.uniformLocations[D3D9_UNIFORM_VIEWPROJ] = glGetUniformLocation(program, "univpmat");
            block.uniformLocations[D3D9_UNIFORM_WORLDMATS] = glGetUniformLocation(program, "uniworldmats");
            // The stage count comes from the stage states at the time of the link. Matrices of
            // later stages keep the location -1 and are not sent.
            const int active = D3D9ActiveStageCount(m_stageStates);
            for (int stage = 0; stage < active; ++stage)
                locate(D3D9_UNIFORM_TEXMATRIX0 + stage);
        } else {
            for (int position = D3D9_UNIFORM_VS_LOW; position <= D3D9_UNIFORM_VS_ARRAY; ++position)
                locate(position);
        }
        if (pixel->IsGenerated()) {
            locate(D3D9_UNIFORM_TFACTOR);
            const int active = D3D9ActiveStageCount(m_stageStates);
            for (int stage = 0; stage < active; ++stage)
                locate(D3D9_UNIFORM_CONSTANT0 + stage);
        } else {
            for (int position = D3D9_UNIFORM_PS_LOW; position < D3D9_UNIFORM_PS_LOW + 3; ++position)
                locate(position);
        }
        block.uniformLocations[D3D9_UNIFORM_ALPHAREF] = glGetUniformLocation(program, "unialpharef");
        block.uniformLocations[D3D9_UNIFORM_TARGETHEIGHT] = glGetUniformLocation(program, "unitargetheight");
        for (int i = 0; i < pixel->GetSamplerCount() && i < 16; ++i)
            block.uniformLocations[D3D9_UNIFORM_SAMPLER0 + i] = glGetUniformLocation(program, pixel->GetSamplerName(i));

        // A program the cache cannot keep (a refused block, which must not leave the lock held) is not
        // drawn with: no one would delete it.
        bool kept = true;
        m_programCacheLock.Lock();
        try {
            m_programCache.emplace(key, block);
        } catch (const std::bad_alloc&) {
            kept = false;
        }
        m_programCacheLock.Unlock();
        if (!kept) {
            glDeleteProgram(program);
            if (variantShader)
                glDeleteShader(variantShader);
            return false;
        }
    }

    // The current block keeps its two shaders alive: a shader it names is never destroyed on
    // another thread while the render thread may still read it.
    vertex->AddRef();
    // Both references are taken before the old ones are dropped at the end. When only the alpha
    // comparison changes, the old and new shaders are the same objects, and releasing first could
    // destroy them.
    pixel->AddRef();
    IDirect3DVertexShader9* oldVertex = m_program.vertexShader;
    IDirect3DPixelShader9* oldPixel = m_program.pixelShader;
    m_program = block;

    // GL keeps uniform values per program, but the flags live in the shader, which several
    // programs may share. The Mark methods also reach only the current shaders, so changes made in
    // the meantime went unrecorded. Everything is therefore sent again after a switch.
    if (!vertex->IsGenerated()) {
        vertex->m_singleConstantsDirty = true;
        vertex->m_arrayConstantsDirty = true;
    }
    if (!pixel->IsGenerated())
        pixel->m_constantsDirty = true;
    for (UINT slot = 0; slot < 16; ++slot)
        pixel->SetSamplerDirty(slot, true);
    glUseProgram(block.program);
    // Attribute locations can differ from one program to the next, so vertex arrays set up for the
    // previous one cannot be relied on.
    m_vertexArrayDirty = m_indexedVertexArrayDirty = true;
    // glUniform calls write to the program in use, so this block has to come after glUseProgram.
    if (!found) {
        // Sampler entry i always reads texture unit i, and arrays of defined constants never
        // change: once per program is enough.
        for (int i = 0; i < 16; ++i) {
            const GLint location = block.uniformLocations[D3D9_UNIFORM_SAMPLER0 + i];
            if (location != -1)
                glUniform1i(location, i);
        }
        for (const IDirect3DBaseShader9* shader :
             {static_cast<IDirect3DBaseShader9*>(vertex), static_cast<IDirect3DBaseShader9*>(pixel)})
            for (const D3D9ShaderConstantArray& array : shader->GetConstantArrays()) {
                const GLint location = glGetUniformLocation(block.program, array.name.c_str());
                // The values are flat floats, four to a vec4, hence the division for the element
                // count.
                if (location != -1 && !array.values.empty())
                    glUniform4fv(location, static_cast<GLsizei>(array.values.size() / 4), array.values.data());
            }
    }

    // Dropping the last reference can run a shader's destructor, which calls ForgetProgramsOf. By
    // now m_program names the new block and GL uses the new program, so the old one can be deleted
    // without disturbing either.
    if (oldVertex)
        oldVertex->Release();
    if (oldPixel)
        oldPixel->Release();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Uniform upload (render thread)
// ---------------------------------------------------------------------------------------------

void D3D9Device::UploadUniforms() {
    // The shader pointers may still be set when the program is 0, so the number is what tells
    // whether there is a target for the values.
    if (m_program.program == 0)
        return;
    const int* locations = m_program.uniformLocations;
    IDirect3DVertexShader9* vertex = m_program.vertexShader;
    IDirect3DPixelShader9* pixel = m_program.pixelShader;
    // Render thread only: the buffers keep their storage from draw to draw.
    static thread_local D3D9PackedConstants packed;

    if (vertex && !vertex->IsGenerated()) {
        // The flags are cleared before the registers are read. A mark set during the packing
        // therefore survives and brings the new values with the next draw; clearing afterwards
        // would lose it.
        const bool singles = vertex->m_singleConstantsDirty.exchange(false);
        const bool arrays = vertex->m_arrayConstantsDirty.exchange(false);
        if (singles || arrays) {
            D3D9PackConstants(vertex->GetUniforms(), vertex->GetUniformCount(), m_vertexConstants, kVertexConstantCount,
                              singles && (locations[0] != -1 || locations[1] != -1 || locations[2] != -1),
                              arrays && locations[D3D9_UNIFORM_VS_ARRAY] != -1, false, &packed);
            // Buffers 0 to 2 go to the low, medium and high arrays and buffer 3 to the constant
            // array, so the positions must stay next to each other in this order.
            for (int buffer = 0; buffer < 4; ++buffer)
                if (packed.Count(buffer) > 0 && locations[D3D9_UNIFORM_VS_LOW + buffer] != -1)
                    glUniform4fv(locations[D3D9_UNIFORM_VS_LOW + buffer], packed.Count(buffer),
                                 packed.registers[buffer].data());
        }
    } else if (vertex) {
        // Direct3D matrices are stored by rows for row vectors, while GL reads the same floats as
        // columns for column vectors. The two differences cancel out, so no transpose is needed,
        // and GL ES 2 would not accept one.
        if (locations[D3D9_UNIFORM_WVP] != -1)
            glUniformMatrix4fv(locations[D3D9_UNIFORM_WVP], 1, GL_FALSE, &m_worldViewProjection._11);
        if (locations[D3D9_UNIFORM_WORLD] != -1)
            glUniformMatrix4fv(locations[D3D9_UNIFORM_WORLD], 1, GL_FALSE, &m_world._11);
        if (locations[D3D9_UNIFORM_VIEWPROJ] != -1)
            glUniformMatrix4fv(locations[D3D9_UNIFORM_VIEWPROJ], 1, GL_FALSE, &m_viewProjection._11);
        if (locations[D3D9_UNIFORM_WORLDMATS] != -1 && m_fixedBlendMatrices > 0) {
            // World matrix 0 is WORLD; the rest as set (identity until then). An indexed table
            // sends the matrices up to the highest one set.
            static thread_local D3DXMATRIX worlds[256];
            // At most 256 matrices fit the table. An indexed count of 256 with m_blendWorldCount
            // at 40 sends 40 matrices, whereas without indexing the full count goes out.
            const int count = std::min<int>(m_fixedBlendMatrices, 256);
            const int sent = m_fixedBlendIndexed ? std::min<int>(count, static_cast<int>(m_blendWorldCount)) : count;
            worlds[0] = m_world;
            for (int i = 1; i < sent; ++i)
                worlds[i] = m_blendWorlds[i];
            glUniformMatrix4fv(locations[D3D9_UNIFORM_WORLDMATS], sent, GL_FALSE, &worlds[0]._11);
        }
        // This is the third column of the view matrix. Its dot product with (x, y, z, 1) of a
        // world position is the depth in view space, so the shader needs no full matrix for fog.
        if (locations[D3D9_UNIFORM_FOGVMZ] != -1)
            glUniform4f(locations[D3D9_UNIFORM_FOGVMZ], m_view._13, m_view._23, m_view._33, m_view._43);
        const DWORD fogEnable = m_renderStates[D3DRS_FOGENABLE];
        const bool fog = fogEnable != 0 && fogEnable != kNeverSet;
        float range[2];
        // States never set read as Direct3D's defaults (start 0, end 1).
        D3D9FogRange(fog, StateFloat(m_renderStates[D3DRS_FOGSTART], 0.0f),
                     StateFloat(m_renderStates[D3DRS_FOGEND], 1.0f), range);
        float colour[4] = {0, 0, 0, 0};
        // With fog off the colour stays zero. When it is on, only red, green and blue are sent.
        if (fog)
            D3D9ColorToVector(m_renderStates[D3DRS_FOGCOLOR], colour);
        if (locations[D3D9_UNIFORM_FOGRANGE] != -1)
            glUniform2f(locations[D3D9_UNIFORM_FOGRANGE], range[0], range[1]);
        if (locations[D3D9_UNIFORM_FOGCOLOR] != -1)
            glUniform3f(locations[D3D9_UNIFORM_FOGCOLOR], colour[0], colour[1], colour[2]);
        for (int stage = 0; stage < 8; ++stage)
            if (locations[D3D9_UNIFORM_TEXMATRIX0 + stage] != -1)
                glUniformMatrix4fv(locations[D3D9_UNIFORM_TEXMATRIX0 + stage], 1, GL_FALSE,
                                   &m_textureTransforms[stage]._11);
    }

    if (locations[D3D9_UNIFORM_TARGETHEIGHT] != -1) {
        // A height of kNeverSet is sent as 0; converted directly it would become about 4.29
        // billion.
        const UINT height = TargetHeight();
        glUniform1f(locations[D3D9_UNIFORM_TARGETHEIGHT], height == kNeverSet ? 0.0f : static_cast<float>(height));
    }
    if (locations[D3D9_UNIFORM_ALPHAREF] != -1) {
        // Only the low byte counts: 0x180 gives 128. The value stays in steps of 0 to 255, the
        // scale to which the generated discard statement rounds the alpha.
        const DWORD reference = m_renderStates[D3DRS_ALPHAREF];
        glUniform1f(locations[D3D9_UNIFORM_ALPHAREF],
                    reference == kNeverSet ? 0.0f : static_cast<float>(reference & 0xFF));
    }
    if (pixel && !pixel->IsGenerated()) {
        // One flag covers all constants of a pixel shader, as it has no separate upload for
        // arrays. Packing for a pixel shader never fills buffer 3, so three buffers are enough.
        if (pixel->m_constantsDirty.exchange(false)) {
            D3D9PackConstants(pixel->GetUniforms(), pixel->GetUniformCount(), m_pixelConstants, kPixelConstantCount,
                              true, false, true, &packed);
            for (int buffer = 0; buffer < 3; ++buffer)
                if (packed.Count(buffer) > 0 && locations[D3D9_UNIFORM_PS_LOW + buffer] != -1)
                    glUniform4fv(locations[D3D9_UNIFORM_PS_LOW + buffer], packed.Count(buffer),
                                 packed.registers[buffer].data());
        }
    } else if (pixel) {
        // Generated pixel shaders have no dirty check here: the texture factor and the stage
        // constants go out on each call if the program has a location for them.
        float colour[4];
        if (locations[D3D9_UNIFORM_TFACTOR] != -1) {
            D3D9ColorToVector(m_renderStates[D3DRS_TEXTUREFACTOR], colour);
            glUniform4fv(locations[D3D9_UNIFORM_TFACTOR], 1, colour);
        }
        for (int stage = 0; stage < 8; ++stage) {
            if (locations[D3D9_UNIFORM_CONSTANT0 + stage] == -1)
                continue;
            D3D9ColorToVector(m_stageStates[stage][D3DTSS_CONSTANT], colour);
            glUniform4fv(locations[D3D9_UNIFORM_CONSTANT0 + stage], 1, colour);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Dirty marks, destruction
// ---------------------------------------------------------------------------------------------

namespace {

// Calls `touched(uniform)` for each uniform of a translated shader (none for a generated one)
// that overlaps the constant registers [first, first + count), until it returns false.
template <class Shader, class Touched>
void ForShaderUniformsInRange(Shader* shader, UINT first, UINT count, Touched touched) {
    if (!shader || shader->IsGenerated())
        return;
    // In 64 bits the end of the range cannot wrap around, even for a first register near the top
    // of UINT.
    const int64_t begin = first, end = static_cast<int64_t>(first) + count;
    for (int i = 0; i < shader->GetUniformCount(); ++i) {
        const D3D9ShaderUniform& uniform = shader->GetUniform(i);
        const int64_t reg = uniform.firstRegister;
        // Both ranges exclude their end, and a single register counts as a length of one. An array
        // at c10 with 4 entries covers 10 to 13, so it overlaps [13, 15) but not [14, 16).
        if (begin < reg + std::max(uniform.arrayCount, 1) && reg < end && !touched(uniform))
            return;
    }
}

}  // namespace

// Marks only the shader of the current program. Any other shader has all its constants marked when
// SelectProgram switches to it.
void D3D9Device::MarkVertexConstantsDirty(UINT first, UINT count) {
    IDirect3DVertexShader9* vertex = m_program.vertexShader;
    ForShaderUniformsInRange(vertex, first, count, [vertex](const D3D9ShaderUniform& uniform) {
        if (uniform.arrayCount > 0)
            vertex->m_arrayConstantsDirty = true;
        else
            vertex->m_singleConstantsDirty = true;
        // The walk goes on after a hit, because a later uniform in the range may be of the other
        // kind and need the other flag.
        return true;
    });
}

void D3D9Device::MarkPixelConstantsDirty(UINT first, UINT count) {
    IDirect3DPixelShader9* pixel = m_program.pixelShader;
    ForShaderUniformsInRange(pixel, first, count, [pixel](const D3D9ShaderUniform&) {
        pixel->m_constantsDirty = true;
        // There is just one flag to set, so the first overlapping uniform ends the walk.
        return false;
    });
}

// Makes the next upload send all constants of translated shaders and marks sixteen sampler slots,
// as a switch in SelectProgram does, but keeps the program itself.
void D3D9Device::MarkProgramForScene() {
    if (IDirect3DVertexShader9* vertex = m_program.vertexShader) {
        if (!vertex->IsGenerated()) {
            vertex->m_singleConstantsDirty = true;
            vertex->m_arrayConstantsDirty = true;
        }
    }
    if (IDirect3DPixelShader9* pixel = m_program.pixelShader) {
        if (!pixel->IsGenerated())
            pixel->m_constantsDirty = true;
        for (UINT slot = 0; slot < 16; ++slot)
            pixel->SetSamplerDirty(slot, true);
    }
}

void D3D9Device::ForgetProgramsOf(IDirect3DBaseShader9* shader) {
    // Called from a shader's destructor, where nothing may throw: the programs to delete are gathered
    // without allocating, a round of a fixed number at a time (a block refused under the lock, the GUI's
    // work counting what it allocates, would end the process).
    const auto uses = [shader](const ShaderKey& key) {
        // Both sides are compared as base class pointers. Only addresses are used, which matters
        // because the shader is already being destroyed.
        return static_cast<IDirect3DBaseShader9*>(key.vertexShader) == shader ||
               static_cast<IDirect3DBaseShader9*>(key.pixelShader) == shader;
    };
    unsigned programs[kD3D9DropRound], variants[kD3D9DropRound];
    const bool renderThread = IsRenderThread();
    bool failedLinksSwept = false;
    for (bool more = true; more;) {
        size_t count = 0, variantCount = 0;
        m_programCacheLock.Lock();
        // One sweep is enough, so later rounds skip it. The keys have to go because a new shader
        // may get the same address, and it would then be refused for a failure that was not its
        // own.
        if (!failedLinksSwept) {
            for (auto it = m_failedLinks.begin(); it != m_failedLinks.end();)
                it = uses(*it) ? m_failedLinks.erase(it) : std::next(it);
            failedLinksSwept = true;
        }
        more = D3D9DropRound(
            m_programCache, [&uses](const auto& entry) { return uses(entry.first); },
            [&](const auto& entry, size_t taken) {
                // The entry number within the round is the index, so count ends up as the number
                // of programs taken. There is at most one variant per entry, so the second array
                // cannot overflow either.
                programs[taken] = entry.second.program;
                count = taken + 1;
                if (entry.second.variantShader)
                    variants[variantCount++] = entry.second.variantShader;
            });
        // The cache lock is given back before the GL context is taken, so this function never
        // holds both and a draw can use the cache while programs are being deleted.
        m_programCacheLock.Unlock();
        if (count == 0)
            return;
        LockGLContext();
        for (size_t i = 0; i < count; ++i) {
            // The current block holds its shaders, so only the render thread can meet its program.
            if (renderThread && m_program.program == programs[i]) {
                // A zero here makes SelectProgram's quick check fail and UploadUniforms return
                // early. GL would keep a deleted program alive while it is in use, hence the call
                // that follows.
                m_program.program = 0;
                glUseProgram(0);
            }
            // Done before the deletion, since GL may hand the same number to a later program,
            // which would then match vertex arrays made for this one.
            ForgetVertexArraysOfProgram(programs[i]);
            glDeleteProgram(programs[i]);
        }
        for (size_t i = 0; i < variantCount; ++i)
            glDeleteShader(variants[i]);
        UnlockGLContext();
    }
}

size_t D3D9Device::GetProgramCacheSize() {
    m_programCacheLock.Lock();
    const size_t size = m_programCache.size();
    m_programCacheLock.Unlock();
    return size;
}

void D3D9Device::ReleaseShaderCaches() {
    IDirect3DVertexShader9* vertex = m_program.vertexShader;
    IDirect3DPixelShader9* pixel = m_program.pixelShader;
    // The pointers are cleared before the releases, so a destructor that runs from here no longer
    // finds its shader in m_program.
    m_program.vertexShader = nullptr;
    m_program.pixelShader = nullptr;
    if (vertex)
        vertex->Release();
    if (pixel)
        pixel->Release();
    // These two must not outlast the shaders released below, and the dirty flags keep them from
    // being taken as up to date.
    m_currentFixedVertex = nullptr;
    m_currentFixedPixel = nullptr;
    m_fixedVertexDirty = m_fixedPixelDirty = true;
    for (auto& entry : m_fixedVertexShaders)
        entry.second->Release();
    m_fixedVertexShaders.clear();
    for (auto& entry : m_fixedPixelShaders)
        entry.second->Release();
    m_fixedPixelShaders.clear();
    for (auto& entry : m_fvfDeclarations)
        entry.second->Release();
    m_fvfDeclarations.clear();
}

// Unlike ForgetProgramsOf this does not take the GL context itself, so it has to be current on the
// calling thread. Clearing the failed links as well gives refused pairs a new attempt.
void D3D9Device::DeleteProgramCache() {
    m_programCacheLock.Lock();
    for (const auto& entry : m_programCache) {
        glDeleteProgram(entry.second.program);
        if (entry.second.variantShader)
            glDeleteShader(entry.second.variantShader);
    }
    m_programCache.clear();
    m_failedLinks.clear();
    m_programCacheLock.Unlock();
    // The program in use was only flagged by the deletion above; switching to 0 lets GL free it.
    // The references to the two shaders are not dropped here but in ReleaseShaderCaches.
    if (m_program.program != 0) {
        glUseProgram(0);
        m_program.program = 0;
    }
}
