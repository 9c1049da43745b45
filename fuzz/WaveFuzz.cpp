// Feeds arbitrary bytes to the WAV reader as a file, opened whole and streamed. An accepted file
// reports a format within the reader's limits, its data whole, and streamed reads that stay inside
// the buffer they are given.
#include "FuzzBundle.h"
#include "FuzzSoundFile.h"
#include "engine/audio/Wave.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzBundle bundle;
    bundle.Write("f.wav", data, size);

    CWave whole;
    if (whole.Open(L"f.wav") == SOUNDFILE_OK) {
        if (!whole.GetData() || whole.GetSize() <= 0 || static_cast<size_t>(whole.GetSize()) > size ||
            whole.GetChannels() < 1 || whole.GetChannels() > 8 || whole.GetSampleRate() < 1 ||
            whole.GetSampleRate() > 384000 || whole.GetBytesPerSecond() < 0)
            std::abort();
        whole.GetDuration();
        whole.GetALFormat(fuzzsound::AnyFormat);
        if (whole.AlignToBlock(INT_MAX) < 0 || whole.AlignToBlock(INT_MAX) > INT_MAX)
            std::abort();
    }

    CWave stream;
    if (stream.OpenStream(L"f.wav") == SOUNDFILE_OK) {
        fuzzsound::ReadStream(stream, 4096);
        stream.SetPosition(stream.GetSize() + 1);
    }
    return 0;
}
