/*
 * Maps a position in a square world to a region and its weather, and runs the sky, flare, cloud
 * and water drawing around the scene. Init loads the tables; SetPosition looks up the cell under
 * the position and hands its weather to m_Weather. In a frame, Render_PreProcess or
 * Render_PreProcessBehindGround comes before the ground and Render_PostProcess after the scene.
 * The second form may leave the sky draws to RenderSkyBehind, to be called once the ground is
 * drawn. The flare list gathered in the first step is reused by the later ones.
 */
#include "world/weather/RegionManager.h"
#include "foundation/NumberConversions.h"

#include "d3d9/D3D9Surface.h"
#include "engine/Engine.h"
#include "engine/frame/Frame.h"
#include "foundation/LittleEndian.h"
#include "world/weather/RegionTableReader.h"

#include <algorithm>

namespace D3D_Engine {

namespace {

// Indexes into m_Files, which remembers the file names; SetWaterTexture rewrites the last two.
enum { kRegionFile, kMapFile, kEnvFile, kSkyFile, kFlareFile, kWeatherFile, kFilter, kGradient, kColour, kBump };

// The pointer belongs to `s` and is valid only while that string lives unchanged.
const wchar_t* OrNull(const std::wstring& s) {
    return s.empty() ? nullptr : s.c_str();
}

}  // namespace

int CTerrainRegionManager::Init(const TRegionInit& init) {
    // Starting from the released state means that a refused size leaves the manager empty and not
    // loaded. A 0 returned at the end is different: the manager is then loaded, but at least one
    // table was missing, refused or empty.
    Release();
    m_error.clear();
    m_fX = m_fY = m_fZ = 0.0f;
    if (init.cellSize <= 0 || init.worldSize == 0) {
        m_error = "region cells of " + std::to_string(init.cellSize) + " units on a world of " +
                  std::to_string(init.worldSize) + " units";
        return 0;
    }
    // The positive cell size tested above rules out a division by zero here. The cells must tile
    // the world exactly: a size of 8192 with cells of 32 gives 256 per side, while cells of 30
    // would leave a remainder of 2.
    if (init.worldSize % static_cast<unsigned>(init.cellSize) != 0) {
        m_error = "the world size " + std::to_string(init.worldSize) + " is not a multiple of the region cell size " +
                  std::to_string(init.cellSize);
        return 0;
    }
    const unsigned cells = init.worldSize / static_cast<unsigned>(init.cellSize);
    // Bounds the map, which holds the square of this number: 4096 per side is 16,777,216 entries.
    if (cells > 4096) {
        m_error = "more than 4096 x 4096 region cells";
        return 0;
    }
    m_Weather.Reset(init.skySegments);
    m_uWorldSize = init.worldSize;
    m_iCellSize = init.cellSize;
    m_uCells = cells;
    m_Files[kRegionFile] = init.regionFile;
    m_Files[kMapFile] = init.regionMapFile;
    m_Files[kEnvFile] = init.environmentFile;
    m_Files[kSkyFile] = init.skyFile;
    m_Files[kFlareFile] = init.flareFile;
    m_Files[kWeatherFile] = init.weatherFile;
    m_Files[kFilter] = init.filterFile;
    m_Files[kGradient] = init.gradientFile;
    m_Files[kColour] = init.waterColorFile;
    m_Files[kBump] = init.waterBumpFile;

    const wchar_t* dir = init.directory.c_str();
    // Missing tables fall back to their defaults and only lower the result; refused ones are
    // reported.
    int ok = 1;
    std::string errors;
    // A count of 0 lowers the result even when there is no message; messages are joined with "; "
    // and end up in m_error.
    const auto note = [&](int count, const std::string& error) {
        if (count == 0)
            ok = 0;
        if (!error.empty())
            errors += (errors.empty() ? "" : "; ") + error;
    };
    note(m_Weather.LoadEnvironmentTable(OrNull(init.environmentFile), dir), m_Weather.GetLastError());
    note(m_Weather.LoadSkyTable(OrNull(init.skyFile), dir), m_Weather.GetLastError());
    note(m_Weather.LoadFlareTable(OrNull(init.flareFile), dir), m_Weather.GetLastError());
    // Has to come before LoadRegionTable, which passes the weather table on to ParseRegionTable.
    note(m_Weather.LoadWeatherTable(OrNull(init.weatherFile)), m_Weather.GetLastError());
    m_bLoaded = true;  // the region loads below need the tables
    m_error.clear();
    // m_error is bound by reference, so `note` sees what LoadRegionTable wrote whichever argument
    // is evaluated first.
    note(LoadRegionTable(init.regionFile), m_error);
    note(LoadRegionMap(init.regionMapFile), std::string());
    m_Weather.SetWaterTexture(OrNull(init.waterColorFile), OrNull(init.waterBumpFile), init.waterTexSize,
                              init.waterTexSpeed);
    m_Weather.SetFilterTexture(OrNull(init.filterFile));
    m_Weather.SetGradientTexture(OrNull(init.gradientFile));
    m_error = errors;
    return ok;
}

int CTerrainRegionManager::LoadRegionTable(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    // An unreadable file leaves m_error alone while a refused table sets it; both install the
    // default regions and return 0.
    if (path.empty() || !m_Weather.Engine().ReadFile(path, size_t(16) << 20, bytes)) {
        m_Regions = DefaultRegionTable();
        return 0;
    }
    std::vector<TRegionInfo> table;
    if (!ParseRegionTable(reinterpret_cast<const char*>(bytes.data()), bytes.size(), m_Weather.GetWeatherTable(), table,
                          m_error)) {
        m_Regions = DefaultRegionTable();
        return 0;
    }
    m_Regions = std::move(table);
    return static_cast<int>(m_Regions.size());
}

int CTerrainRegionManager::LoadRegionMap(const std::wstring& path) {
    const size_t n = static_cast<size_t>(m_uCells) * m_uCells;
    // Every cell starts at region 0, so a missing file still leaves a full map. Entries in the
    // file are two bytes each, row by row; an odd last byte and data beyond the map are ignored,
    // so a file of five bytes fills entries 0 and 1.
    m_Map.assign(n, 0);
    std::vector<uint8_t> bytes;
    // The size passed is the larger of the full map and 16 MiB: 4096 cells per side need 32 MiB,
    // whereas 256 per side need 128 KiB and get the 16 MiB.
    if (path.empty() || !m_Weather.Engine().ReadFile(path, std::max(n * 2, size_t(16) << 20), bytes))
        return 0;
    // A short file leaves the rest of the map at region 0.
    for (size_t i = 0; i + 1 < bytes.size() && i / 2 < n; i += 2)
        m_Map[i / 2] = LittleEndian::Read16(&bytes[i]);
    return static_cast<int>(n);
}

void CTerrainRegionManager::Release() {
    m_bLoaded = false;
    m_uWorldSize = 0;
    m_iCellSize = 0;
    m_uCells = 0;
    m_Weather.Release();
    m_Regions.clear();
    m_Map.clear();
    m_fX = m_fY = -1.0f;
    m_fZ = -1.0f;
    for (std::wstring& f : m_Files)
        f.clear();
    m_FlareList = TFlareList();
}

int CTerrainRegionManager::GetRegionAt(float x, float y) const {
    // The comparisons are negated so that a NaN coordinate, for which each of them is false, is
    // rejected too.
    if (!m_bLoaded || m_Regions.empty() || !(x >= 0.0f) || !(y >= 0.0f) || !(x < static_cast<float>(m_uWorldSize)) ||
        !(y < static_cast<float>(m_uWorldSize)))
        return -1;
    const unsigned cx = static_cast<unsigned>(NumberConversions::SaturateToInt32(x) / m_iCellSize);
    const unsigned cy = static_cast<unsigned>(NumberConversions::SaturateToInt32(y) / m_iCellSize);
    // A large world size can round up in the conversion to float above, so a coordinate may land
    // past the last cell; this test keeps the index inside the map.
    if (cx >= m_uCells || cy >= m_uCells)
        return -1;
    // The remainder folds map values beyond the table back into it: with 3 regions, a value of 7
    // gives region 1. It needs a non-empty m_Regions, as tested above.
    return m_Map[cx + static_cast<size_t>(cy) * m_uCells] % static_cast<int>(m_Regions.size());
}

int CTerrainRegionManager::SetPosition(float x, float y, float z) {
    if (!m_bLoaded || !(x >= 0.0f) || !(y >= 0.0f))
        return 0;
    if (!(x < static_cast<float>(m_uWorldSize)) || !(y < static_cast<float>(m_uWorldSize)))
        return 0;
    // Stored before the early return below, so a purely vertical move updates the height although
    // the result is 0.
    m_fZ = z;
    if (x == m_fX && y == m_fY)
        return 0;
    m_fX = x;
    m_fY = y;
    const int r = GetRegionAt(x, y);
    if (r < 0)
        return 1;
    const TRegionInfo& region = m_Regions[static_cast<size_t>(r)];
    // Runs on each move in x or y, not just on a change of region. A weather entry of -1, or a
    // current index outside the list, leaves the weather as it is.
    if (region.currentWeather >= 0 && region.currentWeather < static_cast<int>(region.weathers.size())) {
        const int weather = region.weathers[static_cast<size_t>(region.currentWeather)];
        if (weather != -1)
            m_Weather.SetWeather(static_cast<unsigned>(weather));
    }
    return 1;
}

int CTerrainRegionManager::Render_PreProcess(DWORD flags, const _POINT3* eye) {
    // Drops layers still waiting from an earlier Render_PreProcessBehindGround, since this path
    // draws the sky at once.
    m_dwSkyBehind = 0;
    if (!m_bLoaded)
        return 0;
    const float blend = m_Weather.GetBlendFactor();
    m_Weather.CollectFlares(blend, m_FlareList);
    int ok = m_Weather.ApplyEnvironment(m_fX, m_fY, m_fZ, blend, flags, eye);
    // `&` does not short-circuit, so the layers are drawn even when ApplyEnvironment returned 0.
    return ok & DrawSkyLayers(flags, blend, CWeatherManager::SkyPass::Over);
}

int CTerrainRegionManager::DrawSkyLayers(DWORD layers, float blend, CWeatherManager::SkyPass pass) {
    int ok = 1;
    if (layers & TER_SKY)
        ok &= m_Weather.RenderSky(m_fX, m_fY, m_fZ, blend, pass);
    // The flares run between End3D and Begin3D, and the pair must stay together so that the clouds
    // below are back inside the 3D bracket.
    if (layers & TER_FLARE) {
        End3D();
        ok &= m_Weather.RenderFlareBackground(m_fX, m_fY, m_fZ, m_FlareList, pass);
        Begin3D();
    }
    if (layers & TER_CLOUD)
        ok &= m_Weather.RenderCloud(m_fX, m_fY, m_fZ, blend, pass);
    return ok;
}

namespace {

constexpr DWORD kSkyLayers = TER_SKY | TER_FLARE | TER_CLOUD;

// Whether the sky can wait for the ground on this device: the target has a depth buffer (the
// depth test must find where the ground was drawn), the viewport gives the ground depths below
// the far plane, and the states the sky's own pass changes can be set back exactly (a state the
// device never set cannot be).
bool SkyCanWaitForGround(IDirect3DDevice9* d) {
    if (!d)
        return false;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    D3DSURFACE_DESC targetDesc = {}, depthDesc = {};
    const bool haveTarget =
        d->GetRenderTarget(0, &target) == D3D_OK && target && target->GetDesc(&targetDesc) == D3D_OK;
    const bool haveDepth = d->GetDepthStencilSurface(&depth) == D3D_OK && depth && depth->GetDesc(&depthDesc) == D3D_OK;
    // The view's own drawable carries its depth buffer whatever depth surface is set.
    const bool viewDrawable = haveTarget && target->GetContainerTexture() == nullptr;
    // The two getters hand over a reference to each surface, so both are released here, before any
    // return and even when GetDesc failed. viewDrawable has to be worked out first because it
    // still uses `target`.
    if (target)
        target->Release();
    if (depth)
        depth->Release();
    if (!haveTarget ||
        !(viewDrawable || (haveDepth && depthDesc.Width == targetDesc.Width && depthDesc.Height == targetDesc.Height)))
        return false;
    D3DVIEWPORT9 viewport = {};
    // Refuses a viewport without a depth span: with MinZ and MaxZ both 1, ground and sky would end
    // up at the same depth.
    if (d->GetViewport(&viewport) != D3D_OK || !(viewport.MinZ < viewport.MaxZ) || viewport.MaxZ > 1.0f)
        return false;
    for (D3DRENDERSTATETYPE state : {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ZFUNC, D3DRS_CULLMODE,
                                     D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE}) {
        DWORD value = 0;
        if (d->GetRenderState(state, &value) != D3D_OK || value == 0xFFFFFFFF)
            return false;
    }
    return true;
}

}  // namespace

int CTerrainRegionManager::Render_PreProcessBehindGround(DWORD flags, const _POINT3* eye) {
    m_dwSkyBehind = 0;
    if (!m_bLoaded)
        return 0;
    const DWORD layers = flags & kSkyLayers;
    IDirect3DDevice9* d = g_lpD3DDevice;
    const float blend = m_Weather.GetBlendFactor();
    m_Weather.CollectFlares(blend, m_FlareList);
    int ok = m_Weather.ApplyEnvironment(m_fX, m_fY, m_fZ, blend, flags, eye);
    // Capture is tried last, once the sky is known to be able to wait, and must precede the
    // StatesOnly pass so that m_SkyStates holds the states from before that pass.
    if (!layers || !SkyCanWaitForGround(d) || !m_SkyStates.Capture(d)) {
        // Drawn here, first, as Render_PreProcess draws them.
        return ok & DrawSkyLayers(flags, blend, CWeatherManager::SkyPass::Over);
    }
    // Every state the layers set is set here, so that the ground sees the device as it would
    // after them; only their draws wait.
    ok &= DrawSkyLayers(flags, blend, CWeatherManager::SkyPass::StatesOnly);
    // The blend is kept so that the states and the later draws use one factor. The position is not
    // kept: RenderSkyBehind reads m_fX, m_fY and m_fZ anew, so SetPosition should not be called in
    // between.
    m_dwSkyBehind = layers;
    m_fSkyBlend = blend;
    return ok;
}

int CTerrainRegionManager::RenderSkyBehind() {
    const DWORD layers = m_dwSkyBehind;
    // Cleared before any return, so the layers of one preparation are drawn at most once.
    m_dwSkyBehind = 0;
    IDirect3DDevice9* d = g_lpD3DDevice;
    DeviceStateSnapshot afterGround;
    if (!layers || !m_bLoaded || !afterGround.Capture(d))
        return 1;
    // The layers draw with the states they had before the ground, at the far plane.
    m_SkyStates.Restore();
    // With MinZ and MaxZ both 1 the sky gets depth 1.0 whatever its geometry, so ground drawn at a
    // smaller depth stays in front under the depth test.
    D3DVIEWPORT9 farPlane = {};
    d->GetViewport(&farPlane);
    farPlane.MinZ = farPlane.MaxZ = 1.0f;
    d->SetViewport(&farPlane);
    const int ok = DrawSkyLayers(layers, m_fSkyBlend, CWeatherManager::SkyPass::Behind);
    // Puts back the states the ground left, captured before m_SkyStates.Restore replaced them, for
    // the draws that follow.
    afterGround.Restore();
    return ok;
}

int CTerrainRegionManager::Render_PostProcess(DWORD flags, CTerrain* terrain) {
    // Layers left for a ground that was never drawn are not drawn after the scene.
    m_dwSkyBehind = 0;
    if (!m_bLoaded)
        return 0;
    int ok = 1;
    // Water is drawn before the foreground flares, so the ghosts go on top of it.
    if (flags & TER_WATER)
        ok = m_Weather.RenderWater(m_fX, m_fY, m_fZ, m_Weather.GetBlendFactor(), flags, terrain, nullptr,
                                   m_iWaterMaskType);
    // Draws from the m_FlareList last gathered by a pre-process call, so one of those must have
    // run earlier in the frame.
    if (flags & TER_FLARE) {
        End3D();
        ok &= m_Weather.RenderFlareForeground(m_fX, m_fY, m_fZ, m_FlareList);
        Begin3D();
    }
    return ok;
}

int CTerrainRegionManager::SetWaterTexture(const wchar_t* bumpFile, const wchar_t* colourFile, float size,
                                           unsigned speed) {
    // This method takes bump before colour, while m_Weather.SetWaterTexture takes colour before
    // bump; both are wide-string pointers, so a swap would compile unnoticed. A null name is
    // stored as an empty string but passed on as null.
    m_Files[kBump] = bumpFile ? bumpFile : L"";
    m_Files[kColour] = colourFile ? colourFile : L"";
    m_Weather.SetWaterTexture(colourFile, bumpFile, size, speed);
    return 1;
}

}  // namespace D3D_Engine
