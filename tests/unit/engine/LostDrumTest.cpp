// A drum whose MIDI ports go away under a running update (its cable
// pulled): the update ends at once with the reason, not after the reply
// time-out; once it is back, ports chosen again let a new update finish.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>

#include "engine/TracingPort.h"
#include "platform/midi/VirtualBus.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/MidiTestSupport.h"

using namespace EngineTest;
namespace Virtual = Platform::MIDI::Virtual;

namespace {

const char* const kName = "Kettlor Emulator";
const std::string kGoneText = "ERROR: MIDI port \"Kettlor Emulator\" has gone away.";

// The drum on a cable: an emulator off the bus behind the tool's two
// devices, which the test takes away one by one or together. It keeps its
// state in a file, as a drum keeps its flash.
class CCabledDrum {
public:
    explicit CCabledDrum(std::string statePath) : m_statePath(std::move(statePath)) {}
    ~CCabledDrum() { Pull(); }

    void Plug(int mode = 0)
    {
        auto options = EmulatorOptions(mode);
        options.attachToBus = false;
        options.statePath = m_statePath;
        options.output = [this](const Bytes& frame) {
            std::lock_guard lock(m_lock);
            if (m_toTool)
                m_toTool->Inject(frame);
        };
        m_drum = std::make_unique<Emulator::CEmulator>(options);
        if (std::filesystem::exists(m_statePath)) {
            ASSERT_TRUE(m_drum->LoadState(m_statePath));
        }
        {
            std::lock_guard lock(m_lock);
            m_toTool = Virtual::CreateInput(kName);
        }
        Emulator::CEmulator* drum = m_drum.get();
        m_fromTool = Virtual::CreateOutput(
            kName, [drum](const uint8_t* bytes, size_t length) { drum->Receive(bytes, length); });
    }

    /// The drum stops hearing the tool; what it says still arrives.
    void PullOutput() { m_fromTool.reset(); }

    /// The MIDI system refuses the tool's next message; the cable stays.
    void RefuseNext() { m_fromTool->RefuseNext(Platform::MIDI::kError); }

    /// Both ports go, and with them the drum, with what its flash holds.
    void Pull()
    {
        m_fromTool.reset();
        {
            std::lock_guard lock(m_lock);
            m_toTool.reset();
        }
        m_drum.reset();
    }

    Emulator::CEmulator& Drum() { return *m_drum; }

private:
    std::string m_statePath;
    std::mutex m_lock;  // the drum's thread sends while the test pulls
    std::unique_ptr<Virtual::CSource> m_toTool;
    std::unique_ptr<Virtual::COutput> m_fromTool;
    std::unique_ptr<Emulator::CEmulator> m_drum;
};

// The tool as the window has it, with a trace of the frames.
class LostDrum : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        m_trace = std::tmpfile();
        ASSERT_NE(m_trace, nullptr);
        m_port = std::make_unique<CTracingPort>(m_trace);
        // Far longer than any of these tests may take: an end that comes is
        // not the time-out's.
        m_engine = std::make_unique<CUpdateEngine>(&m_log, m_port.get(), FastTimings(60000));
        m_ends = HearEnds(*m_engine);
        ASSERT_TRUE(m_engine->CheckImage(m_image.data(), static_cast<uint32_t>(m_image.size())));
        m_drum.Plug();
    }

    void TearDown() override
    {
        m_engine.reset();
        m_port.reset();
        std::fclose(m_trace);
        std::filesystem::remove(m_statePath);
    }

    /// The ports chosen (again), as the window does it: the stream before
    /// closed, a new one attached, the version dialogue started.
    void AttachPorts()
    {
        Brisa::MIDI::CMIDISettings ports;
        ports.m_inName = kName;
        ports.m_outName = kName;
        m_port->SetStream(nullptr);
        m_port->SetStream(new Brisa::MIDI::CStream(ports, m_port.get(), -1));
        m_log.events.clear();
        m_engine->OnConnect();
    }

    /// The ports chosen (again), and the version dialogue through.
    void ChoosePorts()
    {
        AttachPorts();
        ASSERT_TRUE(TestLoop::PumpUntil([&] { return !m_engine->IsBusy(); }, 10s));
        ASSERT_TRUE(m_log.Saw("enable:1")) << m_log.StatusLine();
    }

    /// Presses Update and pumps until the run ended; true when it succeeded.
    bool UpdateToTheEnd()
    {
        m_log.events.clear();
        EXPECT_TRUE(m_engine->StartUpdate(m_image.data(), static_cast<uint32_t>(m_image.size())));
        EXPECT_TRUE(TestLoop::PumpUntil([&] { return !m_engine->IsBusy(); }, 30s));
        return m_log.StatusLine() == "Update completed successfully.";
    }

    /// Presses Update and pumps until `count` data blocks reached the drum.
    void UpdateUntilBlocks(unsigned count)
    {
        ASSERT_TRUE(m_engine->StartUpdate(m_image.data(), static_cast<uint32_t>(m_image.size())));
        ASSERT_TRUE(TestLoop::PumpUntil([&] { return m_drum.Drum().Received("CReqXfrData") >= count; }, 20s));
    }

    /// Pumps until the engine stopped; the time it took.
    std::chrono::milliseconds PumpUntilStopped()
    {
        const auto start = std::chrono::steady_clock::now();
        TestLoop::PumpUntil([&] { return m_engine->GetState() == CUpdateEngine::Stopped; }, 20s);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     start);
    }

    std::string Trace() const
    {
        std::fflush(m_trace);
        std::rewind(m_trace);
        std::string text;
        char chunk[4096];
        while (size_t n = std::fread(chunk, 1, sizeof chunk, m_trace))
            text.append(chunk, n);
        return text;
    }

    std::shared_ptr<CRunEnds> m_ends;
    const std::string m_statePath =
        (std::filesystem::temp_directory_path() / ("lost-drum-" + std::to_string(getpid()) + ".state"))
            .string();
    CCabledDrum m_drum{m_statePath};
    Bytes m_image = DefaultImage(32768);
    CProgressLog m_log;
    std::FILE* m_trace = nullptr;
    std::unique_ptr<CTracingPort> m_port;
    std::unique_ptr<CUpdateEngine> m_engine;
};

TEST_F(LostDrum, PulledCableEndsTheUpdateAtOnceAndChosenAgainItFinishes)
{
    ChoosePorts();
    UpdateUntilBlocks(20);
    m_drum.Pull();
    const auto took = PumpUntilStopped();

    EXPECT_EQ(m_engine->GetState(), CUpdateEngine::Stopped);
    EXPECT_LT(took, 10s) << "the end came with the time-out";
    EXPECT_EQ(m_log.StatusLine(), kGoneText);
    ASSERT_NE(m_engine->GetDriver(), nullptr);
    EXPECT_EQ(m_engine->GetDriver()->GetState(), CITProtocol::XfrFailed);
    EXPECT_FALSE(m_engine->GetDriver()->GetPlan()->success);
    EXPECT_GT(m_ends->PortsFailed(), 0);
    // Nothing more is said as the rest of the stream fails.
    TestLoop::PumpPast(100ms);
    EXPECT_EQ(m_log.StatusLine(), kGoneText);

    // Back under the same name, in its update program with half an OS.
    m_drum.Plug();
    EXPECT_EQ(m_drum.Drum().Mode(), 4);
    ChoosePorts();
    EXPECT_TRUE(UpdateToTheEnd()) << m_log.StatusLine();
    EXPECT_FALSE(m_log.Saw("message:Rebooting to update mode..."));
    EXPECT_EQ(m_drum.Drum().InstalledOs(), (Emulator::CVersion{300, 222}));
}

TEST_F(LostDrum, OutputThatGoesEndsTheUpdateAtOnce)
{
    ChoosePorts();
    UpdateUntilBlocks(10);
    m_drum.PullOutput();
    const auto took = PumpUntilStopped();

    EXPECT_LT(took, 10s) << "the end came with the time-out";
    EXPECT_EQ(m_log.StatusLine(), kGoneText);
    EXPECT_EQ(m_engine->GetDriver()->GetState(), CITProtocol::XfrFailed);
    EXPECT_GT(m_ends->PortsFailed(), 0);
    // The drum still answers what reached it; that changes nothing now.
    TestLoop::PumpPast(100ms);
    EXPECT_EQ(m_log.StatusLine(), kGoneText);
}

// Idle, nothing is in flight and nothing is said; the next message fails at
// once, and the trace shows it refused.
TEST_F(LostDrum, IdleToolLearnsAtTheNextMessage)
{
    ChoosePorts();
    m_drum.Pull();
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return m_ends->PortsFailed() > 0; }));
    EXPECT_EQ(m_engine->GetState(), CUpdateEngine::Idle);
    EXPECT_FALSE(m_log.Saw("message:" + kGoneText));

    ASSERT_TRUE(m_engine->StartUpdate(m_image.data(), static_cast<uint32_t>(m_image.size())));
    const auto took = PumpUntilStopped();
    EXPECT_LT(took, 10s);
    EXPECT_EQ(m_log.StatusLine(), kGoneText);
    EXPECT_NE(Trace().find("-> drum refused ctrl CQryVersion\n"), std::string::npos);
}

// The MIDI system refuses one message while the drum stays: the update
// ends at once with the reason, and the same ports chosen again open (the
// stream before them is closed) and the update finishes.
TEST_F(LostDrum, RefusedMessageEndsTheUpdateAndTheSamePortsChosenAgainFinish)
{
    ChoosePorts();
    UpdateUntilBlocks(5);
    m_drum.RefuseNext();
    const auto took = PumpUntilStopped();

    EXPECT_LT(took, 10s) << "the end came with the time-out";
    // The reason is the MIDI system's words for the code, winmm's on Windows.
    EXPECT_EQ(m_log.StatusLine().rfind("ERROR: MIDI output \"Kettlor Emulator\" refused a message: ", 0), 0u)
        << m_log.StatusLine();
    EXPECT_GT(m_ends->PortsFailed(), 0);

    ChoosePorts();
    EXPECT_TRUE(UpdateToTheEnd()) << m_log.StatusLine();
    EXPECT_EQ(m_drum.Drum().InstalledOs(), (Emulator::CVersion{300, 222}));
}

// Another program holds one of the drum's ports: said at once, before
// anything is asked through the other; once it lets go, the same ports
// open and the version dialogue goes through.
TEST_F(LostDrum, PortInUseByAnotherProgramIsSaidAtOnceAndChosenAgainItOpens)
{
    for (const bool input : {true, false}) {
        SCOPED_TRACE(input ? "input held" : "output held");
        const int portsFailedBefore = m_ends->PortsFailed();
        const unsigned askedBefore = m_drum.Drum().Received("CQryVersion");
        m_port->SetStream(nullptr);  // the tool lets go before the other program takes the port
        auto heldIn = input ? Brisa::MIDI::OpenMIDIIn(kName, nullptr) : nullptr;
        auto heldOut = input ? nullptr : Brisa::MIDI::OpenMIDIOut(kName, nullptr);
        ASSERT_TRUE(heldIn || heldOut);
        AttachPorts();
        const auto took = PumpUntilStopped();

        EXPECT_LT(took, 10s) << "the end came with the time-out";
        EXPECT_EQ(m_log.StatusLine(),
                  "ERROR: MIDI port \"Kettlor Emulator\" is in use by another program. Close the "
                  "program that uses it and choose the port again" +
                      MidiTest::InUseEnd());
        EXPECT_GT(m_ends->PortsFailed(), portsFailedBefore);
        EXPECT_FALSE(m_log.Saw("enable:1"));
        if (!input) {
            TestLoop::PumpPast(100ms);
            EXPECT_EQ(m_drum.Drum().Received("CQryVersion"), askedBefore);
        }

        heldIn.reset();
        heldOut.reset();
        ChoosePorts();
    }
}

}  // namespace
