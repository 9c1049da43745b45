/*
 * Sound files are built from the inside out as byte strings: samples become bytes, bytes become a
 * chunk body, and chunks are joined under a RIFF header. Each length field is taken from a
 * finished body, so the inner part has to be complete before it is wrapped.
 */
#include "support/SoundWriters.h"
#include "support/ByteWriters.h"

#include <cmath>

namespace testsupport {

std::vector<int16_t> SineSamples(int channels, int sampleRate, double seconds, double frequency, uint32_t toneChannels,
                                 double amplitude) {
    // Adding 0.5 rounds to the nearest whole frame: 0.5 s at 11025 Hz is 5512.5, which gives 5513
    // frames.
    const size_t frames = static_cast<size_t>(seconds * sampleRate + 0.5);
    std::vector<int16_t> samples(frames * static_cast<size_t>(channels), 0);
    const double pi = 3.14159265358979323846;
    for (size_t f = 0; f < frames; ++f) {
        const double v = amplitude * 32767.0 * std::sin(2.0 * pi * frequency * static_cast<double>(f) / sampleRate);
        for (int c = 0; c < channels; ++c)
            if (toneChannels & (1u << c))
                samples[f * channels + c] = static_cast<int16_t>(std::lround(v));
    }
    return samples;
}

std::string SampleBytes(const std::vector<int16_t>& samples) {
    std::string out;
    out.reserve(samples.size() * 2);
    for (int16_t s : samples)
        Put16(out, static_cast<uint16_t>(s));
    return out;
}

std::string RiffChunk(const std::string& id, const std::string& body) {
    std::string out = id.substr(0, 4);
    // The length leaves out the pad byte: a 3-byte body stores 3 but the chunk takes 4 + 4 + 3 + 1
    // = 12 bytes.
    Put32(out, static_cast<uint32_t>(body.size()));
    out += body;
    if (body.size() & 1)
        out += '\0';
    return out;
}

std::string FmtChunkBody(const WavFormat& format) {
    // Only a negative value is derived, as 2 channels x 16 bits / 8 = 4; zero or a mismatched
    // value is written as given and also feeds the byte rate below.
    const int blockAlign = format.blockAlign >= 0 ? format.blockAlign : format.channels * format.bitsPerSample / 8;
    std::string body;
    Put16(body, format.extensible ? 0xFFFE : 1);
    Put16(body, static_cast<uint32_t>(format.channels));
    Put32(body, static_cast<uint32_t>(format.sampleRate));
    Put32(body, static_cast<uint32_t>(format.sampleRate * blockAlign));
    Put16(body, static_cast<uint32_t>(blockAlign));
    Put16(body, static_cast<uint32_t>(format.bitsPerSample));
    if (format.extensible) {
        // Counts the extension bytes after this field: 2 + 4 + 16 = 22.
        Put16(body, 22);
        Put16(body, static_cast<uint32_t>(format.bitsPerSample));
        Put32(body, format.channelMask);
        // KSDATAFORMAT_SUBTYPE_PCM
        const unsigned char pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // The explicit length is needed because the array holds zero bytes, where a plain string
        // append would stop.
        body.append(reinterpret_cast<const char*>(pcm), 16);
    }
    return body;
}

std::string RiffFile(const std::vector<std::string>& chunks, const std::string& riffId, const std::string& waveId) {
    std::string body = waveId.substr(0, 4);
    for (const std::string& c : chunks)
        body += c;
    std::string out = riffId.substr(0, 4);
    // Covers the form id and the chunks, not the eight bytes before them.
    Put32(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

std::string WavFile(const WavFormat& format, const std::string& data) {
    return RiffFile({RiffChunk("fmt ", FmtChunkBody(format)), RiffChunk("data", data)});
}

}  // namespace testsupport
