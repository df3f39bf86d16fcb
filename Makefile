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

.PHONY: deps build test test-tsan test-asan test-clang bench run install clean

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

# CI: warnings are errors in the main build (a plain `make build` leaves the
# setting as it finds it), then the sanitizer passes and the clang compile.
test: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTACTIVO_WERROR=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-tsan
	$(MAKE) test-asan
	$(MAKE) test-clang

# The engine tests again under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTACTIVO_TSAN=ON
	cmake --build $(TSAN_DIR) -j $(JOBS) --target tests_engine
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -L engine

# The tests that read outside input, under AddressSanitizer and UBSan; the
# first report stops the run.
test-asan: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTACTIVO_ASAN=ON
	cmake --build $(ASAN_DIR) -j $(JOBS) --target tests_parsers
	cd $(ASAN_DIR) && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -L parsers

# The libraries compiled with clang as well (compile only: the tests ran above).
test-clang: deps
	cmake -S . -B $(CLANG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANG_DIR) -j $(JOBS) --target tactivo_libraries

bench: build
	@for b in $(BUILD_DIR)/bench_*; do [ -x "$$b" ] && "$$b"; done; true

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display (DISPLAY and WAYLAND_DISPLAY are unset); run it in a desktop session"; exit 1; fi
	./$(BUILD_DIR)/tactivo

# The program, its resources, desktop entry, icon and item file types under PREFIX.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)
	-update-mime-database $(PREFIX)/share/mime
	-update-desktop-database -q $(PREFIX)/share/applications

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR) $(ASAN_DIR) $(CLANG_DIR)
