#include "emulator/detail/Programs.h"

#include "tarn/osimage/OsHeader.h"

namespace Emulator::Detail {

CPrograms::CPrograms(CFlash& flash, uint32_t osAddress, CVersion os, CVersion updater, int mode)
    : m_flash(flash), m_osAddress(osAddress), m_updater(updater)
{
    const auto section = m_flash.From(m_osAddress);
    if (section.size() >= Tarn::OsImage::kHeaderSize)
        Tarn::OsImage::FillStandInOs(section, os.version, os.build);
    // Any mode other than the OS starts the update program.
    Boot(mode == kProgramOs ? kProgramOs : kProgramUpdate);
}

CVersion CPrograms::Running() const
{
    if (m_mode == kProgramOs && m_bootedOs)
        return *m_bootedOs;
    return m_updater;
}

std::optional<CVersion> CPrograms::InstalledOs() const
{
    const auto header = Tarn::OsImage::IntactOs(OsSection());
    if (!header)
        return std::nullopt;
    return CVersion{header->version, header->build};
}

void CPrograms::Boot(int target)
{
    m_bootedOs = InstalledOs();
    // An OS target falls back to the update program when flash holds no intact OS.
    m_mode = target == kProgramOs && m_bootedOs ? kProgramOs : kProgramUpdate;
    ++m_run;
}

uint64_t CPrograms::BeginReboot(int target)
{
    m_mode = kModeRebooting;
    m_rebootTarget = target;
    return ++m_run;
}

bool CPrograms::FinishReboot(uint64_t run, bool stayInOs)
{
    if (run != m_run)
        return false;
    // stayInOs only redirects reboots aimed at the update program.
    Boot(stayInOs && m_rebootTarget == kProgramUpdate ? kProgramOs : m_rebootTarget);
    return true;
}

}  // namespace Emulator::Detail
