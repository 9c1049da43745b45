#pragma once
// Test helpers for sound: a fixture that makes a temp bundle directory for generated sound files
// and an OpenAL Soft loopback device whose mixed output the tests render and measure.
#include "foundation/FileSystem.h"
#include "support/TempDir.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace soundtest {

// A loopback device rendering float samples on demand.
class Loopback {
public:
    // channelsEnum: ALC_STEREO_SOFT, ALC_5POINT1_SOFT, ...
    bool Open(ALCint channelsEnum, int channelCount, int rate) {
        auto open =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        auto supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
            alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
        m_render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!open || !supported || !m_render)
            return false;
        m_device = open(nullptr);
        if (!m_device || !supported(m_device, rate, channelsEnum, ALC_FLOAT_SOFT))
            return false;
        m_channels = channelCount;
        m_rate = rate;
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                     channelsEnum,
                                     ALC_FORMAT_TYPE_SOFT,
                                     ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY,
                                     rate,
                                     ALC_HRTF_SOFT,
                                     ALC_FALSE,
                                     0};
        std::copy(std::begin(attributes), std::end(attributes), m_attributes);
        return true;
    }
    ~Loopback() {
        if (m_device)
            alcCloseDevice(m_device);
    }

    ALCdevice* Device() const { return m_device; }
    const ALCint* Attributes() const { return m_attributes; }
    int Rate() const { return m_rate; }
    int Channels() const { return m_channels; }

    // Mixes `seconds` of output; interleaved floats.
    std::vector<float> Render(double seconds) {
        const int frames = static_cast<int>(seconds * m_rate);
        std::vector<float> out(static_cast<size_t>(frames) * m_channels);
        m_render(m_device, out.data(), frames);
        return out;
    }

private:
    ALCdevice* m_device = nullptr;
    LPALCRENDERSAMPLESSOFT m_render = nullptr;
    ALCint m_attributes[9] = {};
    int m_channels = 2;
    int m_rate = 44100;
};

// Root mean square of one channel (-1: all channels) of interleaved samples.
inline double Rms(const std::vector<float>& samples, int channels, int channel = -1) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (channel >= 0 && static_cast<int>(i % channels) != channel)
            continue;
        sum += static_cast<double>(samples[i]) * samples[i];
        ++n;
    }
    return n ? std::sqrt(sum / n) : 0.0;
}

inline double Rms16(const int16_t* samples, size_t count, int channels, int channel) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = static_cast<size_t>(channel); i < count; i += static_cast<size_t>(channels)) {
        sum += static_cast<double>(samples[i]) * samples[i];
        ++n;
    }
    return n ? std::sqrt(sum / n) : 0.0;
}

// Generated files live in a temp directory made the bundle directory, and are opened by their
// relative (lower-case) names.
class SoundFileFixture : public ::testing::Test {
protected:
    void SetUp() override { SetBundleDirectory(m_dir.path().c_str()); }
    void TearDown() override { SetBundleDirectory(nullptr); }

    void Write(const std::string& name, const std::string& bytes) { m_dir.write(name, bytes); }

    testsupport::TempDir m_dir;
};

}  // namespace soundtest
