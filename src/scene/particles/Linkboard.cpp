/*
 * Draws a band between two points as a stack of billboard layers, and loads such bands from files.
 * Layers are found by key, and their look and animation are stored per layer. Setting a point
 * places, turns and stretches the boards, while rendering picks each layer's frame from the shared
 * clock and passes colour and alpha on. A loaded band still needs its points set before it shows,
 * because equal points draw nothing.
 */
#include "scene/particles/Linkboard.h"

#include "scene/particles/BillBoard.h"
#include "scene/particles/LinkboardFileReader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace D3D_Engine {

// The list holds plain pointers, so each billboard must be released before the list is cleared.
CLinkboard::~CLinkboard() {
    Reset(1, 1);
    for (_LinkboardLayer& layer : m_Layers)
        if (layer.pBoard)
            layer.pBoard->Release();
    m_Layers.clear();
    ReleaseTexture(m_pTexture);
    m_pTexture = nullptr;
}

void CLinkboard::Reset(int resetClock, int resetPoints) {
    if (resetClock == 1) {
        m_fTime = 0.0f;
        for (_LinkboardLayer& layer : m_Layers) {
            // Both ends of the range count: 2 to 5 gives a span of 4 and offsets 2 to 5. A maximum
            // below the minimum gives a span of 0 or less, and the test then avoids a remainder by
            // zero and uses the minimum.
            const int span = layer.iMaxStartFrame - layer.iMinStartFrame + 1;
            layer.iStartOffset = layer.iMinStartFrame + (span > 0 ? std::rand() % span : 0);
        }
    }
    if (resetPoints == 1) {
        m_vPoint0 = _POINT3();
        m_vPoint1 = _POINT3();
    }
}

Texture* CLinkboard::SetTexture(const wchar_t* path) {
    // The board holds one texture at a time and lets go of the old one first. A null or empty path
    // just leaves it without a texture.
    ReleaseTexture(m_pTexture);
    m_pTexture = path && path[0] ? LoadTexture(path, 0, 1) : nullptr;
    return m_pTexture;
}

CLinkboard::_LinkboardLayer* CLinkboard::FindLayer(int key) {
    for (_LinkboardLayer& layer : m_Layers)
        if (layer.iKey == key)
            return &layer;
    return nullptr;
}

// Keys come from a counter that only grows, so a key identifies its layer whatever its place in
// the list. An unknown key to insert before fails without creating a billboard.
int CLinkboard::AddLayer(int key) {
    auto where = m_Layers.end();
    if (key != -1) {
        for (where = m_Layers.begin(); where != m_Layers.end() && where->iKey != key; ++where) {
        }
        if (where == m_Layers.end())
            return -1;
    }
    CRenderable* board = BillBoard::CreateNew();
    if (!board)
        return -1;
    _LinkboardLayer layer;
    layer.iKey = m_iNextKey++;
    layer.pBoard = static_cast<BillBoard*>(board);
    m_Layers.insert(where, layer);
    return layer.iKey;
}

int CLinkboard::SetLayer(int key, int texFrame, int renderType, float width, float depth, float centerX, bool hMirror,
                         bool vMirror) {
    _LinkboardLayer* layer = FindLayer(key);
    if (!layer)
        return 0;
    BillBoard* board = layer->pBoard;
    board->SetRenderType(renderType);
    // The layer is given the name of the texture current at this call, so the texture must be set
    // before the layer is. The height of 0 is a placeholder, as SetPoint supplies the drawn
    // height.
    const wchar_t* texture = m_pTexture && m_pTexture->lpName ? m_pTexture->lpName : nullptr;
    board->SetParameters(width, 0.0f, depth, 1, texture, nullptr, 1, 1, 1);
    board->SetTexFrame(texFrame);
    board->SetHMirror(hMirror);
    board->SetVMirror(vMirror);
    board->SetCenter(centerX, 0.0f);
    return 1;
}

int CLinkboard::SetLayerAnimate(int key, int rows, int columns, int total, float frameTime, int start, int end,
                                int minStart, int maxStart) {
    _LinkboardLayer* layer = FindLayer(key);
    if (!layer)
        return 0;
    layer->fFrameTime = frameTime;
    const ParticleFrameRange r = BoundParticleFrames(rows, columns, total, start, end, minStart, maxStart);
    layer->iStartFrame = r.start;
    layer->iEndFrame = r.end;
    layer->iMinStartFrame = r.minStart;
    layer->iMaxStartFrame = r.maxStart;
    layer->pBoard->SetFrameGrid(r.rows, r.columns, r.total);
    return 1;
}

int CLinkboard::SetLayerColor(int key, DWORD colour, DWORD colour2) {
    _LinkboardLayer* layer = FindLayer(key);
    if (!layer)
        return 0;
    // Byte 0 is blue and byte 3 alpha, each scaled to 0..1. For 0x80FF0000 this gives blue 0,
    // green 0, red 1 and alpha about 0.502.
    for (int i = 0; i < 4; ++i) {
        layer->Color[i] = static_cast<float>((colour >> (8 * i)) & 0xFF) / 255.0f;
        layer->Color2[i] = static_cast<float>((colour2 >> (8 * i)) & 0xFF) / 255.0f;
    }
    return 1;
}

void CLinkboard::SetPoint(int index, float x, float y, float z) {
    if (index == 0)
        m_vPoint0 = _POINT3(x, y, z);
    else if (index == 1)
        m_vPoint1 = _POINT3(x, y, z);
    // Placement is worked out from both points on every call. From (0,0,0) to (3,4,0) the length
    // is 5 and the axis (0.6, 0.8, 0). Layers added later get no placement until the next call.
    const _POINT3 span = m_vPoint1 - m_vPoint0;
    const float length = std::sqrt(span * span);
    // Equal points give length 0, so the division is skipped and the axis stays zero.
    const _POINT3 axis = length > 0.0f ? span / length : span;
    for (_LinkboardLayer& layer : m_Layers) {
        layer.pBoard->SetPosition(m_vPoint0);
        layer.pBoard->SetTurnAxis(axis);
        layer.pBoard->SetDrawnHeight(length);
    }
}

void CLinkboard::Render(float alpha) {
    if (m_vPoint0 == m_vPoint1)
        return;
    for (_LinkboardLayer& layer : m_Layers) {
        const int range = layer.iEndFrame - layer.iStartFrame > 0 ? layer.iEndFrame - layer.iStartFrame : 0;
        const int count = range + 1;
        long long h = 0;
        if (layer.fFrameTime != 0.0f) {
            // The frame time covers the whole run, not one frame. With frames 0 to 3, a frame time
            // of 2 and a clock of 1, this is 4 / 2 * 1 = 2.
            const double frames = static_cast<double>(count) / std::fabs(layer.fFrameTime) * m_fTime;
            // Capped before the cast, because converting a double too large for long long is
            // undefined.
            h = frames >= 9.0e18 ? static_cast<long long>(9.0e18) : static_cast<long long>(frames);
            if (h < 0)
                h = 0;
            // At frame 10 of a four-frame run, a positive frame time holds at 3, while a negative
            // one wraps to 10 % 4 = 2.
            h = layer.fFrameTime > 0.0f ? (h < range ? h : range) : h % count;
        }
        h = (h + layer.iStartOffset) % count;
        // The remainder keeps the sign of a negative start offset, so -1 with four frames is
        // brought back to 3.
        if (h < 0)
            h += count;
        const int total = layer.pBoard->GetFrameTotal();
        layer.pBoard->SetCurFrame(static_cast<int>((h + layer.iStartFrame) % total));
        const auto byte = [](float v) { return static_cast<DWORD>(v * 255.0f) & 0xFF; };
        // Puts the colour back in 0xAARRGGBB order with full alpha; the layer's own alpha travels
        // separately below.
        const DWORD colour =
            0xFF000000u | (byte(layer.Color[2]) << 16) | (byte(layer.Color[1]) << 8) | byte(layer.Color[0]);
        layer.pBoard->SetRenderableState(RS_DIFFUSE, colour);
        DWORD bits;
        // The state takes a DWORD, so the float's bits are copied over unchanged rather than
        // converted to a whole number.
        std::memcpy(&bits, &layer.Color[3], sizeof(bits));
        layer.pBoard->SetRenderableState(RS_ALPHA, bits);
        layer.pBoard->Render(nullptr, alpha);
    }
}

CLinkboard* LoadLinkboard(const wchar_t* path) {
    std::string text;
    if (!ReadParticleTextFile(path, &text))
        return nullptr;
    TLinkboardFileRecord record;
    ReadLinkboardFile(text.data(), text.size(), &record);
    auto* board = new (std::nothrow) CLinkboard();
    if (!board)
        return nullptr;
    const std::wstring base = ParticleBaseDirectory();
    // Tex lines take effect where they stand: a layer's billboard takes the texture current at
    // its line, and a Tex line after the last layer leaves the board's texture for later layers.
    size_t applied = 0;
    // Remembers how many Tex lines were applied, so each is loaded once. For Tex, Layer, Tex,
    // Layer the layers ask for 1 and 2, and each call applies just one.
    const auto applyTextures = [&](size_t upTo) {
        for (; applied < upTo && applied < record.Textures.size(); ++applied) {
            const std::wstring texture = ResolveParticlePath(base, record.Textures[applied]);
            board->SetTexture(texture.empty() ? nullptr : texture.c_str());
        }
    };
    for (const TLinkboardLayerRecord& layer : record.Layers) {
        applyTextures(layer.nTexturesBefore);
        const int key = board->AddLayer(-1);
        // A layer that could not be created is skipped and the rest are still loaded.
        if (key < 0)
            continue;
        board->SetLayer(key, layer.iTexFrame, layer.iRenderType, layer.fWidth, layer.fDepth, layer.fCenterX,
                        layer.bHMirror, layer.bVMirror);
        if (layer.bAnimate)
            board->SetLayerAnimate(key, layer.iRows, layer.iColumns, layer.iTotal, layer.fFrameTime, layer.iStart,
                                   layer.iEnd, layer.iMinStart, layer.iMaxStart);
        if (layer.bColor)
            board->SetLayerColor(key, layer.dwColor, layer.dwColor2);
    }
    applyTextures(record.Textures.size());
    // Must come after the layers have their animation, because the random start offsets are drawn
    // from the ranges set there.
    board->Reset(1, 0);
    return board;
}

void FreeLinkboard(CLinkboard* board) {
    delete board;
}

}  // namespace D3D_Engine
