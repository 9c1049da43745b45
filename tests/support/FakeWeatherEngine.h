/*
 * Turns the environment setters into lines of text in calls, in the order they arrive, which tests
 * read back through Calls and Last. The clock, sun, flare visibility and file contents are plain
 * members the test sets beforehand. Pictures and surfaces share one loaded list and one live
 * count, and their records stay allocated until the double itself goes away.
 */
#pragma once
// A recording double of the weather manager's engine services: a clock the test sets, every
// environment call kept as one line of text, table files served from memory and pictures as
// numbered fake records that are counted on release.
#include "engine/image/Texture.h"
#include "world/weather/WeatherEngine.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class FakeWeatherEngine : public D3D_Engine::IWeatherEngine {
public:
    double now = 100.0;
    std::vector<std::string> calls;
    std::map<std::wstring, std::string> files;
    std::vector<std::wstring> loaded;  // every picture loaded, in order
    int live = 0;                      // pictures loaded and not yet released
    bool directionalSun = true;

    double Seconds() override { return now; }

    void SetGradientRGB(BOOL on, float strength, D3D_Engine::Texture* t, const D3D_Engine::_POINT4* r) override {
        // The texture is logged only as present or not, and of the vector only x and w, each -1
        // when it is null. Switched on at strength 0.5 with a texture and no vector, this gives
        // "GradientRGB 1 0.5 1 -1 -1".
        Add("GradientRGB", {float(on), strength, t ? 1.0f : 0.0f, r ? r->x : -1.0f, r ? r->w : -1.0f});
    }
    void SetGradient(BOOL on, float strength, D3D_Engine::Texture* t, const D3D_Engine::_POINT4* r) override {
        Add("Gradient", {float(on), strength, t ? 1.0f : 0.0f, r ? r->x : -1.0f, r ? r->w : -1.0f});
    }
    void SetDOF(BOOL on, float s, float f, float fo, float sx, float sy, float rx, float ry) override {
        Add("DOF", {float(on), s, f, fo, sx, sy, rx, ry});
    }
    void SetBackgroundColor(DWORD argb) override { AddHex("Background", argb); }
    void SetAmbientLight(float r, float g, float b, float s, float shine) override {
        Add("Ambient", {r, g, b, s, shine});
    }
    void SetShadowLight(int i, int e, int t, float x, float y, float z) override {
        Add("ShadowLight", {float(i), float(e), float(t), x, y, z});
    }
    void SetSceneLight(int i, int e, int t, float x, float y, float z, float r, float g, float b, float s, float sp,
                       float range, float flags) override {
        Add("SceneLight", {float(i), float(e), float(t), x, y, z, r, g, b, s, sp, range, flags});
    }
    void EnableSceneLight(int i, int e) override { Add("EnableSceneLight", {float(i), float(e)}); }
    void SetFog(BOOL e, DWORD argb, float start, float end, DWORD mode) override {
        char b[96];
        // Colours are padded to eight hex digits, so a test can compare whole lines, such as "Fog
        // 1 FF102030 10 200 3".
        std::snprintf(b, sizeof b, "Fog %d %08X %g %g %u", int(e), unsigned(argb), start, end, unsigned(mode));
        calls.push_back(b);
    }
    void SetHDR(int mode, float s) override { Add("HDR", {float(mode), s}); }
    void SetGlow(BOOL on, float s) override { Add("Glow", {float(on), s}); }
    void SetEnvironmentColors(const float (&a)[4], const float (&b)[4]) override {
        Add("EnvColors", {a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]});
    }
    void SetFogConstants(DWORD argb, float r0, float r1, float f1, float f2, float s) override {
        char b[128];
        std::snprintf(b, sizeof b, "FogConstants %08X %g %g %g %g %g", unsigned(argb), r0, r1, f1, f2, s);
        calls.push_back(b);
    }
    bool DirectionalSun() override { return directionalSun; }
    float visibility = 1.0f;
    float FlareVisibility(float w, float h, float, float, float) override {
        // Only the first two arguments are logged; the answer is whatever the test put in
        // visibility.
        Add("FlareVisibility", {w, h});
        return visibility;
    }

    D3D_Engine::Texture* LoadTexture(const std::wstring& path) override {
        loaded.push_back(path);
        // The load always succeeds, whatever the path, and asking twice for the same path makes
        // two records.
        ++live;
        pictures.push_back(std::make_unique<D3D_Engine::Texture>());
        return pictures.back().get();
    }
    void ReleaseTexture(D3D_Engine::Texture* t) override {
        if (t)
            --live;
    }
    D3D_Engine::SURFACE* LoadSurface(const std::wstring& path) override {
        loaded.push_back(path);
        ++live;
        surfaces.push_back(std::make_unique<D3D_Engine::SURFACE>());
        return surfaces.back().get();
    }
    void ReleaseSurface(D3D_Engine::SURFACE* s) override {
        if (s)
            --live;
    }
    bool ReadFile(const std::wstring& path, size_t limit, std::vector<uint8_t>& out) override {
        const auto it = files.find(path);
        // A file over the limit fails just like an absent one and leaves out unchanged; a file of
        // exactly limit bytes is read.
        if (it == files.end() || it->second.size() > limit)
            return false;
        out.assign(it->second.begin(), it->second.end());
        return true;
    }

    // The recorded calls whose text starts with `prefix`.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.compare(0, prefix.size(), prefix) == 0)
                out.push_back(c);
        return out;
    }
    std::string Last(const std::string& prefix) const {
        const std::vector<std::string> all = Calls(prefix);
        // An empty string means no such call was recorded.
        return all.empty() ? std::string() : all.back();
    }

private:
    void Add(const char* name, std::initializer_list<float> values) {
        std::string s = name;
        char b[32];
        for (float v : values) {
            // %g writes up to six significant digits and drops trailing zeros: 1.0 becomes "1" and
            // 1234567 becomes "1.23457e+06". Expected lines in tests have to be written that way.
            std::snprintf(b, sizeof b, " %g", v);
            s += b;
        }
        calls.push_back(s);
    }
    void AddHex(const char* name, DWORD v) {
        char b[48];
        std::snprintf(b, sizeof b, "%s %08X", name, unsigned(v));
        calls.push_back(b);
    }

    // Holding each record by its own pointer keeps its address fixed when the vector grows.
    std::vector<std::unique_ptr<D3D_Engine::Texture>> pictures;
    std::vector<std::unique_ptr<D3D_Engine::SURFACE>> surfaces;
};

}  // namespace testsupport
