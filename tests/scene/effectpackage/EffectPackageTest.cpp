// Effect packages: the file reader and its refusals, loading (paths, duplicate ids, nested packages
// that lead back to themselves, missing element files), copying, and playback on a deterministic
// clock: the schedule with its intermediate updates, the end of the timeline, fades, motion,
// attachment and bone composition, shakes, emitters running out, nested-package commands and the
// camera moved by a shake.
#include "scene/effectpackage/EffectPackage.h"
#include "engine/Engine.h"
#include "engine/EngineResourcePool.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/EngineAudio.h"
#include "engine/audio/Sound.h"
#include "engine/frame/Camera.h"
#include "foundation/FileSystem.h"
#include "scene/anim/BoneGroup.h"
#include "scene/effectpackage/EffectPackageReader.h"
#include "scene/particles/EmitterData.h"
#include "scene/particles/Linkboard.h"
#include "scene/particles/ParticleSystem.h"
#include "scene/particles/Strip.h"
#include "support/BonWriters.h"
#include "support/EffectPackageFixtures.h"
#include "support/EffectPackageWriters.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace D3D_Engine;
using namespace effectwrite;

// The fixture writers build files as strings, while the reader takes unsigned bytes and a length.
// Copying by range keeps zero bytes that a C string would end at.
std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// ---- The reader ----

TEST(EffectPackageReader, ReadsHeaderResourcesAndEventsOfEveryKind) {
    Package p;
    p.word0 = 77;
    p.hasDescription = true;
    p.description = "sparks";
    p.hasLength = true;
    p.length = 2.5f;
    p.resources = {
        {0, 1, kMesh, "m.p3d", "Body", "x"}, {0, 2, kCameraShake}, {0x10000, 3, kSound, "a.wav", "", ""}, {0, 4, 99}};
    Event e = Ev(5, kCallback, 1, 0.5f, 1.0f, 0, {});
    // Numbers and strings are mixed on purpose: they take different room in the file, so the last
    // number reads correctly only if the string before it was measured correctly.
    e.params = {Param::F(1.5f), Param::S("Bone"), Param::F(-2.0f)};
    p.events = {e};
    TEffectPackageRecord r;
    std::string error;
    const std::vector<uint8_t> bytes = Bytes(File(p));
    ASSERT_TRUE(ReadEffectPackage(bytes.data(), bytes.size(), &r, &error)) << error;
    EXPECT_EQ(r.iWord0, 77);
    EXPECT_EQ(r.strDescription, "sparks");
    EXPECT_TRUE(r.bFixedLength);
    EXPECT_FLOAT_EQ(r.fFixedLength, 2.5f);
    ASSERT_EQ(r.Resources.size(), 4u);
    EXPECT_EQ(r.Resources[0].strPath, "m.p3d");
    EXPECT_EQ(r.Resources[0].strName, "body");  // names are lower-cased
    EXPECT_EQ(r.Resources[0].strPath2, "x");
    EXPECT_EQ(r.Resources[1].iType, kCameraShake);
    EXPECT_EQ(r.Resources[2].iFlags, 0x10000);
    // The unknown kind is the last resource, directly before the event. If the reader looked for
    // strings here it would start the event at the wrong byte, and the checks that follow would
    // fail.
    EXPECT_EQ(r.Resources[3].iType, 99);  // unknown kinds carry no strings
    ASSERT_EQ(r.Events.size(), 1u);
    const TPackageEventRecord& ev = r.Events[0];
    EXPECT_EQ(ev.iAction, kCallback);
    EXPECT_FLOAT_EQ(ev.fStartTime, 0.5f);
    EXPECT_FLOAT_EQ(ev.fEndTime, 1.0f);
    ASSERT_EQ(ev.Params.size(), 3u);  // kinds 0, 1, 0: a number, a string, a number
    float f;
    // The record keeps a number as its raw 32 bits. Copying them into a float reads the value
    // without breaking the language's aliasing rules.
    std::memcpy(&f, &ev.Params[0].dwBits, 4);
    EXPECT_FLOAT_EQ(f, 1.5f);
    EXPECT_EQ(ev.Params[1].strText, "Bone");
    std::memcpy(&f, &ev.Params[2].dwBits, 4);
    EXPECT_FLOAT_EQ(f, -2.0f);
}

TEST(EffectPackageReader, RefusesDamagedFilesWithAReason) {
    // Each damaged file starts from this one, so a single change stands behind each refusal.
    Package good;
    good.resources = {{0, 1, kMesh, "m.p3d", "cube", ""}};
    good.events = {Ev(1, kAlpha, 1, 0, 1, 0, {0.5f})};
    const std::string whole = File(good);
    // One byte over the limit of 259, used for a path, a name and a string parameter in turn.
    std::string longPath(260, 'a');
    Package tooLongPath = good;
    tooLongPath.resources[0].path = longPath;
    Package tooLongName = good;
    tooLongName.resources[0].name = longPath;
    Package tooManyParams = good;
    tooManyParams.events[0].params.assign(17, Param::F(0));
    Package tooLongParam = good;
    tooLongParam.events[0].params = {Param::S(longPath)};
    Package nanTime = good;
    nanTime.events[0].start = std::nanf("");
    Package nanLength = good;
    nanLength.hasLength = true;
    nanLength.length = INFINITY;
    std::string hugeCounts = whole;
    // Three bytes of 0x7F in a little-endian count of 1 make 0x7F7F7F, more than eight million
    // records. The file is far too short for that, and the reader has to notice before it makes
    // room for them.
    hugeCounts[8] = hugeCounts[9] = hugeCounts[10] = '\x7F';
    Package longPathCut = good;
    longPathCut.resources[0].path = std::string(200, 'p');
    longPathCut.events.clear();
    // The path is 200 bytes long and so within the limit. The cut keeps the 16-byte header, the 12
    // bytes of flags, id and kind, the 4-byte length and half of the path, so the length is
    // readable but points past the end.
    const std::string cutPath = File(longPathCut).substr(0, 16 + 12 + 4 + 100);
    std::string longDescription = whole;
    longDescription[4] = 2;  // a description of 1.8e9 bytes "follows"
    // The explicit length of 4 matters: built from the literal alone, the string would end at its
    // first zero byte and be empty.
    longDescription.insert(16, std::string("\x00\x00\x00\x70", 4));
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"short header", whole.substr(0, 12), "header"},
        {"counts beyond the bytes", hugeCounts, "cannot fit"},
        {"path over 259 bytes", File(tooLongPath), "longer than 259"},
        {"name over 259 bytes", File(tooLongName), "longer than 259"},
        {"17 parameters", File(tooManyParams), "more than 16"},
        {"parameter string over 259 bytes", File(tooLongParam), "longer than 259"},
        {"time not a number", File(nanTime), "not a number"},
        {"length not finite", File(nanLength), "not a number"},
        {"event cut inside its parameters", whole.substr(0, whole.size() - 2), "bytes left"},
        {"resource cut inside its path", cutPath, "past the end"},
        {"description past the end", longDescription, "description"},
    };
    // The text of the message is checked along with the refusal, so a file turned down for some
    // other reason than the one it was built for fails the test.
    for (const Case& c : cases) {
        TEffectPackageRecord r;
        std::string error;
        EXPECT_FALSE(ReadEffectPackage(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &r, &error))
            << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(EffectPackagePaths, ResolveAgainstTheCurrentDirectory) {
    // The base already ends in a separator, so a relative path is simply appended, and a single
    // leading backslash has to go or it would be doubled. A leading slash, a drive letter and a
    // double backslash mark a path as complete, and the base is left out. What the package names
    // is lower-cased.
    const std::wstring base = L"/app/data\\";
    const struct {
        const char* path;
        const wchar_t* expect;
    } cases[] = {
        {"fx\\Spark.ptc", L"/app/data\\fx\\spark.ptc"},
        {"\\fx\\spark.ptc", L"/app/data\\fx\\spark.ptc"},
        {"/abs/A.ptc", L"/abs/a.ptc"},
        {"c:\\a.ptc", L"c:\\a.ptc"},
        {"\\\\srv\\a.ptc", L"\\\\srv\\a.ptc"},
        {"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveEffectPath(base, c.path), c.expect) << c.path;
}

// ---- Loading and copying ----

class EffectPackages : public ::testing::Test {
protected:
    // The file directories come first so that whatever is set up after them can already open
    // files. The fixed seed makes std::rand repeat the same sequence in each test.
    void SetUp() override {
        SetBundleDirectory(dir.path().c_str());
        const std::wstring root(dir.path().begin(), dir.path().end());
        SetFileRootDirectoryW(root.c_str());
        InitParticle();
        std::srand(7);
        D3DXMatrixIdentity(&identity);
    }

    // The order matters: the packages go first since they hold emitters, then the emitter data,
    // and then the pool is counted while it still exists. A full pool shows that each emitter was
    // returned. The camera pointer is cleared because the shake test points it at a local
    // variable.
    void TearDown() override {
        for (CEffectPackage* p : made)
            FreeEffectPackage(p);
        ClearEmitterDataPool();
        EXPECT_EQ(GetEmitterPool()->Available(), kEmitterPoolSize);
        ReleaseParticle();
        g_Viewport.lpCamera = nullptr;
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
    }

    // Writes the package and loads it; kept until the end of the test.
    CEffectPackage* Load(const std::string& name, const Package& p) {
        dir.write(name, File(p));
        return Open(name);
    }
    // A package that loads is handed to the fixture, which frees it in TearDown even if an ASSERT
    // leaves the test early. A refused file gives null and leaves nothing to free.
    CEffectPackage* Open(const std::string& name) {
        const std::wstring path(name.begin(), name.end());
        CEffectPackage* package = CreateEffectPackage(path.c_str());
        if (package)
            made.push_back(package);
        return package;
    }

    // Both life bounds are 0.5 s, so each particle lives equally long and a test knows how soon a
    // stopped emitter must be empty. The key names have to stay as they are spelled here.
    void WriteEmitter(const std::string& name) {
        dir.write(name, "MinFroce = 1\r\nMaxFroce = 1\r\nMinCount = 20\r\nMaxCount = 20\r\nMinParticleLife = 0.5\r\n"
                        "MaxParticleLife = 0.5\r\nEmitterSrcType = 0\r\nAABBLocalMinX = 0\r\nAABBLocalMinY = 0\r\n"
                        "AABBLocalMinZ = 0\r\nAABBLocalMaxX = 0\r\nAABBLocalMaxY = 0\r\nAABBLocalMaxZ = 0\r\n"
                        "EmitterObjType = 64\r\nBillWidth = 1\r\nBillHeight = 1\r\nBillTex = NULL\r\nNorTex = NULL\r\n"
                        "BillTexCol = 1\r\nBillTexRow = 1\r\nBillTexTotle = 1\r\n");
    }

    testsupport::TempDir dir;
    // A test that frees one of these packages itself has to take it out of the list first, or
    // TearDown would free it a second time.
    std::vector<CEffectPackage*> made;
    D3DXMATRIX identity;
};

TEST_F(EffectPackages, LoadCountsKindsDropsDuplicatesAndKeepsFailedElements) {
    Package p;
    p.hasDescription = true;
    p.description = "test";
    p.resources = {{0, 7, kMesh, "missing.p3d", "cube", ""},
                   {0, 7, kCameraShake},
                   {0, -5, kTarget, "", "Aim", ""},
                   {0, 3, kMesh, "other.p3d", "x", ""}};
    // The event ends at 1.5 s, and with no fixed length in the file that is what GetLength reports
    // further down.
    p.events = {Ev(40, kAlpha, 7, 0.0f, 1.5f, 0, {0.0f})};
    CEffectPackage* package = Load("count.epk", p);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->GetParam(kMesh), 2);  // only the first record with id 7 counts
    EXPECT_EQ(package->GetParam(kCameraShake), 0);
    EXPECT_EQ(package->GetParam(kTarget), 1);
    EXPECT_EQ(package->GetParam(13), 0);
    EXPECT_EQ(package->GetResource(7)->iType, kMesh);
    // A resource whose file is missing stays in the package, marked as failed and without an
    // object. Events that name its id still find it, and the tests below use this to watch values
    // without real models.
    EXPECT_EQ(package->GetResource(7)->iCreateFailed, 1);  // the mesh file is missing
    EXPECT_FALSE(package->GetResource(7)->HasObject());
    // As unsigned, -5 is 0xFFFFFFFB, and the next id is one above the largest.
    EXPECT_EQ(package->GetNextId(), 0xFFFFFFFCu);  // ids compare as unsigned: -5 is the largest
    ASSERT_NE(package->GetDescription(), nullptr);
    EXPECT_EQ(*package->GetDescription(), "test");
    EXPECT_FLOAT_EQ(package->GetFixedLength(), 0.0f);  // no fixed length: endless
    EXPECT_FLOAT_EQ(package->GetLength(), 1.5f);
    // Resources are visited in unsigned id order: the negative id comes last.
    std::vector<int32_t> order;
    for (const auto& [id, r] : package->GetResources())
        order.push_back(r->iId);
    EXPECT_EQ(order, (std::vector<int32_t>{3, 7, -5}));

    // Missing and damaged files give no package; a damaged file does not change a loaded one.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Open("none.epk"), nullptr);
    // Cutting after 20 bytes leaves the header whole and breaks off before the description's text.
    dir.write("bad.epk", File(p).substr(0, 20));
    EXPECT_EQ(Open("bad.epk"), nullptr);
    EXPECT_EQ(package->Load(L"bad.epk"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("bad.epk refused"), std::string::npos) << out;
    EXPECT_EQ(package->GetParam(kMesh), 2);
    // A null path gives an empty package rather than a failure. Its fixed length is -1, which
    // tells it apart from a loaded package without a fixed length, where the value is 0.
    CEffectPackage* empty = CreateEffectPackage(nullptr);
    ASSERT_NE(empty, nullptr);
    made.push_back(empty);
    EXPECT_FLOAT_EQ(empty->GetFixedLength(), -1.0f);
}

TEST_F(EffectPackages, NestedPackagesThatLeadBackAreDropped) {
    // Three ways back: a package that names itself, two that name each other, and a leaf beside
    // the loop. What gets dropped is the entry that leads back to a package still being loaded,
    // while its neighbours stay.
    Package self;
    self.resources = {{0, 1, kPackage, "self.epk", "", ""}, {0, 2, kCameraShake}};
    dir.write("self.epk", File(self));
    Package a, b;
    a.resources = {{0, 1, kPackage, "b.epk", "", ""}};
    b.resources = {{0, 1, kPackage, "a.epk", "", ""}, {0, 2, kPackage, "leaf.epk", "", ""}};
    Package leaf;
    leaf.resources = {{0, 9, kCameraShake}};
    dir.write("a.epk", File(a));
    dir.write("b.epk", File(b));
    dir.write("leaf.epk", File(leaf));

    CEffectPackage* s = Open("self.epk");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetParam(kPackage), 0);
    EXPECT_EQ(s->GetResource(1), nullptr);
    EXPECT_NE(s->GetResource(2), nullptr);

    CEffectPackage* pa = Open("a.epk");
    ASSERT_NE(pa, nullptr);
    CEffectPackage* nested = pa->GetResource(1)->pPackage;
    ASSERT_NE(nested, nullptr);                  // b loads inside a ...
    EXPECT_EQ(nested->GetResource(1), nullptr);  // ... without its way back to a
    // The leaf is not on the way down from a, so it loads although the entry next to it was
    // dropped.
    ASSERT_NE(nested->GetResource(2), nullptr);
    EXPECT_NE(nested->GetResource(2)->pPackage, nullptr);

    // Loaded on its own, b keeps a, whose own nested b is dropped.
    CEffectPackage* pb = Open("b.epk");
    ASSERT_NE(pb, nullptr);
    ASSERT_NE(pb->GetResource(1)->pPackage, nullptr);
    EXPECT_EQ(pb->GetResource(1)->pPackage->GetResource(1), nullptr);
}

// Every package in a tree, the outermost included.
size_t CountPackages(CEffectPackage* package) {
    // The walk ends because a nested package is an object of its own and an entry that leads back
    // to an outer package is dropped at load, so no package is reached twice.
    size_t count = 1;
    for (const auto& [id, r] : package->GetResources())
        if (r->pPackage)
            count += CountPackages(r->pPackage);
    return count;
}

TEST_F(EffectPackages, NestedPackagesAreBoundedHoweverTheyAreSpelled) {
    // A package naming itself through ".", "..", doubled and mixed separators is itself.
    Package self;
    // Case, direction of slashes, doubled separators and detours through a subfolder differ, but
    // each spelling leads to fx/burst.epk. Comparing the text as written would miss them and load
    // the package inside itself.
    const char* spellings[] = {"fx\\.\\burst.epk", "fx\\.\\.\\burst.epk",    "fx/./burst.epk",
                               "fx//burst.epk",    "FX\\sub\\..\\burst.epk", "./fx/burst.epk"};
    int id = 1;
    for (const char* spelling : spellings)
        self.resources.push_back({0, id++, kPackage, spelling, "", ""});
    self.resources.push_back({0, 99, kCameraShake});
    dir.write("fx/burst.epk", File(self));
    CEffectPackage* s = Open("fx/burst.epk");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetParam(kPackage), 0);
    EXPECT_NE(s->GetResource(99), nullptr);

    // Eight distinct files, each naming the next twenty times, would make 20^7 copies: the tree stops
    // at its bound and says so.
    for (int level = 0; level < 8; ++level) {
        Package p;
        for (int i = 0; i < 20 && level < 7; ++i)
            p.resources.push_back({0, i + 1, kPackage, "chain" + std::to_string(level + 1) + ".epk", "", ""});
        p.resources.push_back({0, 100, kCameraShake});
        dir.write("chain" + std::to_string(level) + ".epk", File(p));
    }
    testing::internal::CaptureStdout();
    CEffectPackage* chain = Open("chain0.epk");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(chain, nullptr);
    const size_t count = CountPackages(chain);
    // The upper limit is the 1024 nested packages plus the outermost. The lower one makes sure the
    // load goes on up to its bound instead of giving the tree up as a whole.
    EXPECT_GT(count, 500u);
    EXPECT_LE(count, 1025u);
    EXPECT_NE(out.find("chain0.epk nests more than 1024 packages"), std::string::npos) << out;

    // A copy loads its nested packages as one tree too.
    CEffectPackage* copy = chain->Clone();
    ASSERT_NE(copy, nullptr);
    made.push_back(copy);
    EXPECT_LE(CountPackages(copy), 1025u);

    // The bound belongs to each outermost load: the next one starts afresh.
    CEffectPackage* again = Open("chain6.epk");
    ASSERT_NE(again, nullptr);
    // The package chain6 names chain7 twenty times, and with itself that makes 21. Naming the same
    // file repeatedly side by side is allowed.
    EXPECT_EQ(CountPackages(again), 21u);
}

TEST_F(EffectPackages, CloneSharesNothingAndPlaysOnItsOwn) {
    WriteEmitter("spark.emt");
    Package p;
    p.hasLength = true;
    p.length = 4.0f;
    p.resources = {{0, 1, kEmitter, "spark.emt", "", ""}, {0, 2, kTarget, "", "aim", ""}};
    // The emitter starts at once, and the alpha event at 1.0 s gives the copy a visible state to
    // reach. The source is not played, so anything that changed in it would have come through
    // something shared.
    p.events = {Ev(1, kStart, 1, 0.0f, 0.0f, 0, {-1.0f}), Ev(2, kAlpha, 1, 1.0f, 1.0f, 0, {0.25f})};
    CEffectPackage* source = Load("clone.epk", p);
    ASSERT_NE(source, nullptr);
    CEffectPackage* copy = source->Clone();
    ASSERT_NE(copy, nullptr);
    made.push_back(copy);
    ASSERT_NE(copy->GetResource(1)->pEmitter, nullptr);
    EXPECT_NE(copy->GetResource(1)->pEmitter, source->GetResource(1)->pEmitter);
    EXPECT_NE(copy->GetResource(1), source->GetResource(1));
    EXPECT_FLOAT_EQ(copy->GetFixedLength(), 4.0f);
    EXPECT_EQ(copy->GetEvents().size(), 2u);
    EXPECT_EQ(copy->GetParam(kTarget), 1);
    EXPECT_EQ(copy->SetTargetPos("AIM", &identity), 1);

    copy->Play(0, 0.0f);
    // One update of 1.5 s passes the event at 1.0, which sets alpha without a fade. The source has
    // to stay at its initial alpha of 1 with no live particles.
    copy->Update(1.5f, 0);
    EXPECT_FLOAT_EQ(copy->GetResource(1)->fAlpha, 0.25f);
    EXPECT_GT(copy->GetResource(1)->pEmitter->GetLiveCount(), 0u);
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_FLOAT_EQ(source->GetResource(1)->fAlpha, 1.0f);
    EXPECT_EQ(source->GetResource(1)->pEmitter->GetLiveCount(), 0u);
}

// ---- Playback ----

// Records action-15 events with the alpha of resource 1 at that moment.
struct Recorder : PackageEventCallback {
    // The time and the alpha are taken while the callback runs, so they show how far the package
    // had been brought forward before the event fired.
    struct Entry {
        float start;
        int32_t id;
        int32_t param;
        float time;
        float alpha;
    };
    std::vector<Entry> entries;
    void OnEffectEvent(float start, CEffectPackage* package, int32_t, int32_t id, int32_t param, int32_t) override {
        // Not each package has a resource 1; -1 stands in for its alpha then, a value no fade in
        // these tests reaches.
        PackageResource* r = package->GetResource(1);
        entries.push_back({start, id, param, package->GetTime(), r ? r->fAlpha : -1.0f});
    }
};

TEST_F(EffectPackages, EventsFireInOrderAfterIntermediateUpdates) {
    // A single update of 1.0 s has to be split at the event times, into steps of 0.2, 0.5 and 0.3.
    // The elements move by each step before the event at its end fires, so a callback sees the
    // alpha of its own moment and not that of the whole update.
    Package p;
    // The mesh file does not exist. The resource is kept without its object, and its alpha can
    // still be followed.
    p.resources = {{0, 1, kMesh, "none.p3d", "x", ""}};
    // Alpha falls from 1 to 0 over the first second; callbacks at 0.7 and 0.2 (file order differs).
    p.events = {Ev(1, kAlpha, 1, 0.0f, 1.0f, kDuration, {0.0f}), Ev(2, kCallback, 1, 0.7f, 0.7f, 0, {2.0f}),
                Ev(3, kCallback, 1, 0.2f, 0.2f, 0, {3.0f}), Ev(4, kCallback, 1, 0.7f, 0.9f, kDisabled, {4.0f})};
    CEffectPackage* package = Load("order.epk", p);
    ASSERT_NE(package, nullptr);
    Recorder rec;
    package->SetEventCallback(nullptr, &rec);
    package->Play(0, 0.0f);
    package->Update(1.0f, 0);
    ASSERT_EQ(rec.entries.size(), 2u);  // the disabled event never fires
    EXPECT_EQ(rec.entries[0].id, 3);
    EXPECT_EQ(rec.entries[0].param, 3);
    EXPECT_NEAR(rec.entries[0].alpha, 0.8f, 1e-5f);  // updated by 0.2 before it fired
    EXPECT_EQ(rec.entries[1].id, 2);
    EXPECT_NEAR(rec.entries[1].alpha, 0.3f, 1e-5f);             // then by 0.5
    EXPECT_NEAR(package->GetResource(1)->fAlpha, 0.0f, 1e-5f);  // then by 0.3
    // The end of the latest event sets the length: the fade's 1.0 lies after the others.
    EXPECT_FLOAT_EQ(package->GetLength(), 1.0f);
    EXPECT_TRUE(package->IsPlaying());  // without a fixed length the package is endless
}

TEST_F(EffectPackages, TimelineEndsOrWraps) {
    Package p;
    p.hasLength = true;
    p.length = 2.0f;
    p.resources = {{0, 1, kMesh, "none.p3d", "x", ""}};
    p.events = {Ev(1, kCallback, 1, 0.25f, 0.25f, 0, {1.0f})};
    for (int loop = 0; loop < 2; ++loop) {
        // The package is loaded anew for each pass, so the second starts with fresh events and its
        // own recorder. Both take the same two steps, 1.0 and 1.5 s, past a length of 2.0.
        CEffectPackage* package = Load("end.epk", p);
        ASSERT_NE(package, nullptr);
        Recorder rec;
        package->SetEventCallback(nullptr, &rec);
        package->Play(loop, 0.0f);
        package->Update(1.0f, 0);
        package->Update(1.5f, 0);
        if (!loop) {
            // The clock would reach 2.5 and is held at the length. Nothing is left running, so
            // IsLive gives 0.
            EXPECT_FLOAT_EQ(package->GetTime(), 2.0f);
            EXPECT_FALSE(package->IsPlaying());
            EXPECT_EQ(package->IsLive(), 0);
            EXPECT_EQ(rec.entries.size(), 1u);
        } else {
            // Looping takes the length off instead, 2.5 - 2.0 = 0.5, and IsLive gives -1 for a
            // package that is still playing.
            EXPECT_FLOAT_EQ(package->GetTime(), 0.5f);
            EXPECT_TRUE(package->IsPlaying());
            EXPECT_EQ(package->IsLive(), -1);
            // The second pass fired the event again during the seek, silently.
            EXPECT_EQ(rec.entries.size(), 1u);
            package->Update(1.6f, 0);  // wraps to 0.1, before the event
            EXPECT_NEAR(package->GetTime(), 0.1f, 1e-4f);
            package->Update(0.2f, 0);
            // From 0.1 to 0.3 the clock passes 0.25, and in normal play the event is reported
            // again.
            EXPECT_EQ(rec.entries.size(), 2u);
        }
        // A stopped package updates its elements but its clock stands still.
        package->Stop(0);
        const float t = package->GetTime();
        package->Update(3.0f, 0);
        EXPECT_FLOAT_EQ(package->GetTime(), t);
    }
}

TEST_F(EffectPackages, FadesReachTheirTargetAtTheEventEnd) {
    // Alpha starts at 1 and the event leads it to 0. With the duration flag it falls along the
    // event's 1.0 to 3.0 s, so 0.5 at 2.0. Without the flag the end time has no effect and the
    // value jumps as soon as the event fires.
    struct Case {
        int32_t flags;
        float at;        // time of the check
        float expected;  // alpha there
    } cases[] = {
        {kDuration, 2.0f, 0.5f},  // halfway through 1.0 .. 3.0
        {kDuration, 3.0f, 0.0f},  // exactly at the end
        {0, 1.0f, 0.0f},          // without a duration: at the update that fires it
    };
    for (const Case& c : cases) {
        Package p;
        p.resources = {{0, 1, kMesh, "none.p3d", "x", ""}};
        p.events = {Ev(1, kAlpha, 1, 1.0f, 3.0f, c.flags, {0.0f})};
        CEffectPackage* package = Load("fade.epk", p);
        ASSERT_NE(package, nullptr);
        package->Play(0, 0.0f);
        // The small margin keeps rounding from adding a step: a check at 2.0 takes exactly four
        // updates of 0.5.
        for (float t = 0.0f; t < c.at - 1e-4f; t += 0.5f)
            package->Update(0.5f, 0);
        EXPECT_NEAR(package->GetResource(1)->fAlpha, c.expected, 1e-5f) << c.flags << " at " << c.at;
    }
}

TEST_F(EffectPackages, MotionMovesTowardTargetsUnderThePackageMatrix) {
    Package p;
    p.resources = {{0, 1, kTarget, "", "a", ""}, {0, 2, kTarget, "", "b", ""}};
    // Target a moves to (10, 0, 0) over 1.0 s; b jumps to scale 2 at (0, 4, 0).
    p.events = {Move(1, 1, 0.0f, 1.0f, 0x20000 | kDuration, 10, 0, 0),
                Move(2, 2, 0.0f, 0.0f, 0x20000 | 0x80000, 0, 4, 0, 2.0f)};
    CEffectPackage* package = Load("move.epk", p);
    ASSERT_NE(package, nullptr);
    D3DXMATRIX world = identity;
    world._41 = 100.0f;
    package->SetTransform(&world);
    package->Play(0, 0.0f);
    package->Update(0.5f, 0);
    const PackageResource* a = package->GetResource(1);
    // Halfway through the motion the local x is 5. The package matrix adds its 100 in World and
    // leaves vPosition alone.
    EXPECT_NEAR(a->vPosition.x, 5.0f, 1e-4f);
    EXPECT_NEAR(a->World._41, 105.0f, 1e-3f);
    const PackageResource* b = package->GetResource(2);
    EXPECT_NEAR(b->World._42, 4.0f, 1e-4f);
    EXPECT_NEAR(b->World._11, 2.0f, 1e-4f);
    // A negative motion time marks a resource with no motion under way, as here after the jump.
    EXPECT_LT(b->fMotionTime, 0.0f);
    package->Update(0.75f, 0);
    // The update runs to 1.25 s, past the end of the motion. The position stops exactly at its
    // goal, and the flags and the target pointer are cleared so that later updates do not move it
    // again.
    EXPECT_NEAR(a->vPosition.x, 10.0f, 1e-4f);
    EXPECT_EQ(a->iMotionFlags, 0);
    EXPECT_EQ(a->pPositionTarget, nullptr);

    // Oriented along the path: local z (field value 1), or -y (value 2 with the negation flag),
    // turns toward the direction of travel (+x here).
    const struct {
        int32_t flags;
        int row;     // the matrix row of the chosen axis
        float sign;  // its direction along +x
    } orientations[] = {{0x100000, 2, 1.0f}, {0x200000 | 0x400000, 1, -1.0f}};
    for (const auto& o : orientations) {
        Package q;
        q.resources = {{0, 1, kTarget, "", "a"}};
        q.events = {Move(1, 1, 0.0f, 1.0f, 0x20000 | o.flags | kDuration, 10, 0, 0)};
        CEffectPackage* oriented = Load("orient.epk", q);
        ASSERT_NE(oriented, nullptr);
        oriented->Play(0, 0.0f);
        // The time is past the end of the motion, so this also checks that the orientation remains
        // once the movement is over.
        oriented->Update(1.5f, 0);
        const D3DXMATRIX& w = oriented->GetResource(1)->World;
        // A D3DXMATRIX stores its sixteen floats row by row, so four floats per row lead from _11
        // to the chosen axis.
        const float* axis = &w._11 + 4 * o.row;
        EXPECT_NEAR(axis[0] * o.sign, 1.0f, 1e-3f) << std::hex << o.flags;
        EXPECT_NEAR(axis[1], 0.0f, 1e-3f);
        EXPECT_NEAR(axis[2], 0.0f, 1e-3f);
        EXPECT_NEAR(w._41, 10.0f, 1e-4f);
    }
}

TEST_F(EffectPackages, AttachComposesThroughTheParentAndRefusesLoops) {
    Package p;
    p.resources = {{0, 1, kTarget, "", "parent", ""}, {0, 2, kTarget, "", "child", ""}, {0, 3, kTarget, "", "t", ""}};
    // The value 0xE0000 joins 0x20000, 0x40000 and 0x80000, so the child takes over position,
    // rotation and scale from its parent. The loop is attempted at 0.2, after the child was
    // attached at 0.1, because it needs the first link to exist.
    p.events = {
        Move(1, 1, 0.0f, 0.0f, 0x20000, 10, 0, 0),
        Move(2, 2, 0.0f, 0.0f, 0x20000, 0, 1, 0),
        Ev(3, kAttach, 2, 0.1f, 0.1f, 0xE0000, {1.0f}),
        Ev(4, kAttach, 3, 0.1f, 0.1f, 0x40000, {1.0f}),  // rotation only: the parent's move does not apply
        Ev(5, kAttach, 1, 0.2f, 0.2f, 0xE0000, {2.0f}),  // parent below its own child: refused
    };
    CEffectPackage* package = Load("attach.epk", p);
    ASSERT_NE(package, nullptr);
    package->Play(0, 0.0f);
    package->Update(0.5f, 0);
    const PackageResource* parent = package->GetResource(1);
    const PackageResource* child = package->GetResource(2);
    EXPECT_EQ(child->pParent, parent);
    // The child's own (0, 1, 0) under a parent at (10, 0, 0) gives (10, 1, 0).
    EXPECT_NEAR(child->World._41, 10.0f, 1e-4f);
    EXPECT_NEAR(child->World._42, 1.0f, 1e-4f);
    EXPECT_NEAR(package->GetResource(3)->World._41, 0.0f, 1e-4f);
    EXPECT_EQ(parent->pParent, nullptr);
    // A refused attachment is not an error for the package: it leaves its event marked and the
    // resource without a parent. One mark here means that the two good attachments were accepted.
    int marks = 0;
    for (const auto& [end, e] : package->GetEvents())
        marks += e->iMark;
    EXPECT_EQ(marks, 1);

    // A chain of 40 attachments stops at 32 levels: the 33rd is refused and marked (the rest of the
    // chain then grows from it anew).
    Package chain;
    for (int i = 1; i <= 40; ++i) {
        chain.resources.push_back({0, i, kTarget, "", "t" + std::to_string(i)});
        if (i > 1)
            chain.events.push_back(Ev(i, kAttach, i, 0.0f, 0.0f, 0xE0000, {static_cast<float>(i - 1)}));
    }
    CEffectPackage* deep = Load("chain.epk", chain);
    ASSERT_NE(deep, nullptr);
    // Play alone fires the events at time 0, so the links can be checked without an update.
    deep->Play(0, 0.0f);
    EXPECT_EQ(deep->GetResource(32)->pParent, deep->GetResource(31));
    EXPECT_EQ(deep->GetResource(33)->pParent, nullptr);
    // The refused resource 33 has no parent and is the top of a new chain, so the attachments from
    // 34 to 40 stay well within the limit and one mark remains.
    EXPECT_EQ(deep->GetResource(34)->pParent, deep->GetResource(33));
    marks = 0;
    for (const auto& [end, e] : deep->GetEvents())
        marks += e->iMark;
    EXPECT_EQ(marks, 1);
}

TEST_F(EffectPackages, SkeletonAnimatesAndCarriesItsChildOnABone) {
    // Bone "tip" below "root" moves along x one unit a frame.
    bonwrite::Group g;
    g.name = "arm";
    g.flags = 0x80000000u;
    g.frameCount = 30;
    bonwrite::Bone root, tip;
    root.name = "root";
    tip.name = "tip";
    tip.parent = "root";
    for (int k = 0; k < 30; ++k) {
        bonwrite::PushTranslation(root.frames, 0, 0, 0);
        // The root stands still at the origin, so the tip's frame k puts the bone at (k, 0, 5) and
        // x can be read as the frame number.
        bonwrite::PushTranslation(tip.frames, static_cast<float>(k), 0, 5);
    }
    g.bones = {root, tip};
    dir.write("arm.bon", bonwrite::File({g}));
    Package p;
    p.resources = {{0, 1, kSkeleton, "arm.bon", "ARM", ""}, {0, 2, kTarget, "", "spark", ""}};
    // The first parameter is the parent's resource id. The string after it names the bone to hang
    // on; the other attachments in these tests have none and follow the parent as a whole.
    Event attach = Ev(2, kAttach, 2, 0.0f, 0.0f, 0xE0000, {1.0f});
    attach.params.push_back(Param::S("tip"));
    // Play animation 0 from frame 0, looping, at 10 frames a second.
    p.events = {Ev(1, kSettings, 1, 0.0f, 0.0f, 0x10000, {0.0f, 0.0f, 10.0f}), attach};
    CEffectPackage* package = Load("skeleton.epk", p);
    ASSERT_NE(package, nullptr);
    PackageResource* skeleton = package->GetResource(1);
    ASSERT_NE(skeleton->pSkeleton, nullptr);
    package->Play(0, 0.0f);
    package->Update(0.5f, 0);
    D3DXMATRIX bone;
    // Half a second at 10 frames a second is frame 5. The bones have to be computed before a
    // matrix is read, and the element hung on the tip has to agree with it.
    ASSERT_EQ(ComputeBone(skeleton->pSkeleton), 1);
    ASSERT_EQ(GetBoneMatrix(skeleton->pSkeleton, 1, &bone, 0), 1);
    EXPECT_NEAR(bone._41, 5.0f, 1e-3f);  // frame 5
    EXPECT_NEAR(bone._43, 5.0f, 1e-3f);
    const PackageResource* spark = package->GetResource(2);
    // The name "tip" was resolved to bone index 1 when the attachment fired.
    EXPECT_EQ(spark->iParentBone, 1);
    EXPECT_NEAR(spark->World._41, 5.0f, 1e-3f);
    EXPECT_NEAR(spark->World._43, 5.0f, 1e-3f);
    package->Update(0.3f, 0);
    ComputeBone(skeleton->pSkeleton);
    GetBoneMatrix(skeleton->pSkeleton, 1, &bone, 0);
    // In total 0.8 s have passed, so frame 8. The carried element has to move along in the same
    // update, not one update later.
    EXPECT_NEAR(bone._41, 8.0f, 1e-3f);
    EXPECT_NEAR(spark->World._41, 8.0f, 1e-3f);
}

TEST_F(EffectPackages, ShakesDecayRepeatAndMoveTheCamera) {
    Package p;
    // After the first number come a lowest and a highest value for each offset axis and then for
    // each angle. The first number is a time: negative makes the shake fade and start over after
    // that long, positive leaves the offsets as they were drawn.
    p.resources = {{0, 1, kCameraShake}, {0, 2, kCameraShake}};
    // Offsets x in [2, 4], angle z in [10, 20]; 1 repeats every 0.5 s, 2 holds its offsets.
    p.events = {Ev(1, kShake, 1, 0.0f, 0.0f, 0, {-0.5f, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 10, 20, 0}),
                Ev(2, kShake, 2, 0.0f, 0.0f, 0, {0.5f, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})};
    CEffectPackage* package = Load("shake.epk", p);
    ASSERT_NE(package, nullptr);
    package->Play(1, 0.0f);
    package->Update(0.0f, 0);
    PackageResource* repeat = package->GetResource(1);
    PackageResource* fixed = package->GetResource(2);
    // The values are random, so the test checks their range and then compares with what was drawn
    // here.
    const float first = repeat->vShakeOffset[0];
    const float held = fixed->vShakeOffset[0];
    EXPECT_GE(first, 2.0f);
    EXPECT_LE(first, 4.0f);
    EXPECT_GE(repeat->vShakeAngle[2], 10.0f);
    package->Update(0.25f, 0);
    // A quarter second is half of the 0.5 s period, so half of the drawn offset is left and 0.25 s
    // of the period remain.
    EXPECT_NEAR(repeat->vShakeOffset[0], first * 0.5f, 1e-4f);  // linear decay
    EXPECT_NEAR(repeat->fShakeTime, 0.25f, 1e-5f);
    EXPECT_FLOAT_EQ(fixed->vShakeOffset[0], held);
    EXPECT_TRUE(package->IsAlive());
    package->Update(0.25f, 0);
    // The update ends exactly at the end of the period. The shake does not stay at zero there but
    // takes new offsets at full strength with the whole period ahead of it.
    EXPECT_GE(repeat->vShakeOffset[0], 2.0f);  // drawn again from the range
    EXPECT_NEAR(repeat->fShakeTime, 0.5f, 1e-5f);

    // The camera moves by the running shakes while drawing and is restored after.
    TCamera camera;
    const _POINT3 eye(0, -10, 0), target(0, 0, 0);
    BuildCamera(&camera, &eye, &target, 60.0f, 45.0f);
    g_Viewport.lpCamera = &camera;
    const D3DXMATRIX before = camera.MatrixCamera;
    const _POINT3 body = camera.Body;
    package->BeginRender(0, 1.0f);
    // The camera goes against the offsets, and those of both running shakes add up.
    EXPECT_NEAR(camera.Body.x, body.x - repeat->vShakeOffset[0] - fixed->vShakeOffset[0], 1e-4f);
    // The angle of 10 to 20 degrees has to show in the matrix too, not just the shift of the body.
    EXPECT_GT(std::fabs(camera.MatrixCamera._41 - before._41) + std::fabs(camera.MatrixCamera._12 - before._12), 0.01f);
    package->EndRender(0, 1.0f);
    // EndRender must bring back the whole matrix. Anything left over would add up from one drawn
    // frame to the next.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&camera.MatrixCamera._11)[i], (&before._11)[i], 1e-4f) << i;
    EXPECT_NEAR(camera.Body.x, body.x, 1e-4f);

    // Stopped at once, the package rewinds and nothing shakes any more.
    package->Stop(1);
    EXPECT_EQ(package->IsLive(), 0);
}

TEST_F(EffectPackages, StoppedPackageLetsParticlesDieOut) {
    WriteEmitter("spark.emt");
    Package p;
    p.resources = {{0, 1, kEmitter, "spark.emt", "", ""}};
    // The second settings value, 9, has no effect of its own here. It comes back as the user value
    // of each particle callback, which ties the call to this event.
    p.events = {Ev(1, kStart, 1, 0.0f, 0.0f, 0, {-1.0f}), Ev(2, kSettings, 1, 0.0f, 0.0f, 0, {3.0f, 9.0f})};
    CEffectPackage* package = Load("emit.epk", p);
    ASSERT_NE(package, nullptr);
    struct Particles : PackageParticleCallback {
        int calls = 0;
        DWORD user = 0;
        void OnEffectParticle(float, CEffectPackage*, PEmitter*, Particle*, DWORD u, int32_t) override {
            ++calls;
            user = u;
        }
    } particles;
    package->SetParticleCallback(nullptr, &particles);
    package->Play(0, 0.0f);
    for (int i = 0; i < 10; ++i)
        package->Update(0.05f, 0);
    PEmitter* emitter = package->GetResource(1)->pEmitter;
    ASSERT_NE(emitter, nullptr);
    EXPECT_GT(emitter->GetLiveCount(), 0u);
    EXPECT_GT(particles.calls, 0);
    EXPECT_EQ(particles.user, 9u);
    // IsLive tells three conditions apart: -1 while the package plays, 1 when it has stopped but
    // something is still to be seen, and 0 when it is over.
    EXPECT_EQ(package->IsLive(), -1);
    package->Stop(0);
    EXPECT_EQ(package->IsLive(), 1);  // the particles still fly
    // Twenty steps make one second, twice the life of a particle. The clock stands still after
    // Stop, but the updates still age the particles and no new ones appear.
    for (int i = 0; i < 20 && package->IsLive(); ++i)
        package->Update(0.05f, 0);
    EXPECT_EQ(package->IsLive(), 0);
    EXPECT_EQ(emitter->GetLiveCount(), 0u);
}

TEST_F(EffectPackages, NestedPackagesFollowTheirCommands) {
    Package inner;
    inner.hasLength = true;
    inner.length = 1.0f;
    inner.resources = {{0, 1, kCameraShake}};
    // The shake lasts 2 s inside a package of 1 s, so it is still running when the outer package
    // is asked whether it is alive.
    inner.events = {Ev(1, kShake, 1, 0.0f, 0.0f, 0, {2.0f, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})};
    dir.write("inner.epk", File(inner));
    Package outer;
    outer.resources = {{0, 1, kPackage, "inner.epk", "", ""}, {0, 2, kSound, "none.wav", "", ""}};
    // For a nested package the start value 1 plays it, and 5 is one of the other commands. The
    // third event aims at a sound that could not be created and must pass without effect.
    outer.events = {Ev(1, kStart, 1, 0.5f, 0.5f, 0, {1.0f}), Ev(2, kStart, 1, 2.0f, 2.0f, 0, {5.0f}),
                    Ev(3, kStart, 2, 0.5f, 0.5f, 0, {1.0f})};
    CEffectPackage* package = Load("outer.epk", outer);
    ASSERT_NE(package, nullptr);
    CEffectPackage* nested = package->GetResource(1)->pPackage;
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(package->GetResource(2)->iCreateFailed, 1);  // no audio system here: no sound
    package->Play(0, 0.0f);
    package->Update(0.25f, 0);
    EXPECT_FALSE(nested->IsPlaying());
    package->Update(0.5f, 0);  // the start at 0.5 runs after the update: 0.25 s into the nested package
    // The outer clock is at 0.75 and the start was due at 0.5, so the nested package has to catch
    // up the 0.25 s in between instead of starting at zero.
    EXPECT_TRUE(nested->IsPlaying());
    EXPECT_NEAR(nested->GetTime(), 0.25f, 1e-5f);
    EXPECT_TRUE(package->IsAlive());  // through the nested package's shake
    package->Update(1.0f, 0);
    // Another second would bring the nested clock to 1.25, past its length of 1.0, where it stops
    // by itself while the outer package goes on.
    EXPECT_FALSE(nested->IsPlaying());  // its own length ended it
    EXPECT_FLOAT_EQ(nested->GetTime(), 1.0f);
    // Any other command stops a playing package or rewinds a stopped one (here to 1.5 s, looping).
    package->Update(0.5f, 0);
    // The command at 2.0 finds the nested package already stopped, so it rewinds it and does not
    // start it.
    EXPECT_FALSE(nested->IsPlaying());
    EXPECT_NEAR(package->GetTime(), 2.25f, 1e-5f);
}

TEST_F(EffectPackages, VolumeTargetsAndCallbacksReachNestedPackages) {
    Package inner;
    inner.resources = {{0, 1, kTarget, "", "aim", ""}};
    dir.write("inner.epk", File(inner));
    Package outer;
    outer.resources = {{0, 1, kPackage, "inner.epk", "", ""}, {0, 2, kTarget, "", "Goal", ""}};
    CEffectPackage* package = Load("outer.epk", outer);
    ASSERT_NE(package, nullptr);
    CEffectPackage* nested = package->GetResource(1)->pPackage;
    ASSERT_NE(nested, nullptr);
    package->SetVolume(0.5f);
    // The volume is handed on to nested packages as well as to the resources beside them.
    EXPECT_FLOAT_EQ(nested->GetVolume(), 0.5f);
    EXPECT_FLOAT_EQ(package->GetResource(2)->fVolume, 0.5f);
    package->GetResource(2)->fVolume = 0.25f;
    package->SetVolume(0.5f);  // the same volume changes nothing
    // The value written by hand would be back at 0.5 if the call had gone through the resources
    // again.
    EXPECT_FLOAT_EQ(package->GetResource(2)->fVolume, 0.25f);
    D3DXMATRIX m = identity;
    m._43 = 3.0f;
    // Target names match in any case, but the search covers the package's own resources and does
    // not go down into nested ones.
    EXPECT_EQ(package->SetTargetPos("GOAL", &m), 1);
    EXPECT_EQ(package->SetTargetPos("aim", &m), 0);  // the nested package's own
    EXPECT_EQ(package->SetTargetPos(nullptr, &m), 0);
    package->Update(0.1f, 0);
    // The matrix given to SetTargetPos shows in World after the next update.
    EXPECT_NEAR(package->GetResource(2)->World._43, 3.0f, 1e-5f);
    Recorder rec;
    package->SetEventCallback(nullptr, &rec);
    Package withEvent;
    withEvent.events = {Ev(8, kCallback, 0, 0.0f, 0.0f, 0, {6.0f})};
    // Loading from memory replaces what the nested package held. The bytes are temporaries, but
    // they live until the whole statement is done, which covers the call that reads them.
    ASSERT_EQ(nested->LoadMemory(L"mem.epk", reinterpret_cast<const uint8_t*>(File(withEvent).data()),
                                 File(withEvent).size()),
              1);
    nested->SetEventCallback(nullptr, &rec);
    nested->Play(0, 0.0f);
    nested->Update(0.1f, 0);
    EXPECT_TRUE(rec.entries.empty());  // fired during Play's seek: silent
}

TEST_F(EffectPackages, WorldFollowAndFiltersKeepOrDropThePackageMatrix) {
    Package p;
    p.resources = {{0, 1, kTarget, "", "a"}, {0, 2, kTarget, "", "b"}, {0, 3, kTarget, "", "c"}};
    // Resource a stops following the package matrix at 0.5 and takes it up again at 1.0. Resources
    // b and c follow it throughout but have parts of their transform filtered out.
    p.events = {
        Move(1, 1, 0.0f, 0.0f, 0x20000, 1, 0, 0),        Ev(2, kWorldFollow, 1, 0.5f, 0.5f, 0, {-1.0f}),
        Ev(3, kWorldFollow, 1, 1.0f, 1.0f, 0, {0.0f}),   Move(4, 2, 0.0f, 0.0f, 0x20000 | 0x80000, 0, 2, 0, 3.0f),
        Ev(5, kWorldFilter, 2, 0.0f, 0.0f, 0x20000, {}), Ev(6, kWorldFilter, 3, 0.0f, 0.0f, 0xE0000, {})};
    CEffectPackage* package = Load("follow.epk", p);
    ASSERT_NE(package, nullptr);
    D3DXMATRIX world = identity;
    world._41 = 10.0f;
    package->SetTransform(&world);
    package->Play(0, 0.0f);
    package->Update(0.75f, 0);  // a stopped following at 0.5 where it stood: 11
    const PackageResource* a = package->GetResource(1);
    EXPECT_EQ(a->iWorldFollow, -1);
    // The package moves from 10 to 20 while a does not follow. Its World has to stay at 11, the
    // place where it was left.
    world._41 = 20.0f;
    package->SetTransform(&world);
    package->Update(0.1f, 0);
    EXPECT_NEAR(a->World._41, 11.0f, 1e-4f);
    package->Update(0.25f, 0);  // following again from 1.0, keeping its place
    EXPECT_EQ(a->iWorldFollow, 0);
    EXPECT_NEAR(a->World._41, 11.0f, 1e-4f);
    // To stay at 11 under a package matrix that now adds 20, the local position has to become 11 -
    // 20 = -9. Keeping the old local 1 would make the element jump to 21.
    EXPECT_NEAR(a->vPosition.x, -9.0f, 1e-4f);
    const PackageResource* b = package->GetResource(2);  // translation filtered out, scale kept
    // The filter takes out the whole translation, the element's own move of 2 along y as well as
    // the package's 10 along x.
    EXPECT_NEAR(b->World._41, 0.0f, 1e-5f);
    EXPECT_NEAR(b->World._42, 0.0f, 1e-5f);
    EXPECT_NEAR(b->World._11, 3.0f, 1e-4f);
    const PackageResource* c = package->GetResource(3);  // everything filtered out
    // With all three parts filtered the result is the identity: in a run of sixteen floats the
    // diagonal falls on each fifth one, starting at 0.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ((&c->World._11)[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

TEST_F(EffectPackages, ScreenTexturesTakeScreenPlacesSizesAndColours) {
    // The cases work on a screen of 200 by 100, and the real size is put back at the end because
    // the variable is global. For the relative places this gives 0.25 * 200 + 100 = 150 in x and
    // 0.5 * 100 + 100 = 150 in y.
    const SIZE saved = g_ScreenRes;
    g_ScreenRes.cx = 200;
    g_ScreenRes.cy = 100;
    struct Case {
        int32_t flags;
        float x, y, z;
        float ex, ey, ez;  // the position reached
    } moves[] = {
        {0, 5, 6, 7, 5, 6, 0},                                         // z kept without 0x40000
        {0x40000, 5, 6, 7, 5, 6, 7},                                   // z taken
        {0x1000000, 5, 6, 0, 105, 6, 0},                               // x + W / 2
        {0x1000000 | 0x2000000, 5, 6, 0, 205, 6, 0},                   // x + W
        {0x4000000 | 0x1000000, 0.25f, 6, 0, 150, 6, 0},               // x W + W / 2
        {0x20000000 | 0x8000000 | 0x10000000, 0, 0.5f, 0, 0, 150, 0},  // y H + H
    };
    for (const Case& c : moves) {
        Package p;
        // The texture file is missing, so placing, sizing and tinting are checked as plain numbers
        // without anything to draw.
        p.resources = {{0, 1, kScreenTexture, "none.tga"}};
        p.events = {Move(1, 1, 0.0f, 0.0f, 0x20000 | c.flags, c.x, c.y, c.z)};
        CEffectPackage* package = Load("screen.epk", p);
        ASSERT_NE(package, nullptr);
        package->Play(0, 0.0f);
        package->Update(0.1f, 0);
        const PackageResource* r = package->GetResource(1);
        EXPECT_NEAR(r->vPosition.x, c.ex, 1e-4f) << std::hex << c.flags;
        EXPECT_NEAR(r->vPosition.y, c.ey, 1e-4f) << std::hex << c.flags;
        EXPECT_NEAR(r->vPosition.z, c.ez, 1e-4f) << std::hex << c.flags;
    }
    // With a scale the width is a share of the screen, 0.5 * 200 = 100, and the height keeps the
    // ratio of the given size, 100 * 16 / 32 = 50. Without a scale the size is taken as it is. A
    // width of 0 has no ratio, so the height becomes 0 and nothing counts as shown.
    struct Size {
        float w, h, scale;
        int32_t shownW, shownH;
    } sizes[] = {{32, 16, 0.5f, 100, 50}, {32, 16, 0.0f, 32, 16}, {0, 16, 0.5f, 100, 0}};
    for (const Size& c : sizes) {
        Package p;
        p.resources = {{0, 1, kScreenTexture, "none.tga"}};
        p.events = {Ev(1, kStart, 1, 0.0f, 0.0f, 0, {1, 2, c.w, c.h, 10, 0, c.scale}),
                    Ev(2, kColour, 1, 0.0f, 1.0f, kDuration, {0.5f, 0.25f, 0.0f})};
        CEffectPackage* package = Load("screen.epk", p);
        ASSERT_NE(package, nullptr);
        package->Play(0, 0.0f);
        package->Update(0.5f, 0);
        const PackageResource* r = package->GetResource(1);
        EXPECT_EQ(r->Command.iShown[0], c.shownW);
        EXPECT_EQ(r->Command.iShown[1], c.shownH);
        EXPECT_EQ(package->HasScreenTexture(), c.w != 0.0f);
        // Half a second at 10 frames a second gives frame 5. An element that is not shown does not
        // advance.
        EXPECT_NEAR(r->Command.fValue1, c.w != 0.0f ? 5.0f : 0.0f, 1e-4f);  // 10 frames a second
        // Each channel goes from 1 toward its own goal and is halfway there after 0.5 s: 0.75
        // toward 0.5, 0.625 toward 0.25 and 0.5 toward 0.
        EXPECT_NEAR(r->vColor[0], 0.75f, 1e-5f);
        EXPECT_NEAR(r->vColor[1], 0.625f, 1e-5f);
        EXPECT_NEAR(r->vColor[2], 0.5f, 1e-5f);
    }
    g_ScreenRes = saved;
}

TEST_F(EffectPackages, SettingsChooseRenderFlags) {
    // The same settings bit leads to different render flags on a mesh and on a screen texture, so
    // the kind has to be looked at first. On the mesh, 0x10000 together with 0x20000 gives just 4.
    // The cast is there because 0x80000000 does not fit a signed 32-bit number.
    const struct {
        int32_t type;
        int32_t flags;
        int32_t expected;
    } cases[] = {
        {kMesh, 0x10000 | 0x20000, 4},
        {kMesh, 0x20000 | 0x40000, 2 | 0x100000},
        {kMesh, 0x80000 | 0x100000, 0x10000000 | 0x80000},
        {kMesh, 0, 0},
        {kScreenTexture, 0x40000 | 0x80000, 0x10000000 | 0x40000000},
        {kScreenTexture, 0x100000 | 0x200000 | 0x2000000 | 0x4000000,
         static_cast<int32_t>(0x20000u | 0x80000000u | 0x4000u | 0x8000u)},
        {kTarget, 0x10000, 0},  // targets take no settings
    };
    for (const auto& c : cases) {
        Package p;
        p.resources = {{0, 1, c.type, "none.file", "x"}};
        p.events = {Ev(1, kSettings, 1, 0.0f, 0.0f, c.flags, {0.0f, -1.0f})};
        CEffectPackage* package = Load("settings.epk", p);
        ASSERT_NE(package, nullptr);
        package->Play(0, 0.0f);
        // Events at time 0 have already fired when Play returns, so no update is needed. The
        // comparison is for the full value, so a bit set in excess fails as well.
        EXPECT_EQ(package->GetResource(1)->iRenderFlags, c.expected) << c.type << " " << std::hex << c.flags;
    }
}

TEST_F(EffectPackages, StripsAndBoardsBindToSkeletonsAndTargets) {
    ASSERT_TRUE(effectfixtures::WriteSampleBundle(dir.path()));
    Package p;
    p.resources = {{0, 1, kSkeleton, "arm.bon", "arm", "arm.tab"},
                   {0, 2, kStrip, "trail.stp"},
                   {0, 3, kLinkboard, "beam.lbd"},
                   {0, 4, kTarget, "", "aim"}};
    // A strip is bound to a skeleton by the skeleton's resource id and the names of two bones,
    // between which it is spanned. The linkboard below is bound to a target, where the id is
    // enough.
    Event bind = Ev(1, kBind, 2, 0.0f, 0.0f, 0, {1.0f});
    bind.params.push_back(Param::S("root"));
    bind.params.push_back(Param::S("tip"));
    // The binding runs from 0 to 1.0 s: an id of -1 takes it off again. The two updates end at 0.5
    // and 1.25 s, one on either side of that moment.
    p.events = {bind,
                Ev(2, kBind, 3, 0.0f, 0.0f, 0, {4.0f}),
                Ev(3, kStart, 3, 0.0f, 0.0f, 0, {1.0f}),
                Move(4, 4, 0.0f, 0.0f, 0x20000, 0, 0, 3),
                Ev(5, kBind, 2, 1.0f, 1.0f, 0, {-1.0f}),
                Ev(6, kBind, 3, 1.0f, 1.0f, 0, {-1.0f})};
    CEffectPackage* package = Load("bind.epk", p);
    ASSERT_NE(package, nullptr);
    PackageResource* skeleton = package->GetResource(1);
    PackageResource* strip = package->GetResource(2);
    PackageResource* board = package->GetResource(3);
    ASSERT_NE(skeleton->pSkeleton, nullptr);
    ASSERT_NE(strip->pStrip, nullptr);
    ASSERT_NE(board->pLinkboard, nullptr);
    CBoneGroup* group = GetBoneGroupByHandle(skeleton->pSkeleton);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetAnimateNum(), 2u);  // the table's animation after animation 0
    package->Play(0, 0.0f);
    package->Update(0.5f, 0);
    // The strip works with the skeleton's bone group directly, so unbinding has to clear this
    // pointer as well as the resource's link.
    EXPECT_EQ(strip->pStrip->GetBoneGroup(), group);
    EXPECT_EQ(strip->pLinkTarget, skeleton);
    EXPECT_EQ(board->pLinkTarget, package->GetResource(4));
    // The board was started at time 0, and its own clock has to run along with the package's.
    EXPECT_NEAR(board->pLinkboard->GetTime(), 0.5f, 1e-5f);
    package->Update(0.75f, 0);
    EXPECT_EQ(strip->pStrip->GetBoneGroup(), nullptr);
    EXPECT_EQ(strip->pLinkTarget, nullptr);
    EXPECT_EQ(board->pLinkTarget, nullptr);
}

TEST_F(EffectPackages, SoundsFollowTheirCommandsThroughTheAudioSystem) {
    ASSERT_TRUE(effectfixtures::WriteSampleBundle(dir.path()));
    AudioSystem audio;
    ASSERT_EQ(audio.Init(0), 1);
    // The engine is given a pointer to a local object, so it is reset to null at the end of the
    // test, before the audio system is released.
    SetEngineAudioSystem(&audio);
    {
        Package p;
        p.resources = {{0x20000, 1, kSound, "tone.wav"}};
        p.events = {Ev(1, kStart, 1, 0.25f, 0.25f, 0, {2.0f}), Ev(2, kSettings, 1, 0.25f, 0.25f, 0, {3.0f, 40.0f}),
                    Ev(3, kAlpha, 1, 0.25f, 0.25f, 0, {0.5f}), Ev(4, kStart, 1, 1.0f, 1.0f, 0, {9.0f})};
        CEffectPackage* package = Load("sound.epk", p);
        ASSERT_NE(package, nullptr);
        Sound* sound = package->GetResource(1)->pSound;
        ASSERT_NE(sound, nullptr);
        // Volume 0 is full gain on this scale, and lower gain gives negative values.
        EXPECT_EQ(sound->GetVolume(), 0);
        package->Play(0, 0.0f);
        package->Update(0.5f, 0);
        // The audio system has an update of its own that the package does not call. It runs here
        // before the playing state is read.
        audio.Update();
        EXPECT_TRUE(sound->IsPlaying());
        // The scale is linear in the gain, (0.5 - 1) * 10000 = -5000.
        EXPECT_EQ(sound->GetVolume(), -5000);  // half the gain
        package->Update(0.75f, 0);
        audio.Update();
        // The start event at 1.0 carries 9, a value that stops a sound which is playing, as with
        // nested packages.
        EXPECT_FALSE(sound->IsPlaying());
        package->SetVolume(0.5f);
        // The package's volume multiplies with the element's alpha: 0.5 * 0.5 is a gain of 0.25,
        // and (0.25 - 1) * 10000 = -7500.
        EXPECT_EQ(sound->GetVolume(), -7500);
        // The package has to be freed while the audio system still exists, since it holds one of
        // its sounds. It leaves the list first so that TearDown does not free it again.
        made.erase(std::find(made.begin(), made.end(), package));
        FreeEffectPackage(package);
    }
    SetEngineAudioSystem(nullptr);
    audio.Release();
}

TEST_F(EffectPackages, SampleBundleLoadsAndPlaysThrough) {
    ASSERT_TRUE(effectfixtures::WriteSampleBundle(dir.path()));
    CEffectPackage* kinds = Open("kinds.epk");
    ASSERT_NE(kinds, nullptr);
    // The sample has exactly one resource of each kind. If the number of kinds grew, the language
    // would fill the new places here with 0 and not with 1.
    const int expected[EFFECT_TYPE_COUNT] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (uint32_t type = 0; type < EFFECT_TYPE_COUNT; ++type)
        EXPECT_EQ(kinds->GetParam(type), expected[type]) << type;
    EXPECT_NE(kinds->GetResource(effectfixtures::kDemoEmitter)->pEmitter, nullptr);
    EXPECT_NE(kinds->GetResource(effectfixtures::kDemoSkeleton)->pSkeleton, nullptr);
    EXPECT_NE(kinds->GetResource(effectfixtures::kDemoStrip)->pStrip, nullptr);
    EXPECT_NE(kinds->GetResource(effectfixtures::kDemoBoard)->pLinkboard, nullptr);
    EXPECT_NE(kinds->GetResource(effectfixtures::kDemoNested)->pPackage, nullptr);

    // Every action on the mesh, then the demo, played through to their ends.
    for (const char* name : {"actions.epk", "demo.epk"}) {
        CEffectPackage* package = Open(name);
        ASSERT_NE(package, nullptr) << name;
        package->Play(0, 0.0f);
        // The limit of 200 steps, a little under seven seconds, turns a package that fails to end
        // into a failed check instead of a test that hangs.
        for (int i = 0; i < 200 && package->IsPlaying(); ++i)
            package->Update(1.0f / 30.0f, 0);
        EXPECT_FALSE(package->IsPlaying()) << name;
        // The last step will rarely hit the end exactly, so this also checks that the clock is
        // held at the length in use.
        EXPECT_FLOAT_EQ(package->GetTime(), package->GetLengthInUse()) << name;
    }
    CEffectPackage* loop = Open("loop_a.epk");
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(loop->GetResource(1)->pPackage, nullptr);
    // The first way into the loop is kept and the nested package exists, but its own entry back to
    // the outer one was dropped and is not counted.
    EXPECT_EQ(loop->GetResource(1)->pPackage->GetParam(kPackage), 0);
}

}  // namespace
