// Look-ups by key at growing sizes, each against a baseline in the same run:
// - the texture pool holding 1,000, 4,000 and 16,000 texture files: asking for one it holds (and
//   giving the reference back), and releasing them all newest first, against finding (and erasing)
//   the same lower-cased names in a hash map, the least a keyed look-up does; loading the files
//   through the pool is timed a texture too;
// - a scene with 2,000, 8,000 and 32,000 objects waiting to enter: one more object asks to enter and
//   leaves again by its id, and the first waiting object of an id is looked up, against inserting and
//   erasing the id in a hash map.
// The cost a unit at each size is what counts: a flat cost a unit is a look-up that does not grow
// with what the pool or the queue holds.
#include <benchmark/benchmark.h>

#include "d3d9/D3D9Device.h"
#include "d3d9/Direct3D9.h"
#include "engine/Engine.h"
#include "engine/EngineResourcePool.h"
#include "foundation/FileSystem.h"
#include "game/IObject.h"
#include "game/Scene.h"
#include "platform/GLView.h"
#include "support/ImageWriters.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace D3D_Engine;

// A headless device and a bundle of 16,000 small texture files, made once.
struct TextureBundle {
    testsupport::TempDir folder;
    std::unique_ptr<platform::GLView> view;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;

    TextureBundle() {
        const std::string tga =
            testsupport::WriteTga(testsupport::Tga(2, 2, 32, 0, {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u}));
        for (int i = 0; i < 16000; ++i)
            folder.write("tex/t" + std::to_string(i) + ".tga", tga);
        SetBundleDirectory(folder.path().c_str());
        view = platform::GLView::CreateHeadless(64, 64);
        if (!view || !view->MakeCurrent())
            std::abort();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.BackBufferWidth = 64;
        parameters.BackBufferHeight = 64;
        parameters.Windowed = 1;
        if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &parameters,
                                      &device) != D3D_OK)
            std::abort();
        g_lpD3DDevice = device;
    }
    static std::wstring Name(int i) { return L"tex/t" + std::to_wstring(i) + L".tga"; }
};

TextureBundle& Bundle() {
    static TextureBundle bundle;
    return bundle;
}

// A pool holding the first `count` files.
struct LoadedPool {
    TResourcePool pool;
    std::vector<TEXTUREFRAME*> frames;
    explicit LoadedPool(int count) {
        Bundle();
        for (int i = 0; i < count; ++i)
            frames.push_back(AcquireTextureFrame(&pool, TextureBundle::Name(i).c_str(), FALSE));
    }
    ~LoadedPool() { ClearTextureFramePool(&pool); }
};

std::wstring Lower(const std::wstring& text) {
    std::wstring lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
    return lower;
}

void PoolHit(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    LoadedPool loaded(count);
    std::vector<std::wstring> names;
    for (int i = 0; i < count; ++i)
        names.push_back(TextureBundle::Name(i));
    size_t next = 0;
    for (auto _ : state) {
        TEXTUREFRAME* frame = AcquireTextureFrame(&loaded.pool, names[next].c_str(), FALSE);
        ReleaseTextureFrame(&loaded.pool, frame);
        next = (next + 7919) % names.size();
    }
}

void HashMapHit(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::unordered_map<std::wstring, int> map;
    std::vector<std::wstring> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(TextureBundle::Name(i));
        map.emplace(Lower(names.back()), i);
    }
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(Lower(names[next])));
        next = (next + 7919) % names.size();
    }
}

void PoolLoad(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Bundle();
    for (auto _ : state) {
        auto loaded = std::make_unique<LoadedPool>(count);
        state.PauseTiming();
        loaded.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void PoolReleaseNewestFirst(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        LoadedPool loaded(count);
        state.ResumeTiming();
        for (int i = count - 1; i >= 0; --i)
            ReleaseTextureFrame(&loaded.pool, loaded.frames[static_cast<size_t>(i)]);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void HashMapEraseNewestFirst(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::unordered_map<std::wstring, int> map;
        for (int i = 0; i < count; ++i)
            map.emplace(Lower(TextureBundle::Name(i)), i);
        state.ResumeTiming();
        for (int i = count - 1; i >= 0; --i)
            map.erase(Lower(TextureBundle::Name(i)));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

class BenchScene : public IScene {
public:
    float GetTerrainHeight(float, float) override { return 0.0f; }
};

class BenchObject : public IObject {};

void SceneLeaveWhileWaiting(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    BenchScene scene;
    std::vector<std::unique_ptr<BenchObject>> waiting;
    for (int i = 0; i < count; ++i) {
        waiting.emplace_back(new BenchObject);
        waiting.back()->SetObjectID(Int64(i));
        scene.RequestEnterScene(waiting.back().get());
    }
    BenchObject late;
    int id = count;
    for (auto _ : state) {
        late.SetObjectID(Int64(id));
        scene.RequestEnterScene(&late);
        benchmark::DoNotOptimize(scene.GetSceneEnterObject(Int64(id / 2)));
        scene.RequestLeaveScene(Int64(id));
        scene.CancelLeaveScene(Int64(id));
        id = id + 1 < 2000000000 ? id + 1 : count;
    }
}

void HashMapEnterAndLeave(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::unordered_map<int64_t, void*> ids;
    for (int i = 0; i < count; ++i)
        ids.emplace(i, nullptr);
    int64_t id = count;
    for (auto _ : state) {
        ids.emplace(id, nullptr);
        benchmark::DoNotOptimize(ids.find(id / 2));
        ids.erase(id);
        ++id;
    }
}

BENCHMARK(PoolHit)->Arg(1000)->Arg(4000)->Arg(16000);
BENCHMARK(HashMapHit)->Arg(1000)->Arg(4000)->Arg(16000);
BENCHMARK(PoolLoad)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PoolReleaseNewestFirst)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(HashMapEraseNewestFirst)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(SceneLeaveWhileWaiting)->Arg(2000)->Arg(8000)->Arg(32000);
BENCHMARK(HashMapEnterAndLeave)->Arg(2000)->Arg(8000)->Arg(32000);

}  // namespace

BENCHMARK_MAIN();
