#pragma once
// Effect packages: a small timeline of elements authored as one file (meshes, particle emitters,
// ribbon strips, link boards, animated skeletons, screen textures, sounds, nested packages, camera
// shakes and named target points) and a list of timed events that move, fade, attach, start and stop
// them. A package is loaded from its file (scene/effectpackage/EffectPackageReader.h), copied, played on its own
// clock by Update, placed by SetTransform and drawn by BeginRender, Render and EndRender.
//
// Packages take no locks: a package, its elements and its nested packages are used by one thread
// (the main thread in practice). Matrices use row vectors; quaternions are (x, y, z, w).
#include "engine/EngineMath.h"
#include "scene/SceneContent.h"
#include "scene/particles/PEmitter.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace D3D_Engine {

class CEffectPackage;
class CLinkboard;
class CMesh;
class CStrip;
class Sound;
struct SURFACE;

// Element kinds (resource types).
enum : int32_t {
    EFFECT_NONE = 0,
    EFFECT_MESH = 1,
    EFFECT_EMITTER = 2,
    EFFECT_SKELETON = 3,
    EFFECT_STRIP = 4,
    EFFECT_LINKBOARD = 7,
    EFFECT_SCREENTEXTURE = 8,
    EFFECT_TARGET = 9,
    EFFECT_PACKAGE = 10,
    EFFECT_SOUND = 11,
    EFFECT_CAMERASHAKE = 12,
    EFFECT_TYPE_COUNT = 13,
};

// Event flags shared by every action.
enum : int32_t { EFFECTEVENT_DURATION = 2, EFFECTEVENT_DISABLED = 4 };

// Told about events of action 15: the event's start time, the package, the event's target field,
// its id, its first parameter and the package's user value.
class PackageEventCallback {
public:
    virtual ~PackageEventCallback() = default;
    virtual void OnEffectEvent(float startTime, CEffectPackage* package, int32_t target, int32_t id, int32_t param,
                               int32_t userValue) = 0;
};
typedef void (*EffectEventFunction)(float startTime, CEffectPackage* package, int32_t target, int32_t id, int32_t param,
                                    int32_t userValue);

// Told about the particles of emitters set to report them (action 9): the package's time, the
// package, the emitter, the particle, the emitter's user value and the package's user value.
class PackageParticleCallback {
public:
    virtual ~PackageParticleCallback() = default;
    virtual void OnEffectParticle(float time, CEffectPackage* package, PEmitter* emitter, Particle* particle,
                                  DWORD emitterUserValue, int32_t userValue) = 0;
};
typedef void (*EffectParticleFunction)(float time, CEffectPackage* package, PEmitter* emitter, Particle* particle,
                                       DWORD emitterUserValue, int32_t userValue);

// The command block of a resource: what start, stop and settings events leave for the update.
struct PackageCommand {
    int32_t iWord = 0;       // command or option word
    int32_t iInt[4] = {};    // screen texture: x, y, width, height
    int32_t iShown[2] = {};  // screen texture: displayed width and height
    int32_t iWord2 = 0;      // unused by playback
    float fValue0 = 0.0f;    // emission amount, frames per second, or command time
    float fValue1 = 0.0f;    // frame counter, or command value
    float fOption[3] = {};   // screen texture options
    int32_t iWords[3] = {};  // unused by playback
};

// One element of a package. Every resource is owned by its package's id map; parents, children,
// link targets and motion targets point at resources of the same package.
struct PackageResource {
    PackageResource();
    PackageResource(const PackageResource&) = delete;
    PackageResource& operator=(const PackageResource&) = delete;
    ~PackageResource();

    int32_t iFlags = 0;
    int32_t iId = 0;
    int32_t iType = 0;
    std::wstring strPath;   // lower-case; empty = none
    std::string strName;    // lower-case; empty = none
    std::wstring strPath2;  // lower-case; empty = none
    PackageCommand Command;

    // The element object; only the one of the resource's type is ever set.
    CMesh* pMesh = nullptr;
    PEmitter* pEmitter = nullptr;
    TBoneGroupHandle* pSkeleton = nullptr;
    CStrip* pStrip = nullptr;
    CLinkboard* pLinkboard = nullptr;
    SURFACE* pSurface = nullptr;
    CEffectPackage* pPackage = nullptr;
    Sound* pSound = nullptr;

    int32_t iWorldFollow = 0;  // 0 follows the package's world matrix, -1 does not
    PackageResource* pLinkTarget = nullptr;
    PackageResource* pParent = nullptr;
    int32_t iParentBone = -1;
    D3DXMATRIX Local, RelativeWorld, World;
    _POINT3 vRelTranslation, vPosition;
    const _POINT3* pPositionTarget = nullptr;
    _POINT3 vOwnPositionTarget;
    _POINT4 qRelRotation, qRotation;
    const _POINT4* pRotationTarget = nullptr;
    _POINT4 qOwnRotationTarget;
    _POINT3 vRelScale, vScale;
    const _POINT3* pScaleTarget = nullptr;
    _POINT3 vOwnScaleTarget;
    _POINT3 vLook;
    float fVolume = 1.0f;
    float fMotionTime = -1.0f;
    float fAlpha = 1.0f, fTargetAlpha = 1.0f, fAlphaFadeTime = -1.0f;
    float vColor[3] = {1, 1, 1}, vTargetColor[3] = {1, 1, 1};
    float fColorFadeTime = -1.0f;
    int32_t iAttachFlags = 0, iMotionFlags = 0, iWorldFilterFlags = 0, iRenderFlags = 0;
    float fSpeed = 1.0f, fTargetSpeed = 1.0f, fSpeedFadeTime = -1.0f;
    float fShakeRange = 0.0f, fShakeTime = 0.0f;
    float vShakeOffset[3] = {}, vShakeAngle[3] = {};
    float fShakePeriod = 0.0f;
    float vOffsetRange[3][2] = {}, vAngleRange[3][2] = {};
    std::map<uint32_t, PackageResource*> Children;
    int32_t iCreateFailed = 0;

    // Whether the element object exists.
    bool HasObject() const;
    // Creates the element object from the resource's files (1), or sets the failed flag (0). Types
    // without objects create nothing and answer 1.
    int CreateObject();
    void DestroyObject();

    // Playback (scene/effectpackage/PackagePlayback.cpp). Update advances the element by `seconds` under the
    // package's world matrix (null: the element does not follow one); mode 1 is a seek.
    void Update(float seconds, const D3DXMATRIX* packageWorld, int mode);
    // The steps of Update, in order: motion toward the targets (while one runs), the fades of
    // alpha, colour and speed, the shake (while it lasts), the relative world matrix, the world
    // matrix (true when it changed), and the advance of the element itself.
    void MoveTowardTargets(float seconds);
    void RunFades(float seconds, bool* alphaChanged, bool* speedChanged);
    void RunShake(float seconds, const D3DXMATRIX* packageWorld);
    void UpdateRelativeWorld();
    bool UpdateWorld(const D3DXMATRIX* packageWorld);
    void UpdateElement(float seconds, int mode, bool worldChanged, bool alphaChanged, bool speedChanged);
    // Carries out pending nested-package and sound commands at package time `time`; bit 0 set while
    // something in the subtree is alive (a shaking camera, a live nested package), bit 1 while a
    // screen texture shows.
    int UpdateCommands(float time);
    void Render(DWORD flags, float alpha);
    // begin true moves the current camera by a running camera shake, false moves it back.
    void BeginRender(DWORD flags, float alpha, bool begin);
    void Reset(int full);
    void FinishElement();
    void SetVolume(float volume);
    // The number of elements in this subtree still showing something.
    int CountLive() const;
};

struct PackageParam {
    uint32_t dwBits = 0;  // the 4-byte value (float or integer)
    std::string strText;  // a string parameter; empty = none
    float F() const;
    int32_t I() const;
};

struct PackageEvent {
    int32_t iFlags = 0;
    int32_t iId = 0;
    int32_t iAction = 0;
    float fEndTime = 0.0f;
    int32_t iTarget = 0;
    PackageParam Params[16];
    float fStartTime = 0.0f;
    uint8_t bKinds[16] = {};
    int32_t iParamCount = 0;
    int32_t iMark = 0;  // fired / refused
    // Parameter i as a float (0 beyond the count).
    float P(int i) const { return i < iParamCount ? Params[i].F() : 0.0f; }
};

class CEffectPackage : public ParticleCallback {
public:
    CEffectPackage();
    CEffectPackage(const CEffectPackage&) = delete;
    CEffectPackage& operator=(const CEffectPackage&) = delete;
    ~CEffectPackage() override;

    // ---- Files (scene/effectpackage/EffectPackage.cpp) ----
    // 1 when read; 0 for a null or empty path, a file that cannot be opened (silently) or a
    // malformed file (with a one-line message; the package is then left as it was). Nested
    // packages that lead back to a file being loaded, directly or through others, are dropped.
    int Load(const wchar_t* path);
    // The same from the bytes of a package file; `path` is kept as the package's path (and names it
    // in the message). Element files are still read from the file system.
    int LoadMemory(const wchar_t* path, const uint8_t* bytes, size_t size);
    // Back to the empty state (every element destroyed).
    void Clear();
    // A package sharing nothing with this one, every element created anew from its files; null
    // when memory runs out.
    CEffectPackage* Clone() const;
    // The number of resources of `type` (0..12), 0 beyond.
    int GetParam(uint32_t type) const;

    // ---- Playback (scene/effectpackage/PackagePlayback.cpp) ----
    void Play(int loop, float startTime);
    // Mode 1 rewinds at once; any other mode lets the elements run out.
    void Stop(int mode);
    // Advances the clock by `seconds`; mode 1 is a seek (event callbacks stay silent). Event
    // callbacks may stop, rewind or replay the package (the update then ends there) but must not
    // clear, reload or free it while it updates.
    void Update(float seconds, int mode);
    void Rewind(float time, int full);
    void ResetSchedule(float time);
    void Finish();
    // The greatest end time of an enabled event; 0 without events.
    float GetLength() const;
    int IsPlaying() const { return m_bPlaying; }
    // -1 while playing, else the elements still showing something.
    int IsLive() const;
    void SetTransform(const D3DXMATRIX* world);
    int SetTargetPos(const char* name, const D3DXMATRIX* matrix);
    void SetVolume(float volume);
    void SetEventCallback(EffectEventFunction function, PackageEventCallback* object);
    void SetParticleCallback(EffectParticleFunction function, PackageParticleCallback* object);
    void SetUserValue(int32_t value) { m_iUserValue = value; }
    void SetLoop(int loop) { m_iLoop = loop; }
    void Render(DWORD flags, float alpha);
    // Draws the package's showing screen textures through the engine's 2D blit (an open 2D pass is
    // needed); the number drawn. RenderEffectPackageScreenTextures draws those of every package.
    int RenderScreenTextures(float alpha);
    void BeginRender(DWORD flags, float alpha);
    void EndRender(DWORD flags, float alpha);
    void OnParticle(PEmitter* emitter, Particle* particle, DWORD userData) override;

    // ---- State ----
    bool IsAlive() const { return m_bAlive != 0; }
    // Whether a screen texture shows: set by the last update and updated since the overlay last drew.
    bool HasScreenTexture() const;
    float GetTime() const { return m_fTime; }
    float GetFixedLength() const { return m_fFixedLength; }
    float GetLengthInUse() const { return m_fLengthInUse; }
    int GetLoop() const { return m_iLoop; }
    float GetVolume() const { return m_fVolume; }
    const D3DXMATRIX& GetTransform() const { return m_World; }
    const std::wstring& GetPath() const { return m_strPath; }
    const std::string* GetDescription() const { return m_bDescription ? &m_strDescription : nullptr; }
    uint32_t GetNextId() const { return m_dwNextId; }
    PackageResource* GetResource(int32_t id);
    const std::map<uint32_t, PackageResource*>& GetResources() const { return m_Resources; }
    const std::multimap<float, PackageEvent*>& GetEvents() const { return m_Events; }
    PackageResource& GetRoot() { return m_Root; }

private:
    friend struct PackageResource;
    int LoadBytes(const wchar_t* path, const std::string& narrowPath, const uint8_t* bytes, size_t size);
    // Enters a new resource as loading does; false when it was dropped (and freed).
    bool AddResource(std::unique_ptr<PackageResource> resource);
    void UpdateTop(float seconds, int mode, bool fold);
    void RunEvent(PackageEvent& event, int mode);
    void ActionAttach(PackageResource& r, PackageEvent& e);
    void ActionWorldFollow(PackageResource& r, const PackageEvent& e);
    void ActionMotion(PackageResource& r, const PackageEvent& e, float duration);
    void ActionStart(PackageResource& r, const PackageEvent& e);
    void ActionSettings(PackageResource& r, const PackageEvent& e);
    void ActionBinding(PackageResource& r, const PackageEvent& e);
    void ActionShake(PackageResource& r, const PackageEvent& e);
    // Whether `candidate` lies in the subtree below `r`.
    static bool IsDescendant(const PackageResource& r, const PackageResource* candidate);
    template <typename Fn>
    void ForTopLevel(Fn fn);

    uint8_t m_bAlive = 0;
    uint8_t m_bScreenTexture = 0;
    // The overlay round of the last update: a package whose timeline stood still since the
    // overlay last drew (its owner's scene parked, its effect or owner gone without stopping it)
    // shows no screen texture.
    uint32_t m_uUpdatedForOverlay = 0;
    std::wstring m_strPath;
    bool m_bDescription = false;
    std::string m_strDescription;
    D3DXMATRIX m_World;
    float m_fFixedLength = -1.0f;
    int32_t m_iLoop = 0;
    float m_fLengthInUse = 0.0f;
    float m_fTime = 0.0f;
    std::map<uint32_t, PackageResource*> m_Resources;  // owned
    std::multimap<float, PackageEvent*> m_Events;      // owned
    std::multimap<float, PackageEvent*> m_Schedule;
    std::map<std::string, PackageResource*> m_Targets;
    uint32_t m_dwNextId = 0;
    std::multimap<float, PackageEvent*>::iterator m_Cursor;
    uint32_t m_dwScheduleGeneration = 0;  // changes whenever the cursor is moved back
    PackageResource m_Root;
    uint8_t m_bPlaying = 0;
    float m_fVolume = 1.0f;
    PackageEventCallback* m_pEventObject = nullptr;
    EffectEventFunction m_pEventFunction = nullptr;
    PackageParticleCallback* m_pParticleObject = nullptr;
    EffectParticleFunction m_pParticleFunction = nullptr;
    int32_t m_iUserValue = 0;
    int32_t m_iTypeCount[EFFECT_TYPE_COUNT] = {};
};

// Draws the screen textures of every package that shows one, in the order the packages were
// made: the frame overlay's pass before the GUI. Needs an open 2D pass; main thread. The number
// drawn. A picture is drawn once for each update of its package: what is not updated again before
// the next call shows nothing there.
int RenderEffectPackageScreenTextures();
// The overlay round updates belong to (main thread).
uint32_t EffectPackageOverlayRound();
// Whether some package shows a screen texture (a pass need not be opened for none).
bool EffectPackageScreenTexturesShowing();
// Enters a package into (or takes it out of) the set the function above visits; done by the
// package's constructor and destructor.
void RegisterScreenTexturePackage(CEffectPackage* package, bool add);

// A new package (empty, rewound), loaded from `path` when one is given; null when the load fails.
CEffectPackage* CreateEffectPackage(const wchar_t* path);
// Clears and destroys the package; null is ignored.
void FreeEffectPackage(CEffectPackage* package);

// The lower-cased path of a resource record resolved against `base` (the current directory,
// lower-cased, ending in a separator): kept when it begins with '/', a drive or '\' followed by a
// separator; otherwise joined to `base` without one leading '\'. Empty for an empty path.
std::wstring ResolveEffectPath(const std::wstring& base, const std::string& path);

}  // namespace D3D_Engine
