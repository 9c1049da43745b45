// Writes the image seed corpora under the corpus root it is given: small BMP files of every depth
// the engine reads into TextureBmpFuzz/, TGA and NCM files into TextureTgaFuzz/, frame lists into
// FrameListFuzz/, and one picture of every in-memory format (BMP, TGA, PVR, PNG, JPEG) into
// ImageMemoryFuzz/. The files come from the tests' image writers.
#include "FuzzSeeds.h"
#include "support/ImageWriters.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Builds pixels row by row as 0x80 in the top byte, then x * 40, y * 40 and (x + y) * 20. Pixel
// (4, 2) gives 160, 80 and 120, so 0x80A05078. Sides must not exceed 7: at x = 7 the product is
// 280 and spills into the byte above.
std::vector<uint32_t> pattern(int width, int height) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(0x80000000u | static_cast<uint32_t>(x * 40) << 16 | static_cast<uint32_t>(y * 40) << 8 |
                             static_cast<uint32_t>((x + y) * 20));
    return pixels;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    bool ok = true;

    // These pixels are palette indices, so they stay below the three entries set next.
    BmpFile palette = Bmp(3, 2, 8, {0, 1, 2, 2, 1, 0});
    palette.palette = {0xFF0000, 0x00FF00, 0x0000FF};
    palette.colorsUsed = 3;
    BmpFile fields = Bmp(2, 2, 16, {0xF800, 0x07E0, 0x001F, 0xFFFF});
    // Compression 3 means the file carries its own channel masks, here 5-6-5; the four pixels are
    // pure red, green, blue and white under them.
    fields.compression = 3;
    fields.masks[0] = 0xF800;
    fields.masks[1] = 0x7E0;
    fields.masks[2] = 0x1F;
    const std::string bmp24 = WriteBmp(Bmp(5, 3, 24, pattern(5, 3)));
    // Here ok is tested first, so the first failed write skips all later ones.
    ok = ok && fuzzseeds::Write(root + "/TextureBmpFuzz/palette.bmp", WriteBmp(palette));
    ok = ok && fuzzseeds::Write(root + "/TextureBmpFuzz/fields.bmp", WriteBmp(fields));
    ok = ok && fuzzseeds::Write(root + "/TextureBmpFuzz/plain16.bmp",
                                WriteBmp(Bmp(3, 3, 16, std::vector<uint32_t>(9, 0x7C1F))));
    ok = ok && fuzzseeds::Write(root + "/TextureBmpFuzz/rgb24.bmp", bmp24);
    ok = ok && fuzzseeds::Write(root + "/TextureBmpFuzz/argb32.bmp", WriteBmp(Bmp(4, 4, 32, pattern(4, 4))));

    const TgaFile tga32 = Tga(4, 3, 32, 2, pattern(4, 3));
    const std::string tga = WriteTga(tga32);
    ok = ok && fuzzseeds::Write(root + "/TextureTgaFuzz/top32.tga", tga);
    ok = ok && fuzzseeds::Write(root + "/TextureTgaFuzz/bottom24.tga", WriteTga(Tga(3, 5, 24, 1, pattern(3, 5))));
    ok = ok && fuzzseeds::Write(root + "/TextureTgaFuzz/normal.ncm", WriteNcm(tga32, 7));

    // Mixes CRLF and LF ends, a blank line, and entries with a missing, zero or negative number.
    ok = ok &&
         fuzzseeds::Write(root + "/FrameListFuzz/list.ifl", "a.png 3 0.0-1.0\r\nb.tga\n\nc.png 0\nd.bmp -4 0.25\n");
    // 65535 is the largest value an unsigned 16-bit count can hold.
    ok = ok && fuzzseeds::Write(root + "/FrameListFuzz/counts.ifl", "walk01.tga 65535\nwalk02.tga 2 0.5-0.75\n");

    PvrFile pvr;
    pvr.width = 8;
    pvr.height = 8;
    // An 8 x 8 picture halves to 4, 2 and 1, so three levels below the top one go with four level
    // colours.
    pvr.mipCount = 3;
    pvr.levelColors = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    PngFile png;
    png.width = 3;
    png.height = 2;
    // PNG colour type 6 is RGBA, hence four bytes for each of the 3 x 2 pixels below.
    png.colorType = 6;
    png.data = std::vector<uint8_t>(3 * 2 * 4, 0x80);
    // The BMP and TGA bytes built earlier are reused, so both the file readers and the in-memory
    // target start from the same pictures.
    ok = ok && fuzzseeds::Write(root + "/ImageMemoryFuzz/picture.bmp", bmp24);
    ok = ok && fuzzseeds::Write(root + "/ImageMemoryFuzz/picture.tga", tga);
    ok = ok && fuzzseeds::Write(root + "/ImageMemoryFuzz/picture.pvr", WritePvr(pvr));
    ok = ok && fuzzseeds::Write(root + "/ImageMemoryFuzz/picture.png", WritePng(png));
    ok = ok && fuzzseeds::Write(root + "/ImageMemoryFuzz/picture.jpg",
                                WriteJpeg(4, 4, 3, std::vector<uint8_t>(4 * 4 * 3, 0x60), 90));
    return ok ? 0 : 1;
}
