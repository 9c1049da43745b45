// Writes the element-language fuzz seeds under the corpus root it is given: every element text of
// data/shaders as an element, and each mapping element joined with each sampling element, into
// PSElementFuzz/.
#include "FuzzSeeds.h"

#include <dirent.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ReadAll(const std::string& dir) {
    std::vector<std::string> texts;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name.size() < 5 || name.compare(name.size() - 4, 4, ".pse") != 0)
                continue;
            texts.push_back(fuzzseeds::Read(dir + "/" + name));
        }
        closedir(d);
    }
    return texts;
}

}  // namespace

int main(int argc, char** argv) {
    std::string corpus;
    if (!fuzzseeds::CorpusRoot(argc, argv, corpus))
        return 2;
    const std::string root = fuzzseeds::CorpusDir(corpus, "PSElementFuzz") + "/";
    // The element texts of the source tree this writer was built from.
    const std::string elements = std::string(CLIENT_SOURCE_DIR) + "/data/shaders/PixelShaderElement/";
    const std::vector<std::string> mapping = ReadAll(elements + "Mapping");
    const std::vector<std::string> sampling = ReadAll(elements + "Sampling");
    int written = 0;
    for (const char* folder : {"Input", "Lighting", "Output", "Include"})
        for (const std::string& text : ReadAll(elements + folder))
            written += fuzzseeds::Write(root + "element" + std::to_string(written), std::string(1, '\x05') + text);
    for (size_t m = 0; m < mapping.size(); ++m)
        for (size_t s = 0; s < sampling.size(); s += 3)
            written += fuzzseeds::Write(root + "mapping" + std::to_string(written),
                                        std::string(1, static_cast<char>(m * 16 + s)) + mapping[m] +
                                            std::string(1, '\0') + sampling[s]);
    if (written == 0) {
        std::fprintf(stderr, "PSElementSeeds: no element texts under %s\n", elements.c_str());
        return 1;
    }
    return 0;
}
