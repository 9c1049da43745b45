#pragma once
// The Ogg Vorbis reader, decoding through vorbisfile into 16-bit signed little-endian PCM. Files of
// 1, 2, 4 or 6 channels are read; six channels are put into OpenAL's 5.1 order.
#include "engine/audio/SoundFileBase.h"

#include <vorbis/vorbisfile.h>

#include <memory>

class COgg : public CSoundFileBase {
public:
    // The format record of an open file.
    struct FORMAT {
        int32_t iChannels = 0;
        int32_t iSampleRate = 0;
        uint8_t* pData = nullptr;    // whole-file mode
        int32_t iSize = 0;           // PCM size in bytes
        int32_t iBytesPerFrame = 0;  // 2, 4, 8 or 12 for 1, 2, 4 or 6 channels
        OggVorbis_File vf;
        bool bDecoderOpen = false;
    };

    COgg();
    ~COgg() override;

    int Open(const wchar_t* path) override;
    int OpenStream(const wchar_t* path) override;
    int Read(void* dst, int count, int position, int loop) override;
    int SetPosition(int position) override;
    int GetPosition() override;
    const void* GetData() override;
    int GetSize() override;
    int GetSampleRate() override;
    int GetChannels() override;
    int AlignToBlock(int count) override;
    int GetALFormat(SoundFormatLookup lookup) override;
    void Close() override;
    int GetBytesPerSecond() override;

private:
    // Opens the file and the Vorbis stream into `format`.
    static int OpenDecoder(const wchar_t* path, FORMAT& format);
    // Decodes up to `count` bytes at the decoder's position; with `loop` a stream that ends is
    // started again once from the beginning. Returns the bytes delivered.
    int Decode(uint8_t* dst, int count, bool loop);

    std::unique_ptr<FORMAT> m_pFormat;  // null while closed
};
