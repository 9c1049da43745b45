#pragma once
// D3D_Engine::CWaterRipple: short-lived circular waves on the water, at most 88, aged every frame
// and drawn as quads into the screen-sized ripple map the water shader reads (with the ripple
// shaders of the pack). It exists only on devices with shader model 2 and the engine's ripple
// switch on; elsewhere AddRipple answers 0 and nothing is kept.
//
// The ripple map is an eight-bit RGBA target (GL ES 2.0 renders into no two-channel float format):
// each ripple adds the positive parts of its surface slope, halved, with additive blending: red
// +x, green -x, blue +y, alpha -y. The water reads the slope back as (r - g, b - a) x 2, so a map
// cleared to 0 is a still surface and overlapping ripples sum (up to a slope of 2 each way).
//
// Threads: created with the weather manager on the scene loading thread, then main thread only.
#include <cstdint>
#include <list>

class IDirect3DVertexBuffer9;
class IDirect3DIndexBuffer9;
class IDirect3DVertexDeclaration9;

namespace D3D_Engine {

// The ripple map's value for a still surface.
constexpr uint32_t kRippleClearColour = 0u;

struct TRipple {
    float x = 0, y = 0, z = 0;
    float age = 0;
    float speed = 0;
    float strength = 0;
    float waveLength = 0;
    float endStrength = 0;
    float lifetimeH = 0, lifetimeV = 0;
    float decayH = 0, decayV = 0;
    int tag = -1;
};

class CWaterRipple {
public:
    static constexpr int kMaxRipples = 88;

    CWaterRipple() = default;
    ~CWaterRipple();
    CWaterRipple(const CWaterRipple&) = delete;
    CWaterRipple& operator=(const CWaterRipple&) = delete;

    // 0 without ripple support; 1 otherwise, also when the ripple is refused (its start age is
    // not below its lifetime, or its start strength is 0, which could never fade to an end).
    int AddRipple(float x, float y, float z, float speed, float strength, float waveLength, float endStrength,
                  float lifetimeH, float lifetimeV, float startAge, int tag);
    void Update(float dt);
    // Whether the device keeps a ripple list and its map: shader model 2 and the ripple switch.
    static bool Supported();
    // Draws the ripples into the bound ripple map (needs the ripple shaders and the buffers).
    void Render(float waterHeight);
    // First call: empties the list and builds the buffers, when the device and the ripple switch
    // allow; a created list only rebuilds its buffers.
    void CreateBuffers();
    void Release();
    void OnLost();

    bool IsCreated() const { return m_bCreated; }
    const std::list<TRipple>& GetRipples() const { return m_Ripples; }
    bool HasBuffers() const { return m_lpVB != nullptr && m_lpIB != nullptr && m_lpDecl != nullptr; }

private:
    void BuildBuffers();
    void ReleaseBuffers();

    bool m_bCreated = false;
    std::list<TRipple> m_Ripples;  // oldest first
    IDirect3DVertexBuffer9* m_lpVB = nullptr;
    IDirect3DIndexBuffer9* m_lpIB = nullptr;
    IDirect3DVertexDeclaration9* m_lpDecl = nullptr;  // FLOAT4 position
};

}  // namespace D3D_Engine
