#pragma once
// The main context's fixed GL state as the device last set it: each setter reaches GL only when
// the value differs from the one it holds there. The device's own caches skip unchanged Direct3D
// states; this one catches what they cannot, different Direct3D values that give the same GL
// call (two cull modes' glEnable(GL_CULL_FACE), a clear's masks put back, a stencil face set
// again). Only the device changes these states on its context (the GL view puts back what it
// touches), so the shadow stays true; a value not set yet through it is unknown and always sent.
#include <GLES2/gl2.h>

#include <array>

class D3D9GLState {
public:
    // Every value unknown again: the next setter of each reaches GL (after code outside the layer
    // changed the context's state).
    void Forget() { *this = D3D9GLState(); }

    void Enable(GLenum cap) { SetCap(cap, true); }
    void Disable(GLenum cap) { SetCap(cap, false); }

    void DepthMask(GLboolean on) {
        if (Changed(m_depthMask, on ? 1 : 0))
            glDepthMask(on);
    }
    void ColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
        if (Changed(m_colorMask, (r ? 1 : 0) | (g ? 2 : 0) | (b ? 4 : 0) | (a ? 8 : 0)))
            glColorMask(r, g, b, a);
    }
    void StencilMask(GLuint mask) {
        if (Changed(m_stencilWriteMask, mask))
            glStencilMask(mask);
    }
    void BlendFunc(GLenum source, GLenum dest) {
        if (Changed(m_blendFunc, {source, dest, source, dest}))
            glBlendFunc(source, dest);
    }
    void BlendFuncSeparate(GLenum source, GLenum dest, GLenum sourceAlpha, GLenum destAlpha) {
        if (Changed(m_blendFunc, {source, dest, sourceAlpha, destAlpha}))
            glBlendFuncSeparate(source, dest, sourceAlpha, destAlpha);
    }
    void BlendEquation(GLenum mode) {
        if (Changed(m_blendEquation, {mode, mode}))
            glBlendEquation(mode);
    }
    void BlendEquationSeparate(GLenum mode, GLenum modeAlpha) {
        if (Changed(m_blendEquation, {mode, modeAlpha}))
            glBlendEquationSeparate(mode, modeAlpha);
    }
    void CullFace(GLenum face) {
        if (Changed(m_cullFace, face))
            glCullFace(face);
    }
    void DepthFunc(GLenum function) {
        if (Changed(m_depthFunc, function))
            glDepthFunc(function);
    }
    void StencilFuncSeparate(GLenum face, GLenum function, GLint ref, GLuint mask) {
        const Values3 value = {function, static_cast<GLuint>(ref), mask};
        if (ForFaces(face, m_stencilFunc, value))
            glStencilFuncSeparate(face, function, ref, mask);
    }
    void StencilOpSeparate(GLenum face, GLenum fail, GLenum depthFail, GLenum pass) {
        if (ForFaces(face, m_stencilOp, {fail, depthFail, pass}))
            glStencilOpSeparate(face, fail, depthFail, pass);
    }
    void Viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
        if (Changed(m_viewport, {static_cast<GLuint>(x), static_cast<GLuint>(y), static_cast<GLuint>(width),
                                 static_cast<GLuint>(height)}))
            glViewport(x, y, width, height);
    }
    void Scissor(GLint x, GLint y, GLsizei width, GLsizei height) {
        if (Changed(m_scissor, {static_cast<GLuint>(x), static_cast<GLuint>(y), static_cast<GLuint>(width),
                                static_cast<GLuint>(height)}))
            glScissor(x, y, width, height);
    }
    void DepthRangef(GLfloat nearZ, GLfloat farZ) {
        if (Changed(m_depthRange, {nearZ, farZ}))
            glDepthRangef(nearZ, farZ);
    }
    void ClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
        if (Changed(m_clearColor, {r, g, b, a}))
            glClearColor(r, g, b, a);
    }
    void ClearDepthf(GLfloat depth) {
        if (Changed(m_clearDepth, depth))
            glClearDepthf(depth);
    }
    void ClearStencil(GLint stencil) {
        if (Changed(m_clearStencil, static_cast<GLuint>(stencil)))
            glClearStencil(stencil);
    }
    void FrontFace(GLenum mode) {
        if (Changed(m_frontFace, mode))
            glFrontFace(mode);
    }

private:
    template <typename T>
    struct Known {
        bool known = false;
        T value{};
    };
    using Values2 = std::array<GLuint, 2>;
    using Values3 = std::array<GLuint, 3>;
    using Values4 = std::array<GLuint, 4>;

    template <typename T>
    static bool Changed(Known<T>& slot, const T& value) {
        if (slot.known && slot.value == value)
            return false;
        slot.known = true;
        slot.value = value;
        return true;
    }
    // A face setter for GL_FRONT, GL_BACK or both; false when every face it names holds the value.
    template <typename T>
    static bool ForFaces(GLenum face, Known<T> (&faces)[2], const T& value) {
        const bool front = face == GL_FRONT || face == GL_FRONT_AND_BACK;
        const bool back = face == GL_BACK || face == GL_FRONT_AND_BACK;
        bool changed = false;
        if (front)
            changed |= Changed(faces[0], value);
        if (back)
            changed |= Changed(faces[1], value);
        return changed || (!front && !back);
    }
    void SetCap(GLenum cap, bool on) {
        Known<bool>* slot = nullptr;
        switch (cap) {
        case GL_BLEND:
            slot = &m_caps[0];
            break;
        case GL_DEPTH_TEST:
            slot = &m_caps[1];
            break;
        case GL_STENCIL_TEST:
            slot = &m_caps[2];
            break;
        case GL_CULL_FACE:
            slot = &m_caps[3];
            break;
        case GL_SCISSOR_TEST:
            slot = &m_caps[4];
            break;
        default:
            break;
        }
        if (slot && !Changed(*slot, on))
            return;
        if (on)
            glEnable(cap);
        else
            glDisable(cap);
    }

    Known<bool> m_caps[5];
    Known<int> m_depthMask, m_colorMask;
    Known<GLuint> m_stencilWriteMask, m_cullFace, m_depthFunc, m_clearStencil, m_frontFace;
    Known<Values4> m_blendFunc, m_viewport, m_scissor;
    Known<Values2> m_blendEquation;
    Known<Values3> m_stencilFunc[2], m_stencilOp[2];
    Known<std::array<GLfloat, 2>> m_depthRange;
    Known<std::array<GLfloat, 4>> m_clearColor;
    Known<GLfloat> m_clearDepth;
};
