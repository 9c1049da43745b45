#pragma once
// The RIFF/WAVE reader: PCM and extensible format chunks, chunk ids in any case, odd chunks padded
// to even length. Chunk headers are read while 8 bytes remain; a chunk that claims more than the
// file holds ends the walk. A whole-file open refuses a data chunk cut short, a stream plays what is
// there of it. A format chunk cut short, a file without format or data, and a format beyond 8
// channels, 384 kHz or 32 bits per sample are refused.
#include "engine/audio/SoundFileBase.h"

#include <cstdio>
#include <memory>

class CWave : public CSoundFileBase {
public:
    // The format record of an open file.
    struct FORMAT {
        int32_t iKind = 0;  // 1 PCM format chunk, 2 extensible
        uint16_t wFormatTag = 0;
        uint16_t nChannels = 0;
        uint32_t nSamplesPerSec = 0;
        uint32_t nAvgBytesPerSec = 0;
        uint16_t nBlockAlign = 0;
        uint16_t wBitsPerSample = 0;
        uint16_t cbSize = 0;
        uint16_t wValidBitsPerSample = 0;
        uint32_t dwChannelMask = 0;
        uint8_t SubFormat[16] = {};
        uint8_t* pData = nullptr;  // whole-file mode
        uint32_t dwDataLength = 0;
        FILE* pFile = nullptr;      // streaming mode
        uint32_t dwDataOffset = 0;  // file position of the first data byte
    };

    CWave();
    ~CWave() override;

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

    const FORMAT* GetFormat() const { return m_pFormat.get(); }

private:
    // Opens the file and reads its chunk headers into `format`; the file stays open on success.
    static int ParseHeader(const wchar_t* path, FORMAT& format);
    // Reads up to `count` bytes from the current position, never past the data chunk.
    int ReadData(uint8_t* dst, int count);

    std::unique_ptr<FORMAT> m_pFormat;  // null while closed
};
