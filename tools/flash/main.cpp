// kettlor-flash: the window's update without the window.

#include "platform/process/Process.h"
#include "tools/flash/Flash.h"

int main(int argc, char** argv)
{
    Platform::Process::LoadDllsFromSystemOnly();
    return RunFlash(argc, argv);
}
