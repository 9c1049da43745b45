#include "gui/widgets/MeshWindow.h"

#include "d3d9/D3D9Surface.h"
#include "engine/Engine.h"
#include "engine/draw/EngineSprite.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "engine/frame/PostProcess.h"
#include "game/camera/GameCamera.h"
#include "gui/renderer/Direct3D9GeometryBuffer.h"
#include "gui/renderer/Direct3D9Texture.h"
#include "resources/EffectPackageInfo.h"
#include "resources/ResouceManager.h"
#include "scene/particles/ParticleSystem.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/ColourRect.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/System.h>
#include <CEGUI/TextureTarget.h>

#include <algorithm>
#include <cmath>

namespace CEGUI {

const String CMeshWindow::WidgetTypeName("CEGUI/MeshWindow");
const String CMeshWindow::EventNamespace("MeshWindow");
const String CMeshWindow::EventEffectEnd("EffectEnd");

namespace {
// The resource manager's effect package pool, null while there is none.
CBasePool* EffectPackagePool() {
    CResouceManager* resources = CResouceManager::GetResouceManager(0);
    return resources ? resources->GetEffectPackagePool() : nullptr;
}

// The alpha states the GUI renderer leaves on the device (blending on, alpha test off), told to
// the engine's record (the renderer reports the shaders and declaration it binds itself).
void SyncEngineStateCache() {
    g_RenderStateCache.dwAlphaBlendEnable = TRUE;
    g_RenderStateCache.dwAlphaTestEnable = FALSE;
}

// The picture of the scene behind `screen` (screen pixels) copied from the engine's current scene
// texture into the bound target at (0, 0), so that the effect shows over what the window covers.
// The copy is opaque and writes colour only: the target keeps the clear's opaque alpha.
// The size of the picture the effect is rendered into: the window's, scaled down as one (its shape
// kept) to the renderer's largest texture, as the 3D scene is drawn into one device texture.
Sizef PictureSize(const Sizef& window) {
    const float largest = static_cast<float>(System::getSingleton().getRenderer()->getMaxTextureSize());
    const float scale = std::min({1.0f, largest / window.d_width, largest / window.d_height});
    return Sizef(std::max(1.0f, std::floor(window.d_width * scale)),
                 std::max(1.0f, std::floor(window.d_height * scale)));
}

// The screen's picture under `screen` into the whole render target (width x height).
void CopySceneBehind(const Rectf& screen, int width, int height) {
    const D3D_Engine::EFFECT3D& effect = g_Effect3D;
    IDirect3DTexture9* scene = effect.lpEffectTex[effect.iCurEffectSurfID & 1];
    D3DSURFACE_DESC desc;
    if (!scene || FAILED(scene->GetLevelDesc(0, &desc)))
        return;
    const int x = static_cast<int>(std::lround(screen.left()));
    const int y = static_cast<int>(std::lround(screen.top()));
    const int w = static_cast<int>(std::lround(screen.getWidth()));
    const int h = static_cast<int>(std::lround(screen.getHeight()));
    if (w <= 0 || h <= 0)
        return;
    D3D_Engine::Begin2D();
    D3D_Engine::Blt(0, 0, width, height, scene, static_cast<int>(desc.Width), static_cast<int>(desc.Height), 0, x, y, w,
                    h);
    D3D_Engine::End2D();
}
}  // namespace

CMeshWindow::CMeshWindow(const String& type, const String& name) : ClientWindowType<Window>(type, name) {
    if (auto* buffer = dynamic_cast<Direct3D9GeometryBuffer*>(&getGeometryBuffer()))
        d_renderHook = buffer->subscribeEvent(Direct3D9GeometryBuffer::EventRenderGeometryStarted,
                                              Event::Subscriber(&CMeshWindow::renderEffect, this));
    makeRenderTexture();
}

CMeshWindow::~CMeshWindow() {
    if (d_renderHook.isValid())
        d_renderHook->disconnect();
    releaseEffect();
    // The image only refers to the target's texture; the target alone releases it.
    if (ownsImage())
        ImageManager::getSingleton().destroy(d_imageName);
    if (d_target3d && System::getSingletonPtr())
        System::getSingleton().getRenderer()->destroyTextureTarget(d_target3d);
}

void CMeshWindow::initialiseComponents() {
    Window::initialiseComponents();
    makeRenderTexture();
}

void CMeshWindow::makeRenderTexture() {
    if (d_target3d || !System::getSingletonPtr())
        return;
    d_target3d = System::getSingleton().getRenderer()->createTextureTarget();
    if (!d_target3d)
        return;
    const Sizef size = getPixelSize();
    if (size.d_width > 0.0f && size.d_height > 0.0f)
        d_target3d->declareRenderSize(PictureSize(size));
    d_target3d->clear();
    // The picture: the image "<window>Effect/Effect" over the render texture, unless another
    // window's image has that name.
    ImageManager& images = ImageManager::getSingleton();
    d_imageName = getName() + "Effect/Effect";
    for (int n = 2; images.isDefined(d_imageName); ++n)
        d_imageName = getName() + "Effect#" + PropertyHelper<int>::toString(n) + "/Effect";
    auto& image = static_cast<BasicImage&>(images.create("BasicImage", d_imageName));
    d_image = &image;
    image.setTexture(&d_target3d->getTexture());
    image.setArea(Rectf(Vector2f(0.0f, 0.0f), d_target3d->getTexture().getSize()));
    if (isPropertyPresent("Image"))
        setProperty("Image", d_imageName);
}

bool CMeshWindow::ownsImage() const {
    ImageManager* images = ImageManager::getSingletonPtr();
    return d_image && images && images->isDefined(d_imageName) && &images->get(d_imageName) == d_image;
}

void CMeshWindow::onSized(ElementEventArgs& e) {
    Window::onSized(e);
    const Sizef size = getPixelSize();
    if (d_target3d && size.d_width > 0.0f && size.d_height > 0.0f) {
        d_target3d->declareRenderSize(PictureSize(size));
        if (ownsImage())
            static_cast<BasicImage&>(ImageManager::getSingleton().get(d_imageName))
                .setArea(Rectf(Vector2f(0.0f, 0.0f), d_target3d->getTexture().getSize()));
    }
}

void CMeshWindow::releaseEffect() {
    if (!d_effect)
        return;
    // Without a pool (the resource manager is gone) there is no one to give it back to.
    if (CBasePool* pool = EffectPackagePool())
        pool->Put(d_effect);
    d_effect = nullptr;
    d_transformApplied = false;
    // No stale picture of the effect given back.
    if (d_target3d) {
        d_target3d->clear();
        invalidate(false);
    }
}

void CMeshWindow::setEffectID(int id) {
    if (id == d_effectId)
        return;
    d_effectId = id;
    releaseEffect();
    CBasePool* pool = EffectPackagePool();
    if (!pool || id < 0)
        return;
    CBaseResouce* resource = pool->GetResouce(id, DataLoadType::CloneData, true, nullptr);
    d_effect = dynamic_cast<CEffectPackageInfo*>(resource);
    if (resource && !d_effect)
        pool->Put(resource);  // a pool of another kind installed in the slot
    applyTransform();
}

void CMeshWindow::applyTransform() {
    // Before it is loaded, a clone still points at its prototype's package: the transform waits
    // for the instance's own.
    if (d_effect && !d_transformApplied && d_effect->GetCompleteFlag()) {
        d_effect->ApplyTransform();
        d_transformApplied = true;
    }
}

void CMeshWindow::playEffect(bool loop) {
    d_loop = loop;
    if (d_effect)
        d_effect->Play(loop);
}

void CMeshWindow::updateSelf(float elapsed) {
    Window::updateSelf(elapsed);
    if (!d_effect)
        return;
    applyTransform();
    if (d_effect->IsPlaying() || d_effect->IsLive()) {
        d_effect->Logic(elapsed);
        invalidate(false);
    } else {
        WindowEventArgs args(this);
        onEffectEnd(args);
    }
}

void CMeshWindow::onEffectEnd(WindowEventArgs& e) {
    fireEvent(EventEffectEnd, e, EventNamespace);
    if (!d_loop && d_autoDestroy && d_effect) {
        releaseEffect();
        d_effectId = -1;
    }
}

void CMeshWindow::populateGeometryBuffer() {
    // Without a look the window shows its render texture over its whole area.
    if (!ownsImage())
        return;
    const Sizef size = getPixelSize();
    ImageManager::getSingleton()
        .get(d_imageName)
        .render(getGeometryBuffer(), Rectf(Vector2f(0.0f, 0.0f), size), nullptr,
                ColourRect(Colour(1.0f, 1.0f, 1.0f, 1.0f)));
}

void CMeshWindow::deriveFieldOfView(float width, float height) {
    if (width <= 0.0f || height <= 0.0f)
        return;
    if (d_hfov == 0.0f)
        d_hfov = OtherFieldOfView(d_vfov, height, width);
    else if (d_vfov == 0.0f)
        d_vfov = OtherFieldOfView(d_hfov, width, height);
}

bool CMeshWindow::renderEffect(const EventArgs&) {
    IDirect3DDevice9* device = g_lpD3DDevice;
    if (!isEffectiveVisible() || !d_effect || !d_target3d || !device || !d_effect->IsLive())
        return true;
    IDirect3DTexture9* texture = static_cast<Direct3D9Texture&>(d_target3d->getTexture()).getDeviceTexture();
    if (!texture)
        return true;
    D3DMATRIX world, view, projection;
    device->GetTransform(D3DTS_WORLD, &world);
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_PROJECTION, &projection);
    D3DSURFACE_DESC desc;
    if (FAILED(texture->GetLevelDesc(0, &desc)))
        return true;
    deriveFieldOfView(static_cast<float>(desc.Width), static_cast<float>(desc.Height));

    D3D_Engine::TCamera camera;
    D3D_Engine::BuildCamera(&camera, &d_body, &d_target, d_hfov, d_vfov, 0.1f, 1000.0f, 0.0f, 0);
    D3D_Engine::TCamera* previousCamera = D3D_Engine::GetViewportCamera();
    D3D_Engine::SetViewport(&camera);
    D3DVIEWPORT9 previousViewport;
    device->GetViewport(&previousViewport);
    D3D_Engine::SetSceneLight(0, 1, 1, -2.2f, -2.5f, 2.85f, 1.0f, 1.0f, 1.0f, 0.8f, 1.0f, -1.0f, 0.0f);
    D3D_Engine::SetAmbientLight(0.5f, 0.5f, 0.5f, 1.0f, 1.0f);

    IDirect3DSurface9* previousTarget = nullptr;
    device->GetRenderTarget(0, &previousTarget);
    IDirect3DSurface9* surface = nullptr;
    texture->GetSurfaceLevel(0, &surface);
    device->SetRenderTarget(0, surface);
    D3DVIEWPORT9 full = {0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
    device->SetViewport(&full);
    const BYTE displacement = g_Effect3D.bDisplacement;
    g_Effect3D.bEffectGlow = 0;
    g_Effect3D.bEffectDepth = 0;
    g_Effect3D.bDisplacement = 0;
    // The GUI sets the device directly: the engine's remembered states are the device's now.
    SyncEngineStateCache();
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    D3D_Engine::SetRenderState(D3DRS_ZENABLE, TRUE);
    D3D_Engine::SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    CopySceneBehind(getUnclippedOuterRect().get(), static_cast<int>(desc.Width), static_cast<int>(desc.Height));
    D3D_Engine::SetRenderState(D3DRS_ZENABLE, TRUE);
    D3D_Engine::SetRenderState(D3DRS_ZWRITEENABLE, TRUE);

    D3D_Engine::Begin3D();
    d_effect->Render(0, 1.0f);
    DWORD colourWrite = 0xF;
    device->GetRenderState(D3DRS_COLORWRITEENABLE, &colourWrite);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    D3D_Engine::RenderAllBillBoard();
    device->SetRenderState(D3DRS_COLORWRITEENABLE, colourWrite);
    D3D_Engine::End3D();

    g_Effect3D.bEffectGlow = 1;
    g_Effect3D.bEffectDepth = 1;
    g_Effect3D.bDisplacement = displacement;
    device->SetRenderTarget(0, previousTarget);
    device->SetViewport(&previousViewport);
    if (surface)
        surface->Release();
    if (previousTarget)
        previousTarget->Release();
    D3D_Engine::SetViewport(previousCamera);

    System::getSingleton().getRenderer()->beginRendering();
    SyncEngineStateCache();
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    return true;
}

}  // namespace CEGUI
