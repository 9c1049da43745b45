/*
 * Implements a Direct3D 9 device on OpenGL ES: states, targets, transforms and shader constants
 * are recorded in D3D terms and translated to GL. Simple states reach GL at once through m_gl,
 * while target changes only set m_framebufferDirty and take effect in BindFramebuffer, which Clear
 * and EndScene call first. Init must run with a GL context current, and its thread becomes the
 * render thread, which owns the framebuffers and vertex arrays. Other threads bracket their GL
 * work with LockGLContext and UnlockGLContext, and leave deletions in queues guarded by
 * m_cacheLock.
 */
#include "d3d9/D3D9DeviceInternal.h"

#include "d3d9/D3D9Etc1.h"
#include "d3d9/D3D9Mipmaps.h"
#include "d3d9/D3D9Pvrtc.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "d3d9/Direct3D9.h"
#include "foundation/GLContext.h"
#include "foundation/LiveObjects.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Marks a render state nobody has set, so that the first real value differs from it and reaches
// GL. As a mask it reads as all ones, which equals GL's initial write masks. TargetHeight also
// returns it for an unknown height.
constexpr DWORD kNeverSet = 0xFFFFFFFF;

// Both APIs list the factors from SRCCOLOR to SRCALPHASAT in the same order, so an offset converts
// them: D3DBLEND_INVSRCALPHA is 6, three past SRCCOLOR, which gives GL_SRC_COLOR + 3,
// GL_ONE_MINUS_SRC_ALPHA. Zero and one lie outside that run. A factor not listed here keeps the
// previous one.
GLenum BlendFactor(DWORD value, GLenum previous) {
    switch (value) {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_ONE:
        return GL_ONE;
    case D3DBLEND_SRCCOLOR:
    case D3DBLEND_INVSRCCOLOR:
    case D3DBLEND_SRCALPHA:
    case D3DBLEND_INVSRCALPHA:
    case D3DBLEND_DESTALPHA:
    case D3DBLEND_INVDESTALPHA:
    case D3DBLEND_DESTCOLOR:
    case D3DBLEND_INVDESTCOLOR:
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_COLOR + (value - D3DBLEND_SRCCOLOR);
    default:
        return previous;
    }
}

// D3DBLENDOP_MIN and D3DBLENDOP_MAX are not mapped, so they leave the previous equation in place.
GLenum BlendEquation(DWORD value, GLenum previous) {
    switch (value) {
    case D3DBLENDOP_ADD:
        return GL_FUNC_ADD;
    case D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    default:
        return previous;
    }
}

// Compare functions 1..8; 0 stays 0 (stencil functions). Other values keep the previous one.
GLenum CompareFunction(DWORD value, GLenum previous) {
    // The eight functions have the same order in both APIs: D3DCMP_LESSEQUAL is 4, three past
    // NEVER, and GL_NEVER + 3 is GL_LEQUAL.
    if (value >= D3DCMP_NEVER && value <= D3DCMP_ALWAYS)
        return GL_NEVER + (value - D3DCMP_NEVER);
    if (value == 0)
        return 0;
    return previous;
}

// The names cross over between the APIs: D3D's INCRSAT clamps, as GL_INCR does, while D3D's plain
// INCR wraps and needs GL_INCR_WRAP. DECRSAT and DECR follow the same pattern.
GLenum StencilOperation(DWORD value, GLenum previous) {
    switch (value) {
    case 0:
        return 0;
    case D3DSTENCILOP_KEEP:
        return GL_KEEP;
    case D3DSTENCILOP_ZERO:
        return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
        return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT:
        return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
        return GL_DECR;
    case D3DSTENCILOP_INVERT:
        return GL_INVERT;
    case D3DSTENCILOP_INCR:
        return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
        return GL_DECR_WRAP;
    default:
        return previous;
    }
}

// Render states the layer cannot express: a changed value is stored and the call refused.
bool IsUnsupportedRenderState(DWORD state) {
    // SetRenderState asks this only for states without a case of their own, so listing a state
    // here has no effect once it gains a case there.
    switch (state) {
    case D3DRS_FILLMODE:
    case D3DRS_LASTPIXEL:
    case D3DRS_DITHERENABLE:
    case D3DRS_CLIPPING:
    case D3DRS_COLORVERTEX:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_CLIPPLANEENABLE:
    case D3DRS_DEBUGMONITORTOKEN:
    case D3DRS_POINTSIZE_MAX:
    case D3DRS_TWEENFACTOR:
    case D3DRS_POSITIONDEGREE:
    case D3DRS_NORMALDEGREE:
    case D3DRS_SLOPESCALEDEPTHBIAS:
    case D3DRS_ANTIALIASEDLINEENABLE:
    case D3DRS_COLORWRITEENABLE3:
    case D3DRS_BLENDFACTOR:
    case D3DRS_SRGBWRITEENABLE:
    case D3DRS_DEPTHBIAS:
        return true;
    default:
        break;
    }
    // The wrap states form two separate runs in the D3D numbering, 0 to 7 and 8 to 15, so each
    // needs its own range test. The point and tessellation ranges also take in every state
    // numbered between their two ends.
    return (state >= D3DRS_WRAP0 && state <= D3DRS_WRAP7) ||
           (state >= D3DRS_POINTSIZE && state <= D3DRS_PATCHEDGESTYLE) ||
           (state >= D3DRS_MINTESSELLATIONLEVEL && state <= D3DRS_ENABLEADAPTIVETESSELLATION) ||
           (state >= D3DRS_WRAP8 && state <= D3DRS_WRAP15);
}

// Index of a sampler state in the device's per-sampler record, or -1 for a type not kept.
int SamplerStateIndex(DWORD type) {
    // The constructor fills the record by these numbers: 0 to 2 are the address modes, 3 to 5 the
    // filters and 6 the anisotropy. Change both together.
    switch (type) {
    case D3DSAMP_ADDRESSU:
        return 0;
    case D3DSAMP_ADDRESSV:
        return 1;
    case D3DSAMP_ADDRESSW:
        return 2;
    case D3DSAMP_MAGFILTER:
        return 3;
    case D3DSAMP_MINFILTER:
        return 4;
    case D3DSAMP_MIPFILTER:
        return 5;
    case D3DSAMP_MAXANISOTROPY:
        return 6;
    default:
        return -1;
    }
}

// On failure the outputs stay untouched, so callers that ignore the result set them to 0
// beforehand.
bool SurfaceSize(IDirect3DSurface9* surface, UINT* width, UINT* height) {
    D3DSURFACE_DESC desc;
    if (!surface || surface->GetDesc(&desc) != D3D_OK)
        return false;
    *width = desc.Width;
    *height = desc.Height;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------------------------

D3D9Device::D3D9Device() {
    // Balanced by the Destroyed call at the end of the destructor, under the same name.
    LiveObjects::Created("IDirect3DDevice9");
    for (DWORD& value : m_renderStates)
        value = kNeverSet;
    // These are tested as on/off switches or used as a value before the application may have set
    // them, and kNeverSet would read as on. Zero also matches GL's initial state, so a first call
    // that sets one of the switches to 0 can return early without a GL call.
    m_renderStates[D3DRS_FOGCOLOR] = 0;
    m_renderStates[D3DRS_STENCILENABLE] = 0;
    m_renderStates[D3DRS_SCISSORTESTENABLE] = 0;
    m_renderStates[D3DRS_TWOSIDEDSTENCILMODE] = 0;
    m_renderStates[D3DRS_SEPARATEALPHABLENDENABLE] = 0;

    // Every stage starts disabled, with the texture as first argument, the current colour as
    // second, and its own index as texture coordinate set.
    for (int stage = 0; stage < kStageCount; ++stage) {
        DWORD* states = m_stageStates[stage];
        std::memset(states, 0, sizeof(m_stageStates[stage]));
        states[D3DTSS_COLOROP] = D3DTOP_DISABLE;
        states[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        states[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        states[D3DTSS_ALPHAOP] = D3DTOP_DISABLE;
        states[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        states[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        states[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(stage);
        states[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        states[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        states[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        states[D3DTSS_CONSTANT] = 1;
    }
    // The positions are those of SamplerStateIndex: three address modes, three filters, then the
    // maximum anisotropy.
    for (auto& sampler : m_samplerStates) {
        sampler[0] = sampler[1] = sampler[2] = D3DTADDRESS_WRAP;
        sampler[3] = sampler[4] = sampler[5] = D3DTEXF_LINEAR;
        sampler[6] = 1;
    }
    // GL takes source and destination factor in one call, so the partner must hold something
    // sensible when only one has been set. A first D3DRS_SRCBLEND of ONE, for example, is sent
    // together with GL_ONE_MINUS_SRC_ALPHA.
    m_srcBlend = m_srcBlendAlpha = GL_SRC_ALPHA;
    m_destBlend = m_destBlendAlpha = GL_ONE_MINUS_SRC_ALPHA;
    m_blendOp = m_blendOpAlpha = GL_FUNC_ADD;
    // The stencil operations and functions start at GL's own initial values, so the record and GL
    // agree before the first stencil call.
    m_frontStencilFail = m_frontStencilZFail = m_frontStencilPass = GL_KEEP;
    m_backStencilFail = m_backStencilZFail = m_backStencilPass = GL_KEEP;
    m_frontStencilFunc = m_backStencilFunc = GL_ALWAYS;
    // -1 is what GL reports for a name a program does not have, so no location counts as known
    // yet.
    for (int& location : m_program.attributeLocations)
        location = -1;
    for (int& location : m_program.uniformLocations)
        location = -1;
}

HRESULT D3D9Device::Init(HWND focusWindow, DWORD behaviorFlags, const D3DPRESENT_PARAMETERS& parameters) {
    // The thread that calls Init becomes the render thread. GL framebuffers and vertex arrays are
    // not shared between contexts, so they are made and deleted on this thread.
    m_renderThread = std::this_thread::get_id();
    m_focusWindow = focusWindow;
    m_behaviorFlags = behaviorFlags;
    m_viewport.Width = parameters.BackBufferWidth;
    m_viewport.Height = parameters.BackBufferHeight;
    m_presentParameters = parameters;

    // Without a GL context there is nothing to draw with: creation fails with an error code.
    void* context = nullptr;
    if (!GetCurrentGLContext(nullptr, nullptr, nullptr, &context) || !context)
        return D3DERR_NOTAVAILABLE;
    // Kept as the context that each loader thread's context is created to share objects with, in
    // LockGLContext.
    m_mainContext = context;
    m_multithreaded = (behaviorFlags & D3DCREATE_MULTITHREADED) != 0;

    D3DXMatrixIdentity(&m_world);
    D3DXMatrixIdentity(&m_view);
    D3DXMatrixIdentity(&m_projection);
    D3DXMatrixIdentity(&m_worldViewProjection);
    D3DXMatrixIdentity(&m_viewProjection);
    for (D3DXMATRIX& matrix : m_textureTransforms)
        D3DXMatrixIdentity(&matrix);
    for (D3DXMATRIX& matrix : m_blendWorlds)
        D3DXMatrixIdentity(&matrix);
    m_blendTableSize = D3D9VertexBlendTableSize();

    // The extension string can be null, so it is tested before the search.
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    m_halfFloatVertices = extensions && std::strstr(extensions, "GL_OES_vertex_half_float") != nullptr;
    const char* reason = nullptr;
    // The upload choices are made once for each device and kept in members; the chooser also hands
    // back the reason that is printed below.
    m_decodeEtc1 = D3D9ChooseEtc1Upload(reinterpret_cast<const char*>(glGetString(GL_RENDERER)), extensions, &reason) ==
                   D3D9Etc1Upload::Decode;
    // Said once a process: devices are made again for every test and on every reset.
    static std::atomic<bool> s_etc1Reported{false};
    // exchange returns the old value, so exactly one caller sees false and prints, even when two
    // threads create devices at the same time.
    if (!s_etc1Reported.exchange(true))
        std::printf("Graphics: ETC1 textures %s (%s)\n",
                    m_decodeEtc1 ? "decoded to RGB at upload" : "uploaded compressed", reason);
    const char* pvrtcReason = nullptr;
    m_decodePvrtc = D3D9ChoosePvrtcUpload(extensions, &pvrtcReason) == D3D9PvrtcUpload::Decode;
    static std::atomic<bool> s_pvrtcReported{false};
    if (!s_pvrtcReported.exchange(true))
        std::printf("Graphics: PVRTC textures %s (%s)\n",
                    m_decodePvrtc ? "decoded to RGB or RGBA at upload" : "uploaded compressed", pvrtcReason);
    const char* mipmapReason = nullptr;
    m_cpuMipmaps = D3D9ChooseMipmapBuild(reinterpret_cast<const char*>(glGetString(GL_RENDERER)), &mipmapReason) ==
                   D3D9MipmapBuild::Cpu;
    static std::atomic<bool> s_mipmapsReported{false};
    if (!s_mipmapsReported.exchange(true))
        std::printf("Graphics: automatic mip levels %s (%s)\n",
                    m_cpuMipmaps ? "built on the CPU" : "drawn by the driver", mipmapReason);
    m_zeroedTextures = D3D9DriverZeroesNewTextures(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    m_glBindVertexArrayOES = reinterpret_cast<void (*)(unsigned)>(eglGetProcAddress("glBindVertexArrayOES"));
    // GL ES 3 copies between framebuffers; an ES 2 context (as CI forces) has no such copy.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    // A non-null address from eglGetProcAddress does not prove that the context supports the
    // function, so the version decides. "OpenGL ES 3.2" yields 3 and loads the function; "OpenGL
    // ES 2.0" yields 2 and does not.
    if (version && std::sscanf(version, "OpenGL ES %d", &major) == 1 && major >= 3)
        m_glBlitFramebuffer = reinterpret_cast<void (*)(int, int, int, int, int, int, int, int, unsigned, unsigned)>(
            eglGetProcAddress("glBlitFramebuffer"));
    m_glDeleteVertexArraysOES =
        reinterpret_cast<void (*)(int, const unsigned*)>(eglGetProcAddress("glDeleteVertexArraysOES"));

    // The view's drawable: the bound framebuffer and the bound renderbuffer's size.
    GLint framebuffer = 0, width = 0, height = 0;
    // The framebuffer the view had bound is taken as the default target. If no renderbuffer is
    // bound, the size queries raise a GL error and leave width and height at 0.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    // From here on m_boundFramebuffer mirrors GL's binding, which lets later binds of the same
    // framebuffer be skipped.
    m_boundFramebuffer = framebuffer;

    // The default target wraps the view's framebuffer and is given no texture of its own, hence
    // the nullptr passed to its Init.
    auto* target = new (std::nothrow) IDirect3DSurfaceDefault9(this);
    if (!target)
        return D3DERR_OUTOFVIDEOMEMORY;
    target->Init(nullptr, 0, static_cast<UINT>(width), static_cast<UINT>(height), 0, D3DUSAGE_RENDERTARGET,
                 D3DPOOL_DEFAULT, D3DFMT_UNKNOWN, 0, 0, 0, false);
    m_defaultRenderTarget = target;
    SetRenderTarget(0, target);
    m_viewFramebuffer = static_cast<unsigned>(framebuffer);
    // Entered under the key BindFramebuffer uses for the default target, which has no depth
    // surface, so FindFramebuffer returns the view's framebuffer instead of building one around a
    // target without a texture.
    m_framebuffers[_FrameBufferKey{target, nullptr}] = m_viewFramebuffer;

    const D3DFORMAT depthFormat = parameters.AutoDepthStencilFormat;
    // An automatic depth buffer is made for these two formats only; with another format the device
    // starts without a depth-stencil surface. It is a depth texture of the view's size, so it can
    // be attached to offscreen targets of that same size.
    if (depthFormat == D3DFMT_D24S8 || depthFormat == D3DFMT_D16) {
        IDirect3DTexture9* texture = nullptr;
        if (CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, D3DUSAGE_DEPTHSTENCIL, depthFormat,
                          D3DPOOL_DEFAULT, &texture, nullptr) == D3D_OK) {
            IDirect3DSurface9* surface = nullptr;
            if (texture->GetSurfaceLevel(0, &surface) == D3D_OK) {
                // The device keeps a reference to the texture and one to its surface; the
                // destructor releases both.
                m_autoDepthTexture = texture;
                m_defaultDepthStencil = surface;
            } else {
                texture->Release();
            }
        }
        // If either step above failed, this passes null, which SetDepthStencilSurface refuses
        // without changing anything.
        SetDepthStencilSurface(m_defaultDepthStencil);
    }

    CreateVertexBuffer(96, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &m_stretchRectBuffer, nullptr);
    // Front faces are clockwise, as in Direct3D.
    m_gl.FrontFace(GL_CW);
    return D3D_OK;
}

D3D9Device::~D3D9Device() {
    // The bindings go first, while the caches and default surfaces still exist for the setters to
    // work with.
    for (DWORD i = 0; i < kSamplerCount; ++i)
        SetTexture(i, nullptr);
    for (UINT i = 0; i < kStreamCount; ++i)
        SetStreamSource(i, nullptr, 0, 0);
    SetIndices(nullptr);
    SetVertexDeclaration(nullptr);
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    SetFVF(0);
    ReleaseShaderCaches();

    // Destroying the surface runs ForgetFramebuffersOf, which searches m_framebuffers, so the
    // depth objects are released before that map is emptied.
    if (m_defaultDepthStencil)
        m_defaultDepthStencil->Release();
    m_defaultDepthStencil = nullptr;
    if (m_autoDepthTexture)
        m_autoDepthTexture->Release();
    m_autoDepthTexture = nullptr;

    m_cacheLock.Lock();
    for (const auto& entry : m_framebuffers) {
        // The view's framebuffer was there before the device and is not the device's to delete.
        if (entry.first.renderTarget == m_defaultRenderTarget && entry.second == m_viewFramebuffer)
            continue;
        // Deleting the bound framebuffer makes GL fall back to framebuffer 0, so the record is set
        // to -1, meaning unknown. The comparison is made in 64 bits so that no unsigned name can
        // ever equal -1.
        if (static_cast<int64_t>(entry.second) == m_boundFramebuffer)
            m_boundFramebuffer = -1;
        glDeleteFramebuffers(1, &entry.second);
    }
    m_framebuffers.clear();
    m_cacheLock.Unlock();

    // The pointer is cleared only after Release: when the surface is destroyed,
    // ForgetFramebuffersOf compares it with m_defaultRenderTarget so as not to fall back to the
    // very surface that is going away.
    if (m_defaultRenderTarget)
        m_defaultRenderTarget->Release();
    m_defaultRenderTarget = nullptr;
    m_renderTarget = nullptr;
    m_depthStencil = nullptr;
    if (m_stretchRectBuffer)
        m_stretchRectBuffer->Release();
    m_stretchRectBuffer = nullptr;

    m_cacheLock.Lock();
    for (const auto& entry : m_vertexArrays)
        if (m_glDeleteVertexArraysOES)
            m_glDeleteVertexArraysOES(1, &entry.second);
    m_vertexArrays.clear();
    m_cacheLock.Unlock();
    // Releasing the objects above can queue framebuffers and vertex arrays, so the queues are
    // emptied after them.
    DeletePendingGLObjects();

    DeleteProgramCache();

    // The loader threads' contexts: none is current between brackets, so they can go now.
    m_contextMapLock.Lock();
    for (const auto& entry : m_loaderContexts)
        DestroySharedGLContext(entry.second);
    m_loaderContexts.clear();
    m_contextMapLock.Unlock();
    LiveObjects::Destroyed("IDirect3DDevice9");
}

ULONG D3D9Device::AddRef() {
    // Relaxed order is enough here: whoever adds a reference already holds one, so the device
    // cannot disappear meanwhile. fetch_add returns the old count, hence the + 1.
    return static_cast<ULONG>(m_refCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG D3D9Device::Release() {
    // acq_rel makes everything other threads did before giving up their references visible to the
    // thread that deletes. The new count is kept in a local because the member is gone after the
    // delete.
    int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

// ---------------------------------------------------------------------------------------------
// GL contexts of loader threads
// ---------------------------------------------------------------------------------------------

void D3D9Device::LockGLContext() {
    // The render thread already has the main context, and a device made without
    // D3DCREATE_MULTITHREADED manages no contexts for other threads.
    if (!m_multithreaded || IsRenderThread())
        return;
    const std::thread::id self = std::this_thread::get_id();
    void* context = nullptr;
    // A thread's context is created on its first bracket and found by thread id on later ones; it
    // stays in the map until the device is destroyed. The lock is held across the creation because
    // several loader threads may add entries at once.
    m_contextMapLock.Lock();
    auto found = m_loaderContexts.find(self);
    if (found != m_loaderContexts.end()) {
        context = found->second;
    } else {
        void* created = nullptr;
        if (CreateSharedGLContext(nullptr, nullptr, m_mainContext, &created) && created) {
            // Only a context that was really created is remembered, so after a failure the next
            // bracket tries again.
            m_loaderContexts[self] = created;
            context = created;
        }
    }
    m_contextMapLock.Unlock();
    if (context)
        MakeGLContextCurrent(nullptr, nullptr, context);
}

// Must follow each LockGLContext on the same thread. The test is the same as there, so only a
// thread that was given a context by the bracket has its context taken away.
void D3D9Device::UnlockGLContext() {
    // A device without loader contexts leaves other threads' contexts alone.
    if (!m_multithreaded || IsRenderThread())
        return;
    // This thread's commands must reach the GPU before another context uses the objects.
    glFlush();
    MakeGLContextCurrent(nullptr, nullptr, nullptr);
}

size_t D3D9Device::GetLoaderContextCount() {
    m_contextMapLock.Lock();
    size_t count = m_loaderContexts.size();
    m_contextMapLock.Unlock();
    return count;
}

// ---------------------------------------------------------------------------------------------
// Framebuffers and caches
// ---------------------------------------------------------------------------------------------

UINT D3D9Device::TargetHeight() const {
    // The current target decides, then the default one. kNeverSet tells ApplyViewport and
    // ApplyScissor that no height is known and the y coordinate stays unflipped.
    UINT width = 0, height = 0;
    if (SurfaceSize(m_renderTarget.load(), &width, &height))
        return height;
    if (SurfaceSize(m_defaultRenderTarget, &width, &height))
        return height;
    return kNeverSet;
}

// D3D measures y from the top of the target and GL from the bottom, so the rectangle's lower edge
// becomes the GL origin. With a target 720 high, Y 100 and Height 200 give 720 - 100 - 200 = 420.
// The subtraction is signed because a viewport may reach past the target's bottom edge.
void D3D9Device::ApplyViewport() {
    const UINT height = TargetHeight();
    GLint y = static_cast<GLint>(m_viewport.Y);
    if (height != kNeverSet)
        y = static_cast<GLint>(height) - static_cast<GLint>(m_viewport.Y) - static_cast<GLint>(m_viewport.Height);
    m_gl.Viewport(static_cast<GLint>(m_viewport.X), y, static_cast<GLsizei>(m_viewport.Width),
                  static_cast<GLsizei>(m_viewport.Height));
}

void D3D9Device::ApplyScissor() {
    const UINT height = TargetHeight();
    GLint y = m_scissor.top;
    // Here bottom is already the lower edge: in a target 720 high, a rectangle from 100 to 300
    // starts at GL row 420 and is 200 rows high.
    if (height != kNeverSet)
        y = static_cast<GLint>(height) - m_scissor.bottom;
    GLsizei width = m_scissor.right - m_scissor.left;
    GLsizei rows = m_scissor.bottom - m_scissor.top;
    // GL rejects a negative size and would keep the old box, so an inverted rectangle becomes an
    // empty one.
    m_gl.Scissor(m_scissor.left, y, width < 0 ? 0 : width, rows < 0 ? 0 : rows);
}

// Deletes what other threads left behind, since only the render thread's context knows these
// names. On another thread the queues stay as they are for a later call.
void D3D9Device::DeletePendingGLObjects() {
    if (!IsRenderThread())
        return;
    std::vector<unsigned> framebuffers, vertexArrays;
    m_cacheLock.Lock();
    // Swapping empties the queues in one short step, so the lock is not held during the GL calls.
    framebuffers.swap(m_pendingFramebufferDeletes);
    vertexArrays.swap(m_pendingVertexArrayDeletes);
    m_cacheLock.Unlock();
    if (!framebuffers.empty())
        glDeleteFramebuffers(static_cast<GLsizei>(framebuffers.size()), framebuffers.data());
    if (!vertexArrays.empty() && m_glDeleteVertexArraysOES)
        m_glDeleteVertexArraysOES(static_cast<int>(vertexArrays.size()), vertexArrays.data());
}

// Returns the cached framebuffer for a pair of target and depth surface, or builds one. It returns
// 0 for a null target or when GL cannot complete the framebuffer. BindFramebuffer and
// BindFramebufferForReading hold m_cacheLock around it, because it reads and extends
// m_framebuffers. A new one is created in the calling thread's context, so the render thread must
// call it.
unsigned D3D9Device::FindFramebuffer(const _FrameBufferKey& key) {
    auto found = m_framebuffers.find(key);
    if (found != m_framebuffers.end())
        return found->second;
    IDirect3DSurface9* target = key.renderTarget;
    IDirect3DSurface9* depth = key.depthStencil;
    if (!target)
        return 0;
    const GLuint colour = target->GetGLTexture();
    GLuint depthTexture = 0, stencilTexture = 0;
    UINT targetWidth = 0, targetHeight = 0, depthWidth = 0, depthHeight = 0;
    // OpenGL ES 2 calls a framebuffer incomplete when its attachments differ in size, so a depth
    // surface of another size is left out and the target is drawn without depth.
    // BoundStencilSurface repeats these conditions; keep the two in step.
    if (depth && SurfaceSize(target, &targetWidth, &targetHeight) && SurfaceSize(depth, &depthWidth, &depthHeight) &&
        depthWidth == targetWidth && depthHeight == targetHeight) {
        depthTexture = depth->GetGLTexture();
        D3DSURFACE_DESC desc;
        // D24S8 holds depth and stencil in one texture, which is attached at both points. D16 has
        // no stencil, so that attachment stays 0.
        if (depth->GetDesc(&desc) == D3D_OK && desc.Format == D3DFMT_D24S8)
            stencilTexture = depthTexture;
    }
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    if (!framebuffer)
        return 0;
    // The binding is asked from GL and put back afterwards, so building a framebuffer does not
    // make m_boundFramebuffer wrong.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depthTexture, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, stencilTexture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    // A failure is not cached, so the same pair is tried again on the next lookup.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteFramebuffers(1, &framebuffer);
        return 0;
    }
    m_framebuffers.emplace(key, framebuffer);
    return framebuffer;
}

// Binds a surface's colour by itself, under a key without depth, which is a different cache entry
// from the one used to draw into it. It returns false off the render thread, for null and for the
// default target, without touching the binding.
bool D3D9Device::BindFramebufferForReading(IDirect3DSurface9* surface) {
    if (!IsRenderThread() || !surface || surface == m_defaultRenderTarget)
        return false;
    DeletePendingGLObjects();
    m_cacheLock.Lock();
    const unsigned framebuffer = FindFramebuffer(_FrameBufferKey{surface, nullptr});
    if (framebuffer && static_cast<int64_t>(framebuffer) != m_boundFramebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        m_boundFramebuffer = framebuffer;
    }
    m_cacheLock.Unlock();
    // The next draw binds the current target's framebuffer again.
    if (framebuffer)
        m_framebufferDirty = true;
    return framebuffer != 0;
}

// Brings GL in line with the targets chosen since the last call: framebuffer first, then scissor
// and viewport. SetRenderTarget and SetDepthStencilSurface only raise the dirty flag, so several
// changes in a row cost one bind.
void D3D9Device::BindFramebuffer() {
    DeletePendingGLObjects();
    // ForgetFramebuffersOf may have replaced a destroyed target from another thread. It only
    // raises this flag; the scissor and viewport are reset to the new target's full size here.
    // exchange reads and clears the flag in one step, so a second fallback arriving meanwhile is
    // not lost.
    if (m_targetFellBack.exchange(false)) {
        UINT width = 0, height = 0;
        SurfaceSize(m_renderTarget.load(), &width, &height);
        const RECT scissor = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        SetScissorRect(&scissor);
        m_viewport.X = 0;
        m_viewport.Y = 0;
        m_viewport.Width = width;
        m_viewport.Height = height;
        m_framebufferDirty = true;
    }
    if (!m_framebufferDirty)
        return;
    IDirect3DSurface9* target = m_renderTarget;
    // The default target is looked up without depth, as Init entered it; the current depth surface
    // is used with offscreen targets only.
    IDirect3DSurface9* depth = target == m_defaultRenderTarget ? nullptr : m_depthStencil.load();

    m_cacheLock.Lock();
    const unsigned framebuffer = FindFramebuffer(_FrameBufferKey{target, depth});
    if (framebuffer && static_cast<int64_t>(framebuffer) != m_boundFramebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        m_boundFramebuffer = framebuffer;
    }
    m_cacheLock.Unlock();

    // The flipped y of both rectangles depends on the target's height, so each change of target
    // needs them sent again even if the rectangles are the same. A scissor box is needed only
    // while the test is on.
    if (m_renderStates[D3DRS_SCISSORTESTENABLE] != 0)
        ApplyScissor();
    ApplyViewport();
    m_framebufferDirty = false;
}

void D3D9Device::ForgetFramebuffersOf(IDirect3DSurface9* surface) {
    // Clear remembers a stencil surface by its address. Raising the counter makes that record
    // stale, so a new surface allocated at the same address is not taken for the old one.
    if (surface && surface->GetTargetKind() == 2)
        ++m_stencilWrites;
    // Called from a surface's destructor, where nothing may throw: the framebuffers to delete are gathered
    // without allocating, a round of a fixed number at a time (a block refused there, the GUI's drawing
    // counting what it allocates, would end the process with the lock held).
    constexpr size_t kRound = 32;
    unsigned doomed[kRound];
    // If 70 framebuffers use the surface, the rounds take 32, 32 and 6. Each round starts from the
    // beginning of the map, which works because the entries already taken have been erased. With
    // exactly 32 the first round reaches the end and no second one follows.
    for (bool more = true; more;) {
        size_t count = 0;
        more = false;
        m_cacheLock.Lock();
        for (auto it = m_framebuffers.begin(); it != m_framebuffers.end();) {
            if (it->first.renderTarget != surface && it->first.depthStencil != surface) {
                ++it;
                continue;
            }
            if (count == kRound) {
                more = true;
                break;
            }
            // The view's framebuffer loses its map entry with the default target but is not
            // deleted, as the device did not create it.
            if (it->second != m_viewFramebuffer || it->first.renderTarget != m_defaultRenderTarget) {
                if (static_cast<int64_t>(it->second) == m_boundFramebuffer)
                    m_boundFramebuffer = -1;
                doomed[count++] = it->second;
            }
            it = m_framebuffers.erase(it);
        }
        if (!more) {
            // The device does not hold its targets: a destroyed one must not stay current.
            IDirect3DSurface9* expected = surface;
            // The exchange replaces the target only if it is still the dying surface, so a target
            // set meanwhile by another thread survives. The default target has nothing to fall
            // back to and is excluded.
            if (surface != m_defaultRenderTarget &&
                m_renderTarget.compare_exchange_strong(expected, m_defaultRenderTarget)) {
                m_targetFellBack = true;
                m_framebufferDirty = true;
            }
            // A failed exchange overwrites expected with the current value, so it must be set
            // again before the second one.
            expected = surface;
            // A destroyed depth surface gives way to the default one, or to none if it was the
            // default itself.
            if (m_depthStencil.compare_exchange_strong(
                    expected, surface == m_defaultDepthStencil ? nullptr : m_defaultDepthStencil))
                m_framebufferDirty = true;
        }
        // Framebuffers belong to the render thread's context: delete them there.
        if (!IsRenderThread())
            m_pendingFramebufferDeletes.insert(m_pendingFramebufferDeletes.end(), doomed, doomed + count);
        m_cacheLock.Unlock();
        if (IsRenderThread() && count != 0)
            glDeleteFramebuffers(static_cast<GLsizei>(count), doomed);
    }
}

// Call with true before binding a buffer to upload into and with false afterwards. The element
// buffer binding is part of the vertex array's state, so an index upload with a vertex array bound
// would change the indices that array draws with. m_boundVertexArray is left alone, because the
// unbinding is only temporary.
void D3D9Device::BindVertexArrayForUpload(bool upload) {
    // Vertex arrays live in the render thread's context only.
    if (!IsRenderThread() || !m_glBindVertexArrayOES)
        return;
    // A loader thread that destroys a buffer clears the record under the cache lock.
    m_cacheLock.Lock();
    const unsigned bound = m_boundVertexArray;
    m_cacheLock.Unlock();
    if (bound != 0)
        m_glBindVertexArrayOES(upload ? 0 : bound);
}

// The last unit is remembered to skip repeated calls. A glActiveTexture made past this method
// would leave the record wrong and a later call skipped.
void D3D9Device::SetActiveTextureUnit(UINT unit) {
    if (static_cast<int>(unit) != m_activeTextureUnit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        m_activeTextureUnit = static_cast<int>(unit);
    }
}

// ---------------------------------------------------------------------------------------------
// Device methods
// ---------------------------------------------------------------------------------------------

HRESULT D3D9Device::TestCooperativeLevel() {
    return D3D_OK;
}

UINT D3D9Device::GetAvailableTextureMem() {
    // A fixed 100 MiB (100 * 1024 * 1024 bytes), not a measurement.
    return 104857600;
}

HRESULT D3D9Device::EvictManagedResources() {
    return D3D_OK;
}

HRESULT D3D9Device::GetDeviceCaps(D3DCAPS9* pCaps) {
    if (!pCaps)
        return D3DERR_REFUSED;
    D3D9FillDeviceCaps(pCaps);
    // Clears every texture bit the shared table filled in, restrictions such as power-of-two sizes
    // as well as features.
    pCaps->TextureCaps = 0;
    return D3D_OK;
}

void D3D9Device::SetCursorPosition(int, int, DWORD) {}

BOOL D3D9Device::ShowCursor(BOOL) {
    return FALSE;
}

UINT D3D9Device::GetNumberOfSwapChains() {
    return 0;
}

// Nothing is lost or recreated: resources and states keep their values and the new parameters are
// ignored.
HRESULT D3D9Device::Reset(D3DPRESENT_PARAMETERS*) {
    return D3D_OK;
}

// The rectangles and the window are ignored; the whole back buffer is swapped.
HRESULT D3D9Device::Present(const RECT*, const RECT*, HWND, const RGNDATA*) {
    return SwapGLBuffers(nullptr, nullptr) ? D3D_OK : D3DERR_REFUSED;
}

void D3D9Device::SetGammaRamp(UINT, DWORD, const D3DGAMMARAMP*) {}

// SetGammaRamp stores nothing, so the ramp read back is all zeros rather than one set earlier.
void D3D9Device::GetGammaRamp(UINT, D3DGAMMARAMP* pRamp) {
    if (pRamp)
        std::memset(pRamp, 0, sizeof(*pRamp));
}

// Construction cannot report an error, so the real work is in Init, and a texture whose Init
// failed is dropped through Release. The output pointer is written only on success. The shared
// handle is ignored.
HRESULT D3D9Device::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                  IDirect3DTexture9** ppTexture, HANDLE*) {
    if (!ppTexture)
        return D3DERR_REFUSED;
    auto* texture = new (std::nothrow) IDirect3DTextureDefault9(this);
    if (!texture)
        return D3DERR_REFUSED;
    if (!texture->Init(Levels, Width, Height, Format, Usage, Pool, false)) {
        texture->Release();
        return D3DERR_REFUSED;
    }
    *ppTexture = texture;
    return D3D_OK;
}

namespace {

// Render targets and depth-stencil surfaces are both level 0 of a one-level texture in the default
// pool, which is what lets FindFramebuffer attach them by texture name.
HRESULT CreateTargetSurface(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format, DWORD usage,
                            IDirect3DSurface9** ppSurface) {
    if (!ppSurface)
        return D3DERR_REFUSED;
    auto* texture = new (std::nothrow) IDirect3DTextureDefault9(device);
    if (!texture)
        return D3DERR_REFUSED;
    if (!texture->Init(1, width, height, format, usage, D3DPOOL_DEFAULT, true)) {
        texture->Release();
        return D3DERR_REFUSED;
    }
    IDirect3DSurface9* surface = nullptr;
    if (texture->GetSurfaceLevel(0, &surface) != D3D_OK) {
        texture->Release();
        return D3DERR_REFUSED;
    }
    // The caller holds the surface's only counted reference; the surface owns the texture.
    surface->Release();
    *ppSurface = surface;
    return D3D_OK;
}

}  // namespace

// Multisampling, lockability and the shared handle are ignored, here and in
// CreateDepthStencilSurface.
HRESULT D3D9Device::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                       IDirect3DSurface9** ppSurface, HANDLE*) {
    return CreateTargetSurface(this, Width, Height, Format, D3DUSAGE_RENDERTARGET, ppSurface);
}

HRESULT D3D9Device::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE, DWORD,
                                              BOOL, IDirect3DSurface9** ppSurface, HANDLE*) {
    return CreateTargetSurface(this, Width, Height, Format, D3DUSAGE_DEPTHSTENCIL, ppSurface);
}

// ----- Render targets and scenes -----

HRESULT D3D9Device::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) {
    // Only index 0 exists. Setting the current target again is refused as well, and then the
    // scissor and viewport are not reset.
    if (RenderTargetIndex != 0 || !pRenderTarget || pRenderTarget->GetTargetKind() != 2 ||
        pRenderTarget == m_renderTarget)
        return D3DERR_REFUSED;
    UINT width = 0, height = 0;
    SurfaceSize(pRenderTarget, &width, &height);
    // Stored before SetScissorRect, because that may call ApplyScissor, which flips y by the
    // height of the current target. No reference is taken; ForgetFramebuffersOf replaces a target
    // that is destroyed while current.
    m_renderTarget = pRenderTarget;
    const RECT scissor = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    SetScissorRect(&scissor);
    // As in Direct3D 9, a new target resets the viewport to its full size. Only the fields change
    // here and the depth range stays; GL gets the viewport from BindFramebuffer, because the dirty
    // flag is set.
    m_viewport.X = 0;
    m_viewport.Y = 0;
    m_viewport.Width = width;
    m_viewport.Height = height;
    m_framebufferDirty = true;
    return D3D_OK;
}

HRESULT D3D9Device::GetRenderTarget(DWORD, IDirect3DSurface9** ppRenderTarget) {
    IDirect3DSurface9* target = m_renderTarget.load();
    if (!ppRenderTarget || !target)
        return D3DERR_REFUSED;
    // The caller receives a counted reference and must release it.
    target->AddRef();
    *ppRenderTarget = target;
    return D3D_OK;
}

// Null is refused, so this call can replace a depth surface but not remove it. As with the render
// target, no reference is taken.
HRESULT D3D9Device::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) {
    if (!pNewZStencil || pNewZStencil->GetTargetKind() != 2 || pNewZStencil == m_depthStencil)
        return D3DERR_REFUSED;
    m_depthStencil = pNewZStencil;
    m_framebufferDirty = true;
    return D3D_OK;
}

HRESULT D3D9Device::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) {
    IDirect3DSurface9* depth = m_depthStencil.load();
    if (!ppZStencilSurface || !depth)
        return D3DERR_REFUSED;
    depth->AddRef();
    *ppZStencilSurface = depth;
    return D3D_OK;
}

HRESULT D3D9Device::BeginScene() {
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = true;
    // Everything counts as changed at the start of a scene, so nothing is assumed about vertex
    // state left in GL between scenes.
    m_vertexArrayDirty = m_indexedVertexArrayDirty = m_streamsDirty = m_indicesDirty = true;
    MarkProgramForScene();
    return D3D_OK;
}

HRESULT D3D9Device::EndScene() {
    if (!m_inScene)
        return D3DERR_INVALIDCALL;
    // Both results are ignored on purpose of the flow: a refusal only means that the default
    // surface is already current or does not exist. BindFramebuffer then switches GL to the
    // default target at once, without waiting for a draw.
    SetRenderTarget(0, m_defaultRenderTarget);
    SetDepthStencilSurface(m_defaultDepthStencil);
    BindFramebuffer();
    m_inScene = false;
    return D3D_OK;
}

// Returns the depth surface only if its stencil is really attached to the framebuffer now bound,
// by the same conditions as FindFramebuffer: an offscreen target, equal sizes and D24S8. The cache
// lookup then confirms that this very pair is the one bound.
IDirect3DSurface9* D3D9Device::BoundStencilSurface() {
    IDirect3DSurface9* target = m_renderTarget;
    IDirect3DSurface9* depth = m_depthStencil;
    if (!target || !depth || target == m_defaultRenderTarget)
        return nullptr;
    UINT targetWidth = 0, targetHeight = 0, depthWidth = 0, depthHeight = 0;
    D3DSURFACE_DESC desc = {};
    if (!SurfaceSize(target, &targetWidth, &targetHeight) || !SurfaceSize(depth, &depthWidth, &depthHeight) ||
        targetWidth != depthWidth || targetHeight != depthHeight || depth->GetDesc(&desc) != D3D_OK ||
        desc.Format != D3DFMT_D24S8)
        return nullptr;
    m_cacheLock.Lock();
    const auto found = m_framebuffers.find(_FrameBufferKey{target, depth});
    const bool bound = found != m_framebuffers.end() && static_cast<int64_t>(found->second) == m_boundFramebuffer;
    m_cacheLock.Unlock();
    return bound ? depth : nullptr;
}

// Rectangles clear only themselves, as in Direct3D 9: the screen-block mask, the shadow volumes'
// stencil and the sprite batches clear a part of a target whose rest they keep.
HRESULT D3D9Device::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) {
    // First, because the clear acts on whatever is bound and BoundStencilSurface below compares
    // against that binding.
    BindFramebuffer();
    // GL clears obey the write masks while a Direct3D clear ignores them. Masks that would block
    // the clear are therefore opened before it and restored from these recorded values after it. A
    // mask never set reads as all ones, which counts as open.
    const DWORD stencilMask = m_renderStates[D3DRS_STENCILWRITEMASK];
    const DWORD colourMask = m_renderStates[D3DRS_COLORWRITEENABLE];
    const bool colourMaskFull = (colourMask & 0xF) == 0xF;
    const bool depthWritesOff = m_renderStates[D3DRS_ZWRITEENABLE] == 0;
    // Where the stencil buffer is known to hold one value everywhere (a whole clear of a texture
    // target's depth-stencil surface, and no stencil write since), the stencil needs no clear to
    // that value, and a whole depth clear clears the stencil along to the value it holds: GL then
    // writes the depth-stencil words whole instead of keeping the stencil bits of each. The
    // buffer's contents are the same either way.
    const bool whole = (Count == 0 || !pRects) && m_renderStates[D3DRS_SCISSORTESTENABLE] == 0;
    IDirect3DSurface9* stencilSurface = BoundStencilSurface();
    // The record holds only for the same surface and an unchanged write counter; each stencil
    // write must raise m_stencilWrites or a needed clear would be skipped.
    const bool uniform = stencilSurface && m_uniformStencil.surface == stencilSurface &&
                         m_uniformStencil.writes == m_stencilWrites.load(std::memory_order_relaxed);
    bool stencilKept = false;
    // The stencil has 8 bits, so only the low byte is compared: a request for 0x100 matches a
    // buffer holding 0.
    if (uniform && (Flags & D3DCLEAR_STENCIL) && (Stencil & 0xFF) == m_uniformStencil.value) {
        Flags &= ~static_cast<DWORD>(D3DCLEAR_STENCIL);
        stencilKept = true;
    } else if (uniform && whole && (Flags & D3DCLEAR_ZBUFFER) && !(Flags & D3DCLEAR_STENCIL)) {
        // With the stencil known to be 0, a whole clear of depth alone becomes one of depth and
        // stencil to 0. stencilKept then leaves the counter and the record as they are, since the
        // contents did not change.
        Flags |= D3DCLEAR_STENCIL;
        Stencil = m_uniformStencil.value;
        stencilKept = true;
    }
    GLbitfield bits = 0;
    if (Flags & D3DCLEAR_STENCIL) {
        if (!stencilKept)
            ++m_stencilWrites;
        if (stencilMask != kNeverSet)
            m_gl.StencilMask(0xFFFFFFFF);
        m_gl.ClearStencil(static_cast<GLint>(Stencil));
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    if (Flags & D3DCLEAR_TARGET) {
        if (!colourMaskFull)
            m_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // D3DCOLOR is packed as alpha, red, green, blue from the top byte down: 0x80FF0000 gives
        // red 1.0, green and blue 0, alpha 128 / 255, about 0.5.
        m_gl.ClearColor(((Color >> 16) & 0xFF) / 255.0f, ((Color >> 8) & 0xFF) / 255.0f, (Color & 0xFF) / 255.0f,
                        ((Color >> 24) & 0xFF) / 255.0f);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (Flags & D3DCLEAR_ZBUFFER) {
        if (depthWritesOff)
            m_gl.DepthMask(GL_TRUE);
        m_gl.ClearDepthf(Z);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (bits) {
        if (Count == 0 || !pRects) {
            glClear(bits);
        } else {
            // Only the given rectangles (within the scissor rectangle while the test is on).
            const bool scissorOn = m_renderStates[D3DRS_SCISSORTESTENABLE] != 0;
            if (!scissorOn)
                m_gl.Enable(GL_SCISSOR_TEST);
            // ApplyScissor reads m_scissor and does the y flip, so each rectangle is put there for
            // its clear and the application's own is put back afterwards.
            const RECT saved = m_scissor;
            for (DWORD i = 0; i < Count; ++i) {
                RECT rect = {pRects[i].x1, pRects[i].y1, pRects[i].x2, pRects[i].y2};
                if (scissorOn) {
                    // The intersection of the two rectangles: 0 to 100 against a scissor of 50 to
                    // 200 leaves 50 to 100. If they do not overlap, the result is empty and
                    // skipped below.
                    rect.left = rect.left > saved.left ? rect.left : saved.left;
                    rect.top = rect.top > saved.top ? rect.top : saved.top;
                    rect.right = rect.right < saved.right ? rect.right : saved.right;
                    rect.bottom = rect.bottom < saved.bottom ? rect.bottom : saved.bottom;
                }
                if (rect.right <= rect.left || rect.bottom <= rect.top)
                    continue;
                m_scissor = rect;
                ApplyScissor();
                glClear(bits);
            }
            m_scissor = saved;
            // With the test off, GL keeps the last clear's box, which does no harm because
            // enabling the test calls ApplyScissor.
            if (scissorOn)
                ApplyScissor();
            else
                m_gl.Disable(GL_SCISSOR_TEST);
        }
    }
    // Flags may have been changed above, and the same changed value opened the masks, so exactly
    // the opened ones are restored.
    if ((Flags & D3DCLEAR_STENCIL) && stencilMask != kNeverSet)
        m_gl.StencilMask(stencilMask);
    if ((Flags & D3DCLEAR_TARGET) && !colourMaskFull)
        m_gl.ColorMask((colourMask & 1) != 0, (colourMask & 2) != 0, (colourMask & 4) != 0, (colourMask & 8) != 0);
    if ((Flags & D3DCLEAR_ZBUFFER) && depthWritesOff)
        m_gl.DepthMask(GL_FALSE);
    // The counter was raised before the clear and is read again here, so the record matches until
    // the next write. A clear of only a part leaves mixed values, so the record is dropped.
    if ((Flags & D3DCLEAR_STENCIL) && !stencilKept) {
        if (whole && stencilSurface)
            m_uniformStencil = {stencilSurface, Stencil & 0xFF, m_stencilWrites.load(std::memory_order_relaxed)};
        else
            m_uniformStencil = {};
    }
    return D3D_OK;
}

// ----- Transforms and viewport -----

HRESULT D3D9Device::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    if (!pMatrix)
        return D3DERR_REFUSED;
    const DWORD state = static_cast<DWORD>(State);
    if (state == D3DTS_VIEW || state == D3DTS_PROJECTION || state == static_cast<DWORD>(D3DTS_WORLD)) {
        D3DXMATRIX& target = state == D3DTS_VIEW ? m_view : state == D3DTS_PROJECTION ? m_projection : m_world;
        target = D3DXMATRIX(*pMatrix);
        // Vectors are rows here, so the order is world, view, projection. The second
        // multiplication writes into one of its own inputs, which D3DXMatrixMultiply must allow.
        // The products are renewed on each set so that they always fit the three matrices.
        D3DXMatrixMultiply(&m_worldViewProjection, &m_world, &m_view);
        D3DXMatrixMultiply(&m_worldViewProjection, &m_worldViewProjection, &m_projection);
        D3DXMatrixMultiply(&m_viewProjection, &m_view, &m_projection);
        return D3D_OK;
    }
    // World matrices 1..255 of vertex blending; the upload covers the highest one set.
    if (state > static_cast<DWORD>(D3DTS_WORLD) && state <= static_cast<DWORD>(D3DTS_WORLDMATRIX(255))) {
        // D3DTS_WORLD is 256, so D3DTS_WORLDMATRIX(3), 259, gets index 3 and raises the count to
        // 4. Setting a lower index later does not shrink the count. Matrix 0 is m_world and is
        // handled above.
        const DWORD index = state - static_cast<DWORD>(D3DTS_WORLD);
        m_blendWorlds[index] = D3DXMATRIX(*pMatrix);
        m_blendWorldCount = std::max<DWORD>(m_blendWorldCount, index + 1);
        return D3D_OK;
    }
    if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) {
        m_textureTransforms[state - D3DTS_TEXTURE0] = D3DXMATRIX(*pMatrix);
        return D3D_OK;
    }
    return D3DERR_REFUSED;
}

HRESULT D3D9Device::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
    if (!pMatrix)
        return D3DERR_REFUSED;
    const DWORD state = static_cast<DWORD>(State);
    if (state == D3DTS_VIEW)
        *pMatrix = m_view;
    else if (state == D3DTS_PROJECTION)
        *pMatrix = m_projection;
    else if (state == static_cast<DWORD>(D3DTS_WORLD))
        *pMatrix = m_world;
    else if (state > static_cast<DWORD>(D3DTS_WORLD) && state <= static_cast<DWORD>(D3DTS_WORLDMATRIX(255)))
        *pMatrix = m_blendWorlds[state - static_cast<DWORD>(D3DTS_WORLD)];
    else
        return D3DERR_REFUSED;
    return D3D_OK;
}

HRESULT D3D9Device::SetViewport(const D3DVIEWPORT9* pViewport) {
    if (!pViewport)
        return D3DERR_REFUSED;
    // MinZ and MaxZ are held back from this copy so that the comparison below still sees the old
    // ones and sends the depth range only on a change.
    m_viewport.X = pViewport->X;
    m_viewport.Y = pViewport->Y;
    m_viewport.Width = pViewport->Width;
    m_viewport.Height = pViewport->Height;
    // Sent with the current target's height. If that target is not bound yet, BindFramebuffer
    // sends it again after the bind.
    ApplyViewport();
    if (pViewport->MinZ != m_viewport.MinZ || pViewport->MaxZ != m_viewport.MaxZ) {
        m_viewport.MinZ = pViewport->MinZ;
        m_viewport.MaxZ = pViewport->MaxZ;
        m_gl.DepthRangef(m_viewport.MinZ, m_viewport.MaxZ);
    }
    return D3D_OK;
}

HRESULT D3D9Device::GetViewport(D3DVIEWPORT9* pViewport) {
    if (!pViewport)
        return D3DERR_REFUSED;
    *pViewport = m_viewport;
    return D3D_OK;
}

// Materials and lights are accepted but not kept, so callers see success and nothing changes.
HRESULT D3D9Device::SetMaterial(const D3DMATERIAL9*) {
    return D3D_OK;
}

HRESULT D3D9Device::SetLight(DWORD, const D3DLIGHT9*) {
    return D3D_OK;
}

HRESULT D3D9Device::LightEnable(DWORD, BOOL) {
    return D3D_OK;
}

// ----- Render states -----

void D3D9Device::ApplyBlendFunc() {
    if (m_renderStates[D3DRS_SEPARATEALPHABLENDENABLE] != 0)
        m_gl.BlendFuncSeparate(m_srcBlend, m_destBlend, m_srcBlendAlpha, m_destBlendAlpha);
    else
        m_gl.BlendFunc(m_srcBlend, m_destBlend);
}

void D3D9Device::ApplyBlendEquation() {
    if (m_renderStates[D3DRS_SEPARATEALPHABLENDENABLE] != 0)
        m_gl.BlendEquationSeparate(m_blendOp, m_blendOpAlpha);
    else
        m_gl.BlendEquation(m_blendOp);
}

HRESULT D3D9Device::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    const DWORD state = static_cast<DWORD>(State);
    // Checked before the value is used as an index into m_renderStates.
    if (state >= static_cast<DWORD>(kRenderStateCount))
        return D3DERR_REFUSED;
    // An unchanged value costs no GL call. This relies on GL's state being changed only along with
    // the record, as Clear does by restoring the masks it opens.
    if (m_renderStates[state] == Value)
        return D3D_OK;
    // Stored before the value is judged, so GetRenderState returns even a value that is refused
    // below.
    m_renderStates[state] = Value;
    // Fog touches both halves of the fixed-function pipeline, vertex blending only the vertex half
    // and the alpha test only the pixel half.
    if (state == D3DRS_FOGENABLE)
        m_fixedVertexDirty = m_fixedPixelDirty = true;
    else if (state == D3DRS_VERTEXBLEND || state == D3DRS_INDEXEDVERTEXBLENDENABLE)
        m_fixedVertexDirty = true;
    else if (state == D3DRS_ALPHATESTENABLE || state == D3DRS_ALPHAFUNC)
        m_fixedPixelDirty = true;

    // Read after the new value was stored, so the cases for the stencil reference, the mask and
    // the two-sided mode already work with it.
    const bool twoSided = m_renderStates[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    const bool separateAlpha = m_renderStates[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    // While two-sided stencil is off, the front values drive both faces.
    const GLenum stencilFace = twoSided ? GL_FRONT : GL_FRONT_AND_BACK;
    const GLint stencilRef = static_cast<GLint>(m_renderStates[D3DRS_STENCILREF]);
    const GLuint stencilMask = m_renderStates[D3DRS_STENCILMASK];

    switch (state) {
    case D3DRS_VERTEXBLEND:
        // Tweening has no second position stream here: stored, refused.
        if (Value > D3DVBF_3WEIGHTS && Value != D3DVBF_0WEIGHTS)
            return D3DERR_REFUSED;
        break;
    case D3DRS_ZENABLE:
        if (Value == D3DZB_TRUE)
            m_gl.Enable(GL_DEPTH_TEST);
        else if (Value == D3DZB_FALSE)
            m_gl.Disable(GL_DEPTH_TEST);
        else
            return D3DERR_REFUSED;
        break;
    case D3DRS_ZWRITEENABLE:
        m_gl.DepthMask(Value != 0 ? GL_TRUE : GL_FALSE);
        break;
    case D3DRS_SRCBLEND:
        m_srcBlend = BlendFactor(Value, m_srcBlend);
        ApplyBlendFunc();
        break;
    case D3DRS_DESTBLEND:
        m_destBlend = BlendFactor(Value, m_destBlend);
        ApplyBlendFunc();
        break;
    case D3DRS_CULLMODE:
        if (Value == D3DCULL_NONE) {
            m_gl.Disable(GL_CULL_FACE);
        } else if (Value == D3DCULL_CW || Value == D3DCULL_CCW) {
            m_gl.Enable(GL_CULL_FACE);
            // Init makes clockwise faces GL's front faces, so culling clockwise means culling the
            // front.
            m_gl.CullFace(Value == D3DCULL_CW ? GL_FRONT : GL_BACK);
        } else {
            return D3DERR_REFUSED;
        }
        break;
    case D3DRS_ZFUNC:
        // Zero must be stopped here because CompareFunction passes it through; after this check
        // its fallback value is never used.
        if (Value < D3DCMP_NEVER || Value > D3DCMP_ALWAYS)
            return D3DERR_REFUSED;
        m_gl.DepthFunc(CompareFunction(Value, GL_LESS));
        break;
    case D3DRS_ALPHABLENDENABLE:
        if (Value != 0)
            m_gl.Enable(GL_BLEND);
        else
            m_gl.Disable(GL_BLEND);
        break;
    case D3DRS_STENCILENABLE:
        if (Value != 0)
            m_gl.Enable(GL_STENCIL_TEST);
        else
            m_gl.Disable(GL_STENCIL_TEST);
        break;
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS: {
        // The reference selects the one field to change; an unknown operation keeps its old value.
        // GL takes all three operations in one call, so the other two are sent along.
        unsigned& op = state == D3DRS_STENCILFAIL    ? m_frontStencilFail
                       : state == D3DRS_STENCILZFAIL ? m_frontStencilZFail
                                                     : m_frontStencilPass;
        op = StencilOperation(Value, op);
        m_gl.StencilOpSeparate(stencilFace, m_frontStencilFail, m_frontStencilZFail, m_frontStencilPass);
        break;
    }
    case D3DRS_STENCILFUNC:
        m_frontStencilFunc = CompareFunction(Value, m_frontStencilFunc);
        m_gl.StencilFuncSeparate(stencilFace, m_frontStencilFunc, stencilRef, stencilMask);
        break;
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
        // Reference and mask are shared by both faces but the functions are not, so two-sided mode
        // needs a call for each face.
        if (twoSided) {
            m_gl.StencilFuncSeparate(GL_FRONT, m_frontStencilFunc, stencilRef, stencilMask);
            m_gl.StencilFuncSeparate(GL_BACK, m_backStencilFunc, stencilRef, stencilMask);
        } else {
            m_gl.StencilFuncSeparate(GL_FRONT_AND_BACK, m_frontStencilFunc, stencilRef, stencilMask);
        }
        break;
    case D3DRS_STENCILWRITEMASK:
        m_gl.StencilMask(Value);
        break;
    case D3DRS_COLORWRITEENABLE:
        m_gl.ColorMask((Value & 1) != 0, (Value & 2) != 0, (Value & 4) != 0, (Value & 8) != 0);
        break;
    case D3DRS_BLENDOP:
        m_blendOp = BlendEquation(Value, m_blendOp);
        ApplyBlendEquation();
        break;
    case D3DRS_SCISSORTESTENABLE:
        if (Value == 0) {
            m_gl.Disable(GL_SCISSOR_TEST);
        } else {
            m_gl.Enable(GL_SCISSOR_TEST);
            // SetScissorRect only records the rectangle while the test is off, so GL's box may be
            // out of date by now.
            ApplyScissor();
        }
        break;
    case D3DRS_TWOSIDEDSTENCILMODE:
        // Switching on needs only the back face, because the front already has its values.
        // Switching off copies the front values over the back ones in GL; the recorded back values
        // remain for the next time.
        if (Value != 0) {
            m_gl.StencilFuncSeparate(GL_BACK, m_backStencilFunc, stencilRef, stencilMask);
            m_gl.StencilOpSeparate(GL_BACK, m_backStencilFail, m_backStencilZFail, m_backStencilPass);
        } else {
            m_gl.StencilFuncSeparate(GL_FRONT_AND_BACK, m_frontStencilFunc, stencilRef, stencilMask);
            m_gl.StencilOpSeparate(GL_FRONT_AND_BACK, m_frontStencilFail, m_frontStencilZFail, m_frontStencilPass);
        }
        break;
    case D3DRS_CCW_STENCILFAIL:
    case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS: {
        unsigned& op = state == D3DRS_CCW_STENCILFAIL    ? m_backStencilFail
                       : state == D3DRS_CCW_STENCILZFAIL ? m_backStencilZFail
                                                         : m_backStencilPass;
        op = StencilOperation(Value, op);
        // With two-sided mode off the value is only recorded, and the D3DRS_TWOSIDEDSTENCILMODE
        // case sends it when the mode comes on.
        if (twoSided)
            m_gl.StencilOpSeparate(GL_BACK, m_backStencilFail, m_backStencilZFail, m_backStencilPass);
        break;
    }
    case D3DRS_CCW_STENCILFUNC:
        m_backStencilFunc = CompareFunction(Value, m_backStencilFunc);
        if (twoSided)
            m_gl.StencilFuncSeparate(GL_BACK, m_backStencilFunc, stencilRef, stencilMask);
        break;
    case D3DRS_SEPARATEALPHABLENDENABLE:
        // Both helpers choose their GL call by this state, so switching it either way sends the
        // right form again, including alpha values recorded while it was off.
        ApplyBlendEquation();
        ApplyBlendFunc();
        break;
    case D3DRS_SRCBLENDALPHA:
    case D3DRS_DESTBLENDALPHA: {
        unsigned& factor = state == D3DRS_SRCBLENDALPHA ? m_srcBlendAlpha : m_destBlendAlpha;
        factor = BlendFactor(Value, factor);
        if (separateAlpha)
            m_gl.BlendFuncSeparate(m_srcBlend, m_destBlend, m_srcBlendAlpha, m_destBlendAlpha);
        break;
    }
    case D3DRS_BLENDOPALPHA:
        m_blendOpAlpha = BlendEquation(Value, m_blendOpAlpha);
        if (separateAlpha)
            m_gl.BlendEquationSeparate(m_blendOp, m_blendOpAlpha);
        break;
    default:
        // Kept for the draw path and read back; a state GL cannot express is refused.
        if (IsUnsupportedRenderState(state))
            return D3DERR_REFUSED;
        break;
    }
    return D3D_OK;
}

HRESULT D3D9Device::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    const DWORD state = static_cast<DWORD>(State);
    if (state >= static_cast<DWORD>(kRenderStateCount) || !pValue)
        return D3DERR_REFUSED;
    *pValue = m_renderStates[state];
    return D3D_OK;
}

// ----- Textures, stages and samplers -----

HRESULT D3D9Device::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) {
    // The casts make a negative type a huge unsigned number, so a single comparison covers both
    // ends of the range.
    if (Stage >= static_cast<DWORD>(kStageCount) || static_cast<DWORD>(Type) >= static_cast<DWORD>(kStageStateCount) ||
        !pValue)
        return D3DERR_REFUSED;
    *pValue = m_stageStates[Stage][Type];
    return D3D_OK;
}

HRESULT D3D9Device::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
    if (Stage >= static_cast<DWORD>(kStageCount) || static_cast<DWORD>(Type) >= static_cast<DWORD>(kStageStateCount))
        return D3DERR_REFUSED;
    if (m_stageStates[Stage][Type] != Value) {
        m_stageStates[Stage][Type] = Value;
        // A stage state can affect both halves, so both are marked; setting an equal value marks
        // nothing.
        m_fixedVertexDirty = m_fixedPixelDirty = true;
    }
    return D3D_OK;
}

HRESULT D3D9Device::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) {
    if (Sampler >= static_cast<DWORD>(kSamplerCount))
        return D3DERR_REFUSED;
    const int index = SamplerStateIndex(static_cast<DWORD>(Type));
    // A type that is not kept still returns D3D_OK, with the output left untouched.
    if (index >= 0 && pValue)
        *pValue = m_samplerStates[Sampler][index];
    return D3D_OK;
}

// Only recorded: no GL call is made here, and a type that is not kept is ignored with D3D_OK.
HRESULT D3D9Device::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
    if (Sampler >= static_cast<DWORD>(kSamplerCount))
        return D3DERR_REFUSED;
    const int index = SamplerStateIndex(static_cast<DWORD>(Type));
    if (index >= 0)
        m_samplerStates[Sampler][index] = Value;
    return D3D_OK;
}

HRESULT D3D9Device::SetScissorRect(const RECT* pRect) {
    if (!pRect)
        return D3DERR_REFUSED;
    m_scissor = *pRect;
    // While the test is off the rectangle is only stored; enabling the test sends it.
    if (m_renderStates[D3DRS_SCISSORTESTENABLE] != 0)
        ApplyScissor();
    return D3D_OK;
}

HRESULT D3D9Device::GetScissorRect(RECT* pRect) {
    if (!pRect)
        return D3DERR_REFUSED;
    *pRect = m_scissor;
    return D3D_OK;
}

// Every draw runs on the GL's vertex stage; the switch is kept for callers that read it back (the
// blend table already reaches every matrix index the GL has room for).
HRESULT D3D9Device::SetSoftwareVertexProcessing(BOOL bSoftware) {
    m_softwareVertexProcessing = bSoftware != FALSE;
    return D3D_OK;
}

BOOL D3D9Device::GetSoftwareVertexProcessing() {
    return m_softwareVertexProcessing ? TRUE : FALSE;
}

float D3D9Device::GetNPatchMode() {
    return 0.0f;
}

// ----- Draw-path methods the layer does not support (the draws, declarations and shaders live
// in D3D9DeviceDraw.cpp and the shader files) -----

HRESULT D3D9Device::GetFVF(DWORD* pFVF) {
    if (!pFVF)
        return D3DERR_REFUSED;
    *pFVF = m_fvf;
    return D3D_OK;
}

HRESULT D3D9Device::GetVertexShader(IDirect3DVertexShader9** ppShader) {
    if (!ppShader)
        return D3DERR_REFUSED;
    *ppShader = m_vertexShader;
    return D3D_OK;
}

HRESULT D3D9Device::GetPixelShader(IDirect3DPixelShader9** ppShader) {
    if (!ppShader)
        return D3DERR_REFUSED;
    *ppShader = m_pixelShader;
    return D3D_OK;
}

// ----- Shader constants -----

namespace {

// Copies whole registers of four floats and reports through changed whether anything differed, so
// that equal data causes no new upload.
HRESULT SetConstants(float (*registers)[4], UINT limit, UINT first, const float* data, UINT count, bool* changed) {
    *changed = false;
    // The sum is made in 64 bits: a start of 0xFFFFFFFF with a count of 2 would wrap to 1 in 32
    // bits and pass. With a limit of 256, start 254 and count 2 just fit, while count 3 is
    // refused.
    if (static_cast<uint64_t>(first) + count > limit || (count && !data))
        return D3DERR_REFUSED;
    const size_t bytes = static_cast<size_t>(count) * 16;
    // Testing for zero bytes first keeps a null pointer, allowed with a count of 0, away from
    // memcmp. The comparison is bitwise, so 0.0 and -0.0 count as different.
    if (bytes == 0 || std::memcmp(registers[first], data, bytes) == 0)
        return D3D_OK;
    std::memcpy(registers[first], data, bytes);
    *changed = true;
    return D3D_OK;
}

HRESULT GetConstants(const float (*registers)[4], UINT limit, UINT first, float* data, UINT count) {
    if (static_cast<uint64_t>(first) + count > limit || (count && !data))
        return D3DERR_REFUSED;
    // A count of 0 may come with a null pointer, which must not reach memcpy.
    if (count)
        std::memcpy(data, registers[first], static_cast<size_t>(count) * 16);
    return D3D_OK;
}

}  // namespace

HRESULT D3D9Device::SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) {
    bool changed = false;
    HRESULT result =
        SetConstants(m_vertexConstants, kVertexConstantCount, StartRegister, pConstantData, Vector4fCount, &changed);
    // Only the range just written is marked, and only if its contents changed; a refused call
    // leaves changed false.
    if (changed)
        MarkVertexConstantsDirty(StartRegister, Vector4fCount);
    return result;
}

HRESULT D3D9Device::GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) {
    return GetConstants(m_vertexConstants, kVertexConstantCount, StartRegister, pConstantData, Vector4fCount);
}

HRESULT D3D9Device::SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) {
    bool changed = false;
    HRESULT result =
        SetConstants(m_pixelConstants, kPixelConstantCount, StartRegister, pConstantData, Vector4fCount, &changed);
    if (changed)
        MarkPixelConstantsDirty(StartRegister, Vector4fCount);
    return result;
}

HRESULT D3D9Device::GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) {
    return GetConstants(m_pixelConstants, kPixelConstantCount, StartRegister, pConstantData, Vector4fCount);
}

// Queries are not offered, and the output pointer is not written, so callers must look at the
// result.
HRESULT D3D9Device::CreateQuery(D3DQUERYTYPE, IDirect3DQuery9**) {
    return D3DERR_NOTAVAILABLE;
}
