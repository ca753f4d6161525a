// The far end of the JACK test: a stand-in drum that publishes its device
// pair "Kettlor Drum" to other programs and answers every request through
// its own port and stream, as the instrument emulator will. Requests must
// arrive whole and in order (a resent one may come twice); the exit status
// says whether they did. Stops on SIGTERM or SIGINT.

#include <csignal>
#include <cstdio>

#include "JackFrames.h"
#include "engine/Port.h"
#include "platform/midi/MidiService.h"
#include "platform/midi/VirtualBus.h"
#include "tests/support/PortTestSupport.h"
#include "tests/support/TestLoop.h"

using namespace std::chrono_literals;

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// Answers request i with the same payload under the answer id.
class CDrumProtocol final : public Tarn::Port::CProtocolBase {
public:
    explicit CDrumProtocol(Tarn::Port::CPortBase* port) : CProtocolBase(port, 1) { m_port->Register(this); }
    ~CDrumProtocol() { m_port->Unregister(this); }

    void Dispatch(Tarn::Port::CBitStream& s, const Tarn::Port::CMsgHeader& h) override
    {
        const uint8_t* at = s.GetData() + s.GetPos() / 8;
        const std::vector<uint8_t> payload(at, at + h.PayloadLength);
        const std::optional<int> number = JackTest::Number(h.MsgId, payload);
        if (!number || (h.MsgId & JackTest::kAnswer)) {
            ++broken;
            return;
        }
        if (*number == m_next) {
            ++m_next;
        } else if (*number == m_next - 1) {
            ++repeated;  // the tool missed our answer and asked again
        } else {
            ++outOfOrder;
            std::fprintf(stderr, "drum peer: request %d came while %d was due\n", *number, m_next);
        }
        ++answered;
        std::vector<uint8_t> buffer(1024);
        Tarn::Port::CBitStream out(buffer.data(), Tarn::Port::CByteCount(buffer.size()));
        MidiTest::CRawMsg(this, static_cast<uint8_t>(h.MsgId | JackTest::kAnswer), payload).Encode(out);
        Send(out);
    }
    int GetType() override { return JackTest::kType; }

    unsigned answered = 0, repeated = 0, outOfOrder = 0, broken = 0;

private:
    int m_next = 0;
};

}  // namespace

int main()
{
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    TestLoop::Init();

    Platform::MIDI::SetClientName("Kettlor Drum");
    const auto published = Platform::MIDI::Virtual::Publish("Kettlor Drum");
    if (!published) {
        std::fprintf(stderr, "drum peer: could not publish its ports\n");
        return 2;
    }
    CPort port;
    CDrumProtocol drum(&port);
    Brisa::MIDI::CMIDISettings ports;
    ports.m_inName = ports.m_outName = "Kettlor Drum";
    auto* stream = port.SetStream(new Brisa::MIDI::CStream(ports, &port, -1));
    if (!stream->HasInput() || !stream->HasOutput()) {
        std::fprintf(stderr, "drum peer: could not open its own devices\n");
        return 2;
    }
    std::printf("drum peer ready on %s\n", published->Api().c_str());
    std::fflush(stdout);

    while (!g_stop)
        TestLoop::PumpOnce(50ms);

    std::printf("drum peer: %u answered (%u asked again), %u out of order, %u broken\n", drum.answered,
                drum.repeated, drum.outOfOrder, drum.broken);
    return drum.outOfOrder == 0 && drum.broken == 0 ? 0 : 1;
}
