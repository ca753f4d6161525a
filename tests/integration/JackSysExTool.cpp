// The tool's end of the JACK test: the application port over a stream on
// the drum's published ports. Sends the first request the moment the stream
// is open, as the application sends its first query, then one at a time,
// and checks that each answer comes back whole and in order.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "JackFrames.h"
#include "engine/Port.h"
#include "tests/support/PortTestSupport.h"
#include "tests/support/TestLoop.h"

using namespace std::chrono_literals;

namespace {

const char* const kDrum = "Kettlor Drum";

bool DevicesListed()
{
    return Brisa::MIDI::FindMIDIInDevice(kDrum) >= 0 && Brisa::MIDI::FindMIDIOutDevice(kDrum) >= 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 30;
    TestLoop::Init();

    const auto listedBy = std::chrono::steady_clock::now() + 10s;
    while (!DevicesListed()) {
        if (std::chrono::steady_clock::now() > listedBy) {
            std::fprintf(stderr, "the drum's ports are not listed\n");
            return 1;
        }
        std::this_thread::sleep_for(100ms);
    }

    CPort port;
    MidiTest::CTestProtocol protocol(&port, JackTest::kType);
    Brisa::MIDI::CMIDISettings ports;
    ports.m_inName = ports.m_outName = kDrum;
    auto* stream = port.SetStream(new Brisa::MIDI::CStream(ports, &port, -1));
    if (!stream->HasInput() || !stream->HasOutput()) {
        std::fprintf(stderr, "could not open the drum's ports (in %d, out %d)\n", stream->HasInput(),
                     stream->HasOutput());
        return 1;
    }

    // Answers are checked by number; a second answer to a resent request
    // is set aside.
    int resent = 0, firstResent = 0, duplicates = 0;
    size_t seen = 0;
    for (int i = 0; i < frames; ++i) {
        const auto payload = JackTest::Payload(i);
        // The dummy backend's xruns may drop an event now and then: a
        // request whose answer is missing is sent again, twice at most.
        bool back = false;
        for (int attempt = 0; attempt < 3 && !back; ++attempt) {
            if (attempt > 0) {
                ++resent;
                firstResent += i == 0;
                std::printf("request %d resent\n", i);
            }
            protocol.SendRaw(JackTest::RequestId(i), payload);
            back = TestLoop::PumpUntil(
                [&] {
                    for (; seen < protocol.frames.size(); ++seen) {
                        const auto& got = protocol.frames[seen];
                        const auto number = JackTest::Number(got.msgId, got.payload);
                        if (!number || !(got.msgId & JackTest::kAnswer) || *number > i) {
                            std::fprintf(stderr, "answer %zu came back changed or out of order\n", seen);
                            std::exit(1);
                        }
                        if (*number < i) {
                            ++duplicates;
                            continue;
                        }
                        ++seen;
                        return true;
                    }
                    return false;
                },
                3s);
        }
        if (!back) {
            std::fprintf(stderr, "request %d (%zu payload bytes) was not answered\n", i, payload.size());
            return 1;
        }
    }
    // Nothing but late twins of resent requests may follow.
    TestLoop::PumpFor(200ms);
    for (; seen < protocol.frames.size(); ++seen) {
        const auto& got = protocol.frames[seen];
        const auto number = JackTest::Number(got.msgId, got.payload);
        if (!number || *number != frames - 1) {
            std::fprintf(stderr, "an answer nobody asked for came back\n");
            return 1;
        }
        ++duplicates;
    }
    std::printf("%d requests answered whole and in order; %d resent (%d of them the first request), "
                "%d answers twice\n",
                frames, resent, firstResent, duplicates);
    return 0;
}
