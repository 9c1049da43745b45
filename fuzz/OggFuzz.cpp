// Feeds arbitrary bytes to the Ogg Vorbis reader as a file, decoded whole and streamed. An accepted
// file reports a layout the reader plays and reads that stay inside the buffer they are given.
#include "FuzzBundle.h"
#include "FuzzSoundFile.h"
#include "engine/audio/Ogg.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzBundle bundle;
    bundle.Write("f.ogg", data, size);

    COgg whole;
    if (whole.Open(L"f.ogg") == SOUNDFILE_OK) {
        const int channels = whole.GetChannels();
        if (!whole.GetData() || whole.GetSize() <= 0 || whole.GetSampleRate() <= 0 ||
            (channels != 1 && channels != 2 && channels != 4 && channels != 6))
            std::abort();
        whole.GetDuration();
        whole.GetALFormat(fuzzsound::AnyFormat);
    }

    COgg stream;
    if (stream.OpenStream(L"f.ogg") == SOUNDFILE_OK) {
        fuzzsound::ReadStream(stream, 8192);
    }
    return 0;
}
