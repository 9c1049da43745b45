#include "engine/audio/Wave.h"

#include "foundation/FileSystem.h"
#include "foundation/LittleEndian.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

using LittleEndian::Read16;
using LittleEndian::Read32;

// Compares a four-character chunk id with `name` (given in lower case), ignoring ASCII case.
bool IdIs(const uint8_t* id, const char* name) {
    for (int i = 0; i < 4; ++i) {
        uint8_t c = id[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<uint8_t>(c - 'A' + 'a');
        if (c != static_cast<uint8_t>(name[i]))
            return false;
    }
    return true;
}

const size_t kFormatChunkMax = 40;  // an extensible format chunk; longer ones are not ours

// The largest formats accepted: 8 channels (7.1, the most OpenAL plays), 384 kHz and 32-bit samples.
// Beyond them no file is a sound this client plays, and the byte rates derived from them would no
// longer fit the readers' 32-bit counts.
const uint16_t kMaxChannels = 8;
const uint32_t kMaxSampleRate = 384000;
const uint16_t kMaxBitsPerSample = 32;

}  // namespace

CWave::CWave() = default;

CWave::~CWave() {
    Close();
}

int CWave::ParseHeader(const wchar_t* path, FORMAT& format) {
    SetSoundFileOpenReason("%s", "");
    if (!path)
        return SOUNDFILE_BAD_ARGUMENT;
    FILE* file = FileOpenW(path, L"rb", FILE_LOCATION_DISK);
    if (!file) {
        SetSoundFileOpenReason("not found");
        return SOUNDFILE_NOT_FOUND;
    }

    auto fail = [&](int code, const char* reason = "unreadable") {
        if (!*SoundFileOpenReason())
            SetSoundFileOpenReason("%s", reason);
        FileClose(file);
        return code;
    };
    if (std::fseek(file, 0, SEEK_END) != 0)
        return fail(SOUNDFILE_BAD_FILE);
    const long end = std::ftell(file);
    if (end < 12 || std::fseek(file, 0, SEEK_SET) != 0)
        return fail(SOUNDFILE_BAD_FILE, "not a RIFF/WAVE file");
    const int64_t fileSize = end;

    uint8_t header[12];
    if (std::fread(header, 1, 12, file) != 12 || !IdIs(header, "riff") || !IdIs(header + 8, "wave"))
        return fail(SOUNDFILE_BAD_FILE, "not a RIFF/WAVE file");

    int64_t pos = 12;
    while (fileSize - pos >= 8) {
        uint8_t chunk[8];
        if (std::fread(chunk, 1, 8, file) != 8)
            return fail(SOUNDFILE_BAD_FILE);
        pos += 8;
        const uint32_t length = Read32(chunk + 4);
        // A chunk may claim more bytes than the file holds: a chunk that is only skipped ends the
        // walk (a trailing chunk its writer got wrong leaves the sound whole), and a data chunk
        // cut short is what a stream plays as far as it goes and a whole-file open refuses.
        // Only the format chunk is read here, and it must be there whole.
        if (IdIs(chunk, "fmt ") && length <= kFormatChunkMax) {
            uint8_t fmt[kFormatChunkMax] = {};
            if (std::fread(fmt, 1, length, file) != length)
                return fail(SOUNDFILE_BAD_FILE, "the format chunk runs past the end of the file");
            const uint16_t tag = Read16(fmt);
            if (tag == 0xFFFE || tag == 1) {
                // The fixed part of a format chunk is 16 bytes; less cannot describe the data.
                if (length < 16)
                    return fail(SOUNDFILE_BAD_FILE, "the format chunk is shorter than 16 bytes");
                format.iKind = tag == 1 ? 1 : 2;
                format.wFormatTag = tag;
                format.nChannels = Read16(fmt + 2);
                format.nSamplesPerSec = Read32(fmt + 4);
                format.nAvgBytesPerSec = Read32(fmt + 8);
                format.nBlockAlign = Read16(fmt + 12);
                format.wBitsPerSample = Read16(fmt + 14);
                format.cbSize = Read16(fmt + 16);
                format.wValidBitsPerSample = Read16(fmt + 18);
                format.dwChannelMask = 0;
                std::memset(format.SubFormat, 0, sizeof format.SubFormat);
                if (tag == 0xFFFE) {
                    format.dwChannelMask = Read32(fmt + 20);
                    std::memcpy(format.SubFormat, fmt + 24, 16);
                }
            }
        } else if (IdIs(chunk, "data")) {
            format.dwDataLength = length;
            format.dwDataOffset = static_cast<uint32_t>(pos);
        }

        pos += length;
        // Odd chunks carry one pad byte; a file may end without the last one.
        if ((length & 1) && pos < fileSize)
            ++pos;
        if (std::fseek(file, static_cast<long>(pos), SEEK_SET) != 0)
            return fail(SOUNDFILE_BAD_FILE);
    }

    if (format.dwDataLength == 0 || format.dwDataOffset == 0 || (format.iKind != 1 && format.iKind != 2))
        return fail(SOUNDFILE_BAD_FILE, "no PCM format chunk or no data");
    // A format that cannot describe whole sample frames would later divide by zero or feed OpenAL
    // nonsense.
    if (format.nChannels == 0 || format.nSamplesPerSec == 0 || format.nBlockAlign == 0 || format.wBitsPerSample == 0)
        return fail(SOUNDFILE_BAD_FILE, "the format has no channels, rate, block size or sample size");
    // The data's length must fit the readers' 32-bit counts.
    if (format.dwDataLength > static_cast<uint32_t>(INT_MAX))
        SetSoundFileOpenReason("the data chunk claims %u bytes (at most %d)", format.dwDataLength, INT_MAX);
    else if (format.nChannels > kMaxChannels)
        SetSoundFileOpenReason("%u channels (at most %u are played)", format.nChannels, kMaxChannels);
    else if (format.nSamplesPerSec > kMaxSampleRate)
        SetSoundFileOpenReason("%u samples a second (at most %u)", format.nSamplesPerSec, kMaxSampleRate);
    else if (format.wBitsPerSample > kMaxBitsPerSample)
        SetSoundFileOpenReason("%u bits a sample (at most %u)", format.wBitsPerSample, kMaxBitsPerSample);
    if (*SoundFileOpenReason())
        return fail(SOUNDFILE_BAD_FILE);
    format.pFile = file;
    return SOUNDFILE_OK;
}

int CWave::Open(const wchar_t* path) {
    if (m_pFormat)
        return SOUNDFILE_ALREADY_OPEN;
    std::unique_ptr<FORMAT> format(new FORMAT);
    const int result = ParseHeader(path, *format);
    if (result != SOUNDFILE_OK)
        return result;

    FILE* file = format->pFile;
    format->pFile = nullptr;
    // The whole data chunk is read at once: one cut short fails the read, so it is refused before
    // a block of the length it claims is asked for.
    if (std::fseek(file, 0, SEEK_END) != 0 ||
        std::ftell(file) - static_cast<long>(format->dwDataOffset) < static_cast<long>(format->dwDataLength)) {
        FileClose(file);
        SetSoundFileOpenReason("the data chunk runs past the end of the file");
        return SOUNDFILE_BAD_FILE;
    }
    uint8_t* data = new (std::nothrow) uint8_t[format->dwDataLength];
    size_t got = 0;
    if (data && std::fseek(file, static_cast<long>(format->dwDataOffset), SEEK_SET) == 0)
        got = std::fread(data, 1, format->dwDataLength, file);
    FileClose(file);
    m_iBytesRead += static_cast<int64_t>(got);
    if (!data || got != format->dwDataLength) {
        delete[] data;
        return SOUNDFILE_BAD_FILE;
    }
    format->pData = data;
    m_pFormat = std::move(format);
    m_iPosition = 0;
    return SOUNDFILE_OK;
}

int CWave::OpenStream(const wchar_t* path) {
    const int result = OpenFormat(m_pFormat, path, ParseHeader);
    return result == SOUNDFILE_OK ? StartStream() : result;
}

int CWave::SetPosition(int position) {
    if (!m_pFormat || !m_pFormat->pFile)
        return SOUNDFILE_BAD_ARGUMENT;
    if (position < 0 || static_cast<uint32_t>(position) > m_pFormat->dwDataLength)
        return SOUNDFILE_BAD_ARGUMENT;
    if (position != m_iPosition) {
        const int64_t offset = static_cast<int64_t>(m_pFormat->dwDataOffset) + position;
        if (std::fseek(m_pFormat->pFile, static_cast<long>(offset), SEEK_SET) != 0)
            return SOUNDFILE_BAD_FILE;
        m_iPosition = position;
    }
    return 0;
}

int CWave::GetPosition() {
    if (!m_pFormat || !m_pFormat->pFile)
        return 0;
    return m_iPosition;
}

int CWave::ReadData(uint8_t* dst, int count) {
    const int64_t left = static_cast<int64_t>(m_pFormat->dwDataLength) - m_iPosition;
    if (left <= 0 || count <= 0)
        return 0;
    const size_t want = static_cast<size_t>(count < left ? count : left);
    const size_t got = std::fread(dst, 1, want, m_pFormat->pFile);
    // The remembered position follows every read, so that a later move to the same position as
    // before is not mistaken for "already there".
    m_iPosition += static_cast<int32_t>(got);
    m_iBytesRead += static_cast<int64_t>(got);
    return static_cast<int>(got);
}

int CWave::Read(void* dst, int count, int position, int loop) {
    if (!m_pFormat || !dst || count <= 0 || !m_pFormat->pFile)
        return 0;
    if (position != -1)
        SetPosition(position);
    uint8_t* out = static_cast<uint8_t*>(dst);
    int got = ReadData(out, count);
    if (got < count && loop == 1 && SetPosition(0) == 0)
        got += ReadData(out + got, count - got);
    return got;
}

const void* CWave::GetData() {
    return m_pFormat ? m_pFormat->pData : nullptr;
}

int CWave::GetSize() {
    return m_pFormat ? static_cast<int>(m_pFormat->dwDataLength) : 0;
}

int CWave::GetSampleRate() {
    return m_pFormat ? static_cast<int>(m_pFormat->nSamplesPerSec) : 0;
}

int CWave::GetChannels() {
    return m_pFormat ? m_pFormat->nChannels : 0;
}

int CWave::GetBytesPerSecond() {
    if (!m_pFormat)
        return 0;
    const int64_t bytes =
        static_cast<int64_t>(m_pFormat->nSamplesPerSec) * m_pFormat->nChannels * m_pFormat->wBitsPerSample / 8;
    return ClampedToInt(bytes);
}

int CWave::AlignToBlock(int count) {
    if (!m_pFormat || count <= 0)
        return 0;
    return count - count % m_pFormat->nBlockAlign;
}

int CWave::GetALFormat(SoundFormatLookup lookup) {
    if (!m_pFormat || !lookup)
        return 0;
    const FORMAT& f = *m_pFormat;
    const bool pcm = f.iKind == 1;
    const bool ext = f.iKind == 2;
    const uint32_t mask = f.dwChannelMask;
    const char* name = nullptr;
    auto bySize = [&](const char* ima4, const char* eight, const char* sixteen) -> const char* {
        switch (f.wBitsPerSample) {
        case 4:
            return ima4;
        case 8:
            return eight;
        case 16:
            return sixteen;
        default:
            return nullptr;
        }
    };
    switch (f.nChannels) {
    case 1:
        if (pcm || (ext && (mask == 0 || mask == 3 || mask == 4)))
            name = bySize("AL_FORMAT_MONO_IMA4", "AL_FORMAT_MONO8", "AL_FORMAT_MONO16");
        break;
    case 2:
        if (pcm || (ext && mask == 3))
            name = bySize("AL_FORMAT_STEREO_IMA4", "AL_FORMAT_STEREO8", "AL_FORMAT_STEREO16");
        else if (ext && mask == 48 && f.wBitsPerSample == 16)
            name = "AL_FORMAT_REAR16";
        break;
    case 4:
        if (f.wBitsPerSample == 16 && (pcm || (ext && mask == 51)))
            name = "AL_FORMAT_QUAD16";
        break;
    case 6:
        if (ext && mask == 63 && f.wBitsPerSample == 16)
            name = "AL_FORMAT_51CHN16";
        break;
    case 7:
        if (ext && mask == 319 && f.wBitsPerSample == 16)
            name = "AL_FORMAT_61CHN16";
        break;
    case 8:
        if (ext && mask == 1599 && f.wBitsPerSample == 16)
            name = "AL_FORMAT_71CHN16";
        break;
    default:
        break;
    }
    if (!name)
        return 0;
    return lookup(name);
}

void CWave::Close() {
    if (m_pFormat) {
        delete[] m_pFormat->pData;
        FileClose(m_pFormat->pFile);
        m_pFormat.reset();
    }
    m_iPosition = -1;
}
