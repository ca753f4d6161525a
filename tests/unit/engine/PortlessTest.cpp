// The driver and the engine against a port that keeps its output in memory:
// what they refuse before anything is sent, and the answers the emulator
// never gives.

#include <gtest/gtest.h>

#include <algorithm>

#include "image/PncImage.h"
#include "tests/support/EngineTestSupport.h"

using namespace EngineTest;
namespace Ctrl = Tarn::Protocol::Ctrl;

namespace {

class CCapturePort final : public CEnginePort {
public:
    /// kOwnSize keeps the MIDI port's own largest message.
    static constexpr int kOwnSize = 0;

    explicit CCapturePort(int maxMsgSize = CPort::kMaxMsgSize) : m_maxMsgSize(maxMsgSize) {}
    int Send(Tarn::Port::CProtocolBase*, Tarn::Port::CBitStream& s) override
    {
        bounds.push_back(s.GetSize() / 8);
        if (!s.Failed())
            sent.emplace_back(s.GetData(), s.GetData() + s.GetPos() / 8);
        return -1;
    }
    int GetMaxMsgSize() override
    {
        return m_maxMsgSize == kOwnSize ? CEnginePort::GetMaxMsgSize() : m_maxMsgSize;
    }
    bool IsOpen() override { return open; }
    const CPortDevice* GetDevice() const override { return &m_device; }

    void Feed(Tarn::Port::CMsgBase& msg)
    {
        uint8_t buffer[CPort::kMaxMsgSize];
        Tarn::Port::CBitStream out(buffer, Tarn::Port::CByteCount(sizeof buffer));
        const uint32_t n = msg.Encode(out);
        Tarn::Port::CBitStream in(static_cast<const uint8_t*>(buffer), Tarn::Port::CByteCount(n));
        Receive(in);
    }

    std::vector<Bytes> sent;
    /// The bytes each stream handed over was bounded by.
    std::vector<uint32_t> bounds;
    bool open = true;

private:
    int m_maxMsgSize;
    CPortDevice m_device;
};

// The block size follows the send buffer: what is left after header (7),
// trailer (2) and the packed Length (5), seven bits a byte, at most 65536.
// A buffer must hold a block of at least one byte and the largest other
// request (CReqXfrBegin, 25 bytes packed). A buffer too small is refused
// before anything is sent, and no probe writes past it; in one that is large
// enough a full block fills it exactly.
TEST(DriverStart, SendBufferDecidesTheBlockOrRefuses)
{
    App();
    const Bytes image = DefaultImage(4096);
    const PncImage pnc(image.data(), image.size());
    constexpr uint8_t kCanary = 0xA5;
    constexpr size_t kCanaryBytes = 64;
    const struct {
        uint32_t buffer;
        uint32_t block;
        bool started;
    } rows[] = {{14, 0, false}, {15, 0, false},  {16, 1, false},         {24, 8, false},
                {25, 9, true},  {128, 99, true}, {1u << 20, 65536, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.buffer);
        CCapturePort port;
        CProgressLog log;
        std::vector<uint8_t> buffer(row.buffer + kCanaryBytes, kCanary);
        CITProtocol driver(&port, nullptr, &log, buffer.data(), row.buffer, false, FastTimings());
        port.Register(&driver);
        const bool started = driver.Start(pnc);
        EXPECT_EQ(driver.GetBlockSize(), row.block);
        if (!row.started) {
            EXPECT_FALSE(started);
            EXPECT_TRUE(port.sent.empty());
            EXPECT_EQ(driver.GetState(), CITProtocol::XfrFailed);
            EXPECT_EQ(log.StatusLine(), "ERROR: A send buffer of " + std::to_string(row.buffer) +
                                            " bytes leaves no room for image data.");
        } else {
            EXPECT_TRUE(started);
            EXPECT_EQ(port.sent.size(), 1u);  // the image-transfer CQryInfo
            EXPECT_EQ(driver.GetState(), CITProtocol::XfrWaitInfo);
            // On to the first data block.
            Tarn::Protocol::IT::CRpyInfo info(&driver);
            info.Lists[0].Count = 1;
            info.Lists[0].Descriptors[0].EraseUnit = 4096;
            port.Feed(info);
            Tarn::Protocol::IT::CAckErase erased(&driver);
            port.Feed(erased);
            Tarn::Protocol::IT::CAckXfrBegin begun(&driver);
            port.Feed(begun);
            ASSERT_EQ(driver.GetState(), CITProtocol::XfrWaitData);
            const uint32_t block = std::min<uint32_t>(row.block, 4096);
            const uint32_t frame = 7 + 5 + Tarn::Port::PackedArraySize(block) + 2;
            EXPECT_EQ(port.sent.back().size(), frame);
            if (block == row.block) {
                EXPECT_EQ(frame, row.buffer);
            }
        }
        for (uint32_t bound : port.bounds)
            EXPECT_EQ(bound, row.buffer);
        EXPECT_EQ(std::count(buffer.begin() + row.buffer, buffer.end(), kCanary),
                  static_cast<std::ptrdiff_t>(kCanaryBytes));
    }
}

class EngineOnCapture : public ::testing::Test {
protected:
    void ReplySpec(int target, uint16_t version, uint16_t build)
    {
        Ctrl::CRpyVersionSpec rpy(&engine);
        rpy.Target = target;
        rpy.Version = version;
        rpy.Build = build;
        port.Feed(rpy);
    }

    // Before the engine: its time-outs are toolkit timers, which need the
    // application (without it the toolkit asserts, on Windows in a message
    // box that nobody closes).
    CTestApp& m_app = App();
    CCapturePort port;
    CProgressLog log;
    CUpdateEngine engine{&log, &port, FastTimings()};
};

TEST_F(EngineOnCapture, NoBootVersionIsShownThenReplacedByTheOsVersion)
{
    engine.OnConnect();
    ReplySpec(0, 300, 222);
    ReplySpec(3, 0xFFFF, 0xFFFF);
    EXPECT_EQ(log.Texts(),
              (std::vector<std::string>{"status:Connected, but unable to get boot version and build.",
                                        "status:Your current OS is v3.00."}));
    EXPECT_TRUE(log.Saw("enable:1"));
    EXPECT_EQ(engine.GetState(), CUpdateEngine::Idle);
    // A late reply only disarms the time-out.
    ReplySpec(0, 300, 222);
    EXPECT_EQ(log.Texts().size(), 2u);
    EXPECT_EQ(port.sent.size(), 2u);
}

// The engine sizes its message buffer by the port's largest message, and
// the driver's blocks follow: the application port's 128 bytes leave 99 for
// image data, the MIDI port's own 1024 leave 883.
TEST(EngineOnPort, BlocksFollowThePortsLargestMessage)
{
    App();
    const struct {
        int portSize;
        uint32_t block;
    } rows[] = {{CPort::kMaxMsgSize, 99}, {CCapturePort::kOwnSize, 883}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.portSize);
        CCapturePort port(row.portSize);
        CProgressLog log;
        CUpdateEngine engine(&log, &port, FastTimings());
        const Bytes image = DefaultImage(4096);
        ASSERT_TRUE(engine.StartUpdate(image.data(), static_cast<uint32_t>(image.size())));
        Ctrl::CRpyVersion version(&engine);
        version.Mode = 4;  // already in its update program
        port.Feed(version);
        Ctrl::CRpyProtocol protocols(&engine);
        protocols.SetSupported(Tarn::Protocol::IT::CITBase::kType, 1);
        port.Feed(protocols);
        ASSERT_NE(engine.GetDriver(), nullptr);
        EXPECT_EQ(engine.GetDriver()->GetBlockSize(), row.block);
        EXPECT_EQ(engine.GetDriver()->GetState(), CITProtocol::XfrWaitInfo);
    }
}

// The engine's buffer has the port's largest message: a message that does
// not fit does not reach the port, and no stream reaches past the buffer.
// The OS version query takes 10 bytes.
TEST(EngineOnPort, AMessageLargerThanTheBufferIsNotSent)
{
    App();
    for (const int size : {9, 10}) {
        SCOPED_TRACE(size);
        CCapturePort port(size);
        CProgressLog log;
        CUpdateEngine engine(&log, &port, FastTimings());
        engine.OnConnect();
        ASSERT_EQ(port.bounds.size(), size == 10 ? 1u : 0u);
        EXPECT_EQ(port.sent.size(), port.bounds.size());
        if (!port.bounds.empty()) {
            EXPECT_EQ(port.bounds[0], static_cast<uint32_t>(size));
        }
    }
}

// A reply that the engine does not await leaves the time-out of the query
// that waits running; the awaited reply still counts.
TEST_F(EngineOnCapture, VersionSpecReplyDuringTheUpdateKeepsTheTimeOut)
{
    const Bytes image = DefaultImage(4096);
    ASSERT_TRUE(engine.StartUpdate(image.data(), static_cast<uint32_t>(image.size())));
    ASSERT_EQ(engine.GetState(), CUpdateEngine::CheckUpdateMode);
    ReplySpec(3, 0xFFFF, 0xFFFF);
    EXPECT_TRUE(engine.IsRunning());
    EXPECT_EQ(engine.GetState(), CUpdateEngine::CheckUpdateMode);
    EXPECT_TRUE(log.Texts().empty());
    Ctrl::CRpyVersion version(&engine);
    version.Mode = 4;
    port.Feed(version);
    EXPECT_EQ(engine.GetState(), CUpdateEngine::WaitProtocols);
}

// The driver never asks for a reset: an acknowledgement of one is passed
// over, idle or while a request waits. The request keeps its time-out, and
// its own answer still counts when it follows; without it the driver gives
// up, and tells so once.
TEST(DriverAnswers, ResetAcknowledgementIsIgnored)
{
    App();
    const Bytes image = DefaultImage(4096);
    const PncImage pnc(image.data(), image.size());
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "silent");
        CCapturePort port;
        CProgressLog log;
        std::vector<uint8_t> buffer(CPort::kMaxMsgSize);
        CITProtocol driver(&port, nullptr, &log, buffer.data(), CPort::kMaxMsgSize, false, FastTimings(200));
        port.Register(&driver);
        std::vector<std::string> gaveUp;
        driver.OnGiveUp([&](const wxString& text) { gaveUp.push_back(text.utf8_string()); });
        Tarn::Protocol::IT::CAckReset reset(&driver);
        port.Feed(reset);  // idle
        EXPECT_EQ(driver.GetState(), CITProtocol::XfrIdle);

        ASSERT_TRUE(driver.Start(pnc));
        port.Feed(reset);
        EXPECT_EQ(driver.GetState(), CITProtocol::XfrWaitInfo);
        EXPECT_TRUE(driver.IsRunning());
        EXPECT_TRUE(log.Texts().empty());
        if (answered) {
            Tarn::Protocol::IT::CRpyInfo info(&driver);
            info.Lists[0].Count = 1;
            info.Lists[0].Descriptors[0].EraseUnit = 4096;
            port.Feed(info);
            EXPECT_EQ(driver.GetState(), CITProtocol::XfrWaitErase);
            EXPECT_FALSE(driver.HasGivenUp());
            EXPECT_TRUE(gaveUp.empty());
        } else {
            const std::string timeout = "ERROR: Timeout: No reply from drum. Please try again.";
            ASSERT_TRUE(TestLoop::PumpUntil([&] { return driver.HasGivenUp(); }, 5s));
            EXPECT_EQ(log.StatusLine(), timeout);
            // The answer after the time-out is said, but the give-up was told once, with its cause.
            Tarn::Protocol::IT::CRpyInfo late(&driver);
            port.Feed(late);
            EXPECT_EQ(log.StatusLine(), "Unexpected CRpyInfo message. State seems broken (2).");
            EXPECT_EQ(gaveUp, std::vector<std::string>{timeout});
        }
    }
}

TEST_F(EngineOnCapture, ClosedPortRefusesAndSendsNothing)
{
    port.open = false;
    engine.OnConnect();
    const Bytes image = DefaultImage(4096);
    EXPECT_FALSE(engine.StartUpdate(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"message:ERROR: No Kettlor connected.",
                                                     "message:ERROR: No Kettlor connected."}));
    EXPECT_TRUE(port.sent.empty());
    EXPECT_EQ(engine.GetState(), CUpdateEngine::Idle);
}

}  // namespace
