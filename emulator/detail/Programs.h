#pragma once
// The instrument's two programs, its OS and its update program, and the boot
// loader that decides which of them runs.

#include <cstdint>
#include <optional>
#include <span>

#include "emulator/Emulator.h"
#include "emulator/detail/Flash.h"
#include "tarn/protocol/ctrl/CtrlMessages.h"

namespace Emulator::Detail {

using Tarn::Protocol::Ctrl::kProgramOs;
using Tarn::Protocol::Ctrl::kProgramUpdate;
/// Mode() while the instrument restarts and no program runs.
inline constexpr int kModeRebooting = -1;

class CPrograms {
public:
    /// Puts a stand-in OS of version `os` into the OS section (when it has
    /// room for one) and boots into `mode`.
    CPrograms(CFlash& flash, uint32_t osAddress, CVersion os, CVersion updater, int mode);

    /// 0 the OS, 4 the update program, -1 while rebooting.
    int Mode() const { return m_mode; }
    /// The program to start at the next power-up: the one running, or the
    /// one a reboot in progress goes to.
    int ModeAtStart() const { return m_mode == kModeRebooting ? m_rebootTarget : m_mode; }
    /// Counts every boot and every reboot begun; a reboot ends only in the
    /// run it began.
    uint64_t Run() const { return m_run; }

    /// The version the running program reports.
    CVersion Running() const;
    CVersion Updater() const { return m_updater; }
    void SetUpdater(CVersion updater) { m_updater = updater; }

    uint32_t OsAddress() const { return m_osAddress; }
    /// From the OS's address to the end of flash.
    std::span<const uint8_t> OsSection() const { return m_flash.From(m_osAddress); }
    /// The OS in flash, when the boot loader would start it.
    std::optional<CVersion> InstalledOs() const;

    /// Starts `target` (0 or 4) now. The boot loader starts the OS only when
    /// it is intact, else the update program.
    void Boot(int target);
    /// Falls silent to restart into `target` (0 or 4); returns the run that
    /// FinishReboot must name.
    uint64_t BeginReboot(int target);
    /// Ends the reboot begun in `run` by booting its target, or the OS for a
    /// target of the update program when `stayInOs`; false, with nothing
    /// changed, when the instrument has restarted since.
    bool FinishReboot(uint64_t run, bool stayInOs);

private:
    CFlash& m_flash;
    uint32_t m_osAddress;
    CVersion m_updater;
    int m_mode = kProgramUpdate;
    int m_rebootTarget = kProgramOs;
    uint64_t m_run = 0;
    std::optional<CVersion> m_bootedOs;  // the OS as it was when it started
};

}  // namespace Emulator::Detail
