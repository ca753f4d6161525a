/*
 * Drives an update as a chain of requests and answers. Start plans the sections, then the display
 * handshake (query, begin) runs if one is offered, then the memory query. Each section is erased
 * unit by unit, then opened, sent block by block and closed with a checksum. Finish hands the
 * display back and reports through IITFinish. Every request goes through Request, which sets the
 * awaited state and moves the reply deadline. Every answer handler disarms first and then checks
 * the state, so an answer that comes out of turn ends the run through Unexpected.
 */
#include "engine/ITProtocol.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <thread>

#include <wx/translation.h>

#include "engine/EnginePort.h"
#include "engine/ImageRefusal.h"
#include "engine/Progress.h"
#include "image/PncImage.h"
#include "tarn/port/Checksum.h"

using namespace Tarn::Protocol::IT;
using Brisa::Protocol::UI::CUIProtocol;

namespace {

// Blanks pad the texts to the display's 16 characters.
const char* const kErasingText = "Erasing...      ";
const char* const kReceivingText = "Receiving...    ";

// The display's bar runs 0-29 while erasing and 30-100 while sending.
constexpr double kEraseDisplayDivisor = 10.0 / 3.0;
// Example: erase at 90 % shows 90 / (10/3) = 27; sending at 50 % shows 50 / (10/7) + 30 = 65.
constexpr double kSendDisplayDivisor = 10.0 / 7.0;
constexpr int kSendDisplayStart = 30;

// Returns 0 when there is no port or the buffer is no larger than the overhead. Example: a
// 1024-byte buffer with a 3-byte header and a 1-byte trailer gives 1016 plain; packed, it gives
// (1024 - 9) * 7 / 8 = 888. The result is capped at kMaxBlock.
uint32_t BlockSizeFor(Tarn::Port::CPortBase* port, uint32_t bufferSize)
{
    if (!port)
        return 0;
    const bool packed = port->GetEncoding() == Tarn::Port::kPackedEncoding;
    // Header, trailer and the 32-bit Length (5 bytes packed, 4 plain).
    const uint64_t overhead = static_cast<uint64_t>(port->GetHeaderSize()) +
                              static_cast<uint64_t>(port->GetTrailerSize()) + (packed ? 5u : 4u);
    if (bufferSize <= overhead)
        return 0;
    uint64_t block = bufferSize - overhead;
    if (packed)
        block = block * 7 / 8;
    return block >= CITProtocol::kMaxBlock ? CITProtocol::kMaxBlock : static_cast<uint32_t>(block);
}

// The requests besides the data blocks have fixed sizes; a buffer that holds
// a block may still be too small for one of them, whose encoding would then
// be refused in the middle of an update.
bool RequestsFit(Tarn::Port::CProtocolBase* protocol, uint8_t* buffer, uint32_t size)
{
    using namespace Tarn::Protocol::IT;
    CQryInfo info(protocol);
    CReqErase erase(protocol);
    CReqXfrBegin begin(protocol);
    CReqXfrEnd end(protocol);
    for (Tarn::Port::CMsgBase* msg :
         std::initializer_list<Tarn::Port::CMsgBase*>{&info, &erase, &begin, &end}) {
        // A fresh stream over the same buffer for each probe, so each encoding starts at its
        // beginning; an encoding of 0 bytes counts as one that does not fit.
        Tarn::Port::CBitStream probe(buffer, Tarn::Port::CByteCount(size));
        if (msg->Encode(probe) == 0)
            return false;
    }
    return true;
}

}  // namespace

CITProtocol::CITProtocol(CEnginePort* port, IITFinish* finish, IProgress* progress, uint8_t* sendBuffer,
                         uint32_t sendBufferSize, bool displayAvailable, const CEngineTimings& timings)
    : CITBase(port, kVersion), m_progress(progress), m_finish(finish), m_port(port), m_sendBuffer(sendBuffer),
      m_sendBufferSize(sendBufferSize), m_displayAvailable(displayAvailable), m_timings(timings),
      m_phases(std::make_unique<CPhaseProgress>(progress))
{
    // Without a send buffer the block size is 0. A one-byte block buffer is still made, and Start
    // refuses before any block is copied.
    m_blockSize = BlockSizeFor(port, sendBuffer ? sendBufferSize : 0);
    m_blockBuffer = std::make_unique<uint8_t[]>(m_blockSize ? m_blockSize : 1);
}

CITProtocol::~CITProtocol()
{
    // The timer is stopped before anything else goes, so no OnTimeout reaches a driver being torn
    // down.
    StopTimeout();
    if (m_port)
        m_port->Unregister(this);
    m_display.reset();
}

bool CITProtocol::Start(const PncImage& image)
{
    m_plan = std::make_unique<CTransferPlan>();
    // Up to four slots are looked at, and only present ones fill the plan. For example, sections
    // present at 0 and 2 give a sectionCount of 2.
    for (int index = 0; index < 4; ++index) {
        if (!image.IsPresent(index))
            continue;
        const uint32_t id = image.IdAt(index);
        TransferSection& s = m_plan->sections[m_plan->sectionCount++];
        s.data = image.GetSectionData(id);
        s.size = image.GetLength(id);
        s.address = image.GetAddress(id);
    }
    m_plan->currentSection = 0;
    m_plan->success = false;

    m_phases->Reset();
    // Two phases for each section, in the order the driver advances through them: erasing,
    // appended as size / 8, then sending, appended as size. An 8000-byte section appends 1000 and
    // then 8000.
    for (uint32_t i = 0; i < m_plan->sectionCount; ++i) {
        m_phases->Append(m_plan->sections[i].size / 8);
        m_phases->Append(m_plan->sections[i].size);
    }

    // Refused before anything reaches the instrument: an image that may not
    // be sent (one that validates has every section inside it), or no data
    // per block.
    if (const PncImage::ERefusal refusal = image.Refusal(); refusal != PncImage::ERefusal::None) {
        Fail(ImageRefusalText(refusal));
        return false;
    }
    // The buffer check comes before anything is sent, because Request relies on every fixed
    // request fitting.
    if (m_blockSize == 0 || !RequestsFit(this, m_sendBuffer, m_sendBufferSize)) {
        Fail(wxString::Format(_("ERROR: A send buffer of %u bytes leaves no room for image data."),
                              static_cast<unsigned>(m_sendBufferSize)));
        return false;
    }

    if (m_displayAvailable) {
        m_state = XfrWaitDisplay;
        m_display.reset();
        m_display = std::make_unique<CUIProtocol>(m_port, this, m_timings.displayTimeoutMs);
        m_display->SetTimeoutNotice([this] { OnDisplayTimeout(); });
        // A client that cannot even ask counts as a refusal.
        if (m_display->QueryInfo() != CUIProtocol::kSent)
            OnDisplayTimeout();
    } else {
        SendInfoQuery();
    }
    return true;
}

void CITProtocol::Request(Tarn::Port::CMsgBase& msg, State next)
{
    // Start has made sure that every request fits the buffer.
    m_state = next;
    EncodeAndSend(msg, m_sendBuffer, m_sendBufferSize);
    ArmReply();
}

// Only the deadline moves while the timer runs. Example with 2000 ms: the timer starts at t=0, and
// a request at t=1500 moves the deadline to 3500. The expiry at 2000 finds 1500 ms left and
// restarts for them.
void CITProtocol::ArmReply()
{
    const int ms = m_timings.replyTimeoutMs;
    m_replyDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    m_replyArmed = true;
    if (!IsRunning())
        StartTimeout(ms);
}

void CITProtocol::DisarmReply() { m_replyArmed = false; }

void CITProtocol::Fail(const wxString& text)
{
    DisarmReply();
    m_state = XfrFailed;
    if (m_progress)
        m_progress->ShowMessage(text);
    // What fails after the driver gave up is said, not kept: the run ended
    // with the first.
    if (HasGivenUp() && m_failure.Set(text) && m_gaveUp)
        m_gaveUp(text);
}

void CITProtocol::Unexpected(Brisa::Port::EUnexpected kind, const char* name)
{
    // The argument is built before Fail runs, so the text carries the state the answer arrived in,
    // not XfrFailed.
    Fail(Brisa::Port::UnexpectedText(kind, name, m_state));
}

// Display handshake.

void CITProtocol::OnInfoRecevied(bool, int count, const Tarn::Protocol::UI::CUIInfoEntry* entries)
{
    m_displayTexts = false;
    // Looks at no more than the first 8 entries; any entry with First equal to 0 enables the
    // display texts. This is worked out before the state check.
    for (int i = 0; entries && i < count && i < 8; ++i) {
        if (entries[i].First == 0)
            m_displayTexts = true;
    }
    if (m_state != XfrWaitDisplay) {
        Unexpected(Brisa::Port::EUnexpected::Call, "OnInfoRecevied");
        return;
    }
    // A Begin that cannot be sent is handled as if it had been answered, so the update goes
    // straight on to the memory query.
    if (m_display->Begin() != CUIProtocol::kSent)
        AfterUIBegin(true);
}

void CITProtocol::AfterUIBegin(bool)
{
    if (m_state == XfrWaitDisplay)
        SendInfoQuery();
    else
        Unexpected(Brisa::Port::EUnexpected::Call, "AfterUIBegin");
}

void CITProtocol::AfterUIEnd(bool)
{
    // Acts only while Finish waits, so a late or repeated answer cannot call IITFinish a second
    // time.
    if (!m_awaitingDisplayEnd)
        return;
    m_awaitingDisplayEnd = false;
    if (m_finish)
        m_finish->ITProtocolFinished(m_plan->success);
}

void CITProtocol::OnDisplayTimeout()
{
    // A display that does not answer is treated as one that refused: the
    // update goes on without it.
    if (m_state == XfrWaitDisplay) {
        m_displayAvailable = false;
        m_displayTexts = false;
        SendInfoQuery();
    } else if (m_awaitingDisplayEnd) {
        m_awaitingDisplayEnd = false;
        m_displayAvailable = false;
        if (m_finish)
            m_finish->ITProtocolFinished(m_plan->success);
    }
}

// The instrument's memory.

void CITProtocol::SendInfoQuery()
{
    CQryInfo msg(this);
    Request(msg, XfrWaitInfo);
}

void CITProtocol::OnRpyInfo(const CRpyInfo& msg)
{
    DisarmReply();
    if (m_state != XfrWaitInfo) {
        Unexpected(Brisa::Port::EUnexpected::Message, "CRpyInfo");
        return;
    }
    const CMemoryList& list = msg.Lists[0];
    m_infoValue0 = list.Descriptors[0].Value0;
    m_infoValue1 = list.Descriptors[0].Value1;
    m_eraseUnit = list.Descriptors[0].EraseUnit;
    if (!list.HasDescriptors()) {
        Fail(wxString::Format(_("ERROR: Instrument reported %u memory descriptors; 1 to %u are needed."),
                              static_cast<unsigned>(list.Count), CMemoryList::kMaxDescriptors));
        return;
    }
    // StartErase and SendErase divide by the erase unit, so 0 is refused here.
    if (m_eraseUnit == 0) {
        Fail(_("ERROR: Instrument reported an erase unit of 0 bytes."));
        return;
    }
    // With texts, the bar reset and the erase both happen in AfterUIText after "Erasing..." is
    // shown.
    if (!DisplayOn()) {
        StartErase();
    } else if (m_displayTexts) {
        m_display->ShowText(kErasingText);
        AfterUIText();
    } else {
        m_display->ShowProgress(0);
        StartErase();
    }
}

// Erasing.

void CITProtocol::StartErase()
{
    const TransferSection& s = m_plan->Current();
    m_eraseUnitsDone = 0;
    // Example: 10000 bytes with a 4096-byte unit make 3 units; at address 8192 the blocks erased
    // are 2, 3 and 4. An empty section counts 0 units yet still gets one erase request, since
    // SendErase always sends.
    m_eraseUnitCount =
        static_cast<uint32_t>(std::ceil(static_cast<double>(s.size) / static_cast<double>(m_eraseUnit)));
    if (m_progress)
        m_progress->ShowMessage(_("Freeing space..."));
    m_phases->Report(0);
    SendErase();
}

void CITProtocol::SendErase()
{
    const TransferSection& s = m_plan->Current();
    CReqErase msg(this);
    msg.Selector0 = s.selectors[0];
    msg.Selector1 = s.selectors[1];
    msg.Block = s.address / m_eraseUnit + m_eraseUnitsDone;
    Request(msg, XfrWaitErase);
}

void CITProtocol::OnAckErase(const CAckErase& msg)
{
    DisarmReply();
    if (m_state != XfrWaitErase) {
        Unexpected(Brisa::Port::EUnexpected::Message, "CAckErase");
        return;
    }
    TransferSection& s = m_plan->Current();
    if (msg.Result != 0) {
        Fail(wxString::Format(_("ERROR: Instrument refused to erase block %u (result %u)."),
                              static_cast<unsigned>(s.address / m_eraseUnit + m_eraseUnitsDone),
                              static_cast<unsigned>(msg.Result)));
        return;
    }
    ++m_eraseUnitsDone;
    if (m_eraseUnitsDone < m_eraseUnitCount) {
        // Example: 1 of 3 units done reports 33, and the display shows 33 / (10/3) = 9.
        const int p = static_cast<int>(static_cast<double>(m_eraseUnitsDone) / m_eraseUnitCount * 100);
        m_phases->Report(p);
        if (DisplayOn())
            m_display->ShowProgress(static_cast<int>(p / kEraseDisplayDivisor));
        SendErase();
        return;
    }
    m_phases->Report(100);
    m_phases->Advance();
    s.erased = true;
    // Blocks the calling thread after a section's last erase. The reply timer is disarmed, so the
    // pause counts toward no time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(m_timings.erasePauseMs));
    if (DisplayOn() && m_displayTexts) {
        m_display->ShowText(kReceivingText);
        AfterUIText();
    } else {
        ContinueSection();
    }
}

void CITProtocol::AfterUIText()
{
    // Serves both texts: after "Erasing..." the section is not yet erased, so the bar is reset and
    // the erase starts; after "Receiving..." the transfer begins.
    if (!m_plan->Current().erased && DisplayOn())
        m_display->ShowProgress(0);
    ContinueSection();
}

void CITProtocol::ContinueSection()
{
    // Also used for each section after the first, whose erased flag starts false, so every section
    // is erased before it is opened.
    if (m_plan->Current().erased)
        SendTransferBegin();
    else
        StartErase();
}

// Sending.

void CITProtocol::SendTransferBegin()
{
    const TransferSection& s = m_plan->Current();
    if (m_progress)
        m_progress->ShowMessage(_("Sending update..."));
    CReqXfrBegin msg(this);
    msg.Selector0 = s.selectors[0];
    msg.Selector1 = s.selectors[1];
    msg.Address = s.address;
    msg.Size = s.size;
    Request(msg, XfrWaitBegin);
}

void CITProtocol::OnAckXfrBegin(const CAckXfrBegin& msg)
{
    DisarmReply();
    if (m_state != XfrWaitBegin) {
        Unexpected(Brisa::Port::EUnexpected::Message, "CAckXfrBegin");
        return;
    }
    if (msg.Result != 0) {
        Fail(_("ERROR: Unable to initiate data transfer."));
        return;
    }
    // No data answer follows the begin acknowledgement, so one meaning "go on" is made here; the
    // state and reply arm it needs are set first, and the first block goes through the same path
    // as the rest.
    m_state = XfrWaitData;
    ArmReply();
    CAckXfrData go(this);
    go.Result = 0;
    OnAckXfrData(go);
}

void CITProtocol::OnAckXfrData(const CAckXfrData& msg)
{
    DisarmReply();
    if (m_state != XfrWaitData) {
        Unexpected(Brisa::Port::EUnexpected::Message, "CAckXfrData");
        return;
    }
    const TransferSection& s = m_plan->Current();
    if (msg.Result != 0) {
        Fail(wxString::Format(
            _("ERROR: Instrument refused the data up to byte %u of the section (result %u)."),
            static_cast<unsigned>(s.bytesSent), static_cast<unsigned>(msg.Result)));
        return;
    }
    // An empty section has nothing left to send: it is complete.
    const double x = s.size ? static_cast<double>(s.bytesSent) / s.size * 100 : 100.0;
    m_phases->Report(x);
    if (DisplayOn())
        m_display->ShowProgress(static_cast<int>(x / kSendDisplayDivisor + kSendDisplayStart));
    SendNextBlock();
}

void CITProtocol::SendNextBlock()
{
    TransferSection& s = m_plan->Current();
    // Example: 2000 bytes with 888-byte blocks go out as 888, 888 and 224, then the end request.
    // bytesSent moves before the answer, so a refusal reports the byte count up to the end of the
    // refused block.
    const uint32_t remaining = s.size - s.bytesSent;
    if (remaining > 0) {
        const uint32_t n = remaining < m_blockSize ? remaining : m_blockSize;
        std::memcpy(m_blockBuffer.get(), s.data + s.bytesSent, n);
        s.runningSum += Tarn::Port::Sum16(m_blockBuffer.get(), n, 0);
        s.bytesSent += n;
        CReqXfrData msg(this);
        msg.Length = n;
        msg.Data = m_blockBuffer.get();
        Request(msg, XfrWaitData);
        return;
    }
    m_phases->Advance();
    CReqXfrEnd msg(this);
    // Each block's Sum16 starts at 0 and is added to the running sum; only its low 16 bits go out.
    msg.Checksum = static_cast<uint16_t>(s.runningSum & 0xFFFF);
    Request(msg, XfrWaitEnd);
}

void CITProtocol::OnAckXfrEnd(const CAckXfrEnd& msg)
{
    DisarmReply();
    // A second end acknowledgement, after success or during the display hand-back, is unexpected.
    if (m_state != XfrWaitEnd || m_awaitingDisplayEnd || m_plan->success) {
        Unexpected(Brisa::Port::EUnexpected::Message, "CAckXfrEnd");
        return;
    }
    if (msg.Result != 0) {
        Fail(wxString::Format(_("ERROR: Instrument refused the checksum of section %u (result %u)."),
                              static_cast<unsigned>(m_plan->currentSection + 1),
                              static_cast<unsigned>(msg.Result)));
        return;
    }
    ++m_plan->currentSection;
    // Example: with 2 sections, the second acknowledgement makes currentSection 2, which is
    // success.
    m_plan->success = m_plan->currentSection >= m_plan->sectionCount;
    if (m_plan->success)
        Finish();
    else
        ContinueSection();
}

void CITProtocol::Finish()
{
    if (DisplayOn()) {
        m_awaitingDisplayEnd = true;
        // If End cannot be sent, the wait is dropped and the result is reported at once.
        if (m_display->End() == CUIProtocol::kSent)
            return;
        m_awaitingDisplayEnd = false;
    }
    if (m_finish)
        m_finish->ITProtocolFinished(m_plan->success);
}

void CITProtocol::Abandon()
{
    DisarmReply();
    StopTimeout();
    m_awaitingDisplayEnd = false;
    m_display.reset();
    m_state = XfrFailed;
    // Whoever abandons it has ended the run already.
    m_failure.Set();
    if (m_plan)
        m_plan->success = false;
}

void CITProtocol::OnTimeout()
{
    // A disarmed expiry does not restart the timer.
    if (!m_replyArmed)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now < m_replyDeadline) {
        // Rounded up so that a fraction of a millisecond left becomes 1 ms rather than a restart
        // of 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_replyDeadline - now);
        StartTimeout(static_cast<int>(left.count()));
        return;
    }
    // The transfer ends here, the display's hand-back included.
    m_awaitingDisplayEnd = false;
    if (m_plan)
        m_plan->success = false;
    Fail(_("ERROR: Timeout: No reply from drum. Please try again."));
}
