#pragma once
// ID3DXSprite: textured, coloured screen quads drawn through the device. Quads of one texture
// are gathered in a dynamic vertex and index buffer and drawn with one indexed draw per run of
// up to 50 quads; a caller may ask for a quad that cannot join the run to be drawn at once.
#include "d3d9/D3D9Types.h"
#include "d3d9/d3dx/D3DX9Math.h"

// The quad batch of a sprite.
struct SpriteBatch {
    IDirect3DDevice9* device = nullptr;  // not counted
    bool locked = false;                 // both batch buffers are locked
    UINT vertexCapacity = 200;
    UINT vertexCount = 0;
    UINT indexCapacity = 300;
    UINT indexCount = 0;
    IDirect3DTexture9* texture = nullptr;  // not counted; null while the batch is empty
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    void* lockedVertices = nullptr;
    WORD* lockedIndices = nullptr;

    // Room for one quad of texture T: 4 vertices, 6 indices and the index of the first vertex.
    bool Allocate(IDirect3DTexture9* texture, void** vertices, WORD** indices, UINT* base);
    // Draws and empties the batch.
    void Flush();
    void Unlock();
    void ReleaseBuffers();

private:
    void Lock();
    bool CreateBuffers();
};

class ID3DXSprite {
public:
    ID3DXSprite(const ID3DXSprite&) = delete;
    ID3DXSprite& operator=(const ID3DXSprite&) = delete;

    // Begin binds the fixed pipeline (no shaders) with the declaration of this FVF.
    static constexpr DWORD kFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

    virtual ULONG AddRef();
    virtual ULONG Release();
    virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice);
    virtual HRESULT GetTransform(D3DXMATRIX* pTransform);
    virtual HRESULT SetTransform(const D3DXMATRIX* pTransform);
    // Not supported by this sprite.
    virtual HRESULT SetWorldViewRH(const D3DXMATRIX* pWorld, const D3DXMATRIX* pView);
    virtual HRESULT SetWorldViewLH(const D3DXMATRIX* pWorld, const D3DXMATRIX* pView);
    // The flags are ignored.
    virtual HRESULT Begin(DWORD Flags);
    // The centre and position are ignored: placement comes from the sprite transform. With
    // `Immediate` 1 a quad that cannot join the current run is drawn at once.
    virtual HRESULT Draw(IDirect3DTexture9* pTexture, const RECT* pSrcRect, const D3DXVECTOR3* pCenter,
                         const D3DXVECTOR3* pPosition, D3DCOLOR Color, DWORD Immediate);
    virtual HRESULT Flush();
    virtual HRESULT End();
    virtual HRESULT OnLostDevice();
    virtual HRESULT OnResetDevice();

private:
    friend HRESULT D3DXCreateSprite(IDirect3DDevice9* pDevice, ID3DXSprite** ppSprite);
    explicit ID3DXSprite(IDirect3DDevice9* device);
    virtual ~ID3DXSprite();

    ULONG m_refCount = 1;
    SpriteBatch m_batch;
    IDirect3DDevice9* m_device = nullptr;  // not counted
    IDirect3DVertexBuffer9* m_quadBuffer = nullptr;
    D3DXMATRIX m_savedWorld, m_savedView, m_savedProjection;
    DWORD m_savedMagFilter = 0, m_savedMinFilter = 0, m_savedMipFilter = 0, m_savedAddressU = 0, m_savedAddressV = 0;
    DWORD m_savedZEnable = 0, m_savedZWriteEnable = 0, m_savedFogEnable = 0, m_savedAlphaBlendEnable = 0,
          m_savedAlphaTestEnable = 0, m_savedCullMode = 0;
    DWORD m_savedStage0[7] = {};
    DWORD m_savedStage1[2] = {};
    D3DXMATRIX m_transform;
};

typedef ID3DXSprite* LPD3DXSPRITE;

HRESULT D3DXCreateSprite(IDirect3DDevice9* pDevice, ID3DXSprite** ppSprite);
