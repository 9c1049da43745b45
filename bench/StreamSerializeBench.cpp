// Building and reading a typical message body through CStreamSerialize, against copying the same
// bytes with plain memcpy into and out of a preallocated buffer.
#include "foundation/StreamSerialize.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A message as the game sends it: a few ids and flags, then a JSON text.
const std::string& JsonText() {
    // Built on the first call and kept, so later messages pay for writing the text but not for
    // constructing the string.
    static const std::string text =
        "{\"cmd\":\"move\",\"unit\":12345,\"path\":[[10,20],[11,21],[12,22],[13,23]],\"speed\":4.5}";
    return text;
}

// The order and types of these writes are the message's layout. BM_StreamRead repeats them by
// hand, so a change here needs the same change there.
void WriteMessage(CStreamSerialize& s) {
    s.writeInt(1001);
    s.writeShort(7);
    s.writeByte(1);
    s.writeInt64(0x123456789ALL);
    s.writeFloat(0.5f);
    s.writeStr(JsonText().c_str());
}

std::vector<char> MessageBytes() {
    std::unique_ptr<CStreamSerialize> m(CStreamSerialize::CreateMsg());
    WriteMessage(*m);
    // The bytes are copied into the vector before m is destroyed at the end of the function, so
    // the result does not point into the message.
    return std::vector<char>(m->getCurPtr(), m->getCurPtr() + m->getRemainSize());
}

void BM_StreamWrite(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<CStreamSerialize> m(CStreamSerialize::CreateMsg());
        WriteMessage(*m);
        benchmark::DoNotOptimize(m->getCurPtr());
    }
    // Builds one more message after the loop, outside the timing, just to learn its size.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(MessageBytes().size()));
}

void BM_MemcpyWrite(benchmark::State& state) {
    const std::vector<char> bytes = MessageBytes();
    for (auto _ : state) {
        // Allocated and freed in every iteration, so the timing includes the heap's work, as
        // BM_StreamWrite's includes creating the message.
        std::unique_ptr<char[]> out(new char[bytes.size()]);
        std::memcpy(out.get(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.get());
        // Makes the compiler treat the copied bytes as read; otherwise it could drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_StreamRead(benchmark::State& state) {
    std::vector<char> bytes = MessageBytes();
    for (auto _ : state) {
        // A new stream per iteration starts reading at the first byte again.
        CStreamSerialize s;
        s.setBuffer(bytes.data(), static_cast<int>(bytes.size()));
        // This short comes ahead of the fields WriteMessage writes; the six reads after it follow
        // that function's order.
        benchmark::DoNotOptimize(s.readShort());
        benchmark::DoNotOptimize(s.readInt());
        benchmark::DoNotOptimize(s.readShort());
        benchmark::DoNotOptimize(s.readByte());
        benchmark::DoNotOptimize(s.readInt64());
        benchmark::DoNotOptimize(s.readFloat());
        benchmark::DoNotOptimize(s.readStr());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_MemcpyRead(benchmark::State& state) {
    const std::vector<char> bytes = MessageBytes();
    // Allocated once before the loop, so the copy alone is timed.
    std::vector<char> out(bytes.size());
    for (auto _ : state) {
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

}  // namespace

BENCHMARK(BM_StreamWrite);
BENCHMARK(BM_MemcpyWrite);
BENCHMARK(BM_StreamRead);
BENCHMARK(BM_MemcpyRead);

BENCHMARK_MAIN();
