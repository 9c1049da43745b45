#pragma once
// Raw GL ES 2 drawing into a framebuffer of its own, to see what the layer put into GL buffers
// and textures without going through the device's draw path.
#include "D3D9TestSupport.h"

#include <GLES2/gl2.h>

#include <cstring>
#include <string>
#include <vector>

namespace d3d9test {

// A vertex of the coloured draws: position in clip space, colour bytes red, green, blue, alpha.
struct RawVertex {
    float x, y;
    uint8_t r, g, b, a;
};

// The quad of column `column` of `columns` equal columns over the whole target, as a strip.
inline void ColumnQuad(RawVertex* out, int column, int columns, Pixel colour) {
    const float x0 = -1.0f + 2.0f * column / columns, x1 = -1.0f + 2.0f * (column + 1) / columns;
    const float ys[2] = {-1.0f, 1.0f};
    int i = 0;
    for (float x : {x0, x1})
        for (float y : ys)
            out[i++] = {x, y, colour[0], colour[1], colour[2], colour[3]};
}

class RawPainter {
public:
    RawPainter(int width, int height) : m_width(width), m_height(height) {
        glGenTextures(1, &m_colour);
        glBindTexture(GL_TEXTURE_2D, m_colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &m_framebuffer);
        WithFramebuffer([&] {
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colour, 0);
            complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        });
        m_colourProgram = Link("attribute vec2 p; attribute vec4 c; varying vec4 v;\n"
                               "void main() { v = c; gl_Position = vec4(p, 0.0, 1.0); }\n",
                               "precision mediump float; varying vec4 v;\n"
                               "void main() { gl_FragColor = v; }\n");
        m_textureProgram = Link("attribute vec2 p; uniform float scale; varying vec2 t;\n"
                                "void main() { t = (p * 0.5 + 0.5) * scale; gl_Position = vec4(p, 0.0, 1.0); }\n",
                                "precision mediump float; uniform sampler2D s; uniform float bias; varying vec2 t;\n"
                                "void main() { gl_FragColor = texture2D(s, t, bias); }\n");
        complete = complete && m_colourProgram && m_textureProgram;
    }

    ~RawPainter() {
        glDeleteProgram(m_colourProgram);
        glDeleteProgram(m_textureProgram);
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteTextures(1, &m_colour);
    }

    // Draws RawVertex data from a GL vertex buffer, with indices from a GL index buffer when
    // `indexType` is not 0. Pixels as RGBA, GL rows (bottom first).
    std::vector<uint8_t> DrawColoured(GLuint vertexBuffer, GLenum mode, GLint first, GLsizei count,
                                      GLuint indexBuffer = 0, GLenum indexType = 0) {
        return Draw(m_colourProgram, [&] {
            glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
            glEnableVertexAttribArray(0);
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(RawVertex), nullptr);
            glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(RawVertex),
                                  reinterpret_cast<const void*>(offsetof(RawVertex, r)));
            if (indexType) {
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
                glDrawElements(mode, count, indexType, nullptr);
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            } else {
                glDrawArrays(mode, first, count);
            }
            glDisableVertexAttribArray(1);
            glDisableVertexAttribArray(0);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        });
    }

    // Fills the target with the texture bound to unit 0 (bound by the caller, e.g. through
    // BindForSampling): texture coordinates 0..scale over the target, so that with scale 1 and a
    // texture of the target's size each pixel shows one texel. `bias` moves the mip level.
    std::vector<uint8_t> DrawBoundTexture(float bias = 0.0f, float scale = 1.0f) {
        return Draw(m_textureProgram, [&] {
            glUniform1i(glGetUniformLocation(m_textureProgram, "s"), 0);
            glUniform1f(glGetUniformLocation(m_textureProgram, "bias"), bias);
            glUniform1f(glGetUniformLocation(m_textureProgram, "scale"), scale);
            const float quad[8] = {-1, -1, -1, 1, 1, -1, 1, 1};
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            glDisableVertexAttribArray(0);
        });
    }

    Pixel At(const std::vector<uint8_t>& pixels, int x, int y) const { return PixelAt(pixels, m_width, x, y); }

    bool complete = false;

private:
    template <typename F>
    void WithFramebuffer(F body) {
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        body();
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    }

    template <typename F>
    std::vector<uint8_t> Draw(GLuint program, F body) {
        std::vector<uint8_t> pixels(static_cast<size_t>(m_width) * m_height * 4, 0);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        WithFramebuffer([&] {
            glViewport(0, 0, m_width, m_height);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glUseProgram(program);
            body();
            glUseProgram(0);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        });
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        return pixels;
    }

    static GLuint Compile(GLenum type, const char* text) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            glDeleteShader(shader);
            return 0;
        }
        return shader;
    }

    static GLuint Link(const char* vertexText, const char* fragmentText) {
        GLuint vertex = Compile(GL_VERTEX_SHADER, vertexText), fragment = Compile(GL_FRAGMENT_SHADER, fragmentText);
        if (!vertex || !fragment)
            return 0;
        GLuint program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glBindAttribLocation(program, 0, "p");
        glBindAttribLocation(program, 1, "c");
        glLinkProgram(program);
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(program);
            return 0;
        }
        return program;
    }

    int m_width;
    int m_height;
    GLuint m_colour = 0;
    GLuint m_framebuffer = 0;
    GLuint m_colourProgram = 0;
    GLuint m_textureProgram = 0;
};

}  // namespace d3d9test
