// Writes data table fixtures below a bundle directory:
//   metagen --catalogues ROOT   the seven resource catalogues, ROOT/gamedata/<dir>/<name>.ovl
//                               (three records each, ids 1 to 3, vector fields filled)
//   metagen --sample ROOT       the sample tank table and its language table (language 1)
//   metagen --resources ROOT    the sample bundle's resources: the seven catalogues (model 1, the
//                               cube of models/sample/cube.p3d; particle effect 1, an emitter file;
//                               sound 1, a one-second tone; effect package 1, a package starting
//                               that emitter; effect package 2, an emblem shown on the screen)
//                               and the files they name; the catalogues also hold the records of
//                               the scene's role, whose files scenegen writes (model 2, bones 1,
//                               effect files 1 and 2)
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

// A fountain of sparks: many, large, shot fast up a narrow cone, orange turning red as they fall.
const char kSpark[] = "MinCount = 70\r\nMaxCount = 100\r\nMinParticleLife = 1.2\r\nMaxParticleLife = 2\r\n"
                      "MinFroce = 9\r\nMaxFroce = 13\r\nMinAngle = 0\r\nMaxAngle = 18\r\n"
                      "MinStartScale = 1.6\r\nMaxStartScale = 2.4\r\n"
                      "ColorStart = 1,0.85,0.35\r\nColorEnd = 1,0.25,0.05\r\n"
                      "EmitterSrcType = 0\r\nAABBLocalMinX = 0\r\nAABBLocalMinY = 0\r\nAABBLocalMinZ = 0\r\n"
                      "AABBLocalMaxX = 0\r\nAABBLocalMaxY = 0\r\nAABBLocalMaxZ = 0\r\n"
                      "EmitterObjType = 64\r\nBillWidth = 2.5\r\nBillHeight = 2.5\r\nBillCameraBoard = 0\r\n"
                      "BillTex = effect\\sample\\spark.tga\r\n"
                      "NorTex = NULL\r\nBillTexCol = 1\r\nBillTexRow = 1\r\nBillTexTotle = 1\r\nBillRenderType = 1\r\n"
                      "BillCenterX = 0.5\r\nBillCenterY = 0.5\r\nBillDepth = 0\r\n";

// The spark's picture: a warm glow whose opacity fades to nothing at its rim, drawn with alpha
// blending so that the sparks stand out over bright ground and water alike.
std::string SparkPicture() {
    constexpr int kSide = 16;
    std::vector<uint32_t> texels(kSide * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const float dx = (x + 0.5f) / kSide - 0.5f, dy = (y + 0.5f) / kSide - 0.5f;
            const float glow = std::max(0.0f, 1.0f - 2.0f * std::sqrt(dx * dx + dy * dy));
            const uint32_t alpha = static_cast<uint32_t>(255.0f * std::min(1.0f, 1.6f * glow));
            texels[static_cast<size_t>(y) * kSide + x] = alpha << 24 | 0xFFE0A0u;
        }
    }
    return testsupport::WriteTga(testsupport::Tga(kSide, kSide, 32, 2, texels));
}

// The emblem an effect package shows on the screen: a bright gold ring with a cross through it,
// clear elsewhere.
std::string EmblemPicture() {
    constexpr int kSide = 64;
    std::vector<uint32_t> texels(kSide * kSide, 0x00000000u);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const float dx = (x + 0.5f) / kSide - 0.5f, dy = (y + 0.5f) / kSide - 0.5f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const bool ring = r > 0.36f && r < 0.47f;
            const bool cross = r < 0.47f && (std::fabs(dx) < 0.035f || std::fabs(dy) < 0.035f);
            if (ring || cross)
                texels[static_cast<size_t>(y) * kSide + x] = ring ? 0xFFFFC020u : 0xFFFF5010u;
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
    catalogues[3].push_back(RecordWriter::Main(2).String("effect\\sample\\emblem.epk"));
    catalogues[5].push_back(
        RecordWriter::Main(1).String("sound\\sample\\tone.wav").String("Play_2D;Data_File").Int(1).Float(1.0f));
    // The scene's role and its effects, whose files scenegen writes. Each catalogue is written whole
    // here: a later step adding to it would make its own input newer than its outputs, and run again
    // at every build.
    catalogues[0].push_back(RecordWriter::Main(2).String("models\\sample\\role.p3d").Int(0).String("body"));
    catalogues[1].push_back(RecordWriter::Main(1).String("bones\\sample\\role.bon"));
    catalogues[6].push_back(RecordWriter::Main(1).Int(1).String("effect\\sample\\glow.xml").String("glow"));
    catalogues[6].push_back(RecordWriter::Main(2).Int(1).String("effect\\sample\\emblem.xml").String("emblem"));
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
    // Effect package 2: the emblem as a screen texture, its whole picture a quarter of the view's
    // width, in the middle of the view.
    effectwrite::Package emblem;
    emblem.resources = {{0, 1, effectwrite::kScreenTexture, "effect\\sample\\emblem.tga"}};
    emblem.events = {effectwrite::Move(1, 1, 0.0f, 0.0f, 0x20000 | 0x1000000 | 0x8000000, 0, 0, 0),
                     effectwrite::Ev(2, effectwrite::kStart, 1, 0.0f, 0.0f, 0, {0, 0, 64, 64, 0, 0, 0.25f})};
    ok = metatables::WriteFileUnder(root, "effect/sample/emblem.tga", EmblemPicture()) && ok;
    ok = metatables::WriteFileUnder(root, "effect/sample/emblem.epk", effectwrite::File(emblem)) && ok;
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
