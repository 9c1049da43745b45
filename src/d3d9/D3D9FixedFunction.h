#pragma once
// GLSL ES text for draws without shaders: a vertex shader from the FVF, the texture stages and
// the fog switch, a fragment shader from the texture stages and the fog switch, and the keys that
// name exactly the state each text depends on.
#include "d3d9/D3D9Types.h"

#include <string>

// Texture-stage states of the 8 stages, indexed by D3DTEXTURESTAGESTATETYPE 0..32.
typedef DWORD D3D9StageStates[8][33];

// Floats (1..4) of coordinate set `set` of an FVF.
int D3D9FvfTexCoordSize(DWORD fvf, int set);

// Stages before the first one whose COLOROP or ALPHAOP is DISABLE.
int D3D9ActiveStageCount(const D3D9StageStates& stages);
// Whether active stage `stage` reads its texture / its constant; whether any active stage reads
// the texture factor.
bool D3D9StageReadsTexture(const D3D9StageStates& stages, int stage);
bool D3D9StageReadsConstant(const D3D9StageStates& stages, int stage);
bool D3D9StagesReadTextureFactor(const D3D9StageStates& stages);

// Vertex blending of a draw without shaders (D3DRS_VERTEXBLEND, D3DRS_INDEXEDVERTEXBLENDENABLE):
// `weights` weights are read per vertex and matrix `weights` takes 1 minus their sum; `indexed`
// picks the matrices by the vertex's index bytes (the FVF's last beta) from the table of
// `matrices` world matrices, otherwise they are world matrices 0..weights. weights -1: no blend.
struct D3D9VertexBlend {
    int weights = -1;
    bool indexed = false;
    int matrices = 0;
    bool colourIndices = false;  // the indices come as a D3DCOLOR (D3DFVF_LASTBETA_D3DCOLOR)
};
// The blend a draw makes of its FVF and the two states; `tableSize` is the number of world
// matrices an indexed blend can reach. Weights the vertex does not carry are not read.
D3D9VertexBlend D3D9FixedVertexBlend(DWORD fvf, DWORD vertexBlend, DWORD indexedEnable, int tableSize);

// `allOutputs`: the pixel side is a translated shader, which may read any stage's coordinates
// (TexCoord0..7, each from its stage's TEXCOORDINDEX set) and the specular colour (Color1).
std::string D3D9FixedVertexKey(DWORD fvf, const D3D9StageStates& stages, bool fog, bool allOutputs = false,
                               const D3D9VertexBlend& blend = D3D9VertexBlend());
std::string D3D9FixedVertexText(DWORD fvf, const D3D9StageStates& stages, bool fog, bool allOutputs = false,
                                const D3D9VertexBlend& blend = D3D9VertexBlend());
// `alphaFunc`: the alpha-test comparison applied to the final colour (D3DCMP_ALWAYS: none).
std::string D3D9FixedPixelKey(const D3D9StageStates& stages, bool fog, DWORD alphaFunc = D3DCMP_ALWAYS);
// `samplerMask` gets bit i for each active stage i that reads a texture.
std::string D3D9FixedPixelText(const D3D9StageStates& stages, bool fog, int* samplerMask,
                               DWORD alphaFunc = D3DCMP_ALWAYS);
