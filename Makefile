# The two things a newcomer runs; both install what is missing first.
# A bare `make` only prints this list.
.PHONY: help demo test

help:
	@echo "make demo   a whole update of the bundled drum emulator (installs what is missing)"
	@echo "make test   every test, as CI runs it (installs what is missing)"
	@echo "Builds by hand: cmake --workflow --preset default (or nogui, asan, tsan)"

demo:
	bash scripts/demo

test:
	bash scripts/test
