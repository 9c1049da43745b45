#pragma once
// A band between two points (a beam, a bolt): a stack of layers, each a billboard turned about the
// line between the points and stretched to their distance, with its own frame animation, blend
// mode, colour and alpha.
#include "engine/EngineMath.h"
#include "engine/image/Texture.h"

#include <list>

namespace D3D_Engine {

class BillBoard;

class CLinkboard {
public:
    struct _LinkboardLayer {
        int32_t iKey = 0;
        BillBoard* pBoard = nullptr;  // owned
        int32_t iStartFrame = 0;
        int32_t iEndFrame = 0;
        float fFrameTime = 0.0f;  // > 0 plays once, < 0 loops, 0 stands still
        int32_t iMinStartFrame = 0;
        int32_t iMaxStartFrame = 0;
        int32_t iStartOffset = 0;
        float Color[4] = {1, 1, 1, 1};   // blue, green, red, alpha
        float Color2[4] = {1, 1, 1, 1};  // kept, not drawn
    };

    CLinkboard() = default;
    CLinkboard(const CLinkboard&) = delete;
    CLinkboard& operator=(const CLinkboard&) = delete;
    ~CLinkboard();

    // resetClock: time 0 and new random start offsets; resetPoints: both points at the origin.
    void Reset(int resetClock, int resetPoints);
    Texture* SetTexture(const wchar_t* path);
    // A new layer before the layer `key` (-1: at the end); its key, or -1.
    int AddLayer(int key);
    int SetLayer(int key, int texFrame, int renderType, float width, float depth, float centerX, bool hMirror,
                 bool vMirror);
    int SetLayerAnimate(int key, int rows, int columns, int total, float frameTime, int start, int end, int minStart,
                        int maxStart);
    int SetLayerColor(int key, DWORD colour, DWORD colour2);
    void SetPoint(int index, float x, float y, float z);
    void Update(float t) { m_fTime += t; }
    // Draws every layer; nothing while the two points are equal.
    void Render(float alpha);

    const std::list<_LinkboardLayer>& GetLayers() const { return m_Layers; }
    float GetTime() const { return m_fTime; }
    Texture* GetTexture() const { return m_pTexture; }

private:
    _LinkboardLayer* FindLayer(int key);

    Texture* m_pTexture = nullptr;
    std::list<_LinkboardLayer> m_Layers;
    int32_t m_iNextKey = 0;
    _POINT3 m_vPoint0;
    _POINT3 m_vPoint1;
    float m_fTime = 0.0f;
};

// A link board read from a file, or null when it cannot be opened.
CLinkboard* LoadLinkboard(const wchar_t* path);
void FreeLinkboard(CLinkboard* board);

}  // namespace D3D_Engine
