# Thin wrapper over CMake: `make`, `make test`, `make run`, `make bench`, `make package`,
# `make lint`. CMakePresets.json has the same builds for IDEs and `cmake --preset`.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=


.PHONY: all deps deps-required configure build test test-asan test-tsan test-noalsa run run-drawrun bench fuzz format install clean

all: build

deps:
	@scripts/install-deps

deps-required:
	@scripts/install-deps --required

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
	cmake --build build-noalsa -j $(JOBS) --target unit_tests term_tests host_tests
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

# Only the programs (numpick runs drawrun through cmdshell), quietly: see scripts/quiet-build.
RUN_TARGETS = numpick drawrun cmdshell
run: deps-required
	@JOBS=$(JOBS) scripts/quiet-build $(BUILD) $(RUN_TARGETS) -- -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	@$(BUILD)/numpick

run-drawrun: deps-required
	@JOBS=$(JOBS) scripts/quiet-build $(BUILD) $(RUN_TARGETS) -- -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	@$(BUILD)/drawrun

bench: deps build
	$(BUILD)/runtime_bench

format:
	find runtime selector simulation shell tests bench tools -name '*.cpp' -o -name '*.h' | xargs clang-format -i

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Every build folder made here, by scripts/fuzz (make fuzz) and by the presets (build-debug).
clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(USER_BUILD) build-noalsa build-fuzz build-debug

.PHONY: package lint test-install screenshots

# A Debian package (numpick_<version>_<arch>.deb in $(BUILD)) through CPack.
package: deps build
	cd $(BUILD) && cpack -G DEB

# The package through lintian (any error or warning fails) and the manual pages through
# mandoc's checker (any message fails).
lint: package
	lintian --fail-on error,warning $(BUILD)/numpick_*.deb
	mandoc -Tlint -W style $(BUILD)/man/*.6

# A user's build: no test libraries needed (BUILD_TESTING=OFF), installed into a staging
# directory, which must hold the programs, the pages, the licence and the changelog, and
# nothing of the screenshot tool.
USER_BUILD ?= build-user
STAGE = $(CURDIR)/$(USER_BUILD)/stage
INSTALLED = games/numpick games/drawrun games/cmdshell share/man/man6/numpick.6.gz \
  share/man/man6/drawrun.6.gz share/man/man6/cmdshell.6.gz share/doc/numpick/copyright \
  share/doc/numpick/changelog.gz
test-install: deps-required
	rm -rf $(USER_BUILD) && mkdir -p $(USER_BUILD)
	cmake -S . -B $(USER_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_FLAGS) \
	  > $(USER_BUILD)/configure.log || { cat $(USER_BUILD)/configure.log; exit 1; }
	grep 'Tests skipped: BUILD_TESTING is OFF' $(USER_BUILD)/configure.log
	cmake --build $(USER_BUILD) -j $(JOBS)
	DESTDIR=$(STAGE) cmake --install $(USER_BUILD) --prefix /usr
	cd $(STAGE)/usr && for f in $(INSTALLED); do test -s "$$f" || { echo "not installed: $$f"; exit 1; }; done
	! find $(STAGE) -name '*screenshot*' -o -name '*font*' | grep .

# The README's pictures, taken from the real programs on a frozen clock.
SHOT = $(BUILD)/screenshot
screenshots: build
	$(SHOT) -o docs/menu.png -u 'PRESS ANY KEY' -k x -u 'Exit to DOS' -w 300 -- $(BUILD)/numpick
	$(SHOT) -o docs/listing.png -u 'PRESS ANY KEY' -k x -u 'Exit to DOS' -k 1 \
	  -u 'How many dollars' -k '5\r' -u 'Press ENTER' -- $(BUILD)/numpick
	$(SHOT) -o docs/simulation.png -w 1000 -- $(BUILD)/drawrun
