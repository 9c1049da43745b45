#pragma once
// Particle emitters: a PEmitter runs one emitter definition, emitting particles at a random rate
// while its life lasts and moving, fading, tinting, scaling, animating and retiring them each
// frame. Every particle shows a clone of the definition's template object: a billboard, or another
// emitter whose own particles make trails. Emitters and particles come from the fixed pools.
#include "engine/EngineMath.h"
#include "engine/RefCount.h"
#include "engine/draw/Renderable.h"

#include <utility>
#include <vector>

struct TEmitterData;

namespace D3D_Engine {

class BillBoard;
class PEmitter;
struct TEmitterParams;
class Particle;

// Told about every step of chosen particles.
class ParticleCallback {
public:
    virtual ~ParticleCallback() = default;
    virtual void OnParticle(PEmitter* emitter, Particle* particle, DWORD userData) = 0;
};
typedef void (*ParticleCallbackFunction)(PEmitter* emitter, Particle* particle, DWORD userData);

// The forces acting on particles. One process-wide instance (GetDefaultEnvironment) is used.
class Environment : public CRenderable {
public:
    static Environment* CreateNew();
    _POINT3 GetGravity() const { return m_vGravity; }
    _POINT3 GetWind() const { return m_vWind; }
    void SetGravity(const _POINT3& g) { m_vGravity = g; }
    void SetWind(const _POINT3& w) { m_vWind = w; }

private:
    _POINT3 m_vGravity{0.0f, 0.0f, -9.8f};
    _POINT3 m_vWind{0.0f, 0.0f, 0.0f};
};

// Gravity (0, 0, -9.8) and no wind until changed.
Environment* GetDefaultEnvironment();

// What a particle carries: plain values, so that an emitter can keep its particles side by side
// in one array and move them within it. The fields every walk reads come first, together.
struct ParticleState {
    CRenderable* m_pObject = nullptr;
    float m_fLife = 0.0f;
    bool m_bOrbit = false;
    _POINT3 m_vAxis;
    _POINT3 m_vDirection;
    float m_fSpeed = 0.0f;
    float m_fRotateSpeed = 0.0f;
    _POINT3 m_vPosition;
    _POINT3 m_vOrbitPosition;
    _POINT3 m_vPrevPosition;
    _POINT3 m_vOrbitTangent;
    _POINT3 m_vScale;
    _POINT3 m_vScaleRate;
    float m_fHalfLife = 0.0f;
    float m_fAlphaRate1 = 0.0f, m_fAlphaRate2 = 0.0f;
    _POINT3 m_vColorRate;
    int32_t m_iShakeMode = 0;
    float m_fShake[4] = {0, 0, 0, 0};
    int32_t m_iEnvMode = 0;
    float m_fEnvFactor = 0.0f;
    float m_fFrame = 0.0f;
    float m_fFrameRate = 0.0f;
    ParticleCallback* m_pCallback = nullptr;
    ParticleCallbackFunction m_pCallbackFunction = nullptr;
    DWORD m_dwUserData = 0;
};

// A particle owns its object. An emitter's particles live in the emitter's array, each holding one
// place of the particle pool, which bounds how many particles the process has at once; a particle
// made alone (CreateNew) lives in the pool's storage itself. Moving a particle hands its object
// and its pool place over; assigning from one swaps the two particles.
class Particle : public RefCount, public ParticleState {
public:
    // A particle on its own, from the pool; null when the pool is missing or empty.
    static Particle* CreateNew();
    Particle() = default;
    Particle(const Particle&) = delete;
    Particle(Particle&& other) noexcept;
    Particle& operator=(Particle&& other) noexcept;
    ~Particle() override;
    int32_t Release() override;

private:
    friend class PEmitter;
    // The pool place an emitter's particle holds (null for a particle made alone).
    Particle* m_pPoolPlace = nullptr;
};

class PEmitter : public CRenderable {
public:
    ~PEmitter() override;
    int32_t Release() override;
    bool SetRenderableState(int selector, DWORD value) override;
    void SetTransform(const D3DXMATRIX* matrix) override;
    void Transform(const D3DXMATRIX* matrix) override;
    CRenderable* Clone() override;
    // Whether the emitter is still emitting.
    bool Update(float timeStep) override;
    bool Render(void* param, float value = 1.0f) override;
    int Load(FILE* file, void* args) override;
    UINT GetStorageSupport() override;

    // 1 when the file's definition (empty path: a default one) was taken; 0 otherwise.
    int SetEmitterFile(const wchar_t* path);
    int SetEmitterData(int index);
    TEmitterData* GetEmitterData() const;
    int Shoot(float t, float subStep);
    int ShootAt(float t, const _POINT3& first, const _POINT3& second, float subStep);
    int ShootCount(int count, float t);
    void UpdateParticle(float t);
    void ClearParticles();
    void SetParticleCallback(ParticleCallbackFunction function, ParticleCallback* object, int mode, float n);
    void SetUserData(DWORD data) { m_dwUserData = data; }

    UINT GetLiveCount() const { return static_cast<UINT>(m_Particles.size()); }
    int GetKeptCount() const { return m_iKeptCount; }
    float GetRemainingLife() const { return m_fLife; }
    // The particles in drawing (and update) order.
    struct ParticleRange {
        Particle* first;
        Particle* last;
        Particle* begin() const { return first; }
        Particle* end() const { return last; }
    };
    ParticleRange Particles() { return {m_Particles.data(), m_Particles.data() + m_Particles.size()}; }
    const _POINT3& GetOrigin() const { return m_vOrigin; }
    const _POINT3& GetDirection() const { return m_vDirection; }
    float GetEmitterScale() const { return m_fScale; }

private:
    friend CRenderable* CreatePEmitter();
    PEmitter();

    int Emit(int n, float subStep, const _POINT3* first, const _POINT3* second);
    // The steps of a particle's birth in Emit, in the order they draw random numbers. The new
    // particle holds a clone of the emitter's object (null when either cannot be made).
    Particle* NewParticle(const TEmitterData* d, float life);
    void StartColour(Particle* p, const TEmitterParams& P, float life);
    // Places the particle; returns the origin it was shot from.
    _POINT3 PlaceAtBirth(Particle* p, const TEmitterData* d, const _POINT3* first, const _POINT3* second);
    // 1 at the origin falling to 0 at the falloff radius (1 without one).
    float FalloffAt(const TEmitterParams& P, const _POINT3& origin, const _POINT3& point, bool along) const;
    void AimInCone(Particle* p, const TEmitterParams& P);
    void StartMotion(Particle* p, const TEmitterParams& P, bool board, float falloff);
    void StartShake(Particle* p, const TEmitterParams& P);
    void StartFrames(Particle* p, const TEmitterParams& P, float life);
    void StartBoardLook(BillBoard* bb, const TEmitterParams& P);
    void StartAxis(Particle* p, BillBoard* bb, const TEmitterParams& P);
    // Gives the particle the emitter's callback when the callback mode picks it.
    void OfferCallback(Particle* p, int* chosen);
    void RunBackward(Particle* p, BillBoard* bb, const TEmitterParams& P, float life);
    // Moves the newest particle (the array's last) to a random place of the drawing order.
    void Adopt();
    void Step(Particle* p, float t, const TEmitterData* d);
    void Rebirth(Particle* p, float t, const TEmitterData* d);
    // Removes the particle at i; the array's last particle takes its place.
    void Retire(size_t i);
    // Exchanges the places of two particles in the drawing order.
    void SwapPlaces(size_t a, size_t b);
    // Asks the memory for the object of the particle a walk is about to reach.
    void PrefetchAhead(size_t i) const;

    int32_t m_iDataIndex = -1;
    float m_fLife = -1.0f;
    // Every live (or kept) particle, side by side in drawing order. A new particle takes a random
    // place in it and the particle there moves to the end; a retired one's place goes to the last.
    // Billboards stay with the places (what they show moves with the particle), so that a walk
    // meets them in the order the pool handed them out.
    std::vector<Particle> m_Particles;
    int32_t m_iKeptCount = 0;
    _POINT3 m_vDirection{0.0f, 0.0f, 1.0f};
    _POINT3 m_vOrigin;
    _POINT3 m_vPrevOrigin;
    D3DXMATRIX m_ToAxis;
    D3DXMATRIX m_FromAxis;
    float m_fScale = 1.0f;
    ParticleCallback* m_pCallback = nullptr;
    ParticleCallbackFunction m_pCallbackFunction = nullptr;
    int32_t m_iCallbackMode = 0;
    float m_fCallbackN = 0.0f;
    DWORD m_dwUserData = 0;
};

// An emitter from the pool, or null when the pool is missing or empty.
CRenderable* CreatePEmitter();
// The creator registered under "PEmitter".
CRenderable* CreatePEmitterRenderable();

}  // namespace D3D_Engine
