/*
 * Reads Ogg Vorbis through vorbisfile, which reaches the file only through the four callbacks.
 * OpenDecoder validates a stream and fills the format record; Open then decodes everything into
 * memory and drops the decoder, while OpenStream keeps it for Read. Both paths share Decode, which
 * advances the decoder's own position. Once opened, the decoder owns the file, so ov_clear also
 * closes it, and bDecoderOpen records whether that is still to be done.
 */
#include "engine/audio/Ogg.h"

#include "foundation/FileSystem.h"

#include <climits>
#include <cstdio>
#include <new>

namespace {

size_t ReadCallback(void* ptr, size_t size, size_t count, void* source) {
    return std::fread(ptr, size, count, static_cast<FILE*>(source));
}

int SeekCallback(void* source, ogg_int64_t offset, int origin) {
    // Where long has 32 bits a larger offset would be cut; -1 reports the seek as failed instead.
    if (offset < LONG_MIN || offset > LONG_MAX)
        return -1;
    return FileSeek(static_cast<FILE*>(source), static_cast<long>(offset), origin);
}

int CloseCallback(void* source) {
    return FileClose(static_cast<FILE*>(source));
}

long TellCallback(void* source) {
    return FileTell(static_cast<FILE*>(source));
}

// Two bytes for each channel's 16-bit sample; 0 marks a layout that OpenDecoder refuses.
int BytesPerFrame(int channels) {
    switch (channels) {
    case 1:
        return 2;
    case 2:
        return 4;
    case 4:
        return 8;
    case 6:
        return 12;
    default:
        return 0;
    }
}

// Vorbis orders 5.1 as front left, centre, front right, rear left, rear right, LFE; OpenAL as
// front left, front right, centre, LFE, rear left, rear right.
void ReorderFiveOne(int16_t* samples, size_t frames) {
    for (size_t i = 0; i < frames; ++i, samples += 6) {
        // All six are copied first because the frame is rewritten in place: samples 1 2 3 4 5 6
        // become 1 3 2 6 4 5.
        const int16_t fl = samples[0], c = samples[1], fr = samples[2];
        const int16_t rl = samples[3], rr = samples[4], lfe = samples[5];
        samples[0] = fl;
        samples[1] = fr;
        samples[2] = c;
        samples[3] = lfe;
        samples[4] = rl;
        samples[5] = rr;
    }
}

}  // namespace

COgg::COgg() = default;

COgg::~COgg() {
    Close();
}

int COgg::OpenDecoder(const wchar_t* path, FORMAT& format) {
    if (!path)
        return SOUNDFILE_BAD_ARGUMENT;
    FILE* file = FileOpenW(path, L"rb", FILE_LOCATION_DISK);
    if (!file)
        return SOUNDFILE_NOT_FOUND;
    const ov_callbacks callbacks = {ReadCallback, SeekCallback, CloseCallback, TellCallback};
    if (ov_open_callbacks(file, &format.vf, nullptr, 0, callbacks) != 0) {
        // A failed open leaves the file to its owner.
        FileClose(file);
        return SOUNDFILE_BAD_STREAM;
    }
    format.bDecoderOpen = true;
    // For ov_info, -1 means the current link; for ov_pcm_total it means the frames of all links
    // together.
    const vorbis_info* info = ov_info(&format.vf, -1);
    const ogg_int64_t total = ov_pcm_total(&format.vf, -1);
    const int bytesPerFrame = info ? BytesPerFrame(info->channels) : 0;
    // Channel layouts OpenAL has no format for would never play; nor would an empty stream.
    if (!info || bytesPerFrame == 0 || info->rate <= 0 || info->rate > INT_MAX || total <= 0 ||
        total > INT_MAX / bytesPerFrame) {
        // OpenFormat discards a refused record without calling Close, so the decoder and its file
        // must be released here.
        ov_clear(&format.vf);
        format.bDecoderOpen = false;
        return SOUNDFILE_BAD_FILE;
    }
    format.iChannels = info->channels;
    format.iSampleRate = static_cast<int32_t>(info->rate);
    format.iBytesPerFrame = bytesPerFrame;
    // The limit checked above keeps this within int: stereo may have at most 536870911 frames,
    // which is 2147483644 bytes.
    format.iSize = static_cast<int32_t>(total * bytesPerFrame);
    return SOUNDFILE_OK;
}

int COgg::Decode(uint8_t* dst, int count, bool loop) {
    FORMAT& f = *m_pFormat;
    int got = 0;
    bool retried = false;
    while (got < count) {
        // Only whole frames are asked for: vorbisfile refuses a request smaller than one.
        const int want = (count - got) - (count - got) % f.iBytesPerFrame;
        // A remainder smaller than a frame stays unfilled: 10 bytes of stereo yield 8, then want
        // is 0.
        if (want <= 0)
            break;
        int link = 0;
        // Asks for little-endian, 2-byte, signed samples. One call may deliver far less than
        // asked, hence the loop.
        const long result = ov_read(&f.vf, reinterpret_cast<char*>(dst + got), want, 0, 2, 1, &link);
        if (result > 0) {
            // A chained stream whose later link has another channel layout cannot continue.
            const vorbis_info* info = ov_info(&f.vf, link);
            if (!info || info->channels != f.iChannels)
                break;
            if (f.iChannels == 6)
                ReorderFiveOne(reinterpret_cast<int16_t*>(dst + got), static_cast<size_t>(result) / 12);
            got += static_cast<int>(result);
            m_iBytesRead += result;
            continue;
        }
        // One rewind per call, so a stream that yields nothing cannot loop forever. A 4000-byte
        // stream read from its start with a count of 10000 therefore gives 8000 bytes.
        if (loop && !retried) {
            retried = true;
            if (ov_pcm_seek(&f.vf, 0) == 0)
                continue;
        }
        break;
    }
    return got;
}

int COgg::Open(const wchar_t* path) {
    const int result = OpenFormat(m_pFormat, path, OpenDecoder);
    if (result != SOUNDFILE_OK)
        return result;
    FORMAT& f = *m_pFormat;
    f.pData = new (std::nothrow) uint8_t[static_cast<size_t>(f.iSize)];
    m_iBytesRead = 0;
    // Stays -1 if the allocation or the seek fails, which never equals the positive iSize, so the
    // check below refuses the file.
    int decoded = -1;
    if (f.pData && ov_pcm_seek(&f.vf, 0) == 0)
        decoded = Decode(f.pData, f.iSize, false);
    // From here only the PCM copy is needed; with the flag cleared, Read and SetPosition refuse to
    // touch the decoder.
    ov_clear(&f.vf);
    f.bDecoderOpen = false;
    if (decoded != f.iSize) {
        Close();
        return SOUNDFILE_BAD_FILE;
    }
    m_iPosition = 0;
    return SOUNDFILE_OK;
}

int COgg::OpenStream(const wchar_t* path) {
    const int result = OpenFormat(m_pFormat, path, OpenDecoder);
    return result == SOUNDFILE_OK ? StartStream() : result;
}

int COgg::SetPosition(int position) {
    if (!m_pFormat || m_pFormat->iBytesPerFrame == 0 || !m_pFormat->bDecoderOpen || position < 0)
        return SOUNDFILE_BAD_ARGUMENT;
    // Compared with where the decoder really is, so that a read since the last move counts.
    if (position != GetPosition()) {
        // vorbisfile seeks by frame, so a byte inside a frame rounds down: stereo byte 10 goes to
        // frame 2, which starts at byte 8.
        if (ov_pcm_seek(&m_pFormat->vf, position / m_pFormat->iBytesPerFrame) != 0)
            return SOUNDFILE_BAD_FILE;
    }
    m_iPosition = position;
    return 0;
}

int COgg::GetPosition() {
    if (!m_pFormat || !m_pFormat->bDecoderOpen)
        return 0;
    // Asks the decoder because Decode does not update m_iPosition.
    const ogg_int64_t frames = ov_pcm_tell(&m_pFormat->vf);
    if (frames < 0)
        return 0;
    const ogg_int64_t bytes = frames * m_pFormat->iBytesPerFrame;
    return ClampedToInt(bytes);
}

int COgg::Read(void* dst, int count, int position, int loop) {
    if (!m_pFormat || !dst || count <= 0 || !m_pFormat->bDecoderOpen)
        return 0;
    if (position != -1)
        SetPosition(position);
    return Decode(static_cast<uint8_t*>(dst), count, loop == 1);
}

const void* COgg::GetData() {
    return m_pFormat ? m_pFormat->pData : nullptr;
}

int COgg::GetSize() {
    return m_pFormat ? m_pFormat->iSize : 0;
}

int COgg::GetSampleRate() {
    return m_pFormat ? m_pFormat->iSampleRate : 0;
}

int COgg::GetChannels() {
    return m_pFormat ? m_pFormat->iChannels : 0;
}

int COgg::GetBytesPerSecond() {
    if (!m_pFormat)
        return 0;
    const int64_t bytes = static_cast<int64_t>(m_pFormat->iSampleRate) * m_pFormat->iBytesPerFrame;
    return ClampedToInt(bytes);
}

int COgg::AlignToBlock(int count) {
    const int bytesPerFrame = m_pFormat ? m_pFormat->iBytesPerFrame : 0;
    if (bytesPerFrame == 0)
        return count;
    if (count <= 0)
        return 0;
    // With 12-byte frames, 1000 becomes 996.
    return count - count % bytesPerFrame;
}

int COgg::GetALFormat(SoundFormatLookup lookup) {
    if (!m_pFormat || !lookup)
        return 0;
    // Formats are looked up by name because the quad and 5.1 ones belong to an OpenAL extension,
    // not to the core.
    switch (m_pFormat->iChannels) {
    case 1:
        return lookup("AL_FORMAT_MONO16");
    case 2:
        return lookup("AL_FORMAT_STEREO16");
    case 4:
        return lookup("AL_FORMAT_QUAD16");
    case 6:
        return lookup("AL_FORMAT_51CHN16");
    default:
        return 0;
    }
}

void COgg::Close() {
    if (m_pFormat) {
        // The record has no destructor of its own, so the PCM data and the decoder must be
        // released before reset. A second call finds it null and does nothing.
        delete[] m_pFormat->pData;
        if (m_pFormat->bDecoderOpen)
            ov_clear(&m_pFormat->vf);
        m_pFormat.reset();
    }
    m_iPosition = -1;
}
