#include "platform/power/Power.h"

namespace Platform::Power {

// No way to ask this system to stay awake; the update runs all the same.
void KeepSystemAwake(bool) {}

}  // namespace Platform::Power
