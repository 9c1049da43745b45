// What a script's animation calls cost while the GUI holds more and more animations (250 / 1,000 /
// 4,000, each with an affector of two key frames and an instance, all made by the script): an
// instance made and destroyed, an animation (with its affector, key frames and an instance) made
// and destroyed, and animations loaded from a string and destroyed, through the script guard (its
// charge and its telling the script's values what went), beside the library doing the same from
// C++ in the same run.
#include "GuiBenchScene.h"

#include <CEGUI/Affector.h>
#include <CEGUI/Animation.h>
#include <CEGUI/AnimationManager.h>
#include <CEGUI/ScriptModules/Lua/ScriptModule.h>
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

GuiBenchScene& Scene() {
    return SharedGuiBenchScene();
}

lua_State* Lua() {
    auto* module = static_cast<CEGUI::LuaScriptModule*>(CEGUI::System::getSingleton().getScriptingModule());
    lua_State* L = module ? module->getLuaState() : nullptr;
    if (!L)
        std::abort();
    return L;
}

void Run(const std::string& code) {
    lua_State* L = Lua();
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
}

// A function the benchmark calls each iteration, defined once.
void Define(const char* name, const std::string& body) {
    Run(std::string("function ") + name + "()\n" + body + "\nend");
}

void Call(const char* name) {
    lua_State* L = Lua();
    lua_getglobal(L, name);
    if (lua_pcall(L, 0, 0, 0) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
}

const char kMakeOne[] = "local am = CEGUI.AnimationManager:getSingleton()\n"
                        "local a = am:createAnimation(name)\n"
                        "a:setDuration(1)\n"
                        "local f = a:createAffector('Alpha', 'float')\n"
                        "f:createKeyFrame(0, '0') f:createKeyFrame(1, '1')\n"
                        "am:instantiateAnimation(a)\n";

// `count` animations made by the script, each with an affector of two key frames and an instance.
class HeldAnimations {
public:
    explicit HeldAnimations(int64_t count) : d_count(count) {
        Run("function BenchMakeAnimation(name)\n" + std::string(kMakeOne) + "return a end\n");
        Run("for i = 1, " + std::to_string(count) + " do BenchMakeAnimation('Bench/Held' .. i) end");
    }
    ~HeldAnimations() {
        Run("local am = CEGUI.AnimationManager:getSingleton()\nfor i = 1, " + std::to_string(d_count) +
            " do am:destroyAnimation('Bench/Held' .. i) end");
    }

private:
    int64_t d_count;
};

void BM_InstanceMadeAndDestroyed_Guard(benchmark::State& state) {
    Scene();
    HeldAnimations held(state.range(0));
    Run("BenchAnimation = BenchMakeAnimation('Bench/One')");
    Define("BenchInstance", "local am = CEGUI.AnimationManager:getSingleton()\n"
                            "am:destroyAnimationInstance(am:instantiateAnimation(BenchAnimation))");
    for (auto _ : state)
        Call("BenchInstance");
    Run("CEGUI.AnimationManager:getSingleton():destroyAnimation(BenchAnimation)");
}
void BM_InstanceMadeAndDestroyed_Library(benchmark::State& state) {
    Scene();
    HeldAnimations held(state.range(0));
    CEGUI::AnimationManager& manager = CEGUI::AnimationManager::getSingleton();
    CEGUI::Animation* animation = manager.createAnimation("Bench/One");
    for (auto _ : state)
        manager.destroyAnimationInstance(manager.instantiateAnimation(animation));
    manager.destroyAnimation(animation);
}

void BM_AnimationMadeAndDestroyed_Guard(benchmark::State& state) {
    Scene();
    HeldAnimations held(state.range(0));
    Define("BenchAnimationRound",
           "CEGUI.AnimationManager:getSingleton():destroyAnimation(BenchMakeAnimation('Bench/One'))");
    for (auto _ : state)
        Call("BenchAnimationRound");
}
void BM_AnimationMadeAndDestroyed_Library(benchmark::State& state) {
    Scene();
    HeldAnimations held(state.range(0));
    CEGUI::AnimationManager& manager = CEGUI::AnimationManager::getSingleton();
    for (auto _ : state) {
        CEGUI::Animation* animation = manager.createAnimation("Bench/One");
        animation->setDuration(1);
        CEGUI::Affector* affector = animation->createAffector("Alpha", "float");
        affector->createKeyFrame(0, "0");
        affector->createKeyFrame(1, "1");
        manager.instantiateAnimation(animation);
        manager.destroyAnimation(animation);
    }
}

const char kDefinition[] = "<Animations><AnimationDefinition name='Bench/Loaded' duration='1'>"
                           "<Affector property='Alpha' interpolator='float'>"
                           "<KeyFrame position='0' value='0'/><KeyFrame position='1' value='1'/>"
                           "</Affector></AnimationDefinition></Animations>";

void BM_AnimationLoadedAndDestroyed_Guard(benchmark::State& state) {
    Scene();
    HeldAnimations held(state.range(0));
    Define("BenchLoadRound", std::string("local am = CEGUI.AnimationManager:getSingleton()\n"
                                         "am:loadAnimationsFromString(\"") +
                                 kDefinition + "\")\nam:destroyAnimation('Bench/Loaded')");
    for (auto _ : state)
        Call("BenchLoadRound");
}
void BM_AnimationLoadedAndDestroyed_Library(benchmark::State& state) {
    Scene();
    HeldAnimations held(state.range(0));
    CEGUI::AnimationManager& manager = CEGUI::AnimationManager::getSingleton();
    for (auto _ : state) {
        manager.loadAnimationsFromString(kDefinition);
        manager.destroyAnimation("Bench/Loaded");
    }
}

#define SIZES ->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_InstanceMadeAndDestroyed_Guard) SIZES;
BENCHMARK(BM_InstanceMadeAndDestroyed_Library) SIZES;
BENCHMARK(BM_AnimationMadeAndDestroyed_Guard) SIZES;
BENCHMARK(BM_AnimationMadeAndDestroyed_Library) SIZES;
BENCHMARK(BM_AnimationLoadedAndDestroyed_Guard) SIZES;
BENCHMARK(BM_AnimationLoadedAndDestroyed_Library) SIZES;

}  // namespace

BENCHMARK_MAIN();
