#pragma once

/// What a program sets up about its own process at the very start.
namespace Platform::Process {

/// Call first in every program's entry, before anything could load a DLL.
/// On Windows, DLLs that are loaded by name from then on come from the
/// system folder only: never from the current folder, the program's folder
/// or the PATH, where another program or a download could have put one of
/// the same name (SetDefaultDllDirectories with
/// LOAD_LIBRARY_SEARCH_SYSTEM32). Our programs need no other DLL. Throws
/// std::system_error when Windows refuses. Elsewhere it does nothing.
void LoadDllsFromSystemOnly();

}  // namespace Platform::Process
