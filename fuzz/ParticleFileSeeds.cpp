// Seeds of the particle file targets: small emitter files (billboard and nested emitter objects,
// source boxes, comments) into <root>/EmitterFileFuzz/ and link-board files into
// <root>/LinkboardFileFuzz/.
#include "FuzzSeeds.h"

#include <string>

namespace {

// The array decays to a pointer, so count has to be passed in and must not exceed its length.
// Files are numbered by position: the first text becomes seed0.txt, and reordering the texts
// renames the seeds.
void Write(const std::string& dir, const char* const* texts, size_t count) {
    for (size_t i = 0; i < count; ++i)
        fuzzseeds::Write(dir + "/seed" + std::to_string(i) + ".txt", std::string(texts[i]));
}

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    // The first text ends its lines with CR LF and the other two with LF alone, so the corpus
    // holds both line endings.
    const char* const emitters[] = {
        "// fountain\r\nEmitterLife = -1\r\nMinCount = 10\r\nMaxCount = 20\r\nMinScale = 1,2\r\n"
        "ShootOffset = 0.5\r\nColorStart = 1,0.5,0\r\nEmitterSrcType = 0\r\nAABBLocalMinX = -1\r\n"
        "AABBLocalMinY = -1\r\nAABBLocalMinZ = 0\r\nAABBLocalMaxX = 1\r\nAABBLocalMaxY = 1\r\nAABBLocalMaxZ = 0\r\n"
        "EmitterObjType = 64\r\nBillWidth = 1\r\nBillHeight = 1\r\nBillCameraBoard = 0\r\nBillTex = fx\\a.tga\r\n"
        "NorTex = NULL\r\nBillTexCol = 4\r\nBillTexRow = 2\r\nBillTexTotle = 8\r\nBillRenderType = 3\r\n"
        "BillCenterX = 0.5\r\nBillCenterY = 0.5\r\nBillDepth = 0\r\n",
        "EmitterObjType = 128\nEmitterFileName = sparks.emt\nEmitterSrcType = 5\nInverse = 1\nAbsolutePos = 0\n",
        "EResurge = 1\nRsgPercent = 0\nMaxStartFrame = 0.001\nTotleFrameTime = 0\nFalloffRadius = 0\n",
    };
    // Value lists differ in length on purpose of coverage: Layer appears with seven values and
    // with three, LayerColor with eight and three, LayerAnimate with eight and four. The second
    // text has no Layer line at all.
    const char* const boards[] = {
        "Tex = fx\\beam.tga\r\nLayer = 0,1,4,0,0.5,0,0\r\nLayerAnimate = 2,2,4,-1,0,-1,0,3\r\n"
        "LayerColor = 255,128,64,255,0,0,0,0\r\n// comment\r\nLayer = 1,3,2\r\n",
        "LayerColor = 1,2,3\nTex = null\nLayerAnimate = 0,0,0,0\n",
    };
    // Sizeof gives the element count only while the array itself is in scope, here 3, and 2 for
    // boards. Both calls number from seed0.txt, so the separate folders keep the two sets apart.
    Write(fuzzseeds::CorpusDir(root, "EmitterFileFuzz"), emitters, sizeof(emitters) / sizeof(emitters[0]));
    Write(fuzzseeds::CorpusDir(root, "LinkboardFileFuzz"), boards, sizeof(boards) / sizeof(boards[0]));
    return 0;
}
