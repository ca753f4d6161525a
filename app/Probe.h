#pragma once
// A start-up check for scripts: with KETTLOR_UPDATE_PROBE naming a file, the
// first port dialog writes its title and list entries there, is cancelled,
// and the tool closes its window and ends.

/// Installs the check when the variable is set; otherwise does nothing.
void InstallStartupProbe();
