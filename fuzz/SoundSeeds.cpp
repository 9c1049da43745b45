// Writes the sound reader seed corpora under the corpus root it is given: WAV files of several
// layouts into WaveFuzz/ and short Ogg Vorbis streams (made with the tests' encoder) into OggFuzz/.
#include "FuzzSeeds.h"
#include "engine/audio/SoundOggWriter.h"
#include "support/ByteWriters.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Packs one RIFF chunk: a four-character id, a size, then the body. The size counts the body
// alone, without the pad byte, so the three-byte body "abc" is stored with size 3 but takes 12
// bytes.
std::string Chunk(const char* id, const std::string& body) {
    std::string out(id, 4);
    testsupport::Put32(out, static_cast<uint32_t>(body.size()));
    out += body;
    // RIFF chunks start on even offsets; without the pad, the chunk after an odd body would be
    // read one byte off.
    if (body.size() & 1)
        out += '\0';
    return out;
}

// A WAVE file of `frames` silent frames; an extensible format chunk when `mask` is not 0.
std::string Wav(int channels, int rate, int bits, uint32_t mask, int frames, const std::string& extra = "") {
    // Bytes per frame across all channels, for example 6 * 16 / 8 = 12.
    const int align = channels * bits / 8;
    std::string format;
    testsupport::Put16(format, mask ? 0xFFFE : 1);
    testsupport::Put16(format, static_cast<uint32_t>(channels));
    testsupport::Put32(format, static_cast<uint32_t>(rate));
    testsupport::Put32(format, static_cast<uint32_t>(rate * align));
    testsupport::Put16(format, static_cast<uint32_t>(align));
    testsupport::Put16(format, static_cast<uint32_t>(bits));
    if (mask) {
        // Size of the extension that follows: 2 bytes of valid bits, 4 of channel mask and 16 of
        // subformat GUID.
        testsupport::Put16(format, 22);
        testsupport::Put16(format, static_cast<uint32_t>(bits));
        testsupport::Put32(format, mask);
        const char pcm[16] = {1,    0,    0,
                              0,    0,    0,
                              0x10, 0,    static_cast<char>(0x80),
                              0,    0,    static_cast<char>(0xAA),
                              0,    0x38, static_cast<char>(0x9B),
                              0x71};
        format.append(pcm, 16);
    }
    std::string body = "WAVE" + Chunk("fmt ", format) + extra + Chunk("data", std::string(frames * align, '\x10'));
    // Only the low 16 bits of the RIFF size are filled in, so the body must stay below 65536
    // bytes.
    return "RIFF" + std::string(1, static_cast<char>(body.size() & 0xFF)) +
           std::string(1, static_cast<char>((body.size() >> 8) & 0xFF)) + std::string(2, '\0') + body;
}

// Samples are interleaved. The integer division i / channels gives every channel of a frame the
// same value: in stereo, samples 4 and 5 both belong to frame 2 and become 798.
std::vector<int16_t> Tone(int channels, int frames) {
    std::vector<int16_t> samples(static_cast<size_t>(channels) * frames);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(8000.0 * std::sin(0.05 * static_cast<double>(i / channels)));
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string wave = fuzzseeds::CorpusDir(root, "WaveFuzz") + "/";
    const std::string ogg = fuzzseeds::CorpusDir(root, "OggFuzz") + "/";
    bool ok = fuzzseeds::Write(wave + "mono16.wav", Wav(1, 22050, 16, 0, 64));
    // Write comes before "&& ok" so that it runs even after an earlier failure, which still
    // reaches the exit code. The odd-sized LIST body puts a padded chunk between format and data.
    ok = fuzzseeds::Write(wave + "stereo8_list.wav", Wav(2, 8000, 8, 0, 33, Chunk("LIST", "abc"))) && ok;
    // Mask 63 sets six bits, one for each of the six channels.
    ok = fuzzseeds::Write(wave + "ext51.wav", Wav(6, 44100, 16, 63, 16)) && ok;
    ok = fuzzseeds::Write(wave + "quad.wav", Wav(4, 11025, 16, 0, 8)) && ok;
    ok = fuzzseeds::Write(ogg + "mono.ogg", soundtest::OggVorbisBytes(Tone(1, 2000), 1, 22050)) && ok;
    ok = fuzzseeds::Write(ogg + "stereo.ogg", soundtest::OggVorbisBytes(Tone(2, 1500), 2, 11025)) && ok;
    return ok ? 0 : 1;
}
