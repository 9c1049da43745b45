// Emitter definitions loaded from files through the engine's definition pool, and emission with
// seeded random numbers: rates, limits, cones, lifetimes, nesting and the file values that would
// otherwise divide by zero.
#include "engine/Engine.h"
#include "engine/EngineResourcePool.h"
#include "foundation/FileSystem.h"
#include "scene/particles/BillBoard.h"
#include "scene/particles/EmitterData.h"
#include "scene/particles/PEmitter.h"
#include "scene/particles/ParticleSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace D3D_Engine;

const char* const kBoard =
    "EmitterObjType = 64\r\nBillWidth = 1\r\nBillHeight = 1\r\nBillCameraBoard = 0\r\nBillTex = NULL\r\n"
    "NorTex = NULL\r\nBillTexCol = 1\r\nBillTexRow = 1\r\nBillTexTotle = 1\r\nBillRenderType = 0\r\n"
    "BillCenterX = 0.5\r\nBillCenterY = 0.5\r\nBillDepth = 0\r\n";
const char* const kPointSource = "EmitterSrcType = 0\r\nAABBLocalMinX = 0\r\nAABBLocalMinY = 0\r\nAABBLocalMinZ = 0\r\n"
                                 "AABBLocalMaxX = 0\r\nAABBLocalMaxY = 0\r\nAABBLocalMaxZ = 0\r\n";

class Emitters : public ::testing::Test {
protected:
    void SetUp() override {
        SetBundleDirectory(dir.path().c_str());
        const std::wstring root(dir.path().begin(), dir.path().end());
        SetFileRootDirectoryW(root.c_str());
        InitParticle();
        std::srand(12345);
    }

    void TearDown() override {
        for (PEmitter* e : made)
            e->Release();
        ClearEmitterDataPool();
        EXPECT_EQ(GetParticlePool()->Available(), kParticlePoolSize);
        EXPECT_EQ(GetBillBoardPool()->Available(), kBillBoardPoolSize);
        EXPECT_EQ(GetEmitterPool()->Available(), kEmitterPoolSize);
        ReleaseParticle();
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
    }

    void Write(const std::string& name, const std::string& text) { dir.write(name, text); }

    // A new emitter on the file, kept until the end of the test.
    PEmitter* Make(const std::string& name) {
        auto* e = static_cast<PEmitter*>(CreatePEmitter());
        if (!e)
            return nullptr;
        made.push_back(e);
        const std::wstring path(name.begin(), name.end());
        e->SetEmitterFile(path.c_str());
        return e;
    }

    static std::string Emitter(const std::string& keys) { return keys + kPointSource + kBoard; }

    testsupport::TempDir dir;
    std::vector<PEmitter*> made;
};

TEST_F(Emitters, DefaultAndMissingDefinitions) {
    TEmitterData* data = CreateEmitterData();
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data->pSource, nullptr);
    EXPECT_EQ(data->iObjectType, 64);
    FreeEmitterData(data);
    EXPECT_EQ(LoadEmitterData(L"missing.emt"), nullptr);
    PEmitter* e = Make("missing.emt");
    EXPECT_EQ(e->GetEmitterData(), nullptr);
    e->Update(0.1f);
    EXPECT_EQ(e->GetLiveCount(), 0u);
}

TEST_F(Emitters, NestedFilesLoadAndSelfReferenceIsRefused) {
    Write("spark.emt", Emitter("MaxCount = 5\r\n"));
    Write("trail.emt", std::string("EmitterObjType = 128\r\nEmitterFileName = spark.emt\r\n") + kPointSource);
    TEmitterData* trail = LoadEmitterData(L"trail.emt");
    ASSERT_NE(trail, nullptr);
    EXPECT_EQ(trail->iObjectType, 128);
    ASSERT_NE(trail->pObject, nullptr);
    ASSERT_NE(static_cast<PEmitter*>(trail->pObject)->GetEmitterData(), nullptr);
    EXPECT_FLOAT_EQ(static_cast<PEmitter*>(trail->pObject)->GetEmitterData()->P.MaxCount, 5.0f);
    FreeEmitterData(trail);

    Write("self.emt", std::string("EmitterObjType = 128\r\nEmitterFileName = SELF.emt\r\n") + kPointSource);
    EXPECT_EQ(LoadEmitterData(L"self.emt"), nullptr);
    Write("a.emt", std::string("EmitterObjType = 128\r\nEmitterFileName = b.emt\r\n") + kPointSource);
    Write("b.emt", std::string("EmitterObjType = 128\r\nEmitterFileName = /a.emt\r\n") + kPointSource);
    Write("c.emt", std::string("EmitterObjType = 128\r\nEmitterFileName = a.emt\r\n") + kPointSource);
    EXPECT_EQ(LoadEmitterData(L"a.emt"), nullptr);
    EXPECT_EQ(LoadEmitterData(L"b.emt"), nullptr);
    EXPECT_EQ(Make("c.emt")->GetEmitterData(), nullptr);
    // A refusal leaves the thread able to load good files afterwards.
    TEmitterData* again = LoadEmitterData(L"trail.emt");
    EXPECT_NE(again, nullptr);
    FreeEmitterData(again);
}

TEST_F(Emitters, RateGivesOneParticlePerShortStep) {
    Write("rate.emt", Emitter("MinCount = 10\r\nMaxCount = 20\r\nMinParticleLife = 100\r\nMaxParticleLife = 100\r\n"));
    PEmitter* e = Make("rate.emt");
    ASSERT_NE(e->GetEmitterData(), nullptr);
    for (int i = 1; i <= 50; ++i) {
        EXPECT_EQ(e->Shoot(0.05f, 0.0f), 1);
        ASSERT_EQ(e->GetLiveCount(), static_cast<UINT>(i));
    }
    // Slow steps emit about mean count per second.
    PEmitter* slow = Make("rate.emt");
    for (int i = 0; i < 1000; ++i)
        slow->Shoot(0.01f, 0.0f);
    EXPECT_NEAR(static_cast<double>(slow->GetLiveCount()), 150.0, 45.0);
}

TEST_F(Emitters, LimitsConeAndLifetimes) {
    Write("one.emt", Emitter("MaxParticle = 1\r\nMinCount = 100\r\nMaxCount = 100\r\n"));
    PEmitter* one = Make("one.emt");
    one->Shoot(1.0f, 0.0f);
    EXPECT_EQ(one->GetLiveCount(), 1u);
    one->Shoot(1.0f, 0.0f);
    EXPECT_EQ(one->GetLiveCount(), 1u);

    Write("cone.emt", Emitter("MinAngle = 0\r\nMaxAngle = 60\r\nMinParticleLife = 1\r\nMaxParticleLife = 3\r\n"));
    PEmitter* cone = Make("cone.emt");
    EXPECT_EQ(cone->ShootCount(500, 0.0f), 1);
    ASSERT_EQ(cone->GetLiveCount(), 500u);
    float minLife = 10.0f, maxLife = 0.0f, widest = 0.0f;
    for (Particle& p : cone->Particles()) {
        const float cosine = p.m_vDirection.z / std::sqrt(p.m_vDirection * p.m_vDirection);
        widest = std::fmax(widest, std::acos(std::fmin(cosine, 1.0f)) * 57.29578f);
        minLife = std::fmin(minLife, p.m_fLife);
        maxLife = std::fmax(maxLife, p.m_fLife);
    }
    EXPECT_LE(widest, 30.01f);
    EXPECT_GT(widest, 25.0f);
    EXPECT_GE(minLife, 1.0f);
    EXPECT_LT(maxLife, 3.0f);
    EXPECT_GT(maxLife - minLife, 1.5f);
}

TEST_F(Emitters, LifeEndsEmissionAndParticlesRunOut) {
    Write("life.emt", Emitter("EmitterLife = 2\r\nMinParticleLife = 0.5\r\nMaxParticleLife = 0.5\r\n"
                              "MinCount = 20\r\nMaxCount = 20\r\n"));
    PEmitter* e = Make("life.emt");
    int emitting = 0;
    for (int i = 0; i < 40; ++i)
        emitting += e->Update(0.1f) ? 1 : 0;
    EXPECT_EQ(emitting, 20);
    EXPECT_EQ(e->GetLiveCount(), 0u);
    EXPECT_FLOAT_EQ(e->GetRemainingLife(), 0.0f);
}

TEST_F(Emitters, EveryUnsupportedKindIsSaid) {
    Write("kinds.emt", "EmitterSrcType = 3\r\nEmitterObjType = 7\r\nEmitterSrcType = 9\r\n");
    testing::internal::CaptureStdout();
    TEmitterData* data = LoadEmitterData(L"kinds.emt");
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->pSource, nullptr);
    EXPECT_EQ(data->pObject, nullptr);
    FreeEmitterData(data);
    const auto count = [&said](const std::string& line) {
        size_t n = 0;
        for (size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("Unsupport Emitter Type\n"), 2u) << said;
    EXPECT_EQ(count("Unsupport Partical Type\n"), 1u) << said;
}

TEST_F(Emitters, RebirthRenewsParticlesInsideItsWindow) {
    // Born with 5 s of life, alpha 1 fading to 0, scale 1; a rebirth chance of 1000 per second
    // makes every particle in the window reborn at the next 0.1 s step.
    struct Case {
        const char* what;
        const char* lives;  // RsgMinLife, RsgMaxLife
        const char* windowLow;
        bool alive;
        float life, alpha, scale;  // after the step
    };
    const Case cases[] = {
        {"reborn", "7", "0", true, 6.9f, 1.0f - 0.1f / 7.0f, 0.5f},
        {"the window is open at its ends", "7", "5", true, 4.9f, 1.0f - 0.1f / 5.0f, 1.0f},
        {"reborn into no life ends it", "0", "0", false, 0, 0, 0},
        {"reborn into a negative life ends it", "-1", "0", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string("rsg") + c.lives + c.windowLow + ".emt";
        Write(name, Emitter(std::string("EResurge = 1\r\nRsgPercent = 1000\r\nRsgMinFactor0 = ") + c.windowLow +
                            "\r\nRsgMaxFactor0 = 10\r\nRsgMinLife = " + c.lives + "\r\nRsgMaxLife = " + c.lives +
                            "\r\nMinParticleLife = 5\r\nMaxParticleLife = 5\r\nAlphaStart = 1\r\nAlphaEnd = 0\r\n"));
        PEmitter* e = Make(name);
        ASSERT_EQ(e->ShootCount(3, 0.0f), 1);
        ASSERT_EQ(e->GetLiveCount(), 3u);
        e->UpdateParticle(0.1f);
        ASSERT_EQ(e->GetLiveCount(), c.alive ? 3u : 0u);
        for (Particle& p : e->Particles()) {
            EXPECT_NEAR(p.m_fLife, c.life, 1e-5f);
            EXPECT_NEAR(p.m_pObject->GetBaseParam().m_fAlpha, c.alpha, 1e-5f);
            EXPECT_NEAR(p.m_vScale.x, c.scale, 1e-5f);
        }
    }
}

TEST_F(Emitters, SparkParticlesStayUntilTheirTrailsAreGone) {
    Write("smoke.emt", Emitter("MinParticleLife = 1\r\nMaxParticleLife = 1\r\nMinCount = 30\r\nMaxCount = 30\r\n"));
    Write("sparks.emt", std::string("MinParticleLife = 0.5\r\nMaxParticleLife = 0.5\r\nMinCount = 10\r\n"
                                    "MaxCount = 10\r\nEmitterObjType = 128\r\nEmitterFileName = smoke.emt\r\n") +
                            kPointSource);
    PEmitter* e = Make("sparks.emt");
    ASSERT_NE(e->GetEmitterData(), nullptr);
    ASSERT_EQ(e->GetEmitterData()->iObjectType, 128);
    e->ShootCount(3, 0.0f);
    ASSERT_EQ(e->GetLiveCount(), 3u);
    for (int i = 0; i < 6; ++i)
        e->UpdateParticle(0.1f);
    EXPECT_EQ(e->GetLiveCount(), 3u);
    EXPECT_EQ(e->GetKeptCount(), 3);  // dead sparks whose smoke still lives
    for (int i = 0; i < 20; ++i)
        e->UpdateParticle(0.1f);
    EXPECT_EQ(e->GetLiveCount(), 0u);
    EXPECT_EQ(e->GetKeptCount(), 0);
}

TEST_F(Emitters, ValuesThatWouldDivideByZeroAreSafe) {
    Write("zero.emt",
          Emitter("EResurge = 1\r\nRsgPercent = 0\r\nRsgMinFactor0 = 0\r\nRsgMaxFactor0 = 10\r\n"
                  "MinStartFrame = 0\r\nMaxStartFrame = 0.001\r\nMinStartRotate = 1\r\nMaxStartRotate = 1.001\r\n"
                  "MinAngle = 30\r\nMaxAngle = 30.001\r\nTotleFrameTime = 0\r\nFalloffRadius = 0\r\n"
                  "StartFrame = 5\r\nEndFrame = 2\r\nShakeMode = 2\r\nInverse = 1\r\nEnvMode = 3\r\n"));
    Write("slow.emt", Emitter("MinParticleLife = 5\r\n"));
    PEmitter* e = Make("zero.emt");
    PEmitter* slow = Make("slow.emt");
    e->ShootCount(50, 0.1f);
    EXPECT_EQ(e->GetLiveCount(), 50u);
    for (int i = 0; i < 30; ++i) {
        e->Update(0.05f);
        slow->Update(1.0f / 30.0f);
    }
    for (Particle& p : e->Particles()) {
        EXPECT_TRUE(std::isfinite(p.m_vPosition.x) && std::isfinite(p.m_vPosition.z));
        EXPECT_TRUE(std::isfinite(p.m_fFrame));
    }
    // Without MinCount or MaxCount lines the mean count is 0: short steps practically never emit.
    EXPECT_LE(slow->GetLiveCount(), 2u);

    // Frame ranges at the ends of an int (the sanitizers see any overflow).
    Write("range.emt", Emitter("MinStartFrame = 3\r\nMaxStartFrame = 3\r\nTotleFrameTime = 1\r\n"
                               "StartFrame = -2147483648\r\nEndFrame = 2147483647\r\n"));
    PEmitter* range = Make("range.emt");
    range->ShootCount(5, 0.1f);
    range->Update(0.05f);
    for (Particle& p : range->Particles())
        EXPECT_TRUE(std::isfinite(p.m_fFrame) && std::isfinite(p.m_fFrameRate));
}

TEST_F(Emitters, ExhaustedParticlePoolEndsEmissionCleanly) {
    Write("many.emt", Emitter("MaxParticle = 100000\r\nMinParticleLife = 10\r\nMaxParticleLife = 10\r\n"));
    PEmitter* first = Make("many.emt");
    first->ShootCount(14000, 0.0f);
    PEmitter* second = Make("many.emt");
    second->ShootCount(5000, 0.0f);
    EXPECT_EQ(first->GetLiveCount(), 14000u);
    EXPECT_EQ(second->GetLiveCount(), 1000u);
    EXPECT_EQ(GetParticlePool()->Available(), 0);
    first->ClearParticles();
    EXPECT_EQ(GetParticlePool()->Available(), 14000);
    second->UpdateParticle(0.1f);
    EXPECT_EQ(second->GetLiveCount(), 1000u);
}

TEST_F(Emitters, ObjectsStillOutSurviveTheEngineReleaseOrder) {
    Write("late.emt", Emitter("MinParticleLife = 10\r\nMaxParticleLife = 10\r\n"));
    auto* e = static_cast<PEmitter*>(CreatePEmitter());
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->SetEmitterFile(L"late.emt"), 1);
    e->ShootCount(5, 0.0f);
    // The engine releases the pools first and the definitions after them; the emitter's owner
    // lets go last. Every object is destroyed on storage that is still there.
    ReleaseParticle();
    ClearEmitterDataPool();
    EXPECT_EQ(e->Release(), 0);
    EXPECT_EQ(CreatePEmitter(), nullptr);
    InitParticle();
}

// The user data each particle was born with, in drawing order.
std::vector<DWORD> BirthTags(PEmitter* e) {
    std::vector<DWORD> tags;
    for (Particle& p : e->Particles())
        tags.push_back(p.m_dwUserData);
    return tags;
}

// A new particle goes after a randomly chosen older one in the drawing order: every place after
// the first equally likely. The particle that held the place moves to the end; the others keep
// their order.
TEST_F(Emitters, NewParticlesTakeUniformPlacesInTheDrawingOrder) {
    Write("order.emt", Emitter("MaxParticle = 1000\r\nMinParticleLife = 100\r\nMaxParticleLife = 100\r\n"));
    constexpr int kBins = 10;
    int bins[kBins] = {};
    int samples = 0;
    for (int round = 0; round < 4; ++round) {
        PEmitter* e = Make("order.emt");
        ASSERT_NE(e->GetEmitterData(), nullptr);
        for (DWORD tag = 1; tag <= 400; ++tag) {
            const std::vector<DWORD> before = BirthTags(e);
            e->SetUserData(tag);
            ASSERT_EQ(e->ShootCount(1, 0.0f), 1);
            std::vector<DWORD> after = BirthTags(e);
            ASSERT_EQ(after.size(), before.size() + 1);
            const size_t place = static_cast<size_t>(std::find(after.begin(), after.end(), tag) - after.begin());
            ASSERT_LT(place, after.size());
            if (before.empty()) {
                EXPECT_EQ(place, 0u);
                continue;
            }
            ASSERT_GE(place, 1u);  // after some older particle, never before all of them
            // Without the new one, the order is the old one with at most the displaced particle
            // moved to the end.
            after.erase(after.begin() + static_cast<std::ptrdiff_t>(place));
            if (place < before.size()) {
                std::vector<DWORD> expected = before;
                std::rotate(expected.begin() + static_cast<std::ptrdiff_t>(place),
                            expected.begin() + static_cast<std::ptrdiff_t>(place) + 1, expected.end());
                EXPECT_EQ(after, expected);
            } else {
                EXPECT_EQ(after, before);
            }
            if (before.size() >= 40) {
                ++bins[(place - 1) * kBins / before.size()];
                ++samples;
            }
        }
    }
    // Chi-square of the places against uniform, 9 degrees of freedom: 27.9 has a chance of 1 in
    // 1000. Appending every particle, or placing them at the start, gives thousands.
    const double expected = static_cast<double>(samples) / kBins;
    double chi = 0.0;
    for (const int count : bins)
        chi += (count - expected) * (count - expected) / expected;
    EXPECT_LT(chi, 27.9) << samples;
}

// A steady stream of particles with equal lives: the drawing order is not sorted by age. Young,
// middle-aged and old particles are each drawn on average half-way through, and the oldest one
// is seldom drawn first or last. Every particle keeps showing its own billboard.
TEST_F(Emitters, TheDrawingOrderIsNotSortedByAge) {
    Write("steady.emt", Emitter("MinCount = 60\r\nMaxCount = 60\r\nMinParticleLife = 1\r\nMaxParticleLife = 1\r\n"
                                "MinFroce = 1\r\nMaxFroce = 3\r\nMinAngle = 0\r\nMaxAngle = 90\r\n"));
    PEmitter* e = Make("steady.emt");
    int oldestFirst = 0, oldestLast = 0, frames = 0;
    double placeSum[3] = {}, placeCount[3] = {};
    for (DWORD frame = 1; frame <= 600; ++frame) {
        e->SetUserData(frame);
        e->Update(1.0f / 30.0f);
        if (frame <= 60)
            continue;  // until the first particles retire
        const std::vector<DWORD> tags = BirthTags(e);
        ASSERT_GE(tags.size(), 50u);
        const auto oldest = std::min_element(tags.begin(), tags.end());
        EXPECT_GE(*oldest + 31, frame);  // none outlives its life
        // Each particle still shows its own billboard where it is, though places were exchanged.
        std::set<const CRenderable*> boards;
        for (Particle& p : e->Particles()) {
            ASSERT_TRUE(boards.insert(p.m_pObject).second);
            const _POINT3& shown = static_cast<BillBoard*>(p.m_pObject)->GetPosition();
            EXPECT_NEAR(shown.x, p.m_vPosition.x, 1e-5f);
            EXPECT_NEAR(shown.z, p.m_vPosition.z, 1e-5f);
        }
        oldestFirst += oldest == tags.begin() ? 1 : 0;
        oldestLast += oldest + 1 == tags.end() ? 1 : 0;
        for (size_t i = 0; i < tags.size(); ++i) {
            const size_t third = std::min<size_t>((frame - tags[i]) * 3 / 30, 2);
            placeSum[third] += static_cast<double>(i) / static_cast<double>(tags.size() - 1);
            placeCount[third] += 1.0;
        }
        ++frames;
    }
    EXPECT_LT(oldestFirst, frames / 5);
    EXPECT_LT(oldestLast, frames / 5);
    for (int third = 0; third < 3; ++third)
        EXPECT_NEAR(placeSum[third] / placeCount[third], 0.5, 0.06) << third;
}

}  // namespace
