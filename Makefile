# Thin wrapper over CMake: `make`, `make test`, `make run`, `make bench`, `make package`,
# `make lint`. CMakePresets.json has the same builds for IDEs and `cmake --preset`.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=


.PHONY: all own-tree deps deps-required configure build test test-asan test-tsan test-noalsa test-clang run run-drawrun bench fuzz format install uninstall clean

all: build

# The packages of make run and make test; DEPS names other groups (scripts/install-deps --list).
DEPS ?=
deps:
	@scripts/install-deps $(DEPS)

deps-required:
	@scripts/install-deps --required

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: own-tree deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The fuzzers' runs over their seeds, which are unit tests too.
SEED_RUNNERS = lineinput_seeds keydecoder_seeds answers_seeds settings_seeds

# The build a machine without ALSA's headers gets: the tone is the terminal bell.
test-noalsa: own-tree deps
	cmake -S . -B build-noalsa -DCMAKE_BUILD_TYPE=Release -DWITH_ALSA=OFF -DBUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build build-noalsa -j $(JOBS) --target unit_tests term_tests host_tests $(SEED_RUNNERS)
	cd build-noalsa && ctest --output-on-failure -j $(JOBS) -L unit

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON $(CMAKE_FLAGS)

test-asan: own-tree deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

# The draw engine's tests and the terminal strings the input thread notes under ThreadSanitizer,
# then the real programs' signal tests once under it (a race ends a program at once and fails its
# test); only what they need is built. The stop tests are left out: ThreadSanitizer holds a
# signal back while a program blocks in read().
TSAN_E2E = DrawrunSignals\.|NumpickCommands\.(Signal|AnEndSignal|CtrlZWhere)
$(TSAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTSAN=ON -DBUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)

test-tsan: own-tree deps $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target engine_tests terminal_restore_tests e2e_tests
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L 'engine|threads'
	cd $(TSAN_BUILD) && ctest --output-on-failure -j 2 -L e2e -R '$(TSAN_E2E)'

# The oldest clang the project supports (16) and the newest installed, each building everything
# in build-clang-N (CMAKE_FLAGS too: CI makes warnings errors) and running the unit tests.
# scripts/install-deps clang installs both.
CLANG_VERSIONS ?= 16 $(lastword $(sort $(patsubst /usr/bin/clang++-%,%,$(wildcard /usr/bin/clang++-[1-9][0-9]))))
test-clang: own-tree deps
	@scripts/install-deps clang
	@for v in $(sort $(CLANG_VERSIONS)); do \
	  echo "== clang $$v"; \
	  cmake -S . -B build-clang-$$v -DCMAKE_CXX_COMPILER=clang++-$$v -DCMAKE_BUILD_TYPE=Release \
	    $(CMAKE_FLAGS) >/dev/null && \
	  cmake --build build-clang-$$v -j $(JOBS) && \
	  (cd build-clang-$$v && ctest --output-on-failure -j $(JOBS) -L unit) || exit 1; \
	done

# Root building in a tree that belongs to someone else would leave build/ and lpt1.prn (and the
# tests' files) that user can no longer write: the packages are root's part
# (sudo scripts/install-deps), the build theirs.
own-tree:
	@owner=$$(stat -c %u .); if [ "$$(id -u)" -eq 0 ] && [ "$$owner" -ne 0 ]; then \
	  echo "This tree belongs to $$(stat -c %U .): run make $(or $(MAKECMDGOALS),all) as that" \
	    "user, not as root (sudo scripts/install-deps installs the packages)."; exit 1; fi

# Only the programs (numpick runs drawrun through cmdshell), quietly: see scripts/quiet-build.
RUN_TARGETS = numpick drawrun cmdshell
run: own-tree deps-required
	@JOBS=$(JOBS) scripts/quiet-build $(BUILD) $(RUN_TARGETS) -- -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	@$(BUILD)/numpick

run-drawrun: own-tree deps-required
	@JOBS=$(JOBS) scripts/quiet-build $(BUILD) $(RUN_TARGETS) -- -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	@$(BUILD)/drawrun

bench: own-tree deps build
	$(BUILD)/runtime_bench

format:
	find runtime lottery numpick drawrun cmdshell tests bench tools \( -name '*.cpp' -o -name '*.h' \) \
	  ! -name drawloop.cpp | xargs clang-format -i

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what the last make install put in place (CMake lists it in install_manifest.txt;
# DESTDIR as at the install), and numpick's own directories once empty.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || \
	  { echo "Nothing to uninstall: no $(BUILD)/install_manifest.txt (make install writes it)"; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do rm -f "$(DESTDIR)$$f" && echo "removed $(DESTDIR)$$f"; \
	  done < $(BUILD)/install_manifest.txt
	@sed -n 's|/numpick/[^/]*$$|/numpick|p' $(BUILD)/install_manifest.txt | sort -u | \
	  while IFS= read -r d || [ -n "$$d" ]; do rmdir "$(DESTDIR)$$d" 2>/dev/null || true; done
	@rm -f $(BUILD)/install_manifest.txt

# Every build folder made here, by scripts/fuzz (make fuzz) and by the presets (build-debug).
clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(USER_BUILD) $(REPRO_BUILD) $(DEB_BUILD) \
	  build-noalsa build-fuzz build-debug build-clang-*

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
	desktop-file-validate packaging/numpick.desktop
	rm -rf $(REPRO_BUILD)
	cmake -S . -B $(REPRO_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(REPRO_BUILD) -j $(JOBS) --target numpick drawrun cmdshell docs >/dev/null
	cd $(REPRO_BUILD) && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) cpack -G DEB >/dev/null
	cmp $(BUILD)/numpick_*.deb $(REPRO_BUILD)/numpick_*.deb || \
	  { echo "The package is not reproducible: two builds differ"; exit 1; }

# The Debian source package and its binary package from debian/, built as a distribution would:
# dpkg-buildpackage on a copy of the sources (the files git knows, uncommitted changes included)
# in $(DEB_BUILD), which also receives the .dsc, the source tarball, the .deb, .changes and
# .buildinfo; the tests run as part of it. Its build dependencies are checked first.
DEB_BUILD ?= build-deb
deb: deps
	dpkg-checkbuilddeps || { echo "as root: scripts/install-deps package"; exit 1; }
	rm -rf $(DEB_BUILD) && mkdir -p $(DEB_BUILD)/numpick
	git ls-files -z --cached --others --exclude-standard | \
	  xargs -0 tar -cf - --no-recursion | tar -xf - -C $(DEB_BUILD)/numpick
	cd $(DEB_BUILD)/numpick && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) \
	  DEB_BUILD_OPTIONS="parallel=$(JOBS) $(DEB_BUILD_OPTIONS)" dpkg-buildpackage -us -uc

# The source and binary packages through lintian, every tag from pedantic up failing; then the
# package's own test (debian/tests, as autopkgtest runs it) on its programs unpacked, which use
# the shared C++ runtime.
deb-lint: deb
	lintian --pedantic --fail-on error,warning,pedantic $(DEB_BUILD)/numpick_*.changes
	rm -rf $(DEB_BUILD)/unpacked && dpkg-deb -x $(DEB_BUILD)/numpick_*.deb $(DEB_BUILD)/unpacked
	ldd $(DEB_BUILD)/unpacked/usr/games/numpick | grep -q 'libstdc++' || \
	  { echo "the package's numpick does not use the shared libstdc++"; exit 1; }
	NUMPICK_ROOT=$(CURDIR)/$(DEB_BUILD)/unpacked AUTOPKGTEST_TMP=$$(mktemp -d) debian/tests/programs

# A user's build: no test libraries needed (BUILD_TESTING=OFF), installed into a staging
# directory, which must hold the programs, the pages, the licence and the changelog, and
# nothing of the screenshot tool; cmdshell is numpick's helper, not in the games directory.
# The installed numpick runs menu key 3 (numpick, cmdshell, drawrun) on a PATH without them:
# from redirected input the simulation takes the Esc at once and prints its summary.
USER_BUILD ?= build-user
STAGE = $(CURDIR)/$(USER_BUILD)/stage
INSTALLED = games/numpick games/drawrun lib/games/numpick/cmdshell share/man/man6/numpick.6.gz \
  share/man/man6/drawrun.6.gz share/man/man6/cmdshell.6.gz share/doc/numpick/copyright \
  share/doc/numpick/changelog.gz share/applications/numpick.desktop \
  share/icons/hicolor/scalable/apps/numpick.svg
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
	$(MAKE) --no-print-directory uninstall BUILD=$(USER_BUILD) DESTDIR=$(STAGE) >/dev/null
	! find $(STAGE) ! -type d | grep . || { echo "make uninstall left the files above"; exit 1; }
	test ! -e $(STAGE)/usr/lib/games/numpick && test ! -e $(STAGE)/usr/share/doc/numpick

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
