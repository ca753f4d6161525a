// Encode and decode cost of a full image-transfer data block: the 128-byte
// CReqXfrData frame with 99 data bytes that fills the tool's send buffer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tarn/port/PortCapture.h"
#include "tarn/protocol/it/ITBase.h"

namespace {

using namespace Tarn::Port;
using namespace Tarn::Protocol::IT;

constexpr uint32_t kFrameSize = 128;
constexpr uint32_t kBlockSize = 99;

// Only the data block is looked at; everything else is ignored.
class CBlockSink final : public CITBase {
public:
    explicit CBlockSink(CPortBase* port) : CITBase(port, kToolVersion) {}

    // Reading the last data byte makes the decoded block be touched; blocks lets the decode
    // benchmark check that every Receive reached this handler.
    void OnReqXfrData(const CReqXfrData& m) override
    {
        benchmark::DoNotOptimize(m.Data[m.Length - 1]);
        ++blocks;
    }
    // Every other handler does nothing, so the decode benchmark times only the port and codec work
    // for a data block.
    void OnReqUpdRefChecksum(const CReqUpdRefChecksum&) override {}
    void OnReqChecksum(const CReqChecksum&) override {}
    void OnReqMemWrite(const CReqMemWrite&) override {}
    void OnReqMemDump(const CReqMemDump&) override {}
    void OnReqReset(const CReqReset&) override {}
    void OnReqErase(const CReqErase&) override {}
    void OnReqXfrEnd(const CReqXfrEnd&) override {}
    void OnReqXfrBegin(const CReqXfrBegin&) override {}
    void OnQryInfo(const CQryInfo&) override {}
    void OnAckUpdRefChecksum(const CAckUpdRefChecksum&) override {}
    void OnRpyChecksum(const CRpyChecksum&) override {}
    void OnAckMemWrite(const CAckMemWrite&) override {}
    void OnAckMemDump(const CAckMemDump&) override {}
    void OnAckReset(const CAckReset&) override {}
    void OnAckErase(const CAckErase&) override {}
    void OnAckXfrEnd(const CAckXfrEnd&) override {}
    void OnAckXfrData(const CAckXfrData&) override {}
    void OnAckXfrBegin(const CAckXfrBegin&) override {}
    void OnRpyInfo(const CRpyInfo&) override {}

    int64_t blocks = 0;
};

std::vector<uint8_t> Block()
{
    std::vector<uint8_t> data(kBlockSize);
    // Each value is cut to a byte: i = 7 gives 270, stored as 14. Across the block the values
    // spread over the whole byte range.
    for (uint32_t i = 0; i < kBlockSize; ++i)
        data[i] = static_cast<uint8_t>(i * 37 + 11);
    return data;
}

void BM_EncodeXfrData(benchmark::State& state)
{
    // The sink is not registered here, because encoding needs only the protocol object; the decode
    // benchmark registers it so that Receive dispatches to it.
    CPortMIDICapture port(0x7F, kFrameSize);
    CBlockSink it(&port);
    const auto data = Block();
    uint8_t buffer[kFrameSize];
    for (auto _ : state) {
        // The message is built inside the loop, so its construction is timed along with Encode.
        CReqXfrData msg(&it);
        msg.Length = kBlockSize;
        msg.Data = data.data();
        CBitStream s(buffer, CByteCount(kFrameSize));
        const uint32_t length = msg.Encode(s);
        // Any length other than 128 marks the run as failed instead of timing a different frame.
        if (length != kFrameSize)
            state.SkipWithError("frame is not 128 bytes");
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameSize);
}
BENCHMARK(BM_EncodeXfrData);

void BM_DecodeXfrData(benchmark::State& state)
{
    CPortMIDICapture port(0x7F, kFrameSize);
    CBlockSink it(&port);
    port.Register(&it);
    const auto data = Block();
    uint8_t frame[kFrameSize];
    CReqXfrData msg(&it);
    msg.Length = kBlockSize;
    msg.Data = data.data();
    CBitStream out(frame, CByteCount(kFrameSize));
    // The frame is encoded once, outside the timed loop; every iteration then decodes the same 128
    // bytes.
    if (msg.Encode(out) != kFrameSize) {
        state.SkipWithError("frame is not 128 bytes");
        return;
    }
    const uint8_t* received = frame;
    for (auto _ : state) {
        CBitStream in(received, CByteCount(kFrameSize));
        benchmark::DoNotOptimize(port.Receive(in));
    }
    // Each iteration should call OnReqXfrData once; a mismatch means some frames were dropped or
    // not dispatched.
    if (it.blocks != state.iterations())
        state.SkipWithError("not every frame reached the handler");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameSize);
}
BENCHMARK(BM_DecodeXfrData);

}  // namespace

BENCHMARK_MAIN();
