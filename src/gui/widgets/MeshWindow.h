#pragma once
// The mesh window ("CEGUI/MeshWindow"): shows a 3D effect package, rendered live into a texture
// of its own through the GUI renderer, as the window's picture. The effect is looked up by id
// through the effect source (the game's effect pool plugs in there), advanced on every time pulse
// and drawn from the window's camera (body, target, fields of view; a field of 0 is derived from
// the other and the texture's shape) when the window's geometry is drawn. "EffectEnd" fires while
// a played effect has ended; with auto destroy (and no loop) the effect is then given back. The
// render texture and its image belong to the window and are released once, with it. The image is
// "<window name>Effect/Effect"; while another window's image has that name (windows of one name
// under different parents), it is "<window name>Effect#<n>/Effect", n from 2 up: a window never
// frees an image it did not make. Main thread.
#include "engine/EngineMath.h"
#include "gui/windows/ClientWindowType.h"

#include <CEGUI/Window.h>

namespace D3D_Engine {
class CEffectPackage;
}

namespace CEGUI {

class Image;
class TextureTarget;

class CMeshWindow : public ClientWindowType<Window> {
public:
    static const String WidgetTypeName;
    static const String EventNamespace;
    static const String EventEffectEnd;

    // Where effects come from: `get` hands out a package for an id (null when there is none),
    // `put` takes back one that `get` handed out.
    using EffectGetter = D3D_Engine::CEffectPackage* (*)(int id);
    using EffectPutter = void (*)(D3D_Engine::CEffectPackage* package);
    static void setEffectSource(EffectGetter get, EffectPutter put);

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
    void setEffectID(int id);
    int getEffectID() const { return d_effectId; }
    void playEffect(bool loop);
    void setAutoDestroy(bool autoDestroy) { d_autoDestroy = autoDestroy; }
    bool getAutoDestroy() const { return d_autoDestroy; }
    D3D_Engine::CEffectPackage* getEffect() const { return d_effect; }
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
    bool renderEffect(const EventArgs&);

    float d_hfov = 0.0f;
    float d_vfov = 0.0f;
    D3D_Engine::_POINT3 d_body{0.0f, 0.0f, 0.0f};
    D3D_Engine::_POINT3 d_target{0.0f, 0.0f, 0.0f};
    int d_effectId = -1;
    D3D_Engine::CEffectPackage* d_effect = nullptr;
    bool d_loop = false;
    bool d_autoDestroy = false;
    TextureTarget* d_target3d = nullptr;
    String d_imageName;
    const Image* d_image = nullptr;  // the image made under d_imageName
    Event::Connection d_renderHook;
};

}  // namespace CEGUI
