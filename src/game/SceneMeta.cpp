/*
 * Maps scene descriptions to the holders that point at them, so that a dying description can warn
 * each one. Holders enter and leave the map through the two free functions; the destructor takes
 * its entries out under the shared lock and calls the holders after unlocking. The script host is
 * told last.
 */
#include "game/SceneMeta.h"

#include "foundation/ScriptValues.h"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

std::mutex g_holdersLock;

// Allocated once and never deleted, so a description destroyed during static teardown still finds
// a live map.
std::unordered_multimap<const CSimpleMetaScene*, ISceneMetaHolder*>& Holders() {
    static auto* holders = new std::unordered_multimap<const CSimpleMetaScene*, ISceneMetaHolder*>();
    return *holders;
}

}  // namespace

void HoldSceneMeta(const CSimpleMetaScene* meta, ISceneMetaHolder* holder) {
    if (!meta || !holder)
        return;
    const std::lock_guard<std::mutex> lock(g_holdersLock);
    Holders().emplace(meta, holder);
}

void LetGoSceneMeta(const CSimpleMetaScene* meta, ISceneMetaHolder* holder) {
    if (!meta || !holder)
        return;
    const std::lock_guard<std::mutex> lock(g_holdersLock);
    auto [first, last] = Holders().equal_range(meta);
    for (auto it = first; it != last; ++it) {
        // A pair held twice has two entries and one call drops one, so holds and releases must
        // balance.
        if (it->second == holder) {
            Holders().erase(it);
            return;
        }
    }
}

CSimpleMetaScene::~CSimpleMetaScene() {
    std::vector<ISceneMetaHolder*> told;
    {
        const std::lock_guard<std::mutex> lock(g_holdersLock);
        auto [first, last] = Holders().equal_range(this);
        for (auto it = first; it != last; ++it)
            told.push_back(it->second);
        Holders().erase(first, last);
    }
    // The mutex is not recursive: with it released, a holder may hold or let go of descriptions
    // from its callback.
    for (ISceneMetaHolder* holder : told)
        holder->SceneMetaGoing(this);
    ScriptValues::Gone(this);
}
