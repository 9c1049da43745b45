#pragma once
// A pixel shader object: GL fragment shader, the constant registers it reads and its samplers.
#include "d3d9/D3D9VertexShader.h"

class IDirect3DPixelShader9 : public IDirect3DBaseShader9 {
public:
    static constexpr size_t kMaxUniforms = 32;
    static constexpr size_t kMaxSamplers = 16;

    explicit IDirect3DPixelShader9(IDirect3DDevice9* device) : IDirect3DBaseShader9(device) {
        for (auto& dirty : m_samplerDirty)
            dirty = true;
    }
    ~IDirect3DPixelShader9() override;

    // Compiles `text`. With lists the object takes its uniforms and 2D samplers from them;
    // without, a sampler mask other than -1 names "sampler2d<i>" for each set bit i.
    bool Compile(const char* text, const D3D9ShaderInterface* lists, int samplerMask);

    int GetSamplerCount() const { return static_cast<int>(m_samplers.size()); }
    UINT GetSamplerRegister(int i) const { return static_cast<UINT>(m_samplers[static_cast<size_t>(i)].usage); }
    const char* GetSamplerName(int i) const { return m_samplers[static_cast<size_t>(i)].name; }
    // Sampler slots 0..15 whose texture must be bound again; other slots read as clean.
    bool IsSamplerDirty(UINT reg) const { return reg < kMaxSamplers && m_samplerDirty[reg]; }
    void SetSamplerDirty(UINT reg, bool dirty) {
        if (reg < kMaxSamplers)
            m_samplerDirty[reg] = dirty;
    }

    // The GLSL text: programs that need a variant of it (the alpha test, inputs their vertex
    // shader does not write) compile their own copy.
    const std::string& GetText() const { return m_text; }

    std::atomic<bool> m_constantsDirty{true};

private:
    std::string m_text;
    bool m_samplerDirty[kMaxSamplers];
    std::vector<D3D9ShaderBinding> m_samplers;
};
