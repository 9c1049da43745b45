// The resource entries driven from Lua as scripts use them (lua/resources.lua): the manager and its
// pools, sounds fetched, completed by the loading thread and given back, the pools' settings.
#include "LuaSuiteFile.h"
#include "ScriptBindingFixture.h"
#include "engine/audio/AudioSystem.h"
#include "game/meta/MetaManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "resources/ResouceManager.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"
#include "support/MetaTableWriters.h"
#include "support/SoundWriters.h"

namespace {

using scripttest::ReadSuite;

// Lets the accessor lambda in SetUp find the fixture's audio system without capturing anything.
D3D_Engine::AudioSystem* g_audio = nullptr;

class ResourceScript : public scripttest::ScriptBindingTest {
protected:
    void SetUp() override {
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        scripttest::ScriptBindingTest::SetUp();
        ASSERT_EQ(audio.Init(0), 1);
        g_audio = &audio;
        resources::SetAudioSystemAccessor([] { return g_audio; });
        WriteBundle("sound/tone.wav",
                    testsupport::WavFile(testsupport::WavFormat(),
                                         testsupport::SampleBytes(testsupport::SineSamples(1, 22050, 0.5, 440.0))));
        // A table is written for each of the seven catalogue types, even where it has no records.
        // Only types 1 and 5 get entries.
        for (int type = 0; type < 7; ++type) {
            std::vector<metatables::RecordWriter> records;
            if (type == 5)
                for (int id : {1, 2})
                    records.push_back(metatables::RecordWriter::Main(id)
                                          .String("sound\\tone.wav")
                                          .String("Play_2D;Data_File")
                                          .Int(1)
                                          .Float(1.0f));
            if (type == 1)
                records.push_back(metatables::RecordWriter::Main(1).String("bones\\none.bon"));
            WriteBundle(metatables::CataloguePath(type), metatables::TableBytes(records));
        }
        CMetaManager::GetMetaManager(1);
        ASSERT_EQ(Run(ReadSuite("support.lua")), "");
    }

    // The resource manager is released first, while the audio system its sounds came from still
    // exists. The accessor is removed before the audio system is released, so that nothing can
    // fetch it afterwards. The meta manager and the catalogues go last, each only if it exists.
    void TearDown() override {
        if (CResouceManager* manager = CResouceManager::GetResouceManager(0)) {
            manager->Release();
            manager->ReleaseInstance();
        }
        scripttest::ScriptBindingTest::TearDown();
        resources::SetAudioSystemAccessor(nullptr);
        audio.Release();
        g_audio = nullptr;
        if (CMetaManager* meta = CMetaManager::GetMetaManager(0)) {
            meta->UnloadMetaData();
            meta->ReleaseInstance();
        }
        if (CMetaResouceDataManager* catalogues = CMetaResouceDataManager::GetManager(0))
            catalogues->ReleaseInstance();
    }

    // Being a member, it is destroyed after TearDown has run, so the pools are gone by then.
    D3D_Engine::AudioSystem audio;
};

TEST_F(ResourceScript, FetchCompleteAndReleaseAsynchronously) {
    // Run returns the script's error text, so an empty string means that every check in the suite
    // held.
    EXPECT_EQ(Run(ReadSuite("resources.lua")), "");
}

}  // namespace
