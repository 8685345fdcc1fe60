# Thin wrapper over CMake: `make`, `make test`, `make run`, `make bench`, `make package`,
# `make lint`. CMakePresets.json has the same builds for IDEs and `cmake --preset`.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=


.PHONY: all own-tree deps deps-required configure build test test-asan test-tsan test-noalsa run run-drawrun bench fuzz format install clean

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

# The draw engine's tests under ThreadSanitizer, then the real programs' signal tests once under
# it (a race ends a program at once and fails its test); only what they need is built. The stop
# tests are left out: ThreadSanitizer holds a signal back while a program blocks in read().
TSAN_E2E = DrawrunSignals\.|NumpickCommands\.(Signal|AnEndSignal|CtrlZWhere)
$(TSAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTSAN=ON -DBUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)

test-tsan: deps $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target engine_tests e2e_tests
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L engine
	cd $(TSAN_BUILD) && ctest --output-on-failure -j 2 -L e2e -R '$(TSAN_E2E)'

# Root building in a tree that belongs to someone else would leave build/ and lpt1.prn that
# user can no longer write: the packages are root's part (sudo make deps), the build theirs.
own-tree:
	@owner=$$(stat -c %u .); if [ "$$(id -u)" -eq 0 ] && [ "$$owner" -ne 0 ]; then \
	  echo "This tree belongs to $$(stat -c %U .): run make run as that user, not as root" \
	    "(sudo make deps installs the packages)."; exit 1; fi

# Only the programs (numpick runs drawrun through cmdshell), quietly: see scripts/quiet-build.
RUN_TARGETS = numpick drawrun cmdshell
run: own-tree deps-required
	@JOBS=$(JOBS) scripts/quiet-build $(BUILD) $(RUN_TARGETS) -- -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	@$(BUILD)/numpick

run-drawrun: own-tree deps-required
	@JOBS=$(JOBS) scripts/quiet-build $(BUILD) $(RUN_TARGETS) -- -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	@$(BUILD)/drawrun

bench: deps build
	$(BUILD)/runtime_bench

format:
	find runtime lottery numpick drawrun cmdshell tests bench tools \( -name '*.cpp' -o -name '*.h' \) \
	  ! -name drawloop.cpp | xargs clang-format -i

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Every build folder made here, by scripts/fuzz (make fuzz) and by the presets (build-debug).
clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(USER_BUILD) $(REPRO_BUILD) $(DEB_BUILD) \
	  build-noalsa build-fuzz build-debug

.PHONY: package lint test-install screenshots pictures deb deb-lint

# A Debian package (numpick_<version>_<arch>.deb in $(BUILD)) through CPack. Its time stamps
# are SOURCE_DATE_EPOCH, by default the time of the last commit, so the same sources give the
# same package byte for byte.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
package: deps build
	cd $(BUILD) && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) cpack -G DEB

# The package through lintian (any error or warning fails), the manual pages through mandoc's
# checker (any message fails), and the package built again from scratch in another directory,
# which must be the same byte for byte.
REPRO_BUILD ?= build-repro
lint: package
	lintian --pedantic --fail-on error,warning,pedantic $(BUILD)/numpick_*.deb
	mandoc -Tlint -W style $(BUILD)/man/*.6
	rm -rf $(REPRO_BUILD)
	cmake -S . -B $(REPRO_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(REPRO_BUILD) -j $(JOBS) --target numpick drawrun cmdshell docs >/dev/null
	cd $(REPRO_BUILD) && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) cpack -G DEB >/dev/null
	cmp $(BUILD)/numpick_*.deb $(REPRO_BUILD)/numpick_*.deb || \
	  { echo "The package is not reproducible: two builds differ"; exit 1; }

# The Debian package from debian/, built as a distribution would: dpkg-buildpackage on a copy
# of the sources (the files git knows, uncommitted changes included) in $(DEB_BUILD), which
# also receives the .deb, .changes and .buildinfo; the tests run as part of it.
DEB_BUILD ?= build-deb
deb: deps
	rm -rf $(DEB_BUILD) && mkdir -p $(DEB_BUILD)/numpick
	git ls-files -z --cached --others --exclude-standard | \
	  xargs -0 tar -cf - --no-recursion | tar -xf - -C $(DEB_BUILD)/numpick
	cd $(DEB_BUILD)/numpick && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) \
	  DEB_BUILD_OPTIONS="parallel=$(JOBS) $(DEB_BUILD_OPTIONS)" dpkg-buildpackage -us -uc -b

# That package through lintian, every tag from pedantic up failing.
deb-lint: deb
	lintian --pedantic --fail-on error,warning,pedantic $(DEB_BUILD)/numpick_*.changes

# A user's build: no test libraries needed (BUILD_TESTING=OFF), installed into a staging
# directory, which must hold the programs, the pages, the licence and the changelog, and
# nothing of the screenshot tool; cmdshell is numpick's helper, not in the games directory.
# The installed numpick runs menu key 3 (numpick, cmdshell, drawrun) on a PATH without them:
# from redirected input the simulation takes the Esc at once and prints its summary.
USER_BUILD ?= build-user
STAGE = $(CURDIR)/$(USER_BUILD)/stage
INSTALLED = games/numpick games/drawrun lib/games/numpick/cmdshell share/man/man6/numpick.6.gz \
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
	test ! -e $(STAGE)/usr/games/cmdshell
	mkdir -p $(USER_BUILD)/run && cd $(USER_BUILD)/run && rm -f lpt1.prn && \
	  printf 'x3\0335' | env PATH=/usr/bin:/bin TERM=dumb $(STAGE)/usr/games/numpick >/dev/null && \
	  grep -q 'There were a total of' lpt1.prn

# The picture of how the programs start one another, drawn from its text source.
pictures:
	dot -Tsvg docs/programs.dot > docs/programs.svg

# The README's pictures, taken from the real programs on a frozen clock.
SHOT = $(BUILD)/screenshot
screenshots: build
	$(SHOT) -o docs/menu.png -u 'PRESS ANY KEY' -k x -u 'Exit to DOS' -w 300 -- $(BUILD)/numpick
	$(SHOT) -o docs/listing.png -u 'PRESS ANY KEY' -k x -u 'Exit to DOS' -k 1 \
	  -u 'How many dollars' -k '5\r' -u 'Press ENTER' -- $(BUILD)/numpick
	$(SHOT) -o docs/simulation.png -w 1000 -- $(BUILD)/drawrun
