// Round trip of one request through the whole receive path: a 128-byte
// frame from a protocol through CPort and the stream to a device that
// answers with a 12-byte frame, back through the stream, the wx event loop
// and the port to the protocol.
//
//   bench_roundtrip [--count N]            the virtual bus
//   bench_roundtrip --jack [--count N]     a private JACK server (dummy
//                                          backend, 256 frames at 48 kHz),
//                                          started and stopped here by pid;
//                                          only where JACK's headers were found
//
// Prints the median and the 99th percentile; over JACK also as multiples of
// the server's period.

#if KETTLOR_BENCH_JACK
#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Port.h"
#include "platform/midi/VirtualBus.h"
#include "tarn/port/PortCapture.h"
#include "tests/support/PortTestSupport.h"
#include "tests/support/TestLoop.h"

extern char** environ;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kType = 5;
constexpr uint8_t kRequestId = 2;
constexpr uint8_t kReplyId = 3;
// Requests as long as the longest message the tool sends.
constexpr size_t kRequestLength = CPort::kMaxMsgSize;
constexpr size_t kRequestPayload =
    kRequestLength - Tarn::Port::CPortMIDIBase::kHeaderSize - Tarn::Port::CPortMIDIBase::kTrailerSize;

Bytes Frame(uint8_t id, size_t payloadBytes)
{
    Tarn::Port::CPortMIDICapture capture;
    MidiTest::CTestProtocol protocol(&capture, kType);
    protocol.SendRaw(id, Bytes(payloadBytes, 0x2A));
    return capture.Sent().at(0);
}

// 12 bytes; built on first use, after every static of the codec.
const Bytes& Reply()
{
    static const Bytes reply = Frame(kReplyId, 3);
    return reply;
}

struct Figures {
    double median;
    double p99;
    double min;
    double max;
};

// Nothing when a reply does not come; the caller still stops what it started.
std::optional<Figures> Measure(MidiTest::CTestProtocol& protocol, int count)
{
    const Bytes request(kRequestPayload, 0x11);
    std::vector<double> us;
    us.reserve(static_cast<size_t>(count));
    const int warmup = count / 10 + 1;
    for (int i = 0; i < warmup + count; ++i) {
        const size_t before = protocol.frames.size();
        const auto start = Clock::now();
        protocol.SendRaw(kRequestId, request, kRequestLength);
        if (!TestLoop::PumpUntil([&] { return protocol.frames.size() > before; }, 5s)) {
            std::fprintf(stderr, "reply %d did not come\n", i);
            return std::nullopt;
        }
        const auto took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (i >= warmup)
            us.push_back(took);
        protocol.frames.clear();
    }
    std::sort(us.begin(), us.end());
    const auto at = [&](double q) {
        return us[std::min(us.size() - 1, static_cast<size_t>(q * static_cast<double>(us.size())))];
    };
    return Figures{at(0.5), at(0.99), us.front(), us.back()};
}

int RunVirtual(int count)
{
    // The echoing device: every full-length request is answered with the
    // 12-byte reply on the device the port listens to.
    auto replies = Platform::MIDI::Virtual::CreateInput("Bench Reply");
    auto* source = replies.get();
    auto requests =
        Platform::MIDI::Virtual::CreateOutput("Bench Request", [source](const uint8_t*, size_t length) {
            if (length == kRequestLength)
                source->Inject(Reply());
        });

    CPort port;
    MidiTest::CTestProtocol protocol(&port, kType);
    Brisa::MIDI::CMIDISettings ports;
    ports.m_inName = "Bench Reply";
    ports.m_outName = "Bench Request";
    port.SetStream(new Brisa::MIDI::CStream(ports, &port, -1));

    const auto measured = Measure(protocol, count);
    if (!measured)
        return 1;
    const Figures& f = *measured;
    std::printf("virtual bus, %d round trips of a 128-byte request and a 12-byte reply:\n", count);
    std::printf("  median %.1f us, p99 %.1f us (min %.1f, max %.1f)\n", f.median, f.p99, f.min, f.max);
    return 0;
}

#if KETTLOR_BENCH_JACK
// A private jackd, stopped by pid when this goes out of scope.
class CJackServer {
public:
    bool Start(const std::string& name)
    {
        for (const char* mode : {"-R", "-r"}) {  // realtime where allowed
            const char* argv[] = {"jackd", "-n",    name.c_str(), mode,  "-d",   "dummy",
                                  "-r",    "48000", "-p",         "256", nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            const int rc =
                posix_spawnp(&m_pid, "jackd", &actions, nullptr, const_cast<char**>(argv), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0) {
                m_pid = 0;
                return false;
            }
            for (int i = 0; i < 50; ++i) {
                if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                    m_pid = 0;
                    break;
                }
                if (jack_client_t* probe = jack_client_open("bench-probe", JackNoStartServer, nullptr)) {
                    m_period = static_cast<double>(jack_get_buffer_size(probe)) / jack_get_sample_rate(probe);
                    jack_client_close(probe);
                    return true;
                }
                std::this_thread::sleep_for(100ms);
            }
            Stop();
        }
        return false;
    }
    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            for (int i = 0; i < 50 && waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(100ms);
            if (waitpid(m_pid, nullptr, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
        m_pid = 0;
    }
    ~CJackServer() { Stop(); }
    double PeriodSeconds() const { return m_period; }

private:
    pid_t m_pid = 0;
    double m_period = 0;
};

void Quiet(const char*) {}

// The echoing drum as one JACK client: the reply is written in the same
// process cycle the request arrives in, so the figure is the tool's path.
class CJackDrum {
public:
    bool Open()
    {
        m_client = jack_client_open("Drum", JackNoStartServer, nullptr);
        if (!m_client)
            return false;
        m_in = jack_port_register(m_client, "Drum In", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        m_out = jack_port_register(m_client, "Drum Out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        return m_in && m_out && jack_set_process_callback(m_client, &CJackDrum::Process, this) == 0 &&
               jack_activate(m_client) == 0;
    }
    ~CJackDrum()
    {
        if (m_client)
            jack_client_close(m_client);
    }

private:
    static int Process(jack_nframes_t frames, void* self)
    {
        auto* drum = static_cast<CJackDrum*>(self);
        void* in = jack_port_get_buffer(drum->m_in, frames);
        void* out = jack_port_get_buffer(drum->m_out, frames);
        jack_midi_clear_buffer(out);
        const uint32_t count = jack_midi_get_event_count(in);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, in, i) == 0 && event.size == kRequestLength)
                jack_midi_event_write(out, event.time, drum->m_reply.data(), drum->m_reply.size());
        }
        return 0;
    }

    const Bytes m_reply = Reply();
    jack_client_t* m_client = nullptr;
    jack_port_t* m_in = nullptr;
    jack_port_t* m_out = nullptr;
};

int RunJack(int count)
{
    const std::string name = "kettlor-bench-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    CJackServer server;
    if (!server.Start(name)) {
        std::fprintf(stderr, "jackd did not start\n");
        return 1;
    }
    int status = 1;
    CJackDrum drum;
    if (!drum.Open()) {
        std::fprintf(stderr, "the drum's JACK client did not open\n");
        return 1;
    }
    CPort port;
    MidiTest::CTestProtocol protocol(&port, kType);
    Brisa::MIDI::CMIDISettings ports;
    ports.m_inName = "Drum Out";
    ports.m_outName = "Drum In";
    auto* stream = port.SetStream(new Brisa::MIDI::CStream(ports, &port, -1));
    if (!stream->HasInput() || !stream->HasOutput()) {
        std::fprintf(stderr, "the drum's JACK ports did not open\n");
    } else if (const auto measured = Measure(protocol, count)) {
        const Figures& f = *measured;
        const double periodUs = server.PeriodSeconds() * 1e6;
        std::printf("JACK (dummy backend, period %.0f us), %d round trips of a 128-byte request and a "
                    "12-byte reply:\n",
                    periodUs, count);
        std::printf("  median %.0f us = %.2f periods, p99 %.0f us = %.2f periods (min %.2f, max %.2f)\n",
                    f.median, f.median / periodUs, f.p99, f.p99 / periodUs, f.min / periodUs,
                    f.max / periodUs);
        status = 0;
    }
    port.SetStream(nullptr);
    return status;
}
#else
int RunJack(int)
{
    std::fprintf(stderr, "built without JACK's development files: --jack is not available\n");
    return 2;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    bool jack = false;
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--jack") == 0)
            jack = true;
        else if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--jack] [--count N]\n", argv[0]);
            return 2;
        }
    }
    if (count <= 0)
        count = jack ? 300 : 5000;
    TestLoop::Init();
    return jack ? RunJack(count) : RunVirtual(count);
}
