#pragma once
// The engine's camera-facing textured quad. Render writes one quad into the batch pool of its
// render type; RenderAllBillBoard (ParticleSystem.h) draws every queued quad at the end of the
// scene. Objects come from the billboard pool.
#include "engine/EngineMath.h"
#include "engine/draw/Renderable.h"
#include "engine/image/Texture.h"
#include "scene/particles/EmitterFileReader.h"
#include "scene/shape/PointRect.h"

#include <cstdio>

namespace D3D_Engine {

class TCamera;
class BillBoard;

// Queues the quads of many billboards in a row, as Render would one by one, with the same
// vertices, indices and blocks. What is the same for every quad (the camera and its axes, whether
// depth-faded quads are drawn) is read once, and consecutive quads of one pool and texture take
// their room with one pool request. Room taken but not written is given back by Finish, which must
// run before anything else writes into the billboard pools (the destructor runs it too).
class BillBoardQuadWriter {
public:
    // `value` scales every billboard's alpha, as Render's.
    explicit BillBoardQuadWriter(float value);
    ~BillBoardQuadWriter() { Finish(); }
    BillBoardQuadWriter(const BillBoardQuadWriter&) = delete;
    BillBoardQuadWriter& operator=(const BillBoardQuadWriter&) = delete;

    // Queues the billboard's quad; true when queued (as Render). `upcoming` counts this quad and
    // those that may follow it: at most that much room is taken at once.
    bool Write(const BillBoard& board, size_t upcoming);
    // Gives back the room taken but not written.
    void Finish();

private:
    TCamera* m_pCamera = nullptr;
    bool m_bSoftPossible = false;
    float m_fValue = 1.0f;
    _POINT3 m_vRight, m_vUp, m_vAxis;
    // The open run: pool (render type, + 8 for the depth-faded pools; -1: none), texture, where its
    // next quad goes and how many quads it has left.
    int m_iPool = -1;
    IDirect3DBaseTexture9* m_pTexture = nullptr;
    BYTE* m_pVertices = nullptr;
    WORD* m_pIndices = nullptr;
    DWORD m_dwBase = 0;
    DWORD m_dwLeft = 0;
};

// What a billboard shows, apart from the renderable's transform and colour. The fields the
// particle step and the quad writer read come first, so that each touches as few cache lines as
// it can: those both use, then the step's own, then the writer's.
struct BillBoardLook {
    Texture* m_pTexture = nullptr;
    float m_fDrawnWidth = 1.0f;
    float m_fDrawnHeight = 1.0f;
    _POINT3 m_vPosition;
    float m_fRotation = 0.0f;
    int32_t m_iCurFrame = 0;
    int32_t m_iTotal = 1;
    float m_fWidth = 1.0f;
    float m_fHeight = 1.0f;
    _POINT3 m_vTurnAxis;
    float m_fDepth = 0.0f;
    int32_t m_iRows = 1;
    int32_t m_iColumns = 1;
    int32_t m_iCameraBoard = 0;
    int32_t m_iRenderType = 0;
    _POINT3 m_vAxis1;
    float m_fCenterX = 0.5f;
    float m_fCenterY = 0.5f;
    bool m_bHMirror = false;
    bool m_bVMirror = false;
    bool m_bUseTexRect = false;
    int32_t m_iTexFrame = 0;
    _POINT3 m_vAxis2, m_vAxis3;
    Texture* m_pNormalTexture = nullptr;
    Rect m_TexRect;
};

class BillBoard : public CRenderable, private BillBoardLook {
public:
    // A billboard from the pool with the default values; null when the pool is missing or empty.
    static CRenderable* CreateNew();

    ~BillBoard() override;
    int32_t Release() override;
    bool SetRenderableState(int selector, DWORD value) override;
    void SetTransform(const D3DXMATRIX* matrix) override;
    void Transform(const D3DXMATRIX* matrix) override;
    void GetTransform(D3DXMATRIX* matrix) override;
    CRenderable* Clone() override;
    bool Update(float timeStep) override;
    // 1 when a quad was queued.
    bool Render(void* param, float value = 1.0f) override;
    // The billboard text block, when bit 1 of the flags (args as an integer) is set.
    int Save(FILE* file, void* args) override;
    int Load(FILE* file, void* args) override;

    static void SetCamera(TCamera*) {}
    void SetAxis(const _POINT3& axis1, const _POINT3& axis2, const _POINT3& axis3);
    void SetCenter(float x, float y);
    // n mod the frame total.
    int SetCurFrame(int n);
    int SetTexFrame(int n);
    int SetHMirror(bool on);
    int SetVMirror(bool on);
    void SetTexRect(const Rect* rect);
    void SetRotation(float degrees) { m_fRotation = degrees; }
    float GetRotation() const { return m_fRotation; }
    void SetTurnAxis(const _POINT3& axis) { m_vTurnAxis = axis; }
    void SetPosition(const _POINT3& p) { m_vPosition = p; }
    void SetDrawnHeight(float h) { m_fDrawnHeight = h; }
    void SetRenderType(int type) { m_iRenderType = type; }
    // Frame grid: values below 1 are kept as 1 so that frame arithmetic never divides by zero.
    void SetFrameGrid(int rows, int columns, int total);
    int SetParameters(float width, float height, float depth, int cameraBoard, const wchar_t* texture,
                      const wchar_t* normalTexture, int rows, int columns, int total);
    // Applies a text block (texture paths resolved against the calling thread's directory).
    void ApplyBlock(const TBillBoardBlock& block);
    // Writes the text block; 1, or 0 without bit 1 in flags.
    int SaveToStream(FILE* file, DWORD flags, const wchar_t* baseDirectory);
    // Reads the text block at the file's position; 1, or 0 without bit 1 in flags.
    int LoadFromStream(FILE* file, DWORD flags);

    int GetCurFrame() const { return m_iCurFrame; }
    int GetFrameTotal() const { return m_iTotal; }
    int GetRenderType() const { return m_iRenderType; }
    bool GetHMirror() const { return m_bHMirror; }
    bool GetVMirror() const { return m_bVMirror; }
    Texture* GetTexture() const { return m_pTexture; }
    float GetDrawnWidth() const { return m_fDrawnWidth; }
    float GetDrawnHeight() const { return m_fDrawnHeight; }
    const _POINT3& GetPosition() const { return m_vPosition; }

    // Exchanges everything the two billboards show (transform, alpha, colour and look); their
    // names, references and render data stay. Textures keep their reference counts, each still
    // held once per billboard showing it.
    void SwapLook(BillBoard& other);

    // The particle step's placement: SetTransform with a matrix of `scale` on the diagonal and
    // `position` in the last row, written in place (a matrix built and copied per particle costs
    // more than the rest of the step).
    void SetPlacement(const _POINT3& scale, const _POINT3& position) {
        D3DXMATRIX& m = m_Transform;
        m._11 = scale.x;
        m._12 = m._13 = m._14 = 0.0f;
        m._21 = 0.0f;
        m._22 = scale.y;
        m._23 = m._24 = 0.0f;
        m._31 = m._32 = 0.0f;
        m._33 = scale.z;
        m._34 = 0.0f;
        m._41 = position.x;
        m._42 = position.y;
        m._43 = position.z;
        m._44 = 1.0f;
        m_vPosition = position;
        m_fDrawnWidth = m_fWidth * scale.x;
        m_fDrawnHeight = m_fHeight * scale.y;
    }

private:
    friend class BillBoardQuadWriter;
    BillBoard();
};

}  // namespace D3D_Engine
