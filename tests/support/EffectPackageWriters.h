#pragma once
// Writers of effect package files for tests, fuzz seeds, tools/effectpkggen and tools/effectdemo:
// header-only, so that programs need no library to make fixtures. A package is a list of resources
// (flags, id, type and, for the kinds with files, a path, a name and a second path) and a list of
// events (flags, id, action, end and start times, target, parameters of number or string kind).
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace effectwrite {

// Element kinds.
enum : int32_t {
    kMesh = 1,
    kEmitter = 2,
    kSkeleton = 3,
    kStrip = 4,
    kLinkboard = 7,
    kScreenTexture = 8,
    kTarget = 9,
    kPackage = 10,
    kSound = 11,
    kCameraShake = 12,
};

// Action codes.
enum : int32_t {
    kAlpha = 1,
    kBind = 2,
    kAttach = 3,
    kWorldFollow = 4,
    kMotion = 5,
    kStart = 8,
    kSettings = 9,
    kWorldFilter = 13,
    kSpeed = 14,
    kCallback = 15,
    kShake = 16,
    kColour = 17,
};

// Event flag: the action takes the event's duration.
constexpr int32_t kDuration = 2;
constexpr int32_t kDisabled = 4;

struct Resource {
    Resource() = default;
    Resource(int32_t f, int32_t i, int32_t t, std::string p = "", std::string n = "", std::string p2 = "")
        : flags(f), id(i), type(t), path(std::move(p)), name(std::move(n)), path2(std::move(p2)) {}
    int32_t flags = 0;
    int32_t id = 0;
    int32_t type = 0;
    std::string path, name, path2;  // written only for the kinds with files
};

struct Param {
    uint8_t kind = 0;  // 0 number, other string
    uint32_t bits = 0;
    std::string text;
    static Param F(float f) {
        Param p;
        std::memcpy(&p.bits, &f, 4);
        return p;
    }
    static Param S(const std::string& s) {
        Param p;
        p.kind = 1;
        p.text = s;
        return p;
    }
};

struct Event {
    int32_t flags = 0;
    int32_t id = 0;
    int32_t action = 0;
    float end = 0.0f;
    float start = 0.0f;
    int32_t target = 0;
    std::vector<Param> params;
};

struct Package {
    int32_t word0 = 0;
    bool hasDescription = false;
    std::string description;
    bool hasLength = false;
    float length = 0.0f;
    std::vector<Resource> resources;
    std::vector<Event> events;
    // Extra header flag bits written as they stand (tests of unknown bits).
    int32_t extraFlags = 0;
};

inline bool HasStrings(int32_t type) {
    return (type >= 1 && type <= 4) || (type >= 7 && type <= 11);
}

inline void Put(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void PutF(std::string& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put(out, v);
}
inline void PutS(std::string& out, const std::string& s) {
    Put(out, static_cast<uint32_t>(s.size()));
    out += s;
}

inline std::string ResourceBytes(const Resource& r) {
    std::string out;
    Put(out, static_cast<uint32_t>(r.flags));
    Put(out, static_cast<uint32_t>(r.id));
    Put(out, static_cast<uint32_t>(r.type));
    if (HasStrings(r.type)) {
        PutS(out, r.path);
        PutS(out, r.name);
        PutS(out, r.path2);
    }
    return out;
}

inline std::string EventBytes(const Event& e) {
    std::string out;
    Put(out, static_cast<uint32_t>(e.flags));
    Put(out, static_cast<uint32_t>(e.id));
    Put(out, static_cast<uint32_t>(e.action));
    PutF(out, e.end);
    PutF(out, e.start);
    Put(out, static_cast<uint32_t>(e.target));
    Put(out, static_cast<uint32_t>(e.params.size()));
    for (const Param& p : e.params)
        out += static_cast<char>(p.kind);
    for (const Param& p : e.params) {
        if (p.kind == 0)
            Put(out, p.bits);
        else
            PutS(out, p.text);
    }
    return out;
}

inline std::string File(const Package& p) {
    std::string out;
    Put(out, static_cast<uint32_t>(p.word0));
    Put(out, static_cast<uint32_t>((p.hasDescription ? 2 : 0) | (p.hasLength ? 1 : 0) | p.extraFlags));
    Put(out, static_cast<uint32_t>(p.resources.size()));
    Put(out, static_cast<uint32_t>(p.events.size()));
    if (p.hasDescription)
        PutS(out, p.description);
    if (p.hasLength)
        PutF(out, p.length);
    for (const Resource& r : p.resources)
        out += ResourceBytes(r);
    for (const Event& e : p.events)
        out += EventBytes(e);
    return out;
}

// An event with number parameters.
inline Event Ev(int32_t id, int32_t action, int32_t target, float start, float end, int32_t flags,
                std::initializer_list<float> params) {
    Event e;
    e.id = id;
    e.action = action;
    e.target = target;
    e.start = start;
    e.end = end;
    e.flags = flags;
    for (float f : params)
        e.params.push_back(Param::F(f));
    return e;
}

// Motion toward a target: scale, rotation (x, y, z, w) and position as the ten parameters.
inline Event Move(int32_t id, int32_t target, float start, float end, int32_t flags, float x, float y, float z,
                  float scale = 1.0f) {
    return Ev(id, kMotion, target, start, end, flags, {scale, scale, scale, 0, 0, 0, 1, x, y, z});
}

}  // namespace effectwrite
