#pragma once
// The Direct3D 9 device on OpenGL ES 2.0, as the layer's own classes and tests see it:
// Direct3D's state model kept in caches that reach GL only when a value changes, render targets
// as framebuffer objects, and a GL context of the main context's share group for every other
// thread that creates or fills GPU objects. Layers above include D3D9Device.h only.
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9GLState.h"
#include "foundation/SpinLock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class IDirect3DSurfaceDefault9;
class IDirect3DBaseShader9;
class IDirect3DTextureDefault9;

// Key of a framebuffer of the cache: the render target and the depth-stencil surface (null
// whenever the target is the default render target).
// Lets `pending` take `more` ids past those it holds without allocating. The ids of cached GL objects
// dropped on a thread other than the render thread wait in such a list: room for each is kept as the
// object is cached, so that dropping it (from a destroyed object's destructor, where nothing may throw)
// never allocates.
void D3D9KeepRoomFor(std::vector<unsigned>& pending, size_t more);

// A destroyed object's entries are dropped from a cache in rounds of at most kD3D9DropRound, gathered into
// arrays of that size: nothing is allocated where nothing may throw.
constexpr size_t kD3D9DropRound = 32;
// Hands at most kD3D9DropRound of the entries of `cache` that `match` picks to `take` (with the count
// taken so far) and erases them; true when more are left for another round.
template <typename Cache, typename Match, typename Take>
bool D3D9DropRound(Cache& cache, Match match, Take take) {
    size_t count = 0;
    for (auto it = cache.begin(); it != cache.end();) {
        if (!match(*it)) {
            ++it;
            continue;
        }
        if (count == kD3D9DropRound)
            return true;
        take(*it, count++);
        it = cache.erase(it);
    }
    return false;
}

struct _FrameBufferKey {
    IDirect3DSurface9* renderTarget;
    IDirect3DSurface9* depthStencil;
    bool operator<(const _FrameBufferKey& other) const {
        if (renderTarget != other.renderTarget)
            return renderTarget < other.renderTarget;
        return depthStencil < other.depthStencil;
    }
};

// Key of a vertex array of the cache: a flat value, built and hashed on every draw that changed
// its inputs. The vertex buffers the program reads are a set (sorted, no repeats, null after the
// last), so streams that trade buffers make the attributes be specified again.
struct VAOKey {
    static constexpr int kBufferSlots = 8;
    unsigned program = 0;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    std::array<IDirect3DVertexBuffer9*, kBufferSlots> buffers = {};
    int bufferCount = 0;

    void AddBuffer(IDirect3DVertexBuffer9* buffer) {
        int at = 0;
        while (at < bufferCount && buffers[at] < buffer)
            ++at;
        if ((at < bufferCount && buffers[at] == buffer) || bufferCount == kBufferSlots)
            return;
        for (int i = bufferCount; i > at; --i)
            buffers[i] = buffers[i - 1];
        buffers[at] = buffer;
        ++bufferCount;
    }
    bool HasBuffer(const IDirect3DVertexBuffer9* buffer) const {
        for (int i = 0; i < bufferCount; ++i)
            if (buffers[i] == buffer)
                return true;
        return false;
    }
    bool operator==(const VAOKey& other) const {
        return program == other.program && declaration == other.declaration && indexBuffer == other.indexBuffer &&
               bufferCount == other.bufferCount && buffers == other.buffers;
    }
};

static_assert(VAOKey::kBufferSlots >= IDirect3DDevice9::kStreamCount, "a vertex array reads at most every stream");

struct VAOKeyHash {
    size_t operator()(const VAOKey& key) const {
        uint64_t hash = 0x9E3779B97F4A7C15ull ^ key.program;
        auto mix = [&hash](uint64_t value) { hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2); };
        mix(reinterpret_cast<uintptr_t>(key.declaration));
        mix(reinterpret_cast<uintptr_t>(key.indexBuffer));
        for (int i = 0; i < key.bufferCount; ++i)
            mix(reinterpret_cast<uintptr_t>(key.buffers[i]));
        return static_cast<size_t>(hash);
    }
};

// Key of a linked program of the cache: the vertex and the pixel shader object it was linked
// from, and the alpha-test comparison a translated pixel shader was compiled with (0: none).
struct ShaderKey {
    IDirect3DVertexShader9* vertexShader;
    IDirect3DPixelShader9* pixelShader;
    DWORD alphaFunc = 0;
    unsigned emptySamplers = 0;  // bit i: the pixel shader's sampler entry i has no texture
    bool operator<(const ShaderKey& other) const {
        if (vertexShader != other.vertexShader)
            return vertexShader < other.vertexShader;
        if (pixelShader != other.pixelShader)
            return pixelShader < other.pixelShader;
        if (alphaFunc != other.alphaFunc)
            return alphaFunc < other.alphaFunc;
        return emptySamplers < other.emptySamplers;
    }
};

// The program in use: GL program, attribute locations by usage x 8 + usage index (-1 = not
// read), uniform locations, and the shaders it was linked from.
struct _ShaderProgram {
    unsigned program;
    int attributeLocations[112];
    int uniformLocations[49];
    IDirect3DVertexShader9* vertexShader;
    IDirect3DPixelShader9* pixelShader;
    DWORD alphaFunc;
    unsigned emptySamplers;
    // The GL shader compiled for a variant of a translated pixel shader (the alpha test, inputs
    // the vertex shader does not write, samplers without a texture; owned by the program cache
    // entry), 0 when the program uses the pixel shader's own.
    unsigned variantShader;
};

class D3D9Device final : public IDirect3DDevice9 {
public:
    // The calls this layer does not offer answer D3DERR_REFUSED in place, below.
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT EvictManagedResources() override;
    HRESULT GetDirect3D(IDirect3D9**) override { return D3DERR_REFUSED; }
    HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
    HRESULT GetDisplayMode(UINT, D3DDISPLAYMODE*) override { return D3DERR_REFUSED; }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS*) override { return D3DERR_REFUSED; }
    HRESULT SetCursorProperties(UINT, UINT, IDirect3DSurface9*) override { return D3DERR_REFUSED; }
    void SetCursorPosition(int X, int Y, DWORD Flags) override;
    BOOL ShowCursor(BOOL bShow) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS*, IDirect3DSwapChain9**) override { return D3DERR_REFUSED; }
    HRESULT GetSwapChain(UINT, IDirect3DSwapChain9**) override { return D3DERR_REFUSED; }
    UINT GetNumberOfSwapChains() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion) override;
    HRESULT GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9**) override { return D3DERR_REFUSED; }
    HRESULT GetRasterStatus(UINT, D3DRASTER_STATUS*) override { return D3DERR_REFUSED; }
    HRESULT SetDialogBoxMode(BOOL) override { return D3DERR_REFUSED; }
    void SetGammaRamp(UINT iSwapChain, DWORD Flags, const D3DGAMMARAMP* pRamp) override;
    void GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override;
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    HRESULT CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DVolumeTexture9**,
                                HANDLE*) override {
        return D3DERR_REFUSED;
    }
    HRESULT CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9**, HANDLE*) override {
        return D3DERR_REFUSED;
    }
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                               DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
                               HANDLE* pSharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                      DWORD MultisampleQuality, BOOL Discard, IDirect3DSurface9** ppSurface,
                                      HANDLE* pSharedHandle) override;
    HRESULT UpdateSurface(IDirect3DSurface9*, const RECT*, IDirect3DSurface9*, const POINT*) override {
        return D3DERR_REFUSED;
    }
    HRESULT UpdateTexture(IDirect3DBaseTexture9*, IDirect3DBaseTexture9*) override { return D3DERR_REFUSED; }
    HRESULT GetRenderTargetData(IDirect3DSurface9*, IDirect3DSurface9*) override { return D3DERR_REFUSED; }
    HRESULT GetFrontBufferData(UINT, IDirect3DSurface9*) override { return D3DERR_REFUSED; }
    HRESULT StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface,
                        const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) override;
    HRESULT ColorFill(IDirect3DSurface9*, const RECT*, D3DCOLOR) override { return D3DERR_REFUSED; }
    HRESULT CreateOffscreenPlainSurface(UINT, UINT, D3DFORMAT, D3DPOOL, IDirect3DSurface9**, HANDLE*) override {
        return D3DERR_REFUSED;
    }
    HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    HRESULT GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return D3DERR_REFUSED; }
    HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* pMaterial) override;
    HRESULT GetMaterial(D3DMATERIAL9*) override { return D3DERR_REFUSED; }
    HRESULT SetLight(DWORD Index, const D3DLIGHT9* pLight) override;
    HRESULT GetLight(DWORD, D3DLIGHT9*) override { return D3DERR_REFUSED; }
    HRESULT LightEnable(DWORD Index, BOOL Enable) override;
    HRESULT GetLightEnable(DWORD, BOOL*) override { return D3DERR_REFUSED; }
    HRESULT SetClipPlane(DWORD, const float*) override { return D3DERR_REFUSED; }
    HRESULT GetClipPlane(DWORD, float*) override { return D3DERR_REFUSED; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9**) override { return D3DERR_REFUSED; }
    HRESULT BeginStateBlock() override { return D3DERR_REFUSED; }
    HRESULT EndStateBlock(IDirect3DStateBlock9**) override { return D3DERR_REFUSED; }
    HRESULT SetClipStatus(const D3DCLIPSTATUS9*) override { return D3DERR_REFUSED; }
    HRESULT GetClipStatus(D3DCLIPSTATUS9*) override { return D3DERR_REFUSED; }
    HRESULT GetTexture(DWORD, IDirect3DBaseTexture9**) override { return D3DERR_REFUSED; }
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT ValidateDevice(DWORD*) override { return D3DERR_REFUSED; }
    HRESULT SetCurrentTexturePalette(UINT) override { return D3DERR_REFUSED; }
    HRESULT GetCurrentTexturePalette(UINT*) override { return D3DERR_REFUSED; }
    HRESULT SetScissorRect(const RECT* pRect) override;
    HRESULT GetScissorRect(RECT* pRect) override;
    HRESULT SetSoftwareVertexProcessing(BOOL bSoftware) override;
    BOOL GetSoftwareVertexProcessing() override;
    HRESULT SetNPatchMode(float) override { return D3DERR_REFUSED; }
    float GetNPatchMode() override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                 UINT NumVertices, UINT startIndex, UINT primCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
                            UINT VertexStreamZeroStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices,
                                   UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                   const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
    HRESULT ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9*, IDirect3DVertexDeclaration9*, DWORD) override {
        return D3DERR_REFUSED;
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                    IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9**) override { return D3DERR_REFUSED; }
    HRESULT SetFVF(DWORD FVF) override;
    HRESULT GetFVF(DWORD* pFVF) override;
    // The layer's form: the third argument is the byte length of the data.
    HRESULT CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader, UINT Length) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
    HRESULT GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    HRESULT SetVertexShaderConstantI(UINT, const int*, UINT) override { return D3DERR_REFUSED; }
    HRESULT GetVertexShaderConstantI(UINT, int*, UINT) override { return D3DERR_REFUSED; }
    HRESULT SetVertexShaderConstantB(UINT, const BOOL*, UINT) override { return D3DERR_REFUSED; }
    HRESULT GetVertexShaderConstantB(UINT, BOOL*, UINT) override { return D3DERR_REFUSED; }
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                            UINT Stride) override;
    HRESULT GetStreamSource(UINT, IDirect3DVertexBuffer9**, UINT*, UINT*) override { return D3DERR_REFUSED; }
    HRESULT SetStreamSourceFreq(UINT, UINT) override { return D3DERR_REFUSED; }
    HRESULT GetStreamSourceFreq(UINT, UINT*) override { return D3DERR_REFUSED; }
    HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9**) override { return D3DERR_REFUSED; }
    HRESULT CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader, UINT Length) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
    HRESULT GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    HRESULT SetPixelShaderConstantI(UINT, const int*, UINT) override { return D3DERR_REFUSED; }
    HRESULT GetPixelShaderConstantI(UINT, int*, UINT) override { return D3DERR_REFUSED; }
    HRESULT SetPixelShaderConstantB(UINT, const BOOL*, UINT) override { return D3DERR_REFUSED; }
    HRESULT GetPixelShaderConstantB(UINT, BOOL*, UINT) override { return D3DERR_REFUSED; }
    HRESULT DrawRectPatch(UINT, const float*, const D3DRECTPATCH_INFO*) override { return D3DERR_REFUSED; }
    HRESULT DrawTriPatch(UINT, const float*, const D3DTRIPATCH_INFO*) override { return D3DERR_REFUSED; }
    HRESULT DeletePatch(UINT) override { return D3DERR_REFUSED; }
    HRESULT CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override;

    // ----- Used by the layer's own classes -----

    // Prepares the calling thread for GL calls (its own shared context on a thread other than
    // the render thread of a multithreaded device) and ends such a bracket.
    void LockGLContext();
    void UnlockGLContext();
    bool IsRenderThread() const { return std::this_thread::get_id() == m_renderThread; }
    bool IsMultithreaded() const { return m_multithreaded; }
    // Number of loader-thread contexts made so far.
    size_t GetLoaderContextCount();

    // Binds the framebuffer of the current render target and depth surface when they changed. False when
    // the framebuffer could not be kept for want of memory: the draw or clear is refused, not made into
    // the target bound before, and the next one tries again.
    bool BindFramebuffer();
    // Render thread: binds the cached framebuffer of a texture target alone (made on first use),
    // for reading its pixels; the next draw binds the current target again. False elsewhere, or
    // when no complete framebuffer can be made.
    bool BindFramebufferForReading(IDirect3DSurface9* surface);
    // StretchRect without scaling between two texture targets of one format, or from a texture
    // target into the view's drawable where GL can copy between framebuffers: copies the texels
    // (false when the copy does not qualify, and nothing was done).
    bool CopyTargetRect(IDirect3DSurface9* source, const D3DSURFACE_DESC& sourceDesc, const RECT& from,
                        IDirect3DSurface9* dest, const D3DSURFACE_DESC& destDesc, const RECT& to);
    // Drops the cached framebuffers and vertex arrays that name a destroyed object. GL objects of
    // the render thread's context are deleted there: from another thread their ids wait until
    // the render thread next binds a framebuffer.
    void ForgetFramebuffersOf(IDirect3DSurface9* surface);
    void ForgetVertexArraysOf(IDirect3DVertexBuffer9* buffer);
    // Around a buffer upload on the render thread: vertex array 0 while the buffer is bound, then
    // the device's vertex array again.
    void BindVertexArrayForUpload(bool upload);
    // Makes GL_TEXTURE0 + unit active unless it already is.
    void SetActiveTextureUnit(UINT unit);
    // Code that changed the main context's fixed GL state itself says so: the device sends its
    // values again instead of taking GL to hold them still.
    void ForgetGLState() { m_gl.Forget(); }

    // The GL texture last bound through the layer on the render thread.
    std::atomic<unsigned> m_lastBoundTexture{0};
    // ETC1 levels are decoded to RGB at upload (see D3D9ChooseEtc1Upload).
    bool m_decodeEtc1 = false;
    // PVRTC levels are decoded to RGB or RGBA at upload (see D3D9ChoosePvrtcUpload).
    bool m_decodePvrtc = false;
    // Automatic mip chains of byte formats are built on the CPU (see D3D9ChooseMipmapBuild).
    bool m_cpuMipmaps = false;
    // New texture storage reads as zero (see D3D9DriverZeroesNewTextures).
    bool m_zeroedTextures = false;

    // ----- Draw path (vertex-array cache) -----
    // Drop the cached vertex arrays whose key names an index buffer, a declaration or a GL
    // program that is going away. Safe on any thread: GL deletes wait for the render thread.
    void ForgetVertexArraysOf(IDirect3DIndexBuffer9* buffer);
    void ForgetVertexArraysOf(IDirect3DVertexDeclaration9* declaration);
    void ForgetVertexArraysOfProgram(unsigned program);

    // ----- Program cache (shader objects, generated fixed-function shaders, link cache) -----
    // Drops every cached program linked from `shader` and deletes its GL program and vertex
    // arrays (any thread: programs are shared objects of the context share group).
    void ForgetProgramsOf(IDirect3DBaseShader9* shader);
    IDirect3DVertexShader9* GetFixedFunctionVertexShader() override;
    bool CopiesTargetsToView() override { return m_glBlitFramebuffer != nullptr; }
    UINT GetStencilWriteCount() override { return m_stencilWrites.load(std::memory_order_relaxed); }
    IDirect3DPixelShader9* GetFixedFunctionPixelShader() override;
    size_t GetProgramCacheSize();

private:
    // Made only by IDirect3D9::CreateDevice and destroyed by the last Release.
    friend class IDirect3D9;
    D3D9Device();
    ~D3D9Device() override;

    HRESULT Init(HWND focusWindow, DWORD behaviorFlags, const D3DPRESENT_PARAMETERS& parameters);
    UINT TargetHeight() const;
    // The cached framebuffer of a key, made and entered on first use; 0 when GL cannot make a
    // complete one, or when the cache cannot keep it for want of memory (`*refused` then true). Under
    // the cache lock, which no allocation failure may leave held: nothing is thrown.
    unsigned FindFramebuffer(const _FrameBufferKey& key, bool* refused = nullptr);
    void ApplyViewport();
    void ApplyScissor();
    void ApplyBlendFunc();
    void ApplyBlendEquation();
    void DeletePendingGLObjects();
    void MarkVertexConstantsDirty(UINT first, UINT count);
    void MarkPixelConstantsDirty(UINT first, UINT count);

    std::atomic<int32_t> m_refCount{1};
    HWND m_focusWindow = nullptr;
    void* m_mainContext = nullptr;
    bool m_inScene = false;
    std::map<std::thread::id, void*> m_loaderContexts;
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    IDirect3DPixelShader9* m_pixelShader = nullptr;
    DWORD m_fvf = 0;
    std::map<DWORD, IDirect3DVertexDeclaration9*> m_fvfDeclarations;
    IDirect3DVertexBuffer9* m_streams[kStreamCount] = {};
    IDirect3DIndexBuffer9* m_indices = nullptr;
    IDirect3DVertexDeclaration9* m_declaration = nullptr;
    // Dirty bytes of the draw path: vertex array of non-indexed draws, of indexed draws, streams
    // or declaration changed, index buffer changed.
    bool m_vertexArrayDirty = false;
    bool m_indexedVertexArrayDirty = false;
    bool m_streamsDirty = false;
    bool m_indicesDirty = false;
    DWORD m_renderStates[kRenderStateCount];
    DWORD m_stageStates[kStageCount][kStageStateCount];
    // Per sampler: ADDRESSU, ADDRESSV, ADDRESSW, MAGFILTER, MINFILTER, MIPFILTER, MAXANISOTROPY.
    DWORD m_samplerStates[kSamplerCount][kSamplerStateCount];
    IDirect3DBaseTexture9* m_textures[kSamplerCount] = {};
    float m_vertexConstants[kVertexConstantCount][4] = {};
    float m_pixelConstants[kPixelConstantCount][4] = {};
    int m_activeTextureUnit = -1;
    // The main context's fixed GL state (render thread).
    D3D9GLState m_gl;
    // Draws and clears that wrote the stencil buffer, and surfaces destroyed (GetStencilWriteCount).
    // Counted on any thread: a surface may be destroyed off the render thread.
    std::atomic<UINT> m_stencilWrites{0};
    // Whether a draw with the current states can write the stencil buffer.
    bool DrawWritesStencil() const;
    // The depth-stencil surface whose stencil the bound framebuffer uses; null for the view's own
    // drawable (its buffers are undefined after each present) and where none is attached.
    IDirect3DSurface9* BoundStencilSurface();
    // A stencil buffer known to hold one value everywhere: cleared whole to it while the write
    // count stood at `writes` (compared only; a destroyed surface counts as a write).
    struct UniformStencil {
        IDirect3DSurface9* surface = nullptr;
        DWORD value = 0;
        UINT writes = 0;
    };
    UniformStencil m_uniformStencil;
    std::map<std::string, IDirect3DVertexShader9*> m_fixedVertexShaders;
    std::map<std::string, IDirect3DPixelShader9*> m_fixedPixelShaders;
    // The generated shaders for the current state, looked up again only after a state they
    // depend on changed (FVF, texture stages, fog, alpha test, shader kind of the other side).
    IDirect3DVertexShader9* m_currentFixedVertex = nullptr;
    IDirect3DPixelShader9* m_currentFixedPixel = nullptr;
    bool m_fixedVertexDirty = true;
    bool m_fixedPixelDirty = true;
    // The alpha-test comparison in force (D3DCMP_ALWAYS when the test is off).
    DWORD AlphaTestFunc() const;
    unsigned m_srcBlend, m_destBlend, m_srcBlendAlpha, m_destBlendAlpha, m_blendOp, m_blendOpAlpha;
    unsigned m_frontStencilFail, m_frontStencilZFail, m_frontStencilPass, m_frontStencilFunc;
    unsigned m_backStencilFail, m_backStencilZFail, m_backStencilPass, m_backStencilFunc;
    RECT m_scissor = {};
    D3DXMATRIX m_world, m_view, m_projection, m_worldViewProjection, m_viewProjection;
    // Vertex blending: world matrices 1..255 (0 is m_world), the number set so far (highest index
    // + 1), and how many an indexed blend can reach on this GL.
    D3DXMATRIX m_blendWorlds[256];
    DWORD m_blendWorldCount = 1;
    int m_blendTableSize = 1;
    bool m_softwareVertexProcessing = false;
    // The blend of the generated vertex shader in use.
    int m_fixedBlendMatrices = 0;
    bool m_fixedBlendIndexed = false;
    D3DXMATRIX m_textureTransforms[8];
    IDirect3DVertexBuffer9* m_stretchRectBuffer = nullptr;
    IDirect3DTexture9* m_autoDepthTexture = nullptr;
    IDirect3DSurface9* m_defaultRenderTarget = nullptr;
    IDirect3DSurface9* m_defaultDepthStencil = nullptr;
    // Current targets (not counted). Atomic: destroying a surface on a loader thread drops it
    // from here.
    std::atomic<IDirect3DSurface9*> m_renderTarget{nullptr};
    std::atomic<IDirect3DSurface9*> m_depthStencil{nullptr};
    _ShaderProgram m_program = {};
    std::atomic<bool> m_framebufferDirty{false};
    // Set when a destroyed render target made the default one current again: the next bind
    // gives the default target its full viewport and scissor, as SetRenderTarget would.
    std::atomic<bool> m_targetFellBack{false};
    std::map<_FrameBufferKey, unsigned> m_framebuffers;
    int64_t m_boundFramebuffer = 0;
    // The view's own framebuffer, entered for the default render target; never deleted here.
    unsigned m_viewFramebuffer = 0;
    std::unordered_map<VAOKey, unsigned, VAOKeyHash> m_vertexArrays;
    unsigned m_boundVertexArray = 0;
    // Framebuffers and vertex arrays dropped from another thread, deleted by the render thread.
    std::vector<unsigned> m_pendingFramebufferDeletes;
    std::vector<unsigned> m_pendingVertexArrayDeletes;
    D3DVIEWPORT9 m_viewport = {0, 0, 0, 0, 0.0f, 1.0f};
    std::thread::id m_renderThread;
    DWORD m_behaviorFlags = 0;
    D3DPRESENT_PARAMETERS m_presentParameters = {};
    bool m_multithreaded = false;
    // OES_vertex_half_float: declarations may hold FLOAT16_2 and FLOAT16_4 elements.
    bool m_halfFloatVertices = false;
    CSpinLock m_contextMapLock;
    CSpinLock m_programCacheLock;
    // Guards the framebuffer and vertex-array caches against destruction on loader threads.
    CSpinLock m_cacheLock;
    // The per-draw form: only a multithreaded device has other threads that reach the caches.
    void LockDrawCaches() {
        if (m_multithreaded)
            m_cacheLock.Lock();
    }
    void UnlockDrawCaches() {
        if (m_multithreaded)
            m_cacheLock.Unlock();
    }
    void (*m_glBindVertexArrayOES)(unsigned) = nullptr;
    void (*m_glDeleteVertexArraysOES)(int, const unsigned*) = nullptr;

    // ----- Program cache -----
    friend struct D3D9ProgramTestPeer;
    // BeginScene: the current program's translated constants and all its sampler slots again.
    void MarkProgramForScene();
    // Device destruction: the generated shaders, the FVF declarations, every linked program.
    void ReleaseShaderCaches();
    void DeleteProgramCache();
    std::map<ShaderKey, _ShaderProgram> m_programCache;
    // Pairs GL would not link: not tried again at every draw (same lock as the cache).
    std::set<ShaderKey> m_failedLinks;

    // ----- Draw path -----
    // Program selection and link, and the uniform upload, of the current shaders (program cache).
    bool SelectProgram();
    void UploadUniforms();
    // Steps shared by every draw: framebuffer, program, uniforms, sampler textures. False when
    // no program could be linked: the draw is refused rather than made with another program.
    bool PrepareDraw();
    bool BindSamplerTextures();
    // The cached vertex array of the current declaration and streams, with its attribute
    // offsets moved by the stream offsets and `baseVertex` vertices. A non-zero `vertexEnd`
    // is checked against the streams' lengths. False: the draw must not be issued.
    bool BindVertexArray(bool indexed, INT baseVertex, UINT vertexEnd);
    // Vertex attributes straight from client memory on vertex array 0.
    bool BindClientAttributes(const void* vertices, UINT stride);
    // The start the two client-memory draws share: the primitives' mode and vertex count, the
    // draw prepared and the vertices bound. D3D_OK with *count 0: nothing to draw.
    // (`mode` is a GLenum, `count` a GLsizei.)
    HRESULT PrepareClientDraw(D3DPRIMITIVETYPE type, UINT primitives, const void* vertices, UINT stride,
                              unsigned int* mode, int* count);
    // A client-memory draw: prepared as above, then `draw(mode, count)` unless there is nothing to
    // draw; the cached vertex arrays are to be bound again after it.
    template <typename Draw>
    HRESULT DrawFromClientMemory(D3DPRIMITIVETYPE type, UINT primitives, const void* vertices, UINT stride, Draw draw);
    template <typename Match>
    void ForgetVertexArraysWhere(Match match);
    // Byte offsets given to SetStreamSource.
    UINT m_streamOffsets[kStreamCount] = {};
    // The current declaration's elements (end marker excluded) and per-stream strides.
    std::vector<D3DVERTEXELEMENT9> m_declarationElements;
    UINT m_declarationStrides[kStreamCount] = {};
    // Per cached vertex array: the GL buffer and byte offset its attribute pointers were last
    // given, per stream.
    std::unordered_map<unsigned, std::array<UINT, 2 * kStreamCount>> m_vertexArrayOffsets;
    // Attribute locations enabled on vertex array 0 by client-memory draws, a bit each (GL's locations
    // are below its GL_MAX_VERTEX_ATTRIBS, 16 to 32 in the drivers here).
    static constexpr int kClientAttributeLocations = 64;
    uint64_t m_clientAttributes = 0;
    bool m_glVertexArraysResolved = false;
    void (*m_glGenVertexArraysOES)(int, unsigned*) = nullptr;
    // glBlitFramebuffer of a GL ES 3 context; null on GL ES 2.
    void (*m_glBlitFramebuffer)(int, int, int, int, int, int, int, int, unsigned, unsigned) = nullptr;
    // StretchRect from a texture target into the view's drawable as a framebuffer copy, same size.
    bool CopyTargetToView(IDirect3DSurface9* source, const D3DSURFACE_DESC& sourceDesc, const RECT& from,
                          const RECT& to);
};

// The implementation behind an interface pointer the layer handed out.
inline D3D9Device* D3D9Internal(IDirect3DDevice9* device) {
    return static_cast<D3D9Device*>(device);
}
