/*
 * Builds shader objects from GLSL text and the lists of constants and inputs that the device needs
 * to link and draw. The lists come from the stored binary form, from the translator's result or,
 * for a vertex shader given none, from the bits of an FVF. The first two sources fill the same
 * D3D9ShaderInterface, which Compile takes over only after GL has accepted the text. The GL shader
 * then lives until the concrete class's destructor calls ReleaseGL, which has the device drop the
 * linked programs first.
 */
#include "d3d9/D3D9VertexShader.h"

#include "d3d9/D3D9DeviceInternal.h"
#include "d3d9/shader/shaderxlat.h"
#include "foundation/LittleEndian.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kUsageCount = 14;
constexpr int kUsageIndexCount = 8;
constexpr int kSamplerSlots = 16;

// Indexed by D3DDECLUSAGE value, so the order must follow that enumeration. A generated shader's
// input is the entry plus its usage index, as in "vstexcoord0". The longest, "vsblendindices" and
// a digit, takes 15 characters and just fits a binding's name with its zero.
const char* const kAttributeNames[kUsageCount] = {
    "vsposition", "vsblendweight", "vsblendindices", "vsnormal", "vspsize", "vstexcoord", "vstangent",
    "vsbinormal", "vstessfactor",  "vspositiont",    "vscolor",  "vsfog",   "vsdepth",    "vssample"};

// Little-endian int32 reader over the caller's bytes; every read is bounds-checked.
class Reader {
public:
    Reader(const void* data, UINT length) : m_data(static_cast<const uint8_t*>(data)), m_length(length) {}
    bool Int(int32_t* value) {
        // The position never passes the length, so this unsigned subtraction cannot wrap, whereas
        // adding to the position first could overflow.
        if (m_length - m_at < 4)
            return false;
        *value = LittleEndian::ReadInt32(m_data + m_at);
        m_at += 4;
        return true;
    }
    bool Bytes(UINT count, const uint8_t** bytes) {
        if (m_length - m_at < count)
            return false;
        *bytes = m_data + m_at;
        m_at += count;
        return true;
    }
    UINT Remaining() const { return m_length - m_at; }
    const uint8_t* Here() const { return m_data + m_at; }

private:
    const uint8_t* m_data;
    UINT m_length;
    UINT m_at = 0;
};

// Copies at most 15 characters. The last byte keeps the zero from the memset, so a longer name is
// cut but still terminated, and a null name becomes an empty one.
void CopyName(const char* name, char (&out)[16]) {
    std::memset(out, 0, sizeof(out));
    if (name)
        std::strncpy(out, name, sizeof(out) - 1);
}

bool ValidAttribute(int32_t usage, int32_t index) {
    return usage >= 0 && usage < kUsageCount && index >= 0 && index < kUsageIndexCount;
}

}  // namespace

// Parses into a local interface and writes `out` and `text` only once everything has been
// accepted, so a failure leaves both untouched. The text is not copied: it points into `data`,
// which must outlive its use.
bool D3D9ParseStoredShader(const void* data, UINT length, bool vertex, D3D9ShaderInterface* out, const char** text,
                           const char** error) {
    const char* dummy = nullptr;
    if (!error)
        error = &dummy;
    *error = nullptr;
    if (!data || !out || !text) {
        *error = "stored shader: no data";
        return false;
    }
    Reader reader(data, length);
    D3D9ShaderInterface lists;
    int32_t marker = -1;
    if (!reader.Int(&marker) || marker != 0) {
        *error = "stored shader: no marker";
        return false;
    }
    const int32_t registerLimit = vertex ? 256 : 32;
    int32_t uniformCount = 0;
    // A record is four int32 values, 16 bytes, so 40 remaining bytes allow at most 2 records. This
    // check up front is why the reads in the loop below can ignore their results. The negative
    // test must come before the unsigned cast.
    if (!reader.Int(&uniformCount) || uniformCount < 0 || static_cast<UINT>(uniformCount) > reader.Remaining() / 16) {
        *error = "stored shader: bad uniform count";
        return false;
    }
    for (int32_t i = 0; i < uniformCount; ++i) {
        int32_t type = 0, first = 0, count = 0, precision = 0;
        reader.Int(&type);
        reader.Int(&first);
        reader.Int(&count);
        reader.Int(&precision);
        // The whole record has been read by now, so skipping it leaves the reader at the start of
        // the next one.
        if (type != 0)
            continue;  // only float4 constants reach the device
        // Subtracting from the limit avoids the overflow that first + count could give. With 256
        // registers, first 250 and count 6 pass, while count 7 is refused.
        if (first < 0 || count < 0 || precision < 0 || first >= registerLimit || count > registerLimit - first) {
            *error = "stored shader: uniform outside the register file";
            return false;
        }
        lists.uniforms.push_back({first, count, precision > 2 ? 2 : precision});
    }
    int32_t listCount = 0;
    // The 12 bytes are only the fixed part of a record. A name of variable length follows, so this
    // merely bounds the count and each read in the loop still needs its own check.
    if (!reader.Int(&listCount) || listCount < 0 || static_cast<UINT>(listCount) > reader.Remaining() / 12) {
        *error = "stored shader: bad list count";
        return false;
    }
    for (int32_t i = 0; i < listCount; ++i) {
        int32_t first = 0, second = 0, nameLength = 0;
        const uint8_t* name = nullptr;
        if (!reader.Int(&first) || !reader.Int(&second) || !reader.Int(&nameLength)) {
            *error = "stored shader: short list";
            return false;
        }
        // The length includes the terminating zero, so a stored name has at most 14 characters.
        if (nameLength < 1 || nameLength > 15) {
            *error = "stored shader: bad name length";
            return false;
        }
        if (!reader.Bytes(static_cast<UINT>(nameLength), &name)) {
            *error = "stored shader: short name";
            return false;
        }
        // The last byte is tested first, which keeps strlen inside the name. The second test
        // refuses a name that starts with a zero.
        if (name[nameLength - 1] != 0 || std::strlen(reinterpret_cast<const char*>(name)) == 0) {
            *error = "stored shader: unterminated or empty name";
            return false;
        }
        D3D9ShaderBinding binding = {};
        CopyName(reinterpret_cast<const char*>(name), binding.name);
        // The same two integers mean usage and usage index for a vertex shader, but sampler type
        // and register for a pixel shader.
        if (vertex) {
            if (!ValidAttribute(first, second)) {
                *error = "stored shader: bad attribute usage";
                return false;
            }
            binding.usage = first;
            binding.index = second;
        } else {
            if (first != 0)
                continue;  // only 2D samplers
            if (second < 0 || second >= kSamplerSlots) {
                *error = "stored shader: bad sampler register";
                return false;
            }
            binding.usage = second;
            binding.index = 0;
        }
        lists.bindings.push_back(binding);
    }
    const UINT rest = reader.Remaining();
    const uint8_t* source = reader.Here();
    // Only a zero somewhere in the rest is required: the text ends at the first one and later
    // bytes are ignored.
    if (rest == 0 || !std::memchr(source, 0, rest)) {
        *error = "stored shader: text without its terminating zero";
        return false;
    }
    *text = reinterpret_cast<const char*>(source);
    *out = std::move(lists);
    return true;
}

// Replaces whatever the lists held. Unlike the stored-form parser, it has no failure result:
// entries of another type or out of range are left out and the rest are kept.
void D3D9ShaderInterfaceFromTranslation(const SHXLAT_translation& result, bool vertex, D3D9ShaderInterface* out) {
    out->uniforms.clear();
    out->bindings.clear();
    out->constantArrays.clear();
    for (int32_t i = 0; result.uniforms && i < result.uniform_count; ++i) {
        const SHXLAT_uniformInfo& u = result.uniforms[i];
        if (u.type != SHXLAT_UNIFORM_FLOAT || u.index < 0 || u.array_count < 0)
            continue;
        // Arrays of constants defined in the byte code take no slot of the uploaded arrays:
        // they are uniforms of their own, filled with the defined values.
        if (u.constant) {
            if (u.array_count == 0 || !u.name)
                continue;
            D3D9ShaderConstantArray array;
            array.name = u.name;
            // The cap bounds the allocation to 8192 registers, or 32768 floats, whatever count the
            // translator reports.
            const int32_t count = std::min<int32_t>(u.array_count, 8192);
            // Starting from zeros gives registers without a defined value a known content.
            array.values.assign(static_cast<size_t>(count) * 4, 0.0f);
            for (int32_t c = 0; result.constants && c < result.constant_count; ++c) {
                const SHXLAT_constantInfo& constant = result.constants[c];
                // For an array at register 10 with 4 registers, the constant for register 12 fills
                // values 8 to 11, and one for register 14 falls outside.
                if (constant.type != SHXLAT_UNIFORM_FLOAT || constant.index < u.index ||
                    constant.index - u.index >= count)
                    continue;
                std::memcpy(&array.values[static_cast<size_t>(constant.index - u.index) * 4], constant.value.f,
                            sizeof(constant.value.f));
            }
            out->constantArrays.push_back(std::move(array));
            continue;
        }
        // A negative precision becomes medium, and one above 2 becomes high.
        out->uniforms.push_back({u.index, u.array_count, u.precision < 0 ? 1 : (u.precision > 2 ? 2 : u.precision)});
    }
    if (vertex) {
        for (int32_t i = 0; result.attributes && i < result.attribute_count; ++i) {
            const SHXLAT_attributeInfo& a = result.attributes[i];
            if (!ValidAttribute(a.usage, a.index))
                continue;
            D3D9ShaderBinding binding = {};
            binding.usage = a.usage;
            binding.index = a.index;
            CopyName(a.name, binding.name);
            out->bindings.push_back(binding);
        }
    } else {
        for (int32_t i = 0; result.samplers && i < result.sampler_count; ++i) {
            const SHXLAT_samplerInfo& s = result.samplers[i];
            if (s.type != SHXLAT_SAMPLER_2D || s.index < 0 || s.index >= kSamplerSlots)
                continue;
            D3D9ShaderBinding binding = {};
            binding.usage = s.index;
            CopyName(s.name, binding.name);
            out->bindings.push_back(binding);
        }
    }
}

// ---------------------------------------------------------------------------------------------

IDirect3DBaseShader9::~IDirect3DBaseShader9() = default;

ULONG IDirect3DBaseShader9::AddRef() {
    return static_cast<ULONG>(m_refCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG IDirect3DBaseShader9::Release() {
    // The delete goes through the virtual destructor, so the concrete class can release its GL
    // shader. The count is returned from a local, as the object may no longer exist.
    const int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT IDirect3DBaseShader9::GetDevice(IDirect3DDevice9**) {
    return D3DERR_REFUSED;
}

HRESULT IDirect3DBaseShader9::GetFunction(void*, UINT*) {
    return D3DERR_REFUSED;
}

std::vector<std::string> D3D9ShaderVaryings(const std::string& text) {
    std::vector<std::string> names;
    auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t at = text.find("varying"); at != std::string::npos; at = text.find("varying", at + 7)) {
        // Accepts the keyword only as a whole word, so an identifier such as "varyingScale" or
        // "my_varying" is passed over.
        if ((at > 0 && isName(text[at - 1])) || (at + 7 < text.size() && isName(text[at + 7])))
            continue;
        const size_t end = text.find(';', at);
        if (end == std::string::npos)
            break;
        // The last word before the semicolon (an array's brackets end it too).
        size_t nameEnd = text.find('[', at);
        if (nameEnd == std::string::npos || nameEnd > end)
            nameEnd = end;
        // Steps back over spaces and the like before the semicolon or bracket, then the next loop
        // walks to the start of the word. "varying vec2 Uv[2];" gives "Uv".
        while (nameEnd > at && !isName(text[nameEnd - 1]))
            --nameEnd;
        size_t nameStart = nameEnd;
        while (nameStart > at && isName(text[nameStart - 1]))
            --nameStart;
        // The word must begin after the keyword, otherwise a bare "varying;" would yield the
        // keyword itself.
        if (nameStart < nameEnd && nameStart > at + 7)
            names.push_back(text.substr(nameStart, nameEnd - nameStart));
    }
    return names;
}

unsigned D3D9CompileGLShader(unsigned type, const char* text, bool* compiled) {
    const GLuint shader = glCreateShader(type);
    GLint status = GL_FALSE;
    // With no shader from GL the status stays false. A shader that fails to compile is still
    // returned, so the caller owns it and has to delete it.
    if (shader) {
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    }
    *compiled = status == GL_TRUE;
    return shader;
}

bool IDirect3DBaseShader9::CompileGL(unsigned type, const char* text) {
    // The text must not be null here, as a string is built from it; Compile passes an empty one
    // instead. The scan needs no GL, so it runs before the context is locked.
    m_varyings = D3D9ShaderVaryings(text);
    D3D9Internal(m_device)->LockGLContext();
    bool compiled = false;
    m_glShader = D3D9CompileGLShader(type, text, &compiled);
    D3D9Internal(m_device)->UnlockGLContext();
    m_compiled = compiled;
    return m_compiled;
}

void IDirect3DBaseShader9::ReleaseGL() {
    if (!m_device)
        return;
    // Programs linked from this shader go first (the device switches away from a current one).
    D3D9Internal(m_device)->ForgetProgramsOf(this);
    if (m_glShader) {
        D3D9Internal(m_device)->LockGLContext();
        glDeleteShader(m_glShader);
        D3D9Internal(m_device)->UnlockGLContext();
        // Clearing the handle makes a second call delete nothing.
        m_glShader = 0;
    }
}

namespace {

template <class Item>
void AssignFirstShaderItems(std::vector<Item>& to, const std::vector<Item>& from, size_t limit) {
    to.assign(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(std::min(limit, from.size())));
}

}  // namespace

// The target list is a parameter because it belongs to the derived class. Entries past a limit are
// dropped from the end: 20 attributes with a limit of 16 keep the first 16.
void IDirect3DBaseShader9::TakeTranslatedLists(const D3D9ShaderInterface& lists, size_t uniformLimit,
                                               std::vector<D3D9ShaderBinding>& bindings, size_t bindingLimit) {
    m_generated = false;
    AssignFirstShaderItems(m_uniforms, lists.uniforms, uniformLimit);
    m_constantArrays = lists.constantArrays;
    AssignFirstShaderItems(bindings, lists.bindings, bindingLimit);
}

// ---------------------------------------------------------------------------------------------

IDirect3DVertexShader9::~IDirect3DVertexShader9() {
    // Called here and not from the base destructor, so the device is told while this is still a
    // complete vertex shader with its attributes.
    ReleaseGL();
}

// Without lists the FVF decides the inputs: 0x112 (XYZ, NORMAL, one texture set) gives
// vsposition0, vsnormal0 and vstexcoord0. When GL refuses the text, the uniform and attribute
// lists stay as they were.
bool IDirect3DVertexShader9::Compile(const char* text, const D3D9ShaderInterface* lists, DWORD fvf) {
    if (!CompileGL(GL_VERTEX_SHADER, text ? text : ""))
        return false;
    m_uniforms.clear();
    m_attributes.clear();
    if (lists) {
        TakeTranslatedLists(*lists, kMaxUniforms, m_attributes, kMaxAttributes);
        return true;
    }
    auto add = [this](int usage, int index) {
        if (m_attributes.size() >= kMaxAttributes)
            return;
        D3D9ShaderBinding binding = {};
        binding.usage = usage;
        binding.index = index;
        std::snprintf(binding.name, sizeof(binding.name), "%s%d", kAttributeNames[usage], index);
        m_attributes.push_back(binding);
    };
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (position != 0) {
        add(D3DDECLUSAGE_POSITION, 0);
        // XYZ is 2 and XYZRHW is 4, which need the position alone. The XYZBn values start at 6 and
        // bring blend weights and indices too.
        if (position > 5) {
            add(D3DDECLUSAGE_BLENDWEIGHT, 0);
            add(D3DDECLUSAGE_BLENDINDICES, 0);
        }
    }
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLUSAGE_NORMAL, 0);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR)
        add(D3DDECLUSAGE_COLOR, 1);
    // The field has four bits and can say 15, but the loop stops at 8 sets. Even with every other
    // input present that makes 14 attributes, within the limit of 16.
    const int sets = static_cast<int>((fvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF);
    for (int i = 0; i < sets && i < kUsageIndexCount; ++i)
        add(D3DDECLUSAGE_TEXCOORD, i);
    return true;
}
