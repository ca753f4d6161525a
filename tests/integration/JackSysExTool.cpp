// The tool's end of the JACK test: the application port over a stream on
// the peer's JACK ports; sends frames one at a time and checks that each
// comes back whole, byte for byte and in order.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "PortTestSupport.h"
#include "TestLoop.h"
#include "app/Port.h"
#include "tarn/port/PortCapture.h"

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kType = 5;


bool DevicesListed()
{
    return Brisa::MIDI::FindMIDIInDevice("Drum Out") >= 0 && Brisa::MIDI::FindMIDIOutDevice("Drum In") >= 0;
}

Bytes Payload(int i)
{
    Bytes payload(static_cast<size_t>((i * 37) % 120));
    for (size_t k = 0; k < payload.size(); ++k)
        payload[k] = static_cast<uint8_t>((k * 3 + static_cast<size_t>(i)) & 0x7F);
    return payload;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 30;
    TestLoop::Init();

    const auto listedBy = std::chrono::steady_clock::now() + 10s;
    while (!DevicesListed()) {
        if (std::chrono::steady_clock::now() > listedBy) {
            std::fprintf(stderr, "the drum's JACK ports are not listed\n");
            return 1;
        }
        std::this_thread::sleep_for(100ms);
    }

    CPort port;
    MidiTest::CTestProtocol protocol(&port, kType);
    Brisa::MIDI::CMIDISettings ports;
    ports.m_inName = "Drum Out";
    ports.m_outName = "Drum In";
    auto* stream = port.SetStream(new Brisa::MIDI::CStream(ports, &port, -1));
    if (!stream->HasInput() || !stream->HasOutput()) {
        std::fprintf(stderr, "could not open the drum's ports (in %d, out %d)\n", stream->HasInput(),
                     stream->HasOutput());
        return 1;
    }

    // A fresh JACK graph may lose the first events while connections
    // settle: a probe frame must come back once before the counted run.
    const Bytes probe = {0x55};
    bool linked = false;
    for (int attempt = 0; attempt < 5 && !linked; ++attempt) {
        protocol.SendRaw(0x7E, probe);
        linked = TestLoop::PumpUntil([&] { return !protocol.frames.empty(); }, 3s);
    }
    if (!linked) {
        std::fprintf(stderr, "no probe frame came back\n");
        return 1;
    }
    TestLoop::PumpFor(500ms);  // late echoes of earlier probes
    protocol.frames.clear();

    int resent = 0;
    for (int i = 0; i < frames; ++i) {
        const auto id = static_cast<uint8_t>((2 * i) & 0x7E);
        const Bytes payload = Payload(i);
        // The dummy backend's xruns may drop an event now and then: a frame
        // whose answer is missing is sent again, twice at most.
        bool back = false;
        for (int attempt = 0; attempt < 3 && !back; ++attempt) {
            if (attempt > 0) {
                ++resent;
                std::printf("frame %d resent\n", i);
            }
            protocol.SendRaw(id, payload);
            back = TestLoop::PumpUntil([&] { return protocol.frames.size() > static_cast<size_t>(i); }, 3s);
        }
        if (!back) {
            std::fprintf(stderr, "frame %d (%zu payload bytes) did not come back\n", i, payload.size());
            return 1;
        }
        const auto& got = protocol.frames.back();
        if (protocol.frames.size() != static_cast<size_t>(i) + 1 || got.msgId != id || got.payload != payload) {
            std::fprintf(stderr, "frame %d came back changed or out of order\n", i);
            return 1;
        }
    }
    // Nothing extra may follow.
    TestLoop::PumpFor(200ms);
    if (protocol.frames.size() != static_cast<size_t>(frames)) {
        std::fprintf(stderr, "%zu frames came back for %d sent\n", protocol.frames.size(), frames);
        return 1;
    }
    std::printf("%d frames went to the drum and came back whole and in order (%d resent)\n", frames, resent);
    return 0;
}
