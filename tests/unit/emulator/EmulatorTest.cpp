// The instrument through the wire: request frames in, answer frames out,
// decoded with the analyzer's catalog so each check reads as the message.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>

#include "emulator/Emulator.h"
#include "emulator/ServiceLink.h"
#include "platform/midi/DeviceList.h"
#include "platform/midi/MidiService.h"
#include "tarn/osimage/OsHeader.h"
#include "tarn/port/Checksum.h"
#include "tarn/text/FrameText.h"
#include "tarn/text/Hex.h"

using namespace std::chrono_literals;
using Emulator::CDisplayEvent;
using Emulator::CEmulator;
using Emulator::COptions;

namespace {

using Frame = std::vector<uint8_t>;
using Kind = CDisplayEvent::Kind;

Frame Make(const std::string& proto, const std::string& cls, const std::vector<std::string>& args = {})
{
    const auto r = Tarn::Text::EncodeMessage(proto, cls, args);
    EXPECT_TRUE(r.ok) << r.error;
    return r.frame;
}

std::string Hex(const Frame& bytes) { return Tarn::Text::ContiguousHex(bytes); }

// One emulator off the bus, what it heard and what it sent. Unless told
// otherwise its reboots end at once: whatever it hears after a reboot
// request comes after the reboot's end.
class Drum {
public:
    explicit Drum(COptions options = {})
    {
        // Off the bus, frames reach the instrument only through Receive and leave only through the
        // output callback below, so nothing else on the machine can add to what a test sees.
        options.attachToBus = false;
        // Only a rebootTime of exactly 1000ms is replaced by an instant reboot; any other value,
        // such as the 300ms in RebootIsSilentThenRunsTheAskedProgram, is kept as given.
        if (options.rebootTime == 1000ms)
            options.rebootTime = 0ms;
        // The emulator may call this while the test thread reads m_out through Count or Since
        // inside a WaitFor predicate, so every access takes m_lock.
        options.output = [this](const Frame& f) {
            std::lock_guard l(m_lock);
            m_out.push_back(f);
        };
        options.trace = [this](bool incoming, const Frame&) {
            std::lock_guard l(m_lock);
            // The bool adds 1 for a frame coming in and 0 for one going out, so m_heard counts
            // only incoming frames, including those the instrument drops or ignores.
            m_heard += incoming;
        };
        emu = std::make_unique<CEmulator>(std::move(options));
    }

    size_t Count() const
    {
        std::lock_guard l(m_lock);
        return m_out.size();
    }
    // Frames that reached the instrument, answered or not.
    size_t Heard() const
    {
        std::lock_guard l(m_lock);
        return m_heard;
    }
    std::vector<Frame> Since(size_t from) const
    {
        std::lock_guard l(m_lock);
        // Copies the answers from index `from` to the end; `from` comes from an earlier Count, and
        // m_out only grows, so it is never past the end.
        return {m_out.begin() + static_cast<long>(from), m_out.end()};
    }

    // Sends the frame and returns the answers that come before `expect` of
    // them have arrived or two seconds pass.
    std::vector<Frame> SendFrame(const Frame& frame, size_t expect = 1)
    {
        const size_t from = Count();
        emu->Receive(frame);
        // The result of WaitFor is ignored: on a timeout the answers so far are returned, perhaps
        // fewer than `expect` or none, so callers check the size themselves.
        emu->WaitFor([&] { return Count() >= from + expect; }, 2000ms);
        return Since(from);
    }

    // Decoded answer lines to one request; "" when none came.
    std::string Ask(const std::string& proto, const std::string& cls,
                    const std::vector<std::string>& args = {})
    {
        const auto answers = SendFrame(Make(proto, cls, args));
        // Only the first answer is decoded; any further answers to the same request are dropped
        // from the result.
        return answers.empty() ? "" : Tarn::Text::DecodeFrame(answers.front()).line;
    }

    // Everything sent in answer to `frame` (which must not be a version
    // query): a version query behind it marks where its answers end, the
    // instrument answering in order.
    std::vector<Frame> AllAnswers(const Frame& frame)
    {
        const size_t from = Count();
        emu->Receive(frame);
        // The probe is built before the count is taken, and the frame under test was received
        // first, so any version reply counted later belongs to the probe.
        const Frame probe = Make("ctrl", "CQryVersion");
        const unsigned probes = emu->Sent("CRpyVersion");
        emu->Receive(probe);
        EXPECT_TRUE(emu->WaitFor([&] { return emu->Sent("CRpyVersion") > probes; }, 2000ms));
        auto out = Since(from);
        // The last frame is the probe's own reply, which is no answer to `frame`; what remains may
        // be empty when `frame` got no answer.
        out.pop_back();
        return out;
    }

    void Reboot(int target)
    {
        // Taken before the request, so the wait below ends only once this reboot request has been
        // counted.
        const unsigned before = emu->Received("CReqReboot");
        emu->Receive(Make("ctrl", "CReqReboot", {"Target=" + std::to_string(target)}));
        // The count rises with the silence, so a mode read after it is the new one.
        ASSERT_TRUE(
            emu->WaitFor([&] { return emu->Received("CReqReboot") > before && emu->Mode() >= 0; }, 2000ms));
    }

    std::unique_ptr<CEmulator> emu;

private:
    mutable std::mutex m_lock;
    std::vector<Frame> m_out;
    size_t m_heard = 0;
};

COptions InUpdater()
{
    // Mode 4 is the update program, the mode that VersionOfTheRunningProgram sees reported as
    // Mode=4 in the version reply.
    COptions o;
    o.mode = 4;
    return o;
}

// A small flash keeps a whole OS section quick to send.
COptions SmallFlash()
{
    COptions o = InUpdater();
    // With 0x10000 bytes and the default 4096-byte erase unit the flash has units 0 to 15, which
    // is why RefusedRequests expects Block=16 to be refused.
    o.flashSize = 0x10000;
    return o;
}

std::string Data(const uint8_t* p, size_t n) { return "Data=" + Hex(Frame(p, p + n)); }

// Erases, opens, sends in 99-byte blocks and closes one section; returns
// the decoded acknowledgement of the close ("" when one step failed).
std::string SendSection(Drum& d, uint32_t address, const Frame& bytes, uint32_t eraseUnit = 4096)
{
    // Erases every unit that the range [address, address + size) touches; for address 0x8000, size
    // 0x8000 and unit 4096 the loop runs over units 8 to 15 and stops at 16, whose start 0x10000
    // is not below the end.
    for (uint32_t unit = address / eraseUnit; unit * eraseUnit < address + bytes.size(); ++unit)
        if (d.Ask("it", "CReqErase", {"Block=" + std::to_string(unit)}) != "it CAckErase Result=0")
            return "";
    if (d.Ask("it", "CReqXfrBegin",
              {"Address=" + std::to_string(address), "Size=" + std::to_string(bytes.size())}) !=
        "it CAckXfrBegin Result=0")
        return "";
    // For 0x8000 bytes this sends 330 full blocks of 99 and a last one of 98, 331 blocks in all,
    // the count AMiniUpdateInstallsTheNewOs checks.
    for (size_t at = 0; at < bytes.size(); at += 99) {
        const size_t n = std::min<size_t>(99, bytes.size() - at);
        if (d.Ask("it", "CReqXfrData", {"Length=" + std::to_string(n), Data(bytes.data() + at, n)}) !=
            "it CAckXfrData Result=0")
            return "";
    }
    // The checksum sent with the close is a 16-bit sum over every byte of the section, seeded with
    // 0; for the bytes 1, 2, 3 in RefusedRequests it is 6.
    const uint16_t sum = Tarn::Port::Sum16(bytes.data(), bytes.size(), 0);
    return d.Ask("it", "CReqXfrEnd", {"Checksum=" + std::to_string(sum)});
}

Frame StandInOs(size_t size, uint16_t version, uint16_t build)
{
    Frame os(size);
    // The image carries the version and build that the instrument reports after it reboots into
    // it, as AMiniUpdateInstallsTheNewOs checks for 300 and build 222.
    Tarn::OsImage::FillStandInOs(os, version, build);
    return os;
}

// ---------------------------------------------------------------------------
// Control

TEST(EmulatorControl, VersionOfTheRunningProgram)
{
    // The default options run the OS (Mode=0); the second drum runs the update program with its
    // own version and build.
    Drum os;
    EXPECT_EQ(os.Ask("ctrl", "CQryVersion"),
              "ctrl CRpyVersion Info0=0 Info1=0 Info2=0 Mode=0 Info3=0 Version=200 Build=100 Info4=0");
    COptions o = InUpdater();
    o.updaterVersion = 105;
    o.updaterBuild = 7;
    Drum updater(o);
    EXPECT_EQ(updater.Ask("ctrl", "CQryVersion"),
              "ctrl CRpyVersion Info0=0 Info1=0 Info2=0 Mode=4 Info3=0 Version=105 Build=7 Info4=0");
}

TEST(EmulatorControl, VersionOfEachProgram)
{
    Drum d;
    const struct {
        int target;
        const char* answer;
    } cases[] = {
        {0, "ctrl CRpyVersionSpec Target=0 Version=200 Build=100"},
        {4, "ctrl CRpyVersionSpec Target=4 Version=100 Build=1"},
        {3, "ctrl CRpyVersionSpec Target=3 Version=65535 Build=65535"},
        {1, "ctrl CRpyVersionSpec Target=3 Version=65535 Build=65535"},
    };
    // Targets 1 and 3 both answer as target 3 with 65535 for version and build, as the table
    // expects for a target with no program version to give.
    for (const auto& c : cases)
        EXPECT_EQ(d.Ask("ctrl", "CQryVersionSpec", {"Target=" + std::to_string(c.target)}), c.answer)
            << c.target;
}

TEST(EmulatorControl, ProtocolListsPerProgram)
{
    Drum d;
    EXPECT_EQ(d.Ask("ctrl", "CQryProtocol"), "ctrl CRpyProtocol Protocols=1,7:0");
    // After the reboot the same query is compared byte for byte rather than decoded, so the exact
    // frame the update program sends is pinned.
    d.Reboot(4);
    // The frame a real instrument sends, byte for byte.
    const auto answers = d.SendFrame(Make("ctrl", "CQryProtocol"));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(Hex(answers[0]), "F07D7F7F0700030302010601070053F7");
}

TEST(EmulatorControl, RebootIsSilentThenRunsTheAskedProgram)
{
    COptions o;
    o.rebootTime = 300ms;
    Drum d(o);
    d.emu->Receive(Make("ctrl", "CReqReboot", {"Target=4"}));
    // Mode -1 marks the reboot's silence, which lasts the 300ms set above; the query sent next is
    // meant to land inside it.
    ASSERT_TRUE(d.emu->WaitFor([&] { return d.emu->Mode() == -1; }, 1000ms));
    d.emu->Receive(Make("ctrl", "CQryVersion"));  // falls into the silence
    ASSERT_TRUE(d.emu->WaitFor([&] { return d.emu->Mode() == 4; }, 2000ms));
    // The query that fell into the silence is neither answered nor counted as received, so the
    // only version reply is the one asked for below.
    EXPECT_EQ(d.emu->Sent("CRpyVersion"), 0u);
    EXPECT_EQ(d.emu->Received("CQryVersion"), 0u);
    EXPECT_NE(d.Ask("ctrl", "CQryVersion").find("Mode=4"), std::string::npos);

    // Reboot waits up to two seconds, longer than the 300ms reboot, so the mode is already the new
    // one when it returns.
    d.Reboot(0);
    EXPECT_EQ(d.emu->Mode(), 0);
}

TEST(EmulatorControl, RebootTargetsAndTheBootLoadersRule)
{
    Drum d(SmallFlash());
    // Bit 7 of the target is not the instrument's to see.
    d.Reboot(0x84 & 0x7F);
    EXPECT_EQ(d.emu->Mode(), 4);
    // A target that names no program changes nothing.
    d.AllAnswers(Make("ctrl", "CReqReboot", {"Target=2"}));
    EXPECT_EQ(d.emu->Mode(), 4);

    // An erased OS unit breaks the OS: the update program keeps running.
    EXPECT_EQ(d.Ask("it", "CReqErase", {"Block=9"}), "it CAckErase Result=0");
    EXPECT_FALSE(d.emu->InstalledOs());
    d.Reboot(0);
    // Asked to boot the OS, the instrument stays in mode 4 because InstalledOs is empty.
    EXPECT_EQ(d.emu->Mode(), 4);
    // With the OS broken, a query for target 0 gets the target 3 answer that VersionOfEachProgram
    // shows for a target with no version.
    EXPECT_EQ(d.Ask("ctrl", "CQryVersionSpec", {"Target=0"}),
              "ctrl CRpyVersionSpec Target=3 Version=65535 Build=65535");
}

// ---------------------------------------------------------------------------
// Image transfer

// A USB instrument leaves the bus at each reboot request and comes back,
// its update program under a name of its own, its OS under the device name.
TEST(EmulatorControl, ReenumerationTakesThePortsAwayAndBringsThemBackUnderTheProgramsName)
{
    namespace PM = Platform::MIDI;
    const auto listed = [](const std::string& name) {
        // A device counts as listed only when both its input and its output port are found under
        // the name.
        return PM::FindDevice(PM::Direction::In, name) >= 0 && PM::FindDevice(PM::Direction::Out, name) >= 0;
    };
    const auto awaitListing = [&](const std::string& name, bool want) {
        // Polls every 10ms, up to 200 times, so each listing change gets about two seconds to
        // appear.
        for (int i = 0; i < 200 && listed(name) != want; ++i)
            std::this_thread::sleep_for(10ms);
        return listed(name) == want;
    };
    COptions o;
    o.deviceName = "Reenumerating Drum";
    o.rebootTime = 5ms;
    o.reenumerate = COptions::CReenumeration{200ms, "Reenumerating Updater"};
    // This emulator is on the bus (attachToBus is not cleared here), so its ports appear in the
    // device list under deviceName.
    CEmulator emu(o);
    ASSERT_TRUE(listed("Reenumerating Drum"));

    for (const auto& [target, name, other] :
         {std::tuple{"Target=4", "Reenumerating Updater", "Reenumerating Drum"},
          std::tuple{"Target=0", "Reenumerating Drum", "Reenumerating Updater"}}) {
        SCOPED_TRACE(target);
        emu.Receive(Make("ctrl", "CReqReboot", {target}));
        // The old name goes first; while it is gone the new one must not be listed yet, so for a
        // while neither name is listed.
        ASSERT_TRUE(awaitListing(other, false)) << "the ports did not go";
        EXPECT_FALSE(listed(name));
        ASSERT_TRUE(awaitListing(name, true)) << "the ports did not come back";
        EXPECT_FALSE(listed(other));
    }
}

TEST(EmulatorImageTransfer, InfoNamesTheEraseUnit)
{
    COptions o = InUpdater();
    o.eraseUnit = 2048;
    Drum d(o);
    // The configured erase unit of 2048 appears as the last field of the first list entry.
    EXPECT_EQ(d.Ask("it", "CQryInfo"), "it CRpyInfo List0=1,0:524288:2048 List1=0 List2=0");
}

TEST(EmulatorImageTransfer, AMiniUpdateInstallsTheNewOs)
{
    Drum d(SmallFlash());
    const Frame os = StandInOs(0x8000, 300, 222);
    EXPECT_EQ(SendSection(d, 0x8000, os), "it CAckXfrEnd Result=0");
    // Flash reads back the 0x8000 bytes at 0x8000 unchanged, so every block landed where its
    // section said.
    EXPECT_EQ(d.emu->Flash(0x8000, 0x8000), os);
    d.Reboot(0);
    EXPECT_EQ(d.emu->Mode(), 0);
    EXPECT_EQ(d.Ask("ctrl", "CQryVersion"),
              "ctrl CRpyVersion Info0=0 Info1=0 Info2=0 Mode=0 Info3=0 Version=300 Build=222 Info4=0");
    // (0x8000 + 98) / 99 rounds 32768 / 99 up to 331, one data request per block SendSection sent.
    EXPECT_EQ(d.emu->Received("CReqXfrData"), (0x8000u + 98) / 99);
}

TEST(EmulatorImageTransfer, RefusedRequests)
{
    const uint8_t one[] = {1, 2, 3};
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::vector<std::string>>>
            steps;  // the last one's answer is checked
        const char* answer;
    } cases[] = {
        {"erase past flash", {{"CReqErase", {"Block=16"}}}, "it CAckErase Result=1"},
        {"begin past flash", {{"CReqXfrBegin", {"Address=65000", "Size=1000"}}}, "it CAckXfrBegin Result=1"},
        {"begin wrapping round",
         {{"CReqXfrBegin", {"Address=4294967295", "Size=2"}}},
         "it CAckXfrBegin Result=1"},
        {"data without begin", {{"CReqXfrData", {"Length=3", Data(one, 3)}}}, "it CAckXfrData Result=2"},
        {"end without begin", {{"CReqXfrEnd", {"Checksum=6"}}}, "it CAckXfrEnd Result=2"},
        {"data past the size",
         {{"CReqErase", {"Block=1"}},
          {"CReqXfrBegin", {"Address=4096", "Size=2"}},
          {"CReqXfrData", {"Length=3", Data(one, 3)}}},
         "it CAckXfrData Result=3"},
        {"data onto unerased memory",
         {{"CReqXfrBegin", {"Address=32768", "Size=3"}}, {"CReqXfrData", {"Length=3", Data(one, 3)}}},
         "it CAckXfrData Result=4"},
        {"wrong checksum",
         {{"CReqErase", {"Block=1"}},
          {"CReqXfrBegin", {"Address=4096", "Size=3"}},
          {"CReqXfrData", {"Length=3", Data(one, 3)}},
          {"CReqXfrEnd", {"Checksum=7"}}},
         "it CAckXfrEnd Result=5"},
        {"section closed short",
         {{"CReqErase", {"Block=1"}},
          {"CReqXfrBegin", {"Address=4096", "Size=4"}},
          {"CReqXfrData", {"Length=3", Data(one, 3)}},
          {"CReqXfrEnd", {"Checksum=6"}}},
         "it CAckXfrEnd Result=6"},
    };
    // Each case gets a fresh drum, so no erase or open section from one case carries into the
    // next.
    for (const auto& c : cases) {
        Drum d(SmallFlash());
        std::string last;
        // Only the last step's answer is checked; the earlier steps just set up the state the last
        // one is refused in.
        for (const auto& [cls, args] : c.steps)
            last = d.Ask("it", cls, args);
        EXPECT_EQ(last, c.answer) << c.name;
    }
}

TEST(EmulatorImageTransfer, RefusedWriteLeavesFlashAlone)
{
    Drum d(SmallFlash());
    // Bytes at 0x8000 are taken before the refused write, so the check below sees whether the
    // refused block changed any of them.
    const Frame before = d.emu->Flash(0x8000, 16);
    const uint8_t block[] = {0, 0, 0};
    d.Ask("it", "CReqXfrBegin", {"Address=32768", "Size=3"});
    // Address 32768 was never erased in this drum, so even a block of zeros is refused there.
    EXPECT_EQ(d.Ask("it", "CReqXfrData", {"Length=3", Data(block, 3)}), "it CAckXfrData Result=4");
    EXPECT_EQ(d.emu->Flash(0x8000, 16), before);
}

TEST(EmulatorImageTransfer, NotHeardInTheOs)
{
    Drum d;
    // In the OS neither the it nor the ui protocol answers; AllAnswers proves the silence by
    // waiting for the probe behind each request.
    EXPECT_TRUE(d.AllAnswers(Make("it", "CQryInfo")).empty());
    EXPECT_TRUE(d.AllAnswers(Make("ui", "CQryInfo")).empty());
    // The request is counted under its protocol-qualified name even though it got no answer; the
    // ui query is not counted under "it.CQryInfo".
    EXPECT_EQ(d.emu->Received("it.CQryInfo"), 1u);
}

// ---------------------------------------------------------------------------
// Display

TEST(EmulatorDisplay, InfoBeginTextProgressEnd)
{
    Drum d(InUpdater());
    const auto info = d.SendFrame(Make("ui", "CQryInfo"));
    ASSERT_EQ(info.size(), 1u);
    // The raw reply is pinned byte for byte, not decoded.
    EXPECT_EQ(Hex(info[0]), "F07D7F7F0601050000000001000201"
                            "10F7");
    EXPECT_EQ(d.Ask("ui", "CReqBegin"), "ui CAckBegin Result=0");
    // Text and Progress get no answer, so AllAnswers is used to wait until each has been handled
    // before the next is sent.
    EXPECT_TRUE(d.AllAnswers(Make("ui", "CReqText", {"Text=\"Erasing...\""})).empty());
    EXPECT_TRUE(d.AllAnswers(Make("ui", "CReqProgress", {"Value=50", "Arg1=1"})).empty());
    EXPECT_EQ(d.Ask("ui", "CReqEnd"), "ui CAckEnd Result=0");
    // Each display request leaves one event in order; the Progress event keeps Value=50 and
    // nothing of Arg1.
    const std::vector<CDisplayEvent> log = {{Kind::Begin, 0, "", 0},
                                            {Kind::Text, 0, "Erasing...", 0},
                                            {Kind::Progress, 0, "", 50},
                                            {Kind::End, 0, "", 0}};
    EXPECT_EQ(d.emu->DisplayLog(), log);
}

TEST(EmulatorDisplay, ConfiguredEntries)
{
    COptions o = InUpdater();
    o.displayEntries = {{1, 1, 0}, {0, 3, 2}};
    Drum d(o);
    // The reply starts with the entry count, 2, then gives each configured triple joined by
    // colons, in the order configured.
    EXPECT_EQ(d.Ask("ui", "CQryInfo"), "ui CRpyInfo Result=0 Entries=2,1:1:0,0:3:2");
}

// ---------------------------------------------------------------------------
// Faults

TEST(EmulatorFaults, ParseFault)
{
    // "@5+" sets occurrence 5 and marks the fault as holding from that occurrence onwards.
    const auto f = Emulator::ParseFault("CReqXfrData@5+:drop");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->occurrence, 5u);
    EXPECT_TRUE(f->onwards);
    EXPECT_EQ(Emulator::ParseFault("it.CAckErase:delay=30")->delayMs, 30u);
    EXPECT_EQ(Emulator::ParseFault("CAckXfrEnd:negative=9")->result, 9);
    EXPECT_EQ(Emulator::ParseFault("CReqXfrData:wrongkind=it.CAckReset")->instead, "it.CAckReset");
    // Numbers as every option reads them: 0x-hex, and no octal.
    EXPECT_EQ(Emulator::ParseFault("CAckErase@0x10:delay=010")->occurrence, 16u);
    EXPECT_EQ(Emulator::ParseFault("CAckErase@0x10:delay=010")->delayMs, 10u);
    // Each of these is rejected: an empty string, no action, a request or answer the fault cannot
    // apply to, occurrence 0, an unknown action, a delay with no value or a negative one, a
    // negative result of 200, a non-number occurrence, an unknown message, or a wrongkind that
    // names no other answer of the same protocol.
    for (const char* bad :
         {"", "CAckErase", "CRpyInfo:drop", "CReqText:drop", "CAckErase@0:drop", "CAckErase:explode",
          "CAckErase:delay", "CAckErase:negative=200", "CAckErase@x:drop", "CAckErase:delay=-1",
          "Nothing:drop",
          // wrongkind names another answer of the same protocol
          "CAckErase:wrongkind=CRpyVersion", "CAckErase:wrongkind=CReqReset", "CAckErase:wrongkind=CAckErase",
          "CAckErase:wrongkind=CRpyInfo", "CAckErase:wrongkind=Nothing"})
        EXPECT_FALSE(Emulator::ParseFault(bad)) << bad;
}

// A request names the answer its protocol pairs it with, whatever that
// answer is called.
TEST(EmulatorFaults, ARequestNamesItsAnswer)
{
    const std::vector<std::string> checksum = {"Address=0", "Size=16"};
    Drum whole(SmallFlash());
    // The whole drum shows the answer that the faulty drum below is expected to swallow.
    EXPECT_EQ(whole.Ask("it", "CReqChecksum", checksum), "it CRpyChecksum Selector0=0 Checksum=4080");

    // The fault names the request, not its answer; it still acts on the CRpyChecksum that the
    // request is paired with.
    const auto fault = Emulator::ParseFault("CReqChecksum:drop");
    ASSERT_TRUE(fault);
    COptions o = SmallFlash();
    o.faults = {*fault};
    Drum faulty(o);
    EXPECT_TRUE(faulty.AllAnswers(Make("it", "CReqChecksum", checksum)).empty());
    // The request is still counted as received even though its answer was dropped.
    EXPECT_EQ(faulty.emu->Received("CReqChecksum"), 1u);
}

// Each answer fault on the 2nd CAckErase of three erases: the 1st and 3rd
// stay whole.
TEST(EmulatorFaults, AnswerFaultsHitTheirOccurrence)
{
    const struct {
        std::vector<std::string> faults;
        std::function<void(const std::vector<Frame>&)> check;  // the answers to the 2nd erase
    } cases[] = {
        {{"CAckErase@2:drop"}, [](const auto& a) { EXPECT_TRUE(a.empty()); }},
        {{"CAckErase@2:negative"},
         [](const auto& a) {
             ASSERT_EQ(a.size(), 1u);
             // A bare "negative" turns the result of the answer into 1.
             EXPECT_EQ(Tarn::Text::DecodeFrame(a[0]).line, "it CAckErase Result=1");
         }},
        {{"CAckErase@2:badcrc"},
         [](const auto& a) {
             ASSERT_EQ(a.size(), 1u);
             // The corrupted checksum makes the frame fail to decode, and the decoder's line
             // starts with "error 2".
             EXPECT_EQ(Tarn::Text::DecodeFrame(a[0]).line.rfind("error 2", 0), 0u)
                 << Tarn::Text::DecodeFrame(a[0]).line;
         }},
        {{"CAckErase@2:foreign"},
         [](const auto& a) {
             ASSERT_EQ(a.size(), 1u);
             // The foreign frame carries 0x41 in its second byte where the instrument's own frames
             // carry 0x7D, as the frames in EmulatorInput show, and it decodes as "error 47".
             EXPECT_EQ(a[0][1], 0x41);
             EXPECT_EQ(Tarn::Text::DecodeFrame(a[0]).line.rfind("error 47", 0), 0u)
                 << Tarn::Text::DecodeFrame(a[0]).line;
         }},
        {{"CAckErase@2:duplicate"},
         [](const auto& a) {
             ASSERT_EQ(a.size(), 2u);
             EXPECT_EQ(a[0], a[1]);
             // Both copies are the same successful acknowledgement.
             EXPECT_EQ(Tarn::Text::DecodeFrame(a[0]).line, "it CAckErase Result=0");
         }},
        {{"CAckErase@2:wrongkind"},
         [](const auto& a) {
             ASSERT_EQ(a.size(), 1u);
             // A bare "wrongkind" sends CAckReset in place of CAckErase.
             EXPECT_EQ(Tarn::Text::DecodeFrame(a[0]).line, "it CAckReset Result=0");
         }},
        {{"CAckErase@2:wrongkind=it.CRpyInfo"},
         [](const auto& a) {
             ASSERT_EQ(a.size(), 1u);
             EXPECT_EQ(Tarn::Text::DecodeFrame(a[0]).line.rfind("it CRpyInfo ", 0), 0u)
                 << Tarn::Text::DecodeFrame(a[0]).line;
         }},
        {{"CAckErase@2:negative=3", "CAckErase@2:wrongkind=CAckXfrEnd"},
         [](const auto& a) {
             ASSERT_EQ(a.size(), 1u);
             // The two faults on the same occurrence combine: the substituted CAckXfrEnd carries
             // the negative result 3.
             EXPECT_EQ(Tarn::Text::DecodeFrame(a[0]).line, "it CAckXfrEnd Result=3");
         }},
    };
    // Every case erases blocks 1, 2 and 3 in a fresh drum; only the answer to the 2nd erase is
    // handed to the case's check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults.front());
        COptions o = SmallFlash();
        for (const auto& f : c.faults)
            o.faults.push_back(*Emulator::ParseFault(f));
        Drum d(o);
        EXPECT_EQ(d.Ask("it", "CReqErase", {"Block=1"}), "it CAckErase Result=0");
        c.check(d.AllAnswers(Make("it", "CReqErase", {"Block=2"})));
        EXPECT_EQ(d.Ask("it", "CReqErase", {"Block=3"}), "it CAckErase Result=0");
        // All three erase requests are counted, however their answers were changed or dropped.
        EXPECT_EQ(d.emu->Received("CReqErase"), 3u);
    }
}

// An answer of the kind named goes out whole in place of the right one, as
// a drum that misbehaves sends it: with its class's defaults, saying success.
TEST(EmulatorFaults, WrongKindSendsTheNamedAnswer)
{
    const struct {
        const char* fault;
        const char* proto;
        const char* request;
        const char* answer;
    } cases[] = {
        {"CReqXfrData:wrongkind=CAckReset", "it", "CReqXfrData", "F07D7F7F02010B0000003BF7"},
        {"CReqBegin:wrongkind=CAckEnd", "ui", "CReqBegin",
         "F07D7F7F06010300000000"
         "70F7"},
        {"CQryVersion:wrongkind=CRpyVersionSpec", "ctrl", "CQryVersion",
         "F07D7F7F0700070"
         "37F7F607F7F6010F7"},
    };
    // Each substituted answer is compared as raw bytes, since it must be a whole, well-formed
    // frame of the named class.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        COptions o = SmallFlash();
        o.faults = {*Emulator::ParseFault(c.fault)};
        Drum d(o);
        const auto answers = d.SendFrame(Make(c.proto, c.request));
        ASSERT_EQ(answers.size(), 1u);
        // The expected hex strings are pinned as given, not decoded here.
        EXPECT_EQ(Hex(answers[0]), c.answer);
    }
}

TEST(EmulatorFaults, DelayHoldsTheAnswerBack)
{
    COptions o = InUpdater();
    o.faults = {*Emulator::ParseFault("CRpyVersion:delay=150")};
    Drum d(o);
    d.emu->Receive(Make("ctrl", "CQryVersion"));
    d.emu->Receive(Make("ctrl", "CQryVersionSpec", {"Target=4"}));
    // The wait ends when both answers are out, the delayed one included; on a timeout the decoding
    // below may see fewer frames.
    ASSERT_TRUE(d.emu->WaitFor([&] { return d.Count() == 2; }, 2000ms));
    const auto out = d.Since(0);
    // The undelayed answer behind it overtakes it.
    EXPECT_EQ(Tarn::Text::DecodeFrame(out[0]).line.rfind("ctrl CRpyVersionSpec", 0), 0u);
    EXPECT_EQ(Tarn::Text::DecodeFrame(out[1]).line.rfind("ctrl CRpyVersion ", 0), 0u);
}

TEST(EmulatorFaults, FallSilentFromTheNthBlockThenRecover)
{
    Drum d(SmallFlash());
    // Faults set on a running emulator take effect for requests after the call; "@3+" drops the
    // 3rd data block's answer and every later one.
    d.emu->SetFaults({*Emulator::ParseFault("CReqXfrData@3+:drop")});
    d.Ask("it", "CReqErase", {"Block=1"});
    // A size of 1000 leaves room for all five one-byte blocks, so only the fault can silence them.
    d.Ask("it", "CReqXfrBegin", {"Address=4096", "Size=1000"});
    const uint8_t b[] = {7};
    EXPECT_EQ(d.Ask("it", "CReqXfrData", {"Length=1", Data(b, 1)}), "it CAckXfrData Result=0");
    EXPECT_EQ(d.Ask("it", "CReqXfrData", {"Length=1", Data(b, 1)}), "it CAckXfrData Result=0");
    EXPECT_TRUE(d.AllAnswers(Make("it", "CReqXfrData", {"Length=1", Data(b, 1)})).empty());
    EXPECT_TRUE(d.AllAnswers(Make("it", "CReqXfrData", {"Length=1", Data(b, 1)})).empty());
    // Clearing the faults ends the silence: the fifth block is answered again, and the section
    // stayed open through the dropped ones.
    d.emu->SetFaults({});
    EXPECT_EQ(d.Ask("it", "CReqXfrData", {"Length=1", Data(b, 1)}), "it CAckXfrData Result=0");
}

TEST(EmulatorFaults, InstrumentWide)
{
    using Emulator::CInstrumentFaults;
    const struct {
        const char* name;
        void (*set)(CInstrumentFaults&);
        std::function<void(Drum&)> check;
    } cases[] = {
        {"stays in the OS", [](CInstrumentFaults& f) { f.stayInOs = true; },
         [](Drum& d) {
             d.Reboot(4);
             // The reboot request is taken, but the instrument comes back in the OS, not the
             // update program.
             EXPECT_EQ(d.emu->Mode(), 0);
         }},
        {"never comes back", [](CInstrumentFaults& f) { f.neverReturns = true; },
         [](Drum& d) {
             d.emu->Receive(Make("ctrl", "CReqReboot", {"Target=4"}));
             ASSERT_TRUE(d.emu->WaitFor([&] { return d.emu->Received("CReqReboot") == 1; }, 2000ms));
             // A reboot that returned would have ended before these two
             // are heard, and the first is handled once the second is.
             const Frame query = Make("ctrl", "CQryVersion");
             d.emu->Receive(query);
             d.emu->Receive(query);
             // Heard counts the reboot request and both queries, so all three have reached the
             // instrument when the checks below run.
             ASSERT_TRUE(d.emu->WaitFor([&] { return d.Heard() == 3; }, 2000ms));
             // Mode stays at -1: the reboot never ends, and the queries are neither counted nor
             // answered.
             EXPECT_EQ(d.emu->Mode(), -1);
             EXPECT_EQ(d.emu->Received("CQryVersion"), 0u);
             EXPECT_EQ(d.Count(), 0u);
         }},
        {"no image transfer", [](CInstrumentFaults& f) { f.noImageTransfer = true; },
         [](Drum& d) {
             d.Reboot(4);
             // Against the update program's usual list, the protocol list seen in
             // ProtocolListsPerProgram, this is the list the instrument gives with image transfer
             // taken away.
             EXPECT_EQ(d.Ask("ctrl", "CQryProtocol"), "ctrl CRpyProtocol Protocols=2,6:1,7:0");
         }},
        {"display version 2", [](CInstrumentFaults& f) { f.displayVersion2 = true; },
         [](Drum& d) {
             d.Reboot(4);
             EXPECT_EQ(d.Ask("ctrl", "CQryProtocol"), "ctrl CRpyProtocol Protocols=3,2:1,6:2,7:0");
         }},
        {"display never answers", [](CInstrumentFaults& f) { f.displaySilent = true; },
         [](Drum& d) {
             d.Reboot(4);
             // Both a query and a request of the display protocol go unanswered.
             EXPECT_TRUE(d.AllAnswers(Make("ui", "CQryInfo")).empty());
             EXPECT_TRUE(d.AllAnswers(Make("ui", "CReqBegin")).empty());
         }},
        {"erase unit 0", [](CInstrumentFaults& f) { f.eraseUnitZero = true; },
         [](Drum& d) {
             d.Reboot(4);
             // The erase unit is reported as 0 in place of the configured one.
             EXPECT_EQ(d.Ask("it", "CQryInfo"), "it CRpyInfo List0=1,0:524288:0 List1=0 List2=0");
         }},
        {"first list empty", [](CInstrumentFaults& f) { f.firstListCount = 0; },
         [](Drum& d) {
             d.Reboot(4);
             EXPECT_EQ(d.Ask("it", "CQryInfo"), "it CRpyInfo List0=0 List1=0 List2=0");
         }},
        {"first list of 17", [](CInstrumentFaults& f) { f.firstListCount = 17; },
         [](Drum& d) {
             d.Reboot(4);
             EXPECT_EQ(d.Ask("it", "CQryInfo"), "it CRpyInfo List0=17 List1=0 List2=0");
         }},
        {"thru led back", [](CInstrumentFaults& f) { f.thru = true; },
         [](Drum& d) {
             // Each frame comes straight back, ahead of its answer.
             const Frame query = Make("ctrl", "CQryVersion");
             const auto out = d.SendFrame(query, 2);
             ASSERT_EQ(out.size(), 2u);
             EXPECT_EQ(out[0], query);
             EXPECT_EQ(
                 Tarn::Text::DecodeFrame(out[1]).line,
                 "ctrl CRpyVersion Info0=0 Info1=0 Info2=0 Mode=0 Info3=0 Version=200 Build=100 Info4=0");
             // Even what the instrument does not take.
             Frame badCrc = query;
             // The checksum is the byte just before the closing F7, as TheLongestFrame shows, so
             // flipping its low bit breaks the frame.
             badCrc[badCrc.size() - 2] ^= 0x01;
             // The broken frame is echoed back but not answered; SendFrame returns once that one
             // echo arrives.
             EXPECT_EQ(d.SendFrame(badCrc), std::vector<Frame>{badCrc});
         }},
        {"stale answers", [](CInstrumentFaults& f) { f.staleMs = 300; },
         [](Drum& d) {
             const auto asked = std::chrono::steady_clock::now();
             EXPECT_EQ(d.SendFrame(Make("ctrl", "CQryVersion")).size(), 1u);
             // The answer still comes, but no sooner than staleMs after the request.
             EXPECT_GE(std::chrono::steady_clock::now() - asked, 300ms);
         }},
    };
    // Each case starts a drum in the OS with only the case's instrument fault set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        COptions o;
        c.set(o.instrumentFaults);
        Drum d(o);
        c.check(d);
    }
}

// ---------------------------------------------------------------------------
// Untrusted input

TEST(EmulatorInput, MalformedBytesGetNoAnswerAndBreakNothing)
{
    Drum d(InUpdater());
    Frame badCrc = Make("ctrl", "CQryVersion");
    // Flipping one bit of byte 7 breaks the frame's checksum.
    badCrc[7] ^= 1;
    Frame tooLong = Make("it", "CReqXfrData", {"Length=2000"});  // says 2000, carries none
    const Frame noise[] = {
        {0xF0, 0xF7},
        {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00},  // cut off by the next frame's F0
        badCrc,
        tooLong,
        {0xF0, 0x41, 0x7F, 0x7F, 0x07, 0x00, 0x00, 0x5F, 0xF7},
        {0xF0, 0x7D, 0x7F, 0x7F, 0x0F, 0x00, 0x00, 0x00, 0xF7},
        Frame(5000, 0x11),
        {0x90, 0x40, 0x7F, 0xF8, 0xFE},
    };
    // None of these frames is waited for; the probe in AllAnswers below comes after them all, so
    // they must all have been handled by the time it is answered.
    for (const auto& n : noise)
        d.emu->Receive(n);
    // 9000 bytes of data between F0 and F7 are more than the 4096 TheLongestFrame allows, so the
    // frame is dropped whole.
    Frame huge(1, 0xF0);
    huge.resize(9000, 0x01);
    huge.push_back(0xF7);
    EXPECT_TRUE(d.AllAnswers(huge).empty());
    // Real-time bytes inside a frame are not part of it.
    Frame query = Make("ctrl", "CQryVersion");
    // 0xF8 inserted at index 3 falls inside the frame; it is removed before decoding, so the query
    // is still answered.
    query.insert(query.begin() + 3, 0xF8);
    EXPECT_EQ(d.SendFrame(query).size(), 1u);
    EXPECT_EQ(d.emu->Sent("CRpyVersion"), 2u);  // the probe and this one, nothing else
}

// A frame holds at most 4096 bytes before its end byte; one byte more and
// it is dropped whole. The query takes no payload and ignores one.
TEST(EmulatorInput, TheLongestFrame)
{
    Drum d;
    for (const auto& [size, answers] : {std::pair<size_t, size_t>{4097, 1}, {4098, 0}}) {
        Frame query = Make("ctrl", "CQryProtocol");
        // Zeros go in just before the checksum and F7 until the frame is `size` bytes long; for
        // 4097 that is 4096 bytes before the F7.
        query.insert(query.end() - 2, size - query.size(), 0x00);
        // The checksum is recomputed over everything before it, so only the length decides whether
        // the frame is taken.
        query[size - 2] = Tarn::Port::FrameChecksum(query.data(), size - 2);
        // 4097 bytes get one answer and 4098 none, the dropped frame giving no error reply either.
        EXPECT_EQ(d.AllAnswers(query).size(), answers) << size;
    }
}

// ---------------------------------------------------------------------------
// On the virtual bus, seen by a program as any MIDI device pair

TEST(EmulatorBus, AnswersThroughTheNumberedDevicesAndUnlistsOnDestruction)
{
    // Taken before the emulator exists, so the check at the end sees whether its input device left
    // the list.
    const unsigned inputsBefore = Platform::MIDI::InGetNumDevs();
    auto emu = std::make_unique<CEmulator>(COptions{});
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<uint8_t> received;
    std::string error;
    auto link = Emulator::CServiceLink::Open(
        "Kettlor Emulator", "virtual",
        [&](const uint8_t* b, size_t n) {
            std::lock_guard l(lock);
            received.insert(received.end(), b, b + n);
            arrived.notify_all();
        },
        error);
    ASSERT_TRUE(link) << error;
    link->Send(Make("ctrl", "CQryVersion"));
    {
        std::unique_lock l(lock);
        // The wait ends when the last byte received is F7, the end of the reply frame.
        ASSERT_TRUE(arrived.wait_for(l, 2s, [&] { return !received.empty() && received.back() == 0xF7; }));
        EXPECT_EQ(Tarn::Text::DecodeFrame(received).line.rfind("ctrl CRpyVersion", 0), 0u);
    }
    // The link goes first and the emulator after it, and the device count must then be back where
    // it started.
    link.reset();
    emu.reset();
    EXPECT_EQ(Platform::MIDI::InGetNumDevs(), inputsBefore);
}

// ---------------------------------------------------------------------------
// State file

TEST(EmulatorState, SavedFlashComesBackInANewInstrument)
{
    // Another build's run of this test may share the directory.
    const auto path = (std::filesystem::temp_directory_path() /
                       ("kettlor-emulator-test-" + std::to_string(std::random_device{}())))
                          .string();
    {
        Drum d(SmallFlash());
        // The state is saved while the update program runs, with the new OS in flash.
        EXPECT_EQ(SendSection(d, 0x8000, StandInOs(0x8000, 301, 7)), "it CAckXfrEnd Result=0");
        EXPECT_TRUE(d.emu->SaveState(path));
    }
    COptions o = SmallFlash();
    // mode 0 is asked for, but the loaded state overrides it, as the mode check below shows.
    o.mode = 0;
    Drum d(o);
    // Loading brings back the flash, and the installed OS version is read from it.
    ASSERT_TRUE(d.emu->LoadState(path));
    EXPECT_EQ(d.emu->InstalledOs(), (Emulator::CVersion{301, 7}));
    EXPECT_EQ(d.emu->Mode(), 4);  // saved while the update program ran

    Drum other;  // another flash size does not fit
    // A state saved with the default flash size does not load into a drum with a small flash, and
    // a missing file fails too.
    EXPECT_FALSE(other.emu->LoadState(path));
    EXPECT_FALSE(other.emu->LoadState(path + ".missing"));
    // Nor does a larger one, which is read no further than a state could be.
    EXPECT_TRUE(other.emu->SaveState(path));
    // The state saved by the default drum is larger than this drum's state; the failed load leaves
    // the loaded OS as it was.
    EXPECT_FALSE(d.emu->LoadState(path));
    EXPECT_EQ(d.emu->InstalledOs(), (Emulator::CVersion{301, 7}));
    std::filesystem::remove(path);
}

}  // namespace
