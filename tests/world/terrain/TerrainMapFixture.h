/*
 * Generates a map before each test and points the global directories at it until the test ends.
 * The Init helpers turn the map's sizes into a tile count per side, build the tile names into
 * members and hand both to a streamer, so they need the files SetUp has written.
 */
#pragma once
// A generated terrain map in a temporary folder that is both the bundle and the Documents
// directory, and helpers that open the map's streamers the way the terrain does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/FileSystem.h"
#include "support/TempDir.h"
#include "world/streaming/PreLoadBlock.h"
#include "world/streaming/TerrainSurface.h"
#include "world/terrain/TerrainGenerator.h"

namespace terraintest {

// The pointers borrow the strings' buffers: they hold only while the given vector lives unchanged.
inline std::vector<const wchar_t*> Pointers(const std::vector<std::wstring>& names) {
    std::vector<const wchar_t*> out;
    for (const std::wstring& n : names)
        out.push_back(n.c_str());
    return out;
}

// Binary mode keeps carriage returns and tile bytes as stored; a file that cannot be opened reads
// as an empty string.
inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A surface with the generated map's sizes, flat ground and no materials: enough for brushes
// without slope ranges, height bands or material filters.
class FlatSurface : public D3D_Engine::ITerrainSurface {
public:
    int GetHeightBlockSize() const override { return 8; }
    int GetTexMaskSize() const override { return 8; }
    float GetVertexStep() const override { return 2.0f; }
    float GetTerrainHeight(float, float) const override { return 0.0f; }
    void GetTerrainNormal(float, float, float& x, float& y, float& z) const override {
        x = y = 0.0f;
        z = 1.0f;
    }
    int GetMaterial(float, float, D3D_Engine::TerrainMaterialData&) const override { return 0; }
};

class TerrainMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetBundleDirectory(m_dir.path().c_str());
        SetDocumentsDirectory(m_dir.path().c_str());
        std::string error;
        ASSERT_TRUE(D3D_Engine::GenerateTerrainMap(m_dir.path(), m_spec, error)) << error;
    }
    // The directories are process-wide, so they are reset here, before m_dir is destroyed with the
    // fixture.
    void TearDown() override {
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }
    std::wstring Dir(const char* sub) const {
        const std::string d = m_dir.path() + "/" + sub;
        // Widens byte by byte, which is right only for ASCII paths.
        return std::wstring(d.begin(), d.end());
    }
    std::string File(const std::string& relative) const { return m_dir.path() + "/" + relative; }

    int InitHeights(D3D_Engine::CPreLoadBlockBase& s, bool writable) {
        // Tiles per side: a world of 64 with tiles of 32 gives 2, so four names.
        const int n = m_spec.worldSize / m_spec.heightFileSize;
        // The names stay in a member because the pointers refer to them after this call; the
        // pointer array itself is a temporary that ends with the Init statement.
        m_heightNames = D3D_Engine::MakeTileNames(Dir("heights"), L"h", L"hmap", n);
        return s.Init(m_spec.blockSize, m_spec.heightFileSize, m_spec.worldSize, float(m_spec.vertexStep),
                      Pointers(m_heightNames).data(), writable);
    }
    int InitMaterials(D3D_Engine::CPreLoadBlockBase& s, bool writable) {
        const int n = m_spec.worldSize / m_spec.texMaskFileSize;
        m_maskNames = D3D_Engine::MakeTileNames(Dir("masks"), L"m", L"tmat", n);
        // The cast comes before the division so that a spacing that is not whole keeps its
        // fraction.
        return s.Init(m_spec.texMaskSize, m_spec.texMaskFileSize, m_spec.worldSize,
                      float(m_spec.texMaskFileSize) / m_spec.blockSize, Pointers(m_maskNames).data(), writable);
    }
    int InitGrass(D3D_Engine::CPreLoadBlockBase& s, bool writable) {
        // Grass is laid out in world units, not vertices, hence the vertex step: 64 vertices at
        // step 2 are 128 units.
        const int n = m_spec.worldSize * m_spec.vertexStep / m_spec.grassFileSize;
        m_grassNames = D3D_Engine::MakeTileNames(Dir("grass"), L"G", L"grass", n);
        return s.Init(m_spec.grassBlockSize, m_spec.grassFileSize, m_spec.worldSize * m_spec.vertexStep,
                      m_spec.grassUnitNum, Pointers(m_grassNames).data(), writable);
    }

    testsupport::TempDir m_dir;
    D3D_Engine::TerrainMapSpec m_spec;
    // Calling an Init helper again replaces its list and ends the pointers made from the old one.
    std::vector<std::wstring> m_heightNames, m_maskNames, m_grassNames;
};

}  // namespace terraintest
