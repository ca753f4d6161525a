/*
 * Answers the image-transfer protocol for the emulated instrument, but only while the update
 * program runs; each handler builds its acknowledgement or reply and passes it to CReplies with
 * the protocol type. Erasing fills erase-unit blocks with the erased value. A transfer opens a
 * section with XfrBegin, fills it in order through XfrData and closes it with XfrEnd, which checks
 * that it is complete and compares a 16-bit sum. The open section remembers the program run it
 * began in, so a boot or reboot between calls leaves it closed.
 */
#include "emulator/detail/ImageTransferSide.h"

#include <algorithm>

#include "tarn/port/Checksum.h"

namespace Emulator::Detail {

namespace IT = Tarn::Protocol::IT;

namespace {

// The largest memory dump that fits the instrument's answer buffer.
constexpr uint32_t kMaxDump = 512;

// Results of the acknowledgements; any value but 0 is a failure to the
// tool, the numbers only tell a trace reader why.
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

// The memory is one flash: the first list describes it in one descriptor.
constexpr uint32_t kFlashDescriptors = 1;

}  // namespace

CImageTransferSide::CImageTransferSide(Tarn::Port::CPortBase* port, CPrograms& programs, CFlash& flash,
                                       uint32_t eraseUnit, const CInstrumentFaults& faults, CReplies& replies,
                                       SectionClosed sectionClosed)
    : CITBase(port, kImageTransferVersion), m_programs(programs), m_flash(flash), m_eraseUnit(eraseUnit),
      m_faults(faults), m_replies(replies), m_sectionClosed(std::move(sectionClosed))
{}

void CImageTransferSide::Dispatch(Tarn::Port::CBitStream& stream, const Tarn::Port::CMsgHeader& header)
{
    // Frames that arrive while the OS runs or during a reboot (mode -1) are dropped unanswered.
    if (m_programs.Mode() == kProgramUpdate)
        CITBase::Dispatch(stream, header);
}

void CImageTransferSide::OnQryInfo(const IT::CQryInfo&)
{
    IT::CRpyInfo rpy(this);
    // A non-negative firstListCount fault overrides the announced count; every descriptor is still
    // filled with the real flash layout.
    rpy.Lists[0].Count =
        m_faults.firstListCount >= 0 ? static_cast<uint32_t>(m_faults.firstListCount) : kFlashDescriptors;
    for (auto& d : rpy.Lists[0].Descriptors) {
        d.Value0 = m_flash.Base();
        d.Value1 = m_flash.Size();
        // The eraseUnitZero fault only changes what this reply shows; OnReqErase keeps using the
        // real unit.
        d.EraseUnit = m_faults.eraseUnitZero ? 0 : m_eraseUnit;
    }
    m_replies.Answer(rpy, kType);
}

void CImageTransferSide::OnReqErase(const IT::CReqErase& msg)
{
    IT::CAckErase ack(this);
    // Widened to 64 bits so that unit times block cannot overflow before the range check; e.g. a
    // 4096-byte unit and block 3 give address 12288.
    const uint64_t unit = m_eraseUnit;
    const uint64_t address = unit * msg.Block;
    // A zero unit is refused rather than erasing nothing.
    if (unit == 0 || !m_flash.Holds(address, unit)) {
        ack.Result = kOutOfRange;
    } else {
        // The cast comes after Holds has accepted the address.
        std::fill_n(m_flash.At(static_cast<uint32_t>(address)), unit, CFlash::kErased);
        ack.Result = kOk;
    }
    m_replies.Answer(ack, kType);
}

void CImageTransferSide::OnReqXfrBegin(const IT::CReqXfrBegin& msg)
{
    IT::CAckXfrBegin ack(this);
    // A failed begin also drops any section already open, so later data is answered with
    // kNoSection.
    if (!m_flash.Holds(msg.Address, msg.Size)) {
        m_section.reset();
        ack.Result = kOutOfRange;
    } else {
        // The section records the current run so that SectionOpen fails after any boot or reboot;
        // it starts with nothing written.
        m_section = CSection{m_programs.Run(), msg.Address, msg.Size, 0};
        ack.Result = kOk;
    }
    m_replies.Answer(ack, kType);
}

void CImageTransferSide::OnReqXfrData(const IT::CReqXfrData& msg)
{
    IT::CAckXfrData ack(this);
    ack.Result = Write(msg);
    m_replies.Answer(ack, kType);
}

// Appends the block at the section's write position; an empty block succeeds without touching
// flash, even when the section is full.
uint16_t CImageTransferSide::Write(const IT::CReqXfrData& msg)
{
    if (!SectionOpen())
        return kNoSection;
    CSection& s = *m_section;
    // Written only grows by lengths that passed this check, so size minus written cannot
    // underflow; e.g. size 100 and written 96 leave room for 4.
    if (msg.Length > s.size - s.written)
        return kPastSize;
    if (msg.Length == 0)
        return kOk;
    // Null data with a non-zero length is reported as kPastSize.
    if (msg.Data == nullptr)
        return kPastSize;
    // Flash programs only erased cells; the whole block is refused rather
    // than half written.
    uint8_t* target = m_flash.At(s.address + s.written);
    if (!std::all_of(target, target + msg.Length, [](uint8_t b) { return b == CFlash::kErased; }))
        return kNotErased;
    std::copy_n(msg.Data, msg.Length, target);
    // The position advances only after the copy, so a refused block leaves it unchanged.
    s.written += msg.Length;
    return kOk;
}

void CImageTransferSide::OnReqXfrEnd(const IT::CReqXfrEnd& msg)
{
    IT::CAckXfrEnd ack(this);
    if (!SectionOpen()) {
        ack.Result = kNoSection;
    } else {
        const CSection& s = *m_section;
        // Only a complete section is summed: Sum16 over the written bytes, seeded with 0, must
        // equal the tool's checksum. The section closes whatever the result.
        if (s.written != s.size)
            ack.Result = kIncomplete;
        else
            ack.Result = Tarn::Port::Sum16(m_flash.At(s.address), s.written, 0) == msg.Checksum
                             ? kOk
                             : kChecksumMismatch;
        m_section.reset();
    }
    m_replies.Answer(ack, kType);
    // Runs after every end request, also when no section was open.
    m_sectionClosed();
}

void CImageTransferSide::OnReqReset(const IT::CReqReset&)
{
    // Reset drops any section before answering and always acknowledges with kOk.
    m_section.reset();
    IT::CAckReset ack(this);
    ack.Result = kOk;
    m_replies.Answer(ack, kType);
}

void CImageTransferSide::OnReqChecksum(const IT::CReqChecksum& msg)
{
    IT::CRpyChecksum rpy(this);
    // Selector0 is echoed masked to a data byte, e.g. 0x85 comes back as 0x05.
    rpy.Selector0 = static_cast<uint8_t>(DataByte(msg.Selector0));
    // Out of range, the reply goes out with Checksum not set here.
    if (m_flash.Holds(msg.Address, msg.Size)) {
        const uint8_t* p = m_flash.At(msg.Address);
        rpy.Checksum = 0;
        // A plain byte sum, not the Sum16 that XfrEnd compares.
        for (uint32_t i = 0; i < msg.Size; ++i)
            rpy.Checksum += p[i];
    }
    m_replies.Answer(rpy, kType);
}

void CImageTransferSide::OnReqMemDump(const IT::CReqMemDump& msg)
{
    IT::CAckMemDump ack(this);
    // A size above 512 is refused before the range check; the answer carries a pointer into flash,
    // which Answer encodes at once.
    if (msg.Size > kMaxDump || !m_flash.Holds(msg.Address, msg.Size)) {
        ack.Result = kOutOfRange;
    } else {
        ack.Result = kOk;
        ack.Length = msg.Size;
        ack.Data = m_flash.At(msg.Address);
    }
    m_replies.Answer(ack, kType);
}

void CImageTransferSide::OnReqMemWrite(const IT::CReqMemWrite&)
{
    IT::CAckMemWrite ack(this);
    ack.Result = kUnsupported;
    m_replies.Answer(ack, kType);
}

void CImageTransferSide::OnReqUpdRefChecksum(const IT::CReqUpdRefChecksum&)
{
    IT::CAckUpdRefChecksum ack(this);
    ack.Result = kUnsupported;
    m_replies.Answer(ack, kType);
}

}  // namespace Emulator::Detail
