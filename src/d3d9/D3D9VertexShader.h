#pragma once
// Shader objects: a compiled GL shader with what the device needs at link and draw time (the
// constant registers it reads, its vertex inputs or its samplers, with their GLSL names).
#include "d3d9/D3D9Types.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct SHXLAT_translation;

// A constant the shader reads: first register, registers of an array (0 for a single register)
// and precision (0 low, 1 medium, 2 high). Registers are kept at full width: the upload checks
// them against the device's register file.
struct D3D9ShaderUniform {
    int32_t firstRegister;
    int32_t arrayCount;
    int32_t precision;
};

// A vertex input (usage, usage index) or a sampler (register in `usage`, index unused), with its
// GLSL name (at most 15 characters).
struct D3D9ShaderBinding {
    int32_t usage;
    int32_t index;
    char name[16];
};

// An array of registers defined in the byte code and reached by relative addressing: the
// translator makes it a uniform of its own, which the device fills with the defined values once
// per linked program.
struct D3D9ShaderConstantArray {
    std::string name;
    std::vector<float> values;  // 4 per register
};

// The lists that come with a shader's GLSL text: from the translator or from the stored form.
struct D3D9ShaderInterface {
    std::vector<D3D9ShaderUniform> uniforms;
    std::vector<D3D9ShaderBinding> bindings;  // attributes (vertex) or 2D samplers (pixel)
    std::vector<D3D9ShaderConstantArray> constantArrays;
};

// Reads the stored shader form: int32 0, the uniform records, the attribute (vertex) or sampler
// (pixel) records, then the zero-terminated GLSL text. False, with `error` set, for data that is
// short, has a negative count or value, an unterminated or over-long name, a register outside the
// register file or a text without its terminating zero.
bool D3D9ParseStoredShader(const void* data, UINT length, bool vertex, D3D9ShaderInterface* out, const char** text,
                           const char** error);
// The lists of a translator result: float4 uniforms (arrays of constants defined in the byte code
// apart: they take no register of the uploaded arrays), those constant arrays with their values,
// attributes or 2D samplers.
void D3D9ShaderInterfaceFromTranslation(const SHXLAT_translation& result, bool vertex, D3D9ShaderInterface* out);

// The names of the varyings a GLSL text declares ("varying lowp vec4 Color0;" gives "Color0").
std::vector<std::string> D3D9ShaderVaryings(const std::string& text);
// Creates a GL shader of `type` (GL_VERTEX_SHADER, GL_FRAGMENT_SHADER) from `text` and compiles it,
// inside the caller's GL bracket. The shader (0 when GL gives none) and, in `compiled`, whether it
// compiled.
unsigned D3D9CompileGLShader(unsigned type, const char* text, bool* compiled);

class IDirect3DBaseShader9 {
public:
    IDirect3DBaseShader9(const IDirect3DBaseShader9&) = delete;
    IDirect3DBaseShader9& operator=(const IDirect3DBaseShader9&) = delete;

    virtual ULONG AddRef();
    virtual ULONG Release();
    virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice);
    virtual HRESULT GetFunction(void* pData, UINT* pSizeOfData);

    unsigned GetGLShader() const { return m_glShader; }
    // True for the shaders generated from the fixed-function state.
    bool IsGenerated() const { return m_generated; }
    int GetUniformCount() const { return static_cast<int>(m_uniforms.size()); }
    const D3D9ShaderUniform& GetUniform(int i) const { return m_uniforms[static_cast<size_t>(i)]; }
    const D3D9ShaderUniform* GetUniforms() const { return m_uniforms.data(); }
    bool IsCompiled() const { return m_compiled; }
    const std::vector<D3D9ShaderConstantArray>& GetConstantArrays() const { return m_constantArrays; }
    // The varyings its text declares: what a vertex shader writes, what a pixel shader reads.
    const std::vector<std::string>& GetVaryings() const { return m_varyings; }

protected:
    explicit IDirect3DBaseShader9(IDirect3DDevice9* device) : m_device(device) {}
    virtual ~IDirect3DBaseShader9();
    // Creates and compiles the GL shader (in the calling thread's context). False when GL
    // refuses the text; the object keeps its GL shader all the same.
    bool CompileGL(unsigned type, const char* text);
    // Takes a translated shader's lists: at most `uniformLimit` uniforms, the constant arrays, and at
    // most `bindingLimit` of its bindings into `bindings` (the attributes or the samplers).
    void TakeTranslatedLists(const D3D9ShaderInterface& lists, size_t uniformLimit,
                             std::vector<D3D9ShaderBinding>& bindings, size_t bindingLimit);
    // Destruction, from the concrete class's destructor: drops the programs linked from this
    // shader and deletes the GL shader.
    void ReleaseGL();

    std::atomic<int32_t> m_refCount{1};
    unsigned m_glShader = 0;
    bool m_generated = true;
    bool m_compiled = false;
    std::vector<D3D9ShaderUniform> m_uniforms;
    std::vector<D3D9ShaderConstantArray> m_constantArrays;
    std::vector<std::string> m_varyings;
    IDirect3DDevice9* m_device;
};

class IDirect3DVertexShader9 : public IDirect3DBaseShader9 {
public:
    static constexpr size_t kMaxUniforms = 256;
    static constexpr size_t kMaxAttributes = 16;

    explicit IDirect3DVertexShader9(IDirect3DDevice9* device) : IDirect3DBaseShader9(device) {}
    ~IDirect3DVertexShader9() override;

    // Compiles `text`. With lists (translated or stored shader) the object is no longer a
    // generated one and takes its uniforms and attributes from them; without, its attributes
    // follow the FVF.
    bool Compile(const char* text, const D3D9ShaderInterface* lists, DWORD fvf);

    int GetAttributeCount() const { return static_cast<int>(m_attributes.size()); }
    const D3D9ShaderBinding& GetAttribute(int i) const { return m_attributes[static_cast<size_t>(i)]; }

    // Upload flags: the single constant registers and the constant arrays.
    std::atomic<bool> m_singleConstantsDirty{true};
    std::atomic<bool> m_arrayConstantsDirty{true};

private:
    std::vector<D3D9ShaderBinding> m_attributes;
};
