#include "app/ImageTransferApp.h"
#include "platform/process/Process.h"

wxIMPLEMENT_APP_NO_MAIN(CImageTransferApp);

// The toolkit's own entry, with the DLL search narrowed before the toolkit
// starts (and loads DLLs of its own).
#ifdef _WIN32
extern "C" int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int show)
{
    Platform::Process::LoadDllsFromSystemOnly();
    wxDISABLE_DEBUG_SUPPORT();
    return wxEntry(instance, previous, nullptr, show);
}
#else
int main(int argc, char** argv)
{
    Platform::Process::LoadDllsFromSystemOnly();
    wxDISABLE_DEBUG_SUPPORT();
    return wxEntry(argc, argv);
}
#endif
