#pragma once
// Writers of sound files for tests: interleaved sine tones and RIFF/WAVE files built chunk by chunk,
// so that tests can also make odd, mixed-case or broken files.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Interleaved 16-bit samples: a sine tone of `frequency` Hz at `amplitude` (0..1) on every channel
// whose bit is set in `toneChannels`, silence on the others.
std::vector<int16_t> SineSamples(int channels, int sampleRate, double seconds, double frequency,
                                 uint32_t toneChannels = 0xFFFFFFFFu, double amplitude = 0.5);

// The bytes of 16-bit samples, little-endian.
std::string SampleBytes(const std::vector<int16_t>& samples);

// A chunk: four-character id, 32-bit little-endian length, body, and a pad byte after an odd body.
std::string RiffChunk(const std::string& id, const std::string& body);

struct WavFormat {
    int channels = 1;
    int sampleRate = 22050;
    int bitsPerSample = 16;
    bool extensible = false;   // WAVE_FORMAT_EXTENSIBLE (0xFFFE) with a 40-byte chunk
    uint32_t channelMask = 0;  // extensible only
    int blockAlign = -1;       // -1: channels x bits / 8
};

// The body of a "fmt " chunk for `format`.
std::string FmtChunkBody(const WavFormat& format);

// RIFF header (with the ids given, e.g. "riff"/"wave" for case tests) around the chunks.
std::string RiffFile(const std::vector<std::string>& chunks, const std::string& riffId = "RIFF",
                     const std::string& waveId = "WAVE");

// A plain WAVE file: "fmt " then "data" holding the bytes.
std::string WavFile(const WavFormat& format, const std::string& data);

}  // namespace testsupport
