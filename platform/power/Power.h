#pragma once

/// Keeping the computer awake while the instrument is being updated.
namespace Platform::Power {

/// With `allowSleep` false, asks the system not to sleep or idle until
/// called with true. On Linux this holds a logind inhibitor lock ("sleep:idle",
/// mode "block") taken over the system D-Bus (DBUS_SYSTEM_BUS_ADDRESS is
/// respected). Idempotent both ways. Where D-Bus or logind is missing, or
/// refuses, nothing happens: no error, no output. May block for up to two
/// seconds while the bus answers. Safe from any thread.
void KeepSystemAwake(bool allowSleep);

}  // namespace Platform::Power
