# Tactivo: `make run` installs, builds and starts; `make test` installs, builds and runs every test.
BUILD_DIR ?= build
TSAN_DIR  ?= build-tsan
ASAN_DIR  ?= build-asan
CLANG_DIR ?= build-clang
PLAIN_DIR ?= build-plain
JOBS      ?= $(shell nproc)

# Debian 12 packages the tree needs.
PACKAGES = cmake ninja-build g++ pkg-config mold \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libpugixml-dev libicu-dev libsqlite3-dev \
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libsndfile1-dev \
  librtaudio-dev jackd2 librtmidi-dev libjack-jackd2-dev libfluidsynth-dev timgm6mb-soundfont \
  qt6-base-dev xvfb xauth dbus fonts-dejavu-core desktop-file-utils shared-mime-info xdotool libx11-dev libxtst-dev strace \
  ableton-link-dev libasio-dev iproute2 \
  espeak-ng locales clang clang-format \
  lv2-dev liblilv-dev lilv-utils jalv sordi exfat-fuse exfatprogs mount openbox x11-utils x11-xkb-utils

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps bench-deps install-packages build test test-format test-tsan test-asan test-clang bench run install clean \
  asan-configure asan-build asan-tests asan-program-tests tsan-build tsan-tests \
  test-plain plain-build plain-program-tests

# What only the benchmarks use (the reference program the export is paired with).
BENCH_PACKAGES = klick

deps:
	@$(MAKE) --no-print-directory install-packages WANTED="$(PACKAGES)"

bench-deps:
	@$(MAKE) --no-print-directory install-packages WANTED="$(BENCH_PACKAGES)"

install-packages:
	@missing=""; for p in $(WANTED); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

CONFIGURE = cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# CI: one build with AddressSanitizer and UBSan, warnings as errors, runs every
# test and the real program driven by real clicks; then the real program's
# walks again in the plain optimised build, the engine tests under
# ThreadSanitizer and the libraries compiled with clang. The first
# sanitizer report fails the run; freed memory is overwritten, so Qt's reads
# of a freed dialog show.
ASAN_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:max_free_fill_size=4096 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/lsan-suppressions.txt \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ASAN_CONFIGURE = cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTACTIVO_ASAN=ON \
  -DTACTIVO_WERROR=ON -DTACTIVO_LEAN_BUILD=ON -DTACTIVO_UNITY_BUILD=ON
# The real-program walks wait on their X servers and real-time audio far more
# than they compute, so more of them run at once than there are cores.
PROGRAM_JOBS ?= $(shell n=$(JOBS); [ $$n -lt 6 ] && n=6; echo $$n)

# Stages and their wall times: tools/test-stages.sh (the plain, TSan and
# clang builds run beside the ASan tests, at idle priority).
test: deps
	@tools/test-stages.sh $(JOBS) $(PROGRAM_JOBS) $(CURDIR)/$(ASAN_DIR)/stages

asan-configure:
	$(ASAN_CONFIGURE)
# The benchmarks are built as well, never run, so a change that breaks one
# fails here rather than in the next `make bench`.
asan-build:
	cmake --build $(ASAN_DIR) -j $(JOBS) --target all benches
asan-tests:
	cd $(ASAN_DIR) && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS) -LE program
asan-program-tests:
	cd $(ASAN_DIR) && $(ASAN_ENV) ctest --output-on-failure -j $(PROGRAM_JOBS) -L program

# Every C++ file of the tree as .clang-format lays it out (`clang-format -i` mends it).
FORMATTED = app core platform tests bench widget tools $(wildcard auext)
test-format: deps
	@find $(FORMATTED) -name '*.cpp' -o -name '*.h' | sort | xargs clang-format --dry-run -Werror

# The walks of the real program again, in the build users run: optimised, no
# sanitizer. The AddressSanitizer build is several times slower, and a walk
# that races a fast program passes there. Compiled in batches with line
# tables only, which changes how long the compiler takes, not the code.
PLAIN_CONFIGURE = cmake -S . -B $(PLAIN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTACTIVO_LEAN_BUILD=ON -DTACTIVO_UNITY_BUILD=ON
test-plain: deps plain-build
	@$(MAKE) --no-print-directory plain-program-tests
plain-build:
	$(PLAIN_CONFIGURE)
	cmake --build $(PLAIN_DIR) -j $(JOBS) --target tests_program
plain-program-tests:
	cd $(PLAIN_DIR) && ctest --output-on-failure -j $(PROGRAM_JOBS) -L program

# The engine tests again under ThreadSanitizer.
test-tsan: deps tsan-build
	@$(MAKE) --no-print-directory tsan-tests
tsan-build:
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTACTIVO_TSAN=ON -DTACTIVO_LEAN_BUILD=ON -DTACTIVO_UNITY_BUILD=ON
	cmake --build $(TSAN_DIR) -j $(JOBS) --target tests_engine
tsan-tests:
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -L engine

# Every test and the real program under AddressSanitizer and UBSan (the first
# two passes of `make test`).
test-asan: deps asan-configure
	@$(MAKE) --no-print-directory asan-build
	@$(MAKE) --no-print-directory asan-tests
	@$(MAKE) --no-print-directory asan-program-tests

# The libraries compiled with clang as well, each source alone (so a missing
# include of our own headers shows; the standard and Qt headers most sources
# use come precompiled), for the diagnostics only: the tests ran above, and no
# code is generated (cmake/syntax-only.sh). Warnings are errors here too: clang's
# uninitialised-use check stands in for GCC's, which the sanitizer build has to
# leave off.
test-clang: deps
	cmake -S . -B $(CLANG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG= -DCMAKE_C_FLAGS_DEBUG= \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTACTIVO_WERROR=ON \
	  -DCMAKE_CXX_COMPILER_LAUNCHER=$(CURDIR)/cmake/syntax-only.sh -DCMAKE_C_COMPILER_LAUNCHER=$(CURDIR)/cmake/syntax-only.sh
	cmake --build $(CLANG_DIR) -j $(JOBS) --target tactivo_libraries

# Benchmarks run here only (`make test` builds them, under AddressSanitizer).
bench: deps bench-deps
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benches
	@failed=""; for b in $(BUILD_DIR)/bench_* $(BUILD_DIR)/widget/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $${b##*/}"; \
	  TACTIVO_RESOURCES=$(CURDIR)/$(BUILD_DIR)/resources "$$b" || failed="$$failed $${b##*/}"; \
	done; \
	if [ -n "$$failed" ]; then echo "make bench: failed:$$failed"; exit 1; fi

# The program and what it needs at run time, not the tests.
run: deps
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tactivo_programs
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display (DISPLAY and WAYLAND_DISPLAY are unset); run it in a desktop session"; exit 1; fi
	./$(BUILD_DIR)/tactivo

# The program, its resources, desktop entry, icon and item file types under
# PREFIX. With DESTDIR (a packager's staging folder) all of it lands there,
# the MIME and desktop databases refreshed there too: nothing outside changes.
PREFIX ?= /usr/local
install: deps
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tactivo_programs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix $(PREFIX)
	-update-mime-database "$(DESTDIR)$(PREFIX)/share/mime"
	-update-desktop-database -q "$(DESTDIR)$(PREFIX)/share/applications"

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR) $(ASAN_DIR) $(CLANG_DIR) $(PLAIN_DIR)
