// How close the paced emulator comes to the MIDI wire: a stop-and-wait
// exchange of 100 full data blocks over the in-process bus, timed against
// the time its bytes take at 31,250 baud (10 bits a byte, 320 µs).
//
// usage: bench_emulator_pace [runs]

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/ServiceLink.h"
#include "tarn/text/FrameText.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Frame = std::vector<uint8_t>;

// At 10 bits a byte this gives 320 µs per byte, which is the factor 10.0 / kBaud used in the wire
// time below.
constexpr unsigned kBaud = 31250;
constexpr int kBlocks = 100;
// Each byte of a block is written as the hex pair "A5", so the Data text is 198 characters and the
// transfer size announced below is 100 × 99 = 9,900 bytes.
constexpr uint32_t kBlock = 99;

// Take runs on the link's receive callback while Await runs on main; both go through lock, and
// frames counts every answer received so far.
struct CTool {
    std::mutex lock;
    std::condition_variable arrived;
    size_t bytes = 0;
    size_t frames = 0;

    void Take(const uint8_t* b, size_t n)
    {
        std::lock_guard l(lock);
        for (size_t i = 0; i < n; ++i)
            frames += b[i] == 0xF7;
        bytes += n;
        arrived.notify_all();
    }
    // Waits for the next answer; false after a second without one.
    bool Await(size_t frameCount)
    {
        std::unique_lock l(lock);
        // frameCount is cumulative, and the predicate also guards against spurious wakeups.
        return arrived.wait_for(l, 1s, [&] { return frames >= frameCount; });
    }
};

// Encodes one message, or ends the bench with the encoder's error.
Frame Make(const std::string& proto, const std::string& cls, const std::vector<std::string>& args)
{
    const auto r = Tarn::Text::EncodeMessage(proto, cls, args);
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        std::exit(1);
    }
    return r.frame;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    std::string block;
    for (uint32_t i = 0; i < kBlock; ++i)
        block += "A5";
    const Frame data = Make("it", "CReqXfrData", {"Length=99", "Data=" + block});

    std::printf("%d stop-and-wait CReqXfrData/CAckXfrData exchanges of %u-byte blocks at %u baud\n", kBlocks,
                kBlock, kBaud);
    std::printf("%-5s %12s %12s %10s\n", "run", "measured ms", "wire ms", "over wire");
    for (int run = 1; run <= runs; ++run) {
        Emulator::COptions o;
        o.mode = 4;
        o.baud = kBaud;
        Emulator::CEmulator emu(o);
        CTool tool;
        std::string error;
        auto link = Emulator::CServiceLink::Open(
            o.deviceName, "virtual", [&](const uint8_t* b, size_t n) { tool.Take(b, n); }, error);
        if (!link) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        // Every request, including the erases and the transfer begin, must raise the frame count
        // by exactly one answer.
        size_t expected = 0;
        auto ask = [&](const Frame& f) {
            link->Send(f);
            if (!tool.Await(++expected)) {
                std::fprintf(stderr, "no answer\n");
                std::exit(1);
            }
        };
        // Erasing units 2 to 4 and opening the transfer happen before the clock starts, so only
        // the data exchanges are timed.
        for (uint32_t unit = 2; unit < 5; ++unit)
            ask(Make("it", "CReqErase", {"Block=" + std::to_string(unit)}));
        ask(Make("it", "CReqXfrBegin", {"Address=8192", "Size=" + std::to_string(kBlocks * kBlock)}));

        // This snapshot lets the difference taken after the loop count only the answers to data
        // blocks.
        size_t answerBytes = 0;
        {
            std::lock_guard l(tool.lock);
            answerBytes = tool.bytes;
        }
        const auto start = Clock::now();
        for (int i = 0; i < kBlocks; ++i)
            ask(data);
        const auto elapsed = Clock::now() - start;
        {
            std::lock_guard l(tool.lock);
            answerBytes = tool.bytes - answerBytes;
        }
        // Both directions are counted: with 220-byte data frames and 1,200 answer bytes, (100 ×
        // 220 + 1200) × 10 × 1000 / 31250 = 742.4 ms.
        const double wireMs =
            static_cast<double>(kBlocks * data.size() + answerBytes) * 10.0 * 1000.0 / kBaud;
        const double measuredMs = std::chrono::duration<double, std::milli>(elapsed).count();
        std::printf("%-5d %12.2f %12.2f %9.2f %%\n", run, measuredMs, wireMs,
                    (measuredMs / wireMs - 1.0) * 100.0);
        // The emulator's own count must show one acknowledgement per block, or the timing does not
        // describe full exchanges.
        if (emu.Sent("CAckXfrData") != static_cast<unsigned>(kBlocks)) {
            std::fprintf(stderr, "answers missing\n");
            return 1;
        }
    }
    return 0;
}
