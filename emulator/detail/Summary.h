#pragma once
// The text an instrument leaves behind: the running program, what is in
// flash, and the display log.

#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/detail/Flash.h"
#include "emulator/detail/Programs.h"

namespace Emulator::Detail {

std::string Summary(const CPrograms& programs, const CFlash& flash,
                    const std::vector<CDisplayEvent>& display);

}  // namespace Emulator::Detail
