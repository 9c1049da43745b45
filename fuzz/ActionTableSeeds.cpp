// Seeds of ActionTableFuzz: action tables with phases, groups played in turn and at random, and
// texture key lists, written into <root>/ActionTableFuzz/.
#include "FuzzSeeds.h"
#include "support/RoleWriters.h"

#include <string>

int main(int argc, char** argv) {
    std::string root;
    // Without a usable root nothing is written and the exit code is 2; a failed write gives 1
    // instead.
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string dir = fuzzseeds::CorpusDir(root, "ActionTableFuzz") + "/";
    rolewrite::Action phases;
    phases.id = 1;
    phases.actionId = 1;
    phases.enter = "enter";
    phases.main = "main";
    phases.leave = "leave";
    // Each row starts as a copy, so only the fields that differ are set. The second row keeps
    // action 2 from the loop row, which puts two rows under one action, one of them marked random.
    rolewrite::Action loop = phases;
    loop.id = 2;
    loop.actionId = 2;
    loop.loopType = 1;
    loop.texBones = "Gun,Track";
    loop.texMain = "(1,2,3);(4,5,6)";
    rolewrite::Action second = loop;
    second.id = 3;
    second.random = 1;
    rolewrite::Action other = phases;
    other.id = 4;
    other.weapon = -1;
    other.actionId = 3;
    using fuzzseeds::Write;
    // The && stops at the first write that fails. The last seed is no table: the target parses its
    // whole input as a key list before it tries to load it.
    const bool ok = Write(dir + "phases", rolewrite::ActionTable({phases})) &&
                    Write(dir + "groups", rolewrite::ActionTable({phases, loop, second, other})) &&
                    Write(dir + "keys", std::string("(1,2,3);(0.5 '1' 2)\t;;(x)"));
    return ok ? 0 : 1;
}
