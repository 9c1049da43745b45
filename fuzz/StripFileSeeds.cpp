// Seeds of the strip file target: small strip files into <root>/StripFileFuzz/.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: StripFileSeeds CORPUS_ROOT\n";
        return 2;
    }
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "StripFileFuzz";
    // An existing directory is fine here, so the seeds can be written again over an older corpus.
    std::filesystem::create_directories(dir);
    // The first strip uses CRLF line ends, a comment line and full layer values; the second has
    // bare LF, another key order, a zero segment length and a two-value colour.
    const char* const strips[] = {
        "// blade trail\r\nTex = fx\\trail.tga\r\nBoneOffsetLength = 0.1,-0.1\r\nFallOutSpeed = 3\r\n"
        "DelayTime = 0.5\r\nMaxLength = 5\r\nSegmentLength = 0.1\r\nLayer = 0,2,0,0\r\n"
        "LayerAnimate = 2,2,4,-1,0,-1,0,3\r\nLayerColor = 255,128,64,255,0,0,0,255,255,255,255,0,0,0,0,0\r\n",
        "LayerColor = 1,2\nTex = null\nLayer = 1\nLayerAnimate = 0,0,0,0\nSegmentLength = 0\n",
    };
    for (size_t i = 0; i < sizeof(strips) / sizeof(strips[0]); ++i) {
        // Binary mode keeps the differing line ends exactly as spelled above on every platform.
        std::ofstream out(dir / ("seed" + std::to_string(i) + ".txt"), std::ios::binary);
        out << strips[i];
    }
    return 0;
}
