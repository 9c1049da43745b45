#pragma once
// A sample effect bundle for tools/effectpkggen, tools/effectdemo and the tests: element files of
// every kind (a P3D cube, an emitter, a two-bone BON skeleton with its animation table, a ribbon
// strip, a link board, a texture, a sound) and packages that use them: "demo.epk" moves and fades
// the cube, starts the emitter on it, animates the skeleton with the ribbon trailing its tip, aims
// the link board at a target point, shakes the camera, plays a nested package and the sound and
// reports its moments to the event callback; "kinds.epk" holds one resource of each kind;
// "actions.epk" one event of each action; "loop_a.epk" and "loop_b.epk" nest each other; "self.epk"
// nests itself. Header-only.
#include "support/BonWriters.h"
#include "support/EffectPackageWriters.h"
#include "support/P3DWriters.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace effectfixtures {

using namespace effectwrite;

// Ids of the demo package's resources.
enum : int32_t {
    kDemoMesh = 1,
    kDemoEmitter = 2,
    kDemoSkeleton = 3,
    kDemoStrip = 4,
    kDemoBoard = 5,
    kDemoAim = 6,
    kDemoNested = 7,
    kDemoShake = 8,
    kDemoSound = 9,
};
// Frames of the skeleton's animation, and how far its tip swings (world units).
constexpr int kArmFrames = 30;
constexpr float kDemoLength = 3.0f;

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A 4 x 4 white TGA (uncompressed, 32 bits, top-down rows) with a softer edge.
inline std::string WhiteTga() {
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 4;
    bytes[14] = 4;
    bytes[16] = 32;
    bytes[17] = 0x28;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            bytes += std::string(3, '\xFF');
            bytes += (x == 0 || y == 0 || x == 3 || y == 3) ? '\x80' : '\xFF';
        }
    return bytes;
}

// Half a second of a 440 Hz tone: 16-bit mono PCM at 22050 Hz.
inline std::string ToneWav() {
    const uint32_t rate = 22050, samples = rate / 2;
    std::string data;
    for (uint32_t i = 0; i < samples; ++i) {
        const int16_t v = static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate));
        data += static_cast<char>(v & 0xFF);
        data += static_cast<char>((v >> 8) & 0xFF);
    }
    std::string out = "RIFF";
    Put(out, static_cast<uint32_t>(36 + data.size()));
    out += "WAVEfmt ";
    Put(out, 16);
    out += std::string("\x01\x00\x01\x00", 4);  // PCM, mono
    Put(out, rate);
    Put(out, rate * 2);
    out += std::string("\x02\x00\x10\x00", 4);  // block 2, 16 bits
    out += "data";
    Put(out, static_cast<uint32_t>(data.size()));
    return out + data;
}

// Bone "root" at the origin and "tip" swinging round it at radius 1.5 in the x-z plane.
inline std::string ArmBon() {
    bonwrite::Group g;
    g.name = "arm";
    g.flags = 0x80000000u;
    g.frameCount = kArmFrames;
    bonwrite::Bone root, tip;
    root.name = "root";
    tip.name = "tip";
    tip.parent = "root";
    for (int k = 0; k < kArmFrames; ++k) {
        const float a = 6.2831853f * static_cast<float>(k) / kArmFrames;
        bonwrite::PushTranslation(root.frames, 0, 0, 0);
        bonwrite::PushTranslation(tip.frames, 1.5f * std::cos(a), 0, 1.5f * std::sin(a));
    }
    g.bones = {root, tip};
    return bonwrite::File({g});
}

inline std::string EmitterText() {
    return "OriDirX = 0\r\nOriDirY = 0\r\nOriDirZ = 1\r\nMinAngle = 0\r\nMaxAngle = 40\r\nMinFroce = 1.5\r\n"
           "MaxFroce = 2\r\nMinCount = 60\r\nMaxCount = 80\r\nMinParticleLife = 0.6\r\nMaxParticleLife = 0.8\r\n"
           "AlphaStart = 1\r\nAlphaEnd = 0\r\nColorStart = 1,0.9,0.3\r\nColorEnd = 1,0.2,0\r\n"
           "EmitterSrcType = 0\r\nAABBLocalMinX = 0\r\nAABBLocalMinY = 0\r\nAABBLocalMinZ = 0\r\n"
           "AABBLocalMaxX = 0\r\nAABBLocalMaxY = 0\r\nAABBLocalMaxZ = 0\r\n"
           "EmitterObjType = 64\r\nBillWidth = 0.15\r\nBillHeight = 0.15\r\nBillCameraBoard = 0\r\n"
           "BillTex = white.tga\r\nNorTex = NULL\r\nBillTexCol = 1\r\nBillTexRow = 1\r\nBillTexTotle = 1\r\n"
           "BillRenderType = 0\r\nBillCenterX = 0.5\r\nBillCenterY = 0.5\r\nBillDepth = 0\r\n";
}

inline Package DemoPackage() {
    Package p;
    p.hasDescription = true;
    p.description = "a cube crossing the view with sparks, a swinging arm, a beam and a shake";
    p.hasLength = true;
    p.length = kDemoLength;
    p.resources = {{0, kDemoMesh, kMesh, "cube.p3d", "cube"},
                   {0, kDemoEmitter, kEmitter, "spark.emt"},
                   {0, kDemoSkeleton, kSkeleton, "arm.bon", "arm", "arm.tab"},
                   {0, kDemoStrip, kStrip, "trail.stp"},
                   {0, kDemoBoard, kLinkboard, "beam.lbd"},
                   {0, kDemoAim, kTarget, "", "aim"},
                   {0, kDemoNested, kPackage, "sub.epk"},
                   {0, kDemoShake, kCameraShake},
                   {0x20000, kDemoSound, kSound, "tone.wav"}};
    int id = 1;
    auto& e = p.events;
    // The cube starts on the left, crosses to the right in two seconds and fades from 1.0 s.
    e.push_back(Move(id++, kDemoMesh, 0.0f, 0.0f, 0x20000 | 0x80000, -3, 0, 0, 0.6f));
    e.push_back(Move(id++, kDemoMesh, 0.0f, 2.0f, 0x20000 | kDuration, 3, 0, 0, 0.6f));
    e.push_back(Ev(id++, kAlpha, kDemoMesh, 1.0f, 2.0f, kDuration, {0.3f}));
    // Sparks ride on the cube from 0.2 s to 1.6 s.
    e.push_back(Ev(id++, kAttach, kDemoEmitter, 0.0f, 0.0f, 0x20000, {static_cast<float>(kDemoMesh)}));
    e.push_back(Ev(id++, kStart, kDemoEmitter, 0.2f, 0.2f, 0, {-1.0f}));
    e.push_back(Ev(id++, kStart, kDemoEmitter, 1.6f, 1.6f, 0, {0.0f}));
    // The arm above the view plays its animation looping at 15 frames a second; the ribbon trails
    // from its root to its tip.
    e.push_back(Move(id++, kDemoSkeleton, 0.0f, 0.0f, 0x20000, 0, 0, 0.5f));
    e.push_back(Ev(id++, kSettings, kDemoSkeleton, 0.0f, 0.0f, 0x10000, {0.0f, 0.0f, 15.0f}));
    effectwrite::Event bind = Ev(id++, kBind, kDemoStrip, 0.0f, 0.0f, 0, {static_cast<float>(kDemoSkeleton)});
    bind.params.push_back(effectwrite::Param::S("root"));
    bind.params.push_back(effectwrite::Param::S("tip"));
    e.push_back(bind);
    e.push_back(Ev(id++, kAttach, kDemoStrip, 0.0f, 0.0f, 0xE0000, {static_cast<float>(kDemoSkeleton)}));
    e.push_back(Ev(id++, kStart, kDemoStrip, 0.0f, 0.0f, 0, {1.0f}));
    // The beam runs from the cube to the target point below it.
    e.push_back(Move(id++, kDemoAim, 0.0f, 0.0f, 0x20000, 0, 0, -1.2f));
    e.push_back(Ev(id++, kAttach, kDemoBoard, 0.0f, 0.0f, 0x20000, {static_cast<float>(kDemoMesh)}));
    e.push_back(Ev(id++, kBind, kDemoBoard, 0.0f, 0.0f, 0, {static_cast<float>(kDemoAim)}));
    e.push_back(Ev(id++, kStart, kDemoBoard, 0.0f, 0.0f, 0, {1.0f}));
    // The camera shakes from 1.0 s, every 0.25 s, until 2.0 s.
    e.push_back(Ev(id++, kShake, kDemoShake, 1.0f, 1.0f, 0,
                   {-0.25f, -0.15f, 0.15f, -0.15f, 0.15f, -0.1f, 0.1f, 0, 0, 0, 0, -3, 3, 0}));
    e.push_back(Ev(id++, kShake, kDemoShake, 2.0f, 2.0f, 0, {0.0f}));
    // The nested package and the sound start at 0.5 s.
    e.push_back(Ev(id++, kStart, kDemoNested, 0.5f, 0.5f, 0, {1.0f}));
    e.push_back(Ev(id++, kStart, kDemoSound, 0.5f, 0.5f, 0, {1.0f}));
    // Moments reported to the owner.
    for (int k = 0; k <= 2; ++k)
        e.push_back(Ev(100 + k, kCallback, kDemoMesh, static_cast<float>(k), static_cast<float>(k), 0,
                       {static_cast<float>(k)}));
    return p;
}

// One resource of each kind, on the demo's files.
inline Package KindsPackage() {
    Package p = DemoPackage();
    p.events.clear();
    p.resources.push_back({0, 10, kScreenTexture, "white.tga"});
    p.resources.push_back({0, 11, 0});
    p.resources.push_back({0, 12, 5});
    p.resources.push_back({0, 13, 6});
    return p;
}

// One event of each action code 0 to 17 on the kinds package.
inline Package ActionsPackage() {
    Package p = KindsPackage();
    for (int32_t action = 0; action <= 17; ++action)
        p.events.push_back(Ev(action + 1, action, kDemoMesh, 0.1f * action, 0.1f * action + 0.5f, kDuration,
                              {0.5f, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0}));
    return p;
}

// Writes the bundle into `folder` (which must exist); false when a file cannot be written.
inline bool WriteSampleBundle(const std::string& folder) {
    const std::string d = folder + "/";
    Package sub;
    sub.hasLength = true;
    sub.length = 1.0f;
    sub.resources = {{0, 1, kEmitter, "spark.emt"}};
    sub.events = {Move(1, 1, 0.0f, 0.0f, 0x20000, 0, 0, 1.0f), Ev(2, kStart, 1, 0.0f, 0.0f, 0x10000, {12.0f})};
    Package loopA, loopB, self;
    loopA.resources = {{0, 1, kPackage, "loop_b.epk"}};
    loopB.resources = {{0, 1, kPackage, "loop_a.epk"}};
    self.resources = {{0, 1, kPackage, "self.epk"}, {0, 2, kCameraShake}};
    const std::vector<uint8_t> cube = p3dwriter::WriteFile({p3dwriter::Cube("cube", 1.0f, 0x40C0FF)}, false);
    return WriteBytes(d + "white.tga", WhiteTga()) && WriteBytes(d + "tone.wav", ToneWav()) &&
           WriteBytes(d + "cube.p3d", std::string(cube.begin(), cube.end())) &&
           WriteBytes(d + "spark.emt", EmitterText()) && WriteBytes(d + "arm.bon", ArmBon()) &&
           WriteBytes(d + "arm.tab", bonwrite::Table({{"0-29-1", 0, 0, 0.0f, "", "swing"}})) &&
           WriteBytes(d + "trail.stp", "Tex = white.tga\r\nFallOutSpeed = 4\r\nDelayTime = 0.3\r\nMaxLength = 6\r\n"
                                       "SegmentLength = 0.1\r\nLayer = 0,0,0,0\r\n"
                                       "LayerColor = 255,230,80,255,255,255,160,255,255,40,0,0,255,80,0,0\r\n") &&
           WriteBytes(d + "beam.lbd", "Tex = white.tga\r\nLayer = 0,1,0.3,0,0.5,0,0\r\n"
                                      "LayerColor = 255,80,200,220,0,0,0,0\r\n") &&
           WriteBytes(d + "sub.epk", File(sub)) && WriteBytes(d + "demo.epk", File(DemoPackage())) &&
           WriteBytes(d + "kinds.epk", File(KindsPackage())) && WriteBytes(d + "actions.epk", File(ActionsPackage())) &&
           WriteBytes(d + "loop_a.epk", File(loopA)) && WriteBytes(d + "loop_b.epk", File(loopB)) &&
           WriteBytes(d + "self.epk", File(self));
}

}  // namespace effectfixtures
