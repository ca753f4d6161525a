# The two things a newcomer runs. Both install what is missing first.
#   make demo   a whole update of the bundled instrument emulator
#   make test   every test (what CI runs)
.PHONY: demo test

demo:
	bash scripts/demo

test:
	bash scripts/test
