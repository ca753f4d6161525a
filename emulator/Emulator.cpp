#include "emulator/Emulator.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <thread>

#include "emulator/Kinds.h"
#include "platform/file/WholeFile.h"
#include "platform/midi/VirtualBus.h"
#include "tarn/osimage/OsHeader.h"
#include "tarn/port/Checksum.h"
#include "tarn/port/PortCapture.h"
#include "tarn/protocol/ctrl/CtrlBase.h"
#include "tarn/protocol/it/ITBase.h"
#include "tarn/protocol/ui/UIBase.h"

namespace Emulator {

using Clock = std::chrono::steady_clock;
using Detail::CKind;
namespace Ctrl = Tarn::Protocol::Ctrl;
namespace IT = Tarn::Protocol::IT;
namespace UI = Tarn::Protocol::UI;
using Tarn::Port::CBitStream;
using Tarn::Port::CMsgHeader;

namespace {

constexpr int kModeOs = 0;
constexpr int kModeUpdater = 4;
constexpr int kModeRebooting = -1;
// Longer SysEx messages than this are no frame of ours; the assembler drops them.
constexpr size_t kMaxFrame = 4096;
// The largest memory dump that fits the instrument's answer buffer.
constexpr uint32_t kMaxDump = 512;
constexpr uint8_t kForeignManufacturer = 0x41;

// Results of the image-transfer acknowledgements; any value but 0 is a
// failure to the tool, the numbers only tell a trace reader why.
enum : uint16_t {
    kOk = 0,
    kOutOfRange = 1,
    kNoSection = 2,
    kPastSize = 3,
    kNotErased = 4,
    kChecksumMismatch = 5,
    kIncomplete = 6,
    kUnsupported = 7,
};

void SealFrame(std::vector<uint8_t>& frame)
{
    if (frame.size() < Tarn::Port::CPortMIDIBase::kMinFrame)
        return;
    const uint16_t crc = Tarn::Port::Crc16(frame.data(), frame.size() - 2, 0xFFFF);
    frame[frame.size() - 2] = static_cast<uint8_t>(crc >> 9);
}

std::string VersionText(uint16_t version, uint16_t build)
{
    char text[48];
    std::snprintf(text, sizeof text, "v%u.%02u build %u", version / 100u, version % 100u,
                  static_cast<unsigned>(build));
    return text;
}

}  // namespace

std::string KindName(unsigned protocolType, unsigned msgId)
{
    const CKind* k = Detail::FindKind(protocolType, msgId);
    return k ? std::string(k->proto) + '.' + k->name : std::string();
}

std::optional<CAnswerFault> ParseFault(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view kind = text.substr(0, colon);
    std::string_view action = text.substr(colon + 1);
    CAnswerFault f;
    const auto parseNumber = [](std::string_view digits, unsigned long max) -> std::optional<unsigned long> {
        if (digits.empty() || digits.size() > 9)
            return std::nullopt;
        unsigned long v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            v = v * 10 + static_cast<unsigned long>(c - '0');
        }
        return v <= max ? std::optional(v) : std::nullopt;
    };
    if (const auto at = kind.find('@'); at != std::string_view::npos) {
        std::string_view n = kind.substr(at + 1);
        kind = kind.substr(0, at);
        if (n.ends_with('+')) {
            f.onwards = true;
            n.remove_suffix(1);
        }
        const auto v = parseNumber(n, 1000000);
        if (!v || *v == 0)
            return std::nullopt;
        f.occurrence = static_cast<unsigned>(*v);
    }
    const CKind* k = Detail::FindKind(kind);
    if (!k || !Detail::AnswerOf(*k))
        return std::nullopt;
    f.kind = std::string(kind);

    std::string_view value;
    if (const auto eq = action.find('='); eq != std::string_view::npos) {
        value = action.substr(eq + 1);
        action = action.substr(0, eq);
    }
    if (action == "drop" && value.empty())
        f.action = FaultAction::Drop;
    else if (action == "negative") {
        f.action = FaultAction::Negative;
        if (!value.empty()) {
            const auto v = parseNumber(value, 0x7F);  // stays a valid raw byte in every form
            if (!v || *v == 0)
                return std::nullopt;
            f.result = static_cast<uint16_t>(*v);
        }
    } else if (action == "badcrc" && value.empty())
        f.action = FaultAction::BadChecksum;
    else if (action == "foreign" && value.empty())
        f.action = FaultAction::Foreign;
    else if (action == "delay") {
        const auto v = parseNumber(value, 3600000);
        if (!v)
            return std::nullopt;
        f.action = FaultAction::Delay;
        f.delayMs = static_cast<unsigned>(*v);
    } else if (action == "duplicate" && value.empty())
        f.action = FaultAction::Duplicate;
    else if (action == "wrongkind" && value.empty())
        f.action = FaultAction::WrongKind;
    else
        return std::nullopt;
    return f;
}

// ---------------------------------------------------------------------------

class CEmulator::CImpl {
public:
    explicit CImpl(COptions options);
    ~CImpl();

    void Receive(const uint8_t* bytes, size_t length);
    void Changed();

    // Everything below m_lock is the instrument's state.
    mutable std::mutex m_lock;
    COptions m_opt;
    std::vector<uint8_t> m_flash;
    int m_mode = kModeUpdater;
    int m_rebootTarget = 0;
    uint64_t m_rebootEpoch = 0;
    std::optional<CVersion> m_bootedOs;
    uint32_t m_serial = 0;

    bool m_xfrOpen = false;
    uint32_t m_xfrAddress = 0;
    uint32_t m_xfrSize = 0;
    uint32_t m_xfrOffset = 0;

    std::vector<CDisplayEvent> m_display;
    std::array<unsigned, Detail::kKindSlots> m_received{};
    std::array<unsigned, Detail::kKindSlots> m_sent{};
    std::array<unsigned, Detail::kKindSlots> m_produced{};
    struct CArmedFault {
        CAnswerFault fault;
        unsigned slot;
    };
    std::vector<CArmedFault> m_faults;

    // Answers a frame produced, to be scheduled once the state is released.
    struct CAnswer {
        std::vector<uint8_t> frame;
        std::chrono::milliseconds delay{0};
        int copies = 1;
    };
    std::vector<CAnswer> m_answers;

    // State helpers (m_lock held).
    void ArmFaults(const std::vector<CAnswerFault>& faults);
    std::span<uint8_t> OsSection();
    std::optional<CVersion> IntactOs() const;
    void Boot(int target);
    bool InFlash(uint64_t address, uint64_t size) const
    {
        return address >= m_opt.flashBase && size <= m_flash.size() &&
               address - m_opt.flashBase <= m_flash.size() - size;
    }
    uint8_t* At(uint32_t address) { return m_flash.data() + (address - m_opt.flashBase); }
    void SaveIfAsked() const;
    bool Save(const std::string& path, std::string* error = nullptr) const;

    template <class M>
    void Answer(M& msg, unsigned type);

    // The three protocols from the instrument's side.
    class CCtrl;
    class CIT;
    class CUI;
    Tarn::Port::CPortMIDICapture m_port{0x7F, 1024};
    std::unique_ptr<CCtrl> m_ctrl;
    std::unique_ptr<CIT> m_it;
    std::unique_ptr<CUI> m_ui;

    // `heard` is when the frame's last byte was in: answers count from there,
    // however late this thread got round to it.
    void ProcessFrame(const std::vector<uint8_t>& frame, Clock::time_point heard);

    // The worker: byte assembly, pacing and timed events.
    struct CEvent {
        enum class What { In, Out, RebootDone } what;
        std::vector<uint8_t> bytes;
        uint64_t epoch = 0;
    };
    std::mutex m_qlock;
    std::condition_variable m_qwake;
    std::map<std::pair<Clock::time_point, uint64_t>, CEvent> m_queue;
    uint64_t m_seq = 0;
    bool m_stop = false;
    Clock::time_point m_inFree{};
    Clock::time_point m_outFree{};
    Clock::duration m_byteTime{};
    std::vector<uint8_t> m_assembly;
    bool m_inFrame = false;
    std::thread m_thread;

    void Post(Clock::time_point at, CEvent event);  // m_qlock held
    void Run();
    void Assemble(const std::vector<uint8_t>& bytes, std::vector<std::vector<uint8_t>>& frames);
    void ScheduleAnswers(std::vector<CAnswer> answers, Clock::time_point heard);
    void Transmit(const std::vector<uint8_t>& frame);
    void RebootDone(uint64_t epoch);

    // Change notification for WaitFor.
    mutable std::mutex m_waitLock;
    mutable std::condition_variable m_changed;
    uint64_t m_generation = 0;

    // The bus devices: our answers arrive at the program's input device; the
    // program's output device feeds us.
    std::unique_ptr<Platform::MIDI::Virtual::CSource> m_busIn;
    std::unique_ptr<Platform::MIDI::Virtual::COutput> m_busOut;
};

// ---------------------------------------------------------------------------
// Control protocol: both programs speak it.

class CEmulator::CImpl::CCtrl final : public Ctrl::CCtrlBase {
public:
    CCtrl(CImpl& impl, Tarn::Port::CPortBase* port) : CCtrlBase(port), m_impl(impl) {}

    void OnQryVersion(const Ctrl::CQryVersion&) override
    {
        Ctrl::CRpyVersion rpy(this);
        rpy.Mode = m_impl.m_mode;
        if (m_impl.m_mode == kModeOs && m_impl.m_bootedOs) {
            rpy.Version = m_impl.m_bootedOs->version;
            rpy.Build = m_impl.m_bootedOs->build;
        } else {
            rpy.Version = m_impl.m_opt.updaterVersion;
            rpy.Build = m_impl.m_opt.updaterBuild;
        }
        m_impl.Answer(rpy, kType);
    }

    void OnQryVersionSpec(const Ctrl::CQryVersionSpec& msg) override
    {
        Ctrl::CRpyVersionSpec rpy(this);  // Target 3: no version given
        if (msg.Target == kModeOs) {
            if (const auto os = m_impl.IntactOs()) {
                rpy.Target = kModeOs;
                rpy.Version = os->version;
                rpy.Build = os->build;
            }
        } else if (msg.Target == kModeUpdater) {
            rpy.Target = kModeUpdater;
            rpy.Version = m_impl.m_opt.updaterVersion;
            rpy.Build = m_impl.m_opt.updaterBuild;
        }
        m_impl.Answer(rpy, kType);
    }

    void OnQryProtocol(const Ctrl::CQryProtocol&) override
    {
        Ctrl::CRpyProtocol rpy(this);
        rpy.SetSupported(Ctrl::CCtrlBase::kType, Ctrl::CCtrlBase::kVersion);
        if (m_impl.m_mode == kModeUpdater) {
            const auto& f = m_impl.m_opt.instrumentFaults;
            if (!f.noImageTransfer)
                rpy.SetSupported(IT::CITBase::kType, 1);
            rpy.SetSupported(UI::CUIBase::kType, f.displayVersion2 ? 2 : UI::CUIBase::kVersion);
        }
        m_impl.Answer(rpy, kType);
    }

    void OnReqReboot(const Ctrl::CReqReboot& msg) override
    {
        const int target = msg.Target & 0x7F;
        if (target != kModeOs && target != kModeUpdater)
            return;  // no program of that number: a real boot loader ignores it too
        m_impl.m_mode = kModeRebooting;
        m_impl.m_rebootTarget = target;
        m_impl.m_xfrOpen = false;
        const uint64_t epoch = ++m_impl.m_rebootEpoch;
        if (m_impl.m_opt.instrumentFaults.neverReturns)
            return;
        std::lock_guard q(m_impl.m_qlock);
        m_impl.Post(Clock::now() + m_impl.m_opt.rebootTime, {CEvent::What::RebootDone, {}, epoch});
    }

    void OnReqSetSerial(const Ctrl::CReqSetSerial& msg) override
    {
        m_impl.m_serial = msg.Serial;
        Ctrl::CAckSetSerial ack(this);
        ack.Result = 0;
        m_impl.Answer(ack, kType);
    }

    // Boot parameters mean nothing to this instrument; answers from the
    // other side are not ours to take.
    void OnReqBoot(const Ctrl::CReqBoot&) override {}
    void OnAckSetSerial(const Ctrl::CAckSetSerial&) override {}
    void OnRpyVersionSpec(const Ctrl::CRpyVersionSpec&) override {}
    void OnRpyProtocol(const Ctrl::CRpyProtocol&) override {}
    void OnRpyVersion(const Ctrl::CRpyVersion&) override {}

private:
    CImpl& m_impl;
};

// ---------------------------------------------------------------------------
// Image transfer: the update program only.

class CEmulator::CImpl::CIT final : public IT::CITBase {
public:
    CIT(CImpl& impl, Tarn::Port::CPortBase* port) : CITBase(port, 1), m_impl(impl) {}

    void Dispatch(CBitStream& stream, const CMsgHeader& header) override
    {
        if (m_impl.m_mode == kModeUpdater)
            CITBase::Dispatch(stream, header);
    }

    void OnQryInfo(const IT::CQryInfo&) override
    {
        const auto& f = m_impl.m_opt.instrumentFaults;
        IT::CRpyInfo rpy(this);
        rpy.Lists[0].Count = f.firstListCount >= 0 ? static_cast<uint32_t>(f.firstListCount) : 1;
        for (auto& d : rpy.Lists[0].Descriptors) {
            d.Value0 = m_impl.m_opt.flashBase;
            d.Value1 = static_cast<uint32_t>(m_impl.m_flash.size());
            d.EraseUnit = f.eraseUnitZero ? 0 : m_impl.m_opt.eraseUnit;
        }
        m_impl.Answer(rpy, kType);
    }

    void OnReqErase(const IT::CReqErase& msg) override
    {
        IT::CAckErase ack(this);
        const uint64_t unit = m_impl.m_opt.eraseUnit;
        const uint64_t address = unit * msg.Block;
        if (unit == 0 || !m_impl.InFlash(address, unit)) {
            ack.Result = kOutOfRange;
        } else {
            std::fill_n(m_impl.At(static_cast<uint32_t>(address)), unit, uint8_t{0xFF});
            ack.Result = kOk;
        }
        m_impl.Answer(ack, kType);
    }

    void OnReqXfrBegin(const IT::CReqXfrBegin& msg) override
    {
        IT::CAckXfrBegin ack(this);
        if (!m_impl.InFlash(msg.Address, msg.Size)) {
            m_impl.m_xfrOpen = false;
            ack.Result = kOutOfRange;
        } else {
            m_impl.m_xfrOpen = true;
            m_impl.m_xfrAddress = msg.Address;
            m_impl.m_xfrSize = msg.Size;
            m_impl.m_xfrOffset = 0;
            ack.Result = kOk;
        }
        m_impl.Answer(ack, kType);
    }

    void OnReqXfrData(const IT::CReqXfrData& msg) override
    {
        IT::CAckXfrData ack(this);
        ack.Result = Write(msg);
        m_impl.Answer(ack, kType);
    }

    void OnReqXfrEnd(const IT::CReqXfrEnd& msg) override
    {
        IT::CAckXfrEnd ack(this);
        if (!m_impl.m_xfrOpen) {
            ack.Result = kNoSection;
        } else {
            const uint16_t sum = Tarn::Port::Sum16(m_impl.At(m_impl.m_xfrAddress), m_impl.m_xfrOffset, 0);
            if (m_impl.m_xfrOffset != m_impl.m_xfrSize)
                ack.Result = kIncomplete;
            else
                ack.Result = sum == msg.Checksum ? kOk : kChecksumMismatch;
            m_impl.m_xfrOpen = false;
        }
        m_impl.Answer(ack, kType);
        m_impl.SaveIfAsked();
    }

    void OnReqReset(const IT::CReqReset&) override
    {
        m_impl.m_xfrOpen = false;
        IT::CAckReset ack(this);
        ack.Result = kOk;
        m_impl.Answer(ack, kType);
    }

    void OnReqChecksum(const IT::CReqChecksum& msg) override
    {
        IT::CRpyChecksum rpy(this);
        rpy.Selector0 = msg.Selector0 & 0x7F;
        if (m_impl.InFlash(msg.Address, msg.Size)) {
            const uint8_t* p = m_impl.At(msg.Address);
            rpy.Checksum = 0;
            for (uint32_t i = 0; i < msg.Size; ++i)
                rpy.Checksum += p[i];
        }
        m_impl.Answer(rpy, kType);
    }

    void OnReqMemDump(const IT::CReqMemDump& msg) override
    {
        IT::CAckMemDump ack(this);
        if (msg.Size > kMaxDump || !m_impl.InFlash(msg.Address, msg.Size)) {
            ack.Result = kOutOfRange;
        } else {
            ack.Result = kOk;
            ack.Length = msg.Size;
            ack.Data = m_impl.At(msg.Address);
        }
        m_impl.Answer(ack, kType);
    }

    // Writes outside a section and reference checksums are not this
    // instrument's business.
    void OnReqMemWrite(const IT::CReqMemWrite&) override
    {
        IT::CAckMemWrite ack(this);
        ack.Result = kUnsupported;
        m_impl.Answer(ack, kType);
    }
    void OnReqUpdRefChecksum(const IT::CReqUpdRefChecksum&) override
    {
        IT::CAckUpdRefChecksum ack(this);
        ack.Result = kUnsupported;
        m_impl.Answer(ack, kType);
    }

    void OnAckUpdRefChecksum(const IT::CAckUpdRefChecksum&) override {}
    void OnRpyChecksum(const IT::CRpyChecksum&) override {}
    void OnAckMemWrite(const IT::CAckMemWrite&) override {}
    void OnAckMemDump(const IT::CAckMemDump&) override {}
    void OnAckReset(const IT::CAckReset&) override {}
    void OnAckErase(const IT::CAckErase&) override {}
    void OnAckXfrEnd(const IT::CAckXfrEnd&) override {}
    void OnAckXfrData(const IT::CAckXfrData&) override {}
    void OnAckXfrBegin(const IT::CAckXfrBegin&) override {}
    void OnRpyInfo(const IT::CRpyInfo&) override {}

private:
    uint16_t Write(const IT::CReqXfrData& msg)
    {
        if (!m_impl.m_xfrOpen)
            return kNoSection;
        if (msg.Length > m_impl.m_xfrSize - m_impl.m_xfrOffset)
            return kPastSize;
        if (msg.Length == 0)
            return kOk;
        if (msg.Data == nullptr)
            return kPastSize;
        // Flash programs only erased cells; the whole block is refused
        // rather than half written.
        uint8_t* target = m_impl.At(m_impl.m_xfrAddress + m_impl.m_xfrOffset);
        if (!std::all_of(target, target + msg.Length, [](uint8_t b) { return b == 0xFF; }))
            return kNotErased;
        std::copy_n(msg.Data, msg.Length, target);
        m_impl.m_xfrOffset += msg.Length;
        return kOk;
    }

    CImpl& m_impl;
};

// ---------------------------------------------------------------------------
// Display: the update program only.

class CEmulator::CImpl::CUI final : public UI::CUIBase {
public:
    CUI(CImpl& impl, Tarn::Port::CPortBase* port) : CUIBase(port), m_impl(impl) {}

    void Dispatch(CBitStream& stream, const CMsgHeader& header) override
    {
        if (m_impl.m_mode == kModeUpdater && !m_impl.m_opt.instrumentFaults.displaySilent)
            CUIBase::Dispatch(stream, header);
    }

    void OnQryInfo(const UI::CQryInfo&) override
    {
        UI::CRpyInfo rpy(this);
        rpy.Result = 0;
        const auto& entries = m_impl.m_opt.displayEntries;
        rpy.Count = static_cast<uint32_t>(std::min<size_t>(entries.size(), 0x7F));
        for (uint32_t i = 0; i < UI::CRpyInfo::EntryCount(rpy.Count); ++i)
            rpy.Entries[i] = {entries[i].first & 0x7F, entries[i].second & 0x7F, entries[i].third & 0x7F};
        m_impl.Answer(rpy, kType);
    }

    void OnReqBegin(const UI::CReqBegin&) override
    {
        m_impl.m_display.push_back({CDisplayEvent::Kind::Begin, 0, {}, 0});
        UI::CAckBegin ack(this);
        ack.Result = 0;
        m_impl.Answer(ack, kType);
    }

    void OnReqEnd(const UI::CReqEnd&) override
    {
        m_impl.m_display.push_back({CDisplayEvent::Kind::End, 0, {}, 0});
        UI::CAckEnd ack(this);
        ack.Result = 0;
        m_impl.Answer(ack, kType);
    }

    void OnReqText(const UI::CReqText& msg) override
    {
        m_impl.m_display.push_back({CDisplayEvent::Kind::Text, msg.Index, std::string(msg.GetText()), 0});
    }

    void OnReqProgress(const UI::CReqProgress& msg) override
    {
        m_impl.m_display.push_back({CDisplayEvent::Kind::Progress, msg.Index, {}, msg.Value});
    }

    void OnRpyInfo(const UI::CRpyInfo&) override {}
    void OnAckEnd(const UI::CAckEnd&) override {}
    void OnAckBegin(const UI::CAckBegin&) override {}

private:
    CImpl& m_impl;
};

// ---------------------------------------------------------------------------

CEmulator::CImpl::CImpl(COptions options) : m_opt(std::move(options))
{
    m_flash.assign(m_opt.flashSize, 0xFF);
    auto section = OsSection();
    if (section.size() >= Tarn::OsImage::kHeaderSize)
        Tarn::OsImage::FillStandInOs(section, m_opt.osVersion, m_opt.osBuild);
    ArmFaults(m_opt.faults);
    Boot(m_opt.mode == kModeOs ? kModeOs : kModeUpdater);
    if (m_opt.baud)
        m_byteTime = std::chrono::nanoseconds(10'000'000'000ull / m_opt.baud);

    m_ctrl = std::make_unique<CCtrl>(*this, &m_port);
    m_it = std::make_unique<CIT>(*this, &m_port);
    m_ui = std::make_unique<CUI>(*this, &m_port);
    m_port.Register(m_ctrl.get());
    m_port.Register(m_it.get());
    m_port.Register(m_ui.get());

    m_thread = std::thread([this] { Run(); });
    if (m_opt.attachToBus) {
        m_busIn = Platform::MIDI::Virtual::CreateInput(m_opt.deviceName);
        m_busOut = Platform::MIDI::Virtual::CreateOutput(
            m_opt.deviceName, [this](const uint8_t* bytes, size_t length) { Receive(bytes, length); });
    }
}

CEmulator::CImpl::~CImpl()
{
    m_busOut.reset();  // no more frames from the program
    {
        std::lock_guard q(m_qlock);
        m_stop = true;
    }
    m_qwake.notify_all();
    m_thread.join();
    m_busIn.reset();
}

void CEmulator::CImpl::ArmFaults(const std::vector<CAnswerFault>& faults)
{
    m_faults.clear();
    for (const auto& f : faults) {
        const CKind* k = Detail::FindKind(f.kind);
        const CKind* answer = k ? Detail::AnswerOf(*k) : nullptr;
        if (answer)
            m_faults.push_back({f, Detail::Slot(answer->type, answer->id)});
    }
}

std::span<uint8_t> CEmulator::CImpl::OsSection()
{
    if (m_opt.osAddress < m_opt.flashBase || m_opt.osAddress - m_opt.flashBase >= m_flash.size())
        return {};
    return std::span<uint8_t>(m_flash).subspan(m_opt.osAddress - m_opt.flashBase);
}

std::optional<CVersion> CEmulator::CImpl::IntactOs() const
{
    const auto section = const_cast<CImpl*>(this)->OsSection();
    const auto header = Tarn::OsImage::IntactOs(section);
    if (!header)
        return std::nullopt;
    return CVersion{header->version, header->build};
}

void CEmulator::CImpl::Boot(int target)
{
    // The boot loader starts the OS only when it is intact.
    m_bootedOs = IntactOs();
    m_mode = target == kModeOs && m_bootedOs ? kModeOs : kModeUpdater;
    m_xfrOpen = false;
}

void CEmulator::CImpl::Changed()
{
    {
        std::lock_guard w(m_waitLock);
        ++m_generation;
    }
    m_changed.notify_all();
}

template <class M>
void CEmulator::CImpl::Answer(M& msg, unsigned type)
{
    const unsigned slot = Detail::Slot(type, M::Id);
    const unsigned n = ++m_produced[slot];
    std::vector<const CAnswerFault*> hits;
    for (const auto& armed : m_faults) {
        const auto& f = armed.fault;
        if (armed.slot == slot &&
            (f.occurrence == 0 || n == f.occurrence || (f.onwards && n >= f.occurrence)))
            hits.push_back(&f);
    }
    if constexpr (requires { msg.Result; }) {
        for (const auto* f : hits)
            if (f->action == FaultAction::Negative)
                msg.Result = f->result;
    }

    uint8_t buffer[1024];
    CBitStream stream(buffer, sizeof buffer);
    const uint32_t length = msg.Encode(stream);
    if (length == 0)
        return;
    CAnswer answer{{buffer, buffer + length}, std::chrono::milliseconds(m_opt.instrumentFaults.staleMs), 1};
    for (const auto* f : hits) {
        switch (f->action) {
        case FaultAction::Drop: return;
        case FaultAction::Negative: break;
        case FaultAction::BadChecksum: answer.frame[length - 2] ^= 0x01; break;
        case FaultAction::Foreign:
            answer.frame[1] = kForeignManufacturer;
            SealFrame(answer.frame);
            break;
        case FaultAction::Delay: answer.delay += std::chrono::milliseconds(f->delayMs); break;
        case FaultAction::Duplicate: answer.copies = 2; break;
        case FaultAction::WrongKind: {
            const CKind* k = Detail::FindKind(type, M::Id);
            answer.frame[6] = static_cast<uint8_t>(Detail::OtherAnswer(*k).id);
            SealFrame(answer.frame);
            break;
        }
        }
    }
    m_answers.push_back(std::move(answer));
}

void CEmulator::CImpl::ProcessFrame(const std::vector<uint8_t>& frame, Clock::time_point heard)
{
    std::vector<CAnswer> answers;
    {
        std::lock_guard state(m_lock);
        if (m_mode == kModeRebooting)
            return;  // nobody listens while the instrument restarts
        const unsigned result = m_port.Feed(frame);
        const bool checked =
            result == Tarn::Port::kOK ||
            (result == Tarn::Port::kBufferSize && frame.size() >= Tarn::Port::CPortMIDIBase::kMinFrame);
        if (checked && frame[6] < Detail::kIdSlots)
            ++m_received[Detail::Slot(frame[4], frame[6])];
        answers.swap(m_answers);
    }
    ScheduleAnswers(std::move(answers), heard);
}

void CEmulator::CImpl::Post(Clock::time_point at, CEvent event)
{
    m_queue.emplace(std::make_pair(at, m_seq++), std::move(event));
    m_qwake.notify_all();
}

void CEmulator::CImpl::Receive(const uint8_t* bytes, size_t length)
{
    if (!bytes || !length)
        return;
    std::lock_guard q(m_qlock);
    auto at = Clock::now();
    if (m_opt.baud) {
        at = std::max(at, m_inFree) + m_byteTime * static_cast<long>(length);
        m_inFree = at;
    }
    Post(at, {CEvent::What::In, std::vector<uint8_t>(bytes, bytes + length), 0});
}

void CEmulator::CImpl::ScheduleAnswers(std::vector<CAnswer> answers, Clock::time_point heard)
{
    if (answers.empty())
        return;
    std::lock_guard q(m_qlock);
    for (auto& a : answers) {
        for (int i = 0; i < a.copies; ++i) {
            auto at = heard + a.delay;
            if (m_opt.baud) {
                at = std::max(at, m_outFree) + m_byteTime * static_cast<long>(a.frame.size());
                m_outFree = at;
            }
            Post(at, {CEvent::What::Out, a.frame, 0});
        }
    }
}

void CEmulator::CImpl::Run()
{
    std::unique_lock q(m_qlock);
    while (!m_stop) {
        if (m_queue.empty()) {
            m_qwake.wait(q);
            continue;
        }
        auto first = m_queue.begin();
        if (first->first.first > Clock::now()) {
            m_qwake.wait_until(q, first->first.first);
            continue;
        }
        const Clock::time_point due = first->first.first;
        CEvent event = std::move(first->second);
        m_queue.erase(first);
        q.unlock();
        switch (event.what) {
        case CEvent::What::In: {
            std::vector<std::vector<uint8_t>> frames;
            Assemble(event.bytes, frames);
            for (const auto& frame : frames) {
                if (m_opt.trace)
                    m_opt.trace(true, frame);
                ProcessFrame(frame, due);
            }
            if (!frames.empty())
                Changed();
            break;
        }
        case CEvent::What::Out: Transmit(event.bytes); break;
        case CEvent::What::RebootDone: RebootDone(event.epoch); break;
        }
        q.lock();
    }
}

void CEmulator::CImpl::Assemble(const std::vector<uint8_t>& bytes, std::vector<std::vector<uint8_t>>& frames)
{
    for (const uint8_t b : bytes) {
        if (b >= 0xF8)
            continue;  // real-time bytes may fall anywhere, even inside a message
        if (b == 0xF0) {
            m_assembly.assign(1, b);
            m_inFrame = true;
        } else if (!m_inFrame) {
            continue;
        } else if (b == 0xF7) {
            m_assembly.push_back(b);
            frames.push_back(std::move(m_assembly));
            m_assembly.clear();
            m_inFrame = false;
        } else if (b & 0x80) {
            m_inFrame = false;  // a status byte breaks the message off
        } else if (m_assembly.size() >= kMaxFrame) {
            m_inFrame = false;
        } else {
            m_assembly.push_back(b);
        }
    }
}

void CEmulator::CImpl::Transmit(const std::vector<uint8_t>& frame)
{
    if (m_opt.trace)
        m_opt.trace(false, frame);
    if (m_opt.output)
        m_opt.output(frame);
    if (m_busIn)
        m_busIn->Inject(frame);
    {
        std::lock_guard state(m_lock);
        if (frame.size() >= Tarn::Port::CPortMIDIBase::kMinFrame && frame[4] < 15 &&
            frame[6] < Detail::kIdSlots)
            ++m_sent[Detail::Slot(frame[4], frame[6])];
    }
    Changed();
}

void CEmulator::CImpl::RebootDone(uint64_t epoch)
{
    {
        std::lock_guard state(m_lock);
        if (epoch != m_rebootEpoch || m_mode != kModeRebooting)
            return;
        const bool stay = m_rebootTarget == kModeUpdater && m_opt.instrumentFaults.stayInOs;
        Boot(stay ? kModeOs : m_rebootTarget);
        SaveIfAsked();
    }
    Changed();
}

void CEmulator::CImpl::SaveIfAsked() const
{
    if (!m_opt.statePath.empty())
        Save(m_opt.statePath);
}

// State file: "KEMU", format 1, mode, updater version and build (16 bits
// each), flash base and size (32 bits each), all big-endian; then the flash.
namespace {
constexpr std::array<uint8_t, 4> kStateMagic = {'K', 'E', 'M', 'U'};
constexpr size_t kStateHeader = 4 + 1 + 1 + 2 + 2 + 4 + 4;

void Put(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t Get(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}
}  // namespace

bool CEmulator::CImpl::Save(const std::string& path, std::string* error) const
{
    std::vector<uint8_t> head(kStateMagic.begin(), kStateMagic.end());
    head.push_back(1);
    head.push_back(static_cast<uint8_t>(m_mode == kModeRebooting ? m_rebootTarget : m_mode));
    Put(head, m_opt.updaterVersion, 2);
    Put(head, m_opt.updaterBuild, 2);
    Put(head, m_opt.flashBase, 4);
    Put(head, static_cast<uint32_t>(m_flash.size()), 4);
    // Whole or not at all, so a kill while saving leaves the last state whole.
    try {
        Platform::File::WriteWholeFile(path, {head, m_flash});
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

CEmulator::CEmulator(COptions options) : m_impl(std::make_unique<CImpl>(std::move(options))) {}

CEmulator::~CEmulator() = default;

void CEmulator::Receive(const uint8_t* bytes, size_t length) { m_impl->Receive(bytes, length); }

int CEmulator::Mode() const
{
    std::lock_guard state(m_impl->m_lock);
    return m_impl->m_mode;
}

std::optional<CVersion> CEmulator::InstalledOs() const
{
    std::lock_guard state(m_impl->m_lock);
    return m_impl->IntactOs();
}

std::vector<uint8_t> CEmulator::Flash(uint32_t address, uint32_t size) const
{
    std::lock_guard state(m_impl->m_lock);
    const auto& flash = m_impl->m_flash;
    const uint32_t base = m_impl->m_opt.flashBase;
    if (address < base || address - base >= flash.size())
        return {};
    const size_t from = address - base;
    const size_t n = std::min<size_t>(size, flash.size() - from);
    return std::vector<uint8_t>(flash.begin() + static_cast<long>(from),
                                flash.begin() + static_cast<long>(from + n));
}

uint32_t CEmulator::FlashCrc() const
{
    std::lock_guard state(m_impl->m_lock);
    return Tarn::OsImage::Crc32(m_impl->m_flash);
}

std::vector<CDisplayEvent> CEmulator::DisplayLog() const
{
    std::lock_guard state(m_impl->m_lock);
    return m_impl->m_display;
}

unsigned CEmulator::Received(std::string_view kind) const
{
    const CKind* k = Detail::FindKind(kind);
    if (!k)
        return 0;
    std::lock_guard state(m_impl->m_lock);
    return m_impl->m_received[Detail::Slot(k->type, k->id)];
}

unsigned CEmulator::Sent(std::string_view kind) const
{
    const CKind* k = Detail::FindKind(kind);
    if (!k)
        return 0;
    std::lock_guard state(m_impl->m_lock);
    return m_impl->m_sent[Detail::Slot(k->type, k->id)];
}

void CEmulator::SetFaults(std::vector<CAnswerFault> faults)
{
    std::lock_guard state(m_impl->m_lock);
    m_impl->m_opt.faults = std::move(faults);
    m_impl->ArmFaults(m_impl->m_opt.faults);
}

void CEmulator::SetInstrumentFaults(const CInstrumentFaults& faults)
{
    std::lock_guard state(m_impl->m_lock);
    m_impl->m_opt.instrumentFaults = faults;
}

bool CEmulator::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    std::unique_lock w(m_impl->m_waitLock);
    for (;;) {
        const uint64_t seen = m_impl->m_generation;
        w.unlock();
        if (condition())
            return true;
        w.lock();
        if (!m_impl->m_changed.wait_until(w, deadline, [&] { return m_impl->m_generation != seen; })) {
            w.unlock();
            return condition();
        }
    }
}

bool CEmulator::SaveState(const std::string& path, std::string* error) const
{
    std::lock_guard state(m_impl->m_lock);
    return m_impl->Save(path, error);
}

bool CEmulator::LoadState(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < kStateHeader || !std::equal(kStateMagic.begin(), kStateMagic.end(), bytes.begin()) ||
        bytes[4] != 1)
        return false;
    const uint8_t* p = bytes.data();
    const int mode = p[5];
    {
        std::lock_guard state(m_impl->m_lock);
        if (Get(p + 10, 4) != m_impl->m_opt.flashBase || Get(p + 14, 4) != m_impl->m_flash.size() ||
            bytes.size() != kStateHeader + m_impl->m_flash.size())
            return false;
        m_impl->m_opt.updaterVersion = static_cast<uint16_t>(Get(p + 6, 2));
        m_impl->m_opt.updaterBuild = static_cast<uint16_t>(Get(p + 8, 2));
        std::copy(bytes.begin() + kStateHeader, bytes.end(), m_impl->m_flash.begin());
        m_impl->Boot(mode == kModeOs ? kModeOs : kModeUpdater);
    }
    m_impl->Changed();
    return true;
}

std::string CEmulator::Summary() const
{
    std::lock_guard state(m_impl->m_lock);
    const CImpl& s = *m_impl;
    std::string out;
    out += s.m_mode == kModeOs        ? "running: OS (mode 0)\n"
           : s.m_mode == kModeUpdater ? "running: update program (mode 4)\n"
                                      : "running: nothing (rebooting)\n";
    char line[128];
    const auto section = const_cast<CImpl&>(s).OsSection();
    if (const auto os = Tarn::OsImage::IntactOs(section)) {
        // The OS as installed: header and payload, what an image's section holds.
        const auto installed = section.first(Tarn::OsImage::kHeaderSize + os->payloadLength);
        std::snprintf(line, sizeof line, "OS in flash: %s, %zu bytes at 0x%08X, CRC-32 0x%08X\n",
                      VersionText(os->version, os->build).c_str(), installed.size(),
                      static_cast<unsigned>(s.m_opt.osAddress), Tarn::OsImage::Crc32(installed));
        out += line;
    } else {
        out += "OS in flash: none intact\n";
    }
    out += "update program: " + VersionText(s.m_opt.updaterVersion, s.m_opt.updaterBuild) + '\n';
    std::snprintf(line, sizeof line, "flash: 0x%08X..0x%08X, CRC-32 0x%08X\n", s.m_opt.flashBase,
                  static_cast<unsigned>(s.m_opt.flashBase + s.m_flash.size() - 1),
                  Tarn::OsImage::Crc32(s.m_flash));
    out += line;
    out += "display log: " + std::to_string(s.m_display.size()) + " entries\n";
    for (size_t i = 0; i < s.m_display.size(); ++i) {
        const CDisplayEvent& e = s.m_display[i];
        if (e.kind == CDisplayEvent::Kind::Progress) {
            // A run of progress values on one line: an update sends thousands.
            size_t last = i;
            while (last + 1 < s.m_display.size() && s.m_display[last + 1].kind == e.kind &&
                   s.m_display[last + 1].index == e.index)
                ++last;
            out += "  progress " + std::to_string(e.index) + ' ' + std::to_string(e.value);
            if (last > i)
                out += ".." + std::to_string(s.m_display[last].value) + " (" + std::to_string(last - i + 1) +
                       " values)";
            out += '\n';
            i = last;
            continue;
        }
        switch (e.kind) {
        case CDisplayEvent::Kind::Begin: out += "  begin\n"; break;
        case CDisplayEvent::Kind::End: out += "  end\n"; break;
        case CDisplayEvent::Kind::Text:
            out += "  text " + std::to_string(e.index) + " \"" + e.text + "\"\n";
            break;
        case CDisplayEvent::Kind::Progress:
            out += "  progress " + std::to_string(e.index) + ' ' + std::to_string(e.value) + '\n';
            break;
        }
    }
    return out;
}

}  // namespace Emulator
