#include "platform/process/Process.h"

#include <system_error>
#include <windows.h>

namespace Platform::Process {

// The toolkit loads some system DLLs by name as it needs them (uxtheme,
// dwmapi, ...): with this they can come from System32 only. The DLLs the
// program imports are loaded before any code of ours runs; they are all
// Windows' own, most of them known DLLs that the loader takes from
// System32 anyway.
void LoadDllsFromSystemOnly()
{
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)");
    }
}

}  // namespace Platform::Process
