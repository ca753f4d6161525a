#pragma once

/// Keeping the computer awake while the instrument is being updated.
namespace Platform::Power {

/// With `allowSleep` false, asks the system not to sleep or idle until
/// called with true. On Windows this is SetThreadExecutionState with
/// ES_CONTINUOUS | ES_SYSTEM_REQUIRED, and ES_CONTINUOUS alone to allow
/// sleep again; the state belongs to the calling thread, so call both from
/// the same one (the GUI thread). On Linux it holds a logind inhibitor lock
/// ("sleep:idle", mode "block") taken over the system D-Bus
/// (DBUS_SYSTEM_BUS_ADDRESS is respected), from any thread, and may block
/// for up to two seconds while the bus answers. Idempotent both ways. Where
/// the system refuses, or D-Bus or logind is missing, nothing happens: no
/// error, no output.
void KeepSystemAwake(bool allowSleep);

}  // namespace Platform::Power
