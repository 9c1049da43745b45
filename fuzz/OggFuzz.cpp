// Feeds arbitrary bytes to the Ogg Vorbis reader as a file, decoded whole and streamed. An accepted
// file reports a layout the reader plays and reads that stay inside the buffer they are given.
#include "FuzzBundle.h"
#include "engine/Ogg.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

ALenum AL_APIENTRY AnyFormat(const ALchar*) {
    return 1;
}

}  // namespace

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
        whole.GetALFormat(AnyFormat);
    }

    COgg stream;
    if (stream.OpenStream(L"f.ogg") == SOUNDFILE_OK) {
        std::vector<uint8_t> buffer(8192);
        for (int round = 0; round < 3; ++round) {
            const int got = stream.Read(buffer.data(), static_cast<int>(buffer.size()), round == 1 ? 0 : -1, 1);
            if (got < 0 || got > static_cast<int>(buffer.size()))
                std::abort();
        }
        stream.SetPosition(stream.GetSize() / 2);
        stream.Read(buffer.data(), stream.AlignToBlock(static_cast<int>(buffer.size())), -1, 0);
    }
    return 0;
}
