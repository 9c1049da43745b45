/*
 * Draws textured quads in pixel coordinates and gathers neighbours that share a texture into one
 * indexed draw. Begin saves the device state and sets up the sprite state with a pixel projection.
 * Draw transforms the corners of a quad and stores them in space obtained from the batch, which is
 * flushed when the texture changes, the buffers are full or the caller asks. End flushes and
 * restores what Begin saved, so Draw belongs between the two. The batch buffers stay locked from
 * one Draw to the next and are unlocked just before drawing or release.
 */
#include "d3d9/d3dx/D3DX9Core.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9Resource.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/D3D9VertexBuffer.h"

#include <cstring>
#include <new>

namespace {

constexpr DWORD kSpriteFVF = ID3DXSprite::kFVF;

// Must match kFVF field by field: 12 bytes of position, 4 of diffuse colour and 8 of texture
// coordinates. The FVF fixes this order, so moving a field would make the device read the wrong
// data.
struct SpriteVertex {
    float x, y, z;
    DWORD colour;
    float u, v;
};
static_assert(sizeof(SpriteVertex) == 24, "sprite vertices are 24 bytes");

// State i takes value i of the table below: colour and alpha are both texture times vertex colour.
// m_savedStage0 has the same seven slots, so all three must change together.
const D3DTEXTURESTAGESTATETYPE kStage0States[7] = {D3DTSS_TEXCOORDINDEX, D3DTSS_COLOROP, D3DTSS_COLORARG1,
                                                   D3DTSS_COLORARG2,     D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1,
                                                   D3DTSS_ALPHAARG2};
const DWORD kStage0Values[7] = {
    0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE};

}  // namespace

// ---------------------------------------------------------------------------------------------
// SpriteBatch
// ---------------------------------------------------------------------------------------------

void SpriteBatch::Lock() {
    // Without buffers nothing happens and `locked` stays false, which sends Allocate on to create
    // them.
    if (locked || !vertexBuffer || !indexBuffer)
        return;
    void* vertices = nullptr;
    void* indices = nullptr;
    // Discarding the old contents loses nothing, since Flush has emptied the batch before it is
    // locked again.
    if (vertexBuffer->Lock(0, 0, &vertices, D3DLOCK_DISCARD) != D3D_OK)
        return;
    if (indexBuffer->Lock(0, 0, &indices, D3DLOCK_DISCARD) != D3D_OK) {
        // Either both buffers are locked or neither is: `locked` speaks for the pair, and Unlock
        // relies on that.
        vertexBuffer->Unlock();
        return;
    }
    lockedVertices = vertices;
    lockedIndices = static_cast<WORD*>(indices);
    locked = true;
}

void SpriteBatch::Unlock() {
    if (!locked)
        return;
    vertexBuffer->Unlock();
    indexBuffer->Unlock();
    locked = false;
    lockedVertices = nullptr;
    lockedIndices = nullptr;
}

// Creates whichever buffer is missing and ends with both or neither, so that the other methods
// need not handle half a pair.
bool SpriteBatch::CreateBuffers() {
    if (vertexBuffer && indexBuffer)
        return true;
    if (!vertexBuffer &&
        device->CreateVertexBuffer(vertexCapacity * sizeof(SpriteVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                   kSpriteFVF, D3DPOOL_DEFAULT, &vertexBuffer, nullptr) != D3D_OK) {
        vertexBuffer = nullptr;
        return false;
    }
    if (!indexBuffer && device->CreateIndexBuffer(indexCapacity * sizeof(WORD), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                  D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indexBuffer, nullptr) != D3D_OK) {
        indexBuffer = nullptr;
        vertexBuffer->Release();
        vertexBuffer = nullptr;
        return false;
    }
    return true;
}

bool SpriteBatch::Allocate(IDirect3DTexture9* quadTexture, void** vertices, WORD** indices, UINT* base) {
    // The first pass serves a quad that fits the open run. Otherwise the buffers are created if
    // needed, the old run is drawn, and the second pass locks again and starts at vertex 0; if
    // that fails too, the lock failed and the call gives up. With 196 vertices stored the 50th
    // quad still fits (196 + 4 = 200), while the 51st would need 204 and starts a new run.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Lock();
        if (locked && quadTexture == texture && vertexCount + 4 <= vertexCapacity && indexCount + 6 <= indexCapacity) {
            *vertices = static_cast<SpriteVertex*>(lockedVertices) + vertexCount;
            *indices = lockedIndices + indexCount;
            *base = vertexCount;
            vertexCount += 4;
            indexCount += 6;
            return true;
        }
        if (attempt == 1 || !CreateBuffers())
            return false;
        Flush();
        // Stored after Flush, which draws with the old texture and then clears this field.
        texture = quadTexture;
    }
    return false;
}

void SpriteBatch::Flush() {
    // The buffers must be unlocked before the device draws from them.
    Unlock();
    if (vertexCount != 0 && indexCount != 0) {
        // Draw has already applied the sprite transform to these vertices, so any world matrix but
        // the identity would move them twice.
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        device->SetTransform(D3DTS_WORLD, &identity);
        device->SetTexture(0, texture);
        device->SetStreamSource(0, vertexBuffer, 0, sizeof(SpriteVertex));
        device->SetIndices(indexBuffer);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, 0, indexCount / 3);
    }
    vertexCount = 0;
    indexCount = 0;
    texture = nullptr;
}

void SpriteBatch::ReleaseBuffers() {
    // Comes first, while the buffer pointers are still valid. Quads not yet drawn are lost; the
    // next Allocate creates new buffers.
    Unlock();
    if (vertexBuffer)
        vertexBuffer->Release();
    if (indexBuffer)
        indexBuffer->Release();
    vertexBuffer = nullptr;
    indexBuffer = nullptr;
    vertexCount = 0;
    indexCount = 0;
    texture = nullptr;
}

// ---------------------------------------------------------------------------------------------
// ID3DXSprite
// ---------------------------------------------------------------------------------------------

HRESULT D3DXCreateSprite(IDirect3DDevice9* pDevice, ID3DXSprite** ppSprite) {
    if (!pDevice || !ppSprite)
        return D3DERR_INVALIDCALL;
    auto* sprite = new (std::nothrow) ID3DXSprite(pDevice);
    if (!sprite)
        return D3DERR_OUTOFVIDEOMEMORY;
    // FVF 0 ties the buffer to no layout: that comes from SetFVF in Begin and the stride given in
    // Draw. A failure here does not fail the sprite, whose batch works without this buffer.
    if (pDevice->CreateVertexBuffer(4 * sizeof(SpriteVertex), D3DUSAGE_DYNAMIC, 0, D3DPOOL_MANAGED,
                                    &sprite->m_quadBuffer, nullptr) != D3D_OK)
        sprite->m_quadBuffer = nullptr;
    *ppSprite = sprite;
    return D3D_OK;
}

ID3DXSprite::ID3DXSprite(IDirect3DDevice9* device) : m_device(device) {
    // Sprite and batch both keep the device without a reference, so it must outlive them. With the
    // identity transform a quad sits at the top left of the target, one texel per pixel.
    m_batch.device = device;
    D3DXMatrixIdentity(&m_transform);
    D3DXMatrixIdentity(&m_savedWorld);
    D3DXMatrixIdentity(&m_savedView);
    D3DXMatrixIdentity(&m_savedProjection);
}

ID3DXSprite::~ID3DXSprite() {
    if (m_quadBuffer)
        m_quadBuffer->Release();
    m_quadBuffer = nullptr;
    m_batch.ReleaseBuffers();
}

ULONG ID3DXSprite::AddRef() {
    return ++m_refCount;
}

ULONG ID3DXSprite::Release() {
    // Kept in a local, as the member is gone after the delete. The counter is a plain integer, so
    // references must be changed by one thread at a time.
    const ULONG count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

HRESULT ID3DXSprite::GetDevice(IDirect3DDevice9** ppDevice) {
    return D3D9GetDevice(m_device, ppDevice);
}

HRESULT ID3DXSprite::GetTransform(D3DXMATRIX* pTransform) {
    if (!pTransform)
        return D3DERR_INVALIDCALL;
    *pTransform = m_transform;
    return D3D_OK;
}

HRESULT ID3DXSprite::SetTransform(const D3DXMATRIX* pTransform) {
    if (!pTransform)
        return D3DERR_INVALIDCALL;
    m_transform = *pTransform;
    return D3D_OK;
}

HRESULT ID3DXSprite::SetWorldViewRH(const D3DXMATRIX*, const D3DXMATRIX*) {
    return D3DERR_REFUSED;
}

HRESULT ID3DXSprite::SetWorldViewLH(const D3DXMATRIX*, const D3DXMATRIX*) {
    return D3DERR_REFUSED;
}

HRESULT ID3DXSprite::Begin(DWORD) {
    // States are read into their members before they are overwritten. A second Begin without an
    // End would save the sprite's own settings over the caller's, so the calls must be paired.
    m_device->GetTransform(D3DTS_WORLD, &m_savedWorld);
    m_device->GetTransform(D3DTS_VIEW, &m_savedView);
    m_device->GetTransform(D3DTS_PROJECTION, &m_savedProjection);

    m_device->GetRenderState(D3DRS_ZENABLE, &m_savedZEnable);
    m_device->GetRenderState(D3DRS_ZWRITEENABLE, &m_savedZWriteEnable);
    m_device->GetRenderState(D3DRS_FOGENABLE, &m_savedFogEnable);
    m_device->GetRenderState(D3DRS_ALPHABLENDENABLE, &m_savedAlphaBlendEnable);
    m_device->GetRenderState(D3DRS_ALPHATESTENABLE, &m_savedAlphaTestEnable);
    m_device->GetRenderState(D3DRS_CULLMODE, &m_savedCullMode);
    // Sprites cover each other in call order, without depth, and a transform that mirrors a quad
    // still shows it because culling is off. The blend factors are not set here and stay as the
    // caller left them.
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    m_device->SetRenderState(D3DRS_FOGENABLE, 0);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    m_device->GetSamplerState(0, D3DSAMP_MAGFILTER, &m_savedMagFilter);
    m_device->GetSamplerState(0, D3DSAMP_MINFILTER, &m_savedMinFilter);
    m_device->GetSamplerState(0, D3DSAMP_MIPFILTER, &m_savedMipFilter);
    for (int i = 0; i < 7; ++i)
        m_device->GetTextureStageState(0, kStage0States[i], &m_savedStage0[i]);
    m_device->GetTextureStageState(1, D3DTSS_COLOROP, &m_savedStage1[0]);
    m_device->GetTextureStageState(1, D3DTSS_ALPHAOP, &m_savedStage1[1]);

    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    m_device->GetSamplerState(0, D3DSAMP_ADDRESSU, &m_savedAddressU);
    m_device->GetSamplerState(0, D3DSAMP_ADDRESSV, &m_savedAddressV);
    // Clamping keeps linear filtering at the edge of a texture from mixing in texels of the
    // opposite side.
    m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    m_device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);

    for (int i = 0; i < 7; ++i)
        m_device->SetTextureStageState(0, kStage0States[i], kStage0Values[i]);
    // Disabling stage 1 ends the chain after stage 0. These two operations are all that changes
    // there, so two saved values suffice.
    m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

    // Pixel coordinates of the current target: origin top left, y downwards.
    float width = 1.0f, height = 1.0f;
    IDirect3DSurface9* target = nullptr;
    if (m_device->GetRenderTarget(0, &target) == D3D_OK && target) {
        D3DSURFACE_DESC desc;
        if (target->GetDesc(&desc) == D3D_OK && desc.Width != 0 && desc.Height != 0) {
            width = static_cast<float>(desc.Width);
            height = static_cast<float>(desc.Height);
        }
        // GetRenderTarget adds a reference, which has to be given back.
        target->Release();
    }
    D3DXMATRIX identity, projection;
    D3DXMatrixIdentity(&identity);
    std::memset(&projection, 0, sizeof(projection));
    // On an 800 by 600 target, x 600 gives 600 * 2 / 800 - 1 = 0.5 and y 150 gives 150 * -2 / 600
    // + 1 = 0.5. z passes through unchanged.
    projection._11 = 2.0f / width;
    projection._22 = -2.0f / height;
    projection._33 = 1.0f;
    projection._41 = -1.0f;
    projection._42 = 1.0f;
    projection._44 = 1.0f;
    m_device->SetTransform(D3DTS_VIEW, &identity);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);

    // Null shaders select the fixed pipeline. In Direct3D 9 the declaration and the FVF replace
    // each other, so the FVF comes last. These four are not saved: the caller binds its own again
    // after End.
    m_device->SetVertexDeclaration(nullptr);
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    m_device->SetFVF(kSpriteFVF);

    m_batch.Flush();
    return D3D_OK;
}

HRESULT ID3DXSprite::Draw(IDirect3DTexture9* pTexture, const RECT* pSrcRect, const D3DXVECTOR3*, const D3DXVECTOR3*,
                          D3DCOLOR Color, DWORD Immediate) {
    D3DSURFACE_DESC desc;
    // A size of 0 is refused because width and height are divisors below. The batch takes no
    // reference to the texture, so the caller must keep it alive until the quad has been flushed.
    if (!pTexture || pTexture->GetLevelDesc(0, &desc) != D3D_OK || desc.Width == 0 || desc.Height == 0)
        return D3DERR_REFUSED;
    const float textureWidth = static_cast<float>(desc.Width);
    const float textureHeight = static_cast<float>(desc.Height);
    RECT source = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (pSrcRect)
        source = *pSrcRect;
    const float w = static_cast<float>(source.right - source.left);
    const float h = static_cast<float>(source.bottom - source.top);

    // Render-target contents are upside down in their textures.
    const bool plain = pTexture->GetTargetKind() == 1;
    // v is a + b * y / height. For y 64 in a texture 256 high, a plain texture gives 0.25 and a
    // render target 1 - 0.25 = 0.75.
    const float a = plain ? 0.0f : 1.0f;
    const float b = plain ? 1.0f : -1.0f;
    const float uLeft = static_cast<float>(source.left) / textureWidth;
    const float uRight = static_cast<float>(source.right) / textureWidth;
    const float vTop = a + b * static_cast<float>(source.top) / textureHeight;
    const float vBottom = a + b * static_cast<float>(source.bottom) / textureHeight;
    // Vertex colours are read as bytes in memory order: red goes first.
    const DWORD colour = (Color & 0xFF00FF00) | ((Color >> 16) & 0xFF) | ((Color & 0xFF) << 16);
    // The corners run bottom left, top left, bottom right, top right, as a triangle strip needs. A
    // Color of 0xFF112233 arrives here as 0xFF332211, which little-endian memory holds as 11 22 33
    // FF.
    const SpriteVertex corners[4] = {{0.0f, h, 0.0f, colour, uLeft, vBottom},
                                     {0.0f, 0.0f, 0.0f, colour, uLeft, vTop},
                                     {w, h, 0.0f, colour, uRight, vBottom},
                                     {w, 0.0f, 0.0f, colour, uRight, vTop}};

    // The same test as in Allocate, made beforehand. Flush clears the batch texture, so right
    // after one an immediate quad does not join and is drawn on its own.
    const bool joins = pTexture == m_batch.texture && m_batch.vertexCount + 4 <= m_batch.vertexCapacity &&
                       m_batch.indexCount + 6 <= m_batch.indexCapacity;
    if (Immediate == 1 && !joins) {
        // Earlier quads go out first, so that this one still lies on top of them.
        m_batch.Flush();
        if (!m_quadBuffer)
            return D3D_OK;
        void* data = nullptr;
        if (m_quadBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD) == D3D_OK && data) {
            std::memcpy(data, corners, sizeof(corners));
            m_quadBuffer->Unlock();
        }
        // The corners in the quad buffer are untransformed, so here the device applies the sprite
        // transform.
        m_device->SetTransform(D3DTS_WORLD, &m_transform);
        m_device->SetTexture(0, pTexture);
        m_device->SetStreamSource(0, m_quadBuffer, 0, sizeof(SpriteVertex));
        m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        return D3D_OK;
    }

    void* slot = nullptr;
    WORD* indices = nullptr;
    UINT base = 0;
    if (!m_batch.Allocate(pTexture, &slot, &indices, &base))
        return D3D_OK;
    auto* vertices = static_cast<SpriteVertex*>(slot);
    const D3DXMATRIX& m = m_transform;
    // Quads of one draw share one world matrix, so each is transformed here instead. The corners
    // have z 0, which drops the third row, and the fourth column is not evaluated, so the
    // transform must be affine. With scale 2 and translation (10, 20), corner (32, 16) lands at
    // (74, 52).
    for (int i = 0; i < 4; ++i) {
        const float x = corners[i].x, y = corners[i].y;
        vertices[i].x = x * m._11 + y * m._21 + m._41;
        vertices[i].y = x * m._12 + y * m._22 + m._42;
        vertices[i].z = x * m._13 + y * m._23 + m._43;
        vertices[i].colour = corners[i].colour;
        vertices[i].u = corners[i].u;
        vertices[i].v = corners[i].v;
    }
    const WORD first = static_cast<WORD>(base);
    // Cuts the strip into triangles 0-1-2 and 2-1-3. The third quad of a run has base 8 and gets
    // 8, 9, 10, 10, 9, 11.
    indices[0] = first;
    indices[1] = static_cast<WORD>(first + 1);
    indices[2] = static_cast<WORD>(first + 2);
    indices[3] = static_cast<WORD>(first + 2);
    indices[4] = static_cast<WORD>(first + 1);
    indices[5] = static_cast<WORD>(first + 3);
    return D3D_OK;
}

HRESULT ID3DXSprite::Flush() {
    m_batch.Flush();
    return D3D_OK;
}

HRESULT ID3DXSprite::End() {
    // The remaining quads must be drawn while the sprite states are still set.
    m_batch.Flush();
    for (int i = 0; i < 7; ++i)
        m_device->SetTextureStageState(0, kStage0States[i], m_savedStage0[i]);
    m_device->SetTextureStageState(1, D3DTSS_COLOROP, m_savedStage1[0]);
    m_device->SetTextureStageState(1, D3DTSS_ALPHAOP, m_savedStage1[1]);
    m_device->SetRenderState(D3DRS_ZENABLE, m_savedZEnable);
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, m_savedZWriteEnable);
    m_device->SetRenderState(D3DRS_FOGENABLE, m_savedFogEnable);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, m_savedAlphaBlendEnable);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, m_savedAlphaTestEnable);
    m_device->SetRenderState(D3DRS_CULLMODE, m_savedCullMode);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, m_savedMagFilter);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, m_savedMinFilter);
    m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, m_savedMipFilter);
    m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, m_savedAddressU);
    m_device->SetSamplerState(0, D3DSAMP_ADDRESSV, m_savedAddressV);
    m_device->SetTransform(D3DTS_WORLD, &m_savedWorld);
    m_device->SetTransform(D3DTS_VIEW, &m_savedView);
    m_device->SetTransform(D3DTS_PROJECTION, &m_savedProjection);
    return D3D_OK;
}

HRESULT ID3DXSprite::OnLostDevice() {
    // Direct3D 9 cannot reset a device while default-pool buffers exist. The quad buffer is in the
    // managed pool and stays.
    m_batch.ReleaseBuffers();
    return D3D_OK;
}

HRESULT ID3DXSprite::OnResetDevice() {
    // Creates no buffers; the next Allocate does that on demand.
    m_batch.vertexCount = 0;
    m_batch.indexCount = 0;
    m_batch.texture = nullptr;
    return D3D_OK;
}
