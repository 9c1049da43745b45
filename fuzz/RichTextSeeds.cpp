// Seeds of RichTextFuzz: markup with every code, in the modes the first byte selects, written
// into <root>/RichTextFuzz/.
#include "FuzzSeeds.h"

#include <string>

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string dir = fuzzseeds::CorpusDir(root, "RichTextFuzz") + "/";
    using fuzzseeds::Write;
    const bool ok =
        Write(dir + "colours", std::string("\x01") + "a#cFF0000b#g00ff00c#e0000FFd#ne##f") &&
        Write(dir + "toggles", std::string("\x01") + "#b#u#aBlink#aE#b#u text\nline#rline") &&
        Write(dir + "parenthesised", std::string("\x01") + "#(time,90.5,3)#(datetime,86400)#(icon,3,24,24)#(web,x)") &&
        Write(dir + "separated", std::string("\x03") + "#b\x1f#cFF0000\x1fred#(time,5,3)\x1f") &&
        Write(dir + "malformed", std::string("\x00", 1) + "#(#(,)#a#5#c#(icon)#");
    return ok ? 0 : 1;
}
