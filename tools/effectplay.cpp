// effectplay: plays an effect definition file on a test owner and prints its timeline: the group,
// key-frame and element events of every update, the owner's alpha while the effect fades it, and
// the end of the effect.
//   effectplay FILE [--seed N] [--dt SECONDS] [--max SECONDS] [--stop-at SECONDS]
// The file is read as the game reads effect files, through the file layer with its folder as the
// bundle. Random choices use the seed (default 1), so a run can be repeated. Exit status 0 when
// the effect ended within --max seconds (default 30), 1 when it did not, 2 for a refused file.
#include "effects/Effect.h"
#include "effects/EffectDefinition.h"
#include "effects/EffectManager.h"
#include "effects/EffectRandom.h"
#include "foundation/FileSystem.h"
#include "support/FakeEffectOwner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

class PrintTrace : public IEffectTrace {
public:
    void OnEffectEvent(const CEffect* effect, const std::string& line) override {
        std::printf("%7.3f  #%d %s\n", *clock, effect ? effect->GetID() : -1, line.c_str());
    }
    const float* clock = nullptr;
};

int Usage(const char* name) {
    std::fprintf(stderr, "usage: %s FILE [--seed N] [--dt SECONDS] [--max SECONDS] [--stop-at SECONDS]\n", name);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage(argv[0]);
    uint32_t seed = 1;
    float dt = 0.1f, max = 30.0f, stopAt = -1.0f;
    for (int i = 2; i < argc; ++i) {
        if (i + 1 >= argc)
            return Usage(argv[0]);
        const char* value = argv[++i];
        if (std::strcmp(argv[i - 1], "--seed") == 0)
            seed = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        else if (std::strcmp(argv[i - 1], "--dt") == 0)
            dt = std::strtof(value, nullptr);
        else if (std::strcmp(argv[i - 1], "--max") == 0)
            max = std::strtof(value, nullptr);
        else if (std::strcmp(argv[i - 1], "--stop-at") == 0)
            stopAt = std::strtof(value, nullptr);
        else
            return Usage(argv[0]);
    }
    if (!(dt > 0.0f) || !(max > 0.0f))
        return Usage(argv[0]);

    const std::filesystem::path file = std::filesystem::absolute(argv[1]);
    const std::string folder = file.parent_path().string();
    SetBundleDirectory(folder.c_str());
    const std::wstring root(folder.begin(), folder.end());
    SetFileRootDirectoryW(root.c_str());
    effects::SeedRandom(seed);

    std::string error;
    CEffect* prototype = effects::LoadEffectDefinition(file.filename().string(), &error);
    if (!prototype) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    CEffectManager* manager = CEffectManager::GetEffectManager(1);
    prototype->SetID(1);
    manager->AddMetaEffect(prototype);

    float clock = 0.0f;
    PrintTrace trace;
    trace.clock = &clock;
    effecttest::FakeEffectOwner owner;
    CEffect* effect = manager->CreateEffect(1);
    effect->SetOwner(&owner);
    effect->SetTrace(&trace);
    effect->Start();
    effect->SetStarted();
    float lastAlpha = owner.alpha;
    bool stopped = false;
    while (!effect->IsEnd() && clock < max) {
        clock += dt;
        if (stopAt >= 0.0f && clock >= stopAt && !stopped) {
            stopped = true;
            std::printf("%7.3f  owner stops the effect\n", clock);
            effect->Stop();
        }
        effect->Logic(dt);
        if (owner.alpha != lastAlpha) {
            std::printf("%7.3f  owner alpha %.3f\n", clock, owner.alpha);
            lastAlpha = owner.alpha;
        }
    }
    const bool ended = effect->IsEnd();
    std::printf("%7.3f  %s\n", clock, ended ? "effect ended" : "effect still running");
    manager->DeleteEffect(effect->GetID());
    manager->Logic();
    manager->ReleaseInstance();
    return ended ? 0 : 1;
}
