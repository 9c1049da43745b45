// The WAV and Ogg Vorbis readers on generated files.
#include "engine/audio/Ogg.h"
#include "engine/audio/SoundOggWriter.h"
#include "engine/audio/SoundTestUtil.h"
#include "engine/audio/Wave.h"
#include "support/SoundWriters.h"

#include <cstring>
#include <memory>

using namespace testsupport;
using soundtest::OggVorbisBytes;
using soundtest::Rms16;

namespace {

// Records the format name a reader asks for and answers with a marker value.
std::string g_lastFormatName;
ALenum AL_APIENTRY RecordFormatName(const ALchar* name) {
    g_lastFormatName = name;
    return 7;
}

std::string FormatName(CSoundFileBase& reader) {
    g_lastFormatName.clear();
    return reader.GetALFormat(RecordFormatName) == 7 ? g_lastFormatName : std::string();
}

class SoundFileTest : public soundtest::SoundFileFixture {};

TEST_F(SoundFileTest, WavePcmOpensWholeAndReportsItsFormat) {
    const std::vector<int16_t> samples = SineSamples(1, 22050, 0.5, 440.0);
    Write("tone.wav", WavFile(WavFormat{}, SampleBytes(samples)));
    CWave wave;
    ASSERT_EQ(SOUNDFILE_OK, wave.Open(L"tone.wav"));
    EXPECT_EQ(22050, wave.GetSampleRate());
    EXPECT_EQ(1, wave.GetChannels());
    ASSERT_EQ(static_cast<int>(samples.size() * 2), wave.GetSize());
    EXPECT_EQ(0, std::memcmp(samples.data(), wave.GetData(), samples.size() * 2));
    EXPECT_EQ(44100, wave.GetBytesPerSecond());
    EXPECT_FLOAT_EQ(0.5f, wave.GetDuration());
    EXPECT_EQ("AL_FORMAT_MONO16", FormatName(wave));
    EXPECT_EQ(SOUNDFILE_ALREADY_OPEN, wave.Open(L"tone.wav"));
    EXPECT_EQ(SOUNDFILE_ALREADY_OPEN, wave.OpenStream(L"tone.wav"));

    wave.Close();
    EXPECT_EQ(nullptr, wave.GetData());
    EXPECT_EQ(0, wave.GetSize());
    EXPECT_EQ(0, wave.GetBytesPerSecond());
    EXPECT_FLOAT_EQ(0.0f, wave.GetDuration());
}

TEST_F(SoundFileTest, WaveFormatNamesFollowChannelsBitsAndMask) {
    struct Case {
        WavFormat format;
        const char* name;
    } cases[] = {
        {{1, 22050, 8, false, 0}, "AL_FORMAT_MONO8"},
        {{2, 22050, 16, false, 0}, "AL_FORMAT_STEREO16"},
        {{2, 22050, 8, true, 3}, "AL_FORMAT_STEREO8"},
        {{2, 22050, 16, true, 48}, "AL_FORMAT_REAR16"},
        {{1, 22050, 16, true, 4}, "AL_FORMAT_MONO16"},
        {{4, 22050, 16, false, 0}, "AL_FORMAT_QUAD16"},
        {{4, 22050, 16, true, 51}, "AL_FORMAT_QUAD16"},
        {{6, 22050, 16, true, 63}, "AL_FORMAT_51CHN16"},
        {{7, 22050, 16, true, 319}, "AL_FORMAT_61CHN16"},
        {{8, 22050, 16, true, 1599}, "AL_FORMAT_71CHN16"},
        {{6, 22050, 16, false, 0}, ""},  // six channels need the extensible mask
        {{2, 22050, 16, true, 51}, ""},
        {{2, 22050, 24, false, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int frame = c.format.channels * c.format.bitsPerSample / 8;
        Write("f.wav", WavFile(c.format, std::string(static_cast<size_t>(frame) * 10, '\0')));
        CWave wave;
        ASSERT_EQ(SOUNDFILE_OK, wave.Open(L"f.wav"));
        EXPECT_EQ(c.name, FormatName(wave));
    }
}

TEST_F(SoundFileTest, WaveAcceptsIdsInAnyCaseAndFindsDataAfterAPaddedOddChunk) {
    const std::string data = SampleBytes(SineSamples(1, 8000, 0.1, 300.0));
    Write("case.wav",
          RiffFile({RiffChunk("FMT ", FmtChunkBody(WavFormat{1, 8000})), RiffChunk("DaTa", data)}, "riff", "Wave"));
    // An odd "LIST" chunk (padded) between format and data, and a trailing odd chunk whose pad
    // byte the file leaves out.
    std::string padded = RiffFile({RiffChunk("fmt ", FmtChunkBody(WavFormat{1, 8000})), RiffChunk("LIST", "abc"),
                                   RiffChunk("data", data), RiffChunk("junk", "x")});
    padded.pop_back();
    Write("padded.wav", padded);
    for (const wchar_t* name : {L"case.wav", L"padded.wav"}) {
        CWave wave;
        ASSERT_EQ(SOUNDFILE_OK, wave.Open(name));
        ASSERT_EQ(static_cast<int>(data.size()), wave.GetSize());
        EXPECT_EQ(0, std::memcmp(data.data(), wave.GetData(), data.size()));
    }
}

TEST_F(SoundFileTest, WaveRefusesBadAndTruncatedFiles) {
    const std::string fmt = RiffChunk("fmt ", FmtChunkBody(WavFormat{}));
    const std::string data = RiffChunk("data", std::string(400, '\x10'));
    std::string cutFormat = RiffFile({fmt});
    cutFormat.resize(cutFormat.size() - 4);  // the format chunk claims more than the file holds
    WavFormat noAlign;
    noAlign.blockAlign = 0;
    WavFormat adpcm;
    std::string adpcmBody = FmtChunkBody(adpcm);
    adpcmBody[0] = 2;  // a format tag that is neither PCM nor extensible
    // Format fields set past what any playable sound has (their byte rate overflowed before).
    auto extreme = [&](size_t at, uint32_t value, int bytes) {
        std::string body = FmtChunkBody(WavFormat{});
        for (int i = 0; i < bytes; ++i)
            body[at + i] = static_cast<char>(value >> (8 * i));
        return RiffFile({RiffChunk("fmt ", body), data});
    };
    const struct Case {
        const char* what;
        std::string bytes;
        const char* reason;  // what the client's line says after the file's name
    } cases[] = {
        {"65535 channels", extreme(2, 0xFFFF, 2), "65535 channels (at most 8 are played)"},
        {"9 channels", extreme(2, 9, 2), "9 channels (at most 8 are played)"},
        {"sample rate 2^32-1", extreme(4, 0xFFFFFFFFu, 4), "4294967295 samples a second (at most 384000)"},
        {"sample rate 384001", extreme(4, 384001, 4), "384001 samples a second (at most 384000)"},
        {"65535 bits per sample", extreme(14, 0xFFFF, 2), "65535 bits a sample (at most 32)"},
        {"33 bits per sample", extreme(14, 33, 2), "33 bits a sample (at most 32)"},
        {"format chunk cut short", cutFormat, "the format chunk runs past the end of the file"},
        {"format chunk of 50 bytes",
         RiffFile({RiffChunk("fmt ", FmtChunkBody(WavFormat{}) + std::string(34, '\0')), data}),
         "no PCM format chunk or no data"},
        {"short format chunk", RiffFile({RiffChunk("fmt ", FmtChunkBody(WavFormat{}).substr(0, 12)), data}),
         "the format chunk is shorter than 16 bytes"},
        {"no data chunk", RiffFile({fmt}), "no PCM format chunk or no data"},
        {"empty data chunk", RiffFile({fmt, RiffChunk("data", "")}), "no PCM format chunk or no data"},
        {"no format chunk", RiffFile({data}), "no PCM format chunk or no data"},
        {"unknown format tag", RiffFile({RiffChunk("fmt ", adpcmBody), data}), "no PCM format chunk or no data"},
        {"block alignment 0", RiffFile({RiffChunk("fmt ", FmtChunkBody(noAlign)), data}),
         "the format has no channels, rate, block size or sample size"},
        {"data length past INT_MAX", RiffFile({fmt, std::string("data\x00\x00\x00\x80", 8) + std::string(400, '\x10')}),
         "the data chunk claims 2147483648 bytes (at most 2147483647)"},
        {"not RIFF", RiffFile({fmt, data}, "RIFX"), "not a RIFF/WAVE file"},
        {"not WAVE", RiffFile({fmt, data}, "RIFF", "AVI "), "not a RIFF/WAVE file"},
        {"header only", std::string("RIFF\0\0\0\0WAV", 11), "not a RIFF/WAVE file"},
        {"cut chunk header", RiffFile({fmt}) + "dat", "no PCM format chunk or no data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("bad.wav", c.bytes);
        CWave whole, stream;
        EXPECT_EQ(SOUNDFILE_BAD_FILE, whole.Open(L"bad.wav"));
        EXPECT_STREQ(c.reason, SoundFileOpenReason());
        EXPECT_EQ(SOUNDFILE_BAD_FILE, stream.OpenStream(L"bad.wav"));
        EXPECT_STREQ(c.reason, SoundFileOpenReason());
        EXPECT_EQ(nullptr, whole.GetData());
        EXPECT_EQ(0, stream.GetSize());
    }
    // The largest format accepted.
    Write("big.wav", RiffFile({RiffChunk("fmt ", FmtChunkBody(WavFormat{8, 384000, 32})), data}));
    CWave big;
    ASSERT_EQ(SOUNDFILE_OK, big.Open(L"big.wav"));
    EXPECT_EQ(384000 * 8 * 4, big.GetBytesPerSecond());

    CWave missing;
    EXPECT_EQ(SOUNDFILE_NOT_FOUND, missing.Open(L"missing.wav"));
    EXPECT_EQ(SOUNDFILE_BAD_ARGUMENT, missing.Open(nullptr));
}

// A chunk that claims more than the file holds ends the chunk walk. After a whole sound (a trailing
// chunk its writer got wrong) the file plays; a data chunk cut short is streamed as far as it goes,
// while a whole-file open, which reads the chunk at once, refuses it before asking for its length.
TEST_F(SoundFileTest, WaveChunksPastTheEndOfTheFile) {
    std::vector<int16_t> samples(150);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(1000 + i);
    const std::string pcm = SampleBytes(samples);
    const std::string fmt = RiffChunk("fmt ", FmtChunkBody(WavFormat{1, 8000}));
    std::string trailing = RiffFile({fmt, RiffChunk("data", pcm), RiffChunk("LIST", std::string(40, 'i'))});
    trailing[trailing.size() - 44] = '\xFF';  // the LIST chunk claims 255 bytes, 40 are there
    Write("trailing.wav", trailing);
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "whole");
        CWave wave;
        ASSERT_EQ(SOUNDFILE_OK, streamed ? wave.OpenStream(L"trailing.wav") : wave.Open(L"trailing.wav"))
            << SoundFileOpenReason();
        ASSERT_EQ(static_cast<int>(pcm.size()), wave.GetSize());
        std::string got(pcm.size(), '\0');
        if (streamed)
            EXPECT_EQ(static_cast<int>(pcm.size()), wave.Read(got.data(), static_cast<int>(got.size()), 0, 0));
        else
            got.assign(static_cast<const char*>(wave.GetData()), pcm.size());
        EXPECT_EQ(pcm, got);
    }

    // The data chunk claims 400 bytes; 300 (150 samples) are there.
    std::string cut = RiffFile({fmt, RiffChunk("data", pcm + std::string(100, '\0'))});
    cut.resize(cut.size() - 100);
    Write("cut.wav", cut);
    CWave whole;
    EXPECT_EQ(SOUNDFILE_BAD_FILE, whole.Open(L"cut.wav"));
    EXPECT_STREQ("the data chunk runs past the end of the file", SoundFileOpenReason());
    EXPECT_EQ(nullptr, whole.GetData());
    CWave stream;
    ASSERT_EQ(SOUNDFILE_OK, stream.OpenStream(L"cut.wav")) << SoundFileOpenReason();
    std::vector<int16_t> out(200, -1);
    EXPECT_EQ(300, stream.Read(out.data(), 400, 0, 0));
    EXPECT_EQ(1000, out[0]);
    EXPECT_EQ(1149, out[149]);
    EXPECT_EQ(0, stream.Read(out.data(), 400, -1, 0));
    // Looping, a read wraps where the bytes end.
    EXPECT_EQ(400, stream.Read(out.data(), 400, 0, 1));
    EXPECT_EQ(1149, out[149]);
    EXPECT_EQ(1000, out[150]);
    EXPECT_EQ(1049, out[199]);
}

TEST_F(SoundFileTest, WaveStreamReadsPositionsAndWrapsWhenLooping) {
    // One second of 16-bit mono at 8000 Hz: 16000 bytes, each sample its own index.
    std::vector<int16_t> samples(8000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i);
    Write("count.wav", WavFile(WavFormat{1, 8000}, SampleBytes(samples)));
    CWave wave;
    ASSERT_EQ(SOUNDFILE_OK, wave.OpenStream(L"count.wav"));
    EXPECT_EQ(nullptr, wave.GetData());
    EXPECT_EQ(16000, wave.GetSize());
    EXPECT_EQ(0, wave.GetPosition());
    EXPECT_EQ(31998, wave.AlignToBlock(31999));

    std::vector<int16_t> out(16000, -1);
    // A 32000-byte looping read of the one-second file wraps to the start within the read.
    EXPECT_EQ(32000, wave.Read(out.data(), 32000, 0, 1));
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(7999, out[7999]);
    EXPECT_EQ(0, out[8000]);
    EXPECT_EQ(7999, out[15999]);
    EXPECT_EQ(16000, wave.GetPosition());

    // Without looping a read stops at the end of the data.
    EXPECT_EQ(200, wave.Read(out.data(), 1000, 15800, 0));
    EXPECT_EQ(7900, out[0]);
    EXPECT_EQ(0, wave.Read(out.data(), 1000, -1, 0));

    // Asking twice for the same position reads the same data: the position follows the reads.
    EXPECT_EQ(100, wave.Read(out.data(), 100, 400, 0));
    EXPECT_EQ(200, out[0]);
    EXPECT_EQ(100, wave.Read(out.data(), 100, 400, 0));
    EXPECT_EQ(200, out[0]);
    EXPECT_EQ(SOUNDFILE_BAD_ARGUMENT, wave.SetPosition(16001));
    EXPECT_EQ(0, wave.Read(nullptr, 100, 0, 0));
}

TEST_F(SoundFileTest, OggDecodesWholeAndStreamedToTheSameSamples) {
    const std::vector<int16_t> tone = SineSamples(2, 22050, 1.0, 440.0);
    const std::string ogg = OggVorbisBytes(tone, 2, 22050);
    ASSERT_FALSE(ogg.empty());
    Write("tone.ogg", ogg);

    COgg whole;
    ASSERT_EQ(SOUNDFILE_OK, whole.Open(L"tone.ogg"));
    EXPECT_EQ(2, whole.GetChannels());
    EXPECT_EQ(22050, whole.GetSampleRate());
    EXPECT_EQ(22050 * 4, whole.GetSize());
    EXPECT_EQ(22050 * 4, whole.GetBytesPerSecond());
    EXPECT_EQ("AL_FORMAT_STEREO16", FormatName(whole));
    const int16_t* pcm = static_cast<const int16_t*>(whole.GetData());
    ASSERT_NE(nullptr, pcm);
    // A half-amplitude sine has an RMS of about 0.35 of full scale on both channels.
    EXPECT_NEAR(0.354 * 32767, Rms16(pcm, 22050 * 2, 2, 0), 0.05 * 32767);
    EXPECT_NEAR(0.354 * 32767, Rms16(pcm, 22050 * 2, 2, 1), 0.05 * 32767);

    COgg stream;
    ASSERT_EQ(SOUNDFILE_OK, stream.OpenStream(L"tone.ogg"));
    EXPECT_EQ(nullptr, stream.GetData());
    std::vector<uint8_t> part(32000);
    EXPECT_EQ(32000, stream.Read(part.data(), 32000, 4000, 0));
    EXPECT_EQ(0, std::memcmp(part.data(), static_cast<const uint8_t*>(whole.GetData()) + 4000, 32000));
    EXPECT_EQ(36000, stream.GetPosition());

    // Reading past the end stops without looping and wraps once with it.
    const int tail = whole.GetSize() - 80000;
    EXPECT_EQ(tail, stream.Read(part.data(), 32000, 80000, 0));
    EXPECT_EQ(32000, stream.Read(part.data(), 32000, 80000, 1));
    EXPECT_EQ(0, std::memcmp(part.data() + tail, whole.GetData(), 32000 - tail));
    EXPECT_EQ(32000 - tail, stream.GetPosition());
}

TEST_F(SoundFileTest, OggSixChannelsComeOutInOpenAlOrder) {
    // Vorbis order: front left, centre, front right, rear left, rear right, LFE. A tone on the
    // centre (1) and a louder one on the LFE (5) must land on OpenAL's centre (2) and LFE (3).
    std::vector<int16_t> centre = SineSamples(6, 22050, 0.5, 440.0, 1u << 1, 0.3);
    const std::vector<int16_t> lfe = SineSamples(6, 22050, 0.5, 60.0, 1u << 5, 0.6);
    for (size_t i = 0; i < centre.size(); ++i)
        centre[i] = static_cast<int16_t>(centre[i] + lfe[i]);
    Write("six.ogg", OggVorbisBytes(centre, 6, 22050));

    COgg ogg;
    ASSERT_EQ(SOUNDFILE_OK, ogg.Open(L"six.ogg"));
    EXPECT_EQ(6, ogg.GetChannels());
    EXPECT_EQ("AL_FORMAT_51CHN16", FormatName(ogg));
    EXPECT_EQ(31992, ogg.AlignToBlock(32000));
    const int16_t* pcm = static_cast<const int16_t*>(ogg.GetData());
    const size_t count = static_cast<size_t>(ogg.GetSize()) / 2;
    double rms[6];
    for (int c = 0; c < 6; ++c)
        rms[c] = Rms16(pcm, count, 6, c);
    EXPECT_NEAR(0.3 * 0.707 * 32767, rms[2], 0.05 * 32767);
    EXPECT_NEAR(0.6 * 0.707 * 32767, rms[3], 0.08 * 32767);
    for (int c : {0, 1, 4, 5})
        EXPECT_LT(rms[c], 0.02 * 32767) << "channel " << c;
}

TEST_F(SoundFileTest, OggRefusesWhatItCannotDecode) {
    Write("noise.ogg", std::string(4096, 'x'));
    std::string cut = OggVorbisBytes(SineSamples(1, 22050, 0.5, 440.0), 1, 22050);
    cut.resize(cut.size() / 4);
    Write("cut.ogg", cut);
    Write("three.ogg", OggVorbisBytes(SineSamples(3, 22050, 0.2, 440.0), 3, 22050));

    COgg ogg;
    EXPECT_EQ(SOUNDFILE_NOT_FOUND, ogg.Open(L"missing.ogg"));
    EXPECT_EQ(SOUNDFILE_BAD_ARGUMENT, ogg.Open(nullptr));
    EXPECT_EQ(SOUNDFILE_BAD_STREAM, ogg.Open(L"noise.ogg"));
    EXPECT_EQ(SOUNDFILE_BAD_STREAM, ogg.OpenStream(L"noise.ogg"));
    // Three channels have no OpenAL format.
    EXPECT_EQ(SOUNDFILE_BAD_FILE, ogg.Open(L"three.ogg"));
    // A cut file either cannot be opened or cannot be decoded to its stated length.
    EXPECT_NE(SOUNDFILE_OK, ogg.Open(L"cut.ogg"));
    EXPECT_EQ(nullptr, ogg.GetData());
    EXPECT_EQ(0, ogg.Read(nullptr, 10, 0, 0));
}

}  // namespace
