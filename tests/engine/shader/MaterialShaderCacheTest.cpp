// The material pixel-shader cache: sharing, counting and moving variants, and its use from many
// threads at once. The records' shader references are never dereferenced by the cache, so these
// tests name shaders by distinct addresses.
#include "engine/shader/MaterialShaderCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace D3D_Engine;

namespace {

IDirect3DPixelShader9* Shader(uintptr_t value) {
    return reinterpret_cast<IDirect3DPixelShader9*>(value * 16);
}

MATERIALPIXELSHADER Set(uintptr_t base, bool variants) {
    MATERIALPIXELSHADER set;
    set.bVariants = variants ? 1 : 0;
    for (int slot = 0; slot < kMaterialShaderSlots; ++slot)
        if (variants || slot == 0 || slot == 4)
            set.lpShaders[slot] = Shader(base + static_cast<uintptr_t>(slot));
    return set;
}

}  // namespace

TEST(MaterialShaderCache, SharesOneSetPerKeyAndFreesOnTheLastRelease) {
    MaterialPixelShaderCache cache;
    MATERIALPIXELSHADER out;
    out.iRefCount = 7;
    cache.Acquire(out, "K", false);
    EXPECT_EQ(out.iRefCount, 0);
    cache.Acquire(out, nullptr, false);
    EXPECT_EQ(out.iRefCount, 0);

    MATERIALPIXELSHADER first = Set(100, false);
    cache.Insert(out, "K", &first);
    EXPECT_EQ(out.iRefCount, 1);
    EXPECT_EQ(first.iRefCount, 1);
    MATERIALPIXELSHADER hit;
    cache.Acquire(hit, "K", false);
    EXPECT_EQ(hit.iRefCount, 2);
    for (int slot = 0; slot < kMaterialShaderSlots; ++slot)
        EXPECT_EQ(hit.lpShaders[slot], first.lpShaders[slot]);

    // Variants wanted from a set without them: a miss that changes nothing.
    cache.Acquire(out, "K", true);
    EXPECT_EQ(out.iRefCount, 0);

    // A second builder that missed too: it gets the stored set and keeps its own to release.
    MATERIALPIXELSHADER second = Set(200, false);
    cache.Insert(out, "K", &second);
    EXPECT_EQ(second.iRefCount, 3);
    EXPECT_EQ(out.lpShaders[0], Shader(100));
    EXPECT_EQ(second.lpShaders[0], Shader(200));

    EXPECT_EQ(cache.Release("K"), 2);
    EXPECT_EQ(cache.Release("K"), 1);
    EXPECT_EQ(cache.Release("K"), 0);
    EXPECT_EQ(cache.Release("K"), -1);
    EXPECT_EQ(cache.Release(nullptr), -1);
    EXPECT_EQ(cache.GetCount(), 0u);
    cache.Insert(out, nullptr, &second);
    cache.Insert(out, "K", nullptr);
    EXPECT_EQ(out.iRefCount, 0);
    EXPECT_EQ(cache.GetCount(), 0u);
}

TEST(MaterialShaderCache, AnOfferWithVariantsFillsTheStoredSetsEmptySlots) {
    MaterialPixelShaderCache cache;
    MATERIALPIXELSHADER out;
    MATERIALPIXELSHADER plain = Set(100, false);
    cache.Insert(out, "K", &plain);
    MATERIALPIXELSHADER full = Set(200, true);
    cache.Insert(out, "K", &full);
    EXPECT_EQ(full.iRefCount, 2);
    EXPECT_EQ(out.bVariants, 1);
    for (int slot = 0; slot < kMaterialShaderSlots; ++slot) {
        const bool stored = slot == 0 || slot == 4;
        // The stored slots stay; the offered variants move in, and the caller keeps the leftovers.
        EXPECT_EQ(out.lpShaders[slot], Shader((stored ? 100 : 200) + static_cast<uintptr_t>(slot))) << slot;
        EXPECT_EQ(full.lpShaders[slot], stored ? Shader(200 + static_cast<uintptr_t>(slot)) : nullptr) << slot;
    }
    MATERIALPIXELSHADER hit;
    cache.Acquire(hit, "K", true);
    EXPECT_EQ(hit.iRefCount, 3);
    EXPECT_EQ(hit.lpShaders[5], Shader(205));
    EXPECT_EQ(GetMaterialPixelShaderCache().GetCount(), 0u);
}

// Many holders acquire, offer and release a few keys at once. Every hit must see the set that
// was stored first for its key, and the cache must end empty.
TEST(MaterialShaderCache, ManyThreadsShareAndReleaseConsistently) {
    MaterialPixelShaderCache cache;
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    const char* const keys[] = {"A", "B", "C", "D"};
    std::atomic<int> wrong{0}, linked{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const int k = (t + round) % 4;
                MATERIALPIXELSHADER held;
                cache.Acquire(held, keys[k], false);
                if (held.iRefCount < 1) {
                    // Each builder links its own set; only the first stored one may be handed out.
                    MATERIALPIXELSHADER mine = Set(static_cast<uintptr_t>(1000 * (k + 1)), false);
                    cache.Insert(held, keys[k], &mine);
                    ++linked;
                }
                if (held.iRefCount < 1 || held.lpShaders[0] != Shader(static_cast<uintptr_t>(1000 * (k + 1))))
                    ++wrong;
                if (cache.Release(keys[k]) < 0)
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(linked.load(), 4);
    EXPECT_EQ(cache.GetCount(), 0u);
}
