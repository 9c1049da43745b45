#pragma once
// Ogg Vorbis files for tests, encoded with libvorbisenc.
#include <cstdint>
#include <string>
#include <vector>

namespace soundtest {

// Encodes interleaved 16-bit samples (in Vorbis channel order) at a fixed VBR quality. Empty on
// an encoder failure.
std::string OggVorbisBytes(const std::vector<int16_t>& samples, int channels, int sampleRate);

}  // namespace soundtest
