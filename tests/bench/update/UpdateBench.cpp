// Whole updates of the shipped image's layout (one 491,520-byte section)
// in-process: the tool's application port, stream and engine against the
// emulator on the virtual bus, with the product's waits.
//
//   bench_update [--instant-only | --paced-only]
//
// Instant emulator: µs per block round trip over the transfer phase, and
// the whole update less the fixed waits (2 × 2500 ms reboot, 50 ms after
// the erase). Emulator paced at 31,250 baud: the same total ÷ the wire floor
// (every byte of every frame, both ways, at 320 µs a byte, one after another
// as stop-and-wait leaves them). Heap allocations per block on the GUI
// thread during the transfer, less what the port's two copies cost per send
// and the receive path per answer (both measured with a bare protocol).

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "brisa/midi/Stream.h"
#include "emulator/Emulator.h"
#include "engine/ITProtocol.h"
#include "engine/Port.h"
#include "engine/Progress.h"
#include "engine/Timings.h"
#include "engine/UpdateEngine.h"
#include "tarn/protocol/ctrl/CtrlMessages.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/TestLoop.h"

// The replaced global operators below pair malloc with free; the compiler
// sees only the inlined free against a new-expression.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

thread_local bool t_guiThread = false;
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};

void CountAllocation()
{
    if (t_guiThread && g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void* operator new(std::size_t size)
{
    CountAllocation();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr uint32_t kSectionSize = 491520;
constexpr CEngineTimings kProduct;
// Two reboots and the one section's erase.
constexpr double kFixedWaitsMs = 2 * kProduct.rebootWaitMs + kProduct.erasePauseMs;
constexpr double kByteSeconds = 10.0 / 31250.0;

// Keeps only what the figures need; allocates nothing per call.
class CBenchProgress final : public IProgress {
public:
    void SetProgress(int percent) override { last = percent; }
    void ShowMessage(const wxString& text) override
    {
        if (text == "Sending update...") {
            transferStart = Clock::now();
            g_counting = true;
        } else if (text == "Restarting...") {
            g_counting = false;
            transferEnd = Clock::now();
        } else if (text == "Update completed successfully.") {
            done = true;
        } else if (text.StartsWith("ERROR") || text.StartsWith("Unexpected")) {
            failed = text.ToStdString();
        }
    }
    void ShowStatus(const wxString&) override {}
    void ShowVersion(const wxString&) override {}
    void EnableUpdate(bool) override {}

    int last = 0;
    bool done = false;
    std::string failed;
    Clock::time_point transferStart, transferEnd;
};

struct CWire {
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> toolFramesInWindow{0};
    std::atomic<uint64_t> drumFramesInWindow{0};
};

Brisa::MIDI::CMIDISettings EmulatorPorts()
{
    Brisa::MIDI::CMIDISettings p;
    p.m_inName = "Kettlor Emulator";
    p.m_outName = "Kettlor Emulator";
    return p;
}

struct CRun {
    double totalMs = 0;
    double transferMs = 0;
    uint64_t blocks = 0;
    uint64_t allocations = 0;
    uint64_t toolFrames = 0;
    uint64_t drumFrames = 0;
    uint64_t wireBytes = 0;
    bool ok = false;
};

CRun RunUpdate(unsigned baud)
{
    CWire wire;
    Emulator::COptions options;
    options.rebootTime = 5ms;
    options.baud = baud;
    options.trace = [&wire](bool incoming, const std::vector<uint8_t>& frame) {
        wire.bytes += frame.size();
        if (g_counting.load(std::memory_order_relaxed))
            ++(incoming ? wire.toolFramesInWindow : wire.drumFramesInWindow);
    };
    Emulator::CEmulator emulator(options);
    // The shipped layout: one OS section, v3.00 build 222.
    const std::vector<uint8_t> image = EngineTest::DefaultImage(kSectionSize);

    CRun run;
    CBenchProgress progress;
    CPort port;
    port.SetStream(new Brisa::MIDI::CStream(EmulatorPorts(), &port, -1));
    {
        CUpdateEngine engine(&progress, &port, kProduct);
        engine.CheckImage(image.data(), static_cast<uint32_t>(image.size()));
        engine.OnConnect();
        TestLoop::PumpUntil([&] { return !engine.IsBusy(); }, 30s);

        g_allocations = 0;
        wire.bytes = 0;
        const unsigned blocksBefore = emulator.Received("it.CReqXfrData");
        const auto start = Clock::now();
        engine.StartUpdate(image.data(), static_cast<uint32_t>(image.size()));
        TestLoop::PumpUntil([&] { return progress.done || !progress.failed.empty(); }, 900s);
        run.totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        run.transferMs =
            std::chrono::duration<double, std::milli>(progress.transferEnd - progress.transferStart).count();
        run.blocks = emulator.Received("it.CReqXfrData") - blocksBefore;
        run.allocations = g_allocations;
        run.toolFrames = wire.toolFramesInWindow;
        run.drumFrames = wire.drumFramesInWindow;
        run.wireBytes = wire.bytes;
        run.ok = progress.done && emulator.InstalledOs() == (Emulator::CVersion{300, 222});
        if (!run.ok)
            std::printf("update failed: %s\n", progress.failed.c_str());
    }
    return run;
}

// A bare control protocol asking CQryVersion over and over: what one round
// trip costs the GUI thread outside any engine code.
class CAsker final : public Tarn::Protocol::Ctrl::CCtrlForward<CAsker> {
public:
    explicit CAsker(CPort* port) : CCtrlForward(port) { port->Register(this); }
    ~CAsker() { m_port->Unregister(this); }
    void Ask()
    {
        Tarn::Protocol::Ctrl::CQryVersion q(this);
        Tarn::Port::CBitStream s(m_buffer, Tarn::Port::CByteCount(sizeof m_buffer));
        q.Encode(s);
        Send(s);
    }
    void OnMessage(const char*, const Tarn::Protocol::Ctrl::CRpyVersion&)
    {
        if (++answers < wanted)
            Ask();
    }
    template <class M>
    void OnMessage(const char*, const M&)
    {}

    int answers = 0;
    int wanted = 0;

private:
    uint8_t m_buffer[CPort::kMaxMsgSize];
};

struct CPathCost {
    double send = 0;     // one frame handed to the port
    double receive = 0;  // one answer delivered to its protocol
    double roundTripUs = 0;
};

// The port's own costs: sends alone, then round trips.
CPathCost PortPathAllocations()
{
    Emulator::CEmulator emulator;
    CPort port;
    port.SetStream(new Brisa::MIDI::CStream(EmulatorPorts(), &port, -1));
    CAsker asker(&port);
    constexpr int kCount = 2000;
    CPathCost cost;

    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < kCount; ++i)
        asker.Ask();
    g_counting = false;
    cost.send = static_cast<double>(g_allocations.load()) / kCount;
    TestLoop::PumpUntil([&] { return emulator.Sent("ctrl.CRpyVersion") >= kCount; }, 60s);
    TestLoop::PumpFor(50ms);

    asker.answers = 0;
    asker.wanted = kCount;
    g_allocations = 0;
    g_counting = true;
    const auto start = Clock::now();
    asker.Ask();
    TestLoop::PumpUntil([&] { return asker.answers >= asker.wanted; }, 60s);
    g_counting = false;
    cost.roundTripUs =
        std::chrono::duration<double, std::micro>(Clock::now() - start).count() / asker.answers;
    cost.receive = static_cast<double>(g_allocations.load()) / asker.answers - cost.send;
    return cost;
}

}  // namespace

int main(int argc, char** argv)
{
    bool instant = true, paced = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--instant-only"))
            paced = false;
        else if (!std::strcmp(argv[i], "--paced-only"))
            instant = false;
    }
    t_guiThread = true;
    TestLoop::Init();

    if (instant) {
        const CPathCost path = PortPathAllocations();
        const CRun r = RunUpdate(0);
        if (!r.ok)
            return 1;
        const double blocks = static_cast<double>(r.blocks);
        std::printf("instant emulator: %llu blocks, transfer phase %.1f ms, %.1f us per block round trip\n",
                    static_cast<unsigned long long>(r.blocks), r.transferMs, 1000.0 * r.transferMs / blocks);
        std::printf("instant emulator: a bare CQryVersion round trip through the same port, stream and bus: "
                    "%.1f us\n",
                    path.roundTripUs);
        std::printf("instant emulator: whole update %.1f ms, less the fixed waits (%.0f ms) %.1f ms\n",
                    r.totalMs, kFixedWaitsMs, r.totalMs - kFixedWaitsMs);
        // What the port's two copies cost per frame sent, and the receive
        // path per answer, measured with a bare protocol, are not the
        // engine's.
        const double ownPerBlock =
            (static_cast<double>(r.allocations) - path.send * static_cast<double>(r.toolFrames) -
             path.receive * static_cast<double>(r.drumFrames)) /
            blocks;
        std::printf("GUI-thread heap allocations in the transfer phase: %.2f per block in all "
                    "(%.2f frames sent, %.2f received per block; the port costs %.2f per send, "
                    "%.2f per answer)\n",
                    static_cast<double>(r.allocations) / blocks, static_cast<double>(r.toolFrames) / blocks,
                    static_cast<double>(r.drumFrames) / blocks, path.send, path.receive);
        std::printf("heap allocations per block by engine and driver code: %.2f\n", ownPerBlock);
    }
    if (paced) {
        const CRun r = RunUpdate(31250);
        if (!r.ok)
            return 1;
        const double floorMs = static_cast<double>(r.wireBytes) * kByteSeconds * 1000.0;
        const double lessWaits = r.totalMs - kFixedWaitsMs;
        std::printf("paced at 31250 baud: whole update %.1f ms, less the fixed waits %.1f ms; "
                    "wire floor %.1f ms (%llu bytes); ratio %.4f\n",
                    r.totalMs, lessWaits, floorMs, static_cast<unsigned long long>(r.wireBytes),
                    lessWaits / floorMs);
    }
    return 0;
}
