// A scripted mini update against kettlor-emulator over JACK: erase, open,
// send and close the OS section, reboot into the OS and read the new
// version back. Exit 0 when the instrument runs the new OS.
//
// usage: emulator_update_driver <device name> <OS section size>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/ServiceLink.h"
#include "platform/midi/MessageAssembler.h"
#include "platform/midi/MidiService.h"
#include "tarn/osimage/OsHeader.h"
#include "tarn/port/Checksum.h"
#include "tarn/text/FrameText.h"
#include "tarn/text/Hex.h"
#include "tarn/text/Number.h"

namespace {

using namespace std::chrono_literals;
using Frame = std::vector<uint8_t>;

// The OS section is written from kOsAddress, and erase requests name blocks of kEraseUnit bytes,
// so the first block is 0x8000 / 4096 = 8.
constexpr uint32_t kOsAddress = 0x8000;
constexpr uint32_t kEraseUnit = 4096;
// Room for the instrument's longest answer.
constexpr size_t kMaxFrame = 1024;

// Answers reach Take through the link's callback and are kept in m_frames under m_lock, where Ask
// waits for them; a frame is read only when a request asks for one.
class CDrumLink {
public:
    bool Open(const std::string& name)
    {
        std::string error;
        // A failed open leaves m_link null and the link's error is printed.
        m_link = Emulator::CServiceLink::Open(
            name, "jack", [this](const uint8_t* b, size_t n) { Take(b, n); }, error);
        if (!m_link)
            std::fprintf(stderr, "%s\n", error.c_str());
        return m_link != nullptr;
    }

    // Sends the message and returns the decoded answer ("" when none came).
    std::string Ask(const std::string& proto, const std::string& cls, const std::vector<std::string>& args,
                    std::chrono::milliseconds wait = 3000ms)
    {
        const auto r = Tarn::Text::EncodeMessage(proto, cls, args);
        if (!r.ok) {
            std::fprintf(stderr, "%s\n", r.error.c_str());
            return "";
        }
        // The frames of earlier exchanges are dropped before sending, so only a frame that arrives
        // after this request counts as its answer; the lock is released during Send so Take is not
        // held off.
        std::unique_lock lock(m_lock);
        m_frames.clear();
        lock.unlock();
        m_link->Send(r.frame);
        lock.lock();
        // Only the first frame that arrives is decoded; any later ones are cleared by the next
        // Ask.
        if (!m_arrived.wait_for(lock, wait, [&] { return !m_frames.empty(); }))
            return "";
        return Tarn::Text::DecodeFrame(m_frames.front()).line;
    }

    // Sends without waiting for an answer. It is used for reboot requests, whose outcome is
    // checked by polling the version afterwards.
    void Tell(const std::string& proto, const std::string& cls, const std::vector<std::string>& args)
    {
        m_link->Send(Tarn::Text::EncodeMessage(proto, cls, args).frame);
    }

private:
    void Take(const uint8_t* bytes, size_t length)
    {
        std::lock_guard lock(m_lock);
        // The reader joins the received byte chunks into whole frames of at most kMaxFrame bytes
        // and appends them.
        m_reader.Feed(bytes, length, m_frames);
        m_arrived.notify_all();
    }

    std::unique_ptr<Emulator::CServiceLink> m_link;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    Platform::MIDI::CSysExReader m_reader{kMaxFrame};
    std::vector<Frame> m_frames;
};

bool Expect(const std::string& got, const std::string& want)
{
    std::printf("%s\n", got.empty() ? "(no answer)" : got.c_str());
    if (got == want)
        return true;
    std::fprintf(stderr, "FAILED: expected %s\n", want.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string name = argv[1];
    const auto parsed = Tarn::Text::ParseUnsigned(argv[2], 0xFFFFFFFF);
    // The section must be at least as large as the OS header, and its size must fit in 32 bits.
    if (!parsed || *parsed < Tarn::OsImage::kHeaderSize)
        return 2;
    const auto size = static_cast<uint32_t>(*parsed);
    Platform::MIDI::SetClientName("Kettlor Update Driver");
    CDrumLink drum;
    if (!drum.Open(name))
        return 1;

    // Into the update program first, as the tool does.
    drum.Tell("ctrl", "CReqReboot", {"Target=4"});
    std::string version;
    // Up to 50 queries of 200 ms each, about 10 s in all, until the answer reports Mode=4.
    for (int i = 0; i < 50 && version.find("Mode=4") == std::string::npos; ++i)
        version = drum.Ask("ctrl", "CQryVersion", {}, 200ms);
    // Only the text before " Version" is compared; when that word is absent, find returns npos and
    // the whole line is compared.
    if (!Expect(version.substr(0, version.find(" Version")),
                "ctrl CRpyVersion Info0=0 Info1=0 Info2=0 Mode=4 Info3=0"))
        return 1;

    Frame os(size);
    // Version 300 and build 222 are the values the final check expects to read back.
    Tarn::OsImage::FillStandInOs(os, 300, 222);
    // For a size of 16384 this erases blocks 8 through 11; block 12 starts at 49152, which is
    // kOsAddress + size.
    for (uint32_t unit = kOsAddress / kEraseUnit; unit * kEraseUnit < kOsAddress + size; ++unit)
        if (!Expect(drum.Ask("it", "CReqErase", {"Block=" + std::to_string(unit)}), "it CAckErase Result=0"))
            return 1;
    if (!Expect(drum.Ask("it", "CReqXfrBegin",
                         {"Address=" + std::to_string(kOsAddress), "Size=" + std::to_string(size)}),
                "it CAckXfrBegin Result=0"))
        return 1;
    // Data goes in pieces of 99 bytes with a shorter last piece; for 1000 bytes that is ten pieces
    // of 99 and one of 10.
    for (uint32_t at = 0; at < size; at += 99) {
        const uint32_t n = std::min<uint32_t>(99, size - at);
        const auto ack =
            drum.Ask("it", "CReqXfrData",
                     {"Length=" + std::to_string(n), "Data=" + Tarn::Text::ContiguousHex(os.data() + at, n)});
        // Expect is called only to print the bad acknowledgement, so this path always returns 1.
        if (ack != "it CAckXfrData Result=0")
            return Expect(ack, "it CAckXfrData Result=0") ? 0 : 1;
    }
    std::printf("%u bytes sent\n", size);
    // The 16-bit sum of the whole section, starting from 0, goes with the end request.
    const uint16_t sum = Tarn::Port::Sum16(os.data(), os.size(), 0);
    if (!Expect(drum.Ask("it", "CReqXfrEnd", {"Checksum=" + std::to_string(sum)}), "it CAckXfrEnd Result=0"))
        return 1;

    drum.Tell("ctrl", "CReqReboot", {"Target=0"});
    version.clear();
    // The loop polls in the same way until the drum reports Mode=0, then the whole line must
    // match.
    for (int i = 0; i < 50 && version.find("Mode=0") == std::string::npos; ++i)
        version = drum.Ask("ctrl", "CQryVersion", {}, 200ms);
    return Expect(version,
                  "ctrl CRpyVersion Info0=0 Info1=0 Info2=0 Mode=0 Info3=0 Version=300 Build=222 Info4=0")
               ? 0
               : 1;
}
