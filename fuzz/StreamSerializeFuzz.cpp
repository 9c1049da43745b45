// Reads a message stream wrapped around arbitrary bytes with a sequence of typed reads chosen by the
// input's first bytes (as a handler reads a message from the server or a script). Reads never pass
// the written length, failed reads keep the position, and texts lie inside the buffer.
#include "foundation/StreamSerialize.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // Byte 0 counts the operations that follow it; the rest of the input is the message.
    const size_t operations = data[0] % 32 < size - 1 ? data[0] % 32 : size - 1;
    const uint8_t* program = data + 1;
    const size_t length = size - 1 - operations;
    // An exact-size copy, so that reading past the end is caught.
    unsigned char* message = static_cast<unsigned char*>(std::malloc(length ? length : 1));
    if (length)
        std::memcpy(message, data + 1 + operations, length);

    CStreamSerialize stream;
    if (stream.setBuffer(message, static_cast<int>(length)) != 1)
        std::abort();
    char scratch[64];
    size_t writes = 0;
    for (size_t i = 0; i < operations; ++i) {
        const unsigned int before = stream.getRemainSize();
        if (before > length + writes)
            std::abort();
        switch (program[i] % 13) {
        case 0:
            stream.readByte();
            break;
        case 1:
            stream.readBool();
            break;
        case 2:
            stream.readShort();
            break;
        case 3:
            stream.readInt();
            break;
        case 4:
            stream.readFloat();
            break;
        case 5:
            stream.readDouble();
            break;
        case 6:
            stream.readInt64();
            break;
        case 7:
        case 8: {
            const char* text = stream.readStr(program[i] % 13 == 7);
            if (!text)
                std::abort();
            const size_t textLength = std::strlen(text);
            // Until the first write the texts lie in the wrapped message.
            if (writes == 0 && textLength > 0 &&
                (reinterpret_cast<const unsigned char*>(text) < message ||
                 reinterpret_cast<const unsigned char*>(text) + textLength > message + length))
                std::abort();
            break;
        }
        case 9:
            if (!stream.readStrInt64())
                std::abort();
            break;
        case 10:
            stream.readData(scratch, program[i] / 13 % sizeof scratch);
            break;
        case 11:
            // A write copies the wrapped bytes into a buffer of the stream's own.
            stream.writeByte(program[i]);
            ++writes;
            break;
        default:
            if (stream.getRemainSize() > 0 && !stream.getCurPtr())
                std::abort();
            break;
        }
        if (program[i] % 13 != 11 && stream.getRemainSize() > before)
            std::abort();
    }
    std::free(message);
    return 0;
}
