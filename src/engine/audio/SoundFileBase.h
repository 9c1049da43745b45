#pragma once
// Sound file readers: one abstract reader and two kinds, RIFF/WAVE (CWave) and Ogg Vorbis (COgg).
// A reader is opened either for whole-file playback (all PCM data decoded into memory, for one
// OpenAL buffer) or for streaming (the file stays open and PCM data is read block by block).
// The sound-file pool creates readers by extension and shares them between sounds; sounds read
// them under their own lock, the pool hands them out with the busy flag below.
#include <AL/al.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>

// Result codes of the open operations.
enum {
    SOUNDFILE_OK = 0,
    SOUNDFILE_NOT_FOUND = -1,
    SOUNDFILE_BAD_FILE = -2,  // bad, truncated or inconsistent file
    SOUNDFILE_BAD_ARGUMENT = -3,
    SOUNDFILE_BAD_STREAM = -5,  // the Vorbis stream cannot be opened
    SOUNDFILE_ALREADY_OPEN = -14,
};

// Why the last open on this thread failed, in words ("65535 channels (at most 8 are played)"); the
// readers set it where they refuse a file, and "" when the open succeeded or gave no reason.
const char* SoundFileOpenReason();
void SetSoundFileOpenReason(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The name-to-enum lookup of OpenAL (alGetEnumValue).
typedef ALenum(AL_APIENTRY* SoundFormatLookup)(const ALchar* name);

class CSoundFileBase {
public:
    CSoundFileBase();
    virtual ~CSoundFileBase();
    CSoundFileBase(const CSoundFileBase&) = delete;
    CSoundFileBase& operator=(const CSoundFileBase&) = delete;

    // Whole-file playback: reads all PCM data into memory and closes the file.
    virtual int Open(const wchar_t* path) = 0;
    // Streaming: keeps the file open at PCM position 0.
    virtual int OpenStream(const wchar_t* path) = 0;
    // Streaming read of up to `count` bytes into `dst`, first moving to byte `position` unless it
    // is -1. With `loop` 1 a read that reaches the end continues once from the start. Returns the
    // bytes delivered (0 at the end, or when nothing is open).
    virtual int Read(void* dst, int count, int position, int loop) = 0;
    virtual int SetPosition(int position) = 0;
    virtual int GetPosition() = 0;
    // The whole-file PCM data (null while streaming or closed) and the PCM size in bytes.
    virtual const void* GetData() = 0;
    virtual int GetSize() = 0;
    virtual int GetSampleRate() = 0;
    virtual int GetChannels() = 0;
    // `count` rounded down to whole sample frames.
    virtual int AlignToBlock(int count) = 0;
    // The OpenAL format of the data, found by name through `lookup`; 0 when there is none.
    virtual int GetALFormat(SoundFormatLookup lookup) = 0;
    virtual void Close() = 0;
    virtual int GetBytesPerSecond() = 0;
    // Seconds of sound: size / bytes per second, 0 when the latter is 0.
    virtual float GetDuration();

    // The busy flag: the pool's get-by-index with lock = 1 and its release take it by spinning
    // until it is 0 and writing 1; the holder gives it back with EndBusy.
    std::atomic<int32_t> m_iBusy{0};
    void BeginBusy();
    void EndBusy();

protected:
    // The start of every open: refuses a reader already open, then reads the file's header with
    // `readHeader(path, format)` into a new format record that `slot` holds when it succeeds.
    template <class Format, class ReadHeader>
    int OpenFormat(std::unique_ptr<Format>& slot, const wchar_t* path, ReadHeader readHeader) {
        if (slot)
            return SOUNDFILE_ALREADY_OPEN;
        std::unique_ptr<Format> format(new Format);
        const int result = readHeader(path, *format);
        if (result == SOUNDFILE_OK)
            slot = std::move(format);
        return result;
    }
    // The end of a streaming open: moves to PCM position 0, closing the reader when that fails.
    int StartStream();
    // A byte count or rate of the PCM data as the int the readers report, at most INT_MAX.
    static int ClampedToInt(int64_t bytes) { return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes); }

    int32_t m_iPosition = -1;  // current byte position in the PCM data, -1 while closed
    int64_t m_iBytesRead = 0;  // running count of the bytes read from the file
};
