// Writes data table fixtures below a bundle directory:
//   metagen --catalogues ROOT   the seven resource catalogues, ROOT/gamedata/<dir>/<name>.ovl
//                               (three records each, ids 1 to 3, vector fields filled)
//   metagen --sample ROOT       the sample tank table and its language table (language 1)
//   metagen --resources ROOT    the sample bundle's resources: the seven catalogues (model 1, the
//                               cube of models/sample/cube.p3d; particle effect 1, an emitter file;
//                               sound 1, a one-second tone; effect package 1, a package starting
//                               that emitter) and the files they name
// Paths are written in lower case, as the file layer looks them up.
#include "support/EffectPackageWriters.h"
#include "support/ImageWriters.h"
#include "support/MetaTableWriters.h"
#include "support/P3DWriters.h"

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void PutLE(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A mono 16-bit 22050 Hz WAVE file of a 440 Hz tone.
std::string ToneWav(double seconds) {
    const int rate = 22050;
    const int count = static_cast<int>(rate * seconds);
    std::string data;
    for (int i = 0; i < count; ++i)
        PutLE(data, static_cast<uint16_t>(static_cast<int16_t>(8000.0 * std::sin(6.283185307 * 440.0 * i / rate))), 2);
    std::string wav = "RIFF";
    PutLE(wav, static_cast<uint32_t>(36 + data.size()), 4);
    wav += "WAVEfmt ";
    PutLE(wav, 16, 4);
    PutLE(wav, 1, 2);
    PutLE(wav, 1, 2);
    PutLE(wav, rate, 4);
    PutLE(wav, rate * 2, 4);
    PutLE(wav, 2, 2);
    PutLE(wav, 16, 2);
    wav += "data";
    PutLE(wav, static_cast<uint32_t>(data.size()), 4);
    return wav + data;
}

const char kSpark[] = "MinCount = 20\r\nMaxCount = 40\r\nMinParticleLife = 1\r\nMaxParticleLife = 2\r\n"
                      "EmitterSrcType = 0\r\nAABBLocalMinX = 0\r\nAABBLocalMinY = 0\r\nAABBLocalMinZ = 0\r\n"
                      "AABBLocalMaxX = 0\r\nAABBLocalMaxY = 0\r\nAABBLocalMaxZ = 0\r\n"
                      "EmitterObjType = 64\r\nBillWidth = 1\r\nBillHeight = 1\r\nBillCameraBoard = 0\r\n"
                      "BillTex = effect\\sample\\spark.tga\r\n"
                      "NorTex = NULL\r\nBillTexCol = 1\r\nBillTexRow = 1\r\nBillTexTotle = 1\r\nBillRenderType = 2\r\n"
                      "BillCenterX = 0.5\r\nBillCenterY = 0.5\r\nBillDepth = 0\r\n";

// The spark's picture: a warm glow fading to black at its rim, drawn with screen blending (black
// adds nothing).
std::string SparkPicture() {
    constexpr int kSide = 16;
    std::vector<uint32_t> texels(kSide * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const float dx = (x + 0.5f) / kSide - 0.5f, dy = (y + 0.5f) / kSide - 0.5f;
            const float glow = std::max(0.0f, 1.0f - 2.0f * std::sqrt(dx * dx + dy * dy));
            const auto channel = [glow](float c) { return static_cast<uint32_t>(255.0f * c * glow * glow); };
            texels[static_cast<size_t>(y) * kSide + x] =
                0xFF000000u | channel(1.0f) << 16 | channel(0.75f) << 8 | channel(0.3f);
        }
    }
    return testsupport::WriteTga(testsupport::Tga(kSide, kSide, 32, 2, texels));
}

bool WriteResources(const std::string& root) {
    using metatables::RecordWriter;
    std::vector<RecordWriter> catalogues[7];
    // A model record: path (12), mask flag (32), mesh list (36), RigidBodyAni (56).
    catalogues[0].push_back(RecordWriter::Main(1).String("models\\sample\\cube.p3d").Int(0).String("cube").Int(0));
    catalogues[2].push_back(RecordWriter::Main(1).String("effect\\sample\\spark.emt"));
    catalogues[3].push_back(RecordWriter::Main(1).String("effect\\sample\\burst.epk"));
    catalogues[5].push_back(
        RecordWriter::Main(1).String("sound\\sample\\tone.wav").String("Play_2D;Data_File").Int(1).Float(1.0f));
    bool ok = true;
    for (int type = 0; type < 7; ++type)
        ok = metatables::WriteFileUnder(root, metatables::CataloguePath(type),
                                        metatables::TableBytes(catalogues[type])) &&
             ok;
    const std::vector<uint8_t> cube = p3dwriter::WriteFile({p3dwriter::Cube("cube")}, false);
    ok = metatables::WriteFileUnder(root, "models/sample/cube.p3d", std::string(cube.begin(), cube.end())) && ok;
    ok = metatables::WriteFileUnder(root, "effect/sample/spark.emt", kSpark) && ok;
    ok = metatables::WriteFileUnder(root, "effect/sample/spark.tga", SparkPicture()) && ok;
    ok = metatables::WriteFileUnder(root, "sound/sample/tone.wav", ToneWav(1.0)) && ok;
    effectwrite::Package burst;  // effect package 1: starts the spark emitter
    burst.resources = {{0, 1, effectwrite::kEmitter, "effect\\sample\\spark.emt"}};
    burst.events = {effectwrite::Ev(1, effectwrite::kStart, 1, 0.0f, 0.0f, 0, {-1.0f})};
    ok = metatables::WriteFileUnder(root, "effect/sample/burst.epk", effectwrite::File(burst)) && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "--catalogues") != 0 && std::strcmp(argv[1], "--sample") != 0 &&
                      std::strcmp(argv[1], "--resources") != 0)) {
        std::fprintf(stderr, "usage: %s --catalogues|--sample|--resources ROOT\n", argv[0]);
        return 2;
    }
    const std::string root = argv[2];
    bool ok = true;
    if (std::strcmp(argv[1], "--catalogues") == 0) {
        for (int type = 0; type < 7; ++type)
            ok = metatables::WriteFileUnder(root, metatables::CataloguePath(type),
                                            metatables::CatalogueBytes(type, {1, 2, 3})) &&
                 ok;
    } else if (std::strcmp(argv[1], "--resources") == 0) {
        ok = WriteResources(root);
    } else {
        ok = metatables::WriteFileUnder(root, metatables::SampleTablePath(), metatables::SampleTableBytes()) && ok;
        ok =
            metatables::WriteFileUnder(root, metatables::SampleLanguagePath(), metatables::SampleLanguageBytes()) && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "metagen: cannot write below %s\n", root.c_str());
        return 1;
    }
    return 0;
}
