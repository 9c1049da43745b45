// Writes the UTF-32 tab table fuzz seeds into <root>/TabFileWFuzz/: a scene-sound style table,
// a header-only table, and tables with a short row, CR line ends and points in every spelling.
#include "FuzzSeeds.h"
#include "support/MetaTableWriters.h"

#include <string>

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string dir = fuzzseeds::CorpusDir(root, "TabFileWFuzz") + "/";
    const std::string header = "ID\tFile  (sound)\tPosition\tVolume\tLoop\n"
                               "编号\t文件\t位置\t音量\t循环\n"
                               "0\tnone.wav\t(0,0,0)\t-1000\t0\n";
    const struct {
        const char* name;
        std::string text;
    } seeds[] = {
        {"sounds.tab", header + "1\tbird.wav\t(10.5, 20, 3)\t\t1\n2\triver.ogg\t'1','2','3'\t-500\t\r\n"},
        {"header_only.tab", header},
        {"short_row.tab", header + "3\tx.wav\n"},
        {"no_line_end.tab", header + "4\ty.wav\t5 6\t0\t1"},
        {"list.tab", "Names\tID\nd\td\na;b\t0\nc;;d\t7\n"},
    };
    bool ok = true;
    for (const auto& seed : seeds)
        ok = fuzzseeds::Write(dir + seed.name, metatables::Utf32(seed.text)) && ok;
    return ok ? 0 : 1;
}
