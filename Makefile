# Tactivo: `make run` installs, builds and starts; `make test` installs, builds and runs every test.
BUILD_DIR ?= build
TSAN_DIR  ?= build-tsan
ASAN_DIR  ?= build-asan
CLANG_DIR ?= build-clang
JOBS      ?= $(shell nproc)

# Debian 12 packages the tree needs.
PACKAGES = cmake ninja-build g++ pkg-config \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libpugixml-dev libicu-dev libsqlite3-dev \
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libsndfile1-dev \
  librtaudio-dev jackd2 librtmidi-dev libjack-jackd2-dev libfluidsynth-dev timgm6mb-soundfont \
  qt6-base-dev xvfb xauth dbus fonts-dejavu-core desktop-file-utils xdotool \
  ableton-link-dev libasio-dev iproute2 \
  espeak-ng locales clang

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps bench-deps install-packages build test test-tsan test-asan test-clang bench run install clean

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

# Each stage of `make test` appends its wall time here; the total is printed last.
STAGES = $(CURDIR)/$(BUILD_DIR)/stage-times.txt
# $(call timed,NAME,COMMAND): runs COMMAND and records how long it took.
timed = @start=$$(date +%s); echo "== $(1)"; $(2); rc=$$?; \
  mkdir -p $(CURDIR)/$(BUILD_DIR); echo "$(1): $$(( $$(date +%s) - start )) s" >> $(STAGES); exit $$rc

CONFIGURE = cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# CI: warnings are errors in the main build (a plain `make build` leaves the
# setting as it finds it), then the sanitizer passes and the clang compile.
test: deps
	@mkdir -p $(BUILD_DIR); rm -f $(STAGES)
	$(call timed,configure,$(CONFIGURE) -DTACTIVO_WERROR=ON -DTACTIVO_LEAN_BUILD=ON)
	$(call timed,build,cmake --build $(BUILD_DIR) -j $(JOBS))
	$(call timed,tests,cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -LE program)
	$(call timed,program tests,cd $(BUILD_DIR) && ctest --output-on-failure -L program)
	$(call timed,tsan pass,$(MAKE) --no-print-directory test-tsan)
	$(call timed,asan pass,$(MAKE) --no-print-directory test-asan)
	$(call timed,clang compile,$(MAKE) --no-print-directory test-clang)
	@echo "== stage times"; cat $(STAGES); \
	  awk -F': ' '{ total += $$2 } END { print "total: " total " s" }' $(STAGES)

# The engine tests again under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTACTIVO_TSAN=ON -DTACTIVO_LEAN_BUILD=ON
	cmake --build $(TSAN_DIR) -j $(JOBS) --target tests_engine
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -L engine

# The tests that read outside input, the dialogs, and the real program driven
# by real clicks, under AddressSanitizer and UBSan; the first report stops the
# run. Freed memory is overwritten, so Qt's reads of a freed dialog show.
test-asan: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTACTIVO_ASAN=ON -DTACTIVO_LEAN_BUILD=ON
	cmake --build $(ASAN_DIR) -j $(JOBS) --target tests_parsers tests_ui tests_program
	cd $(ASAN_DIR) && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:max_free_fill_size=4096 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -L 'parsers|ui|program'

# The libraries compiled with clang as well (compile only: the tests ran above;
# no optimisation or debug information, which only the compiler's back end reads).
test-clang: deps
	cmake -S . -B $(CLANG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG= -DCMAKE_C_FLAGS_DEBUG= \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANG_DIR) -j $(JOBS) --target tactivo_libraries

# Benchmarks are built here only, not by `make build` or `make test`.
bench: deps bench-deps
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benches
	@for b in $(BUILD_DIR)/bench_* $(BUILD_DIR)/widget/bench_*; do [ -x "$$b" ] && "$$b"; done; true

# The program and what it needs at run time, not the tests.
run: deps
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tactivo_programs
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display (DISPLAY and WAYLAND_DISPLAY are unset); run it in a desktop session"; exit 1; fi
	./$(BUILD_DIR)/tactivo

# The program, its resources, desktop entry, icon and item file types under PREFIX.
PREFIX ?= /usr/local
install: deps
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tactivo_programs
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)
	-update-mime-database $(PREFIX)/share/mime
	-update-desktop-database -q $(PREFIX)/share/applications

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR) $(ASAN_DIR) $(CLANG_DIR)
