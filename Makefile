# Thin wrapper around CMake: `make run` and `make test` are the two set-up commands.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
CMAKE_FLAGS ?=
# `make install` puts bin/velk and share/man/man1/velk.1 under $(DESTDIR)$(PREFIX).
PREFIX ?= /usr/local
DESTDIR ?=
# `make bench` reads its genome pairs from here (empty: bench/run.sh's own default).
DATA ?=

.PHONY: all deps build velk run install test sanitize asan tsan fuzz bench clean

all: build

# Installs what is missing (as root, with apt-get): the compiler for velk, GoogleTest and
# the readers for the tests.
deps:
	@bash .ci/install-deps test

# velk alone, without the test suite (`make run` needs nothing more).
velk:
	@bash .ci/install-deps build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target velk

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: velk
	./$(BUILD)/velk -d 3 examples/humanMito.fa examples/mouseMito.fa

install: velk
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DVELK_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DVELK_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)

sanitize: asan tsan

# libFuzzer harnesses (tests/fuzz), built with clang++, each run for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzz:
	@bash .ci/install-deps ci
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF -DVELK_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target velk_fuzz
	bash tests/fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

bench: velk
	bench/run.sh $(BUILD)/velk $(DATA)

clean:
	rm -rf build build-asan build-tsan build-fuzz
