#include "platform/power/Power.h"

#include <windows.h>

namespace Platform::Power {

// The state is the calling thread's: the GUI thread asks for it when the
// update starts and gives it back when the update ends. Nothing to release
// on failure; the update runs all the same.
void KeepSystemAwake(bool allowSleep)
{
    SetThreadExecutionState(allowSleep ? ES_CONTINUOUS : ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
}

}  // namespace Platform::Power
