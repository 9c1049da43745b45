#pragma once
// Writes a small terrain map: the TERRAIN table, the TTTable texture table and the height,
// material and grass tiles, for tools, tests and sample data. Deterministic for one map description.
#include <string>

namespace D3D_Engine {

struct TerrainMapSpec {
    enum class Heights { Flat, Slope, Sine, Mixed };  // Mixed: flat, slope, sine in thirds along x
    int worldSize = 64;                               // vertices per side
    int blockSize = 8;                                // vertices per height block
    int heightFileSize = 32;                          // vertices per height tile
    int vertexStep = 2;                               // world units per vertex
    int texMaskSize = 8;                              // texels per material cell
    int texMaskFileSize = 32;
    int grassBlockSize = 16;  // world units per grass cell
    int grassFileSize = 64;   // world units per grass tile
    float grassUnitNum = 0.5f;
    int textureCount = 5;  // entries of the texture table
    int grassTypeNum = 3;
    Heights heights = Heights::Mixed;
    unsigned seed = 1;
};

// The height in world units the generator gives vertex (x, y).
float GeneratedHeight(const TerrainMapSpec& spec, int x, int y);

// Writes the map into `dir` (created when missing): "terrain.txt" (the TERRAIN table),
// "tttable.txt", "heights/h_<ty>_<tx>.hmap", "masks/m_<ty>_<tx>.tmat" and "grass/g_<ty>_<tx>.grass".
// False with a clear error when the map description is unusable or a file cannot be written.
bool GenerateTerrainMap(const std::string& dir, const TerrainMapSpec& spec, std::string& error);

}  // namespace D3D_Engine
