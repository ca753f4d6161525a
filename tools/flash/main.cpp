// kettlor-flash: the window's update without the window.

#include "tools/flash/Flash.h"

int main(int argc, char** argv) { return RunFlash(argc, argv); }
