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

// What a billboard shows, apart from the renderable's transform and colour.
struct BillBoardLook {
    Texture* m_pTexture = nullptr;
    Texture* m_pNormalTexture = nullptr;
    float m_fWidth = 1.0f;
    float m_fHeight = 1.0f;
    float m_fDrawnWidth = 1.0f;
    float m_fDrawnHeight = 1.0f;
    float m_fDepth = 0.0f;
    _POINT3 m_vPosition;
    float m_fRotation = 0.0f;
    _POINT3 m_vTurnAxis;
    int32_t m_iRows = 1;
    int32_t m_iColumns = 1;
    int32_t m_iTotal = 1;
    int32_t m_iCurFrame = 0;
    int32_t m_iTexFrame = 0;
    int32_t m_iCameraBoard = 0;
    int32_t m_iRenderType = 0;
    _POINT3 m_vAxis1, m_vAxis2, m_vAxis3;
    float m_fCenterX = 0.5f;
    float m_fCenterY = 0.5f;
    Rect m_TexRect;
    bool m_bUseTexRect = false;
    bool m_bHMirror = false;
    bool m_bVMirror = false;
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
    int Load(FILE* file, void* args);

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

private:
    BillBoard();
};

}  // namespace D3D_Engine
