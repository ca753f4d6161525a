#include "platform/process/Process.h"

namespace Platform::Process {

// The dynamic loader of ELF systems searches only the places the program
// and the system name, never the current folder.
void LoadDllsFromSystemOnly() {}

}  // namespace Platform::Process
