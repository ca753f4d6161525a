#pragma once
// kettlor-flash as a function, so that the programs built from it (the
// shipped one, and the tests' with a smaller image) share everything but
// their embedded image.

/// Runs kettlor-flash; returns its exit status.
int RunFlash(int argc, char** argv);
