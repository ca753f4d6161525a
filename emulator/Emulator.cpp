/*
 * Emulates the instrument: bytes come in through the wire, which paces them on the timed queue and
 * hands whole frames to Hear on the queue's thread. Hear feeds each frame to the capture port
 * under m_lock; the protocol sides registered there answer into CReplies. Those answers go back
 * through the wire, which calls Transmit to pass each frame to the owner, the bus input device and
 * the traffic counts. A reboot request schedules the ports' leaving and return and EndReboot on
 * the same queue. The public methods read or change state under m_lock, and every change is
 * signalled so WaitFor can wake.
 */
#include "emulator/Emulator.h"

#include <algorithm>
#include <mutex>

#include "emulator/detail/AnswerFaults.h"
#include "emulator/detail/ChangeSignal.h"
#include "emulator/detail/ControlSide.h"
#include "emulator/detail/DisplaySide.h"
#include "emulator/detail/Flash.h"
#include "emulator/detail/ImageTransferSide.h"
#include "emulator/detail/Programs.h"
#include "emulator/detail/Replies.h"
#include "emulator/detail/StateFile.h"
#include "emulator/detail/Summary.h"
#include "emulator/detail/TimedQueue.h"
#include "emulator/detail/Traffic.h"
#include "emulator/detail/Wire.h"
#include "platform/midi/VirtualBus.h"
#include "tarn/port/PortCapture.h"

namespace Emulator {

using namespace Detail;
using Clock = CTimedQueue::Clock;

namespace {

// The device byte the tool writes; the instrument answers with the same.
constexpr unsigned kDeviceId = 0x7F;

}  // namespace

// The parts of the instrument and the wire between them. Everything from
// m_lock to the protocol sides is the instrument's state, read and changed
// under m_lock; the wire and the queue keep their own locks.
class CEmulator::CImpl {
public:
    // Members are built in declaration order: m_options first, then the faults the replies refer
    // to, the port before the sides that use it, and the queue before the wire. The constructor
    // relies on this order.
    explicit CImpl(COptions options);
    ~CImpl();

    // On the queue's thread.
    void Hear(const std::vector<std::vector<uint8_t>>& frames, Clock::time_point heard);
    void Transmit(const std::vector<uint8_t>& frame);
    // Runs on the queue when a reboot's time is up. `run` is the value the control side passed
    // with the request.
    void EndReboot(uint64_t run);
    // The ports leave at a reboot request and come back under `name`;
    // empty: they went.
    void SetPorts(const std::string& name);
    // The bus devices under `name` replace those there; none for an empty
    // name. False once the instrument is closing.
    bool ListOnBus(const std::string& name);

    // m_lock held.
    void SaveIfAsked() const;
    // Writes the mode at start, the updater and the flash base together with the flash bytes.
    bool Save(const std::string& path, std::string* error) const;

    const COptions m_options;  // as given; the faults in force are below

    mutable std::mutex m_lock;
    // A copy of the options' faults, taken so that these faults are the ones the sides consult.
    CInstrumentFaults m_instrumentFaults;
    CAnswerFaults m_answerFaults;
    CFlash m_flash;
    CPrograms m_programs;
    CTraffic m_traffic;
    CReplies m_replies{m_answerFaults, m_instrumentFaults};
    // Every protocol side sends through this port, and Feed hands it each frame heard.
    Tarn::Port::CPortMIDICapture m_port{kDeviceId, kAnswerBufferSize};
    CControlSide m_control;
    CImageTransferSide m_imageTransfer;
    CDisplaySide m_display;

    // m_wire is declared last, so it is destroyed before the queue whose callbacks it posts.
    CChangeSignal m_changes;
    CTimedQueue m_queue;
    CWire m_wire;

    // The bus devices: our answers arrive at the program's input device; the
    // program's output device feeds us.
    // Replaced on the queue's thread when the ports come back; m_busLock
    // keeps the destructor and the answers off them meanwhile.
    std::mutex m_busLock;
    // Once set, ListOnBus makes no devices, so a return of the ports on the queue thread cannot
    // bring them back during destruction.
    bool m_closing = false;  // under m_busLock
    std::unique_ptr<Platform::MIDI::Virtual::CSource> m_busIn;
    std::unique_ptr<Platform::MIDI::Virtual::COutput> m_busOut;
};

// The lambda passed to m_control runs with m_lock held, when a reboot is requested.
CEmulator::CImpl::CImpl(COptions options)
    : m_options(std::move(options)), m_instrumentFaults(m_options.instrumentFaults),
      m_flash(m_options.flashBase, m_options.flashSize),
      m_programs(m_flash, m_options.osAddress, {m_options.osVersion, m_options.osBuild},
                 {m_options.updaterVersion, m_options.updaterBuild}, m_options.mode),
      m_control(&m_port, m_programs, m_instrumentFaults, m_replies,
                [this](uint64_t run) {
                    // Example: rebootTime 1000, leaveAfter 200, after 2000, answerAfter 300. The
                    // ports leave at now + 200 and come back at now + 2200, and booted becomes
                    // max(now + 1000, now + 2500) = now + 2500.
                    const auto now = Clock::now();
                    auto booted = now + m_options.rebootTime;
                    if (const auto& r = m_options.reenumerate) {
                        // m_lock is held: what the instrument boots is known now.
                        const bool updater =
                            m_programs.ModeAtStart() == kProgramUpdate && !m_instrumentFaults.stayInOs;
                        const std::string name =
                            updater && !r->updaterName.empty() ? r->updaterName : m_options.deviceName;
                        const auto back = now + r->leaveAfter + r->after;
                        m_queue.Post(now + r->leaveAfter, [this](Clock::time_point) { SetPorts({}); });
                        // With neverReturns the ports leave and nothing brings them back or ends
                        // the reboot.
                        if (!m_instrumentFaults.neverReturns)
                            m_queue.Post(back, [this, name](Clock::time_point) { SetPorts(name); });
                        booted = std::max(booted, back + r->answerAfter);
                    }
                    if (!m_instrumentFaults.neverReturns)
                        m_queue.Post(booted, [this, run](Clock::time_point) { EndReboot(run); });
                }),
      m_imageTransfer(&m_port, m_programs, m_flash, m_options.eraseUnit, m_instrumentFaults, m_replies,
                      [this] { SaveIfAsked(); }),
      m_display(&m_port, m_programs, m_options.displayEntries, m_instrumentFaults, m_replies),
      m_wire(
          m_queue, m_options.baud,
          [this](const std::vector<std::vector<uint8_t>>& frames, Clock::time_point heard) {
              Hear(frames, heard);
          },
          [this](const std::vector<uint8_t>& frame) { Transmit(frame); })
{
    // The answer faults are armed and the sides registered before any bus device exists, so the
    // first frame already finds them.
    m_answerFaults.Arm(m_options.faults);
    m_port.Register(&m_control);
    m_port.Register(&m_imageTransfer);
    m_port.Register(&m_display);
    // Without the bus, frames come only through Receive and go out only through options.output.
    if (m_options.attachToBus)
        ListOnBus(m_options.deviceName);
}

// m_closing is set and the output device dropped under m_busLock, so no new frames arrive.
// Stopping the queue then ends Hear and Transmit. Only after that is m_busIn dropped, the device
// that Transmit writes to.
CEmulator::CImpl::~CImpl()
{
    {
        std::lock_guard bus(m_busLock);
        m_closing = true;
        m_busOut.reset();  // no more frames from the program
    }
    m_queue.Stop();
    m_busIn.reset();
}

void CEmulator::CImpl::SetPorts(const std::string& name)
{
    // Without the bus there are no devices to change; the owner only hears the new name, empty
    // when the ports went.
    if (!m_options.attachToBus) {
        if (m_options.portsChanged)
            m_options.portsChanged(name);
        return;
    }
    // False only while closing; the owner is not told then.
    if (!ListOnBus(name))
        return;
    if (m_options.portsChanged)
        m_options.portsChanged(name);
}

bool CEmulator::CImpl::ListOnBus(const std::string& name)
{
    std::lock_guard bus(m_busLock);
    if (m_closing)
        return false;
    // The old devices go before the new ones are made, so one name never has two devices at once.
    m_busOut.reset();
    m_busIn.reset();
    if (name.empty())
        return true;
    m_busIn = Platform::MIDI::Virtual::CreateInput(name, m_options.busSystem);
    // Frames the program sends reach the wire exactly as frames given to Receive do.
    m_busOut = Platform::MIDI::Virtual::CreateOutput(
        name, [this](const uint8_t* bytes, size_t length) { m_wire.Receive(bytes, length); },
        m_options.busSystem);
    return true;
}

// `heard` is when a frame's last byte was in: answers count from there,
// however late this thread got round to it.
void CEmulator::CImpl::Hear(const std::vector<std::vector<uint8_t>>& frames, Clock::time_point heard)
{
    // The trace sees each frame before the state does, even during a reboot.
    for (const auto& frame : frames) {
        if (m_options.trace)
            m_options.trace(true, frame);
        std::vector<CAnswer> answers;
        {
            std::lock_guard state(m_lock);
            // The echo is pushed first, so the wire sends it ahead of the frame's answers.
            if (m_instrumentFaults.thru)
                answers.push_back({frame, {}, 1});
            // Nobody listens while the instrument restarts.
            if (m_programs.Mode() != kModeRebooting) {
                // What Feed returns is recorded with the frame for the Received counts.
                m_traffic.Heard(frame, m_port.Feed(frame));
                for (CAnswer& answer : m_replies.Take())
                    answers.push_back(std::move(answer));
            }
        }
        // Sent outside m_lock; the wire paces the answers from `heard`.
        m_wire.Send(answers, heard);
    }
    // One signal for the whole batch.
    m_changes.Notify();
}

// Each lock is taken and released in turn, never nested, so this never waits on one lock while
// holding the other.
void CEmulator::CImpl::Transmit(const std::vector<uint8_t>& frame)
{
    if (m_options.trace)
        m_options.trace(false, frame);
    if (m_options.output)
        m_options.output(frame);
    {
        std::lock_guard bus(m_busLock);
        if (m_busIn)
            m_busIn->Inject(frame);
    }
    {
        std::lock_guard state(m_lock);
        // Counted after the frame has left, so a Sent count follows its delivery.
        m_traffic.Sent(frame);
    }
    m_changes.Notify();
}

void CEmulator::CImpl::EndReboot(uint64_t run)
{
    {
        std::lock_guard state(m_lock);
        // When FinishReboot refuses this run, nothing is saved and no change is signalled.
        if (!m_programs.FinishReboot(run, m_instrumentFaults.stayInOs))
            return;
        SaveIfAsked();
    }
    m_changes.Notify();
}

// Saving errors are dropped here; only SaveState reports them.
void CEmulator::CImpl::SaveIfAsked() const
{
    if (!m_options.statePath.empty())
        Save(m_options.statePath, nullptr);
}

// The caller holds m_lock, so programs and flash are read as one state.
bool CEmulator::CImpl::Save(const std::string& path, std::string* error) const
{
    return WriteStateFile(path, {m_programs.ModeAtStart(), m_programs.Updater(), m_flash.Base()},
                          m_flash.Bytes(), error);
}

// ---------------------------------------------------------------------------

CEmulator::CEmulator(COptions options) : m_impl(std::make_unique<CImpl>(std::move(options))) {}

CEmulator::~CEmulator() = default;

// Not under m_lock: the wire keeps its own lock and hands frames to Hear on the queue's thread.
void CEmulator::Receive(const uint8_t* bytes, size_t length) { m_impl->m_wire.Receive(bytes, length); }

int CEmulator::Mode() const
{
    std::lock_guard state(m_impl->m_lock);
    return m_impl->m_programs.Mode();
}

std::optional<CVersion> CEmulator::InstalledOs() const
{
    std::lock_guard state(m_impl->m_lock);
    return m_impl->m_programs.InstalledOs();
}

// Clipped to the flash: a request for 4096 bytes at an address 100 bytes before its end returns
// 100 bytes.
std::vector<uint8_t> CEmulator::Flash(uint32_t address, uint32_t size) const
{
    std::lock_guard state(m_impl->m_lock);
    const auto from = m_impl->m_flash.From(address);
    const auto bytes = from.first(std::min<size_t>(size, from.size()));
    return {bytes.begin(), bytes.end()};
}

std::vector<CDisplayEvent> CEmulator::DisplayLog() const
{
    std::lock_guard state(m_impl->m_lock);
    return m_impl->m_display.Log();
}

unsigned CEmulator::Received(std::string_view kind) const
{
    std::lock_guard state(m_impl->m_lock);
    return m_impl->m_traffic.HeardOf(kind);
}

unsigned CEmulator::Sent(std::string_view kind) const
{
    std::lock_guard state(m_impl->m_lock);
    return m_impl->m_traffic.SentOf(kind);
}

// Armed under m_lock, so a frame being answered sees either the old faults or the new ones.
void CEmulator::SetFaults(std::vector<CAnswerFault> faults)
{
    std::lock_guard state(m_impl->m_lock);
    m_impl->m_answerFaults.Arm(faults);
}

// m_lock is not held here, so `condition` may call the locking getters such as Mode or Received.
bool CEmulator::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const
{
    return m_impl->m_changes.WaitFor(condition, timeout);
}

bool CEmulator::SaveState(const std::string& path, std::string* error) const
{
    std::lock_guard state(m_impl->m_lock);
    return m_impl->Save(path, error);
}

// The file is read without m_lock. Base and size are checked again under the lock before anything
// changes, and a file that does not match leaves the instrument untouched.
bool CEmulator::LoadState(const std::string& path)
{
    uint32_t flashSize = 0;
    {
        std::lock_guard state(m_impl->m_lock);
        flashSize = m_impl->m_flash.Size();
    }
    const auto saved = ReadStateFile(path, flashSize);
    if (!saved)
        return false;
    {
        std::lock_guard state(m_impl->m_lock);
        auto& flash = m_impl->m_flash;
        if (saved->head.flashBase != flash.Base() || saved->flash.size() != flash.Size())
            return false;
        flash.Load(saved->flash);
        m_impl->m_programs.SetUpdater(saved->head.updater);
        // Any saved mode other than kProgramOs boots the update program.
        m_impl->m_programs.Boot(saved->head.mode == kProgramOs ? kProgramOs : kProgramUpdate);
    }
    m_impl->m_changes.Notify();
    return true;
}

std::string CEmulator::Summary() const
{
    std::lock_guard state(m_impl->m_lock);
    // Built under m_lock from the programs, the flash and the display log together.
    return Detail::Summary(m_impl->m_programs, m_impl->m_flash, m_impl->m_display.Log());
}

}  // namespace Emulator
