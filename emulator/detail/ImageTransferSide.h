#pragma once
// The update program's side of the image-transfer protocol: memory
// information, erasing, and sections written block by block into flash.

#include <cstdint>
#include <functional>

#include "emulator/Faults.h"
#include "emulator/detail/Flash.h"
#include "emulator/detail/Programs.h"
#include "emulator/detail/Replies.h"
#include "tarn/protocol/it/ITBase.h"

namespace Emulator::Detail {

/// The image-transfer version the update program speaks and lists.
inline constexpr int kImageTransferVersion = Tarn::Protocol::IT::CITBase::kToolVersion;

class CImageTransferSide final : public Tarn::Protocol::IT::CITBase {
public:
    /// Called after each section is closed, well or not.
    using SectionClosed = std::function<void()>;

    CImageTransferSide(Tarn::Port::CPortBase* port, CPrograms& programs, CFlash& flash, uint32_t eraseUnit,
                       const CInstrumentFaults& faults, CReplies& replies, SectionClosed sectionClosed);

    /// Only the update program listens.
    void Dispatch(Tarn::Port::CBitStream& stream, const Tarn::Port::CMsgHeader& header) override;

    void OnQryInfo(const Tarn::Protocol::IT::CQryInfo&) override;
    void OnReqErase(const Tarn::Protocol::IT::CReqErase& msg) override;
    void OnReqXfrBegin(const Tarn::Protocol::IT::CReqXfrBegin& msg) override;
    void OnReqXfrData(const Tarn::Protocol::IT::CReqXfrData& msg) override;
    void OnReqXfrEnd(const Tarn::Protocol::IT::CReqXfrEnd& msg) override;
    void OnReqReset(const Tarn::Protocol::IT::CReqReset&) override;
    void OnReqChecksum(const Tarn::Protocol::IT::CReqChecksum& msg) override;
    void OnReqMemDump(const Tarn::Protocol::IT::CReqMemDump& msg) override;
    // Writes outside a section and reference checksums are not this
    // instrument's business.
    void OnReqMemWrite(const Tarn::Protocol::IT::CReqMemWrite&) override;
    void OnReqUpdRefChecksum(const Tarn::Protocol::IT::CReqUpdRefChecksum&) override;

    void OnAckUpdRefChecksum(const Tarn::Protocol::IT::CAckUpdRefChecksum&) override {}
    void OnRpyChecksum(const Tarn::Protocol::IT::CRpyChecksum&) override {}
    void OnAckMemWrite(const Tarn::Protocol::IT::CAckMemWrite&) override {}
    void OnAckMemDump(const Tarn::Protocol::IT::CAckMemDump&) override {}
    void OnAckReset(const Tarn::Protocol::IT::CAckReset&) override {}
    void OnAckErase(const Tarn::Protocol::IT::CAckErase&) override {}
    void OnAckXfrEnd(const Tarn::Protocol::IT::CAckXfrEnd&) override {}
    void OnAckXfrData(const Tarn::Protocol::IT::CAckXfrData&) override {}
    void OnAckXfrBegin(const Tarn::Protocol::IT::CAckXfrBegin&) override {}
    void OnRpyInfo(const Tarn::Protocol::IT::CRpyInfo&) override {}

private:
    // The section being written; it closes with the program it was opened in.
    struct CSection {
        uint64_t run = 0;
        uint32_t address = 0;
        uint32_t size = 0;
        uint32_t written = 0;
    };

    bool SectionOpen() const { return m_section && m_section->run == m_programs.Run(); }
    uint16_t Write(const Tarn::Protocol::IT::CReqXfrData& msg);

    CPrograms& m_programs;
    CFlash& m_flash;
    uint32_t m_eraseUnit;
    const CInstrumentFaults& m_faults;
    CReplies& m_replies;
    SectionClosed m_sectionClosed;
    std::optional<CSection> m_section;
};

}  // namespace Emulator::Detail
