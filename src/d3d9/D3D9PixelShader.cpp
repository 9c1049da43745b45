/*
 * Compiles a fragment shader's text and then records which samplers it reads, taken from the
 * translator's lists or built from a bit mask.
 */
#include "d3d9/D3D9PixelShader.h"

#include "d3d9/D3D9Device.h"

#include <GLES2/gl2.h>

#include <cstdio>

IDirect3DPixelShader9::~IDirect3DPixelShader9() {
    ReleaseGL();
}

bool IDirect3DPixelShader9::Compile(const char* text, const D3D9ShaderInterface* lists, int samplerMask) {
    m_text = text ? text : "";
    if (!CompileGL(GL_FRAGMENT_SHADER, m_text.c_str()))
        return false;
    m_uniforms.clear();
    m_samplers.clear();
    if (lists) {
        TakeTranslatedLists(*lists, kMaxUniforms, m_samplers, kMaxSamplers);
        return true;
    }
    // Mask 5 gives sampler2d0 and sampler2d2; the bit number is stored as the register, which
    // SelectProgram later uses as the texture slot.
    if (samplerMask != -1) {
        for (int i = 0; i < static_cast<int>(kMaxSamplers); ++i) {
            if (!(samplerMask & (1 << i)))
                continue;
            D3D9ShaderBinding binding = {};
            binding.usage = i;
            std::snprintf(binding.name, sizeof(binding.name), "sampler2d%d", i);
            m_samplers.push_back(binding);
        }
    }
    return true;
}
