#pragma once
// The mesh window ("CEGUI/MeshWindow"): shows a 3D effect package, rendered live into a texture
// of its own through the GUI renderer, as the window's picture. The effect is an instance (a
// clone, loaded on the resource loading thread) taken by id from the resource manager's effect
// package pool, advanced on every time pulse and drawn from the window's camera (body, target,
// fields of view; a field of 0 is derived from the other and the texture's shape) when the
// window's geometry is drawn. "EffectEnd" fires while the instance neither plays nor shows
// anything; with auto destroy (and no loop) the instance is then given back to the pool. The
// render texture and its image belong to the window and are released once, with it. The image is
// "<window name>Effect/Effect"; while another window's image has that name (windows of one name
// under different parents), it is "<window name>Effect#<n>/Effect", n from 2 up: a window never
// frees an image it did not make. Main thread.
#include "engine/EngineMath.h"
#include "gui/windows/ClientWindowType.h"

#include <CEGUI/Window.h>

class CEffectPackageInfo;

namespace CEGUI {

class Image;
class TextureTarget;

class CMeshWindow : public ClientWindowType<Window> {
public:
    static const String WidgetTypeName;
    static const String EventNamespace;
    static const String EventEffectEnd;

    CMeshWindow(const String& type, const String& name);
    ~CMeshWindow() override;

    void setCameraHFOV(float degrees) { d_hfov = degrees; }
    float getCameraHFOV() const { return d_hfov; }
    void setCameraVFOV(float degrees) { d_vfov = degrees; }
    float getCameraVFOV() const { return d_vfov; }
    void setCameraBody(const D3D_Engine::_POINT3& p) { d_body = p; }
    const D3D_Engine::_POINT3& getCameraBody() const { return d_body; }
    void setCameraTarget(const D3D_Engine::_POINT3& p) { d_target = p; }
    const D3D_Engine::_POINT3& getCameraTarget() const { return d_target; }
    // Gives the current instance back and takes one of the package `id` from the effect package
    // pool (none without a resource manager or such a package). The effect does not start.
    void setEffectID(int id);
    int getEffectID() const { return d_effectId; }
    void playEffect(bool loop);
    void setAutoDestroy(bool autoDestroy) { d_autoDestroy = autoDestroy; }
    bool getAutoDestroy() const { return d_autoDestroy; }
    CEffectPackageInfo* getEffect() const { return d_effect; }
    TextureTarget* getTextureTarget() const { return d_target3d; }
    // Fills in a field of view of 0 from the other one and the size (width, height) of the render
    // texture, and keeps it.
    void deriveFieldOfView(float width, float height);

protected:
    void initialiseComponents() override;
    void updateSelf(float elapsed) override;
    void populateGeometryBuffer() override;
    void onSized(ElementEventArgs& e) override;
    virtual void onEffectEnd(WindowEventArgs& e);

private:
    void makeRenderTexture();
    // Whether the image named d_imageName is still the one this window made.
    bool ownsImage() const;
    void releaseEffect();
    // Hands the instance's transform to its package once the instance is loaded.
    void applyTransform();
    bool renderEffect(const EventArgs&);

    float d_hfov = 0.0f;
    float d_vfov = 0.0f;
    D3D_Engine::_POINT3 d_body{0.0f, 0.0f, 0.0f};
    D3D_Engine::_POINT3 d_target{0.0f, 0.0f, 0.0f};
    int d_effectId = -1;
    CEffectPackageInfo* d_effect = nullptr;
    bool d_transformApplied = false;  // the instance's transform was handed to its own package
    bool d_loop = false;
    bool d_autoDestroy = false;
    TextureTarget* d_target3d = nullptr;
    String d_imageName;
    const Image* d_image = nullptr;  // the image made under d_imageName
    Event::Connection d_renderHook;
};

}  // namespace CEGUI
