# Two commands on a fresh Debian 12 machine:
#   make run    install what is missing, build, run
#   make test   install what is missing, build, run every test
.PHONY: run test build deps clean

deps:
	@scripts/install-deps

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $$(nproc)

run: build
	@scripts/run

test: deps
	@scripts/test

clean:
	rm -rf build
