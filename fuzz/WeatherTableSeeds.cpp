// Writes the weather table seed corpora under the corpus root it is given: the sample map's five
// tables, each for its reader's target.
#include "FuzzSeeds.h"
#include "support/WeatherTableWriters.h"

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const struct {
        const char* target;
        std::string text;
    } seeds[] = {
        {"SkyTableFuzz", testsupport::SampleSkyTable()},
        {"EnvironmentTableFuzz", testsupport::SampleEnvironmentTable()},
        {"FlareTableFuzz", testsupport::SampleFlareTable()},
        {"WeatherTableFuzz", testsupport::SampleWeatherTable()},
        {"RegionTableFuzz", testsupport::SampleRegionTable()},
    };
    for (const auto& s : seeds)
        if (!fuzzseeds::Write(fuzzseeds::CorpusDir(root, s.target) + "/sample", s.text.data(), s.text.size()))
            return 1;
    return 0;
}
