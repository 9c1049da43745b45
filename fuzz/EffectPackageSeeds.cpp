// Seeds of EffectPackageFuzz: small effect packages with resources of every kind and events of every
// action (motion with screen adjustments, attachments, shakes, nested and sound commands, callbacks),
// written into <root>/EffectPackageFuzz/.
#include "FuzzSeeds.h"
#include "support/EffectPackageWriters.h"

#include <string>

namespace {

using namespace effectwrite;

// Builds packages in memory, turns each into file bytes with File() and writes them as seeds.
// EveryAction() crosses eleven resources with eleven events each, while main() adds an empty
// package, two resources attached to each other and a package that nests itself. Events refer to
// resources by id, so the ids in a resource list and the targets in its events must be changed
// together.
Package EveryAction() {
    Package p;
    p.hasDescription = true;
    p.description = "every action";
    p.hasLength = true;
    p.length = 3.0f;
    // Ids run from 1 to 11 without a gap because the loop below uses them as targets. The fuzz
    // target also writes its input as n.epk, so resource 8 makes this package load itself.
    p.resources = {{0, 1, kMesh, "m.p3d", "cube"},
                   {0, 2, kEmitter, "e.emt"},
                   {0, 3, kSkeleton, "a.bon", "arm"},
                   {0, 4, kStrip, "s.stp"},
                   {0, 5, kLinkboard, "l.lbd"},
                   {0, 6, kScreenTexture, "t.tga"},
                   {0, 7, kTarget, "", "aim"},
                   {0, 8, kPackage, "n.epk"},
                   {0x10000, 9, kSound, "a.wav"},
                   {0, 10, kCameraShake},
                   {0, 11, 5}};
    // Event ids go on counting across targets: 11 targets with 11 events take 1 to 121, which
    // leaves 122 for the callback.
    int id = 1;
    for (int target = 1; target <= 11; ++target) {
        p.events.push_back(Ev(id++, kAlpha, target, 0.1f, 0.6f, kDuration, {0.2f}));
        p.events.push_back(Move(id++, target, 0.2f, 1.0f, 0x3120000 | 0x100000 | kDuration, 1, 2, 3));
        // The parameter names the next resource in a ring: target 1 gives 2, 10 gives 11 and 11
        // gives 11 % 11 + 1 = 1. No resource is attached to itself.
        p.events.push_back(
            Ev(id++, kAttach, target, 0.3f, 0.3f, 0xE0000 | 0x10000, {static_cast<float>(target % 11 + 1)}));
        p.events.push_back(Ev(id++, kStart, target, 0.4f, 0.9f, 0x10000, {1.0f, 0, 0, 32, 16, 10, 0, 0.5f}));
        p.events.push_back(Ev(id++, kSettings, target, 0.5f, 0.5f, 0x40000, {2.0f, 0.0f, 15.0f}));
        p.events.push_back(Ev(id++, kWorldFollow, target, 0.6f, 0.6f, 0, {-1.0f}));
        p.events.push_back(Ev(id++, kSpeed, target, 0.7f, 1.7f, kDuration, {2.0f}));
        p.events.push_back(Ev(id++, kShake, target, 0.8f, 0.8f, 0, {-0.25f, -1, 1, -1, 1, 0, 0, 0, 0, 0, 0, -5, 5, 0}));
        p.events.push_back(Ev(id++, kColour, target, 0.9f, 1.9f, kDuration, {0.5f, 0.5f, 0.5f}));
        p.events.push_back(Ev(id++, kWorldFilter, target, 1.0f, 1.0f, 0x20000, {}));
        p.events.push_back(Ev(id++, kBind, target, 1.1f, 1.1f, 0, {3.0f}));
    }
    Event callback = Ev(id++, kCallback, 7, 1.2f, 1.2f, 0, {4.0f});
    // Ev() is given its parameters as floats, so the text one is appended afterwards; the event
    // then holds one of each sort.
    callback.params.push_back(Param::S("text"));
    p.events.push_back(callback);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string dir = fuzzseeds::CorpusDir(root, "EffectPackageFuzz") + "/";
    using fuzzseeds::Write;
    Package empty;
    Package loop;
    loop.resources = {{0, 1, kTarget, "", "a"}, {0, 2, kTarget, "", "b"}};
    // Resource 1 attaches to 2 at time 0 and 2 back to 1 at 0.1, which closes the cycle only once
    // both events have run.
    loop.events = {Ev(1, kAttach, 1, 0, 0, 0xE0000, {2.0f}), Ev(2, kAttach, 2, 0.1f, 0.1f, 0xE0000, {1.0f})};
    // Nested packages naming the input itself (the target writes it as fx/fuzz.epk and n.epk).
    Package nested;
    const char* spellings[] = {"fx\\.\\fuzz.epk", "fx\\.\\.\\fuzz.epk", "fx/../fx/fuzz.epk", "n.epk", "./n.epk"};
    int id = 1;
    for (const char* spelling : spellings)
        nested.resources.push_back({0, id++, kPackage, spelling});
    // Target 4 is the fourth spelling, the plain n.epk, as ids follow the order of the array;
    // reordering it changes which nested package is started.
    nested.events = {Ev(1, kStart, 4, 0.0f, 0.5f, 0x10000, {1.0f})};
    const bool ok = Write(dir + "empty", File(empty)) && Write(dir + "every-action", File(EveryAction())) &&
                    Write(dir + "attach-loop", File(loop)) && Write(dir + "nested-self", File(nested));
    return ok ? 0 : 1;
}
