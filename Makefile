# Thin wrapper over CMake: `make run` builds and runs an example, `make test` runs every test,
# `make install` puts the program in $(PREFIX)/bin.
BUILD ?= build
SANBUILD ?= build-san
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= examples/classic.txt
RUNDIR ?= run-output
SEED ?= 7
PREFIX ?= /usr/local

.PHONY: all build install run test test-unit test-san bench format clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS)

# PREFIX/bin/coalweave and the manual in PREFIX/share/doc/Coalweave (DESTDIR is honoured).
install: build
	cmake --install $(BUILD)

run: build
	mkdir -p $(RUNDIR)
	cd $(RUNDIR) && ../$(BUILD)/coalweave --seed $(SEED) < ../$(EXAMPLE) > sequences.txt
	@echo "Output files are in $(RUNDIR)/:"
	@ls -l $(RUNDIR)

test: test-unit test-san

test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-san:
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DCOALWEAVE_SANITIZE=ON
	cmake --build $(SANBUILD) -j $(JOBS)
	cd $(SANBUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCOALWEAVE_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	for b in build-bench/bench_*; do $$b; done

format:
	clang-format -i src/*.cpp src/*.hpp src/*/*.cpp src/*/*.hpp tests/*.cpp tests/*.hpp bench/*.cpp bench/*.hpp

clean:
	rm -rf $(BUILD) $(SANBUILD) build-bench $(RUNDIR)
