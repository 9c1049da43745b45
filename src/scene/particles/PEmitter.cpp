/*
 * Runs a particle emitter: it spawns particles from shared emitter data, steps them each frame and
 * draws the renderable that each particle owns, which may itself be an emitter. Update ages the
 * live particles first and then shoots new ones through ShootAt and Emit. Emit builds a particle
 * at the end of m_Particles, fills it in a fixed order and gives it a first partial step. Step
 * moves a particle and pushes its colour, scale and position into its object, and Render draws
 * from those objects. Nothing is emitted until an emitter data index is set; that data is
 * reference counted.
 */
#include "scene/particles/PEmitter.h"

#include "engine/Engine.h"
#include "engine/EngineResourcePool.h"
#include "engine/PointMath.h"
#include "scene/particles/BillBoard.h"
#include "scene/particles/EmitterData.h"
#include "scene/particles/ParticleSystem.h"
#include "scene/shape/GeometryHelpers.h"
#include "scene/shape/Shape.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace D3D_Engine {

namespace {

// The factor is 2^-31, so the result spans 0 to 1 where RAND_MAX is 2147483647. The largest values
// round up in the cast to float, so exactly 1.0 can come out.
float Rnd() {
    return static_cast<float>(std::rand()) * (1.0f / 2147483648.0f);
}

// rand() mod k, 0 when k is not positive.
int RandMod(int32_t k) {
    return k > 0 ? std::rand() % k : 0;
}

// Row vector times matrix, so the basis vectors are the matrix rows. The translation in row four
// is left out, which suits directions; Mul4 adds it for points.
_POINT3 Mul3(const _POINT3& v, const D3DXMATRIX& m) {
    return _POINT3(v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
                   v.x * m._13 + v.y * m._23 + v.z * m._33);
}

_POINT3 Mul4(const _POINT3& v, const D3DXMATRIX& m) {
    return Mul3(v, m) + _POINT3(m._41, m._42, m._43);
}

_POINT3 P3(const float* v) {
    return _POINT3(v[0], v[1], v[2]);
}

// The rotation taking unit vector `from` onto `to` normalised; identity when parallel, a half turn
// about Y when opposite.
D3DXMATRIX RotationBetween(const _POINT3& from, const _POINT3& to) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    const _POINT3 n = Normalised(to);
    if (!MatrixFrom2Vector(from, n, &m)) {
        // Set again in case the failed call has already written into m.
        D3DXMatrixIdentity(&m);
        // Callers pass the Z axis as one of the two vectors, so opposite means (0,0,1) against
        // (0,0,-1). Negating x and z maps one onto the other.
        if (from * n < 0.0f) {
            m._11 = -1.0f;
            m._33 = -1.0f;
        }
    }
    return m;
}

D3DXMATRIX ZToAxis(const _POINT3& axis) {
    return RotationBetween(_POINT3(0, 0, 1), axis);
}

// Wraps the whole degrees and adds the fraction back: 725.5 gives 725 mod 360 = 5, then 5.5. The
// sign is kept, so -725.5 gives -5.5 and the result lies between -360 and 360.
float ReduceDegrees(float a) {
    const float whole = std::trunc(a);
    return std::fmod(whole, 360.0f) + (a - whole);
}

float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// The float travels as its raw bits in a DWORD, not as a converted number.
// PEmitter::SetRenderableState copies the bits back the same way, so both ends must agree.
void SetAlpha(CRenderable* object, float alpha) {
    DWORD bits;
    std::memcpy(&bits, &alpha, sizeof(bits));
    object->SetRenderableState(RS_ALPHA, bits);
}

// Inline: the step calls it for every particle every frame.
[[gnu::always_inline]] inline DWORD ColourOf(float r, float g, float b) {
    // Clamped to 0..1 first (NaN gives 0), so the truncation needs none of TruncToInt32's range
    // checks: this runs for every particle every frame.
    const auto byte = [](float v) {
        const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        return static_cast<DWORD>(static_cast<int32_t>(clamped * 255.0f));
    };
    // The top byte is fixed at FF because opacity is held apart, in m_fAlpha. A channel of 0.5
    // becomes 127, since 127.5 is truncated.
    return 0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// byte / 255.0f for every byte, exactly as the division gives it (computed by the compiler):
// the step would otherwise divide three times per particle per frame.
constexpr std::array<float, 256> kByteToUnit = [] {
    std::array<float, 256> unit{};
    for (int b = 0; b < 256; ++b)
        unit[static_cast<size_t>(b)] = static_cast<float>(b) / 255.0f;
    return unit;
}();

// Splits a velocity into a unit direction and a speed.
void SetVelocity(Particle* p, const _POINT3& velocity) {
    p->m_fSpeed = Length(velocity);
    // At zero speed the old direction stays, which avoids dividing by zero and leaves a usable
    // heading.
    if (p->m_fSpeed > 0.0f)
        p->m_vDirection = velocity / p->m_fSpeed;
}

}  // namespace

// ---- Environment ----

Environment* Environment::CreateNew() {
    return new (std::nothrow) Environment();
}

Environment* GetDefaultEnvironment() {
    // Built at the first call and shared by later callers; nothing here deletes it.
    static Environment* const environment = new Environment();
    return environment;
}

// ---- Particle ----

Particle* Particle::CreateNew() {
    // Constructs the particle inside pool storage, so it must end through Release and not through
    // delete. A null result means there is no pool or no free place.
    ClassPool<Particle>* pool = GetParticlePool();
    if (!pool)
        return nullptr;
    Particle* storage = pool->Alloc();
    return storage ? new (storage) Particle() : nullptr;
}

// Runs when m_Particles grows. The source gives up its object and pool place, so its destructor
// releases neither a second time; noexcept lets the vector move elements instead of copying them.
Particle::Particle(Particle&& other) noexcept
    : RefCount(other), ParticleState(other), m_pPoolPlace(other.m_pPoolPlace) {
    other.m_pObject = nullptr;
    other.m_pPoolPlace = nullptr;
}

// Swaps instead of releasing, so both sides still own exactly one object and one place afterwards.
// The reference counts are not exchanged. SwapPlaces relies on this through std::swap.
Particle& Particle::operator=(Particle&& other) noexcept {
    std::swap(static_cast<ParticleState&>(*this), static_cast<ParticleState&>(other));
    std::swap(m_pPoolPlace, other.m_pPoolPlace);
    return *this;
}

// Gives back both things a particle holds: its reference on the object and the place NewParticle
// reserved in the pool.
Particle::~Particle() {
    if (m_pObject)
        m_pObject->Release();
    m_pObject = nullptr;
    if (m_pPoolPlace) {
        // A pool released since (see ReleaseParticle) is not given the place back.
        ClassPool<Particle>* pool = GetParticlePool();
        if (pool && pool->Owns(m_pPoolPlace))
            pool->Free(m_pPoolPlace);
        m_pPoolPlace = nullptr;
    }
}

int32_t Particle::Release() {
    const int32_t count = --m_iRefCount;
    if (count != 0)
        return count;
    // Storage of a pool released since (see ReleaseParticle) stays valid but is not reused.
    ClassPool<Particle>* pool = GetParticlePool();
    // The destructor is called by hand because the storage belongs to the pool; only afterwards
    // may the place be handed out again.
    this->~Particle();
    if (pool && pool->Owns(this))
        pool->Free(this);
    return 0;
}

// ---- PEmitter ----

CRenderable* CreatePEmitter() {
    ClassPool<PEmitter>* pool = GetEmitterPool();
    if (!pool)
        return nullptr;
    PEmitter* storage = pool->Alloc();
    return storage ? new (storage) PEmitter() : nullptr;
}

CRenderable* CreatePEmitterRenderable() {
    return CreatePEmitter();
}

PEmitter::PEmitter() {
    // The query flag is what UpdateParticle and Render test to recognise a child emitter among the
    // particles' objects.
    m_dwType = EPEmitter;
    m_dwQueryFlag = EPEmitter;
    D3DXMatrixIdentity(&m_ToAxis);
    D3DXMatrixIdentity(&m_FromAxis);
}

PEmitter::~PEmitter() {
    ClearParticles();
}

int32_t PEmitter::Release() {
    const int32_t count = --m_iRefCount;
    if (count != 0)
        return count;
    // The destructor does not drop the reference on the emitter data, so it is dropped here,
    // before the object is destroyed.
    if (m_iDataIndex >= 0)
        ReleaseEmitterData(static_cast<UINT>(m_iDataIndex));
    m_iDataIndex = -1;
    // Storage of a pool released since (see ReleaseParticle) stays valid but is not reused.
    ClassPool<PEmitter>* pool = GetEmitterPool();
    this->~PEmitter();
    if (pool && pool->Owns(this))
        pool->Free(this);
    return 0;
}

// Only the emitter's own parameters change. Particles already alive keep their look; later ones
// are multiplied by the new alpha in StartColour.
bool PEmitter::SetRenderableState(int selector, DWORD value) {
    if (selector == RS_ALPHA) {
        std::memcpy(&m_BaseParam.m_fAlpha, &value, sizeof(float));
        return true;
    }
    if (selector == RS_DIFFUSE) {
        m_BaseParam.m_dwColor = value;
        return true;
    }
    return false;
}

// A negative index stands for no data. Callers check for null, so an emitter without data simply
// emits nothing.
TEmitterData* PEmitter::GetEmitterData() const {
    return m_iDataIndex >= 0 ? GetEmitterDataByIndex(static_cast<UINT>(m_iDataIndex)) : nullptr;
}

int PEmitter::SetEmitterFile(const wchar_t* path) {
    if (!path)
        return 0;
    const int index = AcquireEmitterData(path);
    if (index < 0 || !SetEmitterData(index))
        return 0;
    // SetTransform writes m_Transform while it still reads the matrix passed in, so it needs a
    // copy. The call is needed because SetEmitterData has just reset origin and direction to their
    // untransformed values.
    const D3DXMATRIX own = m_Transform;
    SetTransform(&own);
    return 1;
}

// Takes over a reference the caller already holds, from AcquireEmitterData or AddRefEmitterData,
// and adds none itself. It also restarts the emitter's life.
int PEmitter::SetEmitterData(int index) {
    if (index < 0)
        return 0;
    TEmitterData* d = GetEmitterDataByIndex(static_cast<UINT>(index));
    if (!d)
        return 0;
    m_vDirection = P3(d->P.OriDir);
    m_vOrigin = P3(d->P.OriPos);
    m_ToAxis = RotationBetween(Normalised(m_vDirection), _POINT3(0, 0, 1));
    // The transpose of a rotation is its inverse, so m_FromAxis turns Z back onto the emitter's
    // direction. AimInCone depends on this.
    D3DXMatrixTranspose(&m_FromAxis, &m_ToAxis);
    m_fLife = d->P.EmitterLife;
    m_iDataIndex = index;
    return 1;
}

// Places the emitter in the world. Does nothing until emitter data is set, because origin and
// direction are worked out from it.
void PEmitter::SetTransform(const D3DXMATRIX* matrix) {
    const TEmitterData* d = GetEmitterData();
    if (!d || !matrix)
        return;
    const D3DXMATRIX& m = *matrix;
    m_vPrevOrigin = m_vOrigin;
    const _POINT3 z(m._31, m._32, m._33);
    // A Z row whose length is off by 0.1 or more is taken as scaled, and the matrix is rebuilt
    // from the Z direction and the translation alone. A length of 1.05 keeps the matrix as given;
    // a length of 2 rebuilds it, and any turn about Z is lost.
    if (std::fabs(Length(z) - 1.0f) >= 0.1f) {
        m_Transform = ZToAxis(z);
        m_Transform._41 = m._41;
        m_Transform._42 = m._42;
        m_Transform._43 = m._43;
    } else {
        m_Transform = m;
    }
    // Worked out afresh from the emitter data and not from the last origin, so repeated calls do
    // not add up.
    m_vOrigin = Mul4(P3(d->P.OriPos), m_Transform);
    m_vDirection = Mul3(P3(d->P.OriDir), m_Transform);
    m_ToAxis = RotationBetween(Normalised(m_vDirection), _POINT3(0, 0, 1));
    D3DXMatrixTranspose(&m_FromAxis, &m_ToAxis);
    // Measured on the matrix passed in, because m_Transform may just have lost its scale. The
    // longest row wins, so uneven scaling becomes one uniform factor.
    const float rows[3] = {Length(_POINT3(m._11, m._12, m._13)), Length(_POINT3(m._21, m._22, m._23)),
                           Length(_POINT3(m._31, m._32, m._33))};
    m_fScale = std::fmax(rows[0], std::fmax(rows[1], rows[2]));
}

void PEmitter::Transform(const D3DXMATRIX*) {}

// The copy shares the emitter data by taking another reference and starts with a full life. Live
// particles, callbacks and the alpha set on this emitter are not carried over.
CRenderable* PEmitter::Clone() {
    auto* copy = static_cast<PEmitter*>(CreatePEmitter());
    if (!copy)
        return nullptr;
    if (m_iDataIndex >= 0 && AddRefEmitterData(static_cast<UINT>(m_iDataIndex)) >= 0)
        copy->SetEmitterData(m_iDataIndex);
    copy->SetTransform(&m_Transform);
    return copy;
}

int PEmitter::Load(FILE*, void*) {
    return 1;
}

UINT PEmitter::GetStorageSupport() {
    return 0;
}

// A life of exactly -1 means endless; otherwise it counts down to 0. Old particles are stepped
// before new ones are shot, since Emit already gives each newborn its own partial step and it
// would otherwise be stepped twice in one frame.
bool PEmitter::Update(float t) {
    if (m_fLife == -1.0f) {
        UpdateParticle(t);
        Shoot(t, -1.0f);
        return true;
    }
    // Emission is over, but particles still in flight go on until they die. Other negative lives
    // also end up here.
    if (m_fLife <= 0.0f) {
        UpdateParticle(t);
        return false;
    }
    // The call in which the life reaches 0 still shoots: with 0.01 left and t = 0.016, particles
    // are born once more and the next call reports false.
    m_fLife = std::fmax(m_fLife - t, 0.0f);
    const TEmitterData* d = GetEmitterData();
    if (t < 0.0001f || !d || !d->pObject)
        return false;
    UpdateParticle(t);
    Shoot(t, -1.0f);
    return true;
}

// The negative sub-step tells ShootAt to use its own step. Passing the origin twice means there is
// no path to spread over.
int PEmitter::Shoot(float t, float subStep) {
    return ShootAt(t, m_vOrigin, m_vOrigin, subStep) ? 1 : 0;
}

int PEmitter::ShootAt(float t, const _POINT3& first, const _POINT3& second, float subStep) {
    const TEmitterData* d = GetEmitterData();
    if (!d || !d->pObject || !d->pSource)
        return 0;
    const TEmitterParams& P = d->P;
    // A long frame is cut to twice the longest particle life, as earlier births would be dead by
    // now. With a life of 1 and t = 5, the step is 2.
    const float step = std::fmin(t, 2.0f * P.MaxParticleLife);
    int32_t n = TruncToInt32(step * (P.MinCount + (P.MaxCount - P.MinCount) * Rnd()));
    // A low rate truncates to 0 every frame, so a single particle is drawn by chance instead. With
    // step 0.25 and MeanCount 2, k = 4 / 2 = 2: one call in two emits, which averages 2 per unit
    // of time.
    if (n == 0 && step >= 0.0001f && P.MinCount > 0.0f) {
        const int32_t k = P.MeanCount > 0.0f ? TruncToInt32((1.0f / step) / P.MeanCount) : INT32_MAX;
        n = (k == 0 || RandMod(k) == 0) ? 1 : 0;
    }
    if (n < 0)
        n = 0;
    const float percent = g_DeviceCaps.fParticalPercent;
    // Scaling must not silence a small shot: 3 particles at 0.25 would give 0.75 and still emit 1,
    // while 10 at 0.25 emit 2.
    if (n >= 1 && static_cast<float>(n) * percent < 1.0f)
        n = 1;
    else
        n = TruncToInt32(static_cast<float>(n) * percent);
    // Null pointers tell Emit that there is no path, which changes both where particles are placed
    // and how falloff is scaled.
    const bool along = !(first == m_vOrigin && second == m_vOrigin);
    return Emit(n, subStep >= 0.0f ? subStep : step, along ? &first : nullptr, along ? &second : nullptr);
}

// Emits the count as asked, without the rate, the chance draw or the device percentage; only the
// particle limit and the pool can cut it short.
int PEmitter::ShootCount(int count, float t) {
    const TEmitterData* d = GetEmitterData();
    if (!d || !d->pObject || !d->pSource)
        return 0;
    return Emit(count, t, nullptr, nullptr);
}

// Creates up to n particles. It returns 1 even when the limit, the pool or a clone failure stops
// it early; 0 means only that there is no emitter data.
int PEmitter::Emit(int n, float subStep, const _POINT3* first, const _POINT3* second) {
    const TEmitterData* d = GetEmitterData();
    if (!d)
        return 0;
    const TEmitterParams& P = d->P;
    if (P.MaxParticle <= 0 || n <= 0)
        return 1;
    // Counts the particles given a callback in this call, so the limit in callback mode 1 starts
    // anew with each shot.
    int chosen = 0;
    for (int i = 0; i < n; ++i) {
        if (m_Particles.size() >= static_cast<size_t>(P.MaxParticle))
            return 1;
        const float life = P.MinParticleLife + (P.MaxParticleLife - P.MinParticleLife) * Rnd();
        // Written as a negation so that NaN is skipped too. The steps below divide by the life and
        // need it positive.
        if (!(life > 0.0f))
            continue;
        Particle* p = NewParticle(d, life);
        if (!p)
            return 1;
        BillBoard* bb = d->iObjectType == CRenderable::EBillBoard ? static_cast<BillBoard*>(p->m_pObject) : nullptr;
        StartColour(p, P, life);
        // The order matters from here on: falloff needs the position, StartMotion needs the
        // falloff, and StartAxis needs the direction from AimInCone. RunBackward comes after them
        // because it inverts the rates they set.
        const _POINT3 origin = PlaceAtBirth(p, d, first, second);
        const float falloff = FalloffAt(P, origin, p->m_vPosition, first != nullptr);
        AimInCone(p, P);
        StartMotion(p, P, bb != nullptr, falloff);
        StartShake(p, P);
        p->m_iEnvMode = P.EnvMode;
        p->m_fEnvFactor = m_fScale * P.EnvAffectFactor;
        StartFrames(p, P, life);
        if (bb)
            StartBoardLook(bb, P);
        StartAxis(p, bb, P);
        OfferCallback(p, &chosen);
        p->m_dwUserData = m_dwUserData;
        if (P.Inverse)
            RunBackward(p, bb, P, life);

        // A random part of the step at once, so that one frame's particles spread over it.
        if (P.EResurge == 1)
            Rebirth(p, Rnd() * subStep, d);
        Step(p, Rnd() * subStep, d);
        Adopt();
    }
    return 1;
}

// Appends a particle that owns a clone of the data's object, or returns null. The particle lives
// in m_Particles; the pool place only reserves a share of the pool and is given back by the
// destructor.
Particle* PEmitter::NewParticle(const TEmitterData* d, float life) {
    ClassPool<Particle>* pool = GetParticlePool();
    Particle* place = pool ? pool->Alloc() : nullptr;
    if (!place)
        return nullptr;
    // Growing here, before the particle exists, leaves one thing to undo if memory runs out: the
    // pool place. The capacity goes 0, 1, 3, 7, 15, and emplace_back then has room.
    if (m_Particles.size() == m_Particles.capacity()) {
        try {
            m_Particles.reserve(2 * m_Particles.capacity() + 1);
        } catch (const std::bad_alloc&) {
            pool->Free(place);
            return nullptr;
        }
    }
    // Born at the end of the array; Adopt gives it its place once it is made.
    Particle& p = m_Particles.emplace_back();
    p.m_pPoolPlace = place;
    p.m_pObject = d->pObject ? d->pObject->Clone() : nullptr;
    if (!p.m_pObject) {
        // Removing the particle runs its destructor, which returns the pool place.
        m_Particles.pop_back();
        return nullptr;
    }
    p.m_fLife = life;
    return &p;
}

// Sets the starting look and the change per unit of time, all multiplied by the emitter's alpha.
// An AlphaMid of -1 means one straight fade.
void PEmitter::StartColour(Particle* p, const TEmitterParams& P, float life) {
    const float a = m_BaseParam.m_fAlpha;
    SetAlpha(p->m_pObject, a * P.AlphaStart);
    if (P.AlphaMid != -1.0f) {
        // Each half of the life has its own slope. With a life of 2, alphas 0, 1, 0 and an emitter
        // alpha of 1, the rates are +1 and then -1.
        p->m_fAlphaRate1 = (P.AlphaMid - P.AlphaStart) * a / (life / 2.0f);
        p->m_fAlphaRate2 = (P.AlphaEnd - P.AlphaMid) * a / (life / 2.0f);
    } else {
        p->m_fAlphaRate1 = p->m_fAlphaRate2 = (P.AlphaEnd - P.AlphaStart) * a / life;
    }
    p->m_fHalfLife = life / 2.0f;
    p->m_pObject->SetRenderableState(RS_DIFFUSE,
                                     ColourOf(a * P.ColorStart[0], a * P.ColorStart[1], a * P.ColorStart[2]));
    p->m_vColorRate = (P3(P.ColorEnd) - P3(P.ColorStart)) * (a / life);
}

// With AbsolutePos the point is turned into world space once, so the particle no longer follows
// the emitter. Otherwise it stays in emitter space and Step applies m_Transform at each draw. The
// origin is returned for the falloff.
_POINT3 PEmitter::PlaceAtBirth(Particle* p, const TEmitterData* d, const _POINT3* first, const _POINT3* second) {
    const TEmitterParams& P = d->P;
    _POINT3 point;
    d->pSource->RandPoint(&point);
    point = point + P3(P.ShootOffset);
    if (m_fScale != 1.0f)
        point = point * m_fScale;
    _POINT3 origin = m_vOrigin;
    // World-space particles are scattered along the path from first to second; local ones use its
    // end.
    if (first && second)
        origin = P.AbsolutePos ? *first + (*second - *first) * Rnd() : *second;
    if (P.AbsolutePos)
        point = Mul3(point, m_Transform) + origin;
    p->m_vPosition = point;
    return origin;
}

// Falls in a straight line from 1 at the origin to 0 at the radius: a radius of 4 and a distance
// of 1 give 0.75. A negative radius switches falloff off, and a zero radius gives 0 before the
// division is reached.
float PEmitter::FalloffAt(const TEmitterParams& P, const _POINT3& origin, const _POINT3& point, bool along) const {
    if (P.FalloffRadius < 0.0f)
        return 1.0f;
    const float scale = along ? 1.0f : m_fScale;
    const float radius = scale * P.FalloffRadius;
    if (radius <= 0.0f)
        return 0.0f;
    const float distance = Length(origin - point) / radius;
    return distance < 1.0f ? 1.0f - distance : 0.0f;
}

void PEmitter::AimInCone(Particle* p, const TEmitterParams& P) {
    // The angles are full cone openings, so half of each is used, in steps of 0.01 degree. From 0
    // to 60, k = 3000 and theta runs from 0 to 29.99.
    const int32_t k = TruncToInt32((P.MaxAngle - P.MinAngle) * 50.0f);
    const float theta = P.MinAngle / 2.0f + (k <= 0 ? 0.0f : static_cast<float>(RandMod(k)) / 100.0f);
    const float phi = static_cast<float>(std::rand() % 360);
    float st, ct, sp, cp;
    LookupSinCos(theta, &st, &ct);
    LookupSinCos(phi, &sp, &cp);
    const _POINT3 cone(st * cp, st * sp, ct);
    // The cone is built around Z. World-space particles are turned to the emitter's direction and
    // keep its length, which therefore multiplies their speed; local ones are turned when drawn.
    if (P.AbsolutePos)
        p->m_vDirection = Mul3(cone * Length(m_vDirection), m_FromAxis);
    else
        p->m_vDirection = cone;
}

void PEmitter::StartMotion(Particle* p, const TEmitterParams& P, bool board, float falloff) {
    p->m_fSpeed = m_fScale * (P.MinForce + (P.MaxForce - P.MinForce) * Rnd());
    if (board)
        p->m_fRotateSpeed = P.MinRotate + (P.MaxRotate - P.MinRotate) * Rnd();
    const float s0 = (P.MinStartScale + (P.MaxStartScale - P.MinStartScale) * Rnd()) * m_fScale;
    p->m_vScale = _POINT3(s0, s0, s0);
    // One draw serves all three axes, so the growth rate lies on the line between MinScale and
    // MaxScale.
    const float r = Rnd();
    p->m_vScaleRate = (P3(P.MinScale) + (P3(P.MaxScale) - P3(P.MinScale)) * r) * m_BaseParam.m_fAlpha;
    if (!P.LockScale)
        p->m_vScaleRate = p->m_vScaleRate * m_fScale;
    // Falloff weakens speed, spin and growth but not the starting size. At 0 the particle is born
    // standing still.
    p->m_fSpeed *= falloff;
    p->m_fRotateSpeed *= falloff;
    p->m_vScaleRate = p->m_vScaleRate * falloff;
}

void PEmitter::StartShake(Particle* p, const TEmitterParams& P) {
    if (P.ShakeMode == 0)
        return;
    p->m_iShakeMode = P.ShakeMode;
    for (int j = 0; j < 4; ++j)
        p->m_fShake[j] = P.SKMinFactor[j] + (P.SKMaxFactor[j] - P.SKMinFactor[j]) * Rnd();
    // Mode 1 keeps jitter strengths in the first two values, while mode 2 keeps an angle and its
    // turning speed there. Angles must not grow with the emitter, so only mode 1 scales them.
    if (m_fScale != 1.0f) {
        p->m_fShake[2] *= m_fScale;
        p->m_fShake[3] *= m_fScale;
        if (P.ShakeMode == 1) {
            p->m_fShake[0] *= m_fScale;
            p->m_fShake[1] *= m_fScale;
        }
    }
}

void PEmitter::StartFrames(Particle* p, const TEmitterParams& P, float life) {
    // A random start inside the frame range, wrapping like the particle step. In 64 bits: a file
    // may give any frame range (EndFrame = 2147483647).
    const int64_t count = static_cast<int64_t>(P.EndFrame) - P.StartFrame + 1;
    float s = P.MinStartFrame;
    if (P.MaxStartFrame != P.MinStartFrame)
        s += static_cast<float>(RandMod(TruncToInt32((P.MaxStartFrame - P.MinStartFrame) * 100.0f))) / 100.0f;
    const float whole = std::trunc(s);
    // The start value counts from StartFrame. With frames 2 to 5 and s = 5.5, 5 mod 4 = 1, so the
    // animation begins at 2 + 1 + 0.5 = 3.5.
    p->m_fFrame = static_cast<float>(P.StartFrame) +
                  (count > 0 ? static_cast<float>(TruncToInt32(whole) % count) : 0.0f) + (s - whole);
    // A positive time plays the whole range in that time: frames 0 to 15 in 0.5 give a rate of 30.
    // At -1 or below, the rate is fitted so that EndFrame falls at the particle's death; anything
    // between holds the frame still.
    if (P.TotleFrameTime > 0.0f)
        p->m_fFrameRate = static_cast<float>(static_cast<int64_t>(P.EndFrame) - P.StartFrame) / P.TotleFrameTime;
    else if (P.TotleFrameTime <= -1.0f)
        p->m_fFrameRate = (static_cast<float>(P.EndFrame) - p->m_fFrame) / life;
    else
        p->m_fFrameRate = 0.0f;
}

void PEmitter::StartBoardLook(BillBoard* bb, const TEmitterParams& P) {
    float rotation = P.MinStartRotate;
    if (P.MaxStartRotate != P.MinStartRotate)
        rotation += static_cast<float>(RandMod(TruncToInt32((P.MaxStartRotate - P.MinStartRotate) * 100.0f))) / 100.0f;
    bb->SetRotation(rotation);
    // 2 picks a side at random and 0 or 1 sets it; another value leaves the billboard's setting
    // alone.
    if (P.HMirror == 2)
        bb->SetHMirror(std::rand() & 1);
    else if (P.HMirror == 1 || P.HMirror == 0)
        bb->SetHMirror(P.HMirror == 1);
    if (P.VMirror == 2)
        bb->SetVMirror(std::rand() & 1);
    else if (P.VMirror == 1 || P.VMirror == 0)
        bb->SetVMirror(P.VMirror == 1);
}

void PEmitter::StartAxis(Particle* p, BillBoard* bb, const TEmitterParams& P) {
    const auto boardAxes = [bb](const _POINT3& a3, const _POINT3& b3) {
        if (bb)
            bb->SetAxis(a3, b3, Cross(b3, a3));
    };
    const auto sideOf = [](const _POINT3& a3) {
        // Near the Z axis the cross product with Z shrinks towards zero and has no reliable
        // direction, so X is used instead.
        if (std::fabs(a3.x) < 0.01f && std::fabs(a3.y) < 0.01f && std::fabs(a3.z) > 0.99f)
            return _POINT3(1, 0, 0);
        return Normalised(Cross(a3, _POINT3(0, 0, 1)));
    };
    switch (P.AxisType) {
    case 0:
        if (bb)
            bb->SetAxis(_POINT3(), _POINT3(), _POINT3());
        p->m_vAxis = _POINT3(0, 0, 1);
        break;
    case 1:
        p->m_vAxis = _POINT3(0, 0, 1);
        break;
    case 2: {
        const _POINT3 ra = Normalised(_POINT3(static_cast<float>(std::rand() % 1000 - 500),
                                              static_cast<float>(std::rand() % 1000 - 500),
                                              static_cast<float>(std::rand() % 1000 - 500)));
        boardAxes(ra, Normalised(Cross(ra, _POINT3(0, 0, 1))));
        p->m_vAxis = ra;
        break;
    }
    case 3:
        if (bb)
            bb->SetAxis(P3(P.AxisDir), P3(P.AxisUp), P3(P.AxisLeft));
        p->m_vAxis = Normalised(P3(P.AxisDir));
        break;
    case 4:
    case 5: {
        // Type 4 lines the board up with the particle's own direction, type 5 with the emitter's.
        // This is the first setting; Step works the axes out again as directions change.
        const _POINT3 aa = Normalised(P.AxisType == 4 ? p->m_vDirection : m_vDirection);
        boardAxes(aa, sideOf(aa));
        p->m_vAxis = Normalised(p->m_vDirection);
        break;
    }
    default:
        break;
    }
}

void PEmitter::OfferCallback(Particle* p, int* chosen) {
    if (!m_pCallbackFunction && !m_pCallback)
        return;
    bool pick = false;
    // Mode 2 picks each particle with a chance of one in N, with N truncated, so 2.9 means one in
    // two. Mode 1 takes the first N of the shot. Other modes pick none.
    if (m_iCallbackMode == 2)
        pick = m_fCallbackN >= 1.0f && RandMod(TruncToInt32(m_fCallbackN)) == 0;
    else if (m_iCallbackMode == 1)
        pick = static_cast<float>(*chosen) < m_fCallbackN;
    if (pick) {
        ++*chosen;
        p->m_pCallback = m_pCallback;
        p->m_pCallbackFunction = m_pCallbackFunction;
    }
}

void PEmitter::RunBackward(Particle* p, BillBoard* bb, const TEmitterParams& P, float life) {
    // Start at the end of the life and run back to the birth point.
    const _POINT3 g = (p->m_iEnvMode & 2) ? GetDefaultEnvironment()->GetGravity() * p->m_fEnvFactor : _POINT3();
    const _POINT3 velocity = p->m_vDirection * p->m_fSpeed;
    p->m_vPosition = p->m_vPosition + velocity * life + g * (life * life / 2.0f);
    // Gravity keeps its sign when the motion is reversed. With speed 3, gravity -10 and life 2,
    // the end point is 6 - 20 = -14 and the velocity -17; started at +17, it covers 34 - 20 = 14
    // and is back at 0.
    SetVelocity(p, velocity + g * life);
    SetAlpha(p->m_pObject, P.AlphaEnd);
    p->m_fFrame += life * p->m_fFrameRate;
    p->m_vScale = p->m_vScale + p->m_vScaleRate * life;
    if (bb) {
        bb->SetRotation(bb->GetRotation() + p->m_fRotateSpeed * life);
        bb->SetCurFrame(TruncToInt32(p->m_fFrame));
        bb->SetTurnAxis(p->m_bOrbit ? p->m_vOrbitTangent : p->m_vDirection);
    }
    p->m_fFrameRate = -p->m_fFrameRate;
    p->m_vScaleRate = p->m_vScaleRate * -1.0f;
    p->m_vDirection = p->m_vDirection * -1.0f;
    p->m_fRotateSpeed = -p->m_fRotateSpeed;
    p->m_vOrbitTangent = p->m_vOrbitTangent * -1.0f;
    // The second half of the fade is now lived first, so the two rates change places as well as
    // sign.
    const float rate1 = p->m_fAlphaRate1;
    p->m_fAlphaRate1 = -p->m_fAlphaRate2;
    p->m_fAlphaRate2 = -rate1;
}

void PEmitter::Adopt() {
    // The new particle goes after a randomly chosen one in the drawing order, as a list would
    // link it; the particle that held that place moves to the end. Every place after the first is
    // equally likely.
    const size_t older = m_Particles.size() - 1;
    if (older == 0)
        return;
    // The result runs from 1 to older. Drawing older itself leaves the new particle last, and the
    // first particle is not displaced.
    const size_t place = static_cast<size_t>(static_cast<UINT>(std::rand()) % static_cast<UINT>(older)) + 1;
    if (place < older)
        SwapPlaces(place, older);
}

void PEmitter::SwapPlaces(size_t a, size_t b) {
    Particle& x = m_Particles[a];
    Particle& y = m_Particles[b];
    // Both casts come before the swap, while each pointer still belongs to its own place. A null
    // object or another type gives null, and then a plain swap is enough.
    auto* boardA = dynamic_cast<BillBoard*>(x.m_pObject);
    auto* boardB = dynamic_cast<BillBoard*>(y.m_pObject);
    std::swap(x, y);
    if (boardA && boardB) {
        // Each place keeps its billboard and takes over what the other one showed. The pool
        // hands the billboard of a retired last place to the next particle, so in a steady
        // stream the places and their billboards stay in the same order in memory.
        std::swap(x.m_pObject, y.m_pObject);
        boardA->SwapLook(*boardB);
    }
}

// May restart a living particle's life, fade, colour and growth in mid-flight. Position,
// direction, speed and animation frame carry on unchanged.
void PEmitter::Rebirth(Particle* p, float t, const TEmitterData* d) {
    const TEmitterParams& P = d->P;
    if (P.RsgPercent <= 0.0f || !(t > 0.0f))
        return;  // a zero chance never rebirths
    // The window is measured in remaining life, and both ends are excluded.
    if (!(p->m_fLife > P.RsgMinFactor0 && p->m_fLife < P.RsgMaxFactor0))
        return;
    // Dividing by t makes the chance per unit of time independent of the frame rate. With t = 0.25
    // and RsgPercent 2, k = 4 / 2 = 2, so one try in two succeeds; k = 0 succeeds every time.
    const int32_t k = TruncToInt32(1.0f / t / P.RsgPercent);
    if (k != 0 && RandMod(k) != 0)
        return;
    const float life = P.RsgMinLife + (P.RsgMaxLife - P.RsgMinLife) * Rnd();
    if (!(life > 0.0f)) {
        // Reborn into no life: the particle ends at this step (no rates are worked out from it).
        p->m_fLife = 0.0f;
        return;
    }
    p->m_fLife = life;
    SetAlpha(p->m_pObject, P.AlphaStart);
    if (P.AlphaMid != -1.0f) {
        p->m_fAlphaRate1 = (P.AlphaMid - P.AlphaStart) / (life / 2.0f);
        p->m_fAlphaRate2 = (P.AlphaEnd - P.AlphaMid) / (life / 2.0f);
    } else {
        p->m_fAlphaRate1 = p->m_fAlphaRate2 = (P.AlphaEnd - P.AlphaStart) / life;
    }
    p->m_fHalfLife = life / 2.0f;
    p->m_pObject->SetRenderableState(RS_DIFFUSE, ColourOf(P.ColorStart[0], P.ColorStart[1], P.ColorStart[2]));
    p->m_vColorRate = (P3(P.ColorEnd) - P3(P.ColorStart)) / life;
    p->m_vScale = _POINT3(0.5f, 0.5f, 0.5f);
    const float r = Rnd();
    p->m_vScaleRate = P3(P.MinScale) + (P3(P.MaxScale) - P3(P.MinScale)) * r;
}

// Moves one particle by t and passes the result to its object. Forces change the velocity before
// the move, and the object is updated only once its look, orientation and placement are set.
void PEmitter::Step(Particle* p, float t, const TEmitterData* d) {
    const TEmitterParams& P = d->P;
    CRenderable* object = p->m_pObject;

    // Forces (world-space particles only).
    if (p->m_iEnvMode != 0 && P.AbsolutePos) {
        const Environment* environment = GetDefaultEnvironment();
        // Bit 2 of the mode applies gravity and bit 1 wind. SetVelocity splits the sum again, so
        // the direction has unit length from then on unless the speed is 0.
        if (p->m_iEnvMode & 2)
            SetVelocity(p, p->m_vDirection * p->m_fSpeed + environment->GetGravity() * (t * p->m_fEnvFactor));
        if (p->m_iEnvMode & 1)
            SetVelocity(p, p->m_vDirection * p->m_fSpeed + environment->GetWind() * (t * p->m_fEnvFactor));
    }

    // Shake.
    if (p->m_iShakeMode == 1) {
        // The jitter strength itself grows over time, and the random factor from -0.5 to 0.5
        // pushes either way.
        const float b = t * p->m_fShake[2];
        p->m_fShake[0] += b;
        p->m_fShake[1] += b;
        p->m_vPosition.x += t * p->m_fShake[0] * (Rnd() - 0.5f);
        p->m_vPosition.y += t * p->m_fShake[1] * (Rnd() - 0.5f);
    } else if (p->m_iShakeMode == 2) {
        // The particle circles its own moving position: only the orbit position gets the offset,
        // so the path underneath stays undisturbed. At angle 0 the offset is (0, r).
        const float a0 = ReduceDegrees(p->m_fShake[0]);
        const float r0 = p->m_fShake[2];
        const float a1 = ReduceDegrees(a0 + t * p->m_fShake[1]);
        const float r1 = r0 + t * p->m_fShake[3];
        p->m_fShake[0] = a1;
        p->m_fShake[2] = r1;
        float s0, c0, s1, c1;
        LookupSinCos(a0, &s0, &c0);
        LookupSinCos(a1, &s1, &c1);
        const _POINT3& q = p->m_vPosition;
        p->m_vOrbitPosition = _POINT3(q.x + r1 * s1, q.y + r1 * c1, q.z);
        _POINT3 tangent = p->m_vOrbitPosition - _POINT3(q.x + r0 * s0, q.y + r0 * c0, q.z);
        tangent = Normalised(tangent);
        tangent.z = 0.0f;
        p->m_vOrbitTangent = tangent;
        // Render clears this flag, so a drawn particle orbits only if a later step sets it again.
        p->m_bOrbit = true;
    }

    // Advance.
    const float left = p->m_fLife - t;
    p->m_fLife = left > 0.0f ? left : 0.0f;  // as fmax: NaN gives 0
    // A particle that dies here keeps its last look and place, and its callback is not called.
    if (p->m_fLife <= 0.0f)
        return;
    p->m_vPrevPosition = p->m_vPosition;
    p->m_vPosition = p->m_vPosition + p->m_vDirection * (p->m_fSpeed * t);
    const bool board = d->iObjectType == CRenderable::EBillBoard;
    // Life counts down, so more than half remaining means the first half of the fade.
    const float alphaRate = p->m_fLife > p->m_fHalfLife ? p->m_fAlphaRate1 : p->m_fAlphaRate2;
    CBaseParam& look = object->GetBaseParam();
    // The current alpha and colour live in the object, not in the particle, so each step builds on
    // what the last one stored there.
    const float alpha = Clamp01(look.m_fAlpha + t * alphaRate);
    const DWORD c = look.m_dwColor;
    const DWORD colour =
        ColourOf(kByteToUnit[(c >> 16) & 0xFF] + t * p->m_vColorRate.x,
                 kByteToUnit[(c >> 8) & 0xFF] + t * p->m_vColorRate.y, kByteToUnit[c & 0xFF] + t * p->m_vColorRate.z);
    if (board) {
        // What BillBoard::SetRenderableState does, without the two calls.
        look.m_fAlpha = alpha;
        look.m_dwColor = colour;
    } else {
        SetAlpha(object, alpha);
        object->SetRenderableState(RS_DIFFUSE, colour);
    }
    p->m_fFrame += t * p->m_fFrameRate;
    // Running off either end restarts at the other one, and the overshoot is dropped. Negative
    // rates occur for particles that run backward.
    if (p->m_fFrameRate > 0.0f && p->m_fFrame > static_cast<float>(P.EndFrame))
        p->m_fFrame = static_cast<float>(P.StartFrame);
    else if (p->m_fFrameRate < 0.0f && p->m_fFrame < static_cast<float>(P.StartFrame))
        p->m_fFrame = static_cast<float>(P.EndFrame);
    p->m_vScale = p->m_vScale + p->m_vScaleRate * t;

    const _POINT3 heading = p->m_bOrbit ? p->m_vOrbitTangent : p->m_vDirection;
    if (!board) {
        D3DXMATRIX rotation;
        D3DXMatrixIdentity(&rotation);
        if (P.AxisType == 2 || P.AxisType == 3 || P.AxisType == 5)
            rotation = ZToAxis(p->m_vAxis);
        else if (P.AxisType == 4)
            rotation = ZToAxis(heading);
        if (!P.AbsolutePos) {
            // Only the rotation part is taken, because the emitter's translation already enters
            // through the drawn position below.
            D3DXMATRIX world = m_Transform;
            world._41 = world._42 = world._43 = 0.0f;
            D3DXMatrixMultiply(&rotation, &rotation, &world);
        }
        object->SetTransform(&rotation);
    } else {
        auto* bb = static_cast<BillBoard*>(object);
        bb->SetRotation(bb->GetRotation() + t * p->m_fRotateSpeed);
        bb->SetCurFrame(TruncToInt32(p->m_fFrame));
        bb->SetTurnAxis(P.AbsolutePos ? heading : Mul3(heading, m_Transform));
        // Recomputed in each step, since these directions can change after birth. The X fallback
        // is the same as in StartAxis.
        if ((P.AxisType == 5 && P.AbsolutePos) || P.AxisType == 4) {
            const _POINT3 aa = P.AxisType == 5 ? Normalised(m_vDirection) : Normalised(heading);
            _POINT3 bside = (std::fabs(aa.x) < 0.01f && std::fabs(aa.y) < 0.01f && std::fabs(aa.z) > 0.99f)
                                ? _POINT3(1, 0, 0)
                                : Normalised(Cross(aa, _POINT3(0, 0, 1)));
            bb->SetAxis(aa, bside, Cross(bside, aa));
        }
    }

    // Placement.
    _POINT3 drawn = p->m_bOrbit ? p->m_vOrbitPosition : p->m_vPosition;
    if (!P.AbsolutePos)
        drawn = Mul4(drawn, m_Transform);
    // Only the drawn copy is clamped. A size of 1 shrinking at 2 per unit of time is drawn as 0
    // after one unit, while the stored size goes on to -1.
    _POINT3 scale = p->m_vScale;
    if (P.SaturationScale) {
        // As fmax, without the call: NaN gives 0.
        scale.x = scale.x >= 0.0f ? scale.x : 0.0f;
        scale.y = scale.y >= 0.0f ? scale.y : 0.0f;
        scale.z = scale.z >= 0.0f ? scale.z : 0.0f;
    }
    if (board) {
        // Written in place: this runs for every particle every frame.
        auto* bb = static_cast<BillBoard*>(object);
        bb->SetPlacement(scale, drawn);
        // The qualified name calls BillBoard's own Update directly instead of through the virtual
        // table.
        bb->BillBoard::Update(t);
    } else {
        D3DXMATRIX placement;
        // D3DXMATRIX starts with undefined contents, so all sixteen elements are written.
        placement._11 = scale.x;
        placement._12 = placement._13 = placement._14 = 0.0f;
        placement._22 = scale.y;
        placement._21 = placement._23 = placement._24 = 0.0f;
        placement._33 = scale.z;
        placement._31 = placement._32 = placement._34 = 0.0f;
        placement._41 = drawn.x;
        placement._42 = drawn.y;
        placement._43 = drawn.z;
        placement._44 = 1.0f;
        // PEmitter::SetTransform replaces the whole matrix, so the rotation stored above is read
        // back and joined with scale and position into a single one.
        if (d->iObjectType == CRenderable::EPEmitter) {
            D3DXMATRIX stored, product;
            object->GetTransform(&stored);
            D3DXMatrixMultiply(&product, &stored, &placement);
            object->SetTransform(&product);
        } else {
            object->SetTransform(&placement);
        }
        object->Update(t);
    }

    // This must stay the last use of the particle: a callback may add particles and move the
    // array, which leaves p dangling. A plain function takes precedence over a callback object.
    if (p->m_pCallbackFunction)
        p->m_pCallbackFunction(this, p, p->m_dwUserData);
    else if (p->m_pCallback)
        p->m_pCallback->OnParticle(this, p, p->m_dwUserData);
}

void PEmitter::Retire(size_t i) {
    // The last particle takes the place; the retired one, now last, releases its object and its
    // pool place as it goes.
    if (i + 1 < m_Particles.size())
        SwapPlaces(i, m_Particles.size() - 1);
    m_Particles.pop_back();
}

inline void PEmitter::PrefetchAhead(size_t i) const {
    // The particles are side by side and the memory streams them in by itself; their objects lie
    // anywhere in the billboard pool, so a walk asks for them a few particles early, far enough
    // to hide a trip to memory behind the work on the particles between.
    constexpr size_t kAhead = 16;
    if (i + kAhead < m_Particles.size()) {
        const char* object = reinterpret_cast<const char*>(m_Particles[i + kAhead].m_pObject);
        // A prefetch does not fault, so the object may be null or smaller than a BillBoard.
        for (size_t offset = 0; offset < sizeof(BillBoard); offset += 64)
            __builtin_prefetch(object + offset);
    }
}

// Steps the living particles and removes the dead ones. Without emitter data or with a negative t
// nothing is stepped, but dead particles are still cleared away.
void PEmitter::UpdateParticle(float t) {
    const TEmitterData* d = GetEmitterData();
    m_iKeptCount = 0;
    // By index: a step's callback may add particles, which can move the array.
    for (size_t i = 0; i < m_Particles.size();) {
        ++g_PerformanceMeter.m_iUpdateParticalNum;
        PrefetchAhead(i);
        if (d && m_Particles[i].m_fLife > 0.0f && t >= 0.0f) {
            if (d->P.EResurge == 1)
                Rebirth(&m_Particles[i], t, d);
            Step(&m_Particles[i], t, d);
        }
        // A callback may also have emptied the array, so the index is checked and the reference
        // fetched again after the step.
        if (i >= m_Particles.size())
            break;
        Particle& p = m_Particles[i];
        if (p.m_fLife <= 0.0f) {
            if (p.m_pObject && p.m_pObject->GetQueryFlag() == CRenderable::EPEmitter) {
                auto* child = static_cast<PEmitter*>(p.m_pObject);
                // The step stops at death before updating the object: the dead particle's own
                // emitter still advances its particles here.
                child->UpdateParticle(t);
                // A dead particle stays while its child emitter still has particles to show.
                // m_iKeptCount counts those kept, so the living are the array size less this
                // number.
                if (!child->m_Particles.empty()) {
                    ++m_iKeptCount;
                    ++i;
                    continue;
                }
            }
            // The last particle moves here and is stepped next.
            Retire(i);
            continue;
        }
        ++i;
    }
    ++g_PerformanceMeter.m_iUpdateEmitterNum;
}

void PEmitter::ClearParticles() {
    // The array keeps its storage.
    m_Particles.clear();
    m_iKeptCount = 0;
}

// Takes effect for particles born later; those alive keep the pointers they were given. The
// callback object is held without a reference, so it must outlive the particles that carry it.
void PEmitter::SetParticleCallback(ParticleCallbackFunction function, ParticleCallback* object, int mode, float n) {
    m_pCallbackFunction = function;
    m_pCallback = object;
    m_iCallbackMode = mode;
    m_fCallbackN = n;
}

bool PEmitter::Render(void*, float value) {
    if (m_Particles.empty())
        return true;
    // Billboards are queued by one writer, which takes room for a run of quads at once; it gives
    // back what it did not use before any other object draws (a child emitter writes to the same
    // pools).
    // The emitter's definition says when every object is a billboard (the step relies on it too),
    // which spares reading each object's type from memory.
    const TEmitterData* d = GetEmitterData();
    const bool boards = d && d->iObjectType == EBillBoard;
    BillBoardQuadWriter quads(value);
    for (size_t i = 0; i < m_Particles.size(); ++i) {
        PrefetchAhead(i);
        Particle& p = m_Particles[i];
        CRenderable* object = p.m_pObject;
        // Dead particles are skipped unless they hold an emitter, whose own particles may still be
        // in flight.
        if (object && (p.m_fLife > 0.0f || object->GetQueryFlag() == EPEmitter)) {
            if (boards || object->GetType() == EBillBoard) {
                // The second argument is the number of particles left, this one included, and so
                // the most quads that can still follow.
                quads.Write(*static_cast<const BillBoard*>(object), m_Particles.size() - i);
            } else {
                quads.Finish();
                object->Render(nullptr, value);
            }
        }
        // Drawing an object reads nothing of its particle, so the orbit is cleared in the same walk.
        p.m_bOrbit = false;
    }
    quads.Finish();
    ++g_PerformanceMeter.m_iRenderEmitterNum;
    return true;
}

}  // namespace D3D_Engine
