# The things a newcomer runs; each installs what is missing first.
# A bare `make` only prints this list.
.PHONY: help demo test test-linux test-package test-fresh test-windows test-usb package windows fuzz-long

help:
	@echo "make demo     a whole update of the bundled drum emulator (installs what is missing)"
	@echo "make test     every test, as CI runs it (installs what is missing), in the stages below"
	@echo "make test-linux    formatting, layers, the default build's tests, the fuzzers and threads under the sanitizers"
	@echo "make test-package  the Debian package, installed into a clean Debian 12 root"
	@echo "make test-fresh    make demo and the Windows sources' fetch in a clean Debian 12 root with only make and git"
	@echo "make test-windows  the Windows programs and packages, every test under Wine"
	@echo "make test-usb      kettlor-flash, the window and kettlor-flash.exe under Wine with a drum on real USB MIDI, in a virtual machine (about 8 minutes)"
	@echo "make package  the Debian package, build/default/kettlor-os-update_*.deb (installs what is missing)"
	@echo "make windows  the Windows programs, installer and zip, cross-built into build/windows (installs what is missing)"
	@echo "make fuzz-long  every fuzzer to 10 million executions, with its figures (a quarter of an hour)"
	@echo "Builds by hand: cmake --workflow --preset default (or nogui, asan, tsan, package, windows)"

demo:
	bash scripts/demo

test:
	bash scripts/test

test-linux test-package test-fresh test-windows test-usb:
	bash scripts/test $(@:test-%=%)

package:
	bash scripts/package

windows:
	bash scripts/windows/build

fuzz-long:
	bash scripts/fuzz-long
