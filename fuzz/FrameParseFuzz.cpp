// Feeds arbitrary bytes, as a server could send them, through the frame parser the way the
// connection does: frames are cut from the unconsumed bytes until one is incomplete or broken.
// Every frame reported must lie inside the bytes given, and re-encoding each plain body with a
// sender that mirrors the receive key must give back the wire bytes.
#include "net/PackageParse.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x30000)
        return 0;
    // An exact-size copy, so that reading past the end is caught.
    std::vector<BYTE> bytes(data, data + size);
    const std::vector<BYTE> wire(bytes);
    EncryptPackageParse receiver;
    EncryptPackageParse mirror;
    size_t offset = 0;
    while (size - offset >= 2) {
        unsigned frameSize = 0, bodyLength = 0;
        int error = 0;
        const unsigned available = static_cast<unsigned>(size - offset);
        BYTE* body = receiver.Parse(bytes.data() + offset, available, &frameSize, &bodyLength, &error);
        if (!body) {
            const unsigned length = wire[offset] | wire[offset + 1] << 8;
            if ((error == -1) != (length < 2))
                std::abort();
            if (error == 0 && (frameSize == 0 || length + 2 <= available))
                std::abort();
            break;
        }
        if (frameSize != bodyLength + 2 || frameSize > available || body != bytes.data() + offset + 2)
            std::abort();
        std::vector<BYTE> frame(frameSize);
        frame[0] = wire[offset];
        frame[1] = wire[offset + 1];
        std::memcpy(frame.data() + 2, body, bodyLength);
        mirror.Encode(frame.data(), frameSize);
        if (std::memcmp(frame.data(), wire.data() + offset, frameSize) != 0 ||
            mirror.GetSendKey() != receiver.GetRecvKey())
            std::abort();
        offset += frameSize;
    }
    return 0;
}
