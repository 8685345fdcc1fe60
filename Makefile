# Thin wrapper over CMake: `make`, `make test`, `make run`, `make bench`.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=


.PHONY: all deps configure build test test-asan test-tsan test-noalsa run run-drawrun bench fuzz format install clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The build a machine without ALSA's headers gets: the tone is the terminal bell.
test-noalsa: deps
	cmake -S . -B build-noalsa -DCMAKE_BUILD_TYPE=Release -DWITH_ALSA=OFF -DBUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build build-noalsa -j $(JOBS) --target unit_tests
	cd build-noalsa && ctest --output-on-failure -j $(JOBS) -L unit

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON $(CMAKE_FLAGS)

test-asan: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

# The draw engine's tests under ThreadSanitizer; only what they need is built.
$(TSAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTSAN=ON -DBUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)

test-tsan: deps $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target engine_tests
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L engine

run: deps build
	@$(BUILD)/numpick

run-drawrun: deps build
	@$(BUILD)/drawrun

bench: deps build
	$(BUILD)/runtime_bench

format:
	find runtime selector simulation shell tests bench tools -name '*.cpp' -o -name '*.h' | xargs clang-format -i

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)

.PHONY: package screenshots

# A Debian package (numpick_<version>_<arch>.deb in $(BUILD)) through CPack.
package: deps build
	cd $(BUILD) && cpack -G DEB

# The README's pictures, taken from the real programs on a frozen clock.
SHOT = $(BUILD)/screenshot
screenshots: build
	$(SHOT) -o docs/menu.png -u 'PRESS ANY KEY' -k x -u 'Exit to DOS' -w 300 -- $(BUILD)/numpick
	$(SHOT) -o docs/listing.png -u 'PRESS ANY KEY' -k x -u 'Exit to DOS' -k 1 \
	  -u 'How many dollars' -k '5\r' -u 'Press ENTER' -- $(BUILD)/numpick
	$(SHOT) -o docs/simulation.png -w 1000 -- $(BUILD)/drawrun
