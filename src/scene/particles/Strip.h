#pragma once
// A ribbon strip: a band left behind two bones of an animated skeleton (the trail of a blade or a
// turning barrel). Every frame the two bone positions are laid down as the two edges of the ribbon;
// fast moves are filled with intermediate poses rebuilt from the skeleton's previous and current
// local transforms. The ribbon is cut to a maximum length and, after a delay, shrinks from its old
// end. It is drawn in layers, each with its own frame animation, blend mode and corner colours,
// through the billboard batch pools.
#include "engine/EngineMath.h"
#include "engine/image/Texture.h"
#include "scene/SceneContent.h"

#include <deque>
#include <list>
#include <vector>

namespace D3D_Engine {

class CBoneGroup;

class CStrip {
public:
    // Scale, rotation quaternion and translation.
    struct _SRT {
        _POINT3 scale = _POINT3(1.0f, 1.0f, 1.0f);
        _POINT4 rotation = _POINT4(0.0f, 0.0f, 0.0f, 1.0f);
        _POINT3 translation;
    };

    struct _StripTMNode {
        int32_t iBone = -1;
        _SRT local[2];
        bool bOffset[2] = {false, false};  // the bone's offset matrix applied after its animation
        _SRT offset[2];
    };

    struct _StripLine {
        D3DXMATRIX matrix;  // multiplies the bone's final matrix
        float fOffsetLength = 0.0f;
        _POINT3 points[2];
        std::vector<_StripTMNode> chain;  // the bone, its parent, ... up to the root
    };

    struct _StripNode {
        _POINT3 centre;
        _POINT3 edge[2];
        float fSegment = 0.0f;  // to the next older node's centre; 0 for the oldest
    };

    struct _Strip {
        float fAge = 0.0f;
        int32_t iId = 0;
        float fDelay = 0.0f;
        float fLength = 0.0f;
        std::deque<_StripNode> nodes;  // newest first
    };

    struct _StripLayer {
        int32_t iKey = 0;
        int32_t iTexFrame = 0;
        int32_t iRows = 1, iColumns = 1, iTotal = 1;
        bool bHMirror = false, bVMirror = false;
        int32_t iStartFrame = 0, iEndFrame = 0;
        float fFrameTime = 0.0f;  // > 0 plays once, < 0 loops, 0 stands still
        int32_t iMinStartFrame = 0, iMaxStartFrame = 0;
        int32_t iRenderType = 0;
        float Color[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};  // blue, green, red, alpha
    };

    // Most sub-steps laid in one Update and most nodes drawn in one pool allocation.
    static constexpr int kMaxSubSteps = 20;
    static constexpr int kNodesPerDraw = 101;

    CStrip();
    CStrip(const CStrip&) = delete;
    CStrip& operator=(const CStrip&) = delete;
    ~CStrip();

    // clearRibbons 1 drops every ribbon; the ribbon being laid always ends; clearBones 1 unbinds.
    void Reset(int clearRibbons, int clearBones);
    Texture* SetTexture(const wchar_t* path);
    void SetBoneOffsetLength(int edge, float value);
    void SetSegmentLength(float value) { m_fSegmentLength = value; }
    void SetMaxLength(float value) { m_fMaxLength = value; }
    void SetFallOutSpeed(float value) { m_fFallOutSpeed = value; }
    // A new value drops every ribbon.
    void SetDelayTime(float value);
    // Follows bones index0 and index1 of `group`'s instance: 1 when bound, -1 without a group, 0
    // when an index is not a bone of the group. Always unbinds first.
    int SetBoneIndex(CBoneGroup* group, int32_t instance, int32_t index0, int32_t index1);
    int SetBoneByName(CBoneGroup* group, int32_t instance, const char* name0, const char* name1);
    int BindBonesByIndex(TBoneGroupHandle* handle, int32_t index0, int32_t index1);
    int BindBonesByName(TBoneGroupHandle* handle, const char* name0, const char* name1);

    // A new layer before the layer `key` (-1: at the end); its key, or -1.
    int AddLayer(int key);
    int SetLayer(int key, int texFrame, int renderType, bool hMirror, bool vMirror);
    int SetLayerAnimate(int key, int rows, int columns, int total, float frameTime, int start, int end, int minStart,
                        int maxStart);
    // Four D3DCOLOR values: 0 and 2 run along edge 0 from the new to the old end, 1 and 3 along edge 1.
    int SetLayerColor(int key, DWORD colour0, DWORD colour1, DWORD colour2, DWORD colour3);

    // Lays the bones' positions under the owner matrix (null ends the ribbon being laid).
    void Update(const D3DXMATRIX* owner);
    // Ages the ribbons, cuts them to the maximum length and lets them fall out.
    void UpdateFallOut(float t);
    void Render(float alpha);

    int GetStripNum() const { return static_cast<int>(m_Strips.size()); }
    const std::list<_Strip>& GetStrips() const { return m_Strips; }
    const std::list<_StripLayer>& GetLayers() const { return m_Layers; }
    Texture* GetTexture() const { return m_pTexture; }
    CBoneGroup* GetBoneGroup() const { return m_pBoneGroup; }
    float GetSegmentLength() const { return m_fSegmentLength; }
    float GetDelayTime() const { return m_fDelayTime; }
    float GetFallOutSpeed() const { return m_fFallOutSpeed; }
    float GetMaxLength() const { return m_fMaxLength; }
    float GetBoneOffsetLength(int edge) const { return edge == 0 || edge == 1 ? m_Lines[edge].fOffsetLength : 0.0f; }

    // Shortens a ribbon to `limit` from its newest node (exposed for tests).
    static void CutStrip(_Strip* strip, float limit);
    // The frame a layer shows on a ribbon of this age and id.
    static int LayerFrame(const _StripLayer& layer, float age, int32_t id);

private:
    _StripLayer* FindLayer(int key);
    void Unbind();
    _POINT3 PointAt(const _StripLine& line, int p, int s, float t, const D3DXMATRIX& owner) const;

    int32_t m_iSampleSlot = -1;
    CBoneGroup* m_pBoneGroup = nullptr;
    int32_t m_iInstance = -1;
    _StripLine m_Lines[2];
    _SRT m_Owner[2];
    float m_fSegmentLength = 0.1f;
    float m_fDelayTime = 0.0f;
    float m_fFallOutSpeed = 3.0f;
    float m_fMaxLength = 5.0f;
    std::list<_StripLayer> m_Layers;
    int32_t m_iNextKey = 0;
    Texture* m_pTexture = nullptr;
    std::list<_Strip> m_Strips;  // newest first
};

// A strip read from a file, or null when it cannot be opened.
CStrip* LoadStrip(const wchar_t* path);
void FreeStrip(CStrip* strip);

}  // namespace D3D_Engine
